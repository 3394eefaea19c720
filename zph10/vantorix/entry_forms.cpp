/*
 * Builds the edit form for one operation and keeps its dependent fields in step while the operator
 * types. vm_obld_build_form stores the operation in g_op, calls the form function for its type,
 * then hooks up the rate rows gathered in g_rates. Most cells point straight into the parameter
 * block, so handlers read an edit there by offset, work out what follows from it and reload the
 * cells. Rule functions decide from the block which rows are usable. A tool change differs: its
 * library data is edited in g_tool and stored by vm_obld_form_exit.
 */
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/entry_forms.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zph10/config/config_common.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/tool_files.h"
#include "zph10/vantorix/connecting_radius.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/operation_picture.h"
#include "zph10/vantorix/screen_frame.h"

// Value cells are bound write-through to the fields of the packed
// little-endian parameter block, which this host holds in its own order.
static_assert(std::endian::native == std::endian::little);

// Thread pitch has no field in the block: it is the reciprocal of the stored thread count. It
// needs static storage because the pitch cell is bound to its address while the form is up.
double vm_obld_pitch = 0.0;
// Angle of the last copy in a rotate form. It is not in the block either; rotate_changed derives
// it from start angle, increment and count.
double vm_obld_end_angle = 0.0;

namespace {

// Null until the first form is built. The field accessors below use it without a test, so they may
// run only after vm_obld_build_form has set it.
vtx_operation* g_op = nullptr;

// Ties a rate row to the block offsets of its value and its mode, since a handler is told just the
// row id.
struct rate_row {
    int row_id;
    int value_offset;
    int mode_offset;
};
// Refilled by rate() for each form; vm_obld_build_form empties it first and attaches the handlers
// from it afterwards.
std::vector<rate_row> g_rates;

// The fields of the operation being edited by their offset in its
// parameter block, for the form rows that edit them in place.
double* double_at(int offset) {
    return reinterpret_cast<double*>(g_op->operation_parameters + offset);
}
uint8_t* byte_at(int offset) {
    return g_op->operation_parameters + offset;
}
int16_t* int16_at(int offset) {
    return reinterpret_cast<int16_t*>(g_op->operation_parameters + offset);
}
int32_t* int32_at(int offset) {
    return reinterpret_cast<int32_t*>(g_op->operation_parameters + offset);
}
// Handlers read and write block fields through these: the fields lie
// unaligned in the packed block.
template <class V> struct field_ref {
    // Points into the block, so a field_ref is a view and not a copy: reading it again after a
    // write gives the new value.
    uint8_t* p;
    operator V() const {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Takes a plain value. Assigning one field_ref to another of the same type would pick the
    // implicit copy assignment and move the pointer instead of writing the field, so convert the
    // source to its value first.
    field_ref& operator=(V v) {
        std::memcpy(p, &v, sizeof v);
        return *this;
    }
};
field_ref<double> double_field(int offset) {
    return {g_op->operation_parameters + offset};
}
field_ref<int16_t> int16_field(int offset) {
    return {g_op->operation_parameters + offset};
}
field_ref<uint16_t> uint16_field(int offset) {
    return {g_op->operation_parameters + offset};
}
char* text_at(int offset) {
    return reinterpret_cast<char*>(g_op->operation_parameters + offset);
}

bool ax3() {
    return vm_axis_mode == 3;
}
// True outside a clean-out. Inside one, the motion and arc forms leave out the Z rows, the
// feedrate and the arc plane.
bool nc() {
    return g_op->in_cleanout == 0;
}
// Unit codes follow the G-codes, where G20 selects inches.
bool inch() {
    return vtx_units_code() == 20;
}
int type() {
    return g_op->operation_type;
}

// Handlers change fields behind the cells: the cells take the new values,
// and the reload is not taken for an operator's edit.
void clear_modified() {
    for (auto& row : MenuB_menu[active_MB_menu_id].rows)
        for (auto& c : row->row_cells)
            c->modified = 0;
}

void refresh() {
    // The reload comes first: clearing the flags before it would leave set any flag that the
    // reload raises.
    mb_reload_write_through();
    clear_modified();
}

// ---- rows shared by several forms -------------------------------------------

void xy_rows(int row_id, const char* label, int offset, int flag_offset) {
    // Uses row_id for X and row_id + 1 for Y. The Y value must lie 8 bytes after X and its
    // incremental flag one byte after the X flag.
    vtx_obld_coord_row(row_id, label, 0, double_at(offset), byte_at(flag_offset), 7);
    vtx_obld_coord_row(row_id + 1, "", 1, double_at(offset + 8), byte_at(flag_offset + 1), 7);
}

void xyz_rows(int row_id, const char* label, int offset, int flag_offset) {
    xy_rows(row_id, label, offset, flag_offset);
    // Z continues the same layout, 16 bytes after X with the third flag byte. The row is missing
    // in a clean-out or when Z is moved by hand, so code that touches row_id + 2 has to check that
    // it exists.
    if (nc() && ax3())
        vtx_obld_z_row(row_id + 2, "", true, double_at(offset + 16), byte_at(flag_offset + 2), 7);
}

// Rate rows have to be made through here. A row built directly with vtx_obld_rate_row would be
// absent from g_rates and would not get rate_changed attached.
void rate(int row_id, const char* label, int value_offset, int mode_offset) {
    vtx_obld_rate_row(row_id, label, double_at(value_offset), int16_at(mode_offset));
    g_rates.push_back({row_id, value_offset, mode_offset});
}

void clearance_z(int row_id, int offset, int flag_offset) {
    vtx_obld_z_row(row_id, "Clearance Height", false, double_at(offset), byte_at(flag_offset), 7);
}

void depth_row(int offset) {
    vtx_obld_inc_row(500, "Depth:", -1, double_at(offset));
}

// The datatype must match the width of the variable: here 7 goes with byte fields, 5 with 16-bit
// ones, 3 with 32-bit ones, and 6 with the tap head, which is read as uint16.
void choice(int row_id, const char* label, void* var, int datatype,
            std::initializer_list<std::pair<int, const char*>> choices, bool space = true) {
    vtx_obld_choice_row(row_id, label, var, datatype, VK_F3, "Toggle", !space);
    for (const auto& c : choices)
        vtx_obld_bits_choice(c.first, c.second, datatype);
}

// Edits a group of bits, starting at bit first, in a byte shared with other rows. In a pocket's
// cut byte the rough direction takes bits 0-1 and the finish pass bits 2-3, so conventional
// roughing with a climb finish is 1 + 2 * 4 = 9.
void bits_choice(int row_id, const char* label, uint8_t* var, int first, int count,
                 std::initializer_list<std::pair<int, const char*>> choices) {
    vtx_obld_choice_row(row_id, label, var, 7, VK_F3, "Toggle");
    vtx_obld_set_bits(first, count);
    for (const auto& c : choices)
        vtx_obld_bits_choice(c.first, c.second, 7);
}

void tool_row_oneshot() {
    if (!oneshot_mode) return;
    // Static because the row is given its address, which must outlive this call. Being a copy, it
    // keeps the cell away from the current values and from the operation.
    static uint8_t tool;
    tool = static_cast<uint8_t>(vm_current_values.cur_tool);
    vtx_obld_byte_row(106, "Tool Number", &tool);
}

// Shared by the rectangular and circular pockets. The fixed ids matter to rate_changed: -480 is
// compared with the rough master rate, while -470 falls through to the feed master.
void cut_rows(uint8_t* bits, int stepover, int rough_feed, int rough_mode, int finish,
              int finish_feed, int finish_mode) {
    bits_choice(vtx_next_row_id(), "Rough Cuts", bits, 0, 2, {{1, "Conventional"}, {2, "Climb"}});
    vtx_obld_length_row(630, "    Stepover", double_at(stepover));
    rate(-480, "    Feedrate", rough_feed, rough_mode);
    bits_choice(vtx_next_row_id(), "Finish Pass", bits, 2, 2,
                {{0, "None"}, {1, "Conventional"}, {2, "Climb"}});
    vtx_obld_length_row(640, "    Amount", double_at(finish));
    rate(-470, "    Feedrate", finish_feed, finish_mode);
}

void plunge_rows(int rate_offset, int mode_offset, uint8_t* plunge_type, int angle_offset) {
    // With Z moved by hand none of the plunge rows is made, which is why plunge_rule looks for row
    // 120 before touching it.
    if (!ax3()) return;
    rate(-460, "    Plunge Rate", rate_offset, mode_offset);
    choice(-450, "    Plunge Type", plunge_type, 7, {{0, "Ramped"}, {1, "Straight"}});
    vtx_obld_angle_row(120, "    Plunge Angle", double_at(angle_offset));
}

// ---- rules that show, hide and dim rows ------------------------------------------

void cycle_rule() {
    if (!ax3() || !vtx_obld_row_exists(590)) return;
    const int cycle = *byte_at(drill_p::CYCLE_TYPE);
    // All three rows are switched on first, so nothing disabled for the previously chosen cycle
    // stays disabled.
    for (int r : {-260, 590, -236})
        vtx_obld_enable_row_if(r, true);
    // Plain drilling takes no peck increment or clearance but keeps the dwell. The two pecking
    // cycles do the reverse, and share one clearance row under different labels.
    if (cycle == 'Q') {
        vtx_obld_disable_row(-260);
        vtx_obld_disable_row(590);
    } else if (cycle == 'I') {
        vtx_obld_disable_row(-236);
        vtx_obld_set_row_label(590, "Peck Clearance");
    } else if (cycle == 'S') {
        vtx_obld_disable_row(-236);
        vtx_obld_set_row_label(590, "Rapid Clearance");
    }
    vm_obld_select_picture(cycle);
}

void hole_count_rule(int flag_offset) {
    // The count needs a distance from hole to hole, which exists when X or Y is incremental. With
    // both absolute the row is disabled.
    vtx_obld_enable_row_if(-240, *byte_at(flag_offset) || *byte_at(flag_offset + 1));
}

void tap_head_rule() {
    const uint16_t head = uint16_field(tap_p::TAP_HEAD);
    // Both rows go off and are then enabled by head type: rigid (2) takes increment and dwell,
    // floating (0) the dwell alone, reversing (1) neither.
    vtx_obld_disable_row(-260);
    vtx_obld_disable_row(-236);
    if (head == 2) {
        vtx_obld_enable_row_if(-260, true);
        vtx_obld_enable_row_if(-236, true);
    } else if (head == 0) {
        vtx_obld_enable_row_if(-236, true);
    }
    vm_obld_select_picture(0);
}

void thread_rule() {
    // In metric the thread count is not typed: the operator enters the pitch in row -281 and
    // threads_changed derives the count from it.
    vtx_obld_enable_row_if(-282, inch());
}

void approach_rule() {
    // Clearance amount and angle apply to an external approach; for an internal one both rows are
    // disabled.
    const bool external = *byte_at(thread_p::APPROACH) == 1;
    vtx_obld_enable_row_if(290, external);
    vtx_obld_enable_row_if(120, external);
    vm_obld_select_picture(0);
}

void mirror_rule() {
    // A vertical line (1) is placed by its X offset and a horizontal one (0) by its Y offset. Any
    // other line (2) needs both offsets and an angle.
    const int16_t line = int16_field(mir_p::MIRROR_LINE);
    vtx_obld_enable_row_if(302, line == 1 || line == 2);
    vtx_obld_enable_row_if(304, line == 0 || line == 2);
    vtx_obld_enable_row_if(120, line == 2);
}

void plunge_rule(int plunge_type_offset) {
    if (!ax3() || !vtx_obld_row_exists(120)) return;
    // A straight plunge has no ramp, so its angle is dimmed; its value stays in the block for a
    // change back to ramped.
    if (*byte_at(plunge_type_offset) == 1)
        vtx_obld_dim_row(120);
    else
        vtx_obld_show_row(120);
}

int frame_type() {
    // Bits 2 to 5 hold the frame type, above the two bits of the cut type. A byte of 9 gives 9 >>
    // 2 = 2, an inside circle, with cut type 1.
    return (*byte_at(frame_p::FRAME_BITS) >> 2) & 0x0F;
}

void position_rule(int ptype_offset) {
    // Type 1 places the shape by a corner (rows 135 and 136), type 0 by its centre (rows 100 and
    // 101). Both pairs of rows exist in the form, and this switches between them.
    const bool corner = *byte_at(ptype_offset) == 1;
    for (int r : {100, 101, 110, 610})
        vtx_obld_enable_row_if(r, !corner);
    for (int r : {135, 136})
        vtx_obld_enable_row_if(r, corner);
    // Length and width stay editable in both; only the reference moves.
    vtx_obld_enable_row_if(110, true);
    vtx_obld_enable_row_if(610, true);
}

void frame_rule() {
    // Types 0 and 1 are rectangles, 2 and 3 circles. A circle has no length, width, ramp or
    // position type; it gains an entrance type and a clearance amount instead.
    const bool circle = frame_type() >= 2;
    for (int r : {110, 610, -450, 120, 364})
        vtx_obld_enable_row_if(r, !circle);
    vtx_obld_enable_row_if(-452, circle);
    vtx_obld_enable_row_if(453, circle);
    // One block field serves both shapes: the corner radius of a rectangle is read as the diameter
    // of a circle.
    vtx_obld_set_row_label(362, circle ? "Diameter" : "Corner Radius");
    // A circle is placed by its centre whatever position type is stored, so the corner rows go off
    // without asking position_rule.
    if (circle) {
        vtx_obld_enable_row_if(135, false);
        vtx_obld_enable_row_if(136, false);
        vtx_obld_enable_row_if(100, true);
        vtx_obld_enable_row_if(101, true);
        if (*byte_at(frame_p::ENTRANCE_TYPE) == 1)
            vtx_obld_dim_row(453);
        else
            vtx_obld_show_row(453);
    } else {
        // These two must follow the general switching above, because they narrow it: the loop has
        // just enabled the plunge angle, and plunge_rule may dim it again.
        position_rule(frame_p::POSITION_TYPE);
        plunge_rule(frame_p::PLUNGE_TYPE);
    }
    vm_obld_select_picture(0);
}

void arc_rows_rule() {
    // Showing everything first undoes the dimming of the arc type chosen before. The existence
    // checks are needed because the Z rows and others are not made in every mode.
    for (int r : {160, 161, 162, 170, 171, 172, 180, 181, 182, 120, 190, -194})
        if (vtx_obld_row_exists(r)) vtx_obld_show_row(r);
    const int arc_type = *byte_at(arc_p::ARC_TYPE);
    // Collects the rows that the arc type does not take as input. For a centre and angle arc those
    // are the mid point, the end point and the radius.
    std::vector<int> dim;
    switch (arc_type) {
    case ARC_EP_R: dim = {160, 161, 162, 180, 181, 182, 120}; break;
    case ARC_CP_A: dim = {160, 161, 162, 170, 171, 172, 182, 190, -194}; break;
    case ARC_CP_EP: dim = {160, 161, 162, 182, 120, 190, -194}; break;
    default: dim = {162, 180, 181, 182, 120, 190, -194}; break;
    }
    for (int r : dim)
        if (vtx_obld_row_exists(r)) vtx_obld_dim_row(r);
    if (nc() && ax3()) {
        // An arc lies in a plane of two axes, so one coordinate of the centre or mid point is not
        // needed: Y in plane 18 (XZ), X in plane 19 (YZ), otherwise Z.
        const int plane = arc_plane(*byte_at(arc_p::PLANE_DIR));
        // The two coordinates of the plane stay, the third is dimmed.
        const int dropped = plane == 18 ? 1 : plane == 19 ? 0 : 2;
        int base = -1;
        if (arc_type == ARC_CP_A || arc_type == ARC_CP_EP) base = 180;
        if (arc_type == ARC_3_POINT) base = 160;
        // Overrides the general list above. For a centre and end point arc in plane 18, rows 180
        // and 182 are shown and 181 is dimmed, although the list had dimmed 182 as well.
        if (base > 0) {
            for (int i = 0; i < 3; ++i)
                if (vtx_obld_row_exists(base + i)) {
                    if (i == dropped)
                        vtx_obld_dim_row(base + i);
                    else
                        vtx_obld_show_row(base + i);
                }
        }
        if (arc_type == ARC_EP_R)
            for (int r : {170, 171, 172})
                if (vtx_obld_row_exists(r)) vtx_obld_show_row(r);
    }
}

// ---- cell handlers -----------------------------------------------------------------

void polar_sync(int32_t, int32_t row_id) {
    // End point and angle with length are two descriptions of the same move in X and Y; the edited
    // one is kept and the other recomputed. Types other than a line, the island start included,
    // use the rapid layout.
    const int END = type() == VTX_LINEAR ? line_p::END : rapid_p::END;
    const int INC = type() == VTX_LINEAR ? line_p::END_INC : rapid_p::END_INC;
    const int ANGLE = type() == VTX_LINEAR ? line_p::ANGLE : rapid_p::ANGLE;
    const int LENGTH = type() == VTX_LINEAR ? line_p::LENGTH : rapid_p::LENGTH;
    const tg_pnt start{g_op->start[0], g_op->start[1]};
    if (row_id == 100 || row_id == 101) {
        // Incremental coordinates are offsets from the start and are made absolute first. With
        // start (1, 2) and incremental cells 3 and 4, the end is (4, 6) and the length 5.
        const tg_pnt end{double_field(END) + (*byte_at(INC) ? start.x : 0.0),
                         double_field(END + 8) + (*byte_at(INC + 1) ? start.y : 0.0)};
        double_field(ANGLE) = vm_point_angle(1, start, end);
        double_field(LENGTH) = distpntpnt(&start, &end);
    } else {
        // The tighter tolerance holds until the end of this branch, so it covers the call to
        // pntangledist.
        tg_tolerance_scope tol(5e-9);
        tg_pnt q{};
        pntangledist(0, &start, double_field(LENGTH), double_field(ANGLE), &q);
        const double half = vm_round_off() / 2.0;
        double xy[2] = {q.x, q.y};
        for (int i = 0; i < 2; ++i) {
            // Sine and cosine leave tiny remainders where a coordinate should be 0. The test is
            // made on the absolute coordinate, before the start is taken off for an incremental
            // field.
            if (std::fabs(xy[i]) < half) xy[i] = 0.0;
            if (*byte_at(INC + i)) xy[i] -= g_op->start[i];
            double_field(END + 8 * i) = xy[i];
        }
    }
    refresh();
}

// Runs for the value cell and the mode cell of a rate row and settles whether the operation
// follows the master rate or has its own.
void rate_changed(int32_t cell_id, int32_t row_id) {
    for (const rate_row& r : g_rates) {
        if (r.row_id != row_id) continue;
        // The feed master is the default and serves rows -131 and -470; rough and plunge rows
        // switch to their own pair.
        double* master = &vm_master_rates.feed;
        double* previous = &vm_master_rates.prev_feed;
        if (row_id == -480) {
            master = &vm_master_rates.rough;
            previous = &vm_master_rates.prev_rough;
        } else if (row_id == -460) {
            master = &vm_master_rates.plunge;
            previous = &vm_master_rates.prev_plunge;
        }
        field_ref<double> value = double_field(r.value_offset);
        field_ref<int16_t> mode = int16_field(r.mode_offset);
        if (cell_id == VTX_CELL_RATE_MODE && mode == VM_RATE_NONE) {
            // Following the master again: the value shows it.
            value = *master;
        } else if (value != *master && mode != VM_RATE_FIXED) {
            if (row_id == -460)
                mode = value == *previous ? VM_RATE_NONE : VM_RATE_MODAL;
            else
                mode = VM_RATE_MODAL;
        } else if (mode == VM_RATE_FIXED) {
            *master = *previous;
        } else {
            // Reached when the value equals the master and the mode is not fixed. Choosing modal
            // without changing the number therefore falls back to none.
            mode = VM_RATE_NONE;
        }
        refresh();
        return;
    }
}

void threads_changed(int32_t, int32_t row_id) {
    // Thread mills and taps keep the count at different offsets; this handler is registered in
    // those two forms.
    const int off = type() == VTX_THREAD_MILL ? thread_p::THREADS : tap_p::THREADS;
    field_ref<double> threads = double_field(off);
    const double t = threads;
    // The edited row is the source: 20 threads give a pitch of 0.05, and a pitch of 1.25 gives 0.8
    // threads. Anything below 5e-9 in size yields 0 instead of a division by zero.
    if (row_id == -282)
        vm_obld_pitch = std::fabs(t) < 5e-9 ? 0.0 : 1.0 / t;
    else
        threads = std::fabs(vm_obld_pitch) < 5e-9 ? 0.0 : 1.0 / vm_obld_pitch;
    refresh();
}

void rotate_changed(int32_t, int32_t row_id) {
    field_ref<int16_t> copies = int16_field(rot_p::COPIES);
    const double start = double_field(rot_p::START_ANGLE);
    field_ref<double> inc = double_field(rot_p::ANGLE_INCREMENT);
    // A count below 1 that reaches here (a stored block) is said until a
    // key, which goes on to the form, and becomes 1.
    if (copies < 1) {
        show_refusal_until_key(vtx_tr("Number of copies must be greater than 0"));
        copies = 1;
    }
    const int n = copies;
    // An edited increment moves the end angle. An edit of start, count or end keeps the end and
    // changes the increment: from 0 with 4 copies at 30 the end is 90, and raising the count to 10
    // makes the increment 90 / 9 = 10.
    if (row_id == 201) vm_obld_end_angle = start + (n - 1) * double(inc);
    // One copy has no step, and dividing by n - 1 would divide by zero, so the end becomes the
    // start and the increment 0.
    if (n == 1) {
        vm_obld_end_angle = start;
        inc = 0.0;
    } else {
        inc = (vm_obld_end_angle - start) / (n - 1);
    }
    refresh();
}

// A typed count below 1 is refused until a key and the cell edited again,
// so that a count typed at once is the one kept.
void copies_check(int32_t cell_id, int32_t row_id) {
    if (mb_get_cell_short(cell_id, row_id) >= 1) {
        mb_clear_edit_request();
        return;
    }
    mb_refuse_cell_value(vtx_tr("Number of copies must be greater than 0"));
}

void rect_sync(int32_t, int32_t) {
    // The sync works on the block, so the reload has to follow it for the cells to show its
    // results. The frame form uses this handler too.
    vm_rect_pocket_sync(g_op);
    refresh();
}

void position_type_changed(int32_t, int32_t) {
    const bool frame = type() == VTX_FRAME;
    const int ptype = frame ? frame_p::POSITION_TYPE : rpoc_p::POSITION_TYPE;
    const int len = frame ? frame_p::LENGTH : rpoc_p::LENGTH;
    const int sign = frame ? frame_p::CORNER_SIGN : rpoc_p::CORNER_SIGN;
    for (int i = 0; i < 2; ++i) {
        // Length and width carry a sign when the shape is placed by a corner and are positive when
        // placed by the centre. With a stored sign of -1, a length of 4 becomes -4 for a corner
        // and 4 again for the centre.
        field_ref<double> v = double_field(len + 8 * i);
        const double was = v;
        if (*byte_at(ptype) == 0)
            v = std::fabs(was);
        else if (was > 0)
            v = was * int16_t(int16_field(sign + 2 * i));
    }
    // The order matters: the sync needs the signs set above, and the reload needs the result of
    // the sync.
    vm_rect_pocket_sync(g_op);
    refresh();
    if (frame)
        frame_rule();
    else
        position_rule(ptype);
}

void cycle_changed(int32_t, int32_t) {
    cycle_rule();
}
void tap_head_changed(int32_t, int32_t) {
    tap_head_rule();
}
void approach_changed(int32_t, int32_t) {
    approach_rule();
}
void mirror_changed(int32_t, int32_t) {
    mirror_rule();
}
void frame_changed(int32_t, int32_t) {
    frame_rule();
}
void hole_flags_changed(int32_t, int32_t) {
    // Registered for the three single-hole types, so whatever is neither a drill nor a bore is a
    // tap.
    const int off = type() == VTX_DRILL ? drill_p::POSITION_INC
                    : type() == VTX_BORE ? bore_p::POSITION_INC
                                         : tap_p::POSITION_INC;
    hole_count_rule(off);
}
void plunge_changed(int32_t, int32_t) {
    // The frame is the remaining case because just the two pocket forms and the frame form
    // register this handler.
    plunge_rule(type() == VTX_RECT_POCKET   ? rpoc_p::PLUNGE_TYPE
                : type() == VTX_CIRC_POCKET ? cpoc_p::PLUNGE_TYPE
                                            : frame_p::PLUNGE_TYPE);
}
void arc_type_changed(int32_t, int32_t) {
    // Also registered on the plane row, since the plane decides which coordinate is dimmed.
    arc_rows_rule();
}
void arc_changed(int32_t, int32_t) {
    // The arc is completed before the cells and the picture are brought up to date, so both work
    // from the derived values. Marks for a failed completion are set in arc_refresh.
    vm_arc_complete(g_op);
    refresh();
    vm_obld_select_picture(0);
}
void picture_changed(int32_t, int32_t) {
    vm_obld_select_picture(0);
}

// The arc's refresh: complete it, mark what could not be derived.
void arc_refresh() {
    // Marks from the last refresh are cleared first, so an arc that can be completed now loses
    // them.
    for (int r : {160, 161, 162, 170, 171, 172, 180, 181, 182, 120, 190})
        if (vtx_obld_row_exists(r)) vtx_obld_mark_row_if(r, false);
    if (vm_arc_complete(g_op) != 0) {
        std::vector<int> marked;
        // What gets marked is what the arc type would have derived. For end point and radius that
        // is the mid point, the centre and the angle; the typed end and radius stay unmarked.
        switch (*byte_at(arc_p::ARC_TYPE)) {
        case ARC_EP_R: marked = {160, 161, 162, 180, 181, 182, 120}; break;
        case ARC_CP_A: marked = {160, 161, 162, 170, 171, 172, 190}; break;
        case ARC_CP_EP: marked = {160, 161, 162, 120, 190}; break;
        default: marked = {170, 171, 172, 120, 190}; break;
        }
        for (int r : marked)
            if (vtx_obld_row_exists(r)) vtx_obld_mark_row_if(r, true);
    }
    refresh();
    // Setting this function as the form's refresh handler takes the default one's place, so the
    // default work is called here at the end.
    mb_default_refresh_handler();
}

// ---- the forms -------------------------------------------------------------------

void motion_form() {
    // Serves rapids, lines and, through cleanout_form, island starts. Only a line uses the line
    // layout; reading a rapid with it would hit the wrong offsets.
    const bool line = type() == VTX_LINEAR;
    const int END = line ? line_p::END : rapid_p::END;
    const int INC = line ? line_p::END_INC : rapid_p::END_INC;
    xyz_rows(100, "End", END, INC);
    vtx_obld_angle_row(120, "Angle", double_at(line ? line_p::ANGLE : rapid_p::ANGLE));
    vtx_obld_length_row(110, "Length", double_at(line ? line_p::LENGTH : rapid_p::LENGTH));
    if (line) {
        vtx_obld_length_row(192, "Connect Radius", double_at(line_p::CONNECT_RADIUS));
        if (nc()) rate(-131, "Feedrate", line_p::FEEDRATE, line_p::FEEDRATE_MODE);
    }
    if (type() != VTX_ISLAND_START)
        vtx_obld_rotary_rows(double_at(line ? line_p::ROTARY_ANGLE : rapid_p::ROTARY_ANGLE),
                             byte_at(line ? line_p::ROTARY_INC : rapid_p::ROTARY_INC));
    // Z is left out on purpose of the list: length and angle describe the move in X and Y, so row
    // 102 gets no polar_sync.
    for (int r : {100, 101, 110, 120})
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r, polar_sync);
    // Switching a coordinate between absolute and incremental also lands in polar_sync with row
    // 100 or 101, so length and angle are worked out again from the end point.
    for (int r : {100, 101})
        mb_add_cell_mod_handler(VTX_CELL_ABSINC, r, polar_sync);
}

void arc_form() {
    choice(-150, "Arc Type", byte_at(arc_p::ARC_TYPE), 7,
           {{0, "EP & R"}, {1, "CP & A"}, {2, "CP & EP"}, {3, "3-POINT"}}, false);
    xyz_rows(160, "Mid", arc_p::MID, arc_p::MID_INC);
    xyz_rows(170, "End", arc_p::END, arc_p::END_INC);
    xyz_rows(180, "Center", arc_p::CENTER, arc_p::CENTER_INC);
    vtx_obld_angle_row(120, "Angle", double_at(arc_p::ANGLE));
    vtx_obld_length_row(190, "Radius", double_at(arc_p::RADIUS));
    // Plane and direction share one byte: five bits hold 17 to 19 and the two above them 2 or 3.
    // Plane 18 counter-clockwise is 18 + 3 * 32 = 114.
    if (nc() && ax3())
        bits_choice(-193, "Plane", byte_at(arc_p::PLANE_DIR), 0, 5,
                    {{17, "XY"}, {18, "XZ"}, {19, "YZ"}});
    bits_choice(-191, "Direction", byte_at(arc_p::PLANE_DIR), 5, 2, {{2, "CW"}, {3, "CCW"}});
    vtx_obld_length_row(192, "Connect Radius", double_at(arc_p::CONNECT_RADIUS));
    if (nc()) rate(-131, "Feedrate", arc_p::FEEDRATE, arc_p::FEEDRATE_MODE);
    choice(-194, "Angle <= 180", byte_at(arc_p::OVER_180), 7, {{0, "Yes"}, {1, "No"}}, false);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -150, arc_type_changed);
    // A new plane moves the dimmed coordinate, so it takes the same handler as a new arc type.
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -193, arc_type_changed);
    for (int r : {120, -191, -194})
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r, arc_changed);
    mb_set_refresh_handler(arc_refresh);
    // Runs after the rows have been made, because it skips rows that do not exist.
    arc_rows_rule();
}

// The drilling, boring and tapping families.
struct hole_layout {
    // Block offsets of the fields the three hole families have in common, so that hole_form can be
    // written once. An offset of -1 means the family has no such field.
    int position, position_inc, surface, clearance, clearance_inc, rapid, rapid_inc, depth,
        plunge, plunge_mode, dwell, radius, start_angle, increment, count, num_holes,
        start_block, end_block, skip;
};

// The initialisers are positional and every member is an int, so two swapped entries would compile
// and bind cells to the wrong fields. Keep their order the same as in hole_layout.
hole_layout layout_of(int t) {
    if (t == VTX_DRILL || t == VTX_DRILL_BHC || t == VTX_DRILL_ARRAY || t == VTX_DRILL_REPEAT)
        return {drill_p::POSITION, drill_p::POSITION_INC, drill_p::SURFACE, drill_p::CLEARANCE,
                drill_p::CLEARANCE_INC, drill_p::RAPID_DEPTH, drill_p::RAPID_DEPTH_INC,
                drill_p::DEPTH, drill_p::PLUNGE_RATE, drill_p::PLUNGE_RATE_MODE, drill_p::DWELL,
                drill_p::BHC_RADIUS, drill_p::BHC_START_ANGLE, drill_p::ARRAY_INCREMENT,
                drill_p::ARRAY_COUNT, drill_p::NUM_HOLES, drill_p::START_BLOCK,
                drill_p::END_BLOCK, drill_p::SKIP_LIST};
    if (t == VTX_BORE || t == VTX_BORE_BHC || t == VTX_BORE_ARRAY || t == VTX_BORE_REPEAT)
        return {bore_p::POSITION, bore_p::POSITION_INC, bore_p::SURFACE, bore_p::CLEARANCE,
                bore_p::CLEARANCE_INC, bore_p::RAPID_DEPTH, bore_p::RAPID_DEPTH_INC,
                bore_p::DEPTH, bore_p::PLUNGE_RATE, bore_p::PLUNGE_RATE_MODE, bore_p::DWELL,
                bore_p::BHC_RADIUS, bore_p::BHC_START_ANGLE, bore_p::ARRAY_INCREMENT,
                bore_p::ARRAY_COUNT, bore_p::NUM_HOLES, bore_p::START_BLOCK, bore_p::END_BLOCK,
                bore_p::SKIP_LIST};
    // Every type that is neither a drill nor a bore gets the tap layout. Its plunge rate and mode
    // are -1 and must not be used as offsets.
    return {tap_p::POSITION, tap_p::POSITION_INC, tap_p::SURFACE, tap_p::CLEARANCE,
            tap_p::CLEARANCE_INC, tap_p::RAPID_DEPTH, tap_p::RAPID_DEPTH_INC, tap_p::DEPTH, -1,
            -1, tap_p::DWELL, tap_p::BHC_RADIUS, tap_p::BHC_START_ANGLE, tap_p::ARRAY_INCREMENT,
            tap_p::ARRAY_COUNT, tap_p::NUM_HOLES, tap_p::START_BLOCK, tap_p::END_BLOCK,
            tap_p::SKIP_LIST};
}

void hole_form() {
    const int t = type();
    const hole_layout h = layout_of(t);
    const bool drill = t == VTX_DRILL || t == VTX_DRILL_BHC || t == VTX_DRILL_ARRAY ||
                       t == VTX_DRILL_REPEAT;
    const bool tap =
        t == VTX_TAP || t == VTX_TAP_BHC || t == VTX_TAP_ARRAY || t == VTX_TAP_REPEAT;
    const bool bhc = t == VTX_DRILL_BHC || t == VTX_BORE_BHC || t == VTX_TAP_BHC;
    const bool array = t == VTX_DRILL_ARRAY || t == VTX_BORE_ARRAY || t == VTX_TAP_ARRAY;
    const bool repeat = t == VTX_DRILL_REPEAT || t == VTX_BORE_REPEAT || t == VTX_TAP_REPEAT;
    const bool single = t == VTX_DRILL || t == VTX_BORE || t == VTX_TAP;
    const int clearance_row = drill || t == VTX_BORE || t == VTX_BORE_BHC ? -235 : 600;

    if (drill && ax3())
        choice(-230, "Cycle Type", byte_at(drill_p::CYCLE_TYPE), 7,
               {{'Q', "Drilling"}, {'S', "Deep Hole"}, {'I', "Chip Breaking"}});
    if (tap) {
        // Machine parameter 36 tells whether rigid tapping is available. Without it a rigid head
        // becomes floating, with it a floating head becomes rigid, and a reversing head is kept.
        // The block is changed as soon as the form opens.
        const bool rigid = machine_param(36) != 0.0;
        if (uint16_field(tap_p::TAP_HEAD) == 2 && !rigid) uint16_field(tap_p::TAP_HEAD) = 0;
        if (uint16_field(tap_p::TAP_HEAD) == 0 && rigid) uint16_field(tap_p::TAP_HEAD) = 2;
        choice(-250, "Tap Head Type", byte_at(tap_p::TAP_HEAD), 6,
               {{0, "Floating"}, {1, "Reversing"}, {2, "Rigid"}});
    }
    // A repeat takes its holes from a range of blocks, so it has block rows where the other types
    // have a position.
    if (repeat) {
        vtx_obld_block_row(-390, "Start Block", int16_at(h.start_block));
        vtx_obld_block_row(-392, "End Block", int16_at(h.end_block));
    } else {
        xy_rows(100, array ? "Start" : "Position", h.position, h.position_inc);
    }
    if (array) {
        vtx_obld_inc_row(110, "Increment", 0, double_at(h.increment));
        vtx_obld_inc_row(610, "", 1, double_at(h.increment + 8));
        // The X and Y counts are two 16-bit values side by side, hence the step of 2 to the second
        // one.
        vtx_obld_axis_short_row(661, "@NUM_HOLES", 0, int16_at(h.count), 4);
        vtx_obld_axis_short_row(662, "", 1, int16_at(h.count + 2), 4);
    }
    vtx_obld_length_row(232, "Surface Height", double_at(h.surface));
    if (ax3()) {
        clearance_z(clearance_row, h.clearance, h.clearance_inc);
        vtx_obld_coord_row(490, "\"Rapid to\" Depth", -1, double_at(h.rapid), byte_at(h.rapid_inc),
                           7);
    }
    if (drill || tap)
        depth_row(h.depth);
    else
        vtx_obld_inc_row(500, "Hole Depth", -1, double_at(h.depth));
    if (drill && ax3()) {
        vtx_obld_length_row(-260, "    Increment", double_at(drill_p::PECK_INCREMENT));
        vtx_obld_length_row(590, "Peck Clearance", double_at(drill_p::PECK_CLEARANCE));
    }
    if (tap) {
        vtx_obld_length_row(-260, "    Increment", double_at(tap_p::PECK_INCREMENT));
        // Worked out here from the stored count so the pitch cell starts with the right value; a
        // block without a count shows 0.
        vm_obld_pitch = std::fabs(double(double_field(tap_p::THREADS))) < 5e-9
                            ? 0.0
                            : 1.0 / double_field(tap_p::THREADS);
        vtx_obld_length_row(-282, inch() ? "Threads / Inch" : "Threads / mm",
                            double_at(tap_p::THREADS));
        vtx_obld_length_row(-281, inch() ? "Thread Pitch" : "mm / Thread", &vm_obld_pitch);
    }
    // The test for taps is required: their layout has -1 for both plunge offsets, which would bind
    // the cells in front of the block.
    if (!tap && ax3()) rate(-460, "Plunge Rate", h.plunge, h.plunge_mode);
    if (tap || ax3()) vtx_obld_fixed2_row(-236, "Dwell Time", double_at(h.dwell));
    // An array has its count per axis and a repeat takes its holes from other blocks, so neither
    // gets this single count.
    if (!array && !repeat)
        vtx_obld_ushort_row(-240, "@NUM_HOLES", reinterpret_cast<uint16_t*>(byte_at(h.num_holes)),
                            3);
    if (bhc) {
        vtx_obld_length_row(190, "Radius", double_at(h.radius));
        vtx_obld_angle_row(120, "Start Angle", double_at(h.start_angle));
    }
    if (tap) {
        // A tap runs at the spindle's direction and speed in force; the
        // form shows them so the operator sees what the tap will turn at.
        static int16_t spindle_dir;
        static int32_t spindle_speed;
        // The copies are static because the rows are given their addresses, and they are refilled
        // at every build to follow the current values. The speed loses its fraction: 1500.7 shows
        // as 1500.
        spindle_dir = vm_current_values.cur_spindle_dir;
        spindle_speed = static_cast<int32_t>(vm_current_values.cur_spindle_speed);
        vm_obld_spindle_status_row(vtx_next_row_id(), &spindle_dir);
        vm_obld_spindle_speed_status_row(vtx_next_row_id(), &spindle_speed);
    }
    tool_row_oneshot();
    if (bhc || array || t == VTX_BORE_REPEAT) vtx_obld_skip_list_rows(int32_at(h.skip));

    if (single) {
        // Called directly once so that the hole count starts out enabled or disabled to match the
        // stored flags; later it follows the two absolute/incremental cells.
        hole_flags_changed(0, 0);
        mb_add_cell_mod_handler(VTX_CELL_ABSINC, 100, hole_flags_changed);
        mb_add_cell_mod_handler(VTX_CELL_ABSINC, 101, hole_flags_changed);
    }
    if (drill) {
        mb_add_cell_mod_handler(VTX_CELL_VALUE, -230, cycle_changed);
        cycle_rule();
    }
    if (tap) {
        mb_add_cell_mod_handler(VTX_CELL_VALUE, -250, tap_head_changed);
        mb_add_cell_mod_handler(VTX_CELL_VALUE, -282, threads_changed);
        mb_add_cell_mod_handler(VTX_CELL_VALUE, -281, threads_changed);
        tap_head_rule();
        thread_rule();
    }
}

void face_form() {
    xy_rows(100, "Start", face_p::POSITION, face_p::POSITION_INC);
    vtx_obld_length_row(232, "Surface Height", double_at(face_p::SURFACE));
    vtx_obld_inc_row(110, "Length", 0, double_at(face_p::LENGTH));
    vtx_obld_inc_row(610, "Width", 1, double_at(face_p::WIDTH));
    vtx_obld_inc_row(620, "Depth", -1, double_at(face_p::DEPTH));
    vtx_obld_length_row(630, "Step Increment", double_at(face_p::STEP));
    // No field of this form depends on another, so apart from the rates, whose handlers
    // vm_obld_build_form attaches, it registers none.
    rate(-131, "Feedrate", face_p::FEEDRATE, face_p::FEEDRATE_MODE);
    if (ax3()) rate(-460, "Plunge Rate", face_p::PLUNGE_RATE, face_p::PLUNGE_RATE_MODE);
    tool_row_oneshot();
}

void rect_pocket_form() {
    choice(364, "Position Type", byte_at(rpoc_p::POSITION_TYPE), 7, {{0, "Center"}, {1, "Corner"}});
    xy_rows(100, "Center Pos", rpoc_p::CENTER, rpoc_p::CENTER_INC);
    xy_rows(135, "Corner Pos", rpoc_p::CORNER, rpoc_p::CORNER_INC);
    vtx_obld_length_row(232, "Surface Height", double_at(rpoc_p::SURFACE));
    vtx_obld_inc_row(110, "Length", 0, double_at(rpoc_p::LENGTH));
    vtx_obld_inc_row(610, "Width", 1, double_at(rpoc_p::WIDTH));
    vtx_obld_length_row(362, "Corner Radius", double_at(rpoc_p::CORNER_RADIUS));
    depth_row(rpoc_p::DEPTH);
    vtx_obld_length_row(-260, "    per Pass", double_at(rpoc_p::DEPTH_PER_PASS));
    plunge_rows(rpoc_p::PLUNGE_RATE, rpoc_p::PLUNGE_RATE_MODE, byte_at(rpoc_p::PLUNGE_TYPE),
                rpoc_p::PLUNGE_ANGLE);
    cut_rows(byte_at(rpoc_p::CUT_BITS), rpoc_p::STEPOVER, rpoc_p::ROUGH_FEED,
             rpoc_p::ROUGH_FEED_MODE, rpoc_p::FINISH_AMOUNT, rpoc_p::FINISH_FEED,
             rpoc_p::FINISH_FEED_MODE);
    tool_row_oneshot();
    // Position, length and width bear on each other through vm_rect_pocket_sync, so an edit to any
    // of these six rows runs it.
    for (int r : {100, 101, 135, 136, 110, 610})
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r, rect_sync);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, 364, position_type_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -450, plunge_changed);
    // The rules come last because they act on rows that must already be in the form.
    position_rule(rpoc_p::POSITION_TYPE);
    plunge_rule(rpoc_p::PLUNGE_TYPE);
}

void circ_pocket_form() {
    xy_rows(100, "Center", cpoc_p::CENTER, cpoc_p::CENTER_INC);
    vtx_obld_length_row(232, "Surface Height", double_at(cpoc_p::SURFACE));
    vtx_obld_length_row(650, "Diameter", double_at(cpoc_p::DIAMETER));
    // Bit 4 of the same byte that cut_rows uses for the rough and finish directions in bits 0 to
    // 3.
    bits_choice(-710, "Cleanout", byte_at(cpoc_p::CUT_BITS), 4, 1, {{1, "Yes"}, {0, "No"}});
    depth_row(cpoc_p::DEPTH);
    vtx_obld_length_row(-260, "    per Pass", double_at(cpoc_p::DEPTH_PER_PASS));
    plunge_rows(cpoc_p::PLUNGE_RATE, cpoc_p::PLUNGE_RATE_MODE, byte_at(cpoc_p::PLUNGE_TYPE),
                cpoc_p::PLUNGE_ANGLE);
    cut_rows(byte_at(cpoc_p::CUT_BITS), cpoc_p::STEPOVER, cpoc_p::ROUGH_FEED,
             cpoc_p::ROUGH_FEED_MODE, cpoc_p::FINISH_AMOUNT, cpoc_p::FINISH_FEED,
             cpoc_p::FINISH_FEED_MODE);
    tool_row_oneshot();
    // The cleanout choice changes no other row, only the picture beside the form.
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -710, picture_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -450, plunge_changed);
    plunge_rule(cpoc_p::PLUNGE_TYPE);
}

void frame_form() {
    // The frame type takes bits 2 to 5 of the byte whose bits 0 and 1 hold the cut type further
    // down; frame_type reads it back the same way.
    bits_choice(-800, "Frame Type", byte_at(frame_p::FRAME_BITS), 2, 4,
                {{0, "Inside Rect"}, {1, "Outside Rect"}, {2, "Inside Circ"}, {3, "Outside Circ"}});
    choice(364, "Position Type", byte_at(frame_p::POSITION_TYPE), 7,
           {{0, "Center"}, {1, "Corner"}});
    xy_rows(100, "Center Pos", frame_p::CENTER, frame_p::CENTER_INC);
    xy_rows(135, "Corner Pos", frame_p::CORNER, frame_p::CORNER_INC);
    vtx_obld_length_row(232, "Surface Height", double_at(frame_p::SURFACE));
    vtx_obld_inc_row(110, "Length", 0, double_at(frame_p::LENGTH));
    vtx_obld_inc_row(610, "Width", 1, double_at(frame_p::WIDTH));
    vtx_obld_length_row(362, "Corner Radius", double_at(frame_p::CORNER_RADIUS));
    depth_row(frame_p::DEPTH);
    vtx_obld_length_row(-260, "    per Pass", double_at(frame_p::DEPTH_PER_PASS));
    if (ax3()) {
        rate(-460, "Plunge Rate", frame_p::PLUNGE_RATE, frame_p::PLUNGE_RATE_MODE);
        choice(-450, "    Plunge Type", byte_at(frame_p::PLUNGE_TYPE), 7,
               {{0, "Ramped"}, {1, "Straight"}});
        vtx_obld_angle_row(120, "    Plunge Angle", double_at(frame_p::PLUNGE_ANGLE));
    }
    choice(-452, "Entrance Type", byte_at(frame_p::ENTRANCE_TYPE), 7,
           {{0, "Arc On"}, {1, "Plunge"}});
    vtx_obld_length_row(453, "Clearance Amount", double_at(frame_p::CLEARANCE_AMOUNT));
    bits_choice(vtx_next_row_id(), "Cut Type", byte_at(frame_p::FRAME_BITS), 0, 2,
                {{1, "Conventional"}, {2, "Climb"}});
    rate(-131, "Feedrate", frame_p::FEEDRATE, frame_p::FEEDRATE_MODE);
    tool_row_oneshot();
    for (int r : {100, 101, 135, 136, 110, 610})
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r, rect_sync);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, 364, position_type_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -800, frame_changed);
    // The entrance type shares the frame handler because frame_rule dims the clearance amount when
    // a circle is entered by a plunge.
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -452, frame_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -450, plunge_changed);
    // For rectangles this also applies the position and plunge rules, so they are not called
    // separately as in the pocket form.
    frame_rule();
}

void repeat_blocks(int start, int end) {
    vtx_obld_block_row(-390, "Start Block", int16_at(start));
    vtx_obld_block_row(-392, "End Block", int16_at(end));
}

void repeat_form() {
    const int t = type();
    if (t == VTX_DEPTH_REPEAT) {
        repeat_blocks(drep_p::START_BLOCK, drep_p::END_BLOCK);
        vtx_obld_inc_row(500, "Total Depth", -1, double_at(drep_p::TOTAL_DEPTH));
        vtx_obld_inc_row(-260, "Depth Increment", -1, double_at(drep_p::DEPTH_INCREMENT));
        clearance_z(600, drep_p::CLEARANCE, drep_p::CLEARANCE_INC);
        if (ax3()) rate(-460, "Plunge Rate", drep_p::PLUNGE_RATE, drep_p::PLUNGE_RATE_MODE);
        vtx_obld_empty_row();
        for (const char* line : {"Warning!", "Operator must program first pass",
                                 "at depth increment.  Plunge must",
                                 "be programmed into this pass."})
            mb_add_text_rows(vtx_tr(line), 300, 1, 0);
    } else if (t == VTX_REPEAT) {
        repeat_blocks(rep_p::START_BLOCK, rep_p::END_BLOCK);
        vtx_obld_length_row(631, "Increment (X)", double_at(rep_p::INCREMENT));
        vtx_obld_length_row(632, "Increment (Y)", double_at(rep_p::INCREMENT + 8));
        clearance_z(600, rep_p::CLEARANCE, rep_p::CLEARANCE_INC);
        if (ax3()) rate(-460, "Plunge Rate", rep_p::PLUNGE_RATE, rep_p::PLUNGE_RATE_MODE);
        vtx_obld_short_row(660, "Number of Copies", int16_at(rep_p::COPIES), 3);
        vtx_obld_skip_list_rows(int32_at(rep_p::SKIP_LIST));
    } else if (t == VTX_MIRROR) {
        repeat_blocks(mir_p::START_BLOCK, mir_p::END_BLOCK);
        clearance_z(600, mir_p::CLEARANCE, mir_p::CLEARANCE_INC);
        if (ax3()) rate(-460, "Plunge Rate", mir_p::PLUNGE_RATE, mir_p::PLUNGE_RATE_MODE);
        choice(-300, "Mirror Line", int16_at(mir_p::MIRROR_LINE), 5,
               {{0, "@Horizontal"}, {1, "@Vertical"}, {2, "Other"}});
        vtx_obld_length_row(302, "@X_Offset", double_at(mir_p::X_OFFSET));
        vtx_obld_length_row(304, "@Y_Offset", double_at(mir_p::Y_OFFSET));
        vtx_obld_angle_row(120, "Angle", double_at(mir_p::ANGLE));
        mb_add_cell_mod_handler(VTX_CELL_VALUE, -300, mirror_changed);
        mirror_rule();
    } else {
        // Only the four repeat types are sent here, so what remains is the rotate.
        repeat_blocks(rot_p::START_BLOCK, rot_p::END_BLOCK);
        // The flags of a rotate centre are 16 bits wide and two bytes apart, so xy_rows, which
        // expects byte flags, cannot build these rows.
        vtx_obld_coord_row(100, "Center", 0, double_at(rot_p::CENTER), int16_at(rot_p::CENTER_INC),
                           5);
        vtx_obld_coord_row(101, "", 1, double_at(rot_p::CENTER + 8),
                           int16_at(rot_p::CENTER_INC + 2), 5);
        clearance_z(600, rot_p::CLEARANCE, rot_p::CLEARANCE_INC);
        if (ax3()) rate(-460, "Plunge Rate", rot_p::PLUNGE_RATE, rot_p::PLUNGE_RATE_MODE);
        vtx_obld_empty_row();
        vtx_obld_angle_row(200, "Start Angle", double_at(rot_p::START_ANGLE));
        vtx_obld_angle_row(201, "Angle Increment", double_at(rot_p::ANGLE_INCREMENT));
        vtx_obld_short_row(-130, "Number of Copies", int16_at(rot_p::COPIES), 3);
        // The check belongs to the row added last, so it has to stay directly behind the copies
        // row.
        mb_set_cell_check_handler(copies_check);
        vtx_obld_angle_row(202, "End Angle", &vm_obld_end_angle);
        vtx_obld_empty_row();
        vtx_obld_skip_list_rows(int32_at(rot_p::SKIP_LIST));
        for (int r : {200, 201, -130, 202})
            mb_add_cell_mod_handler(VTX_CELL_VALUE, r, rotate_changed);
        // Acts as if the increment had been edited, which fills the end angle from the stored
        // start, increment and count before the operator sees it.
        rotate_changed(VTX_CELL_VALUE, 201);
    }
}

void thread_form() {
    xy_rows(100, "Center", thread_p::CENTER, thread_p::CENTER_INC);
    vtx_obld_length_row(288, "Diameter", double_at(thread_p::DIAMETER));
    // The pitch cell shares its variable with the tap form, so it has to be set from this
    // operation's count before the row is shown.
    vm_obld_pitch = std::fabs(double(double_field(thread_p::THREADS))) < 5e-9
                        ? 0.0
                        : 1.0 / double_field(thread_p::THREADS);
    vtx_obld_length_row(-282, inch() ? "Threads / Inch" : "Threads / mm",
                        double_at(thread_p::THREADS));
    vtx_obld_length_row(-281, inch() ? "Thread Pitch" : "mm / Thread", &vm_obld_pitch);
    choice(vtx_next_row_id(), "Thread Type", byte_at(thread_p::THREAD_TYPE), 7,
           {{0, "Right-hand"}, {1, "Left-hand"}});
    choice(vtx_next_row_id(), "Thread Direction", byte_at(thread_p::THREAD_DIRECTION), 7,
           {{0, "Top-to-Bottom"}, {1, "Bottom-to-Top"}});
    choice(vtx_next_row_id(), "Tool Type", byte_at(thread_p::TOOL_TYPE), 7,
           {{0, "Single Point"}, {1, "Full Form"}});
    choice(-287, "Thread Approach", byte_at(thread_p::APPROACH), 7,
           {{0, "Internal"}, {1, "External"}});
    vtx_obld_length_row(290, "Clearance Amt.", double_at(thread_p::CLEARANCE_AMOUNT));
    vtx_obld_angle_row(120, "Clearance Angle", double_at(thread_p::CLEARANCE_ANGLE));
    rate(-131, "Feedrate", thread_p::FEEDRATE, thread_p::FEEDRATE_MODE);
    vtx_obld_length_row(232, "Surface Height", double_at(thread_p::SURFACE));
    clearance_z(600, thread_p::CLEARANCE, thread_p::CLEARANCE_INC);
    vtx_obld_inc_row(490, "\"Rapid to\" Depth", -1, double_at(thread_p::RAPID_DEPTH));
    depth_row(thread_p::DEPTH);
    rate(-460, "Plunge Rate", thread_p::PLUNGE_RATE, thread_p::PLUNGE_RATE_MODE);
    vtx_obld_short_row(-540, "Number of Passes", int16_at(thread_p::PASSES), 3);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -282, threads_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -281, threads_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -287, approach_changed);
    thread_rule();
    approach_rule();
}

// The Tool Change form edits the chosen tool's library record on a working
// copy, written back when the form is accepted.
struct tool_copy {
    // Lets tool_number_changed tell a different number from the same one entered again.
    int tool = 0; // whose record this is
    tool_record_t record{};
    // A separate text buffer for the description cell; vm_obld_form_exit puts it back into the
    // record before that is stored.
    char description[sizeof(tool_record_t::description)] = "";
    // Diameter and height are not in the tool record: they come from the offset tables, at the
    // indexes given by its D and H numbers.
    float diameter = 0.0f;
    float height = 0.0f;
};
// The cells of the form are bound to its members, so it has to live as long as the form does.
tool_copy g_tool;

bool tool_tables_loaded() {
    return tool_library != nullptr;
}
// Index 0 is valid for an offset, whereas a tool's own record starts at 1.
bool valid_offset(int n) {
    return n >= 0 && n < TOOL_COUNT;
}

void tool_rule() {
    const int tool = *byte_at(tool_p::TOOL_NUMBER);
    // Assigned in place, so the addresses held by the cells stay good while every value left from
    // the last tool is cleared.
    g_tool = tool_copy{};
    g_tool.tool = tool;
    if (tool >= 1 && tool < TOOL_COUNT && tool_tables_loaded()) {
        g_tool.record = tool_library->tools[tool];
        std::snprintf(g_tool.description, sizeof g_tool.description, "%s",
                      g_tool.record.description);
        const int d = g_tool.record.d_number, h = g_tool.record.h_number;
        // An offset number outside the table leaves the 0 from the reset instead of reading past
        // its end.
        if (valid_offset(d)) g_tool.diameter = tool_library->diameter_offsets[d];
        if (valid_offset(h)) g_tool.height = tool_library->length_offsets[h];
        for (int r : {-210, -213, -215, -216, -217, -218, -219})
            vtx_obld_show_row(r);
        // The height is for display: it follows the H number and is not written back on exit,
        // unlike the diameter.
        vtx_obld_dim_row(-214);
    } else {
        // Without a record, coolant and spindle are set to the codes for off (M9 and M5), because
        // 0 matches none of the choices in their rows.
        g_tool.record.coolant = 9;
        g_tool.record.spindle = 5;
        for (int r : {-210, -213, -214, -215, -216, -217, -218, -219})
            vtx_obld_dim_row(r);
    }
    refresh();
}

// Only another tool loads its record: the cell left at the same number (Esc,
// also after a refused entry) keeps the operator's edits.
void tool_number_changed(int32_t, int32_t) {
    if (*byte_at(tool_p::TOOL_NUMBER) != g_tool.tool) tool_rule();
}

// The height shown is the one of the H offset shown.
void tool_height_offset_changed(int32_t, int32_t) {
    const int h = g_tool.record.h_number;
    g_tool.height = tool_tables_loaded() && valid_offset(h) ? tool_library->length_offsets[h] : 0.0f;
    refresh();
}

// A range check on the typed value: out of range shows the text with its
// limit and keeps the cell open for another value.
void range_check(long value, long limit, const char* text) {
    // Both ends are allowed, so a limit of TOOL_COUNT - 1 accepts the last entry of a table.
    if (value >= 0 && value <= limit) {
        mb_clear_edit_request();
        return;
    }
    char message[120];
    // The text is a format with one %d for the limit, and a translation has to keep it. The cast
    // to int matches that %d.
    std::snprintf(message, sizeof message, vtx_tr(text), static_cast<int>(limit));
    mb_refuse_cell_value(message);
}
void tool_number_check(int32_t cell_id, int32_t row_id) {
    range_check(mb_get_cell_uchar(cell_id, row_id), TOOL_COUNT - 1,
                "Tool number must be 0 to %d.");
}
void tool_offset_check(int32_t cell_id, int32_t row_id) {
    range_check(mb_get_cell_short(cell_id, row_id), TOOL_COUNT - 1,
                "Tool offset index must be 0 to %d.");
}
void spindle_speed_check(int32_t cell_id, int32_t row_id) {
    // Read as a long because speeds up to 64000 do not fit a signed 16-bit value.
    range_check(mb_get_cell_long(cell_id, row_id), 64000,
                "Spindle speed must be 0 to %d.");
}

void tool_form() {
    vtx_obld_byte_row(-209, "Tool Number", byte_at(tool_p::TOOL_NUMBER));
    // A check handler goes to the row added just before it, so each of these calls must stay right
    // behind its row.
    mb_set_cell_check_handler(tool_number_check);
    // One less than the buffer size leaves room for the terminating zero.
    vtx_obld_text_row(-210, "Description", g_tool.description, true,
                      static_cast<int>(sizeof g_tool.description) - 1);
    // Unlike the library fields around it, the position belongs to the operation and is written to
    // its block at once.
    vtx_obld_coord_row(100, "Position", 0, double_at(tool_p::POSITION),
                       byte_at(tool_p::POSITION_INC), 7);
    vtx_obld_coord_row(101, "", 1, double_at(tool_p::POSITION + 8),
                       byte_at(tool_p::POSITION_INC + 1), 7);
    vtx_obld_short_row(-213, "Tool H Offset", &g_tool.record.h_number, 3);
    mb_set_cell_check_handler(tool_offset_check);
    vtx_obld_float_row(-214, "Tool Height", &g_tool.height);
    vtx_obld_short_row(-215, "Tool D Offset", &g_tool.record.d_number, 3);
    mb_set_cell_check_handler(tool_offset_check);
    vtx_obld_float_row(-216, "Tool Diameter", &g_tool.diameter);
    vtx_obld_long_row(-217, "Spindle Speed", &g_tool.record.speed, 5);
    mb_set_cell_check_handler(spindle_speed_check);
    choice(-218, "Spindle Dir.", &g_tool.record.spindle, 5,
           {{5, "@M5_OFF"}, {3, "@CW_M3"}, {4, "@CCW_M4"}});
    choice(-219, "Coolant Type", &g_tool.record.coolant, 5,
           {{9, "Off (M9)"}, {7, "Mist (M7)"}, {8, "Flood (M8)"}});
    choice(-220, "Actual Change?", byte_at(tool_p::ACTUAL_CHANGE), 7, {{'Y', "Yes"}, {'N', "No"}});
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -209, tool_number_changed);
    mb_add_cell_mod_handler(VTX_CELL_VALUE, -213, tool_height_offset_changed);
    // The rows above were made while g_tool still held the tool of an earlier form. This loads the
    // right record and reloads the cells, and needs the rows to exist so it can show or dim them.
    tool_rule();
}

void header_form() {
    vtx_obld_text_row(vtx_next_row_id(), "Programmer", text_at(header_p::PROGRAMMER), true, 20);
    vtx_obld_text_row(vtx_next_row_id(), "Program description", text_at(header_p::DESCRIPTION),
                      true, 25);
    vtx_obld_units_row(vtx_next_row_id(), "Units", byte_at(header_p::UNITS));
    vtx_obld_text_row(vtx_next_row_id(), "Date", text_at(header_p::DATE_TEXT), true, 25);
}

void finish_tool_check(int32_t cell_id, int32_t row_id) {
    range_check(mb_get_cell_long(cell_id, row_id), TOOL_COUNT - 1,
                "Tool number must be 0 to %d.");
}

void cleanout_form() {
    // An island start is edited as a motion, without the clean-out's own fields.
    if (type() == VTX_ISLAND_START) {
        motion_form();
        return;
    }
    // Rough and finish directions are full 32-bit fields here, not bit groups in a shared byte as
    // in the pockets, so cut_rows does not fit.
    choice(vtx_next_row_id(), "Rough Cuts", int32_at(clean_p::ROUGH_DIR), 3,
           {{1, "Conventional"}, {2, "Climb"}});
    choice(vtx_next_row_id(), "    Type", int16_at(clean_p::CLEANOUT_TYPE), 5,
           {{0, "Collapse"}, {1, "Expand"}});
    vtx_obld_length_row(630, "    Stepover", double_at(clean_p::STEPOVER));
    rate(-480, "    Feedrate", clean_p::ROUGH_FEED, clean_p::ROUGH_FEED_MODE);
    choice(vtx_next_row_id(), "Finish Pass", int32_at(clean_p::FINISH_DIR), 3,
           {{2, "Climb"}, {1, "Conventional"}, {0, "None"}});
    vtx_obld_length_row(379, "    Amount", double_at(clean_p::FINISH_AMOUNT));
    rate(-470, "    Feedrate", clean_p::FINISH_FEED, clean_p::FINISH_FEED_MODE);
    vtx_obld_long_row(-382, "    Tool Number", int32_at(clean_p::FINISH_TOOL), 3);
    mb_set_cell_check_handler(finish_tool_check);
    vtx_obld_coord_row(232, "Surface Height", -1, double_at(clean_p::SURFACE),
                       byte_at(clean_p::SURFACE_INC), 7);
    if (ax3()) {
        clearance_z(600, clean_p::CLEARANCE, clean_p::CLEARANCE_INC);
        vtx_obld_coord_row(490, "\"Rapid to\" Depth", -1, double_at(clean_p::RAPID_DEPTH),
                           byte_at(clean_p::RAPID_DEPTH_INC), 7);
    }
    depth_row(clean_p::DEPTH);
    vtx_obld_length_row(-260, "    per Pass", double_at(clean_p::DEPTH_PER_PASS));
    if (ax3()) rate(-460, "Plunge Rate", clean_p::PLUNGE_RATE, clean_p::PLUNGE_RATE_MODE);
}

} // namespace

int vm_obld_build_form(vtx_operation* op, int /*mode*/) {
    // Set before anything else, as the form functions find the fields through it. The operation
    // must stay in place while the form is up, because its cells point into the block.
    g_op = op;
    // Entries left from the previous form would attach rate handlers to row ids that this form may
    // not have.
    g_rates.clear();
    vtx_obld_set_label_width(150);
    vtx_obld_title_row(nullptr);
    switch (op->operation_type) {
    case VTX_RAPID:
    case VTX_LINEAR: motion_form(); break;
    case VTX_ARC: arc_form(); break;
    case VTX_COMMENT:
        vtx_obld_text_row(-690, "", text_at(text_p::TEXT), true, 30);
        mb_set_edit_request(VK_NOOP);
        break;
    case VTX_CUTTER_COMP:
        choice(vtx_next_row_id(), "Cutter Comp", byte_at(comp_p::COMP), 7,
               {{40, "@OFF_SYMBOL"}, {41, "@Left"}, {42, "@Right"}});
        break;
    case VTX_DRILL:
    case VTX_DRILL_BHC:
    case VTX_BORE:
    case VTX_BORE_BHC:
    case VTX_TAP:
    case VTX_TAP_BHC:
    case VTX_DRILL_ARRAY:
    case VTX_DRILL_REPEAT:
    case VTX_BORE_ARRAY:
    case VTX_BORE_REPEAT:
    case VTX_TAP_ARRAY:
    case VTX_TAP_REPEAT: hole_form(); break;
    case VTX_FACE: face_form(); break;
    case VTX_RECT_POCKET: rect_pocket_form(); break;
    case VTX_CIRC_POCKET: circ_pocket_form(); break;
    case VTX_FRAME: frame_form(); break;
    case VTX_SPINDLE_CW:
    case VTX_SPINDLE_CCW:
    case VTX_SPINDLE_OFF:
        // The cell is bound to the operation type itself, so choosing a direction turns the
        // operation into another of the three spindle types.
        choice(vtx_next_row_id(), "Spindle Dir.", &op->operation_type, 7,
               {{19, "@M5_OFF"}, {17, "@CW_M3"}, {18, "@CCW_M4"}});
        break;
    case VTX_TOOL_CHANGE: tool_form(); break;
    case VTX_COOLANT:
        choice(vtx_next_row_id(), "Coolant Type", byte_at(coolant_p::COOLANT), 7,
               {{9, "Off (M9)"}, {7, "Mist (M7)"}, {8, "Flood (M8)"}});
        break;
    case VTX_CLAMP_ON:
    case VTX_CLAMP_OFF:
        // As with the spindle, the choice rewrites the operation type and so switches between
        // clamp on and clamp off.
        choice(vtx_next_row_id(), "Clamp", &op->operation_type, 7,
               {{24, "Off (M11)"}, {23, "On (M10)"}});
        break;
    case VTX_HEADER: header_form(); break;
    case VTX_END_PROGRAM: vtx_obld_end_program_rows(); break;
    case VTX_MG_CODES:
        vtx_obld_mg_code_rows(-700, text_at(text_p::TEXT));
        mb_set_edit_request(VK_NOOP);
        break;
    case VTX_DEPTH_REPEAT:
    case VTX_REPEAT:
    case VTX_MIRROR:
    case VTX_ROTATE: repeat_form(); break;
    case VTX_ROTARY:
        vtx_obld_rotary_rows(double_at(rotary_p::ROTARY_ANGLE), byte_at(rotary_p::ANGLE_INC));
        break;
    case VTX_THREAD_MILL: thread_form(); break;
    case VTX_CLEANOUT:
    case VTX_ISLAND_START: cleanout_form(); break;
    default: break;
    }
    // Possible only now that the form function has filled g_rates. Value and mode cells share one
    // handler, which tells them apart by the cell id.
    for (const rate_row& r : g_rates) {
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r.row_id, rate_changed);
        mb_add_cell_mod_handler(VTX_CELL_RATE_MODE, r.row_id, rate_changed);
    }
    vm_obld_select_picture(0);
    // Filling in the form is not an edit, so every cell starts out unmodified.
    clear_modified();
    // A form with a cell to stand on queues Home and returns 0. One without, such as that of an
    // unknown type, returns -1.
    if (mb_find_selectable_cell(0) == 0) {
        mb_set_pending_key(VK_HOME);
        return 0;
    }
    return -1;
}

void vm_obld_form_exit(int key) {
    // Escape drops the working copy. The other operation types have nothing to store here, since
    // their cells wrote to the block as they were edited.
    if (key == VK_ESC || !g_op || g_op->operation_type != VTX_TOOL_CHANGE) return;
    const int tool = *byte_at(tool_p::TOOL_NUMBER);
    // In these cases tool_rule loaded no record, so g_tool holds only defaults that must not reach
    // the library.
    if (tool < 1 || tool >= TOOL_COUNT || !tool_tables_loaded()) return;
    // Must come before the record is stored below, or the edited description would be lost.
    std::snprintf(g_tool.record.description, sizeof g_tool.record.description, "%s",
                  g_tool.description);
    tool_library->tools[tool] = g_tool.record;
    // The diameter goes to the entry of the D number as it stands now, which may not be the one it
    // was read from.
    if (valid_offset(g_tool.record.d_number))
        tool_library->diameter_offsets[g_tool.record.d_number] = g_tool.diameter;
    // The diameter and the tool record are kept in two libraries, so both have to be saved.
    save_offset_library(cfg::home());
    save_tool_library(cfg::home());
}

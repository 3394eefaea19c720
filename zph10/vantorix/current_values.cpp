/*
 * Carries modal values such as rates, heights, positions and tool data from one program operation
 * to the next through the shared vm_current_values. Setup gives them their starting state; a new
 * operation's parameter block is then filled from them, and applying a finished block writes its
 * values back for the operations that follow. Because each block overwrites what earlier ones
 * left, operations have to be applied in list order, with their start points already set. Offset
 * tables and layouts shared by both directions keep filling and applying in step. A separate
 * refill refreshes the blocks of a few existing operation types without moving them.
 */
#include "zph10/vantorix/current_values.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <span>

#include "zph10/base/clock.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/vantorix/cleanout_parameters.h"
#include "zph10/vantorix/parameter_blocks.h"

vm_current_values_t vm_current_values;
vm_master_rates_t vm_master_rates;
// Set to 1 by rate_rule when a rate becomes a master, and cleared when vm_op_apply_modes starts on
// the next operation it handles itself.
int16_t vm_rate_modal_set = 0;
// Becomes 2 when an operation carries a fixed rate. Unlike the modal flag it outlasts comments,
// cutter compensation and type 31.
int16_t vm_rate_fixed_set = 0;
// Written by vm_init_setup_values and not updated elsewhere in this code, so a later change of
// work origin needs that setup run again to show here.
double vm_z_home_position = 0.0;
// With 2, where Z is moved by hand, new operations get a plunge rate of 1 and frames a plunge type
// of 1; only 3 gives a frame the current plunge rate.
int vm_axis_mode = 3;
int vtx_setup_coolant = 1000;
int oneshot_mode = 0;
double vm_oneshot_diameter = 0.0;
int vm_rotary_enabled = 0;

// The defaults further down read cur_tool_diameter directly, so the one-shot diameter does not
// influence a new block's stepover or corner radius.
double vm_tool_diameter() {
    return oneshot_mode ? vm_oneshot_diameter : vm_current_values.cur_tool_diameter;
}

// Axes 0 to 2 are X, Y and Z, so index 3 is the fourth axis; it has to be both driven and rotary.
bool vm_rotary_axis_driven() {
    return axis_is_driven(3) && axis_is_rotary(3);
}

void vm_reset_master_rates() {
    vm_master_rates = vm_master_rates_t{};
}

namespace {

// A reference, not a copy: each write through cv changes the global that other code reads.
vm_current_values_t& cv = vm_current_values;

bool is_inch() {
    return vtx_units_code() == 20;
}

double plunge_default() {
    // A plunge rate of 0 counts as not set yet, so the feed takes its place.
    return cv.cur_plunge_rate != 0.0 ? cv.cur_plunge_rate : cv.cur_feedrate;
}

// The plunge rate a new milling operation starts with: 1 where Z is moved by
// hand, else the current plunge rate (or feed).
double first_plunge_rate() {
    return vm_axis_mode == 2 ? 1.0 : plunge_default();
}

// pos(axis): 0 on an incremental axis, else the current position.
double pos(int axis) {
    return cv.cur_inc[axis] ? 0.0 : cv.cur_position[axis];
}

// A rate with mode 1 becomes the master of its kind; mode 2 marks a fixed rate.
void rate_rule(int16_t mode, double rate, double* master) {
    // Another mode, such as the 0 a new line starts with, leaves both flags and the master alone.
    // A fixed rate raises its flag but does not replace the master.
    if (mode == VM_RATE_MODAL) {
        vm_rate_modal_set = 1;
        *master = rate;
    } else if (mode == VM_RATE_FIXED) {
        vm_rate_fixed_set = 2;
    }
}

// Byte offsets of the fields that drilling, boring and tapping have in common, so that one routine
// can fill or read all three kinds of block although their layouts differ.
struct hole_layout {
    int position, surface, clearance, rapid_depth, depth, dwell, bhc_radius, bhc_start,
        array_increment, num_holes, position_inc, z_inc, clearance_inc, rapid_depth_inc,
        array_count, skip_list;
};
// The initialisers are positional and all plain ints, so their order has to follow the members
// above. Two swapped entries would still compile and would send values to the wrong place in the
// block.
constexpr hole_layout DRILL = {drill_p::POSITION,        drill_p::SURFACE,
                               drill_p::CLEARANCE,       drill_p::RAPID_DEPTH,
                               drill_p::DEPTH,           drill_p::DWELL,
                               drill_p::BHC_RADIUS,      drill_p::BHC_START_ANGLE,
                               drill_p::ARRAY_INCREMENT, drill_p::NUM_HOLES,
                               drill_p::POSITION_INC,    drill_p::Z_INC,
                               drill_p::CLEARANCE_INC,   drill_p::RAPID_DEPTH_INC,
                               drill_p::ARRAY_COUNT,     drill_p::SKIP_LIST};
constexpr hole_layout BORE = {bore_p::POSITION,        bore_p::SURFACE,
                              bore_p::CLEARANCE,       bore_p::RAPID_DEPTH,
                              bore_p::DEPTH,           bore_p::DWELL,
                              bore_p::BHC_RADIUS,      bore_p::BHC_START_ANGLE,
                              bore_p::ARRAY_INCREMENT, bore_p::NUM_HOLES,
                              bore_p::POSITION_INC,    bore_p::Z_INC,
                              bore_p::CLEARANCE_INC,   bore_p::RAPID_DEPTH_INC,
                              bore_p::ARRAY_COUNT,     bore_p::SKIP_LIST};
constexpr hole_layout TAP = {tap_p::POSITION,        tap_p::SURFACE,        tap_p::CLEARANCE,
                             tap_p::RAPID_DEPTH,     tap_p::DEPTH,          tap_p::DWELL,
                             tap_p::BHC_RADIUS,      tap_p::BHC_START_ANGLE, tap_p::ARRAY_INCREMENT,
                             tap_p::NUM_HOLES,       tap_p::POSITION_INC,   tap_p::Z_INC,
                             tap_p::CLEARANCE_INC,   tap_p::RAPID_DEPTH_INC, tap_p::ARRAY_COUNT,
                             tap_p::SKIP_LIST};

bool is_drill(int t) {
    return t == VTX_DRILL || t == VTX_DRILL_BHC || t == VTX_DRILL_ARRAY || t == VTX_DRILL_REPEAT;
}
bool is_bore(int t) {
    return t == VTX_BORE || t == VTX_BORE_BHC || t == VTX_BORE_ARRAY || t == VTX_BORE_REPEAT;
}
bool is_bolt_holes(int t) {
    return t == VTX_DRILL_BHC || t == VTX_BORE_BHC || t == VTX_TAP_BHC;
}
bool is_array(int t) {
    return t == VTX_DRILL_ARRAY || t == VTX_BORE_ARRAY || t == VTX_TAP_ARRAY;
}

// Start and end at the previous operation's end, its clean-out flag.
void init_start(vtx_operation* op) {
    // The previous operation has to exist, which vm_op_init_params asserts, and its end point has
    // to be final, since it is copied and not looked up again.
    const vtx_operation* prev = op->previous_operation;
    op->in_cleanout = prev->in_cleanout;
    for (int i = 0; i < 3; ++i)
        op->start[i] = op->end[i] = prev->end[i];
}

// End point defaults of the motion types: the current flags, 0 on incremental
// axes, else the start; inside a clean-out Z is 0 incremental.
void init_motion_point(vtx_operation* op, int point, int inc) {
    for (int i = 0; i < 3; ++i) {
        vp_set_u8(op, inc + i, cv.cur_inc[i]);
        vp_set_f64(op, point + 8 * i, cv.cur_inc[i] ? 0.0 : op->start[i]);
    }
    // This has to follow the loop, because it overrides the Z flag and value just written there. Z
    // is the third entry: flag byte 2, and the real at 8 * 2 = 16.
    if (op->in_cleanout) {
        vp_set_u8(op, inc + 2, 1);
        vp_set_f64(op, point + 16, 0.0);
    }
}

// The hole fields a new hole operation and a refill from the current values
// share: the position's incremental flags, surface, clearance, rapid depth
// and depth.
void fill_hole_heights(vtx_operation* op, const hole_layout& L) {
    // Only the position's flags are written here. init_holes adds the X, Y values itself, while a
    // refill leaves the block's coordinates as they were.
    vp_set_u8(op, L.position_inc, cv.cur_inc[0]);
    vp_set_u8(op, L.position_inc + 1, cv.cur_inc[1]);
    vp_set_f64(op, L.surface, cv.cur_surface);
    vp_set_f64(op, L.clearance, cv.cur_clearance);
    vp_set_u8(op, L.clearance_inc, cv.cur_clearance_inc);
    vp_set_f64(op, L.rapid_depth, cv.cur_rapid_depth);
    vp_set_u8(op, L.rapid_depth_inc, cv.cur_rapid_depth_inc);
    vp_set_f64(op, L.depth, cv.cur_depth);
}

// The thread mill's rates and heights, on a new one and on a refill.
void fill_thread_heights(vtx_operation* op) {
    vp_set_f64(op, thread_p::FEEDRATE, cv.cur_feedrate);
    // The plunge rate is copied as it stands, without the fallback to the feed that drills and
    // bores get from first_plunge_rate.
    vp_set_f64(op, thread_p::PLUNGE_RATE, cv.cur_plunge_rate);
    vp_set_f64(op, thread_p::SURFACE, cv.cur_surface);
    vp_set_f64(op, thread_p::CLEARANCE, cv.cur_clearance);
    vp_set_u8(op, thread_p::CLEARANCE_INC, cv.cur_clearance_inc);
    vp_set_f64(op, thread_p::RAPID_DEPTH, cv.cur_rapid_depth);
    vp_set_u8(op, thread_p::RAPID_DEPTH_INC, cv.cur_rapid_depth_inc);
    vp_set_f64(op, thread_p::DEPTH, cv.cur_depth);
}

void init_holes(vtx_operation* op, const hole_layout& L) {
    const int t = op->operation_type;
    fill_hole_heights(op, L);
    vp_set_f64(op, L.position, pos(0));
    vp_set_f64(op, L.position + 8, pos(1));
    // Bolt-hole types keep a count of their own, which setup starts at 0; the other types share
    // cur_holes, which starts at 1. A bolt pattern therefore does not change the count of the next
    // row of holes.
    vp_set_u16(op, L.num_holes, uint16_t(is_bolt_holes(t) ? cv.cur_bhc_holes : cv.cur_holes));
    vp_set_f64(op, L.bhc_start, cv.cur_bhc_start_angle);
    vp_set_f64(op, L.bhc_radius, cv.cur_bhc_radius);
    vp_set_f64(op, L.array_increment, cv.cur_array_increment[0]);
    vp_set_f64(op, L.array_increment + 8, cv.cur_array_increment[1]);
    vp_set_i16(op, L.array_count, int16_t(cv.cur_array_count[0]));
    vp_set_i16(op, L.array_count + 2, int16_t(cv.cur_array_count[1]));
    if (is_drill(t)) {
        const int16_t cycle = cv.cur_cycle_type;
        vp_set_u8(op, drill_p::CYCLE_TYPE, uint8_t(cycle));
        vp_set_f64(op, drill_p::PECK_INCREMENT, cv.cur_depth_per_pass);
        // One block field serves two current values, chosen by the cycle letter. apply_holes makes
        // the same choice on the way back, so the 'S' clearance and the peck clearance do not
        // overwrite each other.
        vp_set_f64(op, drill_p::PECK_CLEARANCE,
                   cycle == 'S' ? cv.cur_rapid_clearance : cv.cur_peck_clearance);
    }
    if (is_drill(t) || is_bore(t)) {
        const int rate = is_drill(t) ? drill_p::PLUNGE_RATE : bore_p::PLUNGE_RATE;
        vp_set_f64(op, rate, first_plunge_rate());
        vp_set_f64(op, L.dwell, cv.cur_dwell);
    } else {
        // Neither drill nor bore means tap here, as init_holes is only called for these three
        // families. Taps have a dwell of their own and get no plunge rate.
        vp_set_u16(op, tap_p::TAP_HEAD, uint16_t(cv.cur_tap_head));
        vp_set_f64(op, tap_p::THREADS, cv.cur_threads);
        vp_set_f64(op, L.dwell, cv.cur_tap_dwell);
        vp_set_f64(op, tap_p::PECK_INCREMENT, 0.0);
        // The exact comparison relies on the surface holding the constant itself, copied
        // unchanged. For taps it is replaced by a real height: Z home less the machine parameter
        // that also supplies the starting clearance.
        if (vp_f64(op, L.surface) == VTX_Z_HOME)
            vp_set_f64(op, L.surface, vm_z_home_position - machine_param(101));
    }
}

// Tool radius rounded to the units' resolution, or the current corner
// radius when that is larger.
double pocket_corner_radius() {
    const double scale = is_inch() ? 10000.0 : 1000.0;
    // Rounds to four decimals in inches and three otherwise. The extra 0.001 in 0.501 keeps an
    // exact half from being lost to floating-point error: an inch diameter of 0.3333 gives 1666.5
    // + 0.501 = 1667.001, cut to 1667, so 0.1667.
    const double r = std::trunc(cv.cur_tool_diameter * scale * 0.5 + 0.501) / scale;
    return cv.cur_corner_radius > r ? cv.cur_corner_radius : r;
}

// What a block field starts with when its operation is made: the current
// value itself, or a fallback where the current value is not set yet.
enum class first_value {
    CURRENT,
    PLUNGE_RATE,
    STEPOVER,
    STEP_INCREMENT,
    ROUGH_FEED,
    CORNER_RADIUS
};

// A block field that carries a current value from one operation to the next:
// where it stands, and the real (8 bytes) or the byte it mirrors.
struct carried_field {
    // Exactly one of the two member pointers is set, which the helpers real and byte ensure.
    // init_fields and apply_fields test the real one to decide whether to move eight bytes or one.
    int offset;
    double vm_current_values_t::*real;
    int16_t vm_current_values_t::*byte;
    first_value first;
};
constexpr carried_field real(int offset, double vm_current_values_t::*value,
                             first_value first = first_value::CURRENT) {
    return {offset, value, nullptr, first};
}
// Bytes have no fallback choice: the low eight bits of the current value are written as they are.
constexpr carried_field byte(int offset, int16_t vm_current_values_t::*value) {
    return {offset, nullptr, value, first_value::CURRENT};
}

double first_real(const carried_field& f) {
    // Read before the switch, so f.real must not be null; init_fields checks that before calling.
    const double current = cv.*f.real;
    switch (f.first) {
    case first_value::PLUNGE_RATE:
        return first_plunge_rate();
    case first_value::STEPOVER:
        // A stepover of 0 means not set, and 60 percent of the tool diameter is used: 0.3 for a
        // 0.5 tool.
        return current != 0.0 ? current : 0.6 * cv.cur_tool_diameter;
    case first_value::STEP_INCREMENT:
        // Unlike the stepover, a negative step also falls back to 60 percent of the diameter.
        return current > 0.0 ? current : 0.6 * cv.cur_tool_diameter;
    case first_value::ROUGH_FEED:
        return current != 0.0 ? current : cv.cur_feedrate;
    case first_value::CORNER_RADIUS:
        return pocket_corner_radius();
    case first_value::CURRENT:
        break;
    }
    return current;
}

// A new operation's carried fields from the current values.
void init_fields(vtx_operation* op, std::span<const carried_field> fields) {
    // Filling only reads the current values, so the order of a table's entries does not matter
    // here.
    for (const carried_field& f : fields) {
        if (f.real)
            vp_set_f64(op, f.offset, first_real(f));
        else
            vp_set_u8(op, f.offset, uint8_t(cv.*f.byte));
    }
}

// The current values an operation's carried fields leave behind.
void apply_fields(const vtx_operation* op, std::span<const carried_field> fields) {
    // Values are copied back without fallbacks, so a default chosen when the block was made
    // becomes the current value. A stepover of 0 stored as 0.3 leaves 0.3 for the next pocket,
    // until a tool change sets it to 0 again.
    for (const carried_field& f : fields) {
        if (f.real)
            cv.*f.real = vp_f64(op, f.offset);
        else
            cv.*f.byte = vp_u8(op, f.offset);
    }
}

using V = vm_current_values_t;

// Length, width and depth have current values of their own here, so facing a large surface does
// not alter the size that the next pocket or frame starts with.
constexpr carried_field FACE_FIELDS[] = {
    real(face_p::SURFACE, &V::cur_surface),
    real(face_p::LENGTH, &V::cur_face_length),
    real(face_p::WIDTH, &V::cur_face_width),
    real(face_p::DEPTH, &V::cur_face_depth),
    real(face_p::STEP, &V::cur_step_increment, first_value::STEP_INCREMENT),
    real(face_p::PLUNGE_RATE, &V::cur_plunge_rate, first_value::PLUNGE_RATE),
    real(face_p::FEEDRATE, &V::cur_feedrate),
};
// The finish feed is the general feedrate, shared with lines and arcs, while the rough feed is
// carried separately. Length, width, total depth and corner radius are shared with the frame, so a
// frame made after this pocket starts with its size.
constexpr carried_field RECT_POCKET_FIELDS[] = {
    real(rpoc_p::SURFACE, &V::cur_surface),
    real(rpoc_p::LENGTH, &V::cur_length),
    real(rpoc_p::WIDTH, &V::cur_width),
    real(rpoc_p::CORNER_RADIUS, &V::cur_corner_radius, first_value::CORNER_RADIUS),
    real(rpoc_p::DEPTH, &V::cur_total_depth),
    real(rpoc_p::DEPTH_PER_PASS, &V::cur_depth_per_pass),
    real(rpoc_p::PLUNGE_RATE, &V::cur_plunge_rate, first_value::PLUNGE_RATE),
    byte(rpoc_p::PLUNGE_TYPE, &V::cur_plunge_type),
    real(rpoc_p::PLUNGE_ANGLE, &V::cur_plunge_angle),
    real(rpoc_p::STEPOVER, &V::cur_stepover, first_value::STEPOVER),
    real(rpoc_p::FINISH_AMOUNT, &V::cur_finish_amount),
    real(rpoc_p::ROUGH_FEED, &V::cur_rough_feedrate, first_value::ROUGH_FEED),
    real(rpoc_p::FINISH_FEED, &V::cur_feedrate),
};
// Only the diameter is particular to this pocket; its other entries carry the same current values
// as the rectangular pocket, with the same fallbacks.
constexpr carried_field CIRC_POCKET_FIELDS[] = {
    real(cpoc_p::SURFACE, &V::cur_surface),
    real(cpoc_p::DIAMETER, &V::cur_pocket_diameter),
    real(cpoc_p::DEPTH, &V::cur_total_depth),
    real(cpoc_p::DEPTH_PER_PASS, &V::cur_depth_per_pass),
    real(cpoc_p::PLUNGE_RATE, &V::cur_plunge_rate, first_value::PLUNGE_RATE),
    byte(cpoc_p::PLUNGE_TYPE, &V::cur_plunge_type),
    real(cpoc_p::PLUNGE_ANGLE, &V::cur_plunge_angle),
    real(cpoc_p::STEPOVER, &V::cur_stepover, first_value::STEPOVER),
    real(cpoc_p::FINISH_AMOUNT, &V::cur_finish_amount),
    real(cpoc_p::ROUGH_FEED, &V::cur_rough_feedrate, first_value::ROUGH_FEED),
    real(cpoc_p::FINISH_FEED, &V::cur_feedrate),
};
// The frame's plunge rate and type follow the axis mode and stay in code.
constexpr carried_field FRAME_FIELDS[] = {
    real(frame_p::SURFACE, &V::cur_surface),
    real(frame_p::DEPTH, &V::cur_total_depth),
    real(frame_p::LENGTH, &V::cur_length),
    real(frame_p::WIDTH, &V::cur_width),
    real(frame_p::CORNER_RADIUS, &V::cur_corner_radius),
    real(frame_p::DEPTH_PER_PASS, &V::cur_depth_per_pass),
    real(frame_p::PLUNGE_ANGLE, &V::cur_plunge_angle),
    real(frame_p::FEEDRATE, &V::cur_feedrate),
};

// The X, Y centre of a milling operation at the current position (0 on
// incremental axes), with the current incremental flags.
void init_center(vtx_operation* op, int center, int center_inc) {
    vp_set_u8(op, center_inc, cv.cur_inc[0]);
    vp_set_u8(op, center_inc + 1, cv.cur_inc[1]);
    vp_set_f64(op, center, pos(0));
    vp_set_f64(op, center + 8, pos(1));
}

// Rough direction in bits 0-1, finish direction in bits 2-3; the circular
// pocket keeps its clean-out choice in bit 4.
uint8_t cut_bits(bool with_cleanout) {
    // Rough direction 1, finish direction 2 and clean-out on pack to 1 + 8 + 16 = 25. Masking each
    // direction to two bits keeps a larger value from spilling into its neighbour.
    return uint8_t((cv.cur_rough_dir & 3) | ((cv.cur_finish_dir & 3) << 2) |
                   (with_cleanout && cv.cur_pocket_cleanout ? 0x10 : 0));
}
void apply_cut_bits(uint8_t bits, bool with_cleanout) {
    cv.cur_rough_dir = bits & 3;
    cv.cur_finish_dir = (bits >> 2) & 3;
    // Without the clean-out bit in use, the current choice is left alone, so a rectangular pocket
    // in between does not reset what the next circular pocket will start with.
    if (with_cleanout) cv.cur_pocket_cleanout = (bits >> 4) & 1;
}

void apply_holes(vtx_operation* op, const hole_layout& L) {
    const int t = op->operation_type;
    cv.cur_surface = vp_f64(op, L.surface);
    cv.cur_clearance = vp_f64(op, L.clearance);
    cv.cur_rapid_depth = vp_f64(op, L.rapid_depth);
    cv.cur_clearance_inc = vp_u8(op, L.clearance_inc);
    cv.cur_rapid_depth_inc = vp_u8(op, L.rapid_depth_inc);
    cv.cur_depth = vp_f64(op, L.depth);
    cv.cur_bhc_start_angle = vp_f64(op, L.bhc_start);
    cv.cur_bhc_radius = vp_f64(op, L.bhc_radius);
    // The count has to be stored before the position loop below, which multiplies by cur_holes.
    const uint16_t holes = vp_u16(op, L.num_holes);
    if (is_bolt_holes(t))
        cv.cur_bhc_holes = int16_t(holes);
    else
        cv.cur_holes = int16_t(holes);
    // For the other types the current array values are kept, so the block's copies of them are
    // ignored.
    if (is_array(t)) {
        cv.cur_array_increment[0] = vp_f64(op, L.array_increment);
        cv.cur_array_increment[1] = vp_f64(op, L.array_increment + 8);
        cv.cur_array_count[0] = vp_i16(op, L.array_count);
        cv.cur_array_count[1] = vp_i16(op, L.array_count + 2);
    }
    for (int i = 0; i < 2; ++i) {
        const double p = vp_f64(op, L.position + 8 * i);
        const uint8_t inc = vp_u8(op, L.position_inc + i);
        double v = p;
        if (inc) {
            // An incremental position is the spacing between holes, so the current position ends
            // at the last hole: with start 10, spacing 5 and 4 holes, 5 + 10 + 3 * 5 = 30. A
            // single hole adds nothing in the last step. Bolt-hole patterns skip it, as their
            // position is not a spacing.
            v += op->start[i];
            if (!is_bolt_holes(t)) v += (cv.cur_holes - 1) * p;
        }
        cv.cur_position[i] = v;
        cv.cur_inc[i] = inc;
    }
    // After a hole operation the current Z is the surface, not the depth reached.
    cv.cur_position[2] = cv.cur_surface;
    cv.cur_inc[2] = vp_u8(op, L.z_inc);
    if (is_drill(t)) {
        cv.cur_cycle_type = vp_u8(op, drill_p::CYCLE_TYPE);
        cv.cur_depth_per_pass = vp_f64(op, drill_p::PECK_INCREMENT);
        if (cv.cur_cycle_type == 'S')
            cv.cur_rapid_clearance = vp_f64(op, drill_p::PECK_CLEARANCE);
        else
            cv.cur_peck_clearance = vp_f64(op, drill_p::PECK_CLEARANCE);
    }
    if (is_drill(t) || is_bore(t)) {
        const int rate = is_drill(t) ? drill_p::PLUNGE_RATE : bore_p::PLUNGE_RATE;
        const int mode = is_drill(t) ? drill_p::PLUNGE_RATE_MODE : bore_p::PLUNGE_RATE_MODE;
        // A hole block has a single rate, and it replaces the feed as well as the plunge rate, so
        // a line made afterwards starts with the drilling rate.
        cv.cur_feedrate = cv.cur_plunge_rate = vp_f64(op, rate);
        cv.cur_dwell = vp_f64(op, L.dwell);
        // Only the plunge master can change here, although the rate was also copied to the current
        // feed.
        rate_rule(vp_i16(op, mode), cv.cur_plunge_rate, &vm_master_rates.plunge);
    } else {
        // Taps leave the current feed, plunge rate and master rates as they were, and their dwell
        // goes to a separate value.
        cv.cur_tap_head = int16_t(vp_u16(op, tap_p::TAP_HEAD));
        cv.cur_tap_dwell = vp_f64(op, L.dwell);
        cv.cur_threads = vp_f64(op, tap_p::THREADS);
    }
}

// X, Y of a block position with the start added on incremental axes.
void apply_xy(const vtx_operation* op, int point, int inc) {
    for (int i = 0; i < 2; ++i) {
        const uint8_t f = vp_u8(op, inc + i);
        // The stored position is absolute even when the flag says incremental. Init does not write
        // it back for such an axis: pos gives 0 there instead.
        cv.cur_position[i] = vp_f64(op, point + 8 * i) + (f ? op->start[i] : 0.0);
        cv.cur_inc[i] = f;
    }
}

void apply_skip_list(const vtx_operation* op, int offset) {
    for (int i = 0; i < VTX_SKIP_ENTRIES; ++i)
        cv.cur_skip_list[i] = int16_t(vp_i32(op, offset + 4 * i) & 0xFFFF);
}

void init_skip_list(vtx_operation* op, int offset) {
    for (int i = 0; i < VTX_SKIP_ENTRIES; ++i)
        vp_set_i32(op, offset + 4 * i, int32_t(uint16_t(cv.cur_skip_list[i])));
}

} // namespace

void vm_init_setup_values() {
    // The whole structure is reset first, so a value not assigned below does not survive from an
    // earlier program. The units, machine parameters and work offsets have to be loaded before
    // this call, since the starting values are derived from them.
    cv = vm_current_values_t{};
    // The two figures are nearly the same length, 0.1 inch being 2.54 mm.
    const double small = vtx_units_index() == 1 ? 2.5 : 0.1;
    cv.cur_tap_dwell = small;
    cv.cur_rapid_depth = small;
    cv.cur_depth_per_pass = small;
    cv.cur_clearance = machine_param(101);
    cv.cur_peck_clearance = machine_param(73);
    cv.cur_rapid_clearance = machine_param(83);
    cv.cur_bhc_holes = 0;
    // One hole makes the spacing term in apply_holes zero, so a single incremental hole lands at
    // start plus position.
    cv.cur_holes = 1;
    cv.cur_cycle_type = 'Q';
    cv.cur_pocket_cleanout = 1;
    cv.cur_rough_dir = 1;
    cv.cur_finish_dir = 2;
    // A machine parameter decides the starting tap head; any nonzero setting selects 2.
    cv.cur_tap_head = machine_param(36) != 0.0 ? 2 : 0;
    cv.cur_frame_type = 1;
    // The same code that applying a spindle-off operation stores; 3 and 4 stand for clockwise and
    // counterclockwise.
    cv.cur_spindle_dir = 5;
    cv.cur_coolant = 8;
    cv.cur_start_block = 2;
    cv.cur_end_block = 2;
    cv.cur_mirror_line = 0;
    cv.cur_copies = 1;
    cv.cur_plunge_type = 0;
    cv.cur_arc_type = 0;
    cv.cur_comp = 40;
    cv.cur_tool = 0;
    cv.cur_array_count[0] = cv.cur_array_count[1] = 1;
    // Holes start with incremental clearance while the repeat types start absolute, under a flag
    // of their own, although both share the value cur_clearance.
    cv.cur_clearance_inc = 1;
    cv.cur_rapid_depth_inc = 1;
    cv.cur_repeat_clearance_inc = 0;
    // Needs the fourth axis to be a driven rotary and also the lowest bit of the machine parameter
    // to be set.
    vm_rotary_enabled = vm_rotary_axis_driven() && (parm_int(machine_param(94)) & 1) ? 1 : 0;
    // Z home in part coordinates: the G28 return point, where Z retracts go,
    // less the work origin and local offset in force.
    double z = wcs_data.return_points[0][2];
    if (current_state_ipmodal) {
        // Work offset numbers count from 1 and the origin table from 0. A number out of range
        // skips the origin, but the local offset is still subtracted. With a return point of 0, a
        // Z origin of -5 and a local offset of 1, home is 0 + 5 - 1 = 4. Without a current state
        // the return point is used unchanged.
        const int w = current_state_ipmodal->WCS_number;
        if (w >= 1 && w <= WCS_COUNT) z -= current_state_ipmodal->wcs_origin[w - 1][2];
        z -= current_state_ipmodal->local_offset[2];
    }
    vm_z_home_position = z;
}

// Expects the type to be set, the operation to be linked after its predecessor and the block to be
// allocated already. Types without parameters must have a null block pointer. These conditions are
// only asserted, so a build with NDEBUG does not check them.
void vm_op_init_params(vtx_operation* op) {
    assert(op->previous_operation != 0);
    const int t = op->operation_type;
    const bool has_block = vtx_block_size(t) > 0;
    if (has_block)
        assert(op->operation_parameters != 0);
    else
        assert(op->operation_parameters == 0);
    // This has to run before the switch: the motion cases read op->start and in_cleanout, and the
    // header and end cases clear the copied flag again.
    init_start(op);
    switch (t) {
    case VTX_RAPID:
        init_motion_point(op, rapid_p::END, rapid_p::END_INC);
        vp_set_u8(op, rapid_p::ROTARY_INC, 1);
        break;
    case VTX_LINEAR:
        init_motion_point(op, line_p::END, line_p::END_INC);
        vp_set_u8(op, line_p::ROTARY_INC, 1);
        vp_set_f64(op, line_p::CONNECT_RADIUS, cv.cur_connect_radius);
        vp_set_f64(op, line_p::FEEDRATE, cv.cur_feedrate);
        vp_set_i16(op, line_p::FEEDRATE_MODE, 0);
        break;
    case VTX_ARC:
        for (int i = 0; i < 3; ++i) {
            const uint8_t f = cv.cur_inc[i];
            // End, middle and centre all begin at the start point, or at 0 on incremental axes, so
            // a new arc has no extent until its points are entered.
            const double v = f ? 0.0 : op->start[i];
            vp_set_u8(op, arc_p::END_INC + i, f);
            vp_set_u8(op, arc_p::MID_INC + i, f);
            vp_set_u8(op, arc_p::CENTER_INC + i, f);
            vp_set_f64(op, arc_p::END + 8 * i, v);
            vp_set_f64(op, arc_p::MID + 8 * i, v);
            vp_set_f64(op, arc_p::CENTER + 8 * i, v);
        }
        // The same rule as in init_motion_point, applied to the arc's three points: Z becomes an
        // incremental 0, which keeps the arc at the start height.
        if (op->in_cleanout) {
            for (int p : {arc_p::END, arc_p::MID, arc_p::CENTER})
                vp_set_f64(op, p + 16, 0.0);
            for (int f : {arc_p::END_INC, arc_p::MID_INC, arc_p::CENTER_INC})
                vp_set_u8(op, f + 2, 1);
        }
        // Plane 17 is XY and direction 2 is clockwise.
        vp_set_u8(op, arc_p::PLANE_DIR, arc_plane_dir(17, 2));
        vp_set_f64(op, arc_p::CONNECT_RADIUS, cv.cur_connect_radius);
        vp_set_f64(op, arc_p::FEEDRATE, cv.cur_feedrate);
        vp_set_u8(op, arc_p::ARC_TYPE, uint8_t(cv.cur_arc_type));
        break;
    case VTX_COMMENT:
    case VTX_MG_CODES: vp_set_text(op, text_p::TEXT, text_p::SIZE, ""); break;
    case VTX_CUTTER_COMP: vp_set_u8(op, comp_p::COMP, uint8_t(cv.cur_comp)); break;
    case VTX_DRILL:
    case VTX_DRILL_BHC:
    case VTX_DRILL_ARRAY:
    case VTX_DRILL_REPEAT: init_holes(op, DRILL); break;
    case VTX_BORE:
    case VTX_BORE_BHC:
    case VTX_BORE_ARRAY:
    case VTX_BORE_REPEAT: init_holes(op, BORE); break;
    case VTX_TAP:
    case VTX_TAP_BHC:
    case VTX_TAP_ARRAY:
    case VTX_TAP_REPEAT: init_holes(op, TAP); break;
    case VTX_FACE:
        init_center(op, face_p::POSITION, face_p::POSITION_INC);
        init_fields(op, FACE_FIELDS);
        break;
    case VTX_RECT_POCKET:
        init_center(op, rpoc_p::CENTER, rpoc_p::CENTER_INC);
        init_fields(op, RECT_POCKET_FIELDS);
        // The corner and the point it was made at start at the current position.
        for (int p : {rpoc_p::CORNER, rpoc_p::CREATED_AT}) {
            // These take the current position itself even on incremental axes, where the centre is
            // given 0.
            vp_set_f64(op, p, cv.cur_position[0]);
            vp_set_f64(op, p + 8, cv.cur_position[1]);
        }
        vp_set_u8(op, rpoc_p::CUT_BITS, cut_bits(false));
        break;
    case VTX_CIRC_POCKET:
        init_center(op, cpoc_p::CENTER, cpoc_p::CENTER_INC);
        init_fields(op, CIRC_POCKET_FIELDS);
        vp_set_u8(op, cpoc_p::CUT_BITS, cut_bits(true));
        break;
    case VTX_FRAME:
        init_center(op, frame_p::CENTER, frame_p::CENTER_INC);
        init_fields(op, FRAME_FIELDS);
        // The rough direction fills bits 0-1 and the frame type bits 2-5: direction 1 with type 1
        // gives 1 + 4 = 5. There is no finish direction in this byte.
        vp_set_u8(op, frame_p::FRAME_BITS,
                  uint8_t((cv.cur_rough_dir & 3) | ((cv.cur_frame_type & 0xF) << 2)));
        vp_set_f64(op, frame_p::PLUNGE_RATE, vm_axis_mode == 3 ? plunge_default() : 1.0);
        // In axis mode 2 the plunge type is forced to 1, whatever the last operation used.
        vp_set_u8(op, frame_p::PLUNGE_TYPE, vm_axis_mode == 2 ? 1 : uint8_t(cv.cur_plunge_type));
        break;
    case VTX_TOOL_CHANGE:
        vp_set_u8(op, tool_p::TOOL_NUMBER, uint8_t(cv.cur_tool));
        vp_set_f64(op, tool_p::POSITION, cv.cur_tool_change_pos[0]);
        vp_set_f64(op, tool_p::POSITION + 8, cv.cur_tool_change_pos[1]);
        // The current tool change position was made absolute when the earlier change was applied,
        // so the flags have to be 0 to match it.
        vp_set_u8(op, tool_p::POSITION_INC, 0);
        vp_set_u8(op, tool_p::POSITION_INC + 1, 0);
        vp_set_u8(op, tool_p::ACTUAL_CHANGE, 'Y');
        // A default that also changes the current values. Clearing the stepover makes the next
        // pocket derive it from the tool diameter instead of keeping one chosen for the previous
        // tool. Applying a tool change does the same.
        cv.cur_stepover = 0.0;
        break;
    case VTX_COOLANT: vp_set_u32(op, coolant_p::COOLANT, uint32_t(cv.cur_coolant)); break;
    case VTX_HEADER: {
        // init_start copied the previous operation's flag; a header is never inside a clean-out,
        // so it is cleared here.
        op->in_cleanout = 0;
        vp_set_u8(op, header_p::UNITS, uint8_t(vtx_units_code()));
        vp_set_text(op, header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, "");
        vp_set_text(op, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, "");
        date_rec today;
        get_today(&today);
        // The number and the text both come from this one day value, so the two fields cannot
        // disagree.
        const int32_t day = date_to_day_number(today);
        vp_set_i32(op, header_p::DATE_DAY, day);
        char text[header_p::DATE_TEXT_SIZE];
        format_day_number(day, text, sizeof text);
        vp_set_text(op, header_p::DATE_TEXT, header_p::DATE_TEXT_SIZE, text);
        break;
    }
    case VTX_END_PROGRAM:
    // The closing operation itself already counts as outside, so operations added after it do not
    // inherit the flag through init_start.
    case VTX_END_CLEANOUT: op->in_cleanout = 0; break;
    case VTX_DEPTH_REPEAT:
    case VTX_REPEAT:
    case VTX_MIRROR:
    case VTX_ROTATE: {
        // The four repeating types share their block references, clearance and rate, but at
        // different offsets. The offsets start as the depth repeat's, the branches for the other
        // three replace them, and the common writes after the branches use whichever set was
        // chosen.
        vtx_set_block_refs(op, cv.cur_start_block, cv.cur_end_block);
        int clearance = drep_p::CLEARANCE, clearance_inc = drep_p::CLEARANCE_INC,
            rate = drep_p::PLUNGE_RATE;
        if (t == VTX_REPEAT) {
            clearance = rep_p::CLEARANCE, clearance_inc = rep_p::CLEARANCE_INC,
            rate = rep_p::PLUNGE_RATE;
            vp_set_f64(op, rep_p::INCREMENT, cv.cur_repeat_offset[0]);
            vp_set_f64(op, rep_p::INCREMENT + 8, cv.cur_repeat_offset[1]);
            vp_set_i16(op, rep_p::COPIES, cv.cur_copies);
            init_skip_list(op, rep_p::SKIP_LIST);
        } else if (t == VTX_MIRROR) {
            clearance = mir_p::CLEARANCE, clearance_inc = mir_p::CLEARANCE_INC,
            rate = mir_p::PLUNGE_RATE;
            vp_set_i16(op, mir_p::MIRROR_LINE, cv.cur_mirror_line);
            // Mirror takes its offsets from the values that a repeat leaves behind, and its angle
            // from the one a rotate uses, so each type's last entry shows up as the other's
            // default.
            vp_set_f64(op, mir_p::X_OFFSET, cv.cur_repeat_offset[0]);
            vp_set_f64(op, mir_p::Y_OFFSET, cv.cur_repeat_offset[1]);
            vp_set_f64(op, mir_p::ANGLE, cv.cur_angle);
        } else if (t == VTX_ROTATE) {
            clearance = rot_p::CLEARANCE, clearance_inc = rot_p::CLEARANCE_INC,
            rate = rot_p::PLUNGE_RATE;
            for (int i = 0; i < 2; ++i) {
                vp_set_f64(op, rot_p::CENTER + 8 * i, cv.cur_position[i]);
                // These flags are 16 bits wide and two bytes apart, unlike the single-byte flags
                // of the other blocks.
                vp_set_i16(op, rot_p::CENTER_INC + 2 * i, cv.cur_inc[i]);
            }
            vp_set_f64(op, rot_p::START_ANGLE, cv.cur_angle);
            vp_set_f64(op, rot_p::ANGLE_INCREMENT, cv.cur_angle_increment);
            vp_set_i16(op, rot_p::COPIES, cv.cur_copies);
            init_skip_list(op, rot_p::SKIP_LIST);
        } else {
            vp_set_f64(op, drep_p::TOTAL_DEPTH, cv.cur_total_depth);
            vp_set_f64(op, drep_p::DEPTH_INCREMENT, cv.cur_depth_per_pass);
        }
        vp_set_f64(op, clearance, cv.cur_clearance);
        // Uses the flag kept for the repeat types, so the incremental clearance set by a hole
        // operation does not carry over.
        vp_set_u8(op, clearance_inc, cv.cur_repeat_clearance_inc);
        vp_set_f64(op, rate, cv.cur_rough_feedrate);
        break;
    }
    case VTX_ROTARY:
        // An angle of 0 marked as incremental asks for no turn, wherever the axis stands.
        vp_set_f64(op, rotary_p::ROTARY_ANGLE, 0.0);
        vp_set_u8(op, rotary_p::ANGLE_INC, 1);
        break;
    case VTX_THREAD_MILL:
        init_center(op, thread_p::CENTER, thread_p::CENTER_INC);
        fill_thread_heights(op);
        vp_set_f64(op, thread_p::THREADS, 20.0);
        vp_set_f64(op, thread_p::CLEARANCE_AMOUNT, 0.1);
        vp_set_i16(op, thread_p::PASSES, 1);
        break;
    case VTX_CLEANOUT: cleanout_init_params(op); break;
    case VTX_ISLAND_START: island_start_init_params(op); break;
    default: break;
    }
}

// The reverse of vm_op_init_params: takes a finished block and updates the current values and
// master rates from it. op->start has to be valid, because incremental positions are added to it.
void vm_op_apply_modes(vtx_operation* op) {
    const int t = op->operation_type;
    if (vtx_block_size(t) > 0)
        assert(op->operation_parameters != 0);
    else
        assert(op->operation_parameters == 0);
    // Both types return before the rate flags are cleared, so those flags are left to their own
    // routines.
    if (t == VTX_CLEANOUT) return cleanout_apply_modes(op);
    if (t == VTX_ISLAND_START) return island_start_apply_modes(op);
    // Cleared first, so that afterwards it tells whether this very operation set a master rate.
    vm_rate_modal_set = 0;
    // Comments, type 31 and cutter compensation let a fixed rate from the operation before them
    // stay flagged; the other types handled here clear it, and their own rates may set it again
    // below.
    if (t != VTX_COMMENT && t != 31 && t != VTX_CUTTER_COMP) vm_rate_fixed_set = 0;
    vm_master_rates_t& m = vm_master_rates;
    switch (t) {
    case VTX_RAPID:
        // Motion types pass on their incremental flags but not their end point; cur_position keeps
        // its value until an operation that writes it, such as a hole or a pocket.
        for (int i = 0; i < 3; ++i)
            cv.cur_inc[i] = vp_u8(op, rapid_p::END_INC + i);
        break;
    case VTX_LINEAR:
        for (int i = 0; i < 3; ++i)
            cv.cur_inc[i] = vp_u8(op, line_p::END_INC + i);
        cv.cur_connect_radius = vp_f64(op, line_p::CONNECT_RADIUS);
        cv.cur_feedrate = vp_f64(op, line_p::FEEDRATE);
        rate_rule(vp_i16(op, line_p::FEEDRATE_MODE), cv.cur_feedrate, &m.feed);
        break;
    case VTX_ARC:
        for (int i = 0; i < 3; ++i)
            cv.cur_inc[i] = vp_u8(op, arc_p::END_INC + i);
        cv.cur_connect_radius = vp_f64(op, arc_p::CONNECT_RADIUS);
        cv.cur_feedrate = vp_f64(op, arc_p::FEEDRATE);
        cv.cur_arc_type = vp_u8(op, arc_p::ARC_TYPE);
        rate_rule(vp_i16(op, arc_p::FEEDRATE_MODE), cv.cur_feedrate, &m.feed);
        break;
    case VTX_CUTTER_COMP: cv.cur_comp = vp_u8(op, comp_p::COMP); break;
    case VTX_DRILL:
    case VTX_DRILL_BHC:
    case VTX_DRILL_ARRAY:
    case VTX_DRILL_REPEAT: apply_holes(op, DRILL); break;
    case VTX_BORE:
    case VTX_BORE_BHC:
    case VTX_BORE_ARRAY:
    case VTX_BORE_REPEAT: apply_holes(op, BORE); break;
    case VTX_TAP:
    case VTX_TAP_BHC:
    case VTX_TAP_ARRAY:
    case VTX_TAP_REPEAT: apply_holes(op, TAP); break;
    case VTX_FACE:
        apply_xy(op, face_p::POSITION, face_p::POSITION_INC);
        apply_fields(op, FACE_FIELDS);
        // This has to follow apply_fields, which has just loaded the surface from the block.
        cv.cur_position[2] = cv.cur_surface;
        // The rates passed on are the current ones, so these calls also depend on apply_fields
        // having run.
        rate_rule(vp_i16(op, face_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        rate_rule(vp_i16(op, face_p::FEEDRATE_MODE), cv.cur_feedrate, &m.feed);
        break;
    case VTX_RECT_POCKET:
        apply_fields(op, RECT_POCKET_FIELDS);
        apply_cut_bits(vp_u8(op, rpoc_p::CUT_BITS), false);
        apply_xy(op, rpoc_p::CENTER, rpoc_p::CENTER_INC);
        cv.cur_position[2] = cv.cur_surface;
        rate_rule(vp_i16(op, rpoc_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        rate_rule(vp_i16(op, rpoc_p::FINISH_FEED_MODE), cv.cur_feedrate, &m.feed);
        // Roughing has a master of its own, so a modal rough feed does not disturb the finish feed
        // of later operations.
        rate_rule(vp_i16(op, rpoc_p::ROUGH_FEED_MODE), cv.cur_rough_feedrate, &m.rough);
        break;
    case VTX_CIRC_POCKET:
        apply_fields(op, CIRC_POCKET_FIELDS);
        // Here the clean-out choice in bit 4 is read back as well.
        apply_cut_bits(vp_u8(op, cpoc_p::CUT_BITS), true);
        apply_xy(op, cpoc_p::CENTER, cpoc_p::CENTER_INC);
        rate_rule(vp_i16(op, cpoc_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        rate_rule(vp_i16(op, cpoc_p::FINISH_FEED_MODE), cv.cur_feedrate, &m.feed);
        rate_rule(vp_i16(op, cpoc_p::ROUGH_FEED_MODE), cv.cur_rough_feedrate, &m.rough);
        break;
    case VTX_FRAME: {
        apply_fields(op, FRAME_FIELDS);
        const uint8_t bits = vp_u8(op, frame_p::FRAME_BITS);
        // Undoes the packing done at creation: 5 gives type 1 and rough direction 1.
        cv.cur_frame_type = (bits >> 2) & 0xF;
        cv.cur_rough_dir = bits & 3;
        cv.cur_plunge_type = vm_axis_mode == 2 ? 1 : vp_u8(op, frame_p::PLUNGE_TYPE);
        for (int i = 0; i < 2; ++i) {
            cv.cur_position[i] = vp_f64(op, frame_p::CENTER + 8 * i);
            cv.cur_inc[i] = vp_u8(op, frame_p::CENTER_INC + i);
        }
        // The plunge rate goes straight from the block to the rule and is not stored as current.
        // The rate of 1 given to frames outside axis mode 3 therefore does not become the current
        // plunge rate for later operations.
        rate_rule(vp_i16(op, frame_p::PLUNGE_RATE_MODE), vp_f64(op, frame_p::PLUNGE_RATE),
                  &m.plunge);
        rate_rule(vp_i16(op, frame_p::FEEDRATE_MODE), cv.cur_feedrate, &m.feed);
        break;
    }
    case VTX_SPINDLE_CW: cv.cur_spindle_dir = 3; break;
    case VTX_SPINDLE_CCW: cv.cur_spindle_dir = 4; break;
    case VTX_SPINDLE_OFF: cv.cur_spindle_dir = 5; break;
    case VTX_TOOL_CHANGE: {
        // Incremental entries are resolved against the start, so the remembered change position is
        // absolute.
        for (int i = 0; i < 2; ++i)
            cv.cur_tool_change_pos[i] = vp_f64(op, tool_p::POSITION + 8 * i) +
                                        (vp_u8(op, tool_p::POSITION_INC + i) ? op->start[i] : 0.0);
        const int tool = vp_u8(op, tool_p::TOOL_NUMBER);
        cv.cur_tool = int16_t(tool);
        // Without a tool library, or with a number beyond its table, the tool number still changes
        // but the speed, diameter and length of the previous tool remain.
        if (tool_library && tool < TOOL_COUNT) {
            const tool_record_t& rec = tool_library->tools[tool];
            cv.cur_spindle_speed = rec.speed;
            cv.cur_spindle_dir = rec.spindle;
            cv.cur_coolant = rec.coolant;
            // Tool 0 supplies speed, spindle and coolant, but leaves the last diameter and length
            // in force.
            if (tool != 0) {
                // Offsets are looked up by the numbers in the record, not by the tool number: tool
                // 5 with D number 12 takes diameter_offsets[12]. A number outside the table keeps
                // the earlier value.
                if (rec.d_number >= 0 && rec.d_number < TOOL_COUNT)
                    cv.cur_tool_diameter = tool_library->diameter_offsets[rec.d_number];
                if (rec.h_number >= 0 && rec.h_number < TOOL_COUNT)
                    cv.cur_tool_length = tool_library->length_offsets[rec.h_number];
            }
        }
        cv.cur_stepover = 0.0;
        break;
    }
    // The block holds 32 bits, of which the low 16 become current.
    case VTX_COOLANT: cv.cur_coolant = int16_t(vp_u32(op, coolant_p::COOLANT) & 0xFFFF); break;
    case VTX_HEADER:
        // A header clears the tool and the feed and then falls through to the resets it shares
        // with the program end. The end itself leaves tool, diameter and feed in place.
        cv.cur_tool = 0;
        cv.cur_tool_diameter = cv.cur_tool_length = cv.cur_feedrate = 0.0;
        [[fallthrough]];
    case VTX_END_PROGRAM:
        // Code 40 is cutter compensation off, the state in which a program has to begin and end.
        cv.cur_comp = 40;
        cv.cur_coolant = 9;
        cv.cur_spindle_speed = 0.0;
        cv.cur_spindle_dir = 5;
        break;
    case VTX_DEPTH_REPEAT:
        cv.cur_start_block = vp_i16(op, drep_p::START_BLOCK);
        cv.cur_end_block = vp_i16(op, drep_p::END_BLOCK);
        cv.cur_total_depth = vp_f64(op, drep_p::TOTAL_DEPTH);
        // The repeat's increment is the same current value as the pockets' depth per pass, so each
        // becomes the default for the other.
        cv.cur_depth_per_pass = vp_f64(op, drep_p::DEPTH_INCREMENT);
        cv.cur_clearance = vp_f64(op, drep_p::CLEARANCE);
        cv.cur_repeat_clearance_inc = vp_u8(op, drep_p::CLEARANCE_INC);
        cv.cur_plunge_rate = vp_f64(op, drep_p::PLUNGE_RATE);
        rate_rule(vp_i16(op, drep_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        break;
    case VTX_REPEAT:
        cv.cur_start_block = vp_i16(op, rep_p::START_BLOCK);
        cv.cur_end_block = vp_i16(op, rep_p::END_BLOCK);
        // The offsets are kept as entered and not added to the start, because they are the step
        // between copies.
        cv.cur_repeat_offset[0] = vp_f64(op, rep_p::INCREMENT);
        cv.cur_repeat_offset[1] = vp_f64(op, rep_p::INCREMENT + 8);
        cv.cur_clearance = vp_f64(op, rep_p::CLEARANCE);
        cv.cur_repeat_clearance_inc = vp_u8(op, rep_p::CLEARANCE_INC);
        cv.cur_plunge_rate = vp_f64(op, rep_p::PLUNGE_RATE);
        cv.cur_copies = vp_i16(op, rep_p::COPIES);
        apply_skip_list(op, rep_p::SKIP_LIST);
        rate_rule(vp_i16(op, rep_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        break;
    case VTX_MIRROR:
        cv.cur_start_block = vp_i16(op, mir_p::START_BLOCK);
        cv.cur_end_block = vp_i16(op, mir_p::END_BLOCK);
        cv.cur_clearance = vp_f64(op, mir_p::CLEARANCE);
        cv.cur_repeat_clearance_inc = vp_u8(op, mir_p::CLEARANCE_INC);
        cv.cur_plunge_rate = vp_f64(op, mir_p::PLUNGE_RATE);
        cv.cur_mirror_line = vp_i16(op, mir_p::MIRROR_LINE);
        cv.cur_repeat_offset[0] = vp_f64(op, mir_p::X_OFFSET);
        cv.cur_repeat_offset[1] = vp_f64(op, mir_p::Y_OFFSET);
        cv.cur_angle = vp_f64(op, mir_p::ANGLE);
        rate_rule(vp_i16(op, mir_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        break;
    case VTX_ROTATE:
        for (int i = 0; i < 2; ++i) {
            cv.cur_position[i] = vp_f64(op, rot_p::CENTER + 8 * i);
            // Narrows the block's 16-bit flag to the byte-sized flag kept for the axis.
            cv.cur_inc[i] = uint8_t(vp_i16(op, rot_p::CENTER_INC + 2 * i));
        }
        cv.cur_start_block = vp_i16(op, rot_p::START_BLOCK);
        cv.cur_end_block = vp_i16(op, rot_p::END_BLOCK);
        cv.cur_clearance = vp_f64(op, rot_p::CLEARANCE);
        cv.cur_repeat_clearance_inc = vp_u8(op, rot_p::CLEARANCE_INC);
        cv.cur_plunge_rate = vp_f64(op, rot_p::PLUNGE_RATE);
        cv.cur_angle = vp_f64(op, rot_p::START_ANGLE);
        cv.cur_angle_increment = vp_f64(op, rot_p::ANGLE_INCREMENT);
        cv.cur_copies = vp_i16(op, rot_p::COPIES);
        apply_skip_list(op, rot_p::SKIP_LIST);
        rate_rule(vp_i16(op, rot_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        break;
    case VTX_THREAD_MILL:
        apply_xy(op, thread_p::CENTER, thread_p::CENTER_INC);
        // The surface also becomes the current Z, as it does after holes and faces.
        cv.cur_surface = cv.cur_position[2] = vp_f64(op, thread_p::SURFACE);
        cv.cur_feedrate = vp_f64(op, thread_p::FEEDRATE);
        cv.cur_plunge_rate = vp_f64(op, thread_p::PLUNGE_RATE);
        cv.cur_clearance = vp_f64(op, thread_p::CLEARANCE);
        cv.cur_rapid_depth = vp_f64(op, thread_p::RAPID_DEPTH);
        cv.cur_depth = vp_f64(op, thread_p::DEPTH);
        // Only the refill in vm_op_fill_from_current hands this diameter on; creating a new thread
        // mill does not write the field.
        cv.cur_thread_diameter = vp_f64(op, thread_p::DIAMETER);
        rate_rule(vp_i16(op, thread_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &m.plunge);
        rate_rule(vp_i16(op, thread_p::FEEDRATE_MODE), cv.cur_feedrate, &m.feed);
        break;
    default: break;
    }
}

// Refreshes an existing block from the current values, for the single-hole types, lines, arcs and
// thread mills only. Bolt-hole, array and repeat forms return untouched, as do the other types.
// Coordinates already in the block are not rewritten.
void vm_op_fill_from_current(vtx_operation* op) {
    const int t = op->operation_type;
    if (t != VTX_LINEAR && t != VTX_ARC && t != VTX_DRILL && t != VTX_BORE && t != VTX_TAP &&
        t != VTX_THREAD_MILL)
        return;
    assert(op->operation_parameters != 0);
    switch (t) {
    case VTX_LINEAR:
        // The flags are replaced, while the end coordinates stay as entered.
        for (int i = 0; i < 3; ++i)
            vp_set_u8(op, line_p::END_INC + i, cv.cur_inc[i]);
        vp_set_f64(op, line_p::CONNECT_RADIUS, cv.cur_connect_radius);
        vp_set_f64(op, line_p::FEEDRATE, cv.cur_feedrate);
        break;
    case VTX_ARC:
        // An arc gets its connecting radius, feed and type only; its points and incremental flags
        // are left as they are.
        vp_set_f64(op, arc_p::CONNECT_RADIUS, cv.cur_connect_radius);
        vp_set_f64(op, arc_p::FEEDRATE, cv.cur_feedrate);
        vp_set_u8(op, arc_p::ARC_TYPE, uint8_t(cv.cur_arc_type));
        break;
    case VTX_THREAD_MILL:
        for (int i = 0; i < 2; ++i)
            vp_set_u8(op, thread_p::CENTER_INC + i, cv.cur_inc[i]);
        fill_thread_heights(op);
        vp_set_f64(op, thread_p::DIAMETER, cv.cur_thread_diameter);
        break;
    default: {
        // The early return above lets only drill, bore and tap reach this case, so the last choice
        // is certain to be a tap.
        const hole_layout& L = t == VTX_DRILL ? DRILL : t == VTX_BORE ? BORE : TAP;
        fill_hole_heights(op, L);
        if (t == VTX_DRILL) {
            vp_set_u8(op, drill_p::CYCLE_TYPE, uint8_t(cv.cur_cycle_type));
            vp_set_f64(op, drill_p::PECK_INCREMENT, cv.cur_depth_per_pass);
            vp_set_f64(op, drill_p::PECK_CLEARANCE,
                       cv.cur_cycle_type == 'S' ? cv.cur_rapid_clearance : cv.cur_peck_clearance);
            vp_set_f64(op, drill_p::PLUNGE_RATE, first_plunge_rate());
            vp_set_f64(op, drill_p::DWELL, cv.cur_dwell);
        } else if (t == VTX_BORE) {
            vp_set_f64(op, bore_p::PLUNGE_RATE, first_plunge_rate());
            vp_set_f64(op, bore_p::DWELL, cv.cur_dwell);
            vp_set_u8(op, bore_p::Z_INC, 0);
        } else {
            vp_set_u16(op, tap_p::TAP_HEAD, uint16_t(cv.cur_tap_head));
            // A refilled tap takes its peck from the current depth per pass, whereas a new one
            // starts with 0.
            vp_set_f64(op, tap_p::PECK_INCREMENT, cv.cur_depth_per_pass);
            vp_set_f64(op, tap_p::THREADS, cv.cur_threads);
            vp_set_f64(op, tap_p::DWELL, cv.cur_tap_dwell);
        }
        break;
    }
    }
}

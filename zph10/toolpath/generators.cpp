// The generators of the motion, machine-code, frame, tool, hole-cycle and
// face operations, and the generator table.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/setup/machine_params.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/pocket_cleanout.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/connecting_radius.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// The format attribute makes the compiler check each call's arguments against its format string.
// The two 1-based numbers name the format parameter and the first variable argument.
void append_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 600-byte buffer and appends the result to the post. vsnprintf cuts longer text at
// 599 characters without reporting it, so a caller with long or translated text has to stay below
// that.
void append_format(const char* format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    vtx_post_append(text);
}

// Reads one component of a vector stored in the operation's parameter block as consecutive 8-byte
// doubles. Axis 0 is X, 1 is Y and 2 is Z, so axis 2 is read 16 bytes past the offset.
double vec(const vtx_operation* op, int offset, int axis) {
    return vp_f64(op, offset + 8 * axis);
}

// Table entry for a type that posts nothing but still counts as success. A null entry is
// different: it marks a type that has no generator at all.
int gen_nothing(vtx_operation*) {
    return 0;
}

// The end point is passed in the operation's own coordinates, because the writer applies the
// repeat stack itself. Applying it here as well would transform the move twice.
int gen_rapid(vtx_operation* op) {
    return vm_rapid(op->end[0], op->end[1], op->end[2]);
}

// Where the last Linear or Arc really ended: the second tangent point of its
// fillet, else its end. A following Linear or Arc starts from there.
double fillet_end[3];

// A null pointer and a list sentinel both give false, so callers can pass previous_operation or
// next_operation without checking them first. Type 27 counts as an arc here because it shares
// gen_arc in the table.
bool is_line_or_arc(const vtx_operation* op) {
    return op && !vtx_is_sentinel(op) &&
           (op->operation_type == VTX_LINEAR || op->operation_type == VTX_ARC ||
            op->operation_type == 27);
}

// A corner can be rounded only towards a Linear or an Arc in the XY plane.
bool fillet_partner(const vtx_operation* next) {
    // Reading the plane byte is valid only for an arc's parameter block, so Linear is accepted
    // first and the byte is looked at only for the arc types. Code 17 is the XY plane (G17).
    if (!is_line_or_arc(next)) return false;
    return next->operation_type == VTX_LINEAR || arc_plane(vp_u8(next, arc_p::PLANE_DIR)) == 17;
}

// Centre of an Arc operation, relative to its start where it is incremental.
void arc_centre(const vtx_operation* op, const double start[3], double centre[3]) {
    // Each axis has its own incremental flag byte, so a centre may be relative in X and absolute
    // in Y. For example, a start X of 2.0 with a relative centre X of 0.5 gives 2.5, while an
    // absolute 0.5 stays 0.5.
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = vec(op, arc_p::CENTER, axis);
        if (vp_u8(op, arc_p::CENTER_INC + axis)) centre[axis] += start[axis];
    }
}

// The fillet between this element (a line from start, or an arc about
// centre) ending at the operation's end, and the next Linear or XY Arc.
// 0 with the fillet, -2 when the corner needs none, else no fillet fits.
int corner_fillet(const vtx_operation* op, const double start[3], const double* centre,
                  int direction, double radius, vm_fillet* out) {
    // Used without a null check, so this must run only after fillet_partner has accepted the next
    // operation, as write_fillet does.
    const vtx_operation* next = op->next_operation;
    const tg_pnt p1{start[0], start[1]}, p2{op->end[0], op->end[1]};
    const tg_pnt p3{next->end[0], next->end[1]};
    double next_centre[3] = {0, 0, 0};
    int next_direction = 2;
    double next_radius = 0.0;
    if (next->operation_type != VTX_LINEAR) {
        // The next arc's relative centre is measured from the programmed corner, not from the
        // fillet's tangent point. The fillet shortens that arc but must not move its centre.
        arc_centre(next, op->end, next_centre);
        next_direction = arc_direction(vp_u8(next, arc_p::PLANE_DIR));
        next_radius = std::hypot(op->end[0] - next_centre[0], op->end[1] - next_centre[1]);
    }
    const tg_pnt c2{next_centre[0], next_centre[1]};
    // A null centre means that this element is a line. Together with the next element's type it
    // selects one of four cases: line-line, line-arc, arc-line or arc-arc.
    if (!centre) {
        if (next->operation_type == VTX_LINEAR)
            return fillet_between_lines(p1, p2, p3, radius, 0.0, out);
        return vm_fillet_line_arc(p1, p2, p3, c2, next_radius, next_direction, radius, out);
    }
    const tg_pnt c1{centre[0], centre[1]};
    // The radius is taken at the arc's end, since that is the point where it meets the corner
    // being rounded.
    const double r1 = std::hypot(op->end[0] - centre[0], op->end[1] - centre[1]);
    if (next->operation_type == VTX_LINEAR)
        return vm_fillet_arc_line(p1, p2, c1, r1, direction, p3, radius, out);
    return vm_fillet_arc_arc(p1, p2, c1, direction, p3, c2, next_radius, next_direction, radius,
                             out);
}

// Writes the element up to the fillet's first tangent point and the fillet
// arc to its second, at the operation's end Z; 1 when the corner needs no
// fillet and the plain element is to be written.
int write_fillet(vtx_operation* op, const double start[3], const double* centre, int direction,
                 int* status) {
    // Linear and Arc keep their connecting radius at different offsets, so the null centre also
    // decides which parameter layout is read.
    const double radius = centre ? vp_f64(op, arc_p::CONNECT_RADIUS)
                                 : vp_f64(op, line_p::CONNECT_RADIUS);
    bool wanted;
    {
        // The tolerance is narrowed to half the unit round-off for these comparisons only. The
        // inner braces end the scope before the fillet geometry is worked out.
        vm_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        wanted = parmgt(radius, 0.0) && fillet_partner(op->next_operation);
    }
    if (!wanted) return 1;
    vm_fillet f{};
    // A line from (0,0) to (1,0) followed by one to (1,1) with radius 0.25 gives tangent points
    // (0.75,0) and (1,0.25) about the centre (0.75,0.25). The element is then cut to the first
    // point, and the arc to the second.
    const int found = corner_fillet(op, start, centre, direction, radius, &f);
    if (found == -2) return 1;
    if (found != 0) {
        *status = vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Connecting radius too large"));
        // Returning 0 means that the corner has been dealt with, not that it succeeded. The error
        // travels in *status, and the callers return that instead of writing the plain element.
        return 0;
    }
    const double z = op->end[2];
    // The first tangent point already has the end Z, so any Z change of the element is finished
    // before the fillet starts and the fillet itself stays level.
    const double t1[3] = {f.t1.x, f.t1.y, z};
    if (centre) {
        const double c[3] = {centre[0], centre[1], centre[2]};
        *status = vm_arc(c, t1, direction, 17);
    } else {
        *status = vm_feed_move(t1[0], t1[1], z);
    }
    if (*status != 0) return 0;
    const double fc[3] = {f.centre.x, f.centre.y, z}, t2[3] = {f.t2.x, f.t2.y, z};
    *status = vm_arc(fc, t2, f.direction, 17);
    // The next Linear or Arc reads this as its start. Without it, the next corner would be
    // computed from the programmed corner, which the tool never reached.
    fillet_end[0] = t2[0], fillet_end[1] = t2[1], fillet_end[2] = z;
    return 0;
}

int gen_linear(vtx_operation* op) {
    // The feed is set before any move so that it also holds for a fillet arc written by
    // write_fillet.
    vm_feed(vp_f64(op, line_p::FEEDRATE));
    double start[3];
    // After another Linear or Arc the real start is fillet_end, since a rounded corner moved it.
    // After any other operation fillet_end may be left from an earlier contour, so the operation's
    // own start is used.
    for (int axis = 0; axis < 3; ++axis)
        start[axis] = is_line_or_arc(op->previous_operation) ? fillet_end[axis] : op->start[axis];
    int status = 0;
    if (write_fillet(op, start, nullptr, 0, &status) == 0) return status;
    status = vm_feed_move(op->end[0], op->end[1], op->end[2]);
    // A plain move ends on the programmed point, and this must be recorded even without a fillet.
    // Otherwise the next element would start from an older corner.
    for (int axis = 0; axis < 3; ++axis) fillet_end[axis] = op->end[axis];
    return status;
}

int gen_arc(vtx_operation* op) {
    const uint8_t plane_dir = vp_u8(op, arc_p::PLANE_DIR);
    const int plane = arc_plane(plane_dir);
    const int direction = arc_direction(plane_dir);
    // VTX_Z_HOME is a marker for the home level and not a coordinate. An arc outside the XY plane
    // would use it as real geometry, so such arcs are refused, as they are on a two-axis machine.
    const bool z_home = op->start[2] == VTX_Z_HOME || op->end[2] == VTX_Z_HOME ||
                        vec(op, arc_p::CENTER, 2) == VTX_Z_HOME;
    if (plane != 17 && (vm_axis_mode == 2 || z_home))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid arc plane"));
    // The Header leaves placeholder values in the tracked X and Y, so an arc directly after it
    // would have no real start point.
    if (op->previous_operation && op->previous_operation->operation_type == VTX_HEADER)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Arc cannot directly follow Header"));
    double start[3], end[3], centre[3];
    for (int axis = 0; axis < 3; ++axis) {
        start[axis] = op->start[axis];
        end[axis] = op->end[axis];
        // The marker becomes a real height here: the home position less the tracked tool length.
        // With home at 0 and a length of 3.0, Z becomes -3.0. This has to come before arc_centre,
        // which adds the start to relative centres.
        if (start[axis] == VTX_Z_HOME) start[axis] = vm_z_home_position - vm_tracked_length;
        if (end[axis] == VTX_Z_HOME) end[axis] = vm_z_home_position - vm_tracked_length;
    }
    arc_centre(op, start, centre);
    vm_feed(vp_f64(op, arc_p::FEEDRATE));
    int status = 0;
    // Fillets are computed in XY only. An arc in another plane is written whole and just records
    // its end for the following element.
    if (plane == 17) {
        double from[3];
        for (int axis = 0; axis < 3; ++axis)
            from[axis] = is_line_or_arc(op->previous_operation) ? fillet_end[axis] : start[axis];
        if (write_fillet(op, from, centre, direction, &status) == 0) return status;
    }
    status = vm_arc(centre, end, direction, plane);
    for (int axis = 0; axis < 3; ++axis) fillet_end[axis] = end[axis];
    return status;
}

// The text is put into the line prefix, and the zero dwell serves to get that prefix written. The
// prefix holds 99 characters, of which the semicolon and the blanks take three, so text beyond 96
// characters is cut.
int gen_comment(vtx_operation* op) {
    char text[text_p::SIZE + 1];
    vp_text(op, text_p::TEXT, text_p::SIZE, text);
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "; %s ", text);
    return vm_dwell(0.0);
}

// Uses the same prefix and zero dwell as the comment generator, but writes the text as code on a
// line of its own. The leading newline leaves room for 98 characters.
int gen_mg_codes(vtx_operation* op) {
    char text[text_p::SIZE + 1];
    vp_text(op, text_p::TEXT, text_p::SIZE, text);
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "\n%s", text);
    return vm_dwell(0.0);
}

int gen_cutter_comp(vtx_operation* op) {
    vm_cutter_comp(vp_u8(op, comp_p::COMP));
    return 0;
}

// The M number is derived from the operation type: 16 gives M2 and 19 gives M5 (less 14), while 22
// gives M9, 23 gives M10 and 24 gives M11 (less 13). A new type sent here must fit this
// arithmetic. Go to Z Home is the exception and is a rapid move.
int gen_fixed_code(vtx_operation* op) {
    const int type = op->operation_type;
    if (type == VTX_Z_HOME_OP) {
        int status = vm_rapid(op->end[0], op->end[1], op->end[2]);
        // The first-motion status is turned into success for this move, so it does not reach the
        // caller as a reason to stop. Other statuses are passed on.
        if (status == VTX_POST_FIRST_MOTION) status = 0;
        if (status != 0) return status;
    } else {
        append_format("M%u\n", unsigned(type < 20 ? type - 14 : type - 13));
    }
    vtx_post_append("\n");
    return 0;
}

// Writes the M code as the prefix of a dwell, so that the spindle or coolant gets the time of
// machine parameter 102 to come up. The code is also remembered: the tap cycles later choose their
// cycle from vm_spindle_code.
int gen_spindle_coolant(vtx_operation* op) {
    unsigned code;
    if (op->operation_type == VTX_COOLANT) {
        const int block_code = vp_u8(op, coolant_p::COOLANT);
        // A setup value of 1000 leaves the choice to the block; any other value overrides it. With
        // setup 8, a block asking for 7 gives M8. A block's 9 (coolant off) is kept in both cases,
        // so the override cannot keep the coolant running.
        code = unsigned((vtx_setup_coolant == 1000 || block_code == 9) ? block_code
                                                                       : vtx_setup_coolant);
        vm_coolant_code = int(code);
    } else {
        code = op->operation_type == VTX_SPINDLE_CW ? 3 : 4;
        vm_spindle_code = int(code);
    }
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "M%u", code);
    const int status = vm_dwell(code == 9 ? 0.0 : machine_param(102));
    vtx_post_append("\n");
    return status;
}

// Gives null when no library is loaded or the number is outside the table, so callers must be
// ready for a tool without a record. The pointer refers into tool_library and is not owned by the
// caller.
const tool_record_t* library_tool(int tool) {
    if (!tool_library || tool < 0 || tool >= TOOL_COUNT) return nullptr;
    return &tool_library->tools[tool];
}

// Retracts with the length offset cancelled, then calls the tool. The spindle speed stored here
// also matters later, because tapping feeds are computed from it; a tool without a record sets it
// to 0, and tap heads that need a speed then refuse.
int gen_tool_change(vtx_operation* op) {
    const int tool = vp_u8(op, tool_p::TOOL_NUMBER);
    const tool_record_t* record = library_tool(tool);
    vm_spindle_speed = record ? unsigned(record->speed) : 0;
    // This diameter comes from the D offset table and is used for the comment line only. A D
    // number outside the table shows 0 and does not stop the tool change.
    const double diameter =
        (record && record->d_number >= 0 && record->d_number < TOOL_COUNT)
            ? double(tool_library->diameter_offsets[record->d_number])
            : 0.0;
    char description[sizeof record->description + 1] = "";
    // The precision limits the read to the size of the field, so a description that fills it
    // without a terminating zero is still read correctly.
    if (record) std::snprintf(description, sizeof description, "%.*s",
                              int(sizeof record->description), record->description);
    append_format(";Tool Diameter = %9.4f  Spindle Speed = %u\n;%s\n", diameter, vm_spindle_speed,
                  description);
    if (machine_param(162) != 0.0) append_format("M%d\n", int(machine_param(162)));
    std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G49 H0 ");
    // The tracked Z must not still equal the home marker when the rapid below runs, so a plain
    // number takes its place.
    if (vm_last_position[2] == VTX_Z_HOME) vm_last_position[2] = -1.0;
    // 255 matches no motion code, so the next move differs from the remembered one and its G word
    // is written again.
    vm_last_motion_code = 255;
    // The skip is set for this one rapid. It is put back to 0 before the status is checked, so
    // that an error return cannot leave it active for later moves.
    vm_transform_skip = 3;
    // An H word still waiting belongs to the previous tool and must not appear on a line of the
    // new one.
    vm_pending_h_word[0] = 0;
    const int status = vm_rapid(op->end[0], op->end[1], op->end[2]);
    vm_transform_skip = 0;
    if (status != 0) return status;
    // The block number starts the tool call's line, so block 12 gives "N0012 ". Inside a
    // repetition it is left out, since the same block would be numbered again on each round.
    if (!vm_in_repetition) append_format("N%04d ", vtx_post_block_number);
    vm_line_prefix[0] = 0;
    const int called = vm_tool_call(tool, record ? record->d_number : 0,
                                    record ? record->h_number : 0,
                                    char(vp_u8(op, tool_p::ACTUAL_CHANGE)));
    // Pre-fetching happens only after a successful call and only when machine parameter 160 is 2.
    if (called == 0 && machine_param(160) == 2.0) vm_prefetch_next_tool(op);
    return called;
}

} // namespace

// Looks ahead for the next tool the program will need and writes its T word, so that the changer
// can get it ready. The search stops at the first match, the end of the program or the end of the
// list; in the last two cases nothing is written.
void vm_prefetch_next_tool(vtx_operation* op) {
    if (vm_get_writer_mode() != 0 || !op) return;
    for (vtx_operation* next = op->next_operation; !vtx_is_sentinel(next);
         next = next->next_operation) {
        const int type = next->operation_type;
        if (type == VTX_END_PROGRAM) return;
        int tool = -1;
        if (type == VTX_TOOL_CHANGE) {
            tool = vp_u8(next, tool_p::TOOL_NUMBER);
        } else if (type == VTX_CLEANOUT && vp_i32(next, clean_p::FINISH_DIR) != 0 &&
                   !parmzero(vp_f64(next, clean_p::FINISH_AMOUNT)) &&
                   vp_i32(next, clean_p::FINISH_TOOL) != vp_i32(next, clean_p::ROUGH_TOOL)) {
            tool = vp_i32(next, clean_p::FINISH_TOOL);
        }
        if (tool >= 0) {
            append_format(get_translated_format("\nT%d M107 ; pre-fetch next tool\n",
                                                "\nT%d M107 ; pre-fetch next tool\n"),
                          tool);
            return;
        }
    }
}

namespace {

// The last "Peck Clearance" written for G83 and for G73; -1 when none yet
// in this post.
double last_g83_clearance = -1.0, last_g73_clearance = -1.0;

// Puts the modal state back to its starting values, writes the program's opening lines and takes
// over the first tool's length. The state is set with silent writers too, since a look-ahead
// depends on it; only the text is limited to the real writers.
int gen_header(vtx_operation* op) {
    // Every post (and every preview) starts without a peck clearance line
    // written, so its first G83/G73 writes its own.
    last_g83_clearance = last_g73_clearance = -1.0;
    vm_tracked_diameter = vm_tracked_length = 0.0;
    // These values either match what the opening lines set up (plane 17, compensation 40) or can
    // match no real word (255, feed -1), so the first motion and feed words are written.
    vm_last_motion_code = 255;
    vm_last_plane = 17;
    vm_comp_code = 40;
    vm_spindle_code = 5;
    vm_spindle_speed = 0;
    vm_last_feed = -1.0;
    vm_stack_angle = 0.0;
    vm_line_prefix[0] = vm_line_suffix[0] = vm_pending_h_word[0] = 0;
    vm_last_incremental = 0;
    vm_feed(-1.0);
    vm_last_position[3] = 0.00001;
    if (vm_get_writer_mode() == 0) {
        char version[80];
        std::snprintf(version, sizeof version, "%s v2.38", tr("Vantorix"));
        // A translated name may contain a newline. Cutting there keeps the whole text on the
        // comment line, as anything after a newline would be read as code.
        version[std::strcspn(version, "\n")] = 0;
        append_format("; %s\n", (std::string(tr("CNC code generated by")) + " " + version).c_str());
        char text[header_p::DESCRIPTION_SIZE + header_p::PROGRAMMER_SIZE + 40];
        vp_text(op, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, text);
        append_format("; %s %s\n", tr("Description:"), text);
        vp_text(op, header_p::PROGRAMMER, header_p::PROGRAMMER_SIZE, text);
        append_format("; %s %s\n", tr("Programmer:"), text);
        vp_text(op, header_p::DATE_TEXT, header_p::DATE_TEXT_SIZE, text);
        append_format("; %s %s\n\n", tr("Date:"), text);
        // A contouring head keeps its Z where the operator set it.
        if (vm_waterjet_contouring)
            ;
        else if (vm_axis_mode == 3)
            append_format("M25 G49    ; %s \n", tr("Goto Z home, cancel tool length offset"));
        else
            append_format("M25 G49 H0 @0  ; %s \n", tr("Move Z axis to home position"));
        append_format("G17 G40    ; %s \n", tr("Setup for XY plane, no cutter comp"));
        // Units index 0 gives G20 for inches and index 1 gives G21 for millimetres.
        append_format("G%d        ; %s \n", 20 + vtx_units_index(),
                      tr(vtx_units_index() == 0 ? "inch measurements" : "millimeter measurements"));
        append_format("G80        ; %s \n", tr("@CANCEL_CANNED_CYCLES"));
        append_format("G90        ; %s \n", tr("absolute positioning"));
        append_format("G98        ; %s \n", tr("canned cycle initial point return"));
        // Contouring moves Z once to the cutting height, with the hand
        // wheel's Z mode off around the move.
        if (vm_waterjet_contouring) {
            char z[40];
            std::snprintf(z, sizeof z, "%9.4f", dxf_z_height);
            append_format("M41 ;Turn off Z axis MPG mode\nG0 Z%s ;Move Z axis to start position\n"
                          "M40 ; Turn on Z axis MPG mode\n",
                          z);
        }
    }
    // No X or Y is known yet. The odd value is one that a programmed coordinate will hardly equal,
    // so the first real position counts as a change.
    vm_last_position[0] = 0.0012345;
    vm_last_position[1] = 0.0012345;
    vm_last_position[2] = op->end[2];
    // Only the first Tool Change is looked at. Its length offset is needed early, because turning
    // Z home into a height subtracts the tracked length. If that tool has no valid record, the
    // length stays 0 and later tools are not tried.
    for (vtx_operation* next = op->next_operation; !vtx_is_sentinel(next);
         next = next->next_operation) {
        if (next->operation_type != VTX_TOOL_CHANGE) continue;
        const tool_record_t* record = library_tool(vp_u8(next, tool_p::TOOL_NUMBER));
        if (record && record->h_number >= 0 && record->h_number < TOOL_COUNT)
            vm_tracked_length = tool_library->length_offsets[record->h_number];
        break;
    }
    return 0;
}

// Ends the program with a rapid to the end position and the closing codes. Contouring makes no
// move at all here and writes its own shut-off codes instead.
int gen_end(vtx_operation* op) {
    if (!vm_waterjet_contouring) {
        vm_tracked_feed = 0.0;
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G49 H0 ");
        if (vm_last_position[2] == VTX_Z_HOME) vm_last_position[2] = -1.0;
        const int status = vm_rapid(op->end[0], op->end[1], op->end[2]);
        if (status != 0) return status;
    }
    if (vm_get_writer_mode() == 0 && vm_waterjet_contouring)
        append_format("%s\n", tr("M23 ;Turn off Abrasive\nM21 ;Turn off Water\nM41 ;Turn off Z axis "
                                  "MPG mode"));
    else if (vm_get_writer_mode() == 0)
        append_format("G40 ; %s \n M5 ; %s \n M9 ; %s \n G80 ; %s \n M30 ; %s \n",
                      tr("@CUTTER_COMP_OFF"), tr("Spindle Off"), tr("Coolant Off"),
                      tr("@CANCEL_CANNED_CYCLES"), tr("End of program"));
    // Clears what is left in the prefix so that it cannot appear on a line of a later post.
    vm_line_prefix[0] = 0;
    return 0;
}

// ---- hole cycles ------------------------------------------------------------

struct hole_fields {
    // Byte offsets of the same hole data in the three parameter layouts, so that one routine can
    // serve drilling, boring and tapping. The initialisers below are positional and must follow
    // this order. For an array, array_count holds the X count and the Y count lies two bytes after
    // it.
    int position, surface, rapid_depth, depth, dwell, bhc_radius, bhc_start_angle,
        array_increment, num_holes, position_inc, z_inc, rapid_depth_inc, skip_list, array_count,
        plunge_rate;
};
const hole_fields DRILL = {drill_p::POSITION, drill_p::SURFACE, drill_p::RAPID_DEPTH,
                           drill_p::DEPTH, drill_p::DWELL, drill_p::BHC_RADIUS,
                           drill_p::BHC_START_ANGLE, drill_p::ARRAY_INCREMENT, drill_p::NUM_HOLES,
                           drill_p::POSITION_INC, drill_p::Z_INC, drill_p::RAPID_DEPTH_INC,
                           drill_p::SKIP_LIST, drill_p::ARRAY_COUNT, drill_p::PLUNGE_RATE};
const hole_fields BORE = {bore_p::POSITION, bore_p::SURFACE, bore_p::RAPID_DEPTH, bore_p::DEPTH,
                          bore_p::DWELL, bore_p::BHC_RADIUS, bore_p::BHC_START_ANGLE,
                          bore_p::ARRAY_INCREMENT, bore_p::NUM_HOLES, bore_p::POSITION_INC,
                          bore_p::Z_INC, bore_p::RAPID_DEPTH_INC, bore_p::SKIP_LIST,
                          bore_p::ARRAY_COUNT, bore_p::PLUNGE_RATE};
// Tapping has no plunge rate of its own, as its feed follows from speed and threads. The -1 is not
// a usable offset, so plunge_rate must not be read for this family.
const hole_fields TAP = {tap_p::POSITION, tap_p::SURFACE, tap_p::RAPID_DEPTH, tap_p::DEPTH,
                         tap_p::DWELL, tap_p::BHC_RADIUS, tap_p::BHC_START_ANGLE,
                         tap_p::ARRAY_INCREMENT, tap_p::NUM_HOLES, tap_p::POSITION_INC,
                         tap_p::Z_INC, tap_p::RAPID_DEPTH_INC, tap_p::SKIP_LIST,
                         tap_p::ARRAY_COUNT, -1};

// The holes of a single, bolt-hole or array pattern in cutting order.
struct hole_list {
    // The two arrays take 64 KB, which is why users allocate the list on the heap and not on the
    // stack.
    double x[4096], y[4096];
    int count = 0;
};

void pattern_holes(const vtx_operation* op, const hole_fields& f, int pattern, hole_list& out) {
    double p[2];
    for (int axis = 0; axis < 2; ++axis) {
        p[axis] = vec(op, f.position, axis);
        // A relative position starts from where the operation starts. Arrays ignore the flags, so
        // their position is absolute.
        if (pattern != 2 && vp_u8(op, f.position_inc + axis)) p[axis] += op->start[axis];
    }
    out.count = 0;
    auto add = [&](double x, double y) {
        // Holes beyond the 4096th are dropped without an error, which keeps the arrays within
        // bounds.
        if (out.count < 4096) out.x[out.count] = x, out.y[out.count] = y, ++out.count;
    };
    if (pattern == 0) {
        const bool incremental = vp_u8(op, f.position_inc) || vp_u8(op, f.position_inc + 1);
        // In a relative single pattern the position doubles as the step between holes. From X 1.0
        // with a relative X of 0.5 and three holes, the holes are at 1.5, 2.0 and 2.5. An absolute
        // position gives one hole whatever the count, and a relative count below 1 is raised to 1.
        const int holes = incremental ? std::max<int>(1, vp_i16(op, f.num_holes)) : 1;
        double x = p[0], y = p[1];
        for (int j = 0; j < holes; ++j) {
            add(x, y);
            if (vp_u8(op, f.position_inc)) x += vec(op, f.position, 0);
            if (vp_u8(op, f.position_inc + 1)) y += vec(op, f.position, 1);
        }
    } else if (pattern == 1) {
        const int holes = vp_i16(op, f.num_holes);
        const double radius = vp_f64(op, f.bhc_radius);
        const double start = vp_f64(op, f.bhc_start_angle);
        for (int j = 0; j < holes; ++j) {
            // The holes are spread evenly over the full circle, counterclockwise from the X axis.
            // Four holes starting at 30 degrees lie at 30, 120, 210 and 300. With a count of 0 the
            // loop does not run, so there is no division by zero.
            const double angle = (start + j * 360.0 / holes) * M_PI / 180.0;
            add(p[0] + radius * std::cos(angle), p[1] + radius * std::sin(angle));
        }
    } else {
        const int nx = vp_i16(op, f.array_count), ny = vp_i16(op, f.array_count + 2);
        const double dx = vec(op, f.array_increment, 0), dy = vec(op, f.array_increment, 1);
        for (int row = 0; row < ny; ++row)
            for (int k = 0; k < nx; ++k) {
                // Odd rows run backwards to avoid a long return move. With three columns the order
                // is 0, 1, 2 and then 2, 1, 0. Skip numbers follow this cutting order, so hole 4
                // is the last column of the second row.
                const int column = row % 2 == 0 ? k : nx - 1 - k;
                add(p[0] + column * dx, p[1] + row * dy);
            }
    }
}

// Knows only the single-hole types. Null for the others is what makes repeat_holes refuse bolt
// circles, arrays and nested repeats.
const hole_fields* fields_of(int type) {
    switch (type) {
    case VTX_DRILL: return &DRILL;
    case VTX_BORE: return &BORE;
    case VTX_TAP: return &TAP;
    default: return nullptr;
    }
}

// The holes of a repeat: those of the Drill, Bore and Tap operations of its
// block range in list order, each as its own single-hole pattern. Any other
// operation in the range refuses the repeat with the family's message.
int repeat_holes(const vtx_operation* op, const char* message, hole_list& out) {
    int first = 0, last = 0;
    vtx_op_block_refs(op, &first, &last);
    out.count = 0;
    hole_list* part = new hole_list;
    // The b > 0 test makes a range that starts at 0 an empty one. Only positions are taken from
    // the sources; depths, dwell and feed come from the repeat operation itself.
    for (int b = first; b <= last && b > 0; ++b) {
        const vtx_operation* source = vtx_op_at_block(VTX_LIST_PROGRAM, b);
        const hole_fields* f = source ? fields_of(source->operation_type) : nullptr;
        if (!f) {
            // The working list has to be released on this path too, as nothing else owns it.
            delete part;
            return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr(message));
        }
        pattern_holes(source, *f, 0, *part);
        for (int j = 0; j < part->count && out.count < 4096; ++j, ++out.count) {
            out.x[out.count] = part->x[j];
            out.y[out.count] = part->y[j];
        }
    }
    delete part;
    return 0;
}

// Hole numbers start at 1, so an unused entry of 0 matches no hole. The list is searched as a
// whole and needs no order.
bool skipped(const vtx_operation* op, const hole_fields& f, int hole_number) {
    for (int i = 0; i < VTX_SKIP_ENTRIES; ++i)
        if (vp_i32(op, f.skip_list + 4 * i) == hole_number) return true;
    return false;
}

// Repeats also fall into the default of 0, but gen_holes collects their holes with repeat_holes
// and does not use this value for them.
int pattern_of(int type) {
    switch (type) {
    case VTX_DRILL_BHC: case VTX_BORE_BHC: case VTX_TAP_BHC: return 1;
    case VTX_DRILL_ARRAY: case VTX_BORE_ARRAY: case VTX_TAP_ARRAY: return 2;
    default: return 0;
    }
}

// A two-axis machine drills by hand: the program stops at every hole with a
// prompt naming the bottom Z, for every hole family (no canned cycle can
// move a Z that has no drive). The circle and incremental patterns go to the
// hole first and stop there; arrays and repeats stop ahead of the move that
// leaves a hole, and once more after the last. Every hole not skipped gets
// exactly one stop, at the hole.
int two_axis_holes(vtx_operation* op, const hole_fields& f, const hole_list& holes, double bottom,
                   bool pattern_moves) {
    double own[3] = {vm_last_position[0], vm_last_position[1], vm_last_position[2]};
    // The tracked position already has the repeat stack applied, and the rapid writer will apply
    // it again. Taking it out first keeps the Z at its present level.
    vm_unapply_repeat_stack(&own[0], &own[1], &own[2]);
    const double z = own[2];
    char number[40], prompt[sizeof vm_line_prefix];
    auto set_prompt = [&](int j) {
        double x = holes.x[j], y = holes.y[j], zb = bottom;
        // The prompt goes to the operator and not through a writer, so the stack must be applied
        // here for the bottom Z to match the actual hole.
        vm_apply_repeat_stack(&x, &y, &zb);
        std::snprintf(prompt, sizeof prompt,
                      get_translated_format("@@%s M0 ; Two Axis Drill\n",
                                            "@@%s M0 ; Two Axis Drill\n"),
                      vm_format_number(zb, number));
    };
    int status = vm_rapid(holes.x[0], holes.y[0], z);
    for (int j = 0; j < holes.count && status == 0; ++j) {
        if (pattern_moves) {
            // The stop is the prefix of a move to the hole where the tool already stands, and the
            // move to the next hole follows. A skipped hole is still passed over but gets no
            // prompt.
            if (!skipped(op, f, j + 1)) {
                set_prompt(j);
                std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "%s", prompt);
                status = vm_rapid(holes.x[j], holes.y[j], z);
            }
            if (status == 0 && j + 1 < holes.count)
                status = vm_rapid(holes.x[j + 1], holes.y[j + 1], z);
        } else if (j > 0) {
            // The stop for the previous hole leads the move to this one. That hole has index j - 1
            // and therefore number j. With three holes, the move to hole 2 carries the stop for
            // hole 1 and the move to hole 3 the stop for hole 2.
            if (!skipped(op, f, j)) {
                set_prompt(j - 1);
                std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "%s", prompt);
            }
            status = vm_rapid(holes.x[j], holes.y[j], z);
        }
        if (status == 0) vtx_post_flush(&status);
    }
    // No further move can carry the last hole's stop, so it is appended directly.
    if (status == 0 && holes.count > 0 && !pattern_moves && !skipped(op, f, holes.count)) {
        set_prompt(holes.count - 1);
        vtx_post_append(prompt);
    }
    return status;
}

// Common path of the three hole families: 0 drill, 1 bore, 2 tap. It works out the heights, checks
// the cycle's values, collects the holes, and writes one full cycle line followed by shorter ones.
// The cycle lines bypass the writers, so the repeat stack, prefix and H word are handled here.
int gen_holes(vtx_operation* op, const hole_fields& f, int family) {
    if (family == 0 && oneshot_mode) {
        // The one-shot's tool comes first.
        const int status = vm_call_tool(vm_current_values.cur_tool);
        if (status != 0) return status;
    }
    // Surface and R level can each be relative: the surface to the operation's start, the R level
    // to the surface. From a start Z of 0.1, a relative surface of -0.1 gives 0, a relative rapid
    // depth of 0.1 gives R 0.1, and a depth of 0.5 gives a bottom of -0.5.
    const double surface = vp_f64(op, f.surface) + (vp_u8(op, f.z_inc) ? op->start[2] : 0.0);
    const double r_level =
        vp_f64(op, f.rapid_depth) + (vp_u8(op, f.rapid_depth_inc) ? surface : 0.0);
    const double bottom = surface - vp_f64(op, f.depth);
    const double dwell = vp_f64(op, f.dwell);
    // Heights that are no numbers, or a tap's pecks that could not be
    // counted, are refused rather than written.
    if (!std::isfinite(bottom) || !std::isfinite(r_level))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Depth must be greater than 0"));
    if (family == 2 && vp_u8(op, tap_p::TAP_HEAD) == 2) {
        const double peck = vp_f64(op, tap_p::PECK_INCREMENT);
        // An increment of 0 or one that reaches the full depth means a single stroke, so no count
        // is needed. Others must give a count that can be run; a negative increment fails this
        // test as well.
        if (peck != 0.0 && peck < surface - bottom && !vm_step_count_ok(surface - bottom, peck))
            return vtx_post_error(
                VTX_POST_PROGRAM_ERROR,
                tr("Depth increment must be more than 0 and cannot exceed total depth"));
    }
    char code[120] = "";
    char number[40];
    int cycle = 0;
    std::string tap_words;
    const bool by_hand = vm_axis_mode == 2 && vm_get_writer_mode() == 0;
    if (by_hand) {
        // No cycle, so no cycle words to check, where the operator drills
        // by hand.
    } else if (family == 0) {
        const char type = char(vp_u8(op, drill_p::CYCLE_TYPE));
        // 'S' selects G83, and 'I' or 'W' selects G73. Other types depend on the dwell: G82 with
        // one and G81 without.
        cycle = type == 'S' ? 83 : (type == 'I' || type == 'W') ? 73 : dwell != 0.0 ? 82 : 81;
        if ((cycle == 83 || cycle == 73) && vp_f64(op, drill_p::PECK_INCREMENT) <= 0.0)
            return vtx_post_error(
                VTX_POST_PROGRAM_ERROR,
                tr("Depth increment must be more than 0 and cannot exceed total depth"));
    } else if (family == 1) {
        cycle = dwell != 0.0 ? 89 : 85;
    } else {
        const double threads = vp_f64(op, tap_p::THREADS);
        if (threads <= 0.0)
            return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                                  tr("Threads per unit must be greater than 0"));
        const int head = vp_u8(op, tap_p::TAP_HEAD);
        // Heads other than 2 compute their feed from the spindle speed, so a speed of 0 would give
        // a feed of 0. Head 2 writes the thread pitch and does not need the speed here.
        if (head != 2 && vm_spindle_speed == 0)
            return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                                  tr("Spindle speed must be greater than 0"));
        // A spindle running counterclockwise (code 4) selects G74, the left-hand cycle; otherwise
        // it is G84. The Spindle operation must therefore come before the tap in the program.
        cycle = vm_spindle_code == 4 ? 74 : 84;
        // With 20 threads per unit, head 2 gets a pitch of Q0.05. The other heads at 500
        // revolutions get a feed of 500 / 20 = F25.
        if (head == 2)
            tap_words = std::string("Q") + vm_format_number(1.0 / threads, number) + " ";
        else
            tap_words = std::string("F") + vm_format_number(vm_spindle_speed / threads, number) + " ";
    }
    hole_list* holes = new hole_list;
    const int t = op->operation_type;
    if (t == VTX_DRILL_REPEAT || t == VTX_BORE_REPEAT || t == VTX_TAP_REPEAT) {
        const char* message = family == 0   ? "Invalid operation in drill repeat"
                              : family == 1 ? "Invalid operation in bore repeat"
                                            : "Invalid operation in tap repeat";
        const int refused = repeat_holes(op, message, *holes);
        if (refused != 0) {
            delete holes;
            return refused;
        }
    } else {
        pattern_holes(op, f, pattern_of(t), *holes);
    }
    // Compensation has to be off for a hole cycle. The G40 goes into the prefix so that it stands
    // on its own line before the first move.
    if (vm_comp_code != 40 && vm_get_writer_mode() == 0)
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G40\n");
    vm_comp_code = 40;
    if (by_hand) {
        int status = holes->count > 0 ? two_axis_holes(op, f, *holes, bottom, pattern_of(t) != 2 &&
                                                                         t != VTX_DRILL_REPEAT &&
                                                                         t != VTX_BORE_REPEAT &&
                                                                         t != VTX_TAP_REPEAT)
                                      : 0;
        delete holes;
        if (status == 0) {
            vtx_post_append("G80\n");
            // The next motion must write its G word again after the G80.
            vm_last_motion_code = 255;
            vtx_post_flush(&status);
        }
        return status;
    }
    // This sets the initial level to which the cycle returns between holes. It goes to the first
    // hole in the list even when that hole is in the skip list.
    int status = holes->count > 0 ? vm_rapid(holes->x[0], holes->y[0], op->end[2]) : 0;
    if (status != 0) {
        delete holes;
        return status;
    }
    if (vm_get_writer_mode() == 0 && (cycle == 83 || cycle == 73)) {
        double& remembered = cycle == 83 ? last_g83_clearance : last_g73_clearance;
        const double clearance = vp_f64(op, drill_p::PECK_CLEARANCE);
        // The clearance setting stays in force on the control, so its line is written only when
        // the value differs from the last one. G83 and G73 remember theirs separately; using one
        // cycle does not change the other's.
        if (clearance != remembered) {
            std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G10 P%d R%s\n", cycle,
                          vm_format_number(clearance, number));
            remembered = clearance;
        }
    }
    vm_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    bool first = true;
    for (int j = 0; j < holes->count && status == 0; ++j) {
        if (skipped(op, f, j + 1)) continue;
        double x = holes->x[j], y = holes->y[j], z = bottom;
        // The stack is applied here because the line is built by hand. The results must not be
        // passed to a writer, which would apply it a second time.
        vm_apply_repeat_stack(&x, &y, &z);
        std::string line;
        if (first) {
            // The first line takes over the waiting prefix and clears it, so a G40 or clearance
            // line comes out once, ahead of the cycle.
            line += vm_line_prefix;
            vm_line_prefix[0] = 0;
        }
        if (family == 2 && vp_u8(op, tap_p::TAP_HEAD) == 1) {
            // The reversing head reverses itself: the hole is fed in and out
            // as a boring cycle with the operator's knobs locked.
            std::snprintf(code, sizeof code, "M109/1/2  ; %s\nG85",
                          tr("spindle and feedrate knobs disabled"));
            line += code;
        } else if (first || family == 2) {
            // Drill and bore cycles stay active, so their later holes need only X and Y. Taps
            // write the whole line for each hole.
            std::snprintf(code, sizeof code, "G%d", cycle);
            line += code;
        }
        line += std::string(" X") + vm_format_number(x, number);
        line += std::string(" Y") + vm_format_number(y, number) + " ";
        if (family == 2) line += tap_words;
        // A rigid tap with a peck increment shorter than the depth goes down
        // one increment per line, back to the R level between (G99), and to
        // the initial level after the last (G98).
        const double peck = family == 2 && vp_u8(op, tap_p::TAP_HEAD) == 2
                                ? vp_f64(op, tap_p::PECK_INCREMENT)
                                : 0.0;
        const double depth = surface - bottom;
        const bool pecking = peck > 0.0 && peck < depth;
        const double shift = z - bottom; // the repeat stack's move along Z
        if (pecking) {
            // The first peck stops one increment below the surface. The shift is added because the
            // surface has not been through the repeat stack, while z has.
            line += std::string("Z") + vm_format_number(surface - peck + shift, number) + " G99 ";
        } else if (first || family == 2) {
            line += std::string("Z") + vm_format_number(z, number) + " ";
        }
        if (first || family == 2) {
            line += std::string("R") + vm_format_number(r_level, number) + " ";
            // Drills and bores write a dwell only in the cycles that have one. For taps, head 0
            // writes the word even for 0, head 2 only for a nonzero dwell, and head 1 not at all.
            const bool dwell_word = (family == 0 && cycle == 82) || (family == 1 && cycle == 89) ||
                                    (family == 2 && vp_u8(op, tap_p::TAP_HEAD) != 1 &&
                                     (vp_u8(op, tap_p::TAP_HEAD) == 0 || dwell != 0.0));
            if (dwell_word) {
                vm_format_dwell(dwell, code);
                line += std::string(code) + " ";
            }
            if (family == 0 && (cycle == 83 || cycle == 73))
                line += std::string("Q") +
                        vm_format_number(vp_f64(op, drill_p::PECK_INCREMENT), number) + " ";
            if (family != 2) {
                line += std::string("F") + vm_format_number(vp_f64(op, f.plunge_rate), number);
                // The feed was written without vm_feed, so the remembered value is updated by
                // hand. Otherwise a later move could leave out an F word that it needs.
                vm_last_feed = vp_f64(op, f.plunge_rate);
            }
        }
        vtx_post_append(line.c_str());
        vm_flush_h_word();
        vtx_post_append("\n");
        if (pecking) {
            // Whole increments down to the bottom; a last short one ends there.
            const int steps = int(std::ceil(depth / peck - 1e-9));
            for (int k = 2; k <= steps; ++k) {
                const bool last = k == steps;
                const double level = last ? z : surface - k * peck + shift;
                std::string more = std::string(" X") + vm_format_number(x, number);
                more += std::string(" Y") + vm_format_number(y, number);
                more += std::string(" Z") + vm_format_number(level, number);
                more += last ? " G98\n" : "\n";
                vtx_post_append(more.c_str());
            }
        }
        // These are transformed coordinates, as the tracked position expects. Z is left alone
        // because the cycle returns to the initial level.
        vm_last_position[0] = x;
        vm_last_position[1] = y;
        first = false;
        vtx_post_flush(&status);
    }
    delete holes;
    if (status == 0 && vm_get_writer_mode() == 0) {
        // The executive's canned cycle ends where it began, at the initial
        // level, and the next motion word must be written again.
        vtx_post_append("G80\n");
        // The locked knobs were switched off for the reversing head, so they must be switched on
        // again after the last hole.
        if (family == 2 && vp_u8(op, tap_p::TAP_HEAD) == 1) {
            std::snprintf(code, sizeof code, "M108/1/2 ; %s\n",
                          tr("spindle and feedrate knobs enabled"));
            vtx_post_append(code);
        }
        vm_last_motion_code = 255;
        vtx_post_flush(&status);
    }
    return status;
}

int gen_drill(vtx_operation* op) {
    return gen_holes(op, DRILL, 0);
}
int gen_bore(vtx_operation* op) {
    return gen_holes(op, BORE, 1);
}
int gen_tap(vtx_operation* op) {
    return gen_holes(op, TAP, 2);
}

// ---- face ---------------------------------------------------------------------

int gen_face(vtx_operation* op) {
    // Facing runs on the tool's centre path, so active compensation is cancelled on a line ahead
    // of the first rapid.
    if (vm_comp_code != 40 && vm_get_writer_mode() == 0)
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G40\n");
    vm_comp_code = 40;
    double x0 = vec(op, face_p::POSITION, 0), y0 = vec(op, face_p::POSITION, 1);
    if (vp_u8(op, face_p::POSITION_INC)) x0 += op->start[0];
    if (vp_u8(op, face_p::POSITION_INC + 1)) y0 += op->start[1];
    double surface = vp_f64(op, face_p::SURFACE);
    // The home marker is not a height, so the start Z must not be added to it.
    if (vp_u8(op, face_p::Z_INC) && surface != VTX_Z_HOME) surface += op->start[2];
    const double length = vp_f64(op, face_p::LENGTH), width = vp_f64(op, face_p::WIDTH);
    const double depth = vp_f64(op, face_p::DEPTH), step = vp_f64(op, face_p::STEP);
    const double z_cut = (surface == VTX_Z_HOME ? vm_z_home_position : surface) - depth;
    // A two-axis machine goes to the cutting level at once (the operator's
    // Z move); the plunge that follows then stays at that level.
    const double z_start = vm_axis_mode == 2         ? z_cut
                           : surface == VTX_Z_HOME ? vm_z_home_position
                                                   : surface + machine_param(101);
    int status = vm_rapid(x0, y0, z_start);
    if (status != 0) return status;
    vm_incremental = 1;
    vm_feed(vm_axis_mode == 2 ? 3.0 : vp_f64(op, face_p::PLUNGE_RATE));
    if ((status = vm_feed_move(x0, y0, z_cut)) != 0) return status;
    vm_feed(vp_f64(op, face_p::FEEDRATE));
    if ((status = vm_feed_move(x0 + length, y0, z_cut)) != 0) return status;
    // The sign of the width says to which side the rows advance, while t counts upwards as a plain
    // distance.
    const double s = width < 0.0 ? -1.0 : 1.0;
    double t = 0.0;
    bool at_far_end = true;
    if (!std::isfinite(length) || !std::isfinite(depth) || !std::isfinite(width) ||
        (std::fabs(width) > 0.0 && !vm_step_count_ok(width, step)))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid step increment"));
    // Each round steps over at the present end and then cuts back to the other one. The min puts
    // the last row exactly on the edge: a width of 2.5 with a step of 1 gives rows at 0, 1, 2 and
    // 2.5. A width of 0 leaves the single row cut above.
    while (t < std::fabs(width)) {
        t = std::min(t + step, std::fabs(width));
        if ((status = vm_feed_move(at_far_end ? x0 + length : x0, y0 + s * t, z_cut)) != 0)
            return status;
        at_far_end = !at_far_end;
        if ((status = vm_feed_move(at_far_end ? x0 + length : x0, y0 + s * t, z_cut)) != 0)
            return status;
        vtx_post_flush(&status);
        if (status != 0) return status;
    }
    vm_incremental = 0;
    // Lifts straight up where the last row ended. After an odd number of rows that is the far end,
    // and a second rapid then goes to the operation's end.
    if ((status = vm_rapid(at_far_end ? x0 + length : x0, y0 + s * t, op->end[2])) != 0)
        return status;
    if (at_far_end) status = vm_rapid(op->end[0], op->end[1], op->end[2]);
    return status;
}


// ---- circular pocket ----------------------------------------------------------

// A pocket's passes and rings are counted from its depth and width: values
// that give no count it can run are refused with the entry check's message.
int refuse_counts(double depth, double dpp, double width, double stepover) {
    // Gives 0 when both counts can be run, or the error already posted. Callers must return a
    // nonzero result before they divide by these steps.
    if (!vm_step_count_ok(depth, dpp))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                              tr("Depth increment must be more than 0 and cannot exceed total depth"));
    if (!vm_step_count_ok(width, stepover))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Rough cut stepover must be greater than 0"));
    return 0;
}

// Arc direction of a cut type (1 Conventional G2, 2 Climb G3) under the
// stack's mirrors.
int cut_direction(int cut_type, int* status) {
    return vm_mirror_arc_direction(cut_type == 2 ? 3 : 2, 17, status);
}

// Cuts each depth pass from the centre outwards in growing rings and, if wanted, runs one
// finishing circle at full depth. In CUT_BITS the two lowest bits are the rough cut type, the next
// two the finish cut type, and 0x10 asks for the inside to be cleared.
int gen_circ_pocket(vtx_operation* op) {
    const int bits = vp_u8(op, cpoc_p::CUT_BITS);
    int status = 0;
    const int d = cut_direction(bits & 3, &status);
    if (status != 0) return vtx_post_error(status, vm_repeat_error);
    const double s1 = d == 2 ? 1.0 : -1.0;
    const bool finish = ((bits >> 2) & 3) != 0;
    const double f = finish ? vp_f64(op, cpoc_p::FINISH_AMOUNT) : 0.0;
    // R is the radius of the tool centre's path on the last rough ring. A diameter of 2.0 with a
    // 0.5 tool and 0.02 left for finishing gives 0.73. A negative value means that the tool does
    // not fit.
    const double R = (vp_f64(op, cpoc_p::DIAMETER) - vm_tracked_diameter) * 0.5 - f;
    if (R < 0.0) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid circular pocket"));
    const double depth = vp_f64(op, cpoc_p::DEPTH), dpp = vp_f64(op, cpoc_p::DEPTH_PER_PASS);
    const double stepover = vp_f64(op, cpoc_p::STEPOVER);
    // Without the Cleanout bit one ring is cut whatever the stepover.
    if (int refused = refuse_counts(depth, dpp, R, (bits & 0x10) ? stepover : std::max(R, 1.0)))
        return refused;
    int n = 0, p = 1;
    double s = 0.0;
    {
        vm_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        if (!(bits & 0x10) && parmgt(R, 0.0))
            n = 1;
        else if (stepover > 0.0)
            n = int(R / stepover + 0.9999);
        // Adding 0.9999 rounds up but ignores an excess below 0.0001 of a step. R 0.73 with a
        // stepover of 0.25 gives 3 rings, and s spreads them evenly at about 0.243. With R 0 there
        // are no rings, and p stays 1 for a plain plunge to depth.
        if (n > 0) {
            s = R / n;
            p = dpp > 0.0 ? int(depth / dpp + 0.9999) : 1;
        }
    }
    const double xc = op->end[0], yc = op->end[1], zc = op->end[2];
    if (zc == VTX_Z_HOME) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid circular pocket"));
    const double zs = zc - machine_param(101);
    const double rough = vp_f64(op, cpoc_p::ROUGH_FEED), plunge = vp_f64(op, cpoc_p::PLUNGE_RATE);
    const double corner = rough * machine_param(103) * 0.01;
    double dz = dpp, ys = yc, ye = yc;
    bool return_due = false;
    if (vm_axis_mode == 3 && vp_u8(op, cpoc_p::PLUNGE_TYPE) == 0) {
        // L is the length of one ramp stroke, and dz is changed to the depth it gains. A stroke of
        // up to R ends at the centre; a longer one is laid evenly about it. With R 1.0 and L 1.5
        // it runs from -0.75 to +0.75, so the tool must return to the centre afterwards.
        const double L = vm_ramp_steps(vp_f64(op, cpoc_p::PLUNGE_ANGLE), 2.0 * R, &dz);
        if (L > R) {
            ye = yc + L / 2.0;
            return_due = true;
        }
        ys = ye - L;
    }
    // The plunge loop subtracts dz until nothing is left, so a dz of 0 would never end it.
    if (dz <= 0.0) dz = depth > 0.0 ? depth : 1.0;
    if (vm_comp_code != 40 && vm_get_writer_mode() == 0)
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G40\n");
    vm_comp_code = 40;
    // Positions in the operation's own coordinates; the writers transform.
    double x = xc, y = ys, z = zc;
    auto feed_to = [&](double nx, double ny, double nz) {
        x = nx, y = ny, z = nz;
        return vm_feed_move(x, y, z);
    };
    auto arc_to = [&](double cx, double cy, double nx, double ny, int direction) {
        const double centre[3] = {cx, cy, z}, end[3] = {nx, ny, z};
        x = nx, y = ny;
        return vm_arc(centre, end, direction, 17);
    };
#define STEP(call)                                                                                 \
    do {                                                                                           \
        if ((status = (call)) != 0) return status;                                                 \
    } while (0)
    // A two-axis machine starts at the first pass's level (the operator's
    // Z move) and stays there for the plunge.
    const double first_z = vm_axis_mode == 2 ? zs - dpp : zc;
    STEP(vm_rapid(xc, ys, first_z));
    z = first_z;
    vm_incremental = 1;
    vm_feed(plunge);
    STEP(feed_to(xc, ys, vm_axis_mode == 2 ? first_z : zs));
    for (int k = 1; k <= p; ++k) {
        const double target = k == p ? zs - depth : zs - k * dpp;
        // The last pass takes what is left and lands exactly on the depth. With depth 0.5 and 0.2
        // per pass, the three passes take 0.2, 0.2 and 0.1.
        double rem = k == p ? depth - (k - 1) * dpp : dpp;
        // Each round returns level to the ramp start and then feeds down to the ramp end. rem is
        // the height still above the target, so with 0.2 to go and a dz of 0.1 the strokes end 0.1
        // above the target and then on it.
        while (rem > 0.0) {
            vm_feed(corner);
            STEP(feed_to(xc, ys, z));
            rem = std::max(rem - dz, 0.0);
            vm_feed(plunge);
            STEP(feed_to(xc, ye, target + rem));
        }
        if (return_due) {
            vm_feed(corner);
            STEP(feed_to(xc, yc, z));
        }
        if (n > 0) {
            vm_feed(corner);
            // A half circle leads from the centre to the top of the first ring, so the cut widens
            // gradually.
            STEP(arc_to(xc, yc + s / 2.0, xc, yc + s, d));
            for (int j = 1; j <= n - 1; ++j) {
                // The first ring cuts into solid material and keeps the slower corner feed. Rings
                // from the second on run at the rough feed.
                if (j == 2) vm_feed(rough);
                STEP(arc_to(xc, yc, xc - s1 * j * s, yc, d));
                const double e = (2 * j + 1) * s / 2.0;
                // After three quarters of ring j, this arc widens from its side to the top of ring
                // j + 1. The centre is shifted so that both ends are equally far from it: with s
                // 0.25 and j 1, the shift is 0.375 and the radius 0.625 from either end.
                STEP(arc_to(xc + s1 * e / j, yc, xc, yc + (j + 1) * s, d));
                vtx_post_flush(&status);
                if (status != 0) return status;
            }
            vm_feed(rough);
            STEP(arc_to(xc, yc, xc, yc + R, d));
        }
    }
    if (finish && f > 0.0) {
        const int fd = cut_direction(((bits >> 2) & 3) == 2 ? 2 : 1, &status);
        if (status != 0) return vtx_post_error(status, vm_repeat_error);
        const double s2 = fd == 2 ? 1.0 : -1.0;
        vm_feed(vp_f64(op, cpoc_p::FINISH_FEED));
        if (n > 0) {
            // e2 is the radius of an arc that passes through the top of the rough ring and the
            // side of the finish circle. With R 1.0 and f 0.1 it is 1.105, its centre lies 0.105
            // below the pocket's centre, and it ends 1.1 out to the side.
            const double e2 = ((R + f) / R + 1.0) * f / 2.0 + R;
            STEP(arc_to(xc, yc + R - e2, xc + s2 * (R + f), yc, fd));
        } else {
            // Without rough rings the tool is still at the centre and R is 0, so a half circle of
            // diameter f reaches the finish circle.
            STEP(arc_to(xc + s2 * f / 2.0, yc, xc + s2 * (R + f), yc, fd));
        }
        STEP(arc_to(xc, yc, xc + s2 * (R + f), yc, fd));
        STEP(arc_to(xc + s2 * (R + f) / 2.0, yc, xc, yc, fd));
    } else if (n > 0) {
        STEP(arc_to(xc, yc + R / 2.0, xc, yc, d));
    }
#undef STEP
    vm_incremental = 0;
    return vm_rapid(x, y, zc);
}

// ---- rectangular pocket ---------------------------------------------------------

// Prepares the cut of one side of a rectangular path towards the target
// (own coordinates): the side runs at feed up to w before the ring's edge
// at travel (axis 0 X, 1 Y; sign the direction) and the rest at the corner
// feed; a tool already past the edge runs the whole side at half feed.
int rect_pocket_step(double tx, double ty, double tz, double edge, double w, double feed,
                     int axis, double sign) {
    double cur[3] = {vm_last_position[0], vm_last_position[1], vm_last_position[2]};
    vm_unapply_repeat_stack(&cur[0], &cur[1], &cur[2]);
    // The tool is already beyond the ring's edge, so there is no full-speed part to cut. Only the
    // feed is set, and the caller makes the move.
    if ((cur[axis] - edge) * sign > 0.0) {
        vm_feed(feed * 0.5);
        return 0;
    }
    vm_feed(feed);
    const double target = axis == 0 ? tx : ty;
    // With the edge at 5.0, w 0.5 and travel towards plus, the tool feeds to 4.5 at full feed, and
    // the remaining 0.5 is left for the caller at the corner feed. A target short of that point is
    // run at full feed throughout.
    if ((target - (edge - sign * w)) * sign > 0.0) {
        const double stop = edge - sign * w;
        const int status = vm_feed_move(axis == 0 ? stop : tx, axis == 1 ? stop : ty, tz);
        if (status != 0) return status;
        vm_feed(feed * machine_param(103) * 0.01);
    }
    return 0;
}

int gen_rect_pocket(vtx_operation* op) {
    const int bits = vp_u8(op, rpoc_p::CUT_BITS);
    int status = 0;
    const int d = cut_direction(bits & 3, &status);
    if (status != 0) return vtx_post_error(status, vm_repeat_error);
    const double s1 = d == 2 ? 1.0 : -1.0;
    const double rt = vm_tracked_diameter * 0.5;
    const double A = std::fabs(vp_f64(op, rpoc_p::LENGTH)), B = std::fabs(vp_f64(op, rpoc_p::WIDTH));
    const bool finish = ((bits >> 2) & 3) != 0;
    const double f = finish ? vp_f64(op, rpoc_p::FINISH_AMOUNT) : 0.0;
    const double off = f + rt;
    // h is how far the tool centre can move from the middle line towards the long walls. A 4 by 2
    // pocket with a 0.5 tool and 0.02 for finishing gives 1 - 0.27 = 0.73.
    const double h = std::min(A, B) / 2.0 - off;
    const double xc = op->end[0], yc = op->end[1], zc = op->end[2];
    if (h < 0.0 || zc == VTX_Z_HOME)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid rectangular pocket"));
    const double depth = vp_f64(op, rpoc_p::DEPTH), dpp = vp_f64(op, rpoc_p::DEPTH_PER_PASS);
    const double stepover = vp_f64(op, rpoc_p::STEPOVER);
    if (int refused = refuse_counts(depth, dpp, h, stepover)) return refused;
    double cr = vp_f64(op, rpoc_p::CORNER_RADIUS);
    bool arcs;
    int n = 0, q = 0, p = 1;
    double s = 0.0;
    {
        vm_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        // A corner cannot be tighter than the tool, so a smaller radius is raised to the tool's.
        // The tool then forms the corner by itself and no arcs are needed.
        if (parmle(cr, rt)) cr = rt;
        arcs = parmne(cr, rt);
        if (stepover > 0.0 && h > 0.0) n = int(h / stepover + 0.9999);
        if (n > 0) s = h / n;
        // q counts the outer rings whose corners must be rounded to stay within the wall's corner
        // radius. With a corner radius of 0.5, off 0.27 and s 0.243, only the outermost ring needs
        // arcs; the inner ones have square corners.
        if (s > 0.0 && arcs) q = int(std::max((cr - off) / s + 0.9999, 0.0));
        q = std::min(q, n);
        p = dpp > 0.0 ? std::max(int(depth / dpp + 0.9999), 1) : 1;
    }
    // Half sizes of the slot left inside the rings. One of them comes to 0, because the rings use
    // up the whole of h on the short side; the 4 by 2 pocket above keeps a slot from -1.0 to +1.0
    // along X.
    const double a0 = A / 2.0 - off - n * s, a1 = B / 2.0 - off - n * s;
    const double zs = zc - machine_param(101);
    const double rough = vp_f64(op, rpoc_p::ROUGH_FEED), plunge = vp_f64(op, rpoc_p::PLUNGE_RATE);
    const double corner = rough * machine_param(103) * 0.01;
    // The ramp runs along the long axis and ends at the slot's first end.
    const bool long_y = B > A;
    double dz = dpp > 0.0 ? dpp : depth;
    double rs[2] = {xc, yc}, re[2] = {xc, yc};
    bool ramp = false;
    if (vm_axis_mode == 3 && vp_u8(op, rpoc_p::PLUNGE_TYPE) == 0) {
        // The stroke may reach from one slot end to the rough path at the opposite wall, 2.73 in
        // the same example. A result of 0 leaves both ramp points at the centre for a straight
        // plunge.
        const double L = vm_ramp_steps(vp_f64(op, rpoc_p::PLUNGE_ANGLE),
                                       std::max(A, B) / 2.0 - off + std::max(a0, a1), &dz);
        if (L > 0.0) {
            ramp = true;
            if (long_y) {
                re[1] = yc - a1;
                rs[1] = yc - a1 + L;
            } else {
                re[0] = xc + s1 * a0;
                rs[0] = xc + s1 * a0 - s1 * L;
            }
        }
    }
    if (dz <= 0.0) dz = depth > 0.0 ? depth : 1.0;
    if (vm_comp_code != 40 && vm_get_writer_mode() == 0)
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G40\n");
    vm_comp_code = 40;
    double z = zc;
    auto feed_to = [&](double nx, double ny) { return vm_feed_move(nx, ny, z); };
    auto arc_to = [&](double cx, double cy, double nx, double ny, int direction) {
        const double centre[3] = {cx, cy, z}, end[3] = {nx, ny, z};
        return vm_arc(centre, end, direction, 17);
    };
#define STEP(call)                                                                                 \
    do {                                                                                           \
        if ((status = (call)) != 0) return status;                                                 \
    } while (0)
    // One side towards (tx, ty) along an axis, at feed up to w before the
    // edge and at the corner feed from there.
    auto side = [&](double tx, double ty, int axis, double edge, double w, double feed) {
        double own[3] = {vm_last_position[0], vm_last_position[1], z};
        // The direction of travel comes from the tool's real position, which must first be brought
        // back to the operation's own coordinates to compare with the target.
        vm_unapply_repeat_stack(&own[0], &own[1], &own[2]);
        const double sign = ((axis == 0 ? tx : ty) - own[axis]) >= 0.0 ? 1.0 : -1.0;
        int st = rect_pocket_step(tx, ty, z, edge, w, feed, axis, sign);
        if (st == 0) st = feed_to(tx, ty);
        return st;
    };
    // A path of half sizes hx (signed for X) and hy with the wall's corner
    // arcs about the corner centres, from and back to its top left start.
    auto arc_ring = [&](double hx, double hy, double sx, int direction, double w, double feed,
                        double corner_feed, bool with_arcs) {
        // hx and cx carry the sign of sx, so one table of legs serves both cutting directions: the
        // minus sign mirrors the whole path in X.
        const double cx = sx * (A / 2.0 - cr), cy = B / 2.0 - cr;
        int st = 0;
        vm_feed(corner_feed);
        if ((st = feed_to(xc - hx, yc + cy)) != 0) return st;
        struct leg {
            double ccx, ccy, ax, ay; // corner centre, arc end (side start)
            double tx, ty;           // side end (next arc start)
            int axis;
            double edge;
        };
        // The legs are in cutting order, and each side ends where the next corner's arc begins.
        // Changing one row means adjusting its neighbours too.
        const leg legs[4] = {
            {xc - cx, yc + cy, xc - cx, yc + hy, xc + cx, yc + hy, 0, xc + hx},
            {xc + cx, yc + cy, xc + hx, yc + cy, xc + hx, yc - cy, 1, yc - hy},
            {xc + cx, yc - cy, xc + cx, yc - hy, xc - cx, yc - hy, 0, xc - hx},
            {xc - cx, yc - cy, xc - hx, yc - cy, xc - hx, yc + cy, 1, yc + hy},
        };
        for (const leg& l : legs) {
            // Without arcs the corner radius equals the tool radius. On the finish path the arc's
            // two ends then fall on the same corner point, so there is nothing to cut between
            // them.
            if (with_arcs) {
                vm_feed(corner_feed);
                if ((st = arc_to(l.ccx, l.ccy, l.ax, l.ay, direction)) != 0) return st;
            }
            if ((st = side(l.tx, l.ty, l.axis, l.edge, w, feed)) != 0) return st;
        }
        return 0;
    };
    // A two-axis machine starts at the first pass's level (the operator's
    // Z move) and has no plunge of its own.
    STEP(vm_rapid(rs[0], rs[1], vm_axis_mode == 2 ? zs - dpp : zc));
    vm_incremental = 1;
    vm_feed(plunge);
    if (vm_axis_mode == 2) {
        z = zs - dpp;
    } else {
        z = zs;
        STEP(feed_to(rs[0], rs[1]));
    }
    for (int k = 1; k <= p; ++k) {
        const double target = k == p ? zs - depth : zs - k * dpp;
        double rem = k == p ? depth - (k - 1) * dpp : dpp;
        while (rem > 0.0) {
            vm_feed(corner);
            STEP(feed_to(rs[0], rs[1]));
            rem = std::max(rem - dz, 0.0);
            vm_feed(plunge);
            z = target + rem;
            STEP(feed_to(re[0], re[1]));
        }
        vm_feed(corner);
        // A ramp already ends at the slot's first end. After a straight plunge the tool is at the
        // centre and has to be fed there first. The move after this one opens the slot along its
        // full length.
        if (!ramp) STEP(feed_to(xc + s1 * a0, yc - a1));
        STEP(feed_to(xc - s1 * a0, yc + a1));
        for (int j = 1; j <= n; ++j) {
            const double dx = s1 * (a0 + j * s), dy = a1 + j * s;
            // The inner n - q rings are plain rectangles, each started at its own corner with a
            // feed outwards. The outer q rings go through arc_ring.
            if (j <= n - q) {
                vm_feed(corner);
                STEP(feed_to(xc - dx, yc + dy));
                STEP(side(xc + dx, yc + dy, 0, xc + dx, s, rough));
                STEP(side(xc + dx, yc - dy, 1, yc - dy, s, rough));
                STEP(side(xc - dx, yc - dy, 0, xc - dx, s, rough));
                STEP(side(xc - dx, yc + dy, 1, yc + dy, s, rough));
            } else {
                STEP(arc_ring(dx, dy, s1, d, s, rough, corner, true));
            }
            vtx_post_flush(&status);
            if (status != 0) return status;
        }
        vm_feed(rough);
        // Back to the centre at the end of each pass, so that the next plunge or the final lift
        // starts from a known point.
        STEP(feed_to(xc, yc));
    }
    if (finish && f > 0.0) {
        const int fd = cut_direction(((bits >> 2) & 3) == 2 ? 2 : 1, &status);
        if (status != 0) return vtx_post_error(status, vm_repeat_error);
        const double s2 = fd == 2 ? 1.0 : -1.0;
        const double finish_feed = vp_f64(op, rpoc_p::FINISH_FEED);
        // The finish path runs once, after the last pass, with its own direction and feed. It lies
        // one tool radius from the wall, and f serves as the length slowed down before each
        // corner.
        STEP(arc_ring(s2 * (A / 2.0 - rt), B / 2.0 - rt, s2, fd, f, finish_feed,
                      finish_feed * machine_param(103) * 0.01, arcs));
        vm_feed(finish_feed);
        STEP(feed_to(xc, yc));
    }
#undef STEP
    vm_incremental = 0;
    return vm_rapid(xc, yc, zc);
}

// ---- rotary axis ------------------------------------------------------------------

int gen_rotary(vtx_operation* op) {
    int status = 0;
    if (vm_rotary_enabled) {
        double value = vp_f64(op, rotary_p::ROTARY_ANGLE);
        // A relative angle adds to the tracked one, so the tracked value is a running total and is
        // not wrapped at 360. From 270 a relative 180 gives 450.
        if (vp_u8(op, rotary_p::ANGLE_INC)) value += vm_last_position[3];
        vm_last_position[3] = value;
        char number[40];
        const char c = axis_letter(3);
        append_format("G0 %c%s ", (c >= 'A' && c <= 'Z') ? c : 'A', vm_format_number(value, number));
        // The G0 has just been written by hand, so it is recorded as the current motion code for
        // the rapid that follows.
        vm_last_motion_code = 0;
        status = vm_rapid(op->end[0], op->end[1], op->end[2]);
    }
    vtx_post_append("\n");
    return status;
}

} // namespace

// Splits a plunge into ramp strokes. On entry *depth is the depth of one plunge; on success it
// becomes the depth per stroke, and the stroke length is returned. A result of 0 means a straight
// plunge and leaves *depth unchanged.
double vm_ramp_steps(double angle, double available_length, double* depth) {
    vm_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    // An angle of 0 would divide by zero, so it is taken as a slope of 1, which is 45 degrees.
    const double slope = parmzero(angle) ? 1.0 : std::tan(angle * M_PI / 180.0);
    const double total = *depth / slope;
    // No length to ramp along (none, or no number) leaves the straight
    // plunge too; the stroke count then stays within ten.
    if (!(total > 0.0) || !(available_length > 0.0) || total > 10.0 * available_length)
        return 0.0;
    // A depth of 0.2 at 5 degrees needs a ramp of about 2.29. With 1.0 available, that makes three
    // strokes of 0.76, each 0.067 deep. The added round-off keeps a ramp that fits exactly from
    // being split once more.
    const int strokes = int(std::ceil(total / (available_length + georoundoff)));
    *depth /= strokes;
    return total / strokes;
}

// Indexed by operation type, so the position of an entry is what assigns it and the order must not
// change. Entries left off the end would become null without a compiler error.
const vm_generator vm_generators[VTX_TYPE_COUNT] = {
    gen_nothing,         // 0
    gen_rapid,           // 1 Rapid Traverse
    gen_linear,          // 2 Linear
    gen_arc,             // 3 Arc
    gen_comment,         // 4 Comment
    gen_cutter_comp,     // 5 Cutter Comp
    gen_drill,           // 6 Drill
    gen_drill,           // 7 Drill Bolt Holes
    gen_bore,            // 8 Bore
    gen_bore,            // 9 Bore Bolt Holes
    gen_tap,             // 10 Tap
    gen_tap,             // 11 Tap Bolt Holes
    gen_face,            // 12 Face
    gen_rect_pocket,     // 13 Rectangular Pocket
    gen_circ_pocket,     // 14 Circular Pocket
    vm_gen_frame,        // 15 Frame
    gen_fixed_code,      // 16
    gen_spindle_coolant, // 17 Spindle CW
    gen_spindle_coolant, // 18 Spindle CCW
    gen_fixed_code,      // 19 Spindle Off
    gen_tool_change,     // 20 Tool Change
    gen_spindle_coolant, // 21 Coolant
    gen_fixed_code,      // 22
    gen_fixed_code,      // 23 Clamp On
    gen_fixed_code,      // 24 Clamp Off
    gen_header,          // 25 Header
    gen_end,             // 26 End of Program
    gen_arc,             // 27
    gen_fixed_code,      // 28 Go to Z Home
    gen_mg_codes,        // 29 M & G Codes
    vm_gen_repeat,       // 30 Repeat to Depth
    nullptr,             // 31
    vm_gen_repeat,       // 32 Repeat
    vm_gen_repeat,       // 33 Mirror
    vm_gen_repeat,       // 34 Rotate
    vm_gen_repeat,       // 35
    gen_rotary,          // 36 Move Rotary Axis
    vm_gen_thread_mill,  // 37 Thread Dazi
    cleanout_generate,   // 38 Pocket Cleanout
    cleanout_generate,   // 39 End Pocket Cleanout
    gen_drill,           // 40 Drill Array
    gen_drill,           // 41 Drill Repeat
    gen_bore,            // 42 Bore Array
    gen_bore,            // 43 Bore Repeat
    gen_tap,             // 44 Tap Array
    gen_tap,             // 45 Tap Repeat
    nullptr,             // 46
    nullptr,             // 47
    nullptr,             // 48
    gen_rapid,           // 49 island start
};

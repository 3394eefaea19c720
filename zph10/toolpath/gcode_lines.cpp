#include "zph10/setup/machine_params.h"
#include "zph10/toolpath/gcode_lines.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/units_counts.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/pocket_cleanout.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/operation_lists.h"

double vm_last_position[4];
int vm_motion_code;
int vm_last_motion_code = 255;
int vm_last_plane = 17;
int vm_incremental;
int vm_last_incremental;
double vm_last_feed = -1.0;
double vm_stack_angle;
double vm_tracked_feed, vm_tracked_diameter, vm_tracked_length;
int vm_current_tool, vm_spindle_code = 5, vm_coolant_code = 9, vm_comp_code = 40;
unsigned vm_spindle_speed;
char vm_line_prefix[100];
char vm_line_suffix[100];
char vm_pending_h_word[100];
uint8_t vm_capture_moves;
int vm_waterjet_contouring;
double dxf_pierce_time;
double dxf_z_height;
uint8_t dxf_abrasive;

namespace {

int writer_mode;

// A number that prints as zero is written without a sign: a value a hair
// below zero and one a hair above give the same word.
void drop_sign_of_zero(char* text) {
    if (text[0] != '-' || std::strspn(text + 1, "0.") != std::strlen(text + 1)) return;
    std::memmove(text, text + 1, std::strlen(text));
}

char letter(int axis) {
    const char fallback = "XYZA"[axis];
    const char c = axis_letter(axis);
    return (c >= 'A' && c <= 'Z' && c != 'N') ? c : fallback;
}

bool parm2_bit(int bit) {
    return (long(machine_param(2)) >> bit) & 1;
}

// The value at the output's decimals as "%.*f" writes it in the C locale,
// nul-terminated in out: the exact conversion without the formatted
// print's machinery, as a large post writes millions of these.
void output_decimals(double value, char out[40]) {
    const int decimals = vtx_units_index() == 0 ? 4 : 3;
    const std::to_chars_result r = std::to_chars(out, out + 39, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) *r.ptr = 0;
    else std::snprintf(out, 40, "%.*f", decimals, value); // too long: cut as the print cuts it
}

double round_to_output(double value) {
    char text[40];
    output_decimals(value, text);
    double rounded = 0;
    const size_t length = std::strlen(text);
    if (length < 39 && std::from_chars(text, text + length, rounded).ec == std::errc()) return rounded;
    return std::strtod(text, nullptr);
}

// A position the machine's counters cannot hold refuses the program, so
// that no job is left that the control stops in; the message shows the
// word (or the point) that reaches too far. The refusal stays for the rest
// of the post, whatever a generator does with it.
int refuse_reach(char word, double shown) {
    char number[40], text[sizeof vtx_post_error_msg];
    std::snprintf(text, sizeof text,
                  get_translated_format("Position beyond the machine's reach - %c%s",
                                        "Position beyond the machine's reach - %c%s"),
                  word, vm_format_number(shown, number));
    const int status = vtx_post_error(VTX_POST_PROGRAM_ERROR, text);
    vtx_post_fail(status);
    return status;
}

bool position_fits(int axis, double position) {
    return units_fit_counts(position * units_factor(vtx_units_code(), machine_default_units()), axis);
}

// A word no program line can state or whose position the machine's counters
// cannot hold (a drawing moved far by its zero).
int refuse_beyond_reach(int axis, double written, double position) {
    if (std::fabs(written) <= parse_linear_limit() && (axis > 2 || position_fits(axis, position))) return 0;
    return refuse_reach(axis > 2 ? "IJK"[axis - 3] : letter(axis), written);
}

// An arc reaches beyond its ends where it passes one of its circle's four
// extremes in its plane (axes c0, c1; counter-clockwise from c0 to c1 when
// `ccw`): each extreme it passes must fit the counters as its ends do.
int refuse_bulge_beyond_reach(const double centre[3], const double start[3], const double end[3],
                              int c0, int c1, bool ccw) {
    const double r = std::hypot(end[c0] - centre[c0], end[c1] - centre[c1]);
    const double two_pi = 2.0 * M_PI;
    const double a_start = std::atan2(start[c1] - centre[c1], start[c0] - centre[c0]);
    const double a_end = std::atan2(end[c1] - centre[c1], end[c0] - centre[c0]);
    double sweep = std::fmod((ccw ? a_end - a_start : a_start - a_end) + 2.0 * two_pi, two_pi);
    if (sweep == 0.0) sweep = two_pi; // a full circle
    for (int k = 0; k < 4; ++k) {
        const double at = k * M_PI / 2.0;
        const double from_start = std::fmod((ccw ? at - a_start : a_start - at) + 2.0 * two_pi, two_pi);
        if (from_start > sweep) continue;
        const int c = k % 2 == 0 ? c0 : c1;
        const double extreme = centre[c] + (k < 2 ? r : -r);
        if (!position_fits(c, extreme)) return refuse_reach(letter(c), extreme);
    }
    return 0;
}

// " X1.5" words of a move or arc end; returns whether any was made. The H
// word rides after Z; a Z Home target writes M25 on a line of its own.
struct end_words {
    std::string xyz;
    std::string m25;
    int status = 0; // a word beyond reach
};

// The target at the output's decimals; the last position keeps the rounded
// values, so incremental words add up to the absolute positions exactly.
end_words make_end_words(double target[3]) {
    for (int axis = 0; axis < 3; ++axis)
        if (target[axis] != VTX_Z_HOME) target[axis] = round_to_output(target[axis]);
    end_words w;
    const bool z_home = target[2] == VTX_Z_HOME;
    if (vm_incremental && vm_last_position[2] == VTX_Z_HOME && !z_home) vm_incremental = 0;
    char number[40];
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 2 && (z_home || vm_axis_mode == 2)) continue;
        double value = target[axis];
        if (vm_incremental) {
            double base = vm_last_position[axis];
            if (axis == 2 && base == VTX_Z_HOME) base = vm_z_home_position;
            value -= base;
        }
        if (!w.status) w.status = refuse_beyond_reach(axis, value, target[axis]);
        w.xyz += ' ';
        w.xyz += letter(axis);
        w.xyz += vm_format_number(value, number);
        if (axis == 2) {
            w.xyz += vm_pending_h_word;
            vm_pending_h_word[0] = 0;
        }
    }
    if (z_home) {
        w.m25 = std::string("M25 ") + vm_pending_h_word;
        vm_pending_h_word[0] = 0;
        if (!w.xyz.empty()) w.m25 += '\n';
    }
    return w;
}

void finish_line(bool wrote) {
    if (wrote) {
        vtx_post_append(vm_line_suffix);
        vtx_post_append("\n");
        vm_line_suffix[0] = 0;
    }
}

int write_move(const double target_in[3]) {
    double target[3] = {target_in[0], target_in[1], target_in[2]};
    const bool had_prefix = vm_line_prefix[0] != 0;
    vtx_post_append(vm_line_prefix);
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    end_words w = make_end_words(target);
    if (w.status) return w.status;
    vtx_post_append(w.m25.c_str());
    std::string line;
    if (!w.xyz.empty()) {
        if (vm_motion_code != vm_last_motion_code) {
            line += "G" + std::to_string(vm_motion_code);
            vm_last_motion_code = vm_motion_code;
        }
        if (vm_incremental != vm_last_incremental) {
            line += " G" + std::to_string(90 + vm_incremental);
            vm_last_incremental = vm_incremental;
        }
        line += w.xyz;
    }
    vtx_post_append(line.c_str());
    finish_line(had_prefix || !w.xyz.empty() || !w.m25.empty());
    for (int axis = 0; axis < 3; ++axis)
        vm_last_position[axis] = target[axis];
    return 0;
}

// The start and end were rounded to the output's decimals, each by up to
// half a unit in the last place, and the generator's end may itself be a
// little off its circle: the control refuses an arc whose end is off its
// circle. The centre goes to the nearest point on the perpendicular bisector
// of the rounded chord, so the posted centre is equally far from both ends
// (up to the centre words' own rounding). A start equal to its end (a full
// circle) keeps its centre.
void centre_on_rounded_chord(double centre[3], const double start_in[3], const double end[3],
                             int normal) {
    const int c0 = normal == 0 ? 1 : 0, c1 = normal == 2 ? 1 : 2;
    double start[3] = {start_in[0], start_in[1], start_in[2]};
    if (start[2] == VTX_Z_HOME) start[2] = vm_z_home_position;
    const double d0 = end[c0] - start[c0], d1 = end[c1] - start[c1];
    const double chord2 = d0 * d0 + d1 * d1;
    if (chord2 < 1e-12) return;
    const double m0 = (start[c0] + end[c0]) / 2, m1 = (start[c1] + end[c1]) / 2;
    // Take away the centre's component along the chord, measured from the
    // chord's midpoint.
    const double along = ((centre[c0] - m0) * d0 + (centre[c1] - m1) * d1) / chord2;
    centre[c0] -= along * d0;
    centre[c1] -= along * d1;
}

int write_arc(const double centre_in[3], const double end_in[3], int direction, int plane) {
    double end[3] = {end_in[0], end_in[1], end_in[2]};
    const bool had_prefix = vm_line_prefix[0] != 0;
    vtx_post_append(vm_line_prefix);
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    end_words w = make_end_words(end);
    if (w.status) return w.status;
    vtx_post_append(w.m25.c_str());
    double centre[3] = {centre_in[0], centre_in[1], centre_in[2]};
    const bool rotated = !parmzero(vm_stack_angle);
    const int normal = plane == 17 ? 2 : plane == 18 ? 1 : 0;
    if (!rotated) {
        centre[normal] = vm_last_position[normal];
        centre_on_rounded_chord(centre, vm_last_position, end, normal);
    }
    std::string ijk;
    char number[40];
    const bool absolute_centre = parm2_bit(0) && !vm_incremental;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == 2 && vm_axis_mode == 2) continue;
        double base = vm_last_position[axis];
        if (axis == 2 && base == VTX_Z_HOME) base = vm_z_home_position;
        if (parmeq(centre[axis], base)) continue;
        const double value = absolute_centre ? centre[axis] : centre[axis] - base;
        if (const int status = refuse_beyond_reach(3 + axis, value, centre[axis])) return status;
        ijk += ' ';
        ijk += "IJK"[axis];
        ijk += vm_format_number(value, number);
    }
    {
        double start[3] = {vm_last_position[0], vm_last_position[1], vm_last_position[2]};
        double stop[3] = {end[0], end[1], end[2]};
        for (double* p : {start, stop})
            if (p[2] == VTX_Z_HOME) p[2] = vm_z_home_position;
        // The plane's axes; ZX views the arc from -Y, so its turn is the
        // other way round.
        const int c0 = normal == 0 ? 1 : 0, c1 = normal == 2 ? 1 : 2;
        if (const int status = refuse_bulge_beyond_reach(centre, start, stop, c0, c1, (direction == 3) != (plane == 18)))
            return status;
    }
    std::string line;
    const bool words = !w.xyz.empty() || !ijk.empty();
    if (words && direction != vm_last_motion_code) {
        line += "G" + std::to_string(direction);
        vm_last_motion_code = direction;
    }
    if (rotated) {
        char text[60];
        if (plane == 17) {
            std::snprintf(text, sizeof text, " G17");
            vm_last_plane = 17;
        } else {
            char angle[40];
            std::snprintf(angle, sizeof angle, "%lf", vm_stack_angle);
            drop_sign_of_zero(angle);
            std::snprintf(text, sizeof text, plane == 19 ? " G119 Q%s" : " G118 P%s", angle);
            vm_last_plane = plane == 19 ? 119 : 118;
        }
        line += text;
    } else if (words && plane != vm_last_plane) {
        line += " G" + std::to_string(plane);
        vm_last_plane = plane;
    }
    if (words && vm_incremental != vm_last_incremental) {
        line += " G" + std::to_string(90 + vm_incremental);
        vm_last_incremental = vm_incremental;
    }
    line += w.xyz + ijk;
    vtx_post_append(line.c_str());
    finish_line(had_prefix || words || !w.m25.empty());
    for (int axis = 0; axis < 3; ++axis)
        vm_last_position[axis] = end[axis];
    return 0;
}

void write_feed(double rate) {
    if (rate <= 0.0) return;
    vm_tracked_feed = rate;
    if (rate != vm_last_feed) {
        char number[40];
        std::snprintf(vm_line_suffix, sizeof vm_line_suffix, " F%s", vm_format_number(rate, number));
        vm_last_feed = rate;
    }
}

void write_dwell(double seconds) {
    if (vm_line_prefix[0]) {
        vtx_post_append(vm_line_prefix);
        vtx_post_append("\n");
        vm_line_prefix[0] = 0;
    }
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    if (parmzero(seconds)) return;
    char word[40], line[160];
    vm_format_dwell(seconds, word);
    std::snprintf(line, sizeof line, "G4 %s ; %s\n", word, tr("pause for dwell"));
    vtx_post_append(line);
}

const tool_record_t* tool_record(int tool) {
    if (!tool_library || tool < 0 || tool >= TOOL_COUNT) return nullptr;
    return &tool_library->tools[tool];
}

float offset_of(const float* table, int number) {
    return (number >= 0 && number < TOOL_COUNT) ? table[number] : 0.0f;
}

void keep_tool_offsets(int d_number, int h_number) {
    if (!tool_library) return;
    vm_tracked_diameter = offset_of(tool_library->diameter_offsets, d_number);
    vm_tracked_length = offset_of(tool_library->length_offsets, h_number);
}

int write_tool(int tool, int d_number, int h_number, char change_flag) {
    keep_tool_offsets(d_number, h_number);
    vtx_post_append(vm_line_prefix);
    char text[200];
    if (tool != 0) {
        std::snprintf(text, sizeof text, "T%u%s", unsigned(tool), change_flag == 'Y' ? " M6" : "");
        vtx_post_append(text);
        if (change_flag == 'Y') {
            vm_spindle_code = 5;
            vm_coolant_code = 9;
        }
        if (machine_param(162) != 0.0) vtx_post_append("\nM5\n");
        // The feed word is written again after a tool change.
        const double rate = vm_last_feed;
        vm_last_feed = -1.0;
        vm_line_suffix[0] = 0;
        write_feed(rate);
        if (vm_line_suffix[0]) {
            std::snprintf(text, sizeof text, "\n%s ", vm_line_suffix + 1);
            vtx_post_append(text);
            vm_line_suffix[0] = 0;
        } else {
            vtx_post_append("\n");
        }
    }
    vm_current_tool = tool;
    const tool_record_t* record = tool_record(vm_current_tool);
    const int spindle = record ? record->spindle : 5;
    const int tool_coolant = record ? record->coolant : 9;
    bool spindle_or_coolant = false;
    if (spindle == 5 && change_flag == 'Y') {
        if (tool != 0) {
            std::snprintf(text, sizeof text, "S%u\n", vm_spindle_speed);
            vtx_post_append(text);
        }
    } else {
        if (tool != 0) {
            std::snprintf(text, sizeof text, "S%u ", vm_spindle_speed);
            vtx_post_append(text);
        }
        std::snprintf(text, sizeof text, "M%d\n", spindle);
        vtx_post_append(text);
        vm_spindle_code = spindle;
        spindle_or_coolant = true;
    }
    if (!(tool_coolant == 9 && change_flag == 'Y')) {
        const int code = (vtx_setup_coolant == 1000 || tool_coolant == 9) ? tool_coolant
                                                                           : vtx_setup_coolant;
        std::snprintf(text, sizeof text, "M%d\n", code);
        vtx_post_append(text);
        vm_coolant_code = code;
        spindle_or_coolant = true;
    }
    if (machine_param(102) > 0.0 && spindle_or_coolant) vm_dwell(machine_param(102));
    if (oneshot_mode)
        vtx_post_append("G43 ");
    else {
        std::snprintf(text, sizeof text, "G43 D%u", unsigned(d_number));
        vtx_post_append(text);
    }
    std::snprintf(vm_pending_h_word, sizeof vm_pending_h_word, " H%u", unsigned(h_number));
    if (vm_axis_mode == 2) vm_flush_h_word();
    vtx_post_append("\n");
    return 0;
}

// Moves the writers make, real or silent.
int move_entry(const double target[3]) {
    if (writer_mode == 1) {
        for (int axis = 0; axis < 3; ++axis)
            vm_last_position[axis] = target[axis];
        return VTX_POST_FIRST_MOTION;
    }
    if (vm_capture_moves) {
        // A rapid inside a clean-out block starts an island.
        if (vm_motion_code == 0) cleanout_rapid_notify();
        cleanout_collect_segment(0.0, 0.0, target[0], target[1], target[2], 1);
        for (int axis = 0; axis < 3; ++axis)
            vm_last_position[axis] = target[axis];
        return 0;
    }
    return write_move(target);
}

int arc_entry(const double centre[3], const double end[3], int direction, int plane) {
    if (writer_mode == 1) {
        for (int axis = 0; axis < 3; ++axis)
            vm_last_position[axis] = end[axis];
        return VTX_POST_FIRST_MOTION;
    }
    if (vm_capture_moves) {
        cleanout_collect_segment(centre[0], centre[1], end[0], end[1], end[2], direction);
        for (int axis = 0; axis < 3; ++axis)
            vm_last_position[axis] = end[axis];
        return 0;
    }
    return write_arc(centre, end, direction, plane);
}

void feed_entry(double rate) {
    if (writer_mode == 1) {
        vm_tracked_feed = rate;
        return;
    }
    write_feed(rate);
}

void add_prefix(const char* text) {
    std::strncat(vm_line_prefix, text, sizeof vm_line_prefix - std::strlen(vm_line_prefix) - 1);
}

// The value of a Z word: the target, or the increment in incremental mode.
const char* z_word(double z, char out[40]) {
    double base = vm_last_position[2];
    if (base == VTX_Z_HOME) base = vm_z_home_position;
    return vm_format_number(vm_incremental ? z - base : z, out);
}

// A two-axis machine moves Z by hand: every change of Z is a program stop
// with a prompt saying where Z goes; a rise comes before the XY move, a fall
// after it.
int two_axis_move(bool rapid, const double target[3]) {
    const double dz = target[2] - vm_last_position[2];
    const bool real = writer_mode == 0;
    char number[40], text[160];
    int status = 0;
    if (dz > 0.0001) {
        if (real && !vm_waterjet_contouring) {
            if (rapid && vm_incremental != vm_last_incremental) {
                std::snprintf(text, sizeof text, " G%d ", 90 + vm_incremental);
                add_prefix(text);
                vm_last_incremental = vm_incremental;
            }
            if (rapid && target[2] == VTX_Z_HOME)
                add_prefix(tr("@0 M25 ; Two Axis Home\n"));
            else {
                std::snprintf(text, sizeof text,
                              get_translated_format("@%s M0 ; Two Axis Move Up\n",
                                                    "@%s M0 ; Two Axis Move Up\n"),
                              z_word(target[2], number));
                add_prefix(text);
            }
        }
        const double up[3] = {vm_last_position[0], vm_last_position[1], target[2]};
        status = move_entry(up);
        vm_line_prefix[0] = 0;
        if (status) return status;
    } else if (dz < -0.0001) {
        const double across[3] = {target[0], target[1], vm_last_position[2]};
        const std::string down = z_word(target[2], number);
        status = move_entry(across);
        vm_line_prefix[0] = 0;
        if (status) return status;
        if (real && !(rapid && vm_waterjet_contouring)) {
            std::snprintf(text, sizeof text,
                          get_translated_format("@%s M0 ; Two Axis Move Down\n",
                                                "@%s M0 ; Two Axis Move Down\n"),
                          down.c_str());
            if (!rapid) {
                vtx_post_append(text);
                for (int axis = 0; axis < 3; ++axis)
                    vm_last_position[axis] = target[axis];
                return 0;
            }
            add_prefix(text);
        }
    }
    return move_entry(target);
}

// Waterjet contouring: the water goes off for every rapid and on again with
// the pierce dwell at its end.
int waterjet_rapid(const double target[3]) {
    add_prefix(tr(dxf_abrasive ? "M23 ;Turn off Abrasive\nM21 ;Turn off Water\n"
                               : "M21 ;Turn off Water\n"));
    const int status = move_entry(target);
    vm_line_prefix[0] = 0;
    if (status || writer_mode != 0) return status;
    char word[40], text[160];
    vm_format_dwell(dxf_pierce_time, word);
    // The dwell word follows the dwell writer's unit rule (seconds, or
    // milliseconds with parameter 2 bit 2).
    std::snprintf(text, sizeof text, "%s%sG4 %s ;%s\n", tr("M20 ;Turn on Water\n"),
                  dxf_abrasive ? tr("M22 ;Turn on Abrasive\n") : "", word, tr("Dwell for Pierce"));
    vtx_post_append(text);
    return 0;
}

// Hands a written move to the clearance guard, in the program's own
// coordinates (before the repeat stack turns them).
void guard_note(vm_guard_state* guard, int kind, const double end[3], const double centre[3]) {
    if (guard && vm_guard_recording(*guard) && writer_mode == 0 && !vm_capture_moves)
        vm_guard_note_move(*guard, kind, end, centre);
}

int transformed_move(double x, double y, double z, vm_guard_state* guard) {
    {
        const double own[3] = {x, y, z};
        guard_note(guard, vm_motion_code == 0 ? 0 : 1, own, own);
    }
    // Captured outlines stay untransformed: the clean-out's own moves pass
    // the stack when they are written.
    if (!vm_capture_moves) vm_apply_repeat_stack(&x, &y, &z);
    const double target[3] = {x, y, z};
    const bool rapid = vm_motion_code == 0;
    int status;
    if (vm_capture_moves || (vm_axis_mode != 2 && !(rapid && vm_waterjet_contouring)))
        status = move_entry(target);
    else if (vm_axis_mode == 2 && std::fabs(target[2] - vm_last_position[2]) > 0.0001)
        status = two_axis_move(rapid, target);
    else if (rapid && vm_waterjet_contouring)
        status = waterjet_rapid(target);
    else
        status = move_entry(target);
    vm_line_prefix[0] = 0;
    return status;
}

} // namespace

double vm_unit_roundoff() {
    return vtx_units_index() == 0 ? 0.0001 : 0.00254;
}

bool vm_step_count_ok(double length, double step) {
    return std::isfinite(length) && std::isfinite(step) && step > 0.0 &&
           std::fabs(length) / step <= VM_MAX_STEPS;
}

void vm_select_writers(int mode) {
    writer_mode = mode;
}
int vm_get_writer_mode() {
    return writer_mode;
}

const char* vm_format_number(double value, char out[40]) {
    // The machine's resolution (four decimals in inch, three in mm) at any
    // size, trailing zeros trimmed down to one decimal.
    output_decimals(value, out);
    drop_sign_of_zero(out);
    char* dot = std::strchr(out, '.');
    if (!dot) return out;
    char* last = out + std::strlen(out) - 1;
    while (last > dot + 1 && *last == '0') *last-- = 0;
    return out;
}

void vm_format_dwell(double seconds, char out[40]) {
    if (parm2_bit(2))
        std::snprintf(out, 40, "P%.0f", seconds * 1000.0);
    else
        std::snprintf(out, 40, "P%.2f", seconds);
}

int vm_rapid(double x, double y, double z, vm_guard_state* guard) {
    vm_motion_code = 0;
    feed_entry(-1.0);
    return transformed_move(x, y, z, guard);
}

int vm_feed_move(double x, double y, double z, vm_guard_state* guard) {
    vm_motion_code = 1;
    return transformed_move(x, y, z, guard);
}

int vm_arc(const double centre_in[3], const double end_in[3], int direction, int plane, vm_guard_state* guard) {
    guard_note(guard, plane == 17 ? direction : 1, end_in, centre_in);
    int status = 0;
    double centre[3] = {centre_in[0], centre_in[1], centre_in[2]};
    double end[3] = {end_in[0], end_in[1], end_in[2]};
    if (!vm_capture_moves) {
        direction = vm_mirror_arc_direction(direction, plane, &status);
        if (status != 0) return vtx_post_error(status, vm_repeat_error);
        vm_apply_repeat_stack(&centre[0], &centre[1], &centre[2]);
        vm_apply_repeat_stack(&end[0], &end[1], &end[2]);
    }
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 10.0);
    // An arc of no radius is a straight move to its end.
    if (parmeq(centre[0], vm_last_position[0]) && parmeq(centre[1], vm_last_position[1]) &&
        (plane == 17 || parmeq(centre[2], vm_last_position[2]))) {
        vm_motion_code = 1;
        return move_entry(end);
    }
    return arc_entry(centre, end, direction, plane);
}

void vm_feed(double rate) {
    feed_entry(rate);
}

int vm_dwell(double seconds) {
    if (writer_mode == 1) return 0;
    write_dwell(seconds);
    return 0;
}

int vm_tool_call(int tool, int d_number, int h_number, char change_flag) {
    if (writer_mode == 1) {
        keep_tool_offsets(d_number, h_number);
        return 0;
    }
    return write_tool(tool, d_number, h_number, change_flag);
}

int vm_call_tool(int tool) {
    const tool_record_t* record = tool_record(tool);
    vm_spindle_speed = record ? unsigned(record->speed) : 0;
    vm_line_prefix[0] = 0;
    return vm_tool_call(tool, record ? record->d_number : 0, record ? record->h_number : 0, 'Y');
}

void vm_cutter_comp(int code) {
    if (writer_mode == 0) {
        code = vm_mirror_comp_code(code);
        if (code != vm_comp_code) {
            char text[160];
            if ((code == 41 && vm_comp_code == 42) || (code == 42 && vm_comp_code == 41)) {
                std::snprintf(text, sizeof text, "G40  ; %s\n", tr("@CUTTER_COMP_OFF"));
                std::strncat(vm_line_prefix, text, sizeof vm_line_prefix - std::strlen(vm_line_prefix) - 1);
            }
            const char* name = code == 41   ? "@CUTTER_COMP_LEFT"
                               : code == 42 ? "@CUTTER_COMP_RIGHT"
                                            : "@CUTTER_COMP_OFF";
            std::snprintf(text, sizeof text, "G%u G17  ; %s\n", unsigned(code), tr(name));
            std::strncat(vm_line_prefix, text, sizeof vm_line_prefix - std::strlen(vm_line_prefix) - 1);
            vm_comp_code = code;
            vm_last_plane = 17;
            write_dwell(0.0);
        }
    }
    vm_line_prefix[0] = 0;
}

void vm_flush_h_word() {
    if (writer_mode == 0) vtx_post_append(vm_pending_h_word);
    vm_pending_h_word[0] = 0;
}

// The hole cycles: Drill, Bore and Tap at a single hole (or a row of
// incremental ones), on a bolt-hole circle, in an array or as a repeat of
// other hole operations. One canned cycle line a hole, a rigid tap's pecks
// a line each, and G80 after the last; a two-axis machine stops at every
// hole for the operator to drill by hand.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// The last "Peck Clearance" written for G83 and for G73; -1 when none yet
// in this post.
double last_g83_clearance = -1.0, last_g73_clearance = -1.0;

struct hole_fields {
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
const hole_fields TAP = {tap_p::POSITION, tap_p::SURFACE, tap_p::RAPID_DEPTH, tap_p::DEPTH,
                         tap_p::DWELL, tap_p::BHC_RADIUS, tap_p::BHC_START_ANGLE,
                         tap_p::ARRAY_INCREMENT, tap_p::NUM_HOLES, tap_p::POSITION_INC,
                         tap_p::Z_INC, tap_p::RAPID_DEPTH_INC, tap_p::SKIP_LIST,
                         tap_p::ARRAY_COUNT, -1};

// The holes of a single, bolt-hole or array pattern in cutting order.
struct hole_list {
    double x[4096], y[4096];
    int count = 0;
};

void pattern_holes(const vtx_operation* op, const hole_fields& f, int pattern, hole_list& out) {
    double p[2];
    for (int axis = 0; axis < 2; ++axis) {
        p[axis] = vm_param_axis(op, f.position, axis);
        if (pattern != 2 && vp_u8(op, f.position_inc + axis)) p[axis] += op->start[axis];
    }
    out.count = 0;
    auto add = [&](double x, double y) {
        if (out.count < 4096) out.x[out.count] = x, out.y[out.count] = y, ++out.count;
    };
    if (pattern == 0) {
        const bool incremental = vp_u8(op, f.position_inc) || vp_u8(op, f.position_inc + 1);
        const int holes = incremental ? std::max<int>(1, vp_i16(op, f.num_holes)) : 1;
        double x = p[0], y = p[1];
        for (int j = 0; j < holes; ++j) {
            add(x, y);
            if (vp_u8(op, f.position_inc)) x += vm_param_axis(op, f.position, 0);
            if (vp_u8(op, f.position_inc + 1)) y += vm_param_axis(op, f.position, 1);
        }
    } else if (pattern == 1) {
        const int holes = vp_i16(op, f.num_holes);
        const double radius = vp_f64(op, f.bhc_radius);
        const double start = vp_f64(op, f.bhc_start_angle);
        for (int j = 0; j < holes; ++j) {
            const double angle = (start + j * 360.0 / holes) * M_PI / 180.0;
            add(p[0] + radius * std::cos(angle), p[1] + radius * std::sin(angle));
        }
    } else {
        const int nx = vp_i16(op, f.array_count), ny = vp_i16(op, f.array_count + 2);
        const double dx = vm_param_axis(op, f.array_increment, 0),
                     dy = vm_param_axis(op, f.array_increment, 1);
        for (int row = 0; row < ny; ++row)
            for (int k = 0; k < nx; ++k) {
                const int column = row % 2 == 0 ? k : nx - 1 - k;
                add(p[0] + column * dx, p[1] + row * dy);
            }
    }
}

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
    for (int b = first; b <= last && b > 0; ++b) {
        const vtx_operation* source = vtx_op_at_block(VTX_LIST_PROGRAM, b);
        const hole_fields* f = source ? fields_of(source->operation_type) : nullptr;
        if (!f) {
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

bool skipped(const vtx_operation* op, const hole_fields& f, int hole_number) {
    for (int i = 0; i < VTX_SKIP_ENTRIES; ++i)
        if (vp_i32(op, f.skip_list + 4 * i) == hole_number) return true;
    return false;
}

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
    vm_unapply_repeat_stack(&own[0], &own[1], &own[2]);
    const double z = own[2];
    char number[40], prompt[sizeof vm_line_prefix];
    auto set_prompt = [&](int j) {
        double x = holes.x[j], y = holes.y[j], zb = bottom;
        vm_apply_repeat_stack(&x, &y, &zb);
        std::snprintf(prompt, sizeof prompt,
                      get_translated_format("@@%s M0 ; Two Axis Drill\n",
                                            "@@%s M0 ; Two Axis Drill\n"),
                      vm_format_number(zb, number));
    };
    int status = vm_rapid(holes.x[0], holes.y[0], z);
    for (int j = 0; j < holes.count && status == 0; ++j) {
        if (pattern_moves) {
            if (!skipped(op, f, j + 1)) {
                set_prompt(j);
                std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "%s", prompt);
                status = vm_rapid(holes.x[j], holes.y[j], z);
            }
            if (status == 0 && j + 1 < holes.count)
                status = vm_rapid(holes.x[j + 1], holes.y[j + 1], z);
        } else if (j > 0) {
            if (!skipped(op, f, j)) {
                set_prompt(j - 1);
                std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "%s", prompt);
            }
            status = vm_rapid(holes.x[j], holes.y[j], z);
        }
        if (status == 0) vtx_post_flush(&status);
    }
    if (status == 0 && holes.count > 0 && !pattern_moves && !skipped(op, f, holes.count)) {
        set_prompt(holes.count - 1);
        vtx_post_append(prompt);
    }
    return status;
}

// What every hole of one operation is cut with.
struct hole_cycle {
    int family = 0;             // 0 drill, 1 bore, 2 tap
    int tap_head = 0;           // a tap's head: 1 reversing, 2 rigid
    double surface = 0.0, r_level = 0.0, bottom = 0.0, dwell = 0.0;
    double tap_peck = 0.0;      // a rigid tap's increment shorter than the depth, else 0
    int cycle = 0;              // the canned cycle's G number; 0 by hand
    std::string tap_words;      // a tap's pitch (rigid head) or feed word
};

// The surface, R level, bottom and dwell of the operation. Heights that are
// no numbers, or a tap's pecks that could not be counted, are refused
// rather than written.
int hole_levels(const vtx_operation* op, const hole_fields& f, hole_cycle& c) {
    c.surface = vp_f64(op, f.surface) + (vp_u8(op, f.z_inc) ? op->start[2] : 0.0);
    c.r_level = vp_f64(op, f.rapid_depth) + (vp_u8(op, f.rapid_depth_inc) ? c.surface : 0.0);
    c.bottom = c.surface - vp_f64(op, f.depth);
    c.dwell = vp_f64(op, f.dwell);
    if (!std::isfinite(c.bottom) || !std::isfinite(c.r_level))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Depth must be greater than 0"));
    if (c.family == 2) c.tap_head = vp_u8(op, tap_p::TAP_HEAD);
    if (c.family == 2 && c.tap_head == 2) {
        const double peck = vp_f64(op, tap_p::PECK_INCREMENT);
        const double depth = c.surface - c.bottom;
        if (peck != 0.0 && peck < depth && !vm_step_count_ok(depth, peck))
            return vtx_post_error(
                VTX_POST_PROGRAM_ERROR,
                tr("Depth increment must be more than 0 and cannot exceed total depth"));
        if (peck > 0.0 && peck < depth) c.tap_peck = peck;
    }
    return 0;
}

// The family's canned cycle and a tap's words: G83 or G73 for a pecking
// drill (refused without an increment), G82 or G81; G89 or G85 for a bore;
// G74 or G84 for a tap, refused without threads or, on a head that follows
// the spindle, without a spindle speed.
int choose_cycle(const vtx_operation* op, hole_cycle& c) {
    if (c.family == 0) {
        const char type = char(vp_u8(op, drill_p::CYCLE_TYPE));
        c.cycle = type == 'S' ? 83 : (type == 'I' || type == 'W') ? 73 : c.dwell != 0.0 ? 82 : 81;
        if ((c.cycle == 83 || c.cycle == 73) && vp_f64(op, drill_p::PECK_INCREMENT) <= 0.0)
            return vtx_post_error(
                VTX_POST_PROGRAM_ERROR,
                tr("Depth increment must be more than 0 and cannot exceed total depth"));
        return 0;
    }
    if (c.family == 1) {
        c.cycle = c.dwell != 0.0 ? 89 : 85;
        return 0;
    }
    const double threads = vp_f64(op, tap_p::THREADS);
    if (threads <= 0.0)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                              tr("Threads per unit must be greater than 0"));
    if (c.tap_head != 2 && vm_spindle_speed == 0)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Spindle speed must be greater than 0"));
    c.cycle = vm_spindle_code == 4 ? 74 : 84;
    char number[40];
    if (c.tap_head == 2)
        c.tap_words = std::string("Q") + vm_format_number(1.0 / threads, number) + " ";
    else
        c.tap_words = std::string("F") + vm_format_number(vm_spindle_speed / threads, number) + " ";
    return 0;
}

bool is_hole_repeat(int type) {
    return type == VTX_DRILL_REPEAT || type == VTX_BORE_REPEAT || type == VTX_TAP_REPEAT;
}

// The operation's holes in cutting order: its pattern's, or a repeat's
// gathered from its block range.
int collect_holes(const vtx_operation* op, const hole_fields& f, int family, hole_list& holes) {
    const int t = op->operation_type;
    if (!is_hole_repeat(t)) {
        pattern_holes(op, f, pattern_of(t), holes);
        return 0;
    }
    const char* message = family == 0   ? "Invalid operation in drill repeat"
                          : family == 1 ? "Invalid operation in bore repeat"
                                        : "Invalid operation in tap repeat";
    return repeat_holes(op, message, holes);
}

// The operator's drilling on a two-axis machine: a stop at every hole, then
// the cycles cancelled.
int holes_by_hand(vtx_operation* op, const hole_fields& f, const hole_list& holes, double bottom) {
    const int t = op->operation_type;
    int status = holes.count > 0 ? two_axis_holes(op, f, holes, bottom,
                                                  pattern_of(t) != 2 && !is_hole_repeat(t))
                                 : 0;
    if (status == 0) {
        vtx_post_append("G80\n");
        vm_last_motion_code = 255;
        vtx_post_flush(&status);
    }
    return status;
}

// The G83 and G73 peck clearance, written ahead of the first cycle only when
// it differs from the one last written for that cycle.
void write_peck_clearance(const vtx_operation* op, int cycle) {
    if (vm_get_writer_mode() != 0 || (cycle != 83 && cycle != 73)) return;
    double& remembered = cycle == 83 ? last_g83_clearance : last_g73_clearance;
    const double clearance = vp_f64(op, drill_p::PECK_CLEARANCE);
    if (clearance != remembered) {
        char number[40];
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "G10 P%d R%s\n", cycle,
                      vm_format_number(clearance, number));
        remembered = clearance;
    }
}

// The cycle words after a hole's Z: R level, dwell, a drill's peck
// increment and the plunge feed (a tap's feed is in its own words).
std::string cycle_words(const vtx_operation* op, const hole_fields& f, const hole_cycle& c) {
    char number[40], code[40];
    std::string words = std::string("R") + vm_format_number(c.r_level, number) + " ";
    const bool dwell_word = (c.family == 0 && c.cycle == 82) || (c.family == 1 && c.cycle == 89) ||
                            (c.family == 2 && c.tap_head != 1 &&
                             (c.tap_head == 0 || c.dwell != 0.0));
    if (dwell_word) {
        vm_format_dwell(c.dwell, code);
        words += std::string(code) + " ";
    }
    if (c.family == 0 && (c.cycle == 83 || c.cycle == 73))
        words += std::string("Q") + vm_format_number(vp_f64(op, drill_p::PECK_INCREMENT), number) +
                 " ";
    if (c.family != 2) {
        words += std::string("F") + vm_format_number(vp_f64(op, f.plunge_rate), number);
        vm_last_feed = vp_f64(op, f.plunge_rate);
    }
    return words;
}

// The cycle line of one hole at (x, y) with its bottom at z (all under the
// repeat stack). The first hole's line carries the whole cycle; the drill's
// and bore's later ones only their position, the modal cycle repeating.
std::string hole_line(const vtx_operation* op, const hole_fields& f, const hole_cycle& c, double x,
                      double y, double z, bool first) {
    char code[120], number[40];
    std::string line;
    if (first) {
        line += vm_line_prefix;
        vm_line_prefix[0] = 0;
    }
    if (c.family == 2 && c.tap_head == 1) {
        // The reversing head reverses itself: the hole is fed in and out
        // as a boring cycle with the operator's knobs locked.
        std::snprintf(code, sizeof code, "M109/1/2  ; %s\nG85",
                      tr("spindle and feedrate knobs disabled"));
        line += code;
    } else if (first || c.family == 2) {
        std::snprintf(code, sizeof code, "G%d", c.cycle);
        line += code;
    }
    line += std::string(" X") + vm_format_number(x, number);
    line += std::string(" Y") + vm_format_number(y, number) + " ";
    if (c.family == 2) line += c.tap_words;
    // A rigid tap with a peck increment shorter than the depth goes down
    // one increment per line, back to the R level between (G99), and to
    // the initial level after the last (G98).
    const double shift = z - c.bottom; // the repeat stack's move along Z
    if (c.tap_peck > 0.0) {
        line += std::string("Z") + vm_format_number(c.surface - c.tap_peck + shift, number) +
                " G99 ";
    } else if (first || c.family == 2) {
        line += std::string("Z") + vm_format_number(z, number) + " ";
    }
    if (first || c.family == 2) line += cycle_words(op, f, c);
    return line;
}

// A rigid tap's further increments after the hole's first line: whole
// increments down to the bottom, a last short one ending there.
void write_tap_pecks(const hole_cycle& c, double x, double y, double z) {
    char number[40];
    const double shift = z - c.bottom;
    const int steps = int(std::ceil((c.surface - c.bottom) / c.tap_peck - 1e-9));
    for (int k = 2; k <= steps; ++k) {
        const bool last = k == steps;
        const double level = last ? z : c.surface - k * c.tap_peck + shift;
        std::string more = std::string(" X") + vm_format_number(x, number);
        more += std::string(" Y") + vm_format_number(y, number);
        more += std::string(" Z") + vm_format_number(level, number);
        more += last ? " G98\n" : "\n";
        vtx_post_append(more.c_str());
    }
}

// The end of the cycles: the executive's canned cycle ends where it began,
// at the initial level, and the next motion word must be written again; a
// reversing tap head gives the operator's knobs back.
void end_cycles(const hole_cycle& c, int* status) {
    if (*status != 0 || vm_get_writer_mode() != 0) return;
    vtx_post_append("G80\n");
    if (c.family == 2 && c.tap_head == 1) {
        char code[120];
        std::snprintf(code, sizeof code, "M108/1/2 ; %s\n",
                      tr("spindle and feedrate knobs enabled"));
        vtx_post_append(code);
    }
    vm_last_motion_code = 255;
    vtx_post_flush(status);
}

int gen_holes(vtx_operation* op, const hole_fields& f, int family) {
    if (family == 0 && oneshot_mode) {
        // The one-shot's tool comes first.
        const int status = vm_call_tool(vm_current_values.cur_tool);
        if (status != 0) return status;
    }
    hole_cycle c;
    c.family = family;
    if (const int refused = hole_levels(op, f, c)) return refused;
    // No cycle, so no cycle words to check, where the operator drills by
    // hand.
    const bool by_hand = vm_axis_mode == 2 && vm_get_writer_mode() == 0;
    if (!by_hand) {
        if (const int refused = choose_cycle(op, c)) return refused;
    }
    const std::unique_ptr<hole_list> holes(new hole_list);
    if (const int refused = collect_holes(op, f, family, *holes)) return refused;
    vm_cancel_cutter_comp();
    if (by_hand) return holes_by_hand(op, f, *holes, c.bottom);
    int status = holes->count > 0 ? vm_rapid(holes->x[0], holes->y[0], op->end[2]) : 0;
    if (status != 0) return status;
    write_peck_clearance(op, c.cycle);
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    bool first = true;
    for (int j = 0; j < holes->count && status == 0; ++j) {
        if (skipped(op, f, j + 1)) continue;
        double x = holes->x[j], y = holes->y[j], z = c.bottom;
        vm_apply_repeat_stack(&x, &y, &z);
        vtx_post_append(hole_line(op, f, c, x, y, z, first).c_str());
        vm_flush_h_word();
        vtx_post_append("\n");
        if (c.tap_peck > 0.0) write_tap_pecks(c, x, y, z);
        vm_last_position[0] = x;
        vm_last_position[1] = y;
        first = false;
        vtx_post_flush(&status);
    }
    end_cycles(c, &status);
    return status;
}

} // namespace

void vm_forget_peck_clearances() {
    last_g83_clearance = last_g73_clearance = -1.0;
}

int vm_gen_drill(vtx_operation* op) {
    return gen_holes(op, DRILL, 0);
}
int vm_gen_bore(vtx_operation* op) {
    return gen_holes(op, BORE, 1);
}
int vm_gen_tap(vtx_operation* op) {
    return gen_holes(op, TAP, 2);
}

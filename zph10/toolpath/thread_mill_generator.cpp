// The thread mill: helical full circles, one turn per pitch, with cutter
// compensation on, entered and left on half circles (or radially when the
// tool is wider than the thread's radius).
#include <algorithm>
#include <cmath>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// Filled once by vm_gen_thread_mill and then only read, so every pass cuts the same path. dz
// carries the sign of the Z travel per turn, while pitch stays positive.
struct thread_path {
    double c[2];   // thread axis
    double top, bottom, radius, pitch, dz, rapid_z, clearance_z, tool_d;
    int turns;     // full turns
    int direction; // 2 or 3
    int comp;
    bool internal, full_form, top_to_bottom;
    double start_z;
};

// Posts one complete pass and returns the first nonzero status a move gives. It ends at
// clearance_z over the exit point, so the next pass can begin with a rapid at that height.
int one_pass(const vtx_operation* op, const thread_path& t) {
    const double angle0 = vp_f64(op, thread_p::CLEARANCE_ANGLE) * M_PI / 180.0;
    const double clearance = vp_f64(op, thread_p::CLEARANCE_AMOUNT);
    // Distance from the axis to the external start point: radius 0.5, clearance 0.1 and a 0.25
    // tool give 0.85. An internal thread starts on the axis instead.
    const double out = t.radius + clearance + t.tool_d;
    double a[2] = {t.c[0], t.c[1]};
    if (!t.internal) a[0] += out * std::cos(angle0), a[1] += out * std::sin(angle0);
    int st = vm_rapid(a[0], a[1], t.clearance_z);
    if (st) return st;
    if (!t.internal) vm_cutter_comp(t.comp);
    if ((st = vm_rapid(a[0], a[1], t.rapid_z))) return st;
    vm_feed(vp_f64(op, thread_p::PLUNGE_RATE));
    if ((st = vm_feed_move(a[0], a[1], t.start_z))) return st;
    if (t.internal) vm_cutter_comp(t.comp);
    vm_feed(vp_f64(op, thread_p::FEEDRATE));

    // Lead-in to the thread's radius.
    double p[2];
    // The internal half circle runs from the axis to the thread, so its own radius is half the
    // thread's. With a thread radius of 0.5 that is 0.25, and a 0.6 tool, 0.3 in radius, cannot
    // follow it; such a tool goes straight out.
    const bool radial = t.internal && parmgt(t.tool_d, t.radius);
    int lead_direction = t.direction;
    if (t.internal) {
        p[0] = t.c[0] + t.radius, p[1] = t.c[1];
    } else {
        p[0] = t.c[0] + t.radius * std::cos(angle0), p[1] = t.c[1] + t.radius * std::sin(angle0);
        // Outside the thread the two circles touch from opposite sides, so the lead must turn the
        // other way to meet the helix moving in the same direction.
        lead_direction = t.direction == 2 ? 3 : 2;
    }
    if (radial) {
        st = vm_feed_move(p[0], p[1], t.start_z);
    } else {
        // The midpoint of start and end as centre makes the arc an exact half circle, at constant
        // Z.
        const double centre[3] = {(a[0] + p[0]) / 2, (a[1] + p[1]) / 2, t.start_z};
        const double end[3] = {p[0], p[1], t.start_z};
        st = vm_arc(centre, end, lead_direction, 17);
    }
    if (st) return st;

    // The helix: full turns, then what is left of the depth as part of one.
    double z = t.start_z;
    for (int k = 0; k < t.turns; ++k) {
        // Each turn ends at the XY it began from, which makes it a full circle; the centre's Z
        // lies halfway up the turn.
        const double centre[3] = {t.c[0], t.c[1], z + t.dz / 2};
        const double end[3] = {p[0], p[1], z + t.dz};
        if ((st = vm_arc(centre, end, t.direction, 17))) return st;
        z += t.dz;
    }
    double end_angle = std::atan2(p[1] - t.c[1], p[0] - t.c[0]);
    double q[2] = {p[0], p[1]};
    if (!t.full_form) {
        // Depth 0.55 at pitch 0.1 leaves 0.05 after five turns, so the sweep is half a turn,
        // negative for direction 2 because that runs clockwise.
        const double rest = vp_f64(op, thread_p::DEPTH) - t.turns * t.pitch;
        if (rest > georoundoff) {
            const double sweep = rest / t.pitch * 2.0 * M_PI * (t.direction == 2 ? -1.0 : 1.0);
            end_angle += sweep;
            q[0] = t.c[0] + t.radius * std::cos(end_angle);
            q[1] = t.c[1] + t.radius * std::sin(end_angle);
            const double step = t.dz > 0 ? rest : -rest;
            const double centre[3] = {t.c[0], t.c[1], z + step / 2};
            const double end[3] = {q[0], q[1], z + step};
            if ((st = vm_arc(centre, end, t.direction, 17))) return st;
            z += step;
        }
    }

    // Lead-out to the exit point.
    double e[2] = {t.c[0], t.c[1]};
    if (radial) {
        // The straight exit is made with compensation already off; the half circle below keeps it
        // on until the arc is finished.
        vm_cutter_comp(40);
        if ((st = vm_feed_move(e[0], e[1], z))) return st;
    } else {
        if (!t.internal) {
            // A part turn moves the end of the helix round the axis, so the exit point has to
            // follow end_angle rather than the entry angle.
            const double exit_angle = t.full_form ? angle0 : end_angle;
            e[0] = t.c[0] + out * std::cos(exit_angle), e[1] = t.c[1] + out * std::sin(exit_angle);
        }
        const double centre[3] = {(q[0] + e[0]) / 2, (q[1] + e[1]) / 2, z};
        const double end[3] = {e[0], e[1], z};
        if ((st = vm_arc(centre, end, lead_direction, 17))) return st;
    }
    vm_cutter_comp(40);
    if ((st = vm_rapid(e[0], e[1], z))) return st;
    if ((st = vm_rapid(e[0], e[1], t.clearance_z))) return st;
    st = vm_feed_move(e[0], e[1], t.clearance_z);
    vm_line_prefix[0] = 0;
    if (st) return st;
    if (vm_get_writer_mode() == 0) vtx_post_flush(&st);
    return st;
}

} // namespace

// Resolves the operation's parameters into absolute positions, then runs the passes. Axis mode 2
// posts nothing and counts as success.
int vm_gen_thread_mill(vtx_operation* op) {
    if (vm_axis_mode == 2) return 0;
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    thread_path t{};
    for (int i = 0; i < 2; ++i)
        t.c[i] = vp_f64(op, thread_p::CENTER + 8 * i) +
                 (vp_u8(op, thread_p::CENTER_INC + i) ? op->start[i] : 0.0);
    const double start_z = op->start[2] == VTX_Z_HOME ? vm_z_home_position - vm_tracked_length
                                                      : op->start[2];
    t.top = vp_f64(op, thread_p::SURFACE) + (vp_u8(op, thread_p::Z_INC) ? start_z : 0.0);
    t.bottom = t.top - vp_f64(op, thread_p::DEPTH);
    t.radius = vp_f64(op, thread_p::DIAMETER) / 2.0;
    const double threads = vp_f64(op, thread_p::THREADS);
    // Tested before the division below; the negated comparison turns away NaN as well as zero and
    // negative values.
    if (!(threads > 0.0) || !vm_step_count_ok(vp_f64(op, thread_p::DEPTH), 1.0 / threads))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid thread"));
    t.pitch = 1.0 / threads;
    t.top_to_bottom = vp_u8(op, thread_p::THREAD_DIRECTION) == 0;
    t.dz = t.top_to_bottom ? -t.pitch : t.pitch;
    // An incremental rapid depth counts from the end where cutting starts: the top when going
    // down, the bottom when coming up.
    t.rapid_z = vp_f64(op, thread_p::RAPID_DEPTH) +
                (vp_u8(op, thread_p::RAPID_DEPTH_INC) ? (t.top_to_bottom ? t.top : t.bottom) : 0.0);
    const double clearance = vp_f64(op, thread_p::CLEARANCE);
    t.clearance_z = clearance == VTX_Z_HOME ? vm_z_home_position
                                            : clearance + (vp_u8(op, thread_p::CLEARANCE_INC) ? t.top : 0.0);
    t.full_form = vp_u8(op, thread_p::TOOL_TYPE) == 1;
    // The small addition keeps a product just under a whole number from losing a turn: 0.29 * 100
    // comes out slightly below 29 in floating point. A full-form tool needs one turn whatever the
    // depth.
    t.turns = t.full_form ? 1 : int(vp_f64(op, thread_p::DEPTH) * threads + 1e-9);
    const bool left_hand = vp_u8(op, thread_p::THREAD_TYPE) == 1;
    // A right-hand thread is cut counterclockwise (3) on the way up and clockwise (2) on the way
    // down; a left-hand thread swaps the two.
    t.direction = (t.top_to_bottom && left_hand) || (!t.top_to_bottom && !left_hand) ? 3 : 2;
    t.internal = vp_u8(op, thread_p::APPROACH) == 0;
    // Keeps the tool inside an internal thread and outside an external one: counterclockwise
    // inside gives 41, tool left of the path, and clockwise outside gives 41 too.
    t.comp = (t.direction == 2) == t.internal ? 42 : 41;
    t.tool_d = vm_tracked_diameter;
    // Going down, the full-form tool starts one pitch above the bottom so that its single turn
    // ends exactly there.
    t.start_z = !t.top_to_bottom ? t.bottom : t.full_form ? t.bottom + t.pitch : t.top;
    const int passes = std::max<int>(1, vp_i16(op, thread_p::PASSES));
    int st = 0;
    for (int k = 0; k < passes && st == 0; ++k) st = one_pass(op, t);
    return st;
}

/*
 * Turns guarded probe touches into widths, centres, corner positions, a surface position or a work
 * rotation. The measuring cycles first load the tip data from the tool library into shared
 * variables, then open a job, run building blocks that leave the probe at a new position, close
 * the job and report the outcome. Each building block starts from wherever the previous one
 * stopped, so their order matters. A nonzero status stops the sequence, but the job is still
 * closed and the handwheels are rearmed. Results go to the global probing record only on success;
 * the rotation cycle writes the work offset rotation instead, and the plain move to contact
 * returns just a status.
 */
#include "zph10/probing/probing_cycles.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxint.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

// Holds the result of the last cycle that succeeded and reports a position. A failed cycle leaves
// the earlier contents in place, so check the returned status before reading it.
probing_information_t probing_information;

namespace {

constexpr int X = 0, Y = 1, Z = 2;
constexpr double QUARTER_TURN = 1.5707963267948966;

// Tip diameter and radius of the cycle in progress.
double tip_d = 0.0;
double tip_r = 0.0;
// Set together with the tip size by take_tip; only the Z case of probe_axis_cycle subtracts it.
double probe_length = 0.0;

void here(double out[5]) {
    for (int a = 0; a < 5; ++a)
        out[a] = exec_info->position[a];
}

// The current position with one axis at the end of its probing travel.
void travel_end(int axis, int dir, double out[5]) {
    // The other four axes keep their present value, so the move to this target runs along one axis
    // only.
    here(out);
    out[axis] = jog_target(nullptr, axis, dir);
}

// A touch with the repeat check and the back-off.
void touch(const double target[5], double contact[5], int* status) {
    probe_repeat_move(target, contact, PROBE_APP_CYCLES, 1, status);
}

// A guarded move at the fast probing feed; a contact on the way fails it.
void move_to(const double target[5], int* status) {
    probe_feed_move(PROBE_APP_CYCLES, target, status);
}

// Builds the target from the position at the moment of the call, so successive calls chain: each
// one keeps what the previous moves reached on the other axes.
void move_axis_to(int axis, double value, int* status) {
    double t[5];
    here(t);
    t[axis] = value;
    move_to(t, status);
}

tg_pnt xy(const double p[5]) {
    return tg_pnt{p[0], p[1]};
}

// The job bracket of every cycle.
bool begin_cycle(int* status) {
    // The handwheels stay off until finish_cycle, or probe_to_contact itself, rearms them. A cycle
    // must therefore reach its end even when the job did not start.
    handwheels_off();
    run_state.control_mode = 4;
    jp_start_exec(1, 0, 0, status);
    return *status == 0;
}

// Must run after begin_cycle whether or not that succeeded. The job is ended normally only with
// status 0, so an earlier failure is kept and not overwritten; the state reset and the return to
// control mode 0 happen in both cases. A result of 1 from jp_end_exec counts as success and
// becomes 0.
void end_cycle(int* status) {
    if (*status == 0) {
        int s = 0;
        jp_end_exec(&s);
        *status = s == 1 ? 0 : s;
    }
    jp_reset_to_current_state();
    run_state.control_mode = 0;
}

// Runs on success and failure alike. A cycle refused by take_tip returns before the handwheels
// were switched off, so it needs no call here.
void finish_cycle(int status) {
    probing_status_message(status);
    handwheels_rearm();
}

// The tip of the probe tool for the cycle; false refuses the cycle.
bool take_tip() {
    // The comma expression stores the radius and then yields true, so a tool with diameter 0 is
    // still accepted. Only a bad tool number or a missing library refuses the cycle.
    return probe_tool_offsets(&tip_d, &probe_length) && (tip_r = tip_d / 2, true);
}

} // namespace

// ---- helpers -----------------------------------------------------------------

bool probe_tool_offsets(double* diameter, double* length) {
    // The parameter is cut to a whole number, so 5.9 selects tool 5. Both outputs stay untouched
    // when the number is refused.
    const int t = static_cast<int>(std::trunc(machine_param(12)));
    if (t < 0 || t >= TOOL_COUNT || !tool_library) {
        char text[160];
        std::snprintf(text, sizeof text,
                      get_translated_format("@PROBE_TOOL_NUMBER_FMT", PROBE_TOOL_NUMBER_TEXT), t);
        show_message(text, 3000);
        return false;
    }
    const tool_record_t& tool = tool_library->tools[t];
    // The tool record holds indexes into the offset tables, not sizes. An index outside a table
    // gives an offset of 0 and does not fail the call.
    const int d = tool.d_number, h = tool.h_number;
    *diameter = d >= 0 && d < TOOL_COUNT ? tool_library->diameter_offsets[d] : 0.0;
    *length = h >= 0 && h < TOOL_COUNT ? tool_library->length_offsets[h] : 0.0;
    return true;
}

// Brings an angle into the range of -45 to +45 degrees by quarter turns, because a wall may be
// probed along either axis. 100 degrees becomes 10 and 89 becomes -1, while exactly 45 stays as it
// is.
double normalise_rotation(double a) {
    while (a > M_PI / 4) a -= QUARTER_TURN;
    while (a < -M_PI / 4) a += QUARTER_TURN;
    return a;
}

// Shifts the line from p1 to p2 sideways, to the left of its direction for a positive distance and
// to the right for a negative one. From (0,0) to (10,0) with distance 3 the result is (0,3) to
// (10,3). Swapping the points flips the side, so callers must keep their point order and sign
// together.
void offset_line_left(const tg_pnt* p1, const tg_pnt* p2, tg_pnt* q1, tg_pnt* q2,
                      double distance) {
    const double dx = p2->x - p1->x, dy = p2->y - p1->y;
    const double len = std::hypot(dx, dy);
    // Copies are taken first so that the outputs may be the same objects as the inputs, as the
    // inside corner cycle does.
    const tg_pnt a = *p1, b = *p2;
    // Points this close give no direction to turn, so they are returned unshifted and the division
    // by the length is avoided.
    if (len < 1e-8) {
        *q1 = a;
        *q2 = b;
        return;
    }
    // The left normal: the direction turned a quarter turn counter-clockwise.
    const double nx = -dy / len * distance, ny = dx / len * distance;
    *q1 = {a.x + nx, a.y + ny};
    *q2 = {b.x + nx, b.y + ny};
}

// valid_axes works as a bit mask: 1 for X, 2 for Y, 3 for both, 4 for Z alone. The whole record is
// reset first so that nothing from an earlier cycle remains.
void set_probing_information(int valid_axes, double dimension1, double dimension2, double x,
                             double y, double z) {
    assert(valid_axes >= 1 && valid_axes <= 4);
    probing_information = probing_information_t{};
    probing_information.valid_axes = valid_axes;
    probing_information.dimension1 = dimension1;
    probing_information.dimension2 = dimension2;
    probing_information.position[0] = x;
    probing_information.position[1] = y;
    probing_information.position[2] = z;
}

// Causes that already say the probing was cancelled, and the normal finish, return after one line.
// The cases that leave the switch by break describe only what the probe met, so the general
// cancelled line is added after them.
void probing_status_message(int status) {
    auto line = [](const char* key) { oper_op_window(11, tr(key)); };
    switch (status) {
    case STATUS_NONE:
    case STATUS_FINISHED:
        line("@PROBING_FINISHED_MESSAGE");
        return;
    case STATUS_LIMIT:
    case STATUS_LIMIT_STOP:
    case STATUS_TRAVEL_LIMIT:
        line("@LIMIT_CANCEL_PROBING_MESSAGE");
        return;
    case STATUS_CANCEL:
        line("@OPER_CANCEL_PROBING_MESSAGE");
        return;
    case STATUS_CARD_CANCELLED:
        line("@PROBING_CANCELLED_MESSAGE");
        return;
    case STATUS_CARD_FAULT:
    case STATUS_CARD_NO_ANSWER:
    case STATUS_CARD_FAULT_STATE:
        line("@FAULT_CANCEL_PROBING_MESSAGE");
        return;
    case STATUS_STALL:
        line("@STALL_CANCEL_PROBING_MESSAGE");
        return;
    case STATUS_PROBE_STOP:
        line("@PROBE_INTERRUPTED_MESSAGE");
        break;
    case STATUS_UNEXPECTED_CONTACT:
        line("@PROBE_CONTACT_NOT_EXPECTED_MSG");
        break;
    case STATUS_NO_CONTACT:
        line("@PROBE_NO_CONTACT_MESSAGE");
        break;
    case STATUS_UNABLE_TO_CLEAR:
        line("@UNABLE_TO_CLEAR_MESSAGE");
        break;
    case STATUS_CORNER_NOT_FOUND:
        line("@CORNER_NOT_FOUND_MESSAGE");
        break;
    case STATUS_WALL_TOO_HIGH:
        line("@CORNER_LIFT_TOO_LOW_MESSAGE");
        line("@RAISE_CLEARANCE_MESSAGE");
        break;
    default:
        line("@ABNORMAL_STOP_PROBING_MESSAGE");
        return;
    }
    line("@PROBING_CANCELLED_MESSAGE");
}

// Parameter 11 at zero means no probe input is configured; the operator is told and the refusal
// status is returned.
int probe_input_check() {
    if (machine_param(11) == 0.0) {
        show_message(tr("@PROBE_INPUT_NOT_SET_MESSAGE"), 3000);
        return PROBE_NOT_PRESENT;
    }
    return 0;
}

// ---- building blocks -----------------------------------------------------------

void probe_inside_width(int axis, double* width, int* status) {
    // Touches the low side, then the high side, and stops midway. The tip centre stays a radius
    // short of each wall, so one full diameter is added: contacts at 10 and 54 with a 6 tip give a
    // width of 50 and a centre of 32.
    double t[5], c1[5], c2[5], m[5];
    travel_end(axis, -1, t);
    touch(t, c1, status);
    if (*status) return;
    here(m);
    m[axis] = c1[axis];
    travel_end(axis, +1, t);
    touch(t, c2, status);
    if (*status) return;
    *width = (c2[axis] - c1[axis]) + tip_d;
    m[axis] = (c1[axis] + c2[axis]) / 2;
    move_to(m, status);
}

// Lifts, travels to start and tries to come down, stepping on toward limit as long as something
// blocks the way down. Success leaves the probe at hop_down on the first free spot. A failure
// other than a probe trip ends the search at once.
void probe_over_obstacle(int axis, int hop_axis, double hop_up, double hop_down, double start,
                         double step, double limit, int* status) {
    double p[5];
    here(p);
    // The search direction comes from where the probe stands on entry, compared with limit, and
    // not from start.
    const int dir = limit <= p[axis] ? -1 : 1;
    move_axis_to(hop_axis, hop_up, status);
    if (*status) return;
    move_axis_to(axis, start, status);
    if (*status) return;
    for (;;) {
        double above[5];
        here(above);
        move_axis_to(hop_axis, hop_down, status);
        if (*status == 0) return;
        if (*status != PROBE_TRIPPED) return;
        // Something is in the way: back off, up again, and a step further.
        clearing_move(above, status, PROBE_APP_CYCLES);
        if (*status) return;
        move_axis_to(hop_axis, hop_up, status);
        if (*status) return;
        here(p);
        // Tested only after a failed descent, so the limit position itself still gets its try
        // before the search gives up.
        if (parmeq(p[axis], limit)) {
            *status = PROBE_UNABLE_TO_CLEAR;
            return;
        }
        double next = p[axis] + dir * step;
        // Clamping makes the last try land exactly on the limit: from 171 with step 5 and limit
        // 173 the next try is at 173, not 176.
        if (dir > 0 ? next > limit : next < limit) next = limit;
        move_axis_to(axis, next, status);
        if (*status) return;
    }
}

// Touches the near side, hops over the part, touches the far side coming back, and ends above the
// middle at hop_height. The probe must start beside the part at measuring depth, since that depth
// is used again for the far side.
void probe_outside_width(int axis, int dir, double width, int hop_axis, double hop_height,
                         double* measured, int* status) {
    assert(dir == 1 || dir == -1);
    double t[5], c1[5], c2[5], m[5];
    travel_end(axis, dir, t);
    touch(t, c1, status);
    if (*status) return;
    here(m);
    m[axis] = c1[axis];
    // Lands beyond the far side with room to spare. With a contact at 100, direction +1, width 50
    // and a 6 tip, start is 161, while the far contact is expected at 156; the result is then 56 -
    // 6 = 50 and the centre 128.
    const double start = c1[axis] + dir * (1.1 * width + tip_d);
    const double limit = jog_target(&start, axis, dir);
    probe_over_obstacle(axis, hop_axis, hop_height, c1[hop_axis], start, 0.1 * width, limit,
                        status);
    if (*status) return;
    // The first contact serves as target because the far side must be met before the tip gets back
    // there.
    touch(c1, c2, status);
    if (*status) return;
    *measured = std::fabs(c2[axis] - c1[axis]) - tip_d;
    m[axis] = (c1[axis] + c2[axis]) / 2;
    move_axis_to(hop_axis, hop_height, status);
    if (*status) return;
    // The centre point was recorded at measuring depth. Without the raised height the move to the
    // middle would drive the tip down into the part.
    m[hop_axis] = hop_height;
    move_to(m, status);
}

// Touches a wall at two places and returns two points on its surface plus the distance from the
// starting tip centre to that surface. The two axes must differ. On success the probe ends off the
// wall, beside the second contact or back at the start.
void probe_wall_line(int axis, int dir, int side_axis, int side_dir, double spacing, double p1[5],
                     double p2[5], double* distance, int* status) {
    assert(axis == 0 || axis == 1);
    assert(side_axis == 0 || side_axis == 1);
    assert(dir == 1 || dir == -1);
    double s[5], t[5];
    here(s);
    travel_end(axis, dir, t);
    touch(t, p1, status);
    if (*status) return;
    move_to(s, status);
    if (*status) return;
    double before[5];
    here(before);
    here(t);
    t[side_axis] += side_dir * spacing;
    move_to(t, status);
    // An obstacle met on the sidestep does not fail the cycle: the probe backs off against the
    // side direction and takes the second touch from there, so the two points may lie closer
    // together than spacing.
    if (*status == PROBE_TRIPPED) {
        double back[5];
        here(back);
        back[side_axis] -= side_dir * machine_param(13);
        clearing_move(back, status, PROBE_APP_CYCLES);
    }
    if (*status) return;
    travel_end(axis, dir, t);
    touch(t, p2, status);
    if (*status) return;
    const tg_pnt a = xy(p1), b = xy(p2), st = xy(s);
    // Signed distance of the start from the line through both contacts, positive to its left. With
    // start (0,0) and contacts (0,10) and (20,10) the angles differ by -90 degrees, so h is -10.
    // Shifting the line by h makes it pass through the start, here giving (20,0) as the free point
    // beside the second contact.
    const double h = std::sin(pntangle(2, &a, &st) - pntangle(2, &a, &b)) *
                     std::hypot(st.x - a.x, st.y - a.y);
    tg_pnt q1, q2;
    offset_line_left(&a, &b, &q1, &q2, h);
    double q2v[2] = {q2.x, q2.y};
    // On a slanted wall that point can fall behind the start, seen in the side direction; the
    // probe then returns to the start itself.
    if (parmlt(side_dir * q2v[side_axis], side_dir * s[side_axis])) {
        q2v[0] = s[0];
        q2v[1] = s[1];
    }
    here(t);
    t[0] = q2v[0];
    t[1] = q2v[1];
    move_to(t, status);
    if (*status) return;
    // The contacts moved onto the wall surface.
    const double sign = h <= 0 ? 1.0 : -1.0;
    tg_pnt w1, w2;
    // The shift goes away from the start, whichever side that is. In the example above h is
    // negative, so a radius of 3 moves the contacts from y 10 to y 13 and the distance becomes 13.
    offset_line_left(&a, &b, &w1, &w2, sign * tip_r);
    p1[0] = w1.x;
    p1[1] = w1.y;
    p2[0] = w2.x;
    p2[1] = w2.y;
    *distance = std::fabs(h) + tip_r;
}

// ---- cycles ----------------------------------------------------------------------

int probe_bore_cycle() {
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    double wx = 0, wy = 0;
    if (begin_cycle(&status)) {
        // The X pass may cross the bore off centre and then measures only a chord, but its
        // midpoint lies on the Y diameter. With a 6 tip in a 56 bore, starting 7 off centre, X
        // gives 54 and the following Y pass the full 56. That is why the Y width is reported for
        // both dimensions.
        probe_inside_width(X, &wx, &status);
        if (!status) probe_inside_width(Y, &wy, &status);
    }
    double p[5];
    // The position is read while the probe still stands at the end of its last move, before
    // end_cycle resets the job state.
    here(p);
    end_cycle(&status);
    if (!status) set_probing_information(3, wy, wy, p[0], p[1], p[2]);
    finish_cycle(status);
    return status;
}

int probe_boss_cycle(int axis, int dir, double diameter, double clearance) {
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    double w1 = 0, w2 = 0;
    if (begin_cycle(&status)) {
        double p[5];
        here(p);
        probe_outside_width(axis, dir, diameter, Z, p[Z] + clearance, &w1, &status);
        if (!status) {
            const int o = 1 - axis;
            here(p);
            // The first pass ends raised above the middle, so the second starts by going down on
            // the low side of the other axis. For diameter 50 and a 6 tip this is 33.5 from the
            // centre, where the tip would touch at 28. As in the bore, only this second width is
            // reported.
            const double start = p[o] - 0.55 * diameter - tip_d;
            probe_over_obstacle(o, Z, p[Z], p[Z] - clearance, start, 0.1 * diameter,
                                jog_target(&start, o, -1), &status);
            if (!status) {
                here(p);
                probe_outside_width(o, +1, diameter, Z, p[Z] + clearance, &w2, &status);
            }
        }
    }
    double p[5];
    here(p);
    end_cycle(&status);
    if (!status) set_probing_information(3, w2, w2, p[0], p[1], p[2]);
    finish_cycle(status);
    return status;
}

int probe_slot_cycle(int valid_axes) {
    assert(valid_axes > 0 && valid_axes < 4);
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    double wx = 0, wy = 0;
    if (begin_cycle(&status)) {
        // Only the axes in the mask are probed; the width of the other stays 0. With both, Y is
        // measured from the X centre.
        if (valid_axes & 1) probe_inside_width(X, &wx, &status);
        if (!status && (valid_axes & 2)) probe_inside_width(Y, &wy, &status);
    }
    double p[5];
    here(p);
    end_cycle(&status);
    if (!status) set_probing_information(valid_axes, wx, wy, p[0], p[1], p[2]);
    finish_cycle(status);
    return status;
}

int probe_web_cycle(int axis, int dir, double width, double clearance) {
    if (axis != 0) assert(axis == 1);
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    double w = 0;
    if (begin_cycle(&status)) {
        double p[5];
        here(p);
        probe_outside_width(axis, dir, width, Z, p[Z] + clearance, &w, &status);
    }
    double p[5];
    here(p);
    end_cycle(&status);
    if (!status)
        set_probing_information(1 << axis, axis == 0 ? w : 0, axis == 1 ? w : 0, p[0], p[1],
                                p[2]);
    finish_cycle(status);
    return status;
}

int probe_inside_corner_cycle(int dir_x, int dir_y, double lift) {
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    tg_pnt corner{};
    if (begin_cycle(&status)) {
        double s[5], t[5], c1[5], c2[5], c3[5], c4[5];
        here(s);
        // The loop body runs once; a break from any step leads to the common job end below.
        do {
            travel_end(X, dir_x, t);
            touch(t, c1, &status);
            if (status) break;
            // Returning only a third of the way gives the Y wall a second touch point at another
            // X. From 0 with a contact at 30 the Y touch is made at X 10, and the later one at X
            // 0. The X wall gets its two points in the same way.
            move_axis_to(X, s[X] + (c1[X] - s[X]) / 3, &status);
            if (status) break;
            travel_end(Y, dir_y, t);
            touch(t, c2, &status);
            if (status) break;
            move_axis_to(Y, s[Y] + (c2[Y] - s[Y]) / 3, &status);
            if (status) break;
            travel_end(X, dir_x, t);
            touch(t, c3, &status);
            if (status) break;
            move_axis_to(X, s[X], &status);
            if (status) break;
            travel_end(Y, dir_y, t);
            touch(t, c4, &status);
            if (status) break;
            // The contact lines moved onto the wall surfaces.
            tg_pnt a1 = xy(c1), a3 = xy(c3), b4 = xy(c4), b2 = xy(c2);
            // The product of the directions selects the wall side. With both +1 the line from c1
            // to c3 runs toward +Y and its left is -X, so the negative distance shifts it to +X,
            // onto the wall. The Y wall line is ordered from c4 to c2 and takes the opposite sign.
            offset_line_left(&a1, &a3, &a1, &a3, -tip_r * dir_x * dir_y);
            offset_line_left(&b4, &b2, &b4, &b2, tip_r * dir_x * dir_y);
            int found = 0;
            intersect_lines_2d(&b4, &b2, &a1, &a3, &corner, &found);
            if (!found) {
                status = PROBE_CORNER_NOT_FOUND;
                break;
            }
            here(t);
            // The lift must come before the sideways move, because the target lies on the walls
            // where the tip has no room at measuring depth.
            move_axis_to(Z, t[Z] + lift, &status);
            if (!status) {
                here(t);
                t[X] = corner.x;
                t[Y] = corner.y;
                move_to(t, &status);
            }
            // The corner lies on the walls: a tip that touches on its way
            // there was not lifted over them.
            if (status == STATUS_PROBE_STOP || status == STATUS_UNEXPECTED_CONTACT)
                status = STATUS_WALL_TOO_HIGH;
        } while (false);
    }
    double p[5];
    here(p);
    end_cycle(&status);
    if (!status) set_probing_information(3, 0, 0, p[0], p[1], p[2]);
    finish_cycle(status);
    return status;
}

int probe_outside_corner_cycle(int axis, int dir, int side_dir, double L, double lift) {
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    const int o = 1 - axis;
    if (begin_cycle(&status)) {
        do {
            double s[5], p1[5], p2[5], q1[5], q2[5], t[5], h = 0;
            here(s);
            // Gives the first wall as two surface points and h as the distance to it. The
            // direction from p1 to p2 points toward the corner being sought and sets all further
            // steps along the wall.
            probe_wall_line(axis, dir, o, side_dir, L / 3, p1, p2, &h, &status);
            if (status) break;
            const tg_pnt a = xy(p1), b = xy(p2);
            const double theta = pntangle(2, &a, &b);
            here(t);
            // Counted from the start of the cycle, not from where the wall measurement ended. With
            // L 30 and a tip radius of 3 this is 36 along the wall.
            t[0] = s[0] + std::cos(theta) * (1.1 * L + tip_r);
            t[1] = s[1] + std::sin(theta) * (1.1 * L + tip_r);
            move_to(t, &status);
            if (status) break;
            // Round the corner: step along the wall until a move onto the
            // wall line finds nothing there.
            for (;;) {
                here(t);
                t[o] += side_dir * h;
                move_to(t, &status);
                if (status) break;
                double mark[5];
                here(mark);
                // A second point one unit along the probing axis defines the line from here to the
                // wall; its intersection with the measured wall line is the target of the trial
                // move.
                tg_pnt from = xy(mark), along = from, hit{};
                if (axis == 0)
                    along.x += 1.0;
                else
                    along.y += 1.0;
                int found = 0;
                intersect_lines_2d(&from, &along, &a, &b, &hit, &found);
                if (!found) {
                    status = PROBE_CORNER_NOT_FOUND;
                    break;
                }
                here(t);
                t[0] = hit.x;
                t[1] = hit.y;
                move_to(t, &status);
                if (status == 0) break; // past the corner
                if (status != PROBE_TRIPPED) break;
                double c[5];
                here(c);
                // Touching the wall itself leaves the tip centre about one radius short of the
                // surface line. A larger gap means something else was hit, and the cycle ends with
                // the trip status.
                const double short_by = axis == 0 ? std::fabs(hit.x - c[0]) : std::fabs(hit.y - c[1]);
                if (parmgt(short_by, tip_r)) break; // touched far from the wall: status 12
                clearing_move(mark, &status, PROBE_APP_CYCLES);
                // Completes the return to the mark, so that the next step along the wall starts
                // from the same distance whatever the clearing move covered.
                if (status == 0) move_to(mark, &status);
                if (status) break;
                here(t);
                t[0] += std::cos(theta) * 0.1 * L;
                t[1] += std::sin(theta) * 0.1 * L;
                move_to(t, &status);
                if (status) break;
            }
            if (status) break;
            here(t);
            // From the surface line of the first wall the probe goes L deeper, beside the second
            // wall.
            t[axis] += dir * L;
            move_to(t, &status);
            if (status == PROBE_TRIPPED) {
                double back[5];
                here(back);
                back[o] -= side_dir * machine_param(13);
                clearing_move(back, &status, PROBE_APP_CYCLES);
            }
            if (status) break;
            double h2 = 0;
            // The axes swap roles, and the sidestep leads back toward the corner. With L 30 and a
            // square part the touches lie 30 and 20 below the first surface. Both walls are
            // returned as surface points, so their intersection needs no further tip correction.
            probe_wall_line(o, -side_dir, axis, -dir, L / 3, q1, q2, &h2, &status);
            if (status) break;
            const tg_pnt c1 = xy(q1), c2 = xy(q2);
            tg_pnt corner{};
            int found = 0;
            intersect_lines_2d(&b, &a, &c2, &c1, &corner, &found);
            if (!found) {
                status = PROBE_CORNER_NOT_FOUND;
                break;
            }
            here(t);
            move_axis_to(Z, t[Z] + lift, &status);
            if (status) break;
            here(t);
            t[0] = corner.x;
            t[1] = corner.y;
            move_to(t, &status);
        } while (false);
    }
    double p[5];
    here(p);
    end_cycle(&status);
    if (!status) set_probing_information(3, 0, 0, p[0], p[1], p[2]);
    finish_cycle(status);
    return status;
}

int probe_axis_cycle(int axis, int dir) {
    if (!take_tip()) return PROBE_BAD_TOOL;
    int status = 0;
    double c[5] = {};
    if (begin_cycle(&status)) {
        double t[5];
        travel_end(axis, dir, t);
        // The repeat check runs without back-off here; the clearing move toward the opposite
        // travel end follows as a separate step.
        probe_repeat_move(t, c, PROBE_APP_CYCLES, 0, &status);
        if (!status) {
            travel_end(axis, -dir, t);
            clearing_move(t, &status, PROBE_APP_CYCLES);
        }
    }
    end_cycle(&status);
    if (!status) {
        double surface[3] = {c[0], c[1], c[2]};
        if (axis < 2)
            surface[axis] += dir * tip_r;
        else
            surface[2] -= probe_length;
        set_probing_information(1 << axis, 0, 0, surface[0], surface[1], surface[2]);
    }
    finish_cycle(status);
    return status;
}

// Touches one wall at two places and turns the work coordinates by its angle. With manual set, the
// operator jogs to the second place; otherwise the probe hops there over whatever lies between. No
// probing record is written.
int probe_rotation_cycle(int axis, int dir, double spacing, double clearance, int manual) {
    if (!take_tip()) return PROBE_BAD_TOOL;
    const int o = 1 - axis;
    int status = 0;
    double p1[5] = {}, p2[5] = {};
    if (begin_cycle(&status)) {
        do {
            double s[5], t[5];
            here(s);
            travel_end(axis, dir, t);
            measuring_move(t, p1, PROBE_APP_CYCLES, 1, &status);
            if (status) break;
            move_axis_to(axis, s[axis], &status);
            if (status) break;
            if (manual) {
                // The card motion is closed so the operator can jog. Ending it must yield the
                // finished status, which is then cleared so that the wait loop can run.
                end_card_motion(&status);
                if (status != STATUS_FINISHED) break;
                status = 0;
                const char* lines[2] = {tr("Position probe in front of second point"),
                                        tr("Press CYCLE START when ready")};
                message_window_lines(lines, 2, 1);
                // Cleared before the wait so that an earlier press does not count, and again
                // afterwards so that this press is used up.
                cycle_start_requested = 0;
                while (!status) {
                    int key = 0;
                    wait_for_key(&key);
                    int redraw = 0;
                    if (installed_operation_ports().idle_hot_keys) installed_operation_ports().idle_hot_keys(&key, 29, &redraw);
                    if (key == KEY_ESC || key == KEY_CONSOLE_CANCEL) status = PROBE_CANCELLED;
                    if (cycle_start_requested) break;
                }
                message_window_lines(nullptr, 0, 0);
                if (status) break;
                cycle_start_requested = 0;
                begin_card_motion(&status);
                if (status) break;
                // The executive follows where the operator jogged the probe.
                update_positions(22);
                // The later targets are built from this executive position; without the copy they
                // would start from the place before the jog.
                for (int a = 0; a < 5; ++a) {
                    exec_info->position[a] = machine_position[a];
                    exec_info->counts[a] = axis_counts[a];
                }
            } else {
                // Step 0 with the limit equal to the start allows exactly one try. If it is
                // blocked, the probe moves away from the wall by a tenth of the spacing at a time,
                // up to the travel end, until it can come down.
                probe_over_obstacle(o, Z, s[Z] + clearance, s[Z], s[o] + spacing, 0,
                                    s[o] + spacing, &status);
                if (status == PROBE_UNABLE_TO_CLEAR) {
                    const double a = std::fabs(spacing) * 0.1;
                    probe_over_obstacle(axis, Z, s[Z] + clearance, s[Z], s[axis] - dir * a, a,
                                        jog_target(nullptr, axis, -dir), &status);
                }
                if (status) break;
            }
            double back[5];
            // Recorded anew because jogging or the search may have changed the distance to the
            // wall since the first touch.
            here(back);
            travel_end(axis, dir, t);
            touch(t, p2, &status);
            if (status) break;
            move_axis_to(axis, back[axis], &status);
        } while (false);
    }
    end_cycle(&status);
    if (!status) {
        // Without a distance along the wall there is no angle; the rotation stays unchanged and
        // the status remains 0.
        if (parmeq(p1[o], p2[o])) {
            show_message(tr("Points too close -- cannot determine angle"), 3000);
        } else {
            // No tip correction is needed, as both contacts are offset alike and their line runs
            // parallel to the wall. Steps of (40, 0.7) give about 1 degree; (0.7, 40) gives 89,
            // which becomes -1.
            const double a = normalise_rotation(std::atan2(p2[1] - p1[1], p2[0] - p1[0]));
            wcs_set_rotation_radians(master_ipmodal->WCS_number, a);
            jpm_update_work_offsets();
            dro_update(2);
        }
    }
    finish_cycle(status);
    return status;
}

// Moves one axis until contact and leaves the probe there without back-off. The travel runs
// against the sign of dir. Nothing is reported on screen about the outcome; the caller gets the
// status.
int probe_to_contact(int axis, int dir, int application) {
    double length = 0, diameter = 0;
    // Only application 2 needs a valid probe tool; the values read are not used further.
    if (application == PROBE_APP_CYCLES && !probe_tool_offsets(&diameter, &length))
        return PROBE_BAD_TOOL;
    int status = 0;
    if (begin_cycle(&status)) {
        double t[5], c[5];
        here(t);
        if (axis_is_tilt_axis(axis)) {
            double limit = 0;
            if (wcs_travel_limit(dir == -1 ? 1 : 0, axis, &limit)) t[axis] = limit;
        } else {
            // With dir +1 and a parameter of 10 the target is 40 from a position of 50; a lower
            // limit of 45 shortens it to 45.
            t[axis] -= dir * machine_param(16);
            // A touch deeper than the travel would be refused whole at the
            // soft limit: it ends at the limit instead.
            if (wcs_data.travel_limits_set[axis]) {
                const double lower = wcs_data.travel_limits[0][axis];
                const double upper = wcs_data.travel_limits[1][axis];
                // std::clamp requires ordered bounds, so equal or reversed limits leave the target
                // as it is.
                if (lower < upper) t[axis] = std::clamp(t[axis], lower, upper);
            }
        }
        probe_repeat_move(t, c, application, 0, &status);
    }
    // No contact still ends the job processing and is the result.
    const int touch_status = status;
    // Clearing the status makes end_cycle close the job normally. The no-contact result is
    // restored afterwards, unless closing the job brought a failure of its own.
    if (status == PROBE_NO_CONTACT) status = 0;
    end_cycle(&status);
    if (status == 0) status = touch_status;
    handwheels_rearm();
    return status;
}

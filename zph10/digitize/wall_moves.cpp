/*
 * Feeds the probe toward a point and, on contact, takes it back to a position it already held and
 * tries another way: over the obstacle in Z, or by small steps toward a given point. The moves
 * report through *status, where 0 means arrival and PROBE_TRIPPED on a feed starts the recovery.
 * The arc and plunge moves take their sideways steps through the climb move, so a step blocked
 * five times ends them too. Step sizes come from the digitize settings, radial_contour_step and
 * machine parameter 13, read as the moves run.
 */
#include "zph10/digitize/wall_moves.h"

#include "zph10/base/messages.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"

#include <algorithm>
#include <cmath>

int wall_climb_count = 0;

namespace {

constexpr int CLIMB_TRIES = 5;
constexpr int WALL_CLIMB_RESTARTS = 5;

// A copy, because exec_info's position changes with the next move.
void here(double p[5]) {
    for (int a = 0; a < 5; ++a)
        p[a] = exec_info->position[a];
}

double length5(const double d[5]) {
    double s = 0;
    for (int a = 0; a < 5; ++a)
        s += d[a] * d[a];
    return std::sqrt(s);
}

void op_status(const char* text) {
    oper_op_window(11, tr(text));
}

} // namespace

// Returns to the start after each of the first four contacts, but not after the fifth. A return
// move that ends with any status but 0 stops the tries at once.
void probe_climb_move(const double target[5], int* status) {
    double start[5];
    here(start);
    for (int tries = 1;; ++tries) {
        probe_feed_move(PROBE_APP_CYCLES, target, status);
        if (*status != PROBE_TRIPPED) return;
        if (tries >= CLIMB_TRIES) {
            *status = WALL_TOUCHED_FIVE_TIMES;
            return;
        }
        probe_rapid_move(start, status);
        if (*status != 0) return;
    }
}

// back is the point the next raise starts from: first the start, then a point behind the last
// contact. Target and back are raised together, so the next feed runs level at the new height.
void probe_wall_climb(double target[5], double top_z, double z_step, int* status) {
    double start[5], back[5], now[5];
    here(start);
    int climbs = 0;
    here(back);
    for (;;) {
        probe_feed_move(PROBE_APP_CYCLES, target, status);
        if (*status != PROBE_TRIPPED) return;
        // Contact: back off one step along the approach, but never behind
        // where it began.
        here(now);
        double d[5];
        for (int a = 0; a < 5; ++a)
            d[a] = now[a] - back[a];
        const double L = length5(d);
        // The step back follows the X step if the approach moved in X, else the Y step, and is
        // never more than the tip's radius.
        double s = std::fabs(d[0]) > 0.00001 ? digitize.x_step : digitize.y_step;
        s = std::min(s, digitize.probe_diam / 2);
        // With L = 1.0 and s = 0.1, back lands nine tenths of the way to the contact. If s is
        // about L or more, back stays put and the next raise goes straight up from it. The first
        // test also prevents a division by zero.
        if (L > georoundoff && s / L < 0.9999)
            for (int a = 0; a < 5; ++a)
                back[a] = now[a] - d[a] * (s / L);
        target[2] = back[2];
        probe_rapid_move(back, status);
        if (*status != 0) return;
        here(now);
        if (parmge(now[2], top_z)) {
            // At the top without getting over: start the climb again from the
            // beginning, up to five times.
            ++climbs;
            if (climbs >= WALL_CLIMB_RESTARTS) {
                op_status("Failed wall climb after 5 trys");
                *status = probe_stuck_dialog();
                return;
            }
            op_status("Retrying complete wall climb");
            probe_rapid_move(start, status);
            if (*status != 0) return;
            here(now);
            target[2] = now[2];
            here(back);
            continue;
        }
        // Raise: each step half as much again as the last, at most twice the
        // first lift, never past the top.
        z_step = std::min(2 * digitize.z_step_up, 1.5 * z_step);
        ++wall_climb_count;
        // The last raise is cut to end at the top: from 0.9 with a top of 1.0, a step of 0.2
        // becomes 0.1.
        if (parmge(now[2] + z_step, top_z)) z_step = std::fabs(top_z - now[2]);
        target[2] += z_step;
        back[2] += z_step;
        if (parmge(top_z, now[2] + z_step)) {
            probe_rapid_move(back, status);
            // A contact during the raise is tolerated, since the next feed toward the target finds
            // out whether the way is clear.
            if (*status != 0 && *status != PROBE_TRIPPED) return;
        }
    }
}

void probe_radial_arc_move(double angle, const double centre[5], int* status) {
    double target[5] = {0, 0, centre[2], centre[3], centre[4]};
    double start[5];
    for (;;) {
        here(start);
        // The radius is measured anew on each pass, because every step inward shortens it. From
        // radius 1.0 with a contour step of 0.1, k is 10 and the next try runs at 0.9.
        const double r = std::hypot(start[0] - centre[0], start[1] - centre[1]);
        target[0] = centre[0] + r * std::cos(angle);
        target[1] = centre[1] + r * std::sin(angle);
        probe_feed_move(PROBE_APP_CYCLES, target, status);
        if (*status != PROBE_TRIPPED) return;
        probe_rapid_move(start, status);
        if (*status != 0) return;
        double now[5], d[5];
        here(now);
        for (int a = 0; a < 5; ++a)
            d[a] = centre[a] - now[a];
        // A zero contour step cannot make progress: treat the wall as too high.
        const double k = radial_contour_step > 0 ? length5(d) / radial_contour_step : 0;
        // The centre is no more than one step away, so there is no room left to go around.
        if (k <= 1) {
            *status = WALL_TOO_HIGH;
            return;
        }
        double step[5];
        for (int a = 0; a < 5; ++a)
            step[a] = now[a] + d[a] / k;
        probe_climb_move(step, status);
        if (*status != 0) return;
    }
}

void probe_plunge_move(const double target_in[5], const double reference[5], int* status) {
    double target[5];
    for (int a = 0; a < 5; ++a)
        target[a] = target_in[a];
    // The plunge depth is kept apart, because target's Z is overwritten for the sideways move near
    // the reference.
    const double z = target[2];
    const double p13 = machine_param(13);
    for (;;) {
        double start[5];
        here(start);
        probe_feed_move(PROBE_APP_CYCLES, target, status);
        if (*status == 0) probe_feed_move(PROBE_APP_CYCLES, target, status);
        if (*status != PROBE_TRIPPED) return;
        probe_rapid_move(start, status);
        if (*status != 0) return;
        double now[5], d[5];
        here(now);
        for (int a = 0; a < 5; ++a)
            d[a] = reference[a] - now[a];
        // A zero P13 cannot make progress toward the reference.
        const double k = p13 > 0 ? length5(d) / p13 : 0;
        if (k > 1) {
            double step[5];
            for (int a = 0; a < 5; ++a)
                step[a] = now[a] + d[a] / k;
            probe_climb_move(step, status);
            if (*status != 0) return;
            here(now);
            // The next plunge goes straight down from where the step ended, no longer at the X and
            // Y asked for.
            target[0] = now[0];
            target[1] = now[1];
            target[2] = z;
            continue;
        }
        target[0] = reference[0];
        target[2] = now[2];
        probe_climb_move(target, status);
        if (*status != 0) return;
        here(now);
        target[0] = now[0];
        target[1] = now[1];
        target[2] = z;
        probe_feed_move(PROBE_APP_CYCLES, target, status);
        // This was the last attempt, so any status but 0, a contact included, is reported as a
        // wall too high.
        if (*status != 0) *status = WALL_TOO_HIGH;
        return;
    }
}

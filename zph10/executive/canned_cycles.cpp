/*
 * Expands a block under an active drilling, tapping or boring cycle into rapids, feeds, dwells and
 * M codes. canned_cycle merges the block's words into modal values in parse_info, then run_holes
 * positions over each repeat and cycle_body picks the motion by G code. Moves are queued first and
 * executed at chosen points; a nonzero status makes the remaining steps do nothing. Rigid tapping
 * has two halves sharing rigid_tap_state, tap_speed_ratio and rigid_tap_window: rigid_tap plans
 * the depth window and runs the moves, while rigid_tap_poll watches Z, scales the spindle speed
 * and reports the bottom.
 */
#include "zph10/executive/canned_cycles.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/mfunctions.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

// 1 means no rigid tap is under way. 0 is preparation, 2 going in, 3 stop sent, 4 standing at the
// bottom, 5 coming out, 6 stop sent on the way out, 7 stop sent by an abort, 8 standing after that
// abort.
int rigid_tap_state = 1;
// Fraction of the programmed spindle speed wanted at the moment; 1.0 means no reduction.
double tap_speed_ratio = 1.0;
// Filled by rigid_tap before the state becomes 2. last_sequence and last_z are the poll's own
// memory of its previous reading.
rigid_tap_window_rec rigid_tap_window;

namespace {

// Bits of parse_info->cycle_state. canned_cycle sets a bit once the value has been given and does
// not clear it, so later blocks may leave the word out.
constexpr int KNOWN_INITIAL = 1;
constexpr int KNOWN_R = 2;
constexpr int KNOWN_DWELL = 4;
// Q has three uses: peck depth in G73/G83, thread pitch in rigid tapping, and the sideways shift
// in G76.
constexpr int KNOWN_PECK = 8;
constexpr int KNOWN_Z = 0x20;
constexpr int CARD_FN_RESET = 1;
constexpr int CARD_FN_TAP_STOP = 36;
constexpr int CARD_FN_TAP_HOLD = 37;
// The one nonzero result of run_keys_check that the waits here do not treat as a failure.
constexpr int CHECK_STOPPED = 13;

void refuse(const char* key, int* status) {
    job_message(PARSE_PHASE, tr(key));
    *status = CYCLE_REFUSED;
}

bool search_target_met() {
    return parse_ipmodal->search_mode != 0 && search_target_reached();
}

// Does nothing unless a search is on and its target has been reached, so the cycles can call it at
// every possible restart point.
void continue_job_here(int* status) {
    if (search_target_met()) queue_job_continue(0, status);
}

// A rapid to the reached position with Z at z (Z alone moves).
void rapid_z(double z, int* status) {
    // Testing status on entry lets callers chain moves without checks: after the first failure the
    // rest queue nothing.
    if (*status) return;
    double target[5];
    for (int a = 0; a < 5; ++a)
        target[a] = parse_info->reached_position[a];
    target[2] = z;
    rapid_in_legs(target, 1, status);
}

// A straight feed segment in Z alone.
void feed_z(double z, int* status) {
    if (*status) return;
    double end[8] = {};
    for (int a = 0; a < 5; ++a)
        end[a] = parse_info->reached_position[a];
    end[2] = z;
    queue_segment(1, end, end, 1, status);
}

void execute_queue(int* status) {
    if (!*status) execute_queued_ops(status);
}

void count_peck(int* status) {
    if (*status) return;
    // Pecks finished in the current hole. peck_cycle zeroes it after a complete hole, so a failure
    // leaves the count standing.
    ipm_store(master_ipmodal, master_ipmodal->peck_count, master_ipmodal->peck_count + 1);
}

// Runs M code `m` as if it stood alone in the cycle's block, with no cycle
// active so a macro's blocks move as written.
void cycle_m_code(int m, double m_argument, bool tap_code, int* status) {
    if (*status) return;
    // process_m_code works on the shared parse_block, so the whole block is copied and put back;
    // otherwise the next repeat would read the changed M words. The restore happens on failure
    // too.
    parse_block_rec saved = *parse_block;
    parse_block_rec* block = parse_block;
    const int cycle = parse_info->cycle_code;
    parse_info->cycle_code = 80;
    block->m_code = m;
    block->rare_fields_written = 1;
    block->m_argument.value = m_argument;
    if (tap_code) parse_info->tap_m_code = 1;
    process_m_code(status);
    parse_info->tap_m_code = 0;
    parse_info->cycle_code = cycle;
    *block = saved;
}

// Feeds down in steps of Q from the R level. With R 2, Z -10 and Q 5 the pecks end at -3, -8 and
// -10, the last one clamped. Q is stored positive and nonzero by canned_cycle, which is what makes
// the loop end.
void peck_cycle(int code, int* status) {
    const double q = parse_info->peck_depth;
    const double zd = parse_info->z_depth;
    const double tolerance = tg_get_tolerance();
    double z = parse_info->r_level;
    // With the R level at or below the depth no peck is made, and just the final rapid to R
    // remains.
    while (!*status && z > zd) {
        // In search mode 4 the job may resume between pecks, not just at the start of a hole.
        if (parse_ipmodal->search_mode == 4) continue_job_here(status);
        z -= q;
        // The last peck stops at the depth, not a rounding step beyond it.
        if (z <= zd + tolerance) z = zd;
        feed_z(z, status);
        // No partial retract follows the last peck, because the rapid after the loop leaves the
        // hole.
        if (z > zd) {
            // G73 backs off a little to break the chip. G83 leaves the hole and returns to just
            // above the last depth: after a peck to -3 with parameter 83 at 1, it goes to R and
            // then down to -2.
            if (code == 73) {
                rapid_z(z + machine_param(73), status);
            } else {
                rapid_z(parse_info->r_level, status);
                rapid_z(z + machine_param(83), status);
            }
        }
        // Each peck is executed before it is counted, so peck_count does not include pecks that
        // were merely queued.
        execute_queue(status);
        count_peck(status);
    }
    if (*status) return;
    if (parse_ipmodal->search_mode == 4) continue_job_here(status);
    rapid_z(parse_info->r_level, status);
    if (!*status) ipm_store(master_ipmodal, master_ipmodal->peck_count, 0);
}

// Parameters 74 and 84 hold the M codes that turn the spindle for the two tapping directions;
// parameter 81 holds the one for M code drilling.
int spindle_code(int parameter) {
    return round_to_int(machine_param(parameter));
}

void common_tap_end(int* status) {
    ipm_store(master_ipmodal, master_ipmodal->rigid_tap_active, 0);
    // Undoes the mask switched off by floating_tap or rigid_tap; 7 also covers the narrower mask 5
    // that rigid_tap may have used.
    if (!*status) queue_enable_mask(7, 1, status);
    rigid_tap_state = 1;
    tap_speed_ratio = 1.0;
}

// Tapping without synchronisation: feed in, reverse the spindle, feed out, and restore the
// direction. The M code parameters swap roles at the bottom, so G84 reverses with parameter 74 and
// G74 with parameter 84.
void floating_tap(int code, int* status) {
    queue_enable_mask(7, 0, status);
    feed_z(parse_info->z_depth, status);
    cycle_m_code(spindle_code(code == 84 ? 74 : 84), 0.0, false, status);
    if (!*status && (parse_info->cycle_state & KNOWN_DWELL)) cycle_dwell(status);
    feed_z(parse_info->r_level, status);
    cycle_m_code(spindle_code(code == 84 ? 84 : 74), 0.0, false, status);
}

// Polls the run-time checks until they report `until` (or, with until 0,
// until they report nothing any more); another status ends the wait.
void poll_card(int until, int* status) {
    for (;;) {
        int s = 0;
        run_keys_check(0, &s);
        if (until ? s == until : s == 0) return;
        if (s != 0 && s != CHECK_STOPPED) {
            *status = s;
            return;
        }
    }
}

void card_function(int fn, int* status) {
    if (*status) return;
    send_card_function(fn, status);
}

void wait_and_execute(int* status) {
    if (*status) return;
    queue_wait_stop_op(0, status);
    execute_queue(status);
}

// A threading segment in Z to z, the spindle slot's axis held where it is.
void tap_segment(double z, int* status) {
    if (*status) return;
    double end[8] = {};
    for (int a = 0; a < 5; ++a)
        end[a] = parse_info->reached_position[a];
    end[2] = z;
    // Slots 0 to 3 take the executed position instead of the parsed one; 4 to 7 leave the end
    // point unchanged.
    const int slot = machine_param_int(35) & 7;
    if (slot <= 3) end[slot] = exec_info->position[slot];
    queue_segment(32, end, end, 1, status);
}

// Runs in strict order: plan the speeds, stop the spindle, thread in until the poll reports the
// bottom, reverse, thread out, and restore the direction. On an early return the state is left as
// it was, and the caller resets it through abort_rigid_tap.
void rigid_tap(int code, int* status) {
    assert(parse_info->cutter_comp == 40);
    rigid_tap_window_rec& w = rigid_tap_window;
    // Q gives the pitch directly, otherwise it is feed per revolution: F500 at S400 gives 1.25.
    const double pitch = (parse_info->cycle_state & KNOWN_PECK)
                             ? parse_info->peck_depth
                             : master_ipmodal->feedrate / master_ipmodal->spindle_speed;
    ipm_store(master_ipmodal, master_ipmodal->thread_pitch, pitch);
    // Runs everything queued so far before the tap state changes, so that earlier moves are not
    // executed as part of the tap.
    wait_and_execute(status);
    if (*status) return;
    rigid_tap_state = 0;
    tap_speed_ratio = 1.0;
    const int saved_spindle = master_ipmodal->spindle_mode;
    // The spindle must already turn the right way: mode 3 for G84, mode 4 for G74.
    if (saved_spindle != (code == 84 ? 3 : 4)) {
        refuse("@RIGID_TAP_WRONG_DIRECTION_MESSAGE", status);
        return;
    }
    // The depth window: the spindle speeds up from S0 at the bottom of the
    // window to the top speed at its top; the top is held above it.
    const double s = master_ipmodal->spindle_speed;
    const double z0 = parse_info->reached_position[2];
    const double zd = parse_info->z_depth;
    const double s0 = std::min(s, machine_param(68));
    // Travel during parameter 69 seconds at the low speed: pitch 1.25, 300 rpm and 0.5 s give
    // 3.125. This stretch above the bottom is run at s0.
    const double d = pitch * s0 * machine_param(69) / 60.0;
    // In rpm per minute: parameter 37 is the time in seconds to reach the maximum speed, so 3000
    // rpm in 3 s gives 60000.
    const double accel = control_info.spindle_max_high / (machine_param(37) / 60.0);
    const double room = z0 - zd - d;
    // Highest speed from which the spindle can slow to s0 within the room, at half of accel. With
    // s0 300, room 10, pitch 1.25 and accel 60000, that is sqrt(90000 + 480000), about 755 rpm.
    // With no room the tap starts at s0.
    const double s1 = room > 0.0 ? std::sqrt(s0 * s0 + accel * room / pitch) : s0;
    double top = s;
    if (s > s1) {
        tap_speed_ratio = s1 / s;
        // Time for the spindle to drop to s1 at full accel, turned from minutes into milliseconds:
        // from 1000 to 755 rpm at 60000 takes 245 ms.
        const uint32_t wait_ms = static_cast<uint32_t>((s - s1) / accel * 60000.0);
        const uint32_t started = ms_clock();
        while (!*status && ms_since(started) < wait_ms) {
            int k = 0;
            run_keys_check(0, &k);
            if (k != 0 && k != CHECK_STOPPED) *status = k;
        }
        if (*status) return;
        top = s1;
    }
    // Uses the same halved accel as s1. When S is not above parameter 68, s0 equals top and the
    // ramp has no length.
    const double ramp_time = s0 < top ? (top - s0) / (accel / 2.0) : 0.0;
    const double ramp_length = (pitch * top + pitch * s0) / 2.0 * ramp_time;
    w.ramp_start = zd + d;
    // The ramp ends at least half a pitch below the starting height, even if the computed length
    // would reach higher.
    w.ramp_end = std::min(zd + ramp_length + d, z0 - pitch / 2.0);
    // Parameter 82 is a spindle angle in degrees: 90 at pitch 1.25 puts the stop 0.3125 above the
    // depth, leaving room to run out.
    w.stop_level = zd + machine_param(82) / 360.0 * pitch;
    w.start_speed = s0;
    w.top_speed = top;
    w.programmed_speed = s;
    // The end point lies well beyond the hole on purpose, because the poll ends this move and not
    // its length. The Z travel limit caps it when limits are set.
    w.target_depth = zd - 20.0 * pitch;
    if (wcs_data.travel_limits_set[2])
        w.target_depth = std::max(w.target_depth, wcs_data.travel_limits[0][2]);

    queue_enable_mask((machine_param_int(36) & 4) ? 5 : 7, 0, status);
    cycle_m_code(5, 0.0, true, status);
    // Writes the programmed direction back, so that the modal state does not keep the M5 given for
    // the tap's own use.
    if (!*status) ipm_store(master_ipmodal, master_ipmodal->spindle_mode, saved_spindle);
    wait_and_execute(status);
    if (*status) return;

    // From here the poll follows the descent, so the state must change before the threading move
    // is executed.
    rigid_tap_state = 2;
    if (!(machine_param_int(36) & 2))
        queue_tap_sync_segment(parse_info->stack_line[parse_info->top], status);
    tap_segment(w.target_depth, status);
    if (!*status) queue_wait_stop_op(0, status);
    if (*status) return;
    execute_queued_ops(status);
    // The bottom status from the poll is the expected end. Status 0 means the move ran to its far
    // end point without being stopped, which is refused as too deep.
    if (*status != RIGID_TAP_BOTTOM) {
        if (*status == 0) refuse("@RIGID_TAP_TOO_DEEP_MESSAGE", status);
        return;
    }
    *status = 0;

    // At the bottom: dwell, then drop what the card still holds and reverse.
    if (parse_info->cycle_state & KNOWN_DWELL) {
        // Bit value 4 of parameter 2 means P is in milliseconds, otherwise in seconds. The limits
        // match the range of cycle_dwell.
        double ms = parse_info->dwell_time * ((machine_param_int(2) & 4) ? 1.0 : 1000.0);
        ms = std::clamp(ms, 10.0, 327670.0);
        delay_ms(static_cast<uint32_t>(ms));
    }
    // The unfinished rest of the threading move must go before the reversal, since its end point
    // is far below the hole.
    saqs_clear(SAQS);
    op_buffer_clear(post_exec_queue);
    decel_init();
    card_function(CARD_FN_TAP_HOLD, status);
    if (!*status) poll_card(CHECK_STOPPED, status);
    if (*status) return;
    // The move ended short of its end point, so the executed position is reloaded from the
    // machine. This waits until the card has reported the stop, or the values would still be
    // changing.
    update_positions(22);
    for (int a = 0; a < 5; ++a) {
        exec_info->position[a] = machine_position[a];
        exec_info->counts[a] = axis_counts[a];
    }
    card_function(CARD_FN_RESET, status);
    if (!*status) poll_card(0, status);
    cycle_m_code(spindle_code(code == 84 ? 74 : 84), 0.0, true, status);

    tap_segment(parse_info->r_level, status);
    if (!*status) queue_wait_stop_op(0, status);
    if (*status) return;
    // Set after the bottom handling, so that the poll now watches for the end of the retract
    // instead of the depth.
    rigid_tap_state = 5;
    execute_queued_ops(status);
    card_function(CARD_FN_TAP_HOLD, status);
    if (!*status) poll_card(CHECK_STOPPED, status);
    card_function(CARD_FN_RESET, status);
    if (!*status) poll_card(0, status);
    if (*status) return;
    rigid_tap_state = 1;
    tap_speed_ratio = 1.0;
    cycle_m_code(spindle_code(code == 84 ? 84 : 74), 0.0, true, status);
}

// A stop while the tap was going in: the card stops the spindle-synchronised
// move, then the card is cancelled.
void abort_rigid_tap() {
    // Needed just for an interruption on the way in; in other cases the state and ratio are simply
    // reset.
    if (rigid_tap_state == 2 && job_interrupted) {
        int s = 0;
        send_card_function(CARD_FN_TAP_STOP, &s);
        rigid_tap_state = 7;
        // Waits at most the spindle run-up time, and ends early on any report. The lower bound of
        // 0 keeps a negative parameter from becoming a huge unsigned time.
        const uint32_t limit = static_cast<uint32_t>(std::max(0.0, machine_param(37) * 1000.0));
        const uint32_t started = ms_clock();
        while (ms_since(started) < limit) {
            run_keys_check(0, &s);
            if (s) break;
        }
        post_card_function_2();
    }
    rigid_tap_state = 1;
    tap_speed_ratio = 1.0;
}

// Rigid tapping is used in actual running with parameter 36 set and no search active; simulation
// and searching take the floating form, which needs no live spindle feedback.
void tapping(int code, int* status) {
    ipm_store(master_ipmodal, master_ipmodal->rigid_tap_active, 1);
    const bool actual = jp_environment == JP_ENV_ACTUAL;
    const bool rigid_on = machine_param(36) != 0.0;
    // The PC computes the spindle output when parameter 31 is set.
    const bool pc_spindle = machine_param_int(31) != 0;
    if (actual && rigid_on && !pc_spindle) {
        refuse("@LATHE_NO_SPIN_MESSAGE", status);
        ipm_store(master_ipmodal, master_ipmodal->rigid_tap_active, 0);
        return;
    }
    if (actual && rigid_on && parse_ipmodal->search_mode == 0) {
        rigid_tap(code, status);
        if (*status) {
            // The abort looks at the state rigid_tap stopped in, so it must come before anything
            // resets that state.
            abort_rigid_tap();
            ipm_store(master_ipmodal, master_ipmodal->rigid_tap_active, 0);
            return;
        }
    } else {
        floating_tap(code, status);
    }
    common_tap_end(status);
}

void boring_orient(int* status) {
    // Remembered because the M19 and M5 below can change the modal spindle values.
    const int spindle_before = master_ipmodal->spindle_mode;
    const double speed_before = master_ipmodal->spindle_speed;
    feed_z(parse_info->z_depth, status);
    if (!*status && (parse_info->cycle_state & KNOWN_DWELL)) cycle_dwell(status);
    cycle_m_code(19, 0.0, false, status);
    // The feed and the orientation must be executed before the sideways move, or the tool would
    // leave the wall unoriented.
    wait_and_execute(status);
    if (*status) return;
    // Away from the wall by Q, then up.
    double target[5];
    for (int a = 0; a < 5; ++a)
        target[a] = parse_info->reached_position[a];
    // The shift is in positive Y, and zero when no Q was ever given.
    target[1] += (parse_info->cycle_state & KNOWN_PECK) ? parse_info->peck_depth : 0.0;
    rapid_in_legs(target, 0, status);
    rapid_z(parse_info->r_level, status);
    wait_and_execute(status);
    cycle_m_code(5, 0.0, false, status);
    // A spindle that was not turning before the cycle is not started.
    if (spindle_before == 3 || spindle_before == 4)
        cycle_m_code(spindle_before, 0.0, false, status);
    if (!*status) ipm_store(master_ipmodal, master_ipmodal->spindle_speed, speed_before);
}

void cycle_body(int code, bool m_code_drilling, int* status) {
    switch (code) {
    case 73:
    case 83:
        if (!(parse_info->cycle_state & KNOWN_PECK)) {
            refuse("@NO_Q_VALUE_MESSAGE", status);
            return;
        }
        peck_cycle(code, status);
        return;
    case 74:
    case 84:
        tapping(code, status);
        return;
    case 76:
        boring_orient(status);
        return;
    case 81:
        // With parameter 81 zero or higher, G81 makes no Z move and runs two M codes at the hole
        // position instead.
        if (m_code_drilling) {
            cycle_m_code(103, 0.5, false, status);
            cycle_m_code(spindle_code(81), 0.0, false, status);
            return;
        }
        feed_z(parse_info->z_depth, status);
        rapid_z(parse_info->r_level, status);
        return;
    case 82:
    case 89:
        feed_z(parse_info->z_depth, status);
        // P is mandatory here, as cycle_dwell refuses without it; tapping and G76 dwell only if P
        // is known.
        if (!*status) cycle_dwell(status);
        if (code == 82)
            rapid_z(parse_info->r_level, status);
        else
            feed_z(parse_info->r_level, status);
        return;
    case 85:
        feed_z(parse_info->z_depth, status);
        feed_z(parse_info->r_level, status);
        return;
    default: {
        char text[JOB_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, tr("@INVALID_G_CODE_FMT"), code);
        job_message(PARSE_PHASE, text);
        *status = CYCLE_REFUSED;
        return;
    }
    }
}

bool q_in_range(double q) {
    // The metric limit is the inch limit times 25.4. A NaN fails both comparisons and is refused.
    const double limit = machine_default_units() == 21 ? 253999.997 : 9999.9999;
    return q >= -limit && q <= limit;
}

// Makes one hole per remaining repeat. In G91 each target starts from the position reached by the
// last hole: X10 with K3 from X20 drills at 30, 40 and 50, while in G90 repeats stay in one place.
// A count of 0 drills nothing.
void run_holes(bool m_code_drilling, int* status) {
    parse_block_rec* b = parse_block;
    const int code = parse_info->cycle_code;
    const int distance = parse_info->distance_mode;
    while (!*status && master_ipmodal->canned_repeats_left >= 1) {
        // The hole position, absolute; Z at the R level.
        double target[5];
        for (int a = 0; a < 5; ++a) {
            const bool given = (b->axis_mask & (1 << a)) != 0;
            if (!given)
                target[a] = parse_info->reached_position[a];
            else if (distance == 91 && a != 2)
                target[a] = b->axis_value[a] + parse_info->reached_position[a];
            else
                target[a] = b->axis_value[a];
        }
        if (!m_code_drilling) target[2] = parse_info->r_level;
        // The cycle's own moves are absolute; the programmed mode is put back below before any
        // return, also after a failure.
        parse_info->distance_mode = 90;
        rapid_in_legs(target, 0, status);
        if (!*status) continue_job_here(status);
        if (!*status && jp_environment == JP_ENV_SIMULATION &&
            installed_executive_ports().graph_draw_hole)
            installed_executive_ports().graph_draw_hole();
        if (!*status) cycle_body(code, m_code_drilling, status);
        parse_info->cycle_code = code;
        if (!*status && parse_info->return_to_initial && !m_code_drilling)
            rapid_z(parse_info->initial_level, status);
        parse_info->distance_mode = distance;
        execute_queue(status);
        if (*status) return;
        // Counted down after execution, so an interrupted hole still counts as left to do.
        ipm_store(master_ipmodal, master_ipmodal->canned_repeats_left,
                  master_ipmodal->canned_repeats_left - 1);
    }
}

} // namespace

// Queues a dwell counted in units of 10 ms. P250 in milliseconds gives 25 and P1.5 in seconds
// gives 150; the result is held within 1 to 32767, and a non-finite P becomes 1.
void cycle_dwell(int* status) {
    *status = 0;
    if (!(parse_info->cycle_state & KNOWN_DWELL)) {
        refuse("@NO_P_VALUE_MESSAGE", status);
        return;
    }
    const double p = parse_info->dwell_time;
    double t = (machine_param_int(2) & 4) ? p * 0.1 : p * 100.0;
    t = std::isfinite(t) ? std::clamp(t, 1.0, 32767.0) : 1.0;
    const int count = round_to_int(t);
    uint8_t c[CARD_COMMAND_SIZE] = {7, 4};
    // The count goes low byte first: 300 is sent as 44 and 1.
    c[12] = static_cast<uint8_t>(count & 0xFF);
    c[13] = static_cast<uint8_t>((count >> 8) & 0xFF);
    c[14] = 255;
    c[15] = 255;
    queue_card_command(c, status);
}

// Takes the words in a fixed order, because in G91 R is measured from the initial level and Z from
// R: initial 50, R-48 and Z-12 give R at 2 and the depth at -10. Values accepted before a refusal
// stay stored.
void canned_cycle(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    const int distance = parse_info->distance_mode;
    // A block with neither a cycle code nor an axis word makes no hole, but may still be the
    // target of a search.
    if (b->g_canned_cycle == PB_NOT_GIVEN && !(b->axis_mask & 0x1F)) {
        continue_job_here(status);
        return;
    }
    const bool m_code_drilling = parse_info->cycle_code == 81 && machine_param(81) >= 0.0;
    int& known = parse_info->cycle_state;
    // Taken from the Z reached before the first cycle block; later blocks keep it even though Z
    // has moved.
    if (!(known & KNOWN_INITIAL)) {
        parse_info->initial_level = parse_info->reached_position[2];
        known |= KNOWN_INITIAL;
    }
    if (b->axis_mask & PB_R_GIVEN) {
        parse_info->r_level = distance == 91 ? b->r_value + parse_info->initial_level : b->r_value;
        known |= KNOWN_R;
    }
    if (!(known & KNOWN_R) && !m_code_drilling) {
        refuse("@NO_R_POINT_MESSAGE", status);
        return;
    }
    if (b->axis_mask & (1 << 2)) {
        parse_info->z_depth =
            distance == 91 ? b->axis_value[2] + parse_info->r_level : b->axis_value[2];
        known |= KNOWN_Z;
    }
    if (b->axis_mask & PB_P_GIVEN) {
        parse_info->dwell_time = b->p_value;
        known |= KNOWN_DWELL;
    }
    if (b->axis_mask & PB_Q_GIVEN) {
        if (!q_in_range(b->q_value)) {
            refuse("@INVALID_Q_MESSAGE", status);
            return;
        }
        // The sign of Q is dropped, so Q-5 pecks like Q5.
        parse_info->peck_depth = std::fabs(b->q_value);
        if (parse_info->peck_depth == 0.0) {
            refuse("@Q_EQUAL_ZERO_MESSAGE", status);
            return;
        }
        known |= KNOWN_PECK;
    }
    int hole_axes = (1 << 0) | (1 << 1) | (1 << 3) | (1 << 4);
    if (machine_param_int(2) & 2) hole_axes |= 1 << 2;
    // A block with just R, Z, P or Q updates the modal values and drills nothing. Z alone makes a
    // hole only with bit value 2 of parameter 2.
    if (!(b->axis_mask & hole_axes)) return;
    int repeats = 1;
    if (b->ijk_mask & 4) {
        // K is a count: the parser scaled it as a length.
        const double k =
            b->ijk_value[2] / units_factor(parse_info->program_units, machine_default_units());
        repeats = round_to_int(k);
    }
    ipm_store(master_ipmodal, master_ipmodal->canned_repeats_left, static_cast<int32_t>(repeats));
    // Checked this late so that a block that only sets data may come before the depth is known.
    if (!(known & KNOWN_Z) && !m_code_drilling) {
        refuse("@NO_Z_POINT_MESSAGE", status);
        return;
    }
    run_holes(m_code_drilling, status);
    parse_info->distance_mode = distance;
}

// Advances the tap by at most one state per call and sets RIGID_TAP_BOTTOM once, when Z has come
// to rest after a stop.
void rigid_tap_poll(int* status) {
    *status = 0;
    if (rigid_tap_state == 1) return;
    rigid_tap_window_rec& w = rigid_tap_window;
    update_positions(22);
    const double z = machine_position[2];
    const int sequence = current_state_info->sequence;
    // Standing still needs a new report with an unchanged Z; reading the same report twice proves
    // nothing.
    const bool stalled = sequence != w.last_sequence && z == w.last_z;
    switch (rigid_tap_state) {
    case 0:
        // Differ from anything the card reports first.
        w.last_sequence = sequence + 1;
        w.last_z = z - 1.0;
        return;
    case 2:
        // Above the ramp the ratio stays as rigid_tap left it. Within it the speed falls linearly:
        // halfway from 755 to 300 rpm at S1000 gives 0.5275.
        if (z < w.ramp_end) {
            const double span = w.ramp_end - w.ramp_start;
            const double a = span > 0.0 ? std::clamp((z - w.ramp_start) / span, 0.0, 1.0) : 0.0;
            if (w.programmed_speed != 0.0)
                tap_speed_ratio =
                    (w.start_speed + (w.top_speed - w.start_speed) * a) / w.programmed_speed;
        }
        // A Z that stops moving also ends the descent, even above the stop level.
        if (stalled || z < w.stop_level) {
            int s = 0;
            send_card_function(CARD_FN_TAP_STOP, &s);
            rigid_tap_state = 3;
        }
        break;
    case 3:
    case 7:
        if (stalled) {
            // Leaving state 3 or 7 here keeps the bottom from being reported again on the next
            // call.
            rigid_tap_state = rigid_tap_state == 3 ? 4 : 8;
            *status = RIGID_TAP_BOTTOM;
        }
        break;
    case 4:
    case 6:
    case 8:
        break;
    case 5:
        tap_speed_ratio = 1.0;
        if (dual_read_run_state() == 1) {
            int s = 0;
            send_card_function(CARD_FN_TAP_STOP, &s);
            rigid_tap_state = 6;
        }
        break;
    default:
        assert(!"rigid_tap_state is a known state");
    }
    // Kept for the next call's standstill test.
    w.last_sequence = sequence;
    w.last_z = z;
}

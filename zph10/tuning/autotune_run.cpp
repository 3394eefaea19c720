// The tuning run: the prompt, the captured test moves of each driven axis
// and what their analyses give, the results sent, saved and reported.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/data_capture.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/servo_values.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/tuning_ports.h"

namespace {

// The text found under key must contain a conversion for one character, since the axis letter is
// the single argument handed to snprintf. Longer results are cut to 199 characters.
void show_fmt(const char* key, int ms, char letter) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), letter);
    show_message(text, ms);
}

// What a run may take back.
struct snapshot {
    // axes, pid and max_accel go back when a run is cancelled. tune_dead_start also takes an
    // axis's lash from axes once its test moves are done, so the copy must be made before the
    // first axis is touched.
    axis_info_t axes[5];
    PID_info_t pid[5];
    double max_accel;
    // Taken back after completed and cancelled runs alike, because the axis, density and type are
    // settings of the test moves and not results.
    collection_settings_t collection;
};

// Function 21 turns stall detection off, as take_friction does before the full-effort moves;
// function 20 turns it on. A machine set up without it therefore gets 21 again and stays off.
// Returns 0 when the card accepted the function.
int restore_stall_detection() {
    int status = 0;
    send_card_function(installed_tuning_ports().stall_detection() == 1 ? 20 : 21, &status);
    return status;
}

// Stall detection comes first: the cancel record for the axis goes out only if that succeeded. The
// reset to the current state at the end runs whatever failed before it.
void cancel_tune_move(int axis) {
    if (restore_stall_detection() == 0) {
        int status = 0;
        jp_start_exec(2, 0, 0, &status);
        // The look-ahead takes a whole command record, whatever its class.
        uint8_t c[32] = {7, 8};
        c[14] = uint8_t(axis);
        if (status == 0) send_card_command(c, &status);
        if (status == 0) jp_end_exec(&status);
    }
    jp_reset_to_current_state();
}

// A refused send is reported but stops nothing: both files are still written. autotune_run calls
// this after a cancel too, and then it is the values put back from the snapshot that are sent and
// saved.
void send_and_save(const char* directory) {
    int status = 0;
    send_machine_setup(&status);
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    send_pid_parameters(&status);
    if (status != 0) show_message(tr("@ERR_SEND_PID"), 3000);
    save_job_file(directory);
    save_config_file(directory);
}

// The prompt; false when the operator declined.
bool confirm() {
    servo_values_window(0);
    // One pass is prompt, key, limit check. A pass that finds an axis too close to a limit ends
    // with a message and starts again, so the operator can get out with ESC or cancel, and
    // positions are read afresh after the next start key.
    for (;;) {
        std::vector<std::string> lines;
        lines.emplace_back(tr("@AUTOTUNE_OKAY_MOVE_MSG"));
        lines.emplace_back("");
        const bool inch = units_index() == 0;
        for (int a = 0; a < 5; ++a) {
            if (!axis_is_driven(a)) continue;
            char text[200];
            std::snprintf(text, sizeof text, tr("@AUTOTUNE_TRAVEL_FMT"), axis_info[a].label,
                          inch ? 4 : 3, tuning_travel(a), inch ? "\"" : " mm");
            lines.emplace_back(text);
        }
        lines.emplace_back("");
        char start[200];
        std::snprintf(start, sizeof start, tr("@CYCLE_START_BEGIN_FMT"), "CYCLE START");
        lines.emplace_back(start);
        // The pointers are collected only once lines is complete. Adding a string later could move
        // the strings and leave earlier pointers dangling.
        std::vector<const char*> ptrs;
        for (const auto& l : lines)
            ptrs.push_back(l.c_str());
        message_window_lines(ptrs.data(), int(ptrs.size()), 1);
        int key = 0;
        do
            wait_for_key(&key);
        while (key != KEY_CONSOLE_START && key != KEY_ALT_S && key != KEY_ESC &&
               key != KEY_CONSOLE_CANCEL);
        message_window_lines(nullptr, 0, 0);
        show_message("", -1);
        servo_values_window(1);
        if (key == KEY_ESC || key == KEY_CONSOLE_CANCEL) return false;
        // Every driven axis must have its travel both ways inside its limits.
        update_positions(22);
        // The margin lets an axis stand exactly one travel from its limit despite rounding. In
        // inches, with a lower limit of 0 and a travel of 2, position 2 gives 0.0001 and passes,
        // while 1.99 gives -0.0099 and is reported with a minus sign.
        const double margin = units_index() == 0 ? 0.0001 : 0.003;
        char bad[8] = "";
        // The search ends at the first axis that lacks room, so one message names one axis and
        // side. Axes that are not driven or have no travel limits set are passed over.
        for (int a = 0; a < 5 && !bad[0]; ++a) {
            if (!axis_is_driven(a) || !wcs_data.travel_limits_set[a]) continue;
            const double pos = machine_position[a], travel = tuning_travel(a);
            if (pos - travel + margin < wcs_data.travel_limits[0][a])
                std::snprintf(bad, sizeof bad, "%c-", axis_info[a].label);
            else if (pos + travel - margin > wcs_data.travel_limits[1][a])
                std::snprintf(bad, sizeof bad, "%c+", axis_info[a].label);
        }
        if (!bad[0]) return true;
        char text[200];
        std::snprintf(text, sizeof text, tr("@AUTOTUNE_SOFT_LIMIT_FMT"), bad);
        show_message_wait_key(text);
    }
}

bool read_position(int axis, double* pos) {
    int status = 0;
    read_axis_position(pos, axis, &status);
    return status == 0;
}

} // namespace

namespace {
// What the last tuning move stopped at, for the run's cancel message.
tune_move_stage g_stage = TUNE_MOVE_DONE;
// Its meaning depends on g_stage: the card's status after a failed preparation or send, the number
// of records after a capture, whether short or full.
int g_stage_status = 0;
} // namespace

tune_move_stage tune_move_failure(int* status) {
    if (status) *status = g_stage_status;
    return g_stage;
}

// Runs one move and leaves its records in the capture buffer, where the next move's capture
// replaces them, so a caller must analyse them first. axis counts from 0 here but from 1 in the
// collection settings. A failed step skips those after it, yet each way out resets to the current
// state.
int tune_move(int kind, int axis, int density, double target, double feed) {
    collection_settings_t& c = job_data.collection;
    c.axis = int16_t(axis + 1);
    c.density = uint8_t(density);
    g_stage = TUNE_MOVE_DONE;
    g_stage_status = 0;
    int status = 0;
    prepare_card_for_capture(1, &status);
    if (status == 0) ready_card_for_test_move(&status);
    if (status != 0) {
        g_stage = TUNE_MOVE_PREPARE;
        g_stage_status = status;
        jp_reset_to_current_state();
        return 0;
    }
    double from[5], to[5];
    for (int a = 0; a < 5; ++a)
        from[a] = to[a] = current_state_info->position[a];
    // The other axes keep their current position, so the linear move drives this axis alone. from
    // stays unchanged as the return point for kind 3.
    to[axis] = target;
    // A full-effort move bypasses linear_move: its own record carries the target as an absolute
    // position in counts, cut to a whole number. A target of 1.5 at 10000 counts per unit is sent
    // as 15000. The feed argument is not used.
    if (kind == 0) {
        uint8_t r[32] = {10, 12};
        r[11] = uint8_t(axis);
        le::put_i16(r, 12, 3);
        le::put_i32(r, 16, int32_t(target * axis_info[axis].counts_per_unit));
        send_card_command(r, &status);
    } else {
        dual_set_feed_override(100);
        queue_enable_mask(1, 0, &status);
        if (kind >= 2) ipm_store(master_ipmodal, master_ipmodal->feedrate, feed);
        if (status == 0) linear_move(kind == 1 ? 0 : 1, to, &status);
        if (status == 0 && kind == 3) linear_move(1, from, &status);
        if (status == 0) flush_held_move();
        // The end of the sequence through the look-ahead: it holds the last
        // move until something follows, and the capture's flush sends only
        // what it has released.
        if (status == 0) send_sync_command(&status);
    }
    int count = 0;
    if (status == 0) {
        capture_card_data(&count, 1);
        // A short capture is marked here, not cancelled: the count is returned and checked_move
        // decides. With all records present the stage stays TUNE_MOVE_DONE.
        if (count < CAPTURE_RECORDS) g_stage = TUNE_MOVE_CAPTURE;
        g_stage_status = count;
    } else {
        g_stage = TUNE_MOVE_SEND;
        g_stage_status = status;
    }
    jp_reset_to_current_state();
    return count;
}

namespace {

// A run's state: what it found so far and, once cancelled, why.
struct tuning_run {
    // Acceleration time found for each axis; 0 means it was not driven or could not be determined.
    // autotune_run derives the common max_accel_time and the Ka gains from it.
    double tuned[5] = {};
    // The letters of the axes with excessive friction, one character each, in the order they were
    // tuned.
    std::string excessive;
    bool cancelled = false;
    std::string why;
    int fault = 0; // the card's fault code when it stopped with one
};

std::string fmt_axis(const char* key, char letter, int value = 0) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), letter, value);
    return text;
}

// The first reason is kept. Later calls leave it alone, so a failure while cleaning up cannot hide
// what stopped the run.
void cancel_run(tuning_run& run, std::string why) {
    run.cancelled = true;
    if (run.why.empty()) run.why = std::move(why);
}

// One tuning move that must bring all its records without a card fault;
// otherwise the run is cancelled with what went wrong.
bool checked_move(tuning_run& run, int kind, int axis, int density, double target,
                  double feed) {
    const int count = tune_move(kind, axis, density, target, feed);
    const char letter = axis_info[axis].label;
    int run_state = 0, card_state = 0, detail = 0;
    servo_refresh_info(dual_card_index);
    servo_status_bytes(dual_card_index, &run_state, &card_state, &detail);
    // The fault test comes before the record count, so a capture that is complete still cancels
    // the run when the card has stopped with a fault.
    if (card_state == 6) {
        // Detail 0 is turned into 1 because fault also serves as a flag: autotune_run shows the
        // fault message only when it is not zero.
        run.fault = detail == 0 ? 1 : detail;
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_FAULT_FMT", letter));
        return false;
    }
    if (count >= CAPTURE_RECORDS) return true;
    int status = 0;
    switch (tune_move_failure(&status)) {
    case TUNE_MOVE_PREPARE:
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_PREPARE_FMT", letter, status));
        break;
    case TUNE_MOVE_SEND:
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_SEND_FMT", letter, status));
        break;
    default:
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_CAPTURE_FMT", letter, count));
        break;
    }
    return false;
}

bool checked_position(tuning_run& run, int axis, double* pos) {
    if (read_position(axis, pos)) return true;
    cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_POSITION_FMT", axis_info[axis].label));
    return false;
}

// Mean PID output of the last capture over its whole length.
double whole_capture_mean() {
    const long first = capture_record(0).time, last = capture_record(CAPTURE_RECORDS - 1).time;
    return mean_pid_output(CAPTURE_RECORDS, first, last);
}

// The gains of the friction moves, then stall detection off for the
// full-effort moves.
void take_friction(tuning_run& run, int axis, const double means[2]) {
    int kv1 = 0, kg = 0;
    if (friction_gains(means[0], means[1], &kv1, &kg)) run.excessive += axis_info[axis].label;
    PID_info[axis].Kv1 = int16_t(kv1);
    PID_info[axis].Kg = int16_t(kg);
    int status = 0;
    send_card_function(21, &status);
}

// A feed move away at slow jog, the position there, and the full-effort
// move back to pos whose capture is analysed; false when cancelled.
bool full_effort_pair(tuning_run& run, int axis, int density, double there, double pos,
                      double* p_there) {
    const axis_info_t& ax = axis_info[axis];
    if (!checked_move(run, 2, axis, density, there, ax.slow_jog)) {
        cancel_tune_move(axis);
        return false;
    }
    // The position is read between the two moves because analyse_max_rate needs where the
    // full-effort move really began, which can differ from the commanded point.
    if (!checked_position(run, axis, p_there)) {
        restore_stall_detection();
        return false;
    }
    if (!checked_move(run, 0, axis, 1, pos, 0)) {
        cancel_tune_move(axis);
        return false;
    }
    return true;
}

bool stall_detection_back(tuning_run& run, int axis) {
    if (restore_stall_detection() == 0) return true;
    cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_STALL_FMT", axis_info[axis].label));
    return false;
}

// The smallest speed change the axis follows: feed moves at a fifth of the
// maximum rate with a growing dead-start rate, until the following error
// shows motion. Step 10 of the standard variant.
void tune_dead_start(tuning_run& run, int axis, double pos, double rate, const snapshot& snap) {
    axis_info_t& ax = axis_info[axis];
    const bool inch = units_index() == 0;
    const double step = inch ? 1.0 : 25.4, limit = inch ? 5.0 : 127.0;
    const double threshold = inch ? 0.0015 : 0.0381;
    show_fmt("@DET_DEADSTART_FMT", 0, ax.label);
    // The test runs without lash and Ka, leaving the dead-start rate as the value that varies.
    // lash returns at the end; a cancelled move returns early, and autotune_run then restores the
    // whole axis.
    ax.lash = 0;
    ax.deadstart = step;
    PID_info[axis].Ka = 0;
    const double f = 0.2 * rate;
    if (parmzero(max_accel_time)) {
        run.tuned[axis] = 0;
        show_fmt("@COULD_NOT_DET_FMT", 2000, ax.label);
        return;
    }
    // The distance shrinks as the acceleration time grows. Both formulas give rate / 1200 at 1.25
    // s, so there is no jump where they meet. A rate of 300 with 0.5 s gives 300 * 2 / 1500 = 0.4
    // units.
    const double d3 = max_accel_time > 1.25 ? rate / (max_accel_time * 960)
                                            : rate * (2.5 - max_accel_time) / 1500;
    double prev = ax.deadstart;
    for (;;) {
        // prev is the last value that showed no motion, and it is what the axis keeps. In inches
        // the first move tries 2; if motion first shows at 3, the result is 2. If none shows, the
        // loop ends with 5.
        prev = ax.deadstart;
        if (prev >= limit) break;
        ax.deadstart += step;
        // Keeps the dead-start rate from growing past half the maximum rate on a slow axis: with a
        // rate of 6, the loop stops once prev is 3, without trying 4.
        if (0.5 * rate <= prev) break;
        if (!checked_move(run, 3, axis, 2, pos + d3, f)) return;
        int lo = 0, hi = 0;
        for (int i = 699; i <= 1199; ++i) {
            const int w = capture_record(i).w2;
            if (w < lo) lo = w;
            else if (w > hi) hi = w;
        }
        // Leaves the larger swing in hi, whichever way it went: lo -30 and hi 10 sum to -20, so hi
        // becomes 30.
        if (hi + lo < 0) hi = -lo;
        // Matches the sign of a reversed axis whose counts_per_unit is negative. With -10000
        // counts per unit, 30 becomes -30 and the quotient is 0.003, above the inch threshold;
        // unflipped it would be negative and motion would go unnoticed.
        if (ax.direction_reversed) hi = -hi;
        if (!parmzero(ax.counts_per_unit) && hi / ax.counts_per_unit >= threshold) break;
    }
    ax.deadstart = prev;
    ax.lash = snap.axes[axis].lash;
    show_message("", -1);
}

// The older firmware kinds: friction over the middle of a slow move each
// way, the maximum rate from a full-effort move back each way, the dead
// start.
void tune_axis_standard(tuning_run& run, int axis, const snapshot& snap) {
    axis_info_t& ax = axis_info[axis];
    const char letter = ax.label;
    const double travel = tuning_travel(axis);
    // Fixed starting values make the friction move's timing independent of earlier axes and of the
    // operator's setting, and zero gains keep the mean output free of old friction, gravity and
    // acceleration terms.
    max_accel_time = 1.0;
    ax.accel = 1.0;
    PID_info[axis].Ka = PID_info[axis].Kg = PID_info[axis].Kv1 = 0;
    double pos = 0;
    if (!checked_position(run, axis, &pos)) return;

    show_fmt("@DET_FRICTION_FMT", 0, letter);
    int k = 1;
    // Ramps of max_accel_time at both ends cover v * max_accel_time / 60 together, so this
    // distance is ten times that and leaves a long steady stretch. If it exceeds the travel, the
    // speed is divided by 2, 3 and so on: at 60 per minute and 1 s it is 10 units, and a travel of
    // 6 gives speed 30 and 5 units.
    double v = ax.slow_jog, d = v * max_accel_time / 6;
    while (d > travel && k <= 100) {
        ++k;
        v = ax.slow_jog / k;
        d = v * max_accel_time / 6;
    }
    // Stops a travel too short even for a hundredth of the slow jog. The test on v is written so
    // that a zero or negative slow jog is refused as well, before v is used as a divisor below.
    if (k > 100 || !(v > 0)) {
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_DIVISOR_FMT", letter));
        return;
    }
    double target = ax.direction_reversed ? pos - d : pos + d;
    target = std::clamp(target, pos - travel, pos + travel);
    const double dist = std::fabs(target - pos);
    const int density = tune_move_density(dist, v, v, max_accel_time);
    // Seconds at steady speed. With v 60, a distance of 10 and 1 s ramps this is (600 - 60) / 60 =
    // 9.
    const double cruise = (60 * dist - v * max_accel_time) / v;
    // The window is the middle 80 percent of the steady stretch, in time stamps of 4000 per
    // second, so that the ramps do not enter the mean. For 9 s of cruise it runs from 1.9 s to 9.1
    // s, about 7600 to 36400.
    const long t1 = long((0.1 * cruise + max_accel_time) * 4000);
    const long t2 = long((0.9 * cruise + max_accel_time) * 4000);
    double means[2] = {};
    for (int way = 0; way < 2; ++way) {
        if (!checked_move(run, 2, axis, density, way == 0 ? target : pos, v)) return;
        move_data_unwrap_times(CAPTURE_RECORDS);
        means[way] = mean_pid_output(CAPTURE_RECORDS, t1, t2);
    }
    take_friction(run, axis, means);

    // Maximum rate and acceleration: a full-effort move back each way; the
    // slower way counts.
    double d2 = travel / 2;
    // Limits the move to 32000 counts: with a travel of 4 and 20000 counts per unit, 2 units
    // become 1.6.
    if (ax.counts_per_unit != 0) d2 = std::min(d2, 32000 / std::fabs(ax.counts_per_unit));
    if (ax.direction_reversed) d2 = -d2;
    const int dens = tune_move_density(std::fabs(d2), ax.slow_jog, ax.slow_jog, max_accel_time);
    double best_rate = 0, best_accel = 0;
    for (int way = 0; way < 2; ++way) {
        show_fmt("@DET_MAX_RATE_FMT", 0, letter);
        double p = 0;
        if (!full_effort_pair(run, axis, dens, way == 0 ? pos + d2 : pos - d2, pos, &p)) return;
        // Stall detection stays off between the two ways and returns after the second full-effort
        // move, before its analysis, so a failed analysis on the second way needs no further
        // cleanup.
        if (way == 1 && !stall_detection_back(run, axis)) return;
        move_data_unwrap_times(CAPTURE_RECORDS);
        double rate = 0, accel = 0;
        // Failing to determine the rate gives up this axis and not the run: tuned stays 0, the
        // gains from the friction moves remain, and the next axis is tuned.
        if (analyse_max_rate(axis, p, &rate, &accel) != 0) {
            run.tuned[axis] = 0;
            show_fmt("@COULD_NOT_DET_FMT", 2000, letter);
            // The next axis must not start with stall detection off.
            if (way == 0) stall_detection_back(run, axis);
            return;
        }
        // Rate and acceleration time are taken together, so the pair comes from the same move.
        if (way == 0 || rate < best_rate) {
            best_rate = rate;
            best_accel = accel;
        }
    }
    // The fraction is dropped before the zero test, so a rate below 1 counts as not determined.
    double rate = std::fabs(std::trunc(best_rate));
    if (rate == 0) {
        show_fmt("@COULD_NOT_DET_FMT", 2000, letter);
        return;
    }
    // The fifth axis has its parameter apart from the other four. Without machine_info the value
    // is 0, which selects the plain cap; both unit values are the same speed. Otherwise the cap
    // depends on the encoder: 2000 counts and a pitch of 5 give 28800000 / 10000 = 2880.
    const int flags = int(machine_info ? machine_info->p[axis < 4 ? 91 + axis : 166] : 0);
    if (flags == 0)
        rate = std::min(rate, units_index() == 0 ? 39370.0787 : 999999.999);
    else if (ax.encoder_counts && ax.pitch)
        rate = std::min(rate, 28800000.0 / (ax.encoder_counts * ax.pitch));
    set_max_rate(rate, axis);
    // tuned keeps the measured time, while max_accel_time is held between 0.1 and 1 for the
    // dead-start moves: a measured 0.04 is stored as 0.04 but the moves use 0.1.
    run.tuned[axis] = best_accel;
    max_accel_time = std::min(1.0, std::max(0.1, best_accel));

    // Back where it started before the dead-start moves.
    double p4 = 0;
    if (!checked_position(run, axis, &p4)) return;
    // A difference within 0.05 percent of the travel is accepted without another move; for a
    // travel of 2 that is 0.001.
    if (std::fabs(p4 - pos) > 0.0005 * travel &&
        !checked_move(run, 2, axis, tune_move_density(p4 - pos, ax.slow_jog, ax.slow_jog, max_accel_time),
                      pos, ax.slow_jog))
        return;
    int status = 0;
    tune_wait_for_stop(&status);
    if (status != 0) {
        cancel_run(run, fmt_axis("@AUTOTUNE_FAIL_STOP_FMT", letter));
        return;
    }
    tune_dead_start(run, axis, pos, rate, snap);
    if (run.cancelled) return;
    // Read again because tune_dead_start can set tuned back to 0. The value set here for
    // max_accel_time is provisional, since autotune_run computes it anew from all axes.
    if (run.tuned[axis] > 0) {
        ax.accel = run.tuned[axis];
        max_accel_time = std::max(max_accel_time, run.tuned[axis]);
    }
}

// Firmware kind 2: friction over whole moves of the full travel, the
// maximum rate from one full-effort move against gravity.
void tune_axis_drive(tuning_run& run, int axis) {
    axis_info_t& ax = axis_info[axis];
    const char letter = ax.label;
    ax.accel = 0;
    PID_info[axis].Ka = PID_info[axis].Kg = PID_info[axis].Kv1 = 0;
    double pos = 0;
    if (!checked_position(run, axis, &pos)) return;
    double d = std::fabs(tuning_travel(axis));
    // Makes the first friction move run the same way in counts for normal and reversed axes, so
    // that means[0] stays the plus side.
    if (ax.direction_reversed) d = -d;
    const int density = tune_move_density(std::fabs(d), ax.slow_jog, ax.slow_jog, max_accel_time);

    show_fmt("@DET_FRICTION_FMT", 0, letter);
    double means[2] = {};
    for (int way = 0; way < 2; ++way) {
        if (!checked_move(run, 2, axis, density, way == 0 ? pos + d : pos, ax.slow_jog)) return;
        move_data_unwrap_times(CAPTURE_RECORDS);
        means[way] = whole_capture_mean();
    }
    take_friction(run, axis, means);
    show_fmt("@DET_MAX_RATE_FMT", 0, letter);

    // The full-effort move goes up against a load that pulls down.
    if (PID_info[axis].Kg < 0) d = -d;
    double p = 0;
    if (!full_effort_pair(run, axis, density, pos - d, pos, &p)) return;
    // Stall detection is back on for whatever runs after the tuning.
    if (!stall_detection_back(run, axis)) return;
    move_data_unwrap_times(CAPTURE_RECORDS);
    double rate = 0, accel = 0;
    const int result = analyse_max_rate_drive(axis, &rate, &accel);
    // A result of -2 cancels the whole run and names the parameter to look at. Any other failure,
    // or a zero rate, gives up just this axis.
    if (result == -2) {
        char text[200];
        std::snprintf(text, sizeof text, tr("@AUTO_DIST_ERR"), axis < 4 ? 95 + axis : 156);
        show_message(text, 2000);
        cancel_tune_move(axis);
        cancel_run(run, text);
        return;
    }
    if (result != 0 || rate == 0) {
        run.tuned[axis] = 0;
        show_fmt("@COULD_NOT_DET_FMT", 2000, letter);
        return;
    }
    set_max_rate(rate, axis);
    // Here the limited time is also what tuned and the axis receive, unlike in the standard
    // variant: a measured 0.04 is recorded as 0.1.
    max_accel_time = std::min(1.0, std::max(0.1, accel));
    ax.accel = max_accel_time;
    run.tuned[axis] = max_accel_time;
}

// Holds the reason beyond the run, as autotune_failure returns a reference to it. The next
// autotune_run clears it first, so a caller that needs the text longer must copy it.
std::string g_failure;

} // namespace

const std::string& autotune_failure() {
    return g_failure;
}

int autotune_run(const char* directory) {
    g_failure.clear();
    // Declining returns before the snapshot is made: nothing has been changed, sent or saved, and
    // the failure text stays empty.
    if (!confirm()) return 0;
    snapshot snap;
    std::memcpy(snap.axes, axis_info, sizeof snap.axes);
    std::memcpy(snap.pid, PID_info, sizeof snap.pid);
    snap.max_accel = max_accel_time;
    snap.collection = job_data.collection;
    const bool drive = firmware_drive_type == 2;
    if (drive) job_data.collection.type = 0;
    tuning_run run;
    // An axis whose rate could not be determined does not end the loop; a cancelled run does.
    for (int axis = 0; axis < 5 && !run.cancelled; ++axis) {
        if (!axis_is_driven(axis)) continue;
        if (drive)
            tune_axis_drive(run, axis);
        else
            tune_axis_standard(run, axis, snap);
        show_message("", -1);
    }
    bool low_accel = false;
    if (!run.cancelled) {
        max_accel_time = max_tuned_accel(run.tuned);
        // A result too small to use, such as when no axis gave a time, falls back to the
        // operator's earlier value. The gains found are still kept, and the operator is told after
        // saving.
        if (max_accel_time < (drive ? 0.001 : 0.05)) {
            max_accel_time = snap.max_accel;
            low_accel = true;
        }
        // Must follow the choice above, because the Ka gains are computed against the final
        // max_accel_time.
        compute_ka(run.tuned, max_accel_time);
        const std::time_t now = wall_clock_now();
        if (!write_autotune_file(AUTOTUNE_FILE, std::ctime(&now)))
            show_message(tr("@ERR_OPEN_FILE"), 3000);
        show_message("", -1);
    } else {
        // Tuning writes straight into the live tables, so a cancel has to undo every axis,
        // including those already finished.
        std::memcpy(axis_info, snap.axes, sizeof snap.axes);
        std::memcpy(PID_info, snap.pid, sizeof snap.pid);
        max_accel_time = snap.max_accel;
        g_failure = run.why;
        if (run.fault) {
            char text[200];
            servo_fault_message(run.fault, text, sizeof text);
            show_message_wait_key(text);
        }
        // What failed, then that nothing was kept.
        const std::string text =
            run.why.empty() ? tr("@MSG_AUTOTUNE_CANCEL") : run.why + ". " + tr("@MSG_AUTOTUNE_CANCEL");
        show_message_wait_key(text.c_str());
    }
    // Put back before send_and_save, so that the test moves' settings are not in job_data when the
    // job file is saved.
    job_data.collection.axis = snap.collection.axis;
    job_data.collection.density = snap.collection.density;
    job_data.collection.type = snap.collection.type;
    send_and_save(directory);
    if (!run.cancelled) {
        // Excessive friction is a warning and the run still counts as completed. For the letters
        // XZ, X goes into the main sentence and Z is added with the shorter text.
        if (!run.excessive.empty()) {
            std::string text;
            char part[200];
            std::snprintf(part, sizeof part, tr("@EXCESSIVE_FRICTION_FMT"), run.excessive[0]);
            text = part;
            for (size_t i = 1; i < run.excessive.size(); ++i) {
                std::snprintf(part, sizeof part, tr("@ADDITIONAL_AXIS_FMT"), run.excessive[i]);
                text += part;
            }
            text += tr("@PRESS_A_KEY_MESSAGE");
            show_message_wait_key(text.c_str());
        }
        if (low_accel)
            show_message_wait_key((std::string(tr("@LOW_ACCEL_TIME")) + tr("@PRESS_A_KEY_MESSAGE")).c_str());
        show_message(tr("@MSG_AUTOTUNE_COMPLETE"), 2000);
    }
    servo_values_window(0);
    // 1 means the run was not cancelled; it can still include axes that were not determined,
    // excessive friction or the earlier acceleration time.
    return run.cancelled ? 0 : 1;
}


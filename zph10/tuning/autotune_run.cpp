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

constexpr int KEY_ESC = 27, KEY_ALT_S = 287;

const char* tr(const char* key) {
    return get_translated_msg(key);
}

void show_fmt(const char* key, int ms, char letter) {
    char text[200];
    std::snprintf(text, sizeof text, tr(key), letter);
    show_message(text, ms);
}

// What a run may take back.
struct snapshot {
    axis_info_t axes[5];
    PID_info_t pid[5];
    double max_accel;
    collection_settings_t collection;
};

int restore_stall_detection() {
    int status = 0;
    send_card_function(installed_tuning_ports().stall_detection() == 1 ? 20 : 21, &status);
    return status;
}

void cancel_tune_move(int axis) {
    if (restore_stall_detection() == 0) {
        int status = 0;
        jp_start_exec(2, 0, 0, &status);
        uint8_t c[16] = {7, 8};
        c[14] = uint8_t(axis);
        if (status == 0) send_card_command(c, &status);
        if (status == 0) jp_end_exec(&status);
    }
    jp_reset_to_current_state();
}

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
        const double margin = units_index() == 0 ? 0.0001 : 0.003;
        char bad[8] = "";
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

// The card stopped with a fault (card state 6) during the capture.
bool capture_fault() {
    return servo_poll_card_state(dual_card_index) == 6;
}

bool read_position(int axis, double* pos) {
    int status = 0;
    read_axis_position(pos, axis, &status);
    return status == 0;
}

} // namespace

int tune_move(int kind, int axis, int density, double target, double feed) {
    collection_settings_t& c = job_data.collection;
    c.axis = int16_t(axis + 1);
    c.density = uint8_t(density);
    int status = 0;
    prepare_card_for_capture(1, &status);
    // Ready again after the preparation's stop (see collection_run).
    if (status == 0) send_card_function(1, &status);
    if (status != 0) {
        jp_reset_to_current_state();
        return 0;
    }
    double from[5], to[5];
    for (int a = 0; a < 5; ++a)
        from[a] = to[a] = current_state_info->position[a];
    to[axis] = target;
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
    }
    int count = 0;
    if (status == 0) capture_card_data(&count, 1);
    jp_reset_to_current_state();
    return count;
}

int autotune_run(const char* directory) {
    if (!confirm()) return 0;
    snapshot snap;
    std::memcpy(snap.axes, axis_info, sizeof snap.axes);
    std::memcpy(snap.pid, PID_info, sizeof snap.pid);
    snap.max_accel = max_accel_time;
    snap.collection = job_data.collection;
    const bool drive = firmware_drive_type == 2;
    if (drive) job_data.collection.type = 0;
    double tuned[5] = {};
    std::string excessive;
    bool cancelled = false;
    for (int axis = 0; axis < 5 && !cancelled; ++axis) {
        if (!axis_is_driven(axis)) continue;
        axis_info_t& ax = axis_info[axis];
        PID_info_t& pid = PID_info[axis];
        const char letter = ax.label;
        const double travel = tuning_travel(axis);
        if (!drive) {
            max_accel_time = 1.0;
            ax.accel = 1.0;
        } else {
            ax.accel = 0;
        }
        pid.Ka = pid.Kg = pid.Kv1 = 0;
        double pos = 0;
        if (!read_position(axis, &pos)) {
            cancelled = true;
            break;
        }
        // Friction and gravity: a slow move each way.
        show_fmt("@DET_FRICTION_FMT", 0, letter);
        int k = 1;
        double v = ax.slow_jog, d = v * max_accel_time / 6;
        while (d > travel && k <= 100) {
            ++k;
            v = ax.slow_jog / k;
            d = v * max_accel_time / 6;
        }
        if (k > 100 || !(v > 0)) {
            cancelled = true;
            break;
        }
        double target = ax.direction_reversed ? pos - d : pos + d;
        target = std::clamp(target, pos - travel, pos + travel);
        const double dist = std::fabs(target - pos);
        const int density = tune_move_density(dist, v, v, max_accel_time);
        const double cruise = (60 * dist - v * max_accel_time) / v;
        const long t1 = long((0.1 * cruise + max_accel_time) * 4000);
        const long t2 = long((0.9 * cruise + max_accel_time) * 4000);
        double means[2] = {};
        for (int way = 0; way < 2 && !cancelled; ++way) {
            if (tune_move(2, axis, density, way == 0 ? target : pos, v) < CAPTURE_RECORDS ||
                capture_fault()) {
                cancelled = true;
                break;
            }
            move_data_unwrap_times(CAPTURE_RECORDS);
            means[way] = mean_pid_output(CAPTURE_RECORDS, t1, t2);
        }
        if (cancelled) break;
        int kv1 = 0, kg = 0;
        if (friction_gains(means[0], means[1], &kv1, &kg)) excessive += letter;
        pid.Kv1 = int16_t(kv1);
        pid.Kg = int16_t(kg);
        int status = 0;
        send_card_function(21, &status);

        // Maximum rate and acceleration: a full-effort move back each way.
        show_fmt("@DET_MAX_RATE_FMT", 0, letter);
        double d2 = travel / 2;
        if (ax.counts_per_unit != 0) d2 = std::min(d2, 32000 / std::fabs(ax.counts_per_unit));
        if (ax.direction_reversed) d2 = -d2;
        double best_rate = 0, best_accel = 0;
        bool found = false;
        for (int way = 0; way < 2 && !cancelled; ++way) {
            const double there = way == 0 ? pos + d2 : pos - d2;
            if (way == 1) show_fmt("@DET_MAX_RATE_FMT", 0, letter);
            const int dens = tune_move_density(std::fabs(d2), ax.slow_jog, ax.slow_jog, max_accel_time);
            if (tune_move(2, axis, dens, there, ax.slow_jog) < CAPTURE_RECORDS) {
                cancel_tune_move(axis);
                cancelled = true;
                break;
            }
            double p2 = 0;
            if (!read_position(axis, &p2)) {
                restore_stall_detection();
                cancelled = true;
                break;
            }
            if (tune_move(0, axis, 1, pos, 0) < CAPTURE_RECORDS) {
                cancel_tune_move(axis);
                cancelled = true;
                break;
            }
            if (way == 1 && restore_stall_detection() != 0) {
                cancelled = true;
                break;
            }
            move_data_unwrap_times(CAPTURE_RECORDS);
            double rate = 0, accel = 0;
            if (analyse_max_rate(axis, p2, &rate, &accel) != 0) {
                show_fmt("@COULD_NOT_DET_FMT", 2000, letter);
                continue;
            }
            if (!found || rate < best_rate) {
                best_rate = rate;
                best_accel = accel;
            }
            found = true;
        }
        if (cancelled) break;
        double rate = std::fabs(std::trunc(best_rate));
        if (!found || rate == 0) {
            show_fmt("@COULD_NOT_DET_FMT", 2000, letter);
            continue;
        }
        const int flags = int(machine_info ? machine_info->p[axis < 4 ? 91 + axis : 166] : 0);
        if (flags == 0)
            rate = std::min(rate, units_index() == 0 ? 39370.0787 : 999999.999);
        else if (ax.encoder_counts && ax.pitch)
            rate = std::min(rate, 28800000.0 / (ax.encoder_counts * ax.pitch));
        set_max_rate(rate, axis);
        tuned[axis] = best_accel;
        max_accel_time = std::min(1.0, std::max(0.1, best_accel));
        double p4 = 0;
        if (read_position(axis, &p4) && std::fabs(p4 - pos) > 0.0005 * travel)
            tune_move(2, axis, tune_move_density(p4 - pos, ax.slow_jog, ax.slow_jog, max_accel_time),
                      pos, ax.slow_jog);
        tune_wait_for_stop(&status);
        if (status != 0) {
            cancelled = true;
            break;
        }
        if (tuned[axis] > 0) {
            ax.accel = tuned[axis];
            max_accel_time = std::max(max_accel_time, tuned[axis]);
        }
        show_message("", -1);
    }
    bool low_accel = false;
    if (!cancelled) {
        max_accel_time = max_tuned_accel(tuned);
        if (max_accel_time < (drive ? 0.001 : 0.05)) {
            max_accel_time = snap.max_accel;
            low_accel = true;
        }
        compute_ka(tuned, max_accel_time);
        const std::time_t now = wall_clock_now();
        if (!write_autotune_file(AUTOTUNE_FILE, std::ctime(&now)))
            show_message(tr("@ERR_OPEN_FILE"), 3000);
        show_message("", -1);
    } else {
        std::memcpy(axis_info, snap.axes, sizeof snap.axes);
        std::memcpy(PID_info, snap.pid, sizeof snap.pid);
        max_accel_time = snap.max_accel;
        show_message_wait_key(tr("@MSG_AUTOTUNE_CANCEL"));
    }
    job_data.collection.axis = snap.collection.axis;
    job_data.collection.density = snap.collection.density;
    job_data.collection.type = snap.collection.type;
    send_and_save(directory);
    if (!cancelled) {
        if (!excessive.empty()) {
            std::string text;
            char part[200];
            std::snprintf(part, sizeof part, tr("@EXCESSIVE_FRICTION_FMT"), excessive[0]);
            text = part;
            for (size_t i = 1; i < excessive.size(); ++i) {
                std::snprintf(part, sizeof part, tr("@ADDITIONAL_AXIS_FMT"), excessive[i]);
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
    return cancelled ? 0 : 1;
}

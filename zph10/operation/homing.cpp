/*
 * Homes axes, sets machine zero, and moves to the G28 point or a park position. Motions run
 * between jp_start_exec and jp_end_exec with the handwheels off and control_mode nonzero;
 * afterwards the mode returns to 0 and the handwheels are rearmed, in that order because
 * handwheels_on refuses any other mode. Setting home zeroes the position on the card and in the
 * current state, then marks job_data.homed, which the G28 and park moves consult axis by axis. A
 * home log guards against a home found at an unexpected encoder count, and a prompt is drawn until
 * all_axes_homed is set.
 */
#include "zph10/operation/homing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/units_counts.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/leadscrew_question.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

// A cached result: it follows job_data.homed only when update_all_homed_flag runs.
int all_axes_homed = 0;
int homing_program_used = 0;

namespace {

constexpr float DEFAULT_TOLERANCE = 25.0f;
constexpr double MAX_TOLERANCE = 99.0001;
// Home prompt lines are kept under this many characters.
constexpr size_t PROMPT_LINE_MAX = 60;

// An English text with conversions, as its translation may give it.
const char* fmt_text(const char* english) {
    // The English text serves as both the lookup key and the fallback format.
    return get_translated_format(english, english, "homing");
}

bool axis_homed(int axis) {
    return job_data.homed[axis] != 0;
}

void show_for(const char* key, int ms) {
    show_message(tr(key), ms);
}

void show_axis_fmt(const char* key, const char* builtin, int axis, int ms) {
    char text[200];
    std::snprintf(text, sizeof text, get_translated_format(key, builtin, "homing"),
                  axis_letter(axis));
    show_message(text, ms);
}

void put_float(uint8_t* r, int off, double v) {
    le::put_f32(r, off, float(v));
}

// Builds one homing command: code 5 seeks the switch, 6 backs off it and 7 makes the final move.
// Byte 12 is the switch input for 5 and 6 but a count for 7, byte 13 is 1 for minus motion, and
// the axis is sent counted from 1.
void send_home_record(int axis, int code, int byte12, int byte13, int* status) {
    uint8_t r[CARD_COMMAND_SIZE] = {};
    r[0] = 7;
    r[1] = uint8_t(code);
    put_float(r, 4, axis_info[axis].slow_jog);
    r[12] = uint8_t(byte12);
    r[13] = uint8_t(byte13);
    r[14] = uint8_t(axis + 1);
    r[15] = 255;
    send_card_command(r, status);
}

// A translated format with one text argument, cut to fit instead of refused.
std::string prompt_line(const char* key, const char* builtin, const char* arg) {
    char buf[256];
    std::snprintf(buf, sizeof buf, get_translated_format(key, builtin, "homing"), arg);
    std::string s = buf;
    // The limit itself is excluded, so a text of 60 or more is cut to 59.
    if (s.size() >= PROMPT_LINE_MAX) s.resize(PROMPT_LINE_MAX - 1);
    return s;
}

} // namespace

// ---- home log ----------------------------------------------------------------

void home_log_defaults(home_log_t* log) {
    for (int a = 0; a < 5; ++a) {
        log->tolerance[a] = DEFAULT_TOLERANCE;
        log->reference[a] = 0;
    }
}

bool home_log_read(const std::string& path, home_log_t* log) {
    std::string text;
    if (!osi_read_text_native(path, &text)) return false;
    std::istringstream in(text);
    // Parsed into a local copy, so a short or malformed file leaves the caller's log unchanged.
    home_log_t read;
    for (int a = 0; a < 5; ++a)
        if (!(in >> read.tolerance[a] >> read.reference[a])) return false;
    *log = read;
    return true;
}

bool home_log_write(const std::string& path, const home_log_t& log) {
    std::ostringstream out;
    for (int a = 0; a < 5; ++a)
        out << log.tolerance[a] << ' ' << log.reference[a] << '\n';
    const std::string text = out.str();
    return safe_write_file_native(path, text.data(), text.size()) == 0;
}

// Returns 0 when the home is within tolerance or the operator accepts it, 1 when it is refused. An
// accepted home becomes the new reference, so the next homing is compared with it.
int check_home_against_log(int axis, int32_t counts) {
    home_log_t log;
    home_log_defaults(&log);
    // Only a log that is not there is made: the test looks, it does not open.
    struct stat st {};
    if (lstat(HOME_LOG_FILE, &st) != 0) home_log_write(HOME_LOG_FILE, log);
    // A file that exists but does not parse is replaced by defaults, which also discards the
    // stored references of all five axes.
    if (!home_log_read(HOME_LOG_FILE, &log)) {
        home_log_defaults(&log);
        home_log_write(HOME_LOG_FILE, log);
        char text[300];
        std::snprintf(
            text, sizeof text,
            fmt_text("Error parsing the %s file, resetting to defaults.\nPress any key to "
                     "continue."),
            HOME_LOG_FILE);
        show_message_wait_key(text);
    }
    // Every axis is checked, not just the one being homed. The replaced tolerance reaches the file
    // only if a new home is accepted below; otherwise the warning returns next time.
    for (int a = 0; a < 5; ++a) {
        if (log.tolerance[a] >= 0 && log.tolerance[a] <= MAX_TOLERANCE) continue;
        log.tolerance[a] = DEFAULT_TOLERANCE;
        char text[300];
        std::snprintf(
            text, sizeof text,
            fmt_text("WARNING: %c axis tolerance value in %s file is invalid,\ndefault value "
                     "of %3.1f percent will be used.\nPress any key to continue."),
            axis_letter(a), HOME_LOG_FILE, double(DEFAULT_TOLERANCE));
        show_message_wait_key(text);
    }
    // Widened to 64 bits because the difference of two 32-bit counts can exceed 32 bits.
    const int64_t d = std::llabs(int64_t(counts) - log.reference[axis]);
    // The tolerance is a percentage of encoder_counts: 25 percent of 8000 is 2000, so a difference
    // of 1500 passes and 2500 asks the operator.
    const double limit = log.tolerance[axis] * 0.01 * axis_info[axis].encoder_counts;
    if (double(d) > limit) {
        char text[300];
        std::snprintf(
            text, sizeof text,
            fmt_text("WARNING: %c axis home differs by %d counts.\nAccept new home position "
                     "(Y/N)?"),
            axis_letter(axis), int(d));
        const int key = show_message_wait_key(text);
        if (key != 'y' && key != 'Y') return 1;
        log.reference[axis] = counts;
        home_log_write(HOME_LOG_FILE, log);
    }
    return 0;
}

bool home_log_accepts(int axis, double distance) {
    const double counts = std::round(distance * axis_info[axis].counts_per_unit);
    // Clamping keeps the conversion to 32 bits defined for a very large distance.
    return check_home_against_log(axis, int32_t(std::clamp(counts, -2147483647.0, 2147483647.0))) ==
           0;
}

// ---- homing one axis ----------------------------------------------------------

void queue_home_axis(int axis, int end, int* status) {
    *status = 0;
    // The direction goes to the current state and to the execution record,
    // whose directions the queued direction op carries.
    auto set_direction = [axis](int d) {
        current_state_info->move_direction[axis] = int16_t(d);
        exec_info->move_direction[axis] = int16_t(d);
    };
    set_direction(1);
    const bool minus = end == 91;
    const uint8_t switch_input =
        minus ? axis_info[axis].minus_home_input : axis_info[axis].plus_home_input;
    int byte13;
    // Mode 2 ignores the switches, and an input of 0 means the axis has none at this end; both go
    // straight to the final move.
    if (control_info.home_at_powerup != 2 && switch_input != 0) {
        // Seek the switch, then back off it: the back-off's direction is the
        // direction of the last motion.
        set_direction(minus ? 1 : -1);
        send_home_record(axis, 5, switch_input, minus ? 1 : 0, status);
        if (*status) return;
        // The final move continues in the back-off direction. For a minus home that is seek with
        // 1, then back-off and final move with 0.
        byte13 = minus ? 0 : 1;
        send_home_record(axis, 6, switch_input, byte13, status);
        if (*status) return;
    } else {
        // Without a switch nothing is backed off, so the final move runs toward the requested end
        // itself.
        byte13 = minus ? 1 : 0;
        set_direction(minus ? -1 : 1);
    }
    queue_axis_directions(status);
    if (*status) return;
    // Byte 12 is a hundredth of encoder_counts, rounded up: 8000 gives 80, and a small count still
    // gives at least 1.
    send_home_record(axis, 7, (axis_info[axis].encoder_counts + 99) / 100, byte13, status);
}

void home_one_axis(int axis, int end, int* status) {
    // The wheels must release the axes before homing starts, or the driver would go on moving a
    // paired axis.
    handwheels_off();
    run_state.control_mode = 4;
    jp_start_exec(2, 0, 0, status);
    bool ok = *status == 0;
    if (ok) {
        char text[200];
        std::snprintf(text, sizeof text,
                      get_translated_format("@MOVING_AXIS_FMT", "Moving %c axis %c", "homing"),
                      axis_letter(axis), end == 91 ? '-' : '+');
        show_message(text, 0);
        queue_home_axis(axis, end, status);
        ok = *status == 0;
    }
    if (ok) {
        jp_end_exec(status);
        // jp_end_exec reports normal completion as 1, which becomes 0 here so that callers can
        // test *status for failure.
        if (*status == 1) *status = 0;
        ok = *status == 0;
    }
    // After a failure the positions planned for the queued motion no longer hold, so planning
    // restarts from the current state.
    if (!ok) jp_reset_to_current_state();
    run_state.control_mode = 0;
    show_message("", -1);
    handwheels_rearm();
}

// ---- machine zero and the homed flags ------------------------------------------

void zero_machine_position(int axis, int* status) {
    *status = 0;
    uint8_t r[CARD_COMMAND_SIZE] = {};
    r[0] = 6;
    // The record carries a position for all five axes: unaffected ones repeat their current value,
    // affected ones are overwritten with 0 below. Bit a of byte 1 marks an affected axis, so axis
    // 2 alone gives 4.
    for (int a = 0; a < 5; ++a)
        put_float(r, 12 + 4 * a, current_state_info->position[a]);
    const bool parsing = master_phase == PARSE_PHASE;
    // Motion still queued was computed from the old zero, so both queues must be empty before the
    // zero shifts.
    if (parsing) {
        assert(SAQS != 0);
        assert(op_buffer_is_empty(&SAQS->segment_queue_anchor));
        assert(op_buffer_is_empty(&SAQS->action_queue_anchor));
    }
    for (int a = 0; a < 5; ++a) {
        const bool affected = axis < 0 ? axis_letter(a) != 'N' : a == axis;
        if (!affected) continue;
        r[1] |= uint8_t(1 << a);
        put_float(r, 12 + 4 * a, 0.0);
        // The interpreter's positions follow the new zero.
        if (parsing) parse_info->reached_position[a] -= current_state_info->position[a];
        current_state_info->position[a] = 0.0;
    }
    if (r[1] != 0) send_card_command(r, status);
}

// Sets or clears home for one axis, or for all with a negative axis. Returns 1 only when a home
// was set; clearing returns 0, as does a refusal or a card error.
int set_machine_home(int axis, int set) {
    handwheels_off();
    int done = 0;
    if (!set) {
        for (int a = 0; a < 5; ++a)
            if (axis < 0 || a == axis) job_data.homed[a] = 0;
        job_data_changed = 1;
    } else {
        if (run_state.control_mode == 0) run_state.control_mode = 4;
        int status = 0;
        jp_start_exec(1, 0, 0, &status);
        bool ok = status == 0;
        if (ok) {
            for (int a = 0; a < 5 && ok; ++a) {
                const bool affected = axis < 0 ? axis_letter(a) != 'N' : a == axis;
                if (!affected || !axis_info[a].screw_comp) continue;
                // An axis already at zero keeps its zero, so only a screw compensated axis
                // standing elsewhere needs the operator's yes.
                if (std::fabs(current_state_info->position[a]) <= 1e-8) continue;
                if (!is_yes_key(confirm_leadscrew_home_disable(a))) {
                    // Execution was already started, so a refusal has to end it before leaving;
                    // nothing has been zeroed at this point.
                    jp_end_exec(&status);
                    post_card_function_2();
                    ok = false;
                }
            }
        }
        if (ok) {
            zero_machine_position(axis, &status);
            int end_status = status;
            if (status == 0) jp_end_exec(&end_status);
            // The flags are set only after both the zero command and the end of execution
            // succeeded, the latter reporting 1. A homed flag without a zeroed card would let the
            // G28 and park moves run from a wrong origin.
            if (status == 0 && end_status == 1) {
                for (int a = 0; a < 5; ++a)
                    if (axis < 0 ? axis_is_driven(a) : a == axis) job_data.homed[a] = 1;
                job_data_changed = 1;
                if (axis < 0) show_for("@HOME_SET_MESSAGE", 2000);
                done = 1;
            } else {
                post_card_function_2();
                ok = false;
            }
        }
        if (!ok) {
            if (axis < 0)
                show_for("@HOME_NOT_SET_MESSAGE", 2000);
            else
                show_axis_fmt("@HOME_NOT_SET_FMT", "Home not set on the %c axis", axis, 2000);
        }
    }
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    handwheels_rearm();
    return done;
}

// Call after the homed flags or the machine parameters change. One driven axis that is not homed
// clears the result; undriven axes do not count.
void update_all_homed_flag() {
    homing_refresh_mode();
    int flag = 1;
    // Bit 0 of the whole part of p[5] waives the check, so 1 or 3.7 reports all axes homed
    // regardless of their flags.
    if (!(std::lround(std::floor(machine_info ? machine_info->p[5] : 0)) & 1))
        for (int a = 0; a < 5; ++a)
            if (axis_is_driven(a) && !axis_homed(a)) flag = 0;
    all_axes_homed = flag;
}

void homing_refresh_mode() {
    homing_program_used = control_info.home_at_powerup == 1 || control_info.home_at_powerup == 2;
}

// ---- G28 point and park -----------------------------------------------------------

void move_to_g28_point(int axis_mask) {
    // The move is planned from the measured position, so nothing may be waiting that would still
    // change it.
    assert(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    assert(op_buffer_is_empty(&SAQS->action_queue_anchor));
    assert(op_buffer_is_empty(post_exec_queue));
    assert(decel_info->decel_head == decel_info->decel_tail);
    handwheels_off();
    const bool in_job = master_phase != CURRENT_STATE;
    int status = 0;
    if (in_job) {
        begin_card_motion(&status);
    } else {
        run_state.control_mode = 4;
        jp_start_exec(1, 0, 0, &status);
    }
    int count = 0;
    if (status == 0) {
        // From where the machine stands, as the start of the motion measured
        // it: after a stop in the middle of a move the recorded position is a
        // block's end, not the tool's. Z leaves alone, straight up out of the
        // cut; only then do the other axes of the mask move.
        double target[5];
        for (int a = 0; a < 5; ++a)
            target[a] = exec_info->position[a];
        // A mask of 5 selects axes 0 and 2: the first move changes only target[2], the second
        // brings axis 0 while axis 2 holds its new place. With axis 2 alone the second move is
        // left out.
        bool z_first = false, others = false;
        for (int a = 0; a < 5; ++a) {
            if (!(axis_mask & (1 << a)) || !axis_is_driven(a) || !axis_homed(a)) continue;
            ++count;
            (a == 2 ? z_first : others) = true;
        }
        if (z_first) {
            target[2] = wcs_data.return_points[0][2];
            linear_move(0, target, &status);
        }
        if (others && status == 0) {
            for (int a = 0; a < 5; ++a)
                if ((axis_mask & (1 << a)) && axis_is_driven(a) && axis_homed(a))
                    target[a] = wcs_data.return_points[0][a];
            linear_move(0, target, &status);
        }
        if (status == 0) {
            // Each start needs its matching end: card motion inside a job, a whole execution
            // outside it.
            if (in_job)
                end_card_motion(&status);
            else
                jp_end_exec(&status);
        }
    }
    if (!in_job) {
        jp_reset_to_current_state();
        run_state.control_mode = 0;
    }
    if (count == 0) show_for("@HOME_NOT_SET_MESSAGE", 2000);
    handwheels_rearm();
}

// Fills target with a park position a quarter of encoder_counts from machine zero, and returns
// false if no axis qualifies. Skipped axes keep their present position, so a move to target leaves
// them still.
bool park_targets(const double machine[5], double target[5]) {
    int count = 0;
    for (int a = 0; a < 5; ++a) {
        target[a] = machine[a];
        // An axis that is not homed has no machine zero to park beside.
        if (!axis_is_driven(a) || !axis_homed(a) || (axis_flags(a) & 8)) continue;
        const axis_info_t& ax = axis_info[a];
        // With 8000 encoder counts and 40000 counts per unit this is -2000 / 40000 = -0.05. A
        // travel range that starts at 0 and has a nonzero upper limit turns it to +0.05, and a
        // reversed axis changes the sign once more.
        double park = -(ax.encoder_counts * 0.25) / ax.counts_per_unit;
        if (wcs_data.travel_limits[0][a] == 0 && wcs_data.travel_limits[1][a] != 0) park = -park;
        if (ax.direction_reversed == 1) park = -park;
        target[a] = park;
        ++count;
    }
    return count > 0;
}

void park_axes() {
    handwheels_off();
    run_state.control_mode = 4;
    int status = 0;
    jp_start_exec(1, 0, 0, &status);
    if (status == 0) {
        update_positions(22);
        double target[5];
        if (!park_targets(machine_position, target)) {
            show_for("@HOME_NOT_SET_MESSAGE", 2000);
        } else {
            // Z first, clear of the work, then the others.
            double first[5];
            for (int a = 0; a < 5; ++a)
                first[a] = machine_position[a];
            // If axis 2 is not homed its target equals its present position, and this first move
            // goes nowhere.
            first[2] = target[2];
            linear_move(0, first, &status);
            if (status == 0) linear_move(0, target, &status);
            if (status == 0) send_sync_command(&status);
            if (status == 0) jp_end_exec(&status);
        }
    }
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    handwheels_rearm();
}

// ---- home prompt -----------------------------------------------------------------

void draw_home_prompt() {
    if (all_axes_homed) return;
    const char* key_name = console_info[console_row()].start_key_name;
    // A console without a start key name gives an empty string, since a null must not reach the %s
    // of the prompt formats.
    if (!key_name) key_name = "";
    const std::string line3a =
        prompt_line("@HOME_PROMPT_LINE3A_FMT", "Press %s to home the machine.", key_name);
    const std::string line4b =
        prompt_line("@HOME_PROMPT_LINE4B_FMT", "Press %s to set home.", key_name);

    scr_region_t vp;
    scr_get_viewport(&vp);
    // Bit 1 of the whole part of p[5] selects the picture, separately from bit 0, which waives the
    // homing check.
    const bool rotary_picture = machine_info && (std::lround(std::floor(machine_info->p[5])) & 2);
    const char* picture = rotary_picture ? "bmps/m_rhset.bmp" : "bmps/m_mhset.bmp";
    draw_bitmap_file(picture, vp.left + 215, vp.top + 75, vp.left + 215 + 209, vp.top + 75 + 159, 0,
                     0);

    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const char* line1 = tr("@HOME_PROMPT_LINE1");
    const char* line2 = tr("@HOME_PROMPT_LINE2");
    // Mode 1 shows three centred lines ending with the start key line; the other modes show four
    // lines from a fixed left edge, with the third chosen by mode.
    const bool centred = control_info.home_at_powerup == 1;
    const char* line3 = centred ? line3a.c_str()
                                : tr(control_info.home_at_powerup == 2 ? "@HOME_PROMPT_LINE3C"
                                                                       : "@HOME_PROMPT_LINE3B");
    const char* lines[4] = {line1, line2, line3, line4b.c_str()};
    const int count = centred ? 3 : 4;
    // The prompt colours of the scheme, on a box of the prompt background.
    int widest = 0;
    // Translated lines differ in length, so the box is sized from the measured text. With a text
    // height of 14, three lines end at 5 + 3 * 16 + 2 = 55.
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, mlgt_text_width(lines[i]));
    const int bottom = 5 + count * (mlgt_text_height() + 2) + 2;
    SetFillColor(scr_colors[SC_PROMPT_BACK]);
    if (centred) {
        const int centre = (vp.right - vp.left + 1) / 2;
        scr_rect(centre - widest / 2 - 6, 2, centre + widest / 2 + 6, bottom, 1);
    } else {
        // The text starts at 180, so these edges leave 6 pixels on either side of the widest line.
        scr_rect(174, 2, 180 + widest + 6, bottom, 1);
    }
    mlgt_set_colors(scr_colors[SC_PROMPT_TEXT], scr_colors[SC_PROMPT_BACK]);
    if (centred)
        draw_centered_texts(lines, 3, 5);
    else
        draw_texts(lines, 4, 180, 5);

    char id[40];
    std::snprintf(id, sizeof id, "%010ld", long(read_card_system_id()));
    const char* drive = firmware_drive_type == 0 || firmware_drive_type == 1 ? "DC System"
                        : firmware_drive_type == 2                           ? "AC System"
                                                                             : "DC brush system ";
    const char* info[3] = {"SYSTEM ID", id, drive};
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_texts(info, 3, 480, 140);
}

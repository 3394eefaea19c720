/*
 * Measures how one axis loads its servo over its travel: the axis goes to one end, then across and
 * back, and each fixed distance a G-code line with position and integral sum goes to a temporary
 * file. drag_test carries one drag_run through the helpers, and the first error put in its result
 * stops the later phases. Three gains of the axis are zero during the run, so the closing steps
 * that restore and resend them must run on every path. A good test is merged into the .out file
 * and drawn by the graph screen; drag_factor_menu is the key loop around this.
 */
#include "zph10/tuning/drag_test.h"
#include "zph10/base/clock.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/lookahead.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/homing.h"
#include "zph10/operation/power_feed.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/tuning/work_area.h"

namespace {

// Every phase goes on only while the result is R_DONE. Besides these codes drag_test can end with
// a raw card status, which show_result prints as a number.
constexpr int R_DONE = 0, R_UNABLE = 19, R_CREATE = 201, R_WRITE = 203, R_SAVE = 207;
// A card that never starts or ends a run of the test must not hold the
// control: this long without it ends the run with an error.
constexpr uint32_t RUN_WAIT_MS = 600000;

// The test's file and its state.
struct drag_run {
    FILE* f = nullptr;
    safe_write_struct write; // the test's file goes through the one writer
    int result = R_DONE;
    // Latched by the first failed write; after that line() does nothing, so callers need not check
    // each write.
    bool write_failed = false;
    bool drag_detected = false;
    // Only picks the message: show_result names the limit switch instead of the general text for
    // R_UNABLE.
    bool limit_switch = false;
    int axis = 0;
    char letter = 'x';
    // Stays at 1 until drag_test fills it from get_axis_unit_scales; machine_pos depends on it.
    double scale[5] = {1, 1, 1, 1, 1};
    double distance = 0.5;
    // The latest position read in a pass; after the first pass it gives the far edge of the bounds
    // box.
    double last = 0;
    // Counts the points of the current pass and also sets where the next one is due.
    long points = 0;

    // The format is argument 2 for the attribute because the hidden this pointer is argument 1.
    // Without an open file the call does nothing, and a write failure becomes R_WRITE only when no
    // earlier error is held.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!f || write_failed) return;
        va_list args;
        va_start(args, format);
        const int n = std::vfprintf(f, format, args);
        va_end(args);
        if (n < 0) {
            write_failed = true;
            if (result == R_DONE) result = R_WRITE;
        }
    }
};

// Refreshes the positions on each call, so two calls may give different values while the axis
// moves; a caller that needs one consistent value keeps the result.
double machine_pos(const drag_run& r) {
    update_positions(22);
    return machine_position[r.axis] * r.scale[r.axis];
}

// The cast matters because tolower is undefined for a negative char value.
char axis_letter_of(int axis) {
    return char(std::tolower(static_cast<unsigned char>(axis_info[axis].label)));
}

// A feed move of the axis to target (machine units) at its slow jog rate.
void feed_to(int axis, double target, int* status) {
    ipm_store(master_ipmodal, master_ipmodal->feedrate, axis_info[axis].slow_jog);
    double to[5];
    // The other axes are given their current positions as targets, so that only the chosen one
    // moves.
    for (int a = 0; a < 5; ++a)
        to[a] = current_state_info->position[a];
    to[axis] = target;
    linear_move(1, to, status);
    // A refused move is not flushed; its status is left for the caller to report.
    if (*status == 0) flush_held_move();
}

// Notes the status in the test's file and keeps an earlier result if there is one. The limit
// status is remembered separately because the result code alone cannot tell it from other
// failures.
void general_error(drag_run& r, int status) {
    r.line("; General Error Check - Status = %d\n", status);
    if (status == STATUS_LIMIT) r.limit_switch = true;
    if (r.result == R_DONE) r.result = R_UNABLE;
}

// Used when queuing or sending fails, before motion is watched; unlike general_error it does not
// look for the limit status.
void send_error(drag_run& r, int status) {
    r.line("Error during sending a command - Status = %d\n", status);
    if (r.result == R_DONE) r.result = R_UNABLE;
}

// Waits for the run and records a point every distance while it runs.
void collect_points(drag_run& r, double start, bool first_run) {
    // Works in two loops: the first waits until the card reports run as 1, the second samples
    // until run is no longer 1. The keys are checked in both, so the operator can stop either.
    int run = 0, card = 0, third = 0, status = 0;
    uint32_t begin = ms_clock();
    for (;;) {
        servo_refresh_info(dual_card_index);
        servo_status_bytes(dual_card_index, &run, &card, &third);
        if (run == 1) break;
        run_keys_check(0, &status);
        if (status != 0 || ms_since(begin) > RUN_WAIT_MS) {
            // On a timeout the status is still 0, so STATUS_CARD_NO_ANSWER stands in for it;
            // otherwise the key check's own status is reported.
            general_error(r, status ? status : STATUS_CARD_NO_ANSWER);
            return;
        }
        card_wait_round();
    }
    // Point spacing is measured from this pass's own start, so the count must begin at 0 again.
    r.points = 0;
    // The clock restarts here so that time spent waiting for the start is not taken from the run.
    begin = ms_clock();
    while (run == 1) {
        decel_flush(&status);
        // A full ring is no failure here: decel_flush is called again on the next round.
        if (status == STATUS_RING_FULL) status = 0;
        if (status != 0) break;
        const double p = machine_pos(r);
        r.last = p;
        // The next point is due once the axis is more than points + 1 distances from the start, in
        // either direction. With a distance of 0.5 the first comes just past 0.5 and the second
        // just past 1.0. At most one point is written per round, so after a jump the following
        // rounds catch up.
        if (std::fabs(start - p) - r.points * r.distance > r.distance) {
            ++r.points;
            const int sum = servo_axis_sum(dual_card_index, r.axis);
            // The first point of a pass is a G0, which keeps the graph from joining it to the
            // previous pass by a feed line. The labels of axes 0 and 1 are used whichever axis is
            // tested, so position runs along the first and the sum along the second. With a unit
            // factor of 1, a sum of 8000 is written as 8.0.
            r.line("G%d  %c%9.4lf  %c%9.4lf\n", r.points == 1 ? 0 : 1, axis_info[0].label, p,
                   axis_info[1].label, sum * default_to_machine_units_factor() * 0.001);
            // Only sums at recorded points are judged, in both signs. The flag does not stop the
            // run; the message comes at the end of the test.
            if (std::abs(sum) > 8000) r.drag_detected = true;
        }
        run_keys_check(0, &status);
        if (status != 0 || ms_since(begin) > RUN_WAIT_MS) break;
        card_wait_round();
        servo_refresh_info(dual_card_index);
        servo_status_bytes(dual_card_index, &run, &card, &third);
    }
    servo_status_bytes(dual_card_index, &run, &card, &third);
    if (status != 0) general_error(r, status);
    r.line("; End of RUN\n;   motion_status = %d  stop_reason = %d  stop_number = %d  status = %d\n",
           run, card, third, status);
    r.line("; Number of points = %ld\n", r.points);
    // Draws a box from the start to the last position and from -8 to 8, once, since the second
    // pass covers the same travel. Only the first line has a G word, so the rest stay in G0 mode
    // and file conversion need not touch them.
    if (first_run) {
        const char x = axis_info[0].label, y = axis_info[1].label;
        r.line("G0 %c%9.4lf ; Display bounds\n", x, r.last);
        r.line("%c%9.4lf\n", y, 0.0);
        r.line("%c%9.4lf\n", y, 8.0);
        r.line("%c%9.4lf\n", x, start);
        r.line("%c%9.4lf\n", y, -8.0);
        r.line("%c%9.4lf\n", x, r.last);
        r.line("%c%9.4lf ; End of displaying bounds\n", y, 0.0);
    }
    jp_end_exec(&status);
    jp_reset_to_current_state();
}

void run_lines(drag_run& r, const char* which, double start) {
    r.line("; Starting collection of points (%s)\n", which);
    r.line(";   start_position = %9.4lf\n", start);
}

void show_result(const drag_run& r, const char* tmp) {
    char text[300];
    switch (r.result) {
    case R_DONE:
        return;
    case R_UNABLE:
        show_message_wait_key(tr(r.limit_switch ? "@LIMIT_SWITCH_DETECTED_MESSAGE"
                                                : "@UNABLE_COMPLETE_MESSAGE"));
        return;
    case R_CREATE:
        std::snprintf(text, sizeof text, tr("@DRAG_FILE_CREATE_ERROR"), tmp);
        break;
    case R_WRITE:
        std::snprintf(text, sizeof text, tr("@DRAG_FILE_WRITE_ERROR"), tmp);
        break;
    case R_SAVE:
        std::snprintf(text, sizeof text, tr("@DRAG_FILE_SAVE_ERROR"), tmp);
        break;
    default:
        // Reached when the result is a raw status from the closing card function, so the number is
        // shown with the text.
        std::snprintf(text, sizeof text, "%s (%d)", tr("@UNABLE_COMPLETE_MESSAGE"), r.result);
        break;
    }
    show_message_wait_key(text);
}

void graph_result(char letter) {
    char out[32];
    drag_file_name(letter, "out", out, sizeof out);
    // The graph draws whatever job the current path names, so the path is lent to the result file
    // and the operator's own job is put back afterwards.
    char saved[JOB_PATH_SIZE];
    std::memcpy(saved, job_data.current_job_path, JOB_PATH_SIZE);
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", out);
    graph_screen(1, 0, 0);
    std::memcpy(job_data.current_job_path, saved, JOB_PATH_SIZE);
    // A start requested while the graph was up must not carry over to the job whose path was just
    // restored.
    cycle_start_requested = 0;
    // The graph gave the status windows back; the drag screen keeps them
    // hidden until it ends.
    if (installed_graph_ports().hide_status_windows) installed_graph_ports().hide_status_windows();
}

} // namespace

// For example 'X' with "out" gives drag_x.out.
void drag_file_name(char letter, const char* ext, char* out, int size) {
    std::snprintf(out, size_t(size), "drag_%c.%s", std::tolower(static_cast<unsigned char>(letter)),
                  ext);
}

bool drag_file_convert(char letter) {
    char tmp[32], out[32];
    drag_file_name(letter, "tmp", tmp, sizeof tmp);
    drag_file_name(letter, "out", out, sizeof out);
    // Without a temporary file there is nothing to merge, and the old result is left alone.
    FILE* t = osi_fopen(tmp, "r");
    if (!t) return false;
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, t))
        text += line;
    osi_fclose(t);
    // A missing old result is normal for the first test of an axis; the new text is then the whole
    // file.
    if (FILE* old = osi_fopen(out, "r")) {
        while (std::fgets(line, sizeof line, old)) {
            // Turns "G1  X" into "G0  X", so only the newest test keeps feed lines. G90, G20 and
            // G21 do not match, as their second character is not 1.
            if (line[0] == 'G' && line[1] == '1') line[1] = '0';
            text += line;
        }
        osi_fclose(old);
    }
    const bool ok = setup_replace_file("", out, reinterpret_cast<const uint8_t*>(text.data()),
                                       text.size()) == SETUP_WRITE_OK;
    // The temporary file goes only after the merged one is in place, so a failed write loses no
    // test data.
    if (ok) osi_remove(tmp);
    return ok;
}

int drag_test(int axis) {
    drag_run r;
    r.axis = axis;
    r.letter = axis_letter_of(axis);
    char tmp[32];
    drag_file_name(r.letter, "tmp", tmp, sizeof tmp);
    handwheels_off();
    // A reference into the shared table, not a copy: the zeros below are live settings until the
    // saved gains are written back.
    PID_info_t& pid = PID_info[axis];
    const int16_t kg = pid.Kg, kv1 = pid.Kv1, ka = pid.Ka;
    pid.Kg = pid.Kv1 = pid.Ka = 0;
    int status = 0;
    send_pid_parameters(&status);
    if (status != 0) r.result = R_UNABLE;
    if (r.result == R_DONE) {
        // Function 7 near the end is the counterpart, and is sent even when this call or a later
        // phase failed.
        send_card_function(8, &status);
        if (status != 0) r.result = R_UNABLE;
    }
    if (r.result == R_DONE) {
        r.f = safe_write_open(&r.write, tmp);
        if (!r.f) r.result = R_CREATE;
    }
    const int homing = control_info.home_at_powerup;
    const double minus = wcs_data.travel_limits[0][axis], plus = wcs_data.travel_limits[1][axis];
    const double factor = default_to_machine_units_factor();
    // The minus limit wins when both are set. L is 0 only when neither is set.
    const double L = (minus != 0 ? minus : plus) * factor;
    // Chooses the home end opposite to L, so that the first pass has the travel ahead of it. A
    // minus limit of 0 and a plus limit of 12 give L = 12 and D = 91, the MINUS end.
    int D = L > 0 ? 91 : 92;
    if (L == 0 && homing != 2) D = axis == 1 || axis == 2 ? 92 : 91;
    const int K = D == 91 ? 92 : 91;
    // With homing 2 the soft limits are the only targets used, so with both at 0 there is no
    // travel to test.
    if (r.result == R_DONE && minus == 0 && plus == 0 && homing == 2) r.result = R_UNABLE;
    const bool metric = control_info.display_units_of_measure == 21;
    r.distance = metric ? 10 : 0.5;
    if (r.result == R_DONE) {
        std::time_t now = wall_clock_now();
        char when[32];
        // ctime ends its 24 characters with a newline, which the precision cuts off so that the
        // comment line is not broken.
        std::snprintf(when, sizeof when, "%.24s", std::ctime(&now));
        r.line(";---------------------------------------------\n; %s; Test Drag Factor for %c axis\n"
               "; Moving to HOME %s\n",
               when, r.letter, D == 91 ? "MINUS" : "PLUS");
        r.line("; Limit = %9.4lf\n", L);
        r.line(metric ? "; Each point distance is 10 mm\nG21 ; Select metric units\n"
                      : "; Each point distance is 0.5 in\nG20 ; Select inch units\n");
        r.line("G90 ; Absolute positioning mode\n");
    }
    if (r.result == R_DONE) {
        double cpu[5];
        // Must come before the first machine_pos call, which multiplies by these scales.
        get_axis_unit_scales(cpu, r.scale);
        run_state.control_mode = 4;
        // To the start: the minus soft limit, or the home switch.
        jp_start_exec(1, 0, 0, &status);
        if (status != 0) {
            general_error(r, status);
        } else {
            if (homing == 2)
                feed_to(axis, minus * factor, &status);
            else
                queue_home_axis(axis, D, &status);
            if (status == 0) send_sync_command(&status);
            if (status != 0) send_error(r, status);
            if (status == 0) {
                jp_end_exec(&status);
                // A normal end here is STATUS_FINISHED, not 0, so anything else counts as an
                // error.
                if (status != STATUS_FINISHED) general_error(r, status);
            }
        }
        jp_reset_to_current_state();
    }
    // One way, then the other.
    for (int pass = 0; pass < 2 && r.result == R_DONE; ++pass) {
        if (pass == 1) update_positions(22);
        jp_start_exec(1, 0, 0, &status);
        if (status != 0) {
            general_error(r, status);
            break;
        }
        // Read before the move is queued, since both the point spacing and the bounds box are
        // measured from it.
        const double start = machine_pos(r);
        run_lines(r, pass == 0 ? "RUN ONE WAY" : "RUN OTHER WAY", start);
        // The mask is queued off before the move and on again after it, so the change spans just
        // this move.
        queue_enable_mask(5, 0, &status);
        if (status == 0) {
            if (pass == 0) {
                if (L != 0)
                    feed_to(axis, homing == 2 ? plus * factor : L * machine_to_default_units_factor(),
                            &status);
                else
                    queue_home_axis(axis, K, &status);
            } else {
                // The second pass returns to the place where the approach move ended: the minus
                // limit, or the home end D.
                if (homing == 2)
                    feed_to(axis, minus * factor, &status);
                else
                    queue_home_axis(axis, D, &status);
            }
        }
        if (status == 0) queue_enable_mask(5, 1, &status);
        if (status == 0) send_sync_command(&status);
        if (status != 0) {
            send_error(r, status);
            // collect_points is not reached on this path, so the started run has to be reset here.
            jp_reset_to_current_state();
            break;
        }
        collect_points(r, start, pass == 0);
    }
    run_state.control_mode = 0;
    // The end, in every case: the gains back on the card, the file closed.
    pid.Kg = kg;
    pid.Kv1 = kv1;
    pid.Ka = ka;
    send_pid_parameters(&status);
    if (r.f) {
        const bool closed = safe_write_finish(&r.write, true) == 0;
        if (!closed && r.result == R_DONE) r.result = R_SAVE;
    }
    jp_reset_to_current_state();
    const uint32_t begin = ms_clock();
    do {
        // Sent at least once, and repeated for up to ten seconds while the card answers
        // STATUS_CANCEL, as it may after an operator's stop.
        send_card_function(7, &status);
    } while (status == STATUS_CANCEL && ms_since(begin) < 10000);
    if (r.result == R_DONE) r.result = status;
    // Shown whatever the result, because drag found before a failure is still worth knowing.
    if (r.drag_detected) show_message_wait_key(tr("@AXIS_DRAG_DETECTED_MESSAGE"));
    if (r.result == R_DONE) {
        show_message(tr("@OPERATION_COMPLETE_MESSAGE"), 2000);
        if (!drag_file_convert(r.letter)) {
            r.result = R_SAVE;
            show_result(r, tmp);
        } else {
            graph_result(r.letter);
        }
    } else {
        show_result(r, tmp);
    }
    handwheels_rearm();
    return r.result;
}

namespace {

void draw_screen(int axis) {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@DRAG_FACTOR_TITLE"), 0);
    const char* texts[2] = {tr("@F1_SELECT_AXIS"), tr("@DRAG_FACTOR_LINE_2")};
    draw_texts(texts, 2, 240, 30);
    draw_centered_text(tr("@AXIS_LABEL"), 100);
    draw_centered_text(tr("@DRAG_FILE_INFO"), 160);
    char letter[4];
    std::snprintf(letter, sizeof letter, "%c", axis_info[axis].label);
    draw_centered_text(letter, 120);
    UpdateScreen();
}

// Called again after a test or a graph, since the graph screen puts up its own keys.
void soft_keys() {
    softkey_show_esc_exit();
    const char* captions[2] = {tr("@NEXT_AXIS_BUTTON"), "Graph"};
    const char* names[2] = {"F1", "F8"};
    softkey_set_by_name(captions, names, 2);
}

} // namespace

void drag_factor_menu() {
    const tuning_work_area_t area = take_work_area();
    // One past the last axis index (0 to 4), so the axis shown first is the one next_present_axis
    // picks.
    int axis = 5;
    next_present_axis(&axis);
    soft_keys();
    draw_screen(axis);
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC || key == KEY_CONSOLE_CANCEL) break;
        if (key == KEY_CONSOLE_START || key == KEY_ALT_S) {
            // The result code is not needed here, as drag_test shows its own messages.
            drag_test(axis);
            soft_keys();
            draw_screen(axis);
        } else if (key == KEY_F1) {
            next_present_axis(&axis);
            draw_screen(axis);
        } else if (key == KEY_F8) {
            char out[32];
            drag_file_name(axis_letter_of(axis), "out", out, sizeof out);
            // Mode 0 asks only whether the file exists.
            if (osi_access(out, 0) != 0) {
                show_message("Drag test has not been run on this axis, nothing to graph!", 3000);
            } else {
                graph_result(axis_letter_of(axis));
                soft_keys();
                draw_screen(axis);
            }
        }
    }
    give_back_work_area(area);
}

/*
 * Finds the probing feeds whose touches repeat within an allowed error and offers them as machine
 * parameters 15 and 14. The menu edits three values, then feedrate_detect_run prepares the card
 * and executive and calls run_passes. That touches the surface very slowly for a reference height,
 * then makes a slow and a fast pass of touches, with feedrate_pass_touch lowering the feed or
 * ending the pass. Parameter 15 is overwritten for each touch, so it has to be put back on success
 * and failure alike.
 */
#include "zph10/digitize/feedrate_detect.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/digitize/dig_field_editor.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// Zero means not found; feedrate_detect_run clears both at its start, and offer() is told by a
// test against 0.
double feedrate_found_slow = 0, feedrate_found_fast = 0;

namespace {

// Values 0 and 1 are the allowed errors of the slow and fast pass, 2 the start feed. Values 3 and
// 4 show the current feed and error and cannot be typed.
constexpr int EDITABLE = 3;
constexpr int Z = 2;

// The status is dropped. run_passes calls this ahead of its measuring moves to choose their feed.
void set_p15(double v) {
    int s = 0;
    parm_set(machine_info, 15, v, &s);
}

void here(double p[5]) {
    for (int a = 0; a < 5; ++a)
        p[a] = exec_info->position[a];
}

// A straight move at the retract feed to where the probe stands, Z raised.
void retract(double rise, double feed, int* status) {
    // The feed goes into the modal record before the move, and is not put back afterwards.
    ipm_store(master_ipmodal, master_ipmodal->feedrate, feed);
    double up[5];
    here(up);
    up[Z] += rise;
    linear_move(1, up, status);
}

int decimals() {
    // Index 1 is metric: the lengths and feeds below are multiplied by 25.4 for it.
    return units_index() == 1 ? 4 : 5;
}

// In the order of the values, not of the label numbers: label 3 belongs to the error, which stands
// last on the screen.
const char* const LABELS[FEEDRATE_VALUES] = {"@FEEDRATE_LABEL1", "@FEEDRATE_LABEL2",
                                             "@FEEDRATE_LABEL4", "@FEEDRATE_LABEL5",
                                             "@FEEDRATE_LABEL3"};
// Screen rows of the values: two empty rows before the shown ones.
const int ROW[FEEDRATE_VALUES] = {0, 1, 2, 5, 6};

int mask_length(int i) {
    // Feeds are 8 characters wide, errors 10.
    return (i == 2 || i == 3) ? 8 : 10;
}

std::string value_text(const double values[], int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%*.*f", mask_length(i), decimals(), values[i]);
    return text;
}

struct screen {
    double values[FEEDRATE_VALUES] = {};
    int label_x = 320;
    int value_x = 550;
    dfe_editor editor;
    char texts[DFE_MAX_FIELDS][DFE_TEXT_SIZE] = {};
};
// Points at the menu's local screen while the menu runs, otherwise null, so a run without the menu
// shows no values.
screen* shown = nullptr;

// The value cells, the three editable ones the editor's: cells as wide as
// ten "W" right of the widest label.
void place_values(screen& s) {
    for (int i = 0; i < FEEDRATE_VALUES; ++i) {
        s.editor.right_x[i] = std::min(s.value_x + mlgt_text_width("WWWWWWWWWW"), 635);
        s.editor.row_y[i] = 20 + 17 * ROW[i];
    }
}

// Rebuilds the editor's text from the stored value, which also discards a refused entry.
void draw_value(screen& s, int i, bool current) {
    std::snprintf(s.texts[i], DFE_TEXT_SIZE, "%s", value_text(s.values, i).c_str());
    dfe_draw_cell(s.editor, s.texts[i], i, current);
}

// mode 4 everything, 9 the two shown values.
void feedrate_detect_draw(screen& s, int mode) {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    // Used during a run: two cells are redrawn and the rest of the screen is left standing.
    if (mode == 9) {
        draw_value(s, 3, false);
        draw_value(s, 4, false);
        return;
    }
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@DETECT_FEEDRATE_TITLE"), 2);
    const char* lines[] = {tr("@FEEDRATE_INS_LINE1"), tr("@FEEDRATE_INS_LINE2"),
                           tr("@FEEDRATE_INS_LINE3"), tr("@CYCLE_START_BEGIN4")};
    // The instructions stand left of the fields, moved further left the
    // wider they are.
    int m = 0;
    for (const char* l : lines)
        if (mlgt_text_width(l) > m) m = mlgt_text_width(l) + 50;
    // The instructions keep a margin of 5 at the left; when that shifts them right, the labels
    // move along with them.
    const int x = std::max(310 - m, 5);
    draw_texts(lines, 4, x, 20);
    s.label_x = std::max(x + m + 5, 320);
    int widest = 0;
    for (int i = 0; i < FEEDRATE_VALUES; ++i) {
        mlgt_draw_text(tr(LABELS[i]), s.label_x, 20 + 17 * ROW[i], 0);
        widest = std::max(widest, mlgt_text_width(tr(LABELS[i])));
    }
    // The value column starts right of the widest label but no further than 550, so the cells stay
    // on the screen.
    s.value_x = std::min(s.label_x + widest + 5, 550);
    place_values(s);
    for (int i = 0; i < FEEDRATE_VALUES; ++i)
        draw_value(s, i, i < EDITABLE && i == s.editor.cursor);
}

void redraw_shown() {
    if (shown) feedrate_detect_draw(*shown, 9);
}

void show_values(double feed, double error) {
    if (!shown) return;
    shown->values[3] = feed;
    shown->values[4] = error;
    redraw_shown();
}

// The field editor until Esc (1) or cycle start (2), each typed value
// checked: a refused one is typed again.
int edit(screen& s) {
    int code = DFE_FIRST, field = 0;
    for (;;) {
        digitize_field_editor(s.editor, s.texts, &field, &code);
        // Any other code ends the editing and goes to the caller as it is.
        if (code != DFE_VALUE && code != DFE_START_EDIT) return code;
        double v = 0;
        if (!cell_text_number(s.texts[field], &v) || !feedrate_value_ok(field, v)) {
            show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
            // Shows the last accepted value again before the field is reopened.
            draw_value(s, field, false);
            code = DFE_REEDIT;
            continue;
        }
        s.values[field] = v;
        draw_value(s, field, false);
        // A start key that ended the typing still has its value checked and stored before it
        // counts as a start.
        if (code == DFE_START_EDIT) return DFE_START;
    }
}

// The found feeds to the operator; on yes into P15 and P14 and saved.
void offer(bool slow, bool fast) {
    char line[160] = "";
    const char* lines[3] = {};
    int count = 0;
    if (slow && fast) {
        lines[0] = tr("@FEEDRATE_EXIT_CASE_1");
        std::snprintf(line, sizeof line,
                      get_translated_format("@FEEDRATE_EXIT_LINE_1_FMT", "P%d = %.4f   P%d = %.4f"),
                      15, feedrate_found_slow, 14, feedrate_found_fast);
    } else if (slow) {
        lines[0] = tr("@FEEDRATE_EXIT_CASE_4");
        std::snprintf(line, sizeof line,
                      get_translated_format("@FEEDRATE_EXIT_LINE_2_FMT", "P%d = %.4f"), 15,
                      feedrate_found_slow);
    } else if (fast) {
        lines[0] = tr("@FEEDRATE_EXIT_CASE_3");
        std::snprintf(line, sizeof line,
                      get_translated_format("@FEEDRATE_EXIT_LINE_2_FMT", "P%d = %.4f"), 14,
                      feedrate_found_fast);
    }
    if (!slow && !fast) {
        lines[0] = tr("@FEEDRATE_EXIT_CASE_2");
        count = 1;
    } else {
        lines[1] = line;
        lines[2] = tr("@PROMPT_SAVE_CHANGES");
        count = 3;
    }
    message_window_lines(lines, count, 1);
    int key = 0;
    for (;;) {
        wait_for_key(&key);
        // Other keys are ignored while the question stands, so a stray key does not answer it.
        if (count == 1 || key == KEY_ESC || is_yes_key(key) || is_no_key(key)) break;
    }
    message_window_lines(nullptr, 0, 0);
    if (count == 1 || !is_yes_key(key)) return;
    int s = 0;
    if (slow) parm_set(machine_info, 15, feedrate_found_slow, &s);
    if (fast) parm_set(machine_info, 14, feedrate_found_fast, &s);
    parameters_changed = 1;
    // When saving fails the new feeds remain in memory and the operator is told.
    if (!save_parameter_file(cncreg_home_directory()))
        oper_op_window(11, tr("@ERR_WRITE_FILE"));
}

// The touches of both passes; the status of the first failure, else 0.
int run_passes(const double values[], FILE* plot, double kept_p15) {
    // Inch values; in metric they become 5.08, 127 and 0.508.
    double ref_feed = 0.2, retract_feed = 5.0, min_retract = 0.02;
    if (units_index() == 1) {
        ref_feed *= 25.4;
        retract_feed *= 25.4;
        min_retract *= 25.4;
    }
    double start[5], target[5];
    here(start);
    here(target);
    // How far down a touch may search: the first travel limit, or the second when the first is 0.
    // Without limits it is parameter 16 below the start.
    if (wcs_data.travel_limits_set[Z]) {
        const double low = wcs_data.travel_limits[0][Z];
        target[Z] = low != 0 ? low : wcs_data.travel_limits[1][Z];
    } else {
        target[Z] = start[Z] - machine_param(16);
    }
    int status = 0;
    double contact[5] = {};
    // A first touch at the start feed finds the surface; back off from it.
    set_p15(values[2]);
    measuring_move(target, contact, PROBE_APP_SURFACE, 0, &status);
    if (status) return status;
    double back[5];
    std::copy(contact, contact + 5, back);
    back[Z] += min_retract;
    clearing_move(back, &status, PROBE_APP_SURFACE);
    if (status) return status;
    // The reference touch at a very low feed.
    set_p15(ref_feed);
    show_values(ref_feed, 0);
    measuring_move(target, contact, PROBE_APP_SURFACE, 0, &status);
    if (status) return status;
    // Errors of both passes are measured from this height.
    const double reference = contact[Z];
    retract(0.1 * min_retract, retract_feed, &status);
    if (status) return status;

    const axis_info_t& zi = axis_info[Z];
    long plotted = 0;
    for (int pass = 0; pass < 2; ++pass) {
        feedrate_pass p;
        // The fast pass begins again at the start feed and differs in its allowed error and its
        // number of touches.
        feedrate_pass_begin(p, values[2], values[pass],
                            pass == 0 ? FEEDRATE_SLOW_TOUCHES : FEEDRATE_FAST_TOUCHES);
        while (!p.ended) {
            set_p15(p.touch_feed);
            // Taken before feedrate_pass_touch may lower it, so the display, the plot and the rise
            // below use the same feed.
            const double feed = p.feed;
            measuring_move(target, contact, PROBE_APP_SURFACE, 0, &status);
            if (status) return status;
            const double error = std::fabs(contact[Z] - reference);
            if (pass == 0 && plot) {
                ++plotted;
                // Error and feed are scaled up to be visible as a tool path: an error of 0.0005 at
                // feed 5 gives Y5 and Z50, with X counting the touches. The first line sets the
                // position and the others move.
                std::fprintf(plot, plotted == 1 ? "G92 X%3ld Y%10.4f Z%10.4f \n"
                                                : "G0 X%3ld Y%10.4f Z%10.4f \n",
                             plotted, error * 10000, feed * 10);
                if (std::ferror(plot)) return DIG_WRITE_ERROR;
            }
            show_values(feed, error);
            // Far enough up that the next touch starts at its feed.
            double rise = min_retract;
            // The distance needed to reach feed at constant acceleration, accel acting as the
            // seconds taken to reach max_rate. Feed 60, accel 0.5 and max_rate 300 give 0.5 * 3600
            // * 0.5 / 18000 = 0.05. The smallest retract is the floor, and stands alone when
            // max_rate is not above 0.
            if (zi.max_rate > 0) rise = std::max(0.5 * feed * feed * zi.accel / (60 * zi.max_rate),
                                                 min_retract);
            retract(rise, retract_feed, &status);
            if (status) return status;
            feedrate_pass_touch(p, error);
        }
        // A pass that ran out of touches leaves its feed at 0, which offer() treats as not found.
        if (p.found) (pass == 0 ? feedrate_found_slow : feedrate_found_fast) = p.best;
    }
    probe_feed_move(PROBE_APP_CYCLES, start, &status);
    if (status) return status;
    show_values(0, 0);
    set_p15(kept_p15);
    return 0;
}

} // namespace

void feedrate_pass_begin(feedrate_pass& p, double start_feed, double allowed, int count) {
    p = feedrate_pass{};
    p.feed = p.touch_feed = start_feed;
    p.allowed = allowed;
    p.count = count;
}

// Takes the error of one touch and decides the next. A touch outside the error lowers the feed by
// a tenth, 5 to 4.5 to 4.05. The pass succeeds after FEEDRATE_STREAK good touches that each follow
// a good one, and fails when the counted touches reach p.count.
void feedrate_pass_touch(feedrate_pass& p, double error) {
    if (p.ended) return;
    p.previous = p.error;
    p.error = error;
    // The first two touches of a pass only settle the probe.
    if (p.n >= 2) {
        // The next touch runs at the feed this one was shown with; a lowered
        // feed is first used one touch later.
        p.touch_feed = p.feed;
        if (parmle(error, p.allowed)) {
            // The increment at the end cancels this, so good touches do not use up the pass.
            p.n -= 1; // a touch within the error is not counted
            if (parmle(p.previous, p.allowed)) {
                // The streak begins at the second good touch in a row, the first one known to have
                // run at p.feed itself; the good touch before it may still have used the higher
                // feed.
                if (++p.streak == 1) p.best = p.feed;
                if (p.streak >= FEEDRATE_STREAK) {
                    p.found = true;
                    p.ended = true;
                    return;
                }
            } else {
                // A good touch after a bad one starts over, since the feed has been lowered in
                // between.
                p.streak = 0;
            }
        } else {
            p.feed -= p.feed * 0.1;
        }
    }
    p.n += 1;
    if (p.n >= p.count) p.ended = true;
}

// The limits are 5 and 500 counts, the lower one capped at 0.0005. 10000 counts per unit give
// 0.0005 to 0.05, and 20000 give 0.00025 to 0.025. A count of 0 is taken as 10000 to avoid
// dividing by it.
void feedrate_error_range(double counts_per_unit, double* lo, double* hi) {
    const double c = std::fabs(counts_per_unit) > 0 ? std::fabs(counts_per_unit) : 10000;
    *lo = std::min(5 / c, 0.0005);
    *hi = 500 / c;
}

void feedrate_defaults(double values[FEEDRATE_VALUES]) {
    double lo = 0, hi = 0;
    feedrate_error_range(axis_info[Z].counts_per_unit, &lo, &hi);
    // Five and ten percent into the permitted range: 0.002975 and 0.00545 at 10000 counts per
    // unit. The slow pass thus starts with the tighter error.
    values[0] = lo + (hi - lo) * 0.05;
    values[1] = lo + (hi - lo) * 0.1;
    values[2] = units_index() == 1 ? 127 : 5.0;
    values[3] = values[4] = 0;
}

// Errors go by the counts of the Z axis. The metric feed limits are the inch limits 0.1 and 50
// times 25.4. The two display values are refused, as is any other index.
bool feedrate_value_ok(int index, double value) {
    if (index == 0 || index == 1) {
        double lo = 0, hi = 0;
        feedrate_error_range(axis_info[Z].counts_per_unit, &lo, &hi);
        return parmge(value, lo) && parmle(value, hi);
    }
    if (index == 2)
        return units_index() == 1 ? parmge(value, 2.54) && parmle(value, 1270)
                                  : parmge(value, 0.1) && parmle(value, 50);
    return false;
}

// Each step runs only while status is 0, and the clean-up at the end is reached on every path.
// Returns DIG_COMPLETE on success, whatever the operator answered to the offer.
int feedrate_detect_run(double values[FEEDRATE_VALUES]) {
    feedrate_found_slow = feedrate_found_fast = 0;
    handwheels_off();
    const double kept_p15 = machine_param(15);
    int status = 0;
    bool started = false;
    // The plot goes to the control's working directory.
    const std::string path = "RATE.OUT";
    FILE* plot = osi_fopen(path.c_str(), "w");
    if (!plot) {
        status = DIG_OPEN_ERROR;
    } else {
        std::fprintf(plot, ";Plots for auto feedrate detection\n ");
        send_card_function(8, &status);
        if (status == 0) {
            run_state.control_mode = 4;
            jp_start_exec(1, 0, 0, &status);
        }
        if (status == 0) {
            // Notes that the executive was started, so the queue mask is enabled again below even
            // when a touch fails.
            started = true;
            queue_enable_mask(5, 0, &status);
        }
        if (status == 0) status = run_passes(values, plot, kept_p15);
        // Buffered plot lines may fail as late as the close; an earlier failure keeps its own
        // status.
        if (osi_fclose(plot) != 0 && status == 0) status = DIG_WRITE_ERROR;
        if (status == 0) {
            status = DIG_COMPLETE;
            // The kept slow feed is back before the offer, so a "yes" stays.
            set_p15(kept_p15);
            offer(feedrate_found_slow > 0, feedrate_found_fast > 0);
        }
    }
    if (started) {
        int s = 0;
        queue_enable_mask(5, 1, &s);
    }
    // After success parameter 15 is already back, and restoring it again would undo an accepted
    // offer.
    if (status != DIG_COMPLETE) set_p15(kept_p15);
    // The executive is ended in the regular way after a complete run; the reset that follows is
    // done in either case.
    if (started && status == DIG_COMPLETE) {
        int s = 0;
        jp_end_exec(&s);
    }
    jp_reset_to_current_state();
    dig_release_card();
    digitize_report_end(3, 0, nullptr, status, false);
    run_state.control_mode = 0;
    handwheels_rearm();
    return status;
}

void feedrate_detect_menu() {
    screen s;
    s.editor.variant = dfe_feedrate_variant();
    // The reference to s stays valid because the editor holding this function is a member of s.
    s.editor.redraw_screen = [&s] { feedrate_detect_draw(s, 4); };
    feedrate_defaults(s.values);
    shown = &s;
    for (;;) {
        softkey_show_esc_exit();
        feedrate_detect_draw(s, 4);
        oper_statwin_update(4);
        // Code 2 is the start; anything else leaves the menu. After a run the loop comes back with
        // the typed values still in place.
        const int code = edit(s);
        if (code != 2) break;
        feedrate_detect_draw(s, 4);
        feedrate_detect_run(s.values);
    }
    // s ends with this function, so the pointer must not outlive it.
    shown = nullptr;
    oper_statwin_update(2);
}

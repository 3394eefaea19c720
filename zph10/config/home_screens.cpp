/*
 * Two full-body screens that work on one axis at a time: one sends a homing move and reports the
 * outcome, the other declares the present position to be home. Both lay out the shared cell table
 * `menu` with a single row holding the axis letter and, for a home switch, the direction. The find
 * screen is driven by the action codes cell_table_edit hands back, the set screen by plain keys.
 * Homing moves store nothing here, while homes that were set are saved and sent once, on leaving.
 */
#include "zph10/config/home_screens.h"

#include <cassert>
#include <cstdio>
#include <string>

#include "zph10/card/card_commands.h"
#include "zph10/config/config_common.h"
#include "zph10/config/idle_keys.h"
#include "zph10/operation/homing.h"
#include "zph10/operation/power_feed.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"

namespace {

using namespace cfg;

constexpr int HOME_SCREEN_KIND = 9;
constexpr const char* MINUS_TEXT = "  -  ";
constexpr const char* PLUS_TEXT = "  +  ";

// The direction cell exists only with two columns, and its first text is minus because
// find_home_screen starts with direction -1. The two have to stay in step.
void set_up_table(int axis, int columns) {
    menu = cell_table{};
    menu.screen_kind = HOME_SCREEN_KIND;
    menu.max_row = 1;
    menu.columns = columns;
    menu.indent = 28;
    menu.column_width[1] = 5;
    menu.column_kind[1] = CELL_DISPLAY;
    std::snprintf(menu.value[1][1], CELL_TEXT_SIZE, "%c", axis_letter(axis));
    if (columns == 2) {
        menu.column_width[2] = 12;
        menu.column_kind[2] = CELL_TOGGLE;
        std::snprintf(menu.value[2][1], CELL_TEXT_SIZE, "%5.5s", MINUS_TEXT);
    }
}

// The header's empty title lines push the label row down, and the table places
// its rows below the whole header once more: row 1 is lifted back by the
// header's height so that the axis stands right under its label.
void rows_under_label(int title_count) {
    // The font is chosen before measuring, as the height belongs to the current font. Six titles
    // give a gap of minus six text heights, nine titles minus nine.
    mlgt_set_font("Helvetica");
    menu.row_gap[0] = -title_count * mlgt_text_height();
}

void draw_lines(const char* const* keys, int count, int x, int y) {
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const int h = mlgt_text_height() + 2;
    for (int i = 0; i < count; ++i)
        mlgt_draw_text(tr(keys[i]), x, y + i * h, 1);
}

void draw_find_home(bool home_switch, int axis) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const char* titles[6] = {
        tr(home_switch ? "@FIND_HOME_SWITCH_TITLE" : "@FIND_INDEX_PULSE_TITLE"), "", "", "", "", ""};
    const char* row1[2] = {tr("@AXIS_LABEL"), tr("@DIRECTION_LABEL")};
    // This count must equal the number of titles passed to the header below, or the axis no longer
    // stands right under its label.
    rows_under_label(6);
    cell_table_draw_header(titles, 6, row1, nullptr, nullptr);
    scr_set_viewport(region_body);
    const char* lines[3] = {"@F1_SELECT_AXIS",
                            home_switch ? "@WCFG_FEED_INST_LINE_2_HOME"
                                        : "@WCFG_FEED_INST_LINE_2A_HOME",
                            "@PRESS_CYCLE_START"};
    draw_lines(lines, 3, 240, 30);
    draw_axis_move_picture(axis);
    softkey_show_esc_exit();
    const char* f1[1] = {tr("@NEXT_AXIS_BUTTON")};
    const char* name[1] = {"F1"};
    softkey_set_by_name(f1, name, 1);
}

void draw_set_home(int axis) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const char* titles[9] = {tr("@SET_HOME_TITLE"), "", "", "", "", "", "", "", ""};
    const char* row1[1] = {tr("@AXIS_LABEL")};
    rows_under_label(9);
    cell_table_draw_header(titles, 9, row1, nullptr, nullptr);
    scr_set_viewport(region_body);
    const char* lines[2] = {"@F1_SELECT_AXIS", "@FEED_INST_LINE2_SET"};
    draw_lines(lines, 2, 240, 30);
    const char* warnings[4] = {"@HOME_WARNING_LINE1", "@HOME_WARNING_LINE2",
                               "@HOME_WARNING_LINE3", "@HOME_WARNING_LINE4"};
    draw_lines(warnings, 4, 240, 70);
    draw_axis_move_picture(axis);
    softkey_show_accept(2);
    const char* f1[1] = {tr("@NEXT_AXIS_BUTTON")};
    const char* name[1] = {"F1"};
    softkey_set_by_name(f1, name, 1);
}

// Steps the caller's axis and brings cell and picture along; both callers then redraw the whole
// body, which starts by clearing it.
void next_axis_cell(int* axis) {
    next_present_axis(axis);
    std::snprintf(menu.value[1][1], CELL_TEXT_SIZE, "%c", axis_letter(*axis));
    scr_set_viewport(region_body);
    draw_axis_move_picture(*axis);
}

} // namespace

// Direction counts only with a home switch: (1, true) gives 92, while (1, false) and (-1, true)
// both give 91.
int find_home_code(int direction, bool home_switch) {
    return home_switch && direction > 0 ? 92 : 91;
}

void find_home_screen() {
    second_dro_update(0, 20);
    const bool home_switch = control_info.home_at_powerup == 1;
    // 5 is no axis index (they run 0 to 4), so the starting axis is whatever next_present_axis
    // picks from there.
    int axis = 5;
    next_present_axis(&axis);
    int direction = -1;
    set_up_table(axis, home_switch ? 2 : 1);
    draw_find_home(home_switch, axis);
    char text[CELL_TEXT_SIZE + 2] = "";
    // `action` goes both ways: it tells cell_table_edit how to begin (4 for a freshly drawn
    // screen, 5 to carry on) and returns what ended the edit.
    int row = 1, column = 1, action = 4;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        // Only column 2 is a toggle cell, so a toggle from elsewhere is a programming error. The
        // sign of `direction` is what the move uses later; the cell text merely shows it.
        if (action == 3) {
            assert(column == 2 && "col==2");
            direction = -direction;
            std::snprintf(menu.value[2][1], CELL_TEXT_SIZE, "%s", direction > 0 ? PLUS_TEXT : MINUS_TEXT);
            action = 5; // the cell redrawn with its new text
            continue;
        }
        if (action == 2 || action == 21 || cycle_start_requested) {
            // The request is cleared before the move so that one press starts one move.
            cycle_start_requested = 0;
            int status = 0;
            home_one_axis(axis, find_home_code(direction, home_switch), &status);
            if (status != 0) {
                show_message(tr("@UNABLE_FIND_HOME_MESSAGE"), 2000);
            } else {
                // The plus message needs the same two conditions as code 92, so the text agrees
                // with the move that was sent.
                const std::string where = format("@IN_POSITION_FMT", "%c axis in position ", axis_letter(axis)) +
                                          tr(direction > 0 && home_switch ? "@PLUS_HOME_MESSAGE"
                                                                          : "@MINUS_HOME_MESSAGE");
                show_message(where, 2000);
            }
            action = 5;
            continue;
        }
        if (action == 13 || action == KEY_ENTER || action == KEY_F1) {
            next_axis_cell(&axis);
            draw_find_home(home_switch, axis);
            action = 5;
            continue;
        }
        // These actions change nothing here; the edit simply goes on.
        if (action == 0 || action == 14 || action == 15) {
            action = 5;
            continue;
        }
        if (action == KEY_REDRAW) {
            draw_find_home(home_switch, axis);
            action = 4;
            continue;
        }
        // Any action not handled above ends the screen, and the body is left blank for whatever is
        // drawn next.
        break;
    }
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}

void set_home_screen() {
    second_dro_update(0, 20);
    int axis = 5;
    next_present_axis(&axis);
    set_up_table(axis, 1);
    draw_set_home(axis);
    bool home_set = false;
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        // State 29 keeps MDI from opening here. A hot key that was handled comes back as 0 and
        // matches none of the tests below.
        idle_hot_keys(&key, 29, nullptr);
        // No motion starts from this screen, so a cycle start is used up and refused rather than
        // left pending for a later screen.
        if (cycle_start_requested) {
            cycle_start_requested = 0;
            invalid_key();
        }
        if (key == KEY_ESC || key == KEY_REDRAW) break;
        if (key == KEY_F1) {
            next_axis_cell(&axis);
            draw_set_home(axis);
        } else if (key == KEY_F10) {
            const int set = set_machine_home(axis, 1);
            // The flag is refreshed before all_axes_homed is read, so the readout update follows
            // the home just set.
            update_all_homed_flag();
            if (all_axes_homed) dro_update(27);
            if (set) {
                show_message(format("@HOME_SET_FMT", "%c axis home set", axis_letter(axis)), 2000);
                home_set = true;
            }
        }
    }
    // Saving waits until the screen is left, so several axes set in one visit cost one file write
    // and one transfer; with no home set, neither happens.
    if (home_set) {
        save_job_file(home());
        int status = 0;
        send_machine_setup(&status);
    }
}

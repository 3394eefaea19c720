/*
 * Lets the operator view and edit an axis's forward and backward leadscrew corrections in a
 * scrolling table. manual_comp_prepare_axis loads the axis, creating its file first if there is
 * none, and fills manual_comp with the axis, interval, entry count and scroll position. The
 * corrections themselves stay in the leadscrew module's value arrays, which manual_comp_value and
 * manual_comp_set reach, so an axis must be prepared before either is used. manual_comp_store
 * writes them out and loads them again. manual_comp_editor ties these together in a key loop that
 * redraws the table after edits and movements.
 */
#include "zph10/laser/manual_comp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/units_counts.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/setup_files.h"

// Describes the one axis being edited. first_row is the table entry shown in the top screen row,
// so a screen row becomes an entry by adding it.
manual_comp_state_t manual_comp;
int manual_comp_from_machine_config = 0;

namespace {

constexpr int VISIBLE_ROWS = 10;
// The largest value that the nine-character %+9.4f display can hold with its sign: +999.9999.
constexpr double VALUE_LIMIT = 999.9999;

bool machine_mm() {
    return control_info.default_units_of_measure == 21;
}

// The translated format must take exactly one string, as arg is the only argument passed.
void show_fmt(const char* key, const char* builtin, const char* arg, int ms) {
    char text[OSI_PATH_MAX + 200];
    std::snprintf(text, sizeof text, get_translated_format(key, builtin), arg);
    show_message(text, ms);
}

// Column 0 is forward and any other is backward. The pointer is fetched at each use and not
// stored, so loading another table between two edits cannot leave an old one behind.
double* table_values(int column) {
    return column == 0 ? leadscrew_forward_values() : leadscrew_backward_values();
}

// Screen layout of the table.
// The table fits the work area under the position readout.
constexpr int TABLE_TOP = 50;
constexpr int ROW_H = 13;
constexpr int COLUMN_X[3] = {120, 260, 430};

void draw_table(int row, int column) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The whole area is cleared first because a short table, or the new text of a cell, may cover
    // less than what was drawn before.
    scr_rect(0, TABLE_TOP, 639, TABLE_TOP + VISIBLE_ROWS * ROW_H, 1);
    mlgt_set_font("Helvetica");
    for (int r = 0; r < VISIBLE_ROWS; ++r) {
        const int i = manual_comp.first_row + r;
        // A table shorter than the window ends here, leaving the remaining rows blank.
        if (i >= manual_comp.entries) break;
        const int y = TABLE_TOP + r * ROW_H;
        char text[40];
        // The position is worked out, not stored: a start of -12 and an interval of 0.5 put entry
        // 3 at -10.5.
        std::snprintf(text, sizeof text, "%10.4f",
                      lead_screw_info[manual_comp.axis].table_start + i * manual_comp.interval);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(text, COLUMN_X[0], y, 1);
        for (int c = 0; c < 2; ++c) {
            std::snprintf(text, sizeof text, "%+9.4f", manual_comp_value(i, c));
            // The selected cell is drawn with its two colours swapped. The row compared is the
            // screen row, not the table entry.
            const bool current = r == row && c == column;
            const TColor fg = scr_colors[current ? SC_BACKGROUND : SC_TEXT];
            const TColor bg = scr_colors[current ? SC_TEXT : SC_BACKGROUND];
            const int w = mlgt_text_width(text);
            SetFillColor(bg);
            scr_rect(COLUMN_X[c + 1] - 2, y, COLUMN_X[c + 1] + w + 2, y + ROW_H - 2, 1);
            mlgt_set_colors(fg, bg);
            mlgt_draw_text(text, COLUMN_X[c + 1], y, 1);
        }
    }
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void draw_screen(int row, int column) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@MANUAL_LASER_TITLE"), 0);
    char interval[80];
    if (manual_comp.units == 21)
        std::snprintf(interval, sizeof interval,
                      get_translated_format("@INTERVAL_MM_FMT", "%.3f %s"), manual_comp.interval,
                      tr("@MM_NAME"));
    else
        std::snprintf(interval, sizeof interval,
                      get_translated_format("@INTERVAL_INCHES_FMT", "%.4f %s"),
                      manual_comp.interval, tr("@INCHES_RJ"));
    const std::string line = std::string(tr("@MANUAL_COMP_INTERVAL_LABEL")) + " " + interval;
    mlgt_draw_text(line.c_str(), 20, 16, 1);
    const std::string axis_line =
        std::string(tr("@AXIS_LABEL")) + " " + axis_letter(manual_comp.axis);
    mlgt_draw_text(axis_line.c_str(), 20, 32, 1);
    const char* unit_label =
        tr(manual_comp.units == 21 ? "@MANUAL_LASER_MICRON_LABEL" : "@MANUAL_LASER_INCH_LABEL");
    mlgt_draw_text(tr("@POSITION_LABEL"), COLUMN_X[0], 32, 1);
    const std::string forward = std::string(tr("@LASER_FOREWARD_MSG")) + " " + unit_label;
    const std::string backward = std::string(tr("@LASER_BACKWARD_MSG")) + " " + unit_label;
    mlgt_draw_text(forward.c_str(), COLUMN_X[1], 32, 1);
    mlgt_draw_text(backward.c_str(), COLUMN_X[2], 32, 1);
    draw_table(row, column);
    softkey_show_esc_exit();
    const char* captions[2] = {tr("@NEXT_AXIS_BUTTON"), tr("@SAVE_BUTTON")};
    const char* names[2] = {"F1", "F10"};
    softkey_set_by_name(captions, names, 2);
}

} // namespace

double manual_comp_value(int row, int column) {
    const double* v = table_values(column);
    // Gives 0 when there are no values or the row is outside the table, so drawing needs no check
    // of its own.
    if (!v || row < 0 || row >= manual_comp.entries) return 0.0;
    return v[row];
}

bool manual_comp_set(int row, int column, double value) {
    double* v = table_values(column);
    if (!v || row < 0 || row >= manual_comp.entries) return false;
    // NaN and infinity are refused with the same message as a value beyond the limit. The editor
    // uses this by passing NAN for text that is not a number.
    if (!std::isfinite(value) || value < -VALUE_LIMIT || value > VALUE_LIMIT) {
        char lo[20], hi[20], text[120];
        std::snprintf(lo, sizeof lo, "%9.4f", -VALUE_LIMIT);
        std::snprintf(hi, sizeof hi, "%9.4f", VALUE_LIMIT);
        std::snprintf(text, sizeof text,
                      get_translated_format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s"),
                      lo, hi);
        show_refusal_until_key(text);
        return false;
    }
    // The table keeps what the screen shows.
    char shown[20];
    std::snprintf(shown, sizeof shown, "%+9.4f", value);
    // The value is read back from its own display text: 12.34567 is shown as +12.3457 and stored
    // as 12.3457. What is saved is then exactly what the operator saw.
    v[row] = std::strtod(shown, nullptr);
    manual_comp.changed = true;
    return true;
}

int manual_comp_prepare_axis(int axis) {
    const double lower = axis_setup_position(0, axis);
    const double upper = axis_setup_position(1, axis);
    char letter[2] = {axis_letter(axis), '\0'};
    // Without travel there is nothing to divide into intervals, so the axis is refused before any
    // file or table is touched.
    if (upper - lower == 0.0) {
        show_fmt("@MANUAL_LASER_TRAVEL_LIMIT_ERROR", "%s axis has no travel: set its travel limits",
                 letter, 3000);
        return 0;
    }
    char path[OSI_PATH_MAX];
    leadscrew_file_name(axis, path, sizeof path);
    lead_screw_info_t& ls = lead_screw_info[axis];
    if (!osi_file_exists(path)) {
        const double interval = machine_mm() ? 25.0 : 0.5;
        const double first = leadscrew_table_start(axis, interval);
        const double travel = std::fabs(upper - first);
        // Part intervals are dropped: a travel of 12.3 at 0.5 gives 24 intervals and so 25 table
        // rows. The value stays a double until the limits below are checked, since casting an
        // oversized one to int32_t would be undefined.
        const double entries = std::trunc(travel / interval);
        const double length = std::trunc(travel * axis_info[axis].counts_per_unit);
        // The loader refuses a table of fewer than two intervals, of no
        // length or beyond 32-bit counts.
        if (entries < 2 || entries > LEADSCREW_MAX_ENTRIES || length == 0.0 ||
            std::fabs(length) > 2147483647.0) {
            show_fmt("@MANUAL_LASER_TRAVEL_LIMIT_ERROR",
                     "%s axis has no travel: set its travel limits", letter, 3000);
            return 0;
        }
        const lead_screw_info_t old = ls;
        // The old table is released before the new sizes are written over its description. From
        // here on the pointers copied into old must not be used.
        leadscrew_free_table(axis);
        ls.interval = interval;
        ls.total_entries = static_cast<int32_t>(entries);
        ls.total_length = static_cast<int32_t>(length);
        ls.table_start = first;
        // Saving is tried only if the allocation succeeded. If either fails, the old sizes come
        // back without tables, and the compensation flag is cleared because no table is left to
        // compensate with.
        if (!leadscrew_alloc_table(axis) || !leadscrew_save_table(axis)) {
            leadscrew_free_table(axis);
            ls = old;
            ls.forward_table = ls.backward_table = nullptr;
            axis_info[axis].screw_comp = 0;
            show_fmt("@LASER_COULD_NOT_CREATE_FILE_FMT", "Could not create the file %s", path,
                     3000);
            return 0;
        }
    }
    // Reached for an existing file and for one just created, so both take the same path.
    // manual_comp is filled only after the load succeeds.
    if (!leadscrew_load_table(axis)) return 0;
    manual_comp.axis = axis;
    manual_comp.units = control_info.default_units_of_measure == 21 ? 21 : 20;
    manual_comp.interval = ls.interval;
    // Intervals plus one, as both ends of the table have a value.
    manual_comp.entries = ls.total_entries + 1;
    manual_comp.first_row = 0;
    manual_comp.changed = false;
    return 1;
}

int manual_comp_next_axis(int* axis) {
    // Starts with the axis after the current one and wraps round: from 3 it tries 4, 0, 1, 2 and
    // then 3 itself. With a single configured axis, that axis is loaded again. Letter N marks an
    // unused place and is skipped.
    for (int i = 1; i <= 5; ++i) {
        const int a = (*axis + i) % 5;
        if (axis_letter(a) == 'N') continue;
        *axis = a;
        return manual_comp_prepare_axis(a);
    }
    return 0;
}

// On a failed save the changed flags stay as they were, so the editor still knows of unsaved
// edits. The editor passes manual_comp's own flag as changed; another caller may pass a separate
// one, and both are cleared.
int manual_comp_store(int axis, bool* changed) {
    lead_screw_info_t& ls = lead_screw_info[axis];
    ls.interval = manual_comp.interval;
    ls.table_start = leadscrew_table_start(axis, manual_comp.interval);
    if (!leadscrew_save_table(axis)) return 0;
    leadscrew_load_table(axis);
    *changed = false;
    manual_comp.changed = false;
    return 1;
}

void comp_table_scroll(int direction, int rows, int* moved) {
    const int before = manual_comp.first_row;
    // The highest first row that still fills the window: 25 entries give 15. A table shorter than
    // the window gives 0 and cannot scroll.
    const int last_first = std::max(0, manual_comp.entries - VISIBLE_ROWS);
    // 100 moves towards the start and 101 towards the end, both stopping at the limits. Any other
    // direction leaves the table where it is.
    if (direction == 100)
        manual_comp.first_row = std::max(0, manual_comp.first_row - rows);
    else if (direction == 101)
        manual_comp.first_row = std::min(last_first, manual_comp.first_row + rows);
    if (moved) *moved = manual_comp.first_row != before;
}

void manual_comp_editor() {
    int axis = 0;
    while (axis < 5 && axis_letter(axis) == 'N')
        ++axis;
    // Returns before the status windows are hidden, so this way out has nothing to restore.
    if (axis >= 5 || !manual_comp_prepare_axis(axis)) return;
    if (laser_ports().hide_status_windows) laser_ports().hide_status_windows();
    int row = 0, column = 0;
    draw_screen(row, column);
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == 0) continue;
        const int visible = std::min(VISIBLE_ROWS, manual_comp.entries - manual_comp.first_row);
        int moved = 0;
        if (key == KEY_REDRAW) {
            draw_screen(row, column);
            continue;
        }
        if (key == KEY_ESC) {
            if (manual_comp.changed && dlg_box_yes_no(tr("@PROMPT_SAVE_CHANGES")) == 1)
                manual_comp_store(manual_comp.axis, &manual_comp.changed);
            break;
        }
        if (key == KEY_F10) {
            manual_comp_store(manual_comp.axis, &manual_comp.changed);
            draw_screen(row, column);
        } else if (key == KEY_F1) {
            int a = manual_comp.axis;
            if (manual_comp.changed && dlg_box_yes_no(tr("@PROMPT_SAVE_CHANGES")) == 1)
                manual_comp_store(manual_comp.axis, &manual_comp.changed);
            // Preparing the next axis loads its table and clears the changed flag, so edits the
            // operator chose not to save are dropped here. If it cannot be prepared, the editor
            // closes.
            if (!manual_comp_next_axis(&a)) break;
            row = column = 0;
            draw_screen(row, column);
        } else if (key == KEY_DOWN) {
            // The highlight moves inside the window first, and the table scrolls only once it
            // stands on the last visible row. The up key mirrors this at the top.
            if (row + 1 < visible) ++row;
            else comp_table_scroll(101, 1, &moved);
        } else if (key == KEY_UP) {
            if (row > 0) --row;
            else comp_table_scroll(100, 1, &moved);
        } else if (key == KEY_PGDN) {
            comp_table_scroll(101, VISIBLE_ROWS, &moved);
        } else if (key == KEY_PGUP) {
            comp_table_scroll(100, VISIBLE_ROWS, &moved);
        } else if (key == KEY_HOME) {
            // Scrolling by the full entry count is sure to reach the limit, where
            // comp_table_scroll stops it.
            comp_table_scroll(100, manual_comp.entries, &moved);
            row = 0;
        } else if (key == KEY_END) {
            comp_table_scroll(101, manual_comp.entries, &moved);
            row = std::min(VISIBLE_ROWS, manual_comp.entries) - 1;
        } else if (key == KEY_LEFT || key == KEY_RIGHT) {
            // There are only two columns, so left and right both switch to the other one.
            column = 1 - column;
        } else if (key == KEY_ENTER || (key >= '0' && key <= '9') || key == '-' || key == '+' ||
                   key == '.') {
            char text[16] = "";
            if (key == KEY_ENTER)
                std::snprintf(text, sizeof text, "%+9.4f",
                              manual_comp_value(manual_comp.first_row + row, column));
            else
                key_queue_unget(key);
            scr_set_viewport(region_body);
            const int end = get_string(text, "###########", COLUMN_X[column + 1],
                                       TABLE_TOP + row * ROW_H, nullptr, nullptr);
            // Escape ends the input and leaves the stored value alone.
            if (end != KEY_ESC) {
                double v = 0;
                // Unreadable text is passed on as NAN so that manual_comp_set shows its usual
                // refusal with the allowed range.
                if (!cell_text_number(text, &v))
                    manual_comp_set(manual_comp.first_row + row, column, NAN);
                else
                    manual_comp_set(manual_comp.first_row + row, column, v);
            }
        } else {
            show_message(tr("@ERR_INVALID_KEY"), 300);
        }
        const int shown = std::min(VISIBLE_ROWS, manual_comp.entries - manual_comp.first_row);
        // Keeps the highlight on a row that is really drawn, whatever the key did to the scroll
        // position or the axis.
        row = std::min(row, shown - 1);
        draw_table(row, column);
    }
    // Both ways out of the loop are breaks, so the status windows and the full viewport are
    // restored in either case. A return added inside the loop would skip this.
    if (laser_ports().restore_status_windows) laser_ports().restore_status_windows();
    scr_set_viewport(region_full);
}

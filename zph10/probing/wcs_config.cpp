/*
 * Runs the work coordinate configuration: the return points, the table of 18 origins with their
 * rotations, and the work envelope. All three screens fill the shared cell table and run the cell
 * editor over it, and values reach the machine's data only when the table is accepted. Return
 * points and envelope are read back from the cells, while origins go through a working copy,
 * because their three pages share one set of cells. The first two screens take a mode and must be
 * called with 2 to draw before they are called to edit.
 */
#include "zph10/probing/wcs_config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

origin_copy_t origin_copy;

namespace {

constexpr double PI = 3.14159265358979323846;

// Any unit code other than 20 counts as millimetres. Limits, decimals and labels all follow from
// this, so they change together.
bool millimetre() {
    return machine_default_units() != 20;
}
// The metric limit is the inch limit converted and cut to three decimals: 9999.9999 * 25.4 =
// 253999.99746. With a minus sign it takes 11 characters, the width of format1 and of the masks
// used with it.
double range() {
    return millimetre() ? 253999.997 : 9999.9999;
}
const char* format1() {
    return millimetre() ? "%11.3f" : "%11.4f";
}

void soft_keys_clear() {
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
}

void redraw_cells() {
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 1, action = 6;
    cell_table_edit(text, &row, &column, &action);
}

bool read_number(const char* text, double* v) {
    return cell_text_number(text, v);
}

// A fresh table: column 1 the axis labels (display only), the others typed
// through `mask`.
void start_table(int screen_kind, int rows, int columns, int indent, int label_width,
                 int value_width, const char* mask) {
    // Wipes the shared table, cells included, so callers start it first and fill in the values
    // afterwards.
    menu = cell_table{};
    menu.screen_kind = screen_kind;
    menu.max_row = rows;
    menu.columns = columns;
    menu.indent = indent;
    menu.column_width[1] = label_width;
    menu.column_kind[1] = CELL_DISPLAY;
    for (int c = 2; c <= columns; ++c) {
        menu.column_width[c] = value_width;
        std::snprintf(menu.mask[c], CELL_MASK_SIZE, "%s", mask);
        menu.column_kind[c] = CELL_TYPING;
    }
}

// The cell editor over a table of lengths: a typed value outside +-range()
// is refused through `refuse` and edited again, one inside is shown through
// `show`. The editor's last action: 0 or 7 the table accepted (F10), 1 left
// with Esc; *typed tells whether a value was taken.
int edit_lengths(void (*refuse)(), void (*show)(char* cell, double v), bool* typed) {
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    *typed = false;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        const int done = action;
        if (done == 3 || done == 7) {
            double v = 0;
            // The limits themselves are accepted. After a refusal, action 8 puts the editor back
            // on the same cell with nothing stored.
            if (!read_number(text, &v) || v < -range() || v > range()) {
                refuse();
                action = 8;
                continue;
            }
            show(menu.value[column][row], v);
            *typed = true;
            redraw_cells();
            // An entry finished with 3 moves on with action 5; one ended by F10 falls through and
            // returns 7. The values then stand only in the cells, and the caller has to read them
            // from there.
            if (done == 3) {
                action = 5;
                continue;
            }
        }
        return done;
    }
}

bool accepted(int action) {
    return action == 0 || action == 7;
}

// ---- return points ------------------------------------------------------------

void fill_return_points() {
    // The table is turned against the data: axes run down the rows and points across the columns.
    // return_points[1][2] therefore stands in column 3, row 3.
    start_table(12, 5, 5, 1, 4, 12, "###########");
    for (int a = 0; a < 5; ++a) {
        std::snprintf(menu.value[1][a + 1], CELL_TEXT_SIZE, "%c", axis_letter(a));
        for (int p = 0; p < 4; ++p)
            std::snprintf(menu.value[p + 2][a + 1], CELL_TEXT_SIZE, format1(),
                          wcs_data.return_points[p][a]);
    }
    const char* row1[5] = {tr("@AXIS_LABEL"), tr("@RETURN_LABEL"), tr("@RETURN_LABEL"),
                           tr("@RETURN_LABEL"), tr("@RETURN_LABEL")};
    const char* row2[5] = {"", "#1 (G28)", "#2 (G30)", "#3 (G30 P3)", "#4 (G30 P4)"};
    mlgt_clear_body();
    cell_table_draw_header(nullptr, 0, row1, row2, nullptr);
}

// ---- origin table --------------------------------------------------------------

void origin_labels(const char* titles[7], char labels[6][32]) {
    // The titles point into the caller's labels array, which must stay alive until the header has
    // been drawn. Page 0 adds the G codes, G54 for k = 1 up to G59 for k = 6; page 2 starts at WCS
    // #13.
    titles[0] = tr("@AXIS_LABEL");
    for (int k = 1; k <= 6; ++k) {
        const int n = 6 * origin_copy.page + k;
        if (origin_copy.page == 0)
            std::snprintf(labels[k - 1], sizeof labels[0], "WCS #%1d (G%2d)", k, 53 + k);
        else
            std::snprintf(labels[k - 1], sizeof labels[0], "WCS #%2d", n);
        titles[k] = labels[k - 1];
    }
}

void fill_origin_page() {
    for (int a = 0; a < 5; ++a)
        std::snprintf(menu.value[1][a + 1], CELL_TEXT_SIZE, " %c", axis_letter(a));
    std::snprintf(menu.value[1][6], CELL_TEXT_SIZE, "%s", tr("@CSR_BUTTON"));
    for (int k = 0; k < 6; ++k) {
        // Index from 0 over the 18 systems: page 1 with k = 2 gives 8, which is headed WCS #9.
        // Rows 1 to 5 are the axes and row 6 the rotation in degrees.
        const int w = 6 * origin_copy.page + k;
        for (int a = 0; a < 5; ++a)
            std::snprintf(menu.value[k + 2][a + 1], CELL_TEXT_SIZE, "%11.5f",
                          origin_copy.origins[w][a]);
        std::snprintf(menu.value[k + 2][6], CELL_TEXT_SIZE, "%10.8f\xB0", origin_copy.degrees[w]);
    }
}

void draw_origin_table() {
    // start_table empties the cells, so it has to come before fill_origin_page.
    start_table(24, 6, 7, 0, 4, 11, "###########");
    fill_origin_page();
    const char* titles[7];
    char labels[6][32];
    origin_labels(titles, labels);
    mlgt_clear_body();
    cell_table_draw_header(nullptr, 0, titles, nullptr, nullptr);
}

// ---- work envelope ---------------------------------------------------------------

void envelope_cell(char* cell, double v) {
    // The precision is passed as an argument, three decimals for millimetres and four for inches.
    // edit_lengths uses this function too, so a typed value looks like the stored ones.
    std::snprintf(cell, CELL_TEXT_SIZE, "%10.*f", millimetre() ? 3 : 4, v);
}

void fill_envelope() {
    start_table(12, 5, 3, 1, 7, 15, "##########");
    for (int a = 0; a < 5; ++a) {
        std::snprintf(menu.value[1][a + 1], CELL_TEXT_SIZE, "%c", axis_letter(a));
        envelope_cell(menu.value[2][a + 1], wcs_data.work_envelope[0][a]);
        envelope_cell(menu.value[3][a + 1], wcs_data.work_envelope[1][a]);
    }
    char minus[40], plus[40];
    const char* units = tr(millimetre() ? "@MM_LABEL" : "@INCHES_LABEL");
    std::snprintf(minus, sizeof minus, "- (%s)", units);
    std::snprintf(plus, sizeof plus, "+ (%s)", units);
    const char* titles[4] = {tr("Work Envelope Setup"), "", "", tr("Work Envelope")};
    const char* row1[3] = {tr("Axis"), minus, plus};
    mlgt_clear_body();
    cell_table_draw_header(titles, 4, row1, nullptr, nullptr);
}

void draw_config_menu() {
    mlgt_clear_body();
    draw_centered_text(tr("@WCS_CONFIG_TITLE"), 0);
    soft_keys_clear();
    softkey_show_esc_exit();
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    softkey_set_cell(1, tr("@RETURN_LABEL"), t, b, f);
    softkey_set_cell(2, tr("@ORIGIN_BUTTON"), t, b, f);
    softkey_set_cell(3, tr("@ENVELOPE_BUTTON"), t, b, f);
}

void show_invalid_range(double low, double high) {
    char a[30], b[30], text[120];
    std::snprintf(a, sizeof a, format1(), low);
    std::snprintf(b, sizeof b, format1(), high);
    std::snprintf(text, sizeof text,
                  get_translated_format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s"), a,
                  b);
    show_entry_refusal(text);
}

} // namespace

// ---- the origin table's working copy ---------------------------------------------

void origin_copy_take() {
    // Reads the live origins and rotations afresh. Besides filling the copy on entry this is how
    // Esc drops edits, and it returns to the first page. Systems count from 0 in the arrays and
    // from 1 in the rotation calls, hence w + 1.
    for (int w = 0; w < 18; ++w) {
        for (int a = 0; a < 5; ++a)
            origin_copy.origins[w][a] = master_ipmodal->wcs_origin[w][a];
        double r = 0;
        wcs_rotation_radians(w + 1, &r);
        origin_copy.degrees[w] = r * 180.0 / PI;
    }
    origin_copy.page = 0;
    origin_copy.changed = false;
}

bool origin_copy_enter(int row, int column, double v) {
    if (column < 2 || column > 7 || row < 1 || row > 6) return false;
    // Column 2 is the page's first system: on page 2, column 4 gives 6 * 2 + 4 - 2 = 14, which is
    // WCS #15.
    const int w = 6 * origin_copy.page + column - 2;
    if (row == 6) {
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well. A refusal leaves the copy and its changed flag as they were.
        if (!(v >= -90 && v <= 90)) return false;
        origin_copy.degrees[w] = v;
    } else {
        if (!(v >= -range() && v <= range())) return false;
        origin_copy.origins[w][row - 1] = v;
    }
    origin_copy.changed = true;
    return true;
}

void origin_copy_save() {
    ipmodal* m = master_ipmodal;
    // Accepting the table clears the local offsets and the G52 shift even when no origin was
    // edited; the state and the job file are saved with them at zero.
    for (int a = 0; a < 5; ++a)
        ipm_store(m, m->local_offset[a], 0.0);
    for (int a = 0; a < 5; ++a)
        job_data.g52_shift[a] = 0;
    jpm_save_current_state();
    save_job_file(cncreg_home_directory());
    // Without an edit the stored table is left alone, so rotations are not put through the
    // conversion to degrees and back for nothing.
    if (origin_copy.changed) {
        for (int w = 0; w < 18; ++w) {
            for (int a = 0; a < 5; ++a)
                ipm_store(m, m->wcs_origin[w][a], origin_copy.origins[w][a]);
            wcs_set_rotation_radians(w + 1, origin_copy.degrees[w] * PI / 180.0);
        }
        jpm_save_wcs_table();
        save_wcs_file(cncreg_home_directory());
        origin_copy.changed = false;
    }
    // Comes last because the work offsets depend on both the cleared shifts and the new origins;
    // the readout is refreshed after that.
    jpm_update_work_offsets();
    dro_update(2);
}

// ---- the screens ------------------------------------------------------------------

void return_points_table(int mode) {
    // Mode 2 draws the table from the stored points and any other mode edits it. The editing part
    // reads every point back from the cells, so the drawing call must come directly before it.
    if (mode == 2) {
        fill_return_points();
        return;
    }
    soft_keys_clear();
    softkey_show_accept(1);
    bool changed = false;
    const int done = edit_lengths(
        [] { show_invalid_range(-range(), range()); },
        [](char* cell, double v) { std::snprintf(cell, CELL_TEXT_SIZE, format1(), v); },
        &changed);
    if (accepted(done)) {
        for (int a = 0; a < 5; ++a)
            for (int p = 0; p < 4; ++p) {
                double v = 0;
                // A cell that does not read as a number leaves its stored point unchanged.
                if (!read_number(menu.value[p + 2][a + 1], &v)) continue;
                double& stored = wcs_data.return_points[p][a];
                // Axis index 2 with point index 1 is the Z value of G30. With parameter 6 at 1 a
                // change to it needs a Y; any other answer skips this one value and the remaining
                // cells are still taken.
                if (machine_param(6) == 1 && a == 2 && p == 1 && v != stored) {
                    if (!is_yes_key(show_message_wait_key(
                            tr("Accept change to G30 Z axis position\nfor tool change (Y/N)"))))
                        continue;
                    char line[120];
                    // Logged before the assignment below, since stored is a reference and would
                    // already show the new value.
                    std::snprintf(line, sizeof line, "888 G30 Z modified: %.4f -> %.4f", stored,
                                  v);
                    log_message(line, 1, cncreg_home_directory());
                }
                stored = v;
            }
        save_wcs_file(cncreg_home_directory());
    } else if (done == 1 && changed) {
        // Nothing has been written to wcs_data at this point, so filling the table again brings
        // back the values from before the edits.
        fill_return_points();
        show_message(tr("@MSG_CHANGES_LOST"), 750);
    }
    // Drops a start request raised while the table was open; wcs_config_menu loops on this flag
    // and would otherwise close.
    cycle_start_requested = 0;
}

void origin_table(int mode) {
    if (mode == 2) {
        origin_copy_take();
        draw_origin_table();
        return;
    }
    soft_keys_clear();
    softkey_show_accept(1);
    softkey_set_cell(1, tr("Next\nTable"), scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_SOFTKEY_TEXT]);
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        const int done = action;
        if (done == 15) {
            // The next page: its cells from the working copy, which keeps
            // every page's edits.
            origin_copy.page = (origin_copy.page + 1) % 3;
            draw_origin_table();
            action = 4;
            continue;
        }
        if (done == 3 || done == 7 || done == 10) {
            double v = 0;
            // origin_copy_enter does the range check and the storing in one step, so a value is
            // either in the copy or refused and edited again.
            if (!read_number(text, &v) || !origin_copy_enter(row, column, v)) {
                show_entry_refusal(tr("@ERR_INVALID_VALUE"));
                action = 8;
                continue;
            }
            // Rebuilds the page from the copy, which gives the typed number the column's decimals
            // or, in row 6, the degree sign.
            fill_origin_page();
            redraw_cells();
            if (done == 7) {
                origin_copy_save();
                break;
            }
            action = done == 10 ? 9 : 5;
            continue;
        }
        if (done == 0) {
            origin_copy_save();
            break;
        }
        if (done == 1 && origin_copy.changed) {
            // Esc with edits: they are dropped, and the operator is told.
            origin_copy_take();
            draw_origin_table();
            show_message(tr("@MSG_CHANGES_LOST"), 750);
        }
        break;
    }
    cycle_start_requested = 0;
}

void work_envelope_menu() {
    fill_envelope();
    soft_keys_clear();
    softkey_show_accept(1);
    bool typed = false;
    // Esc returns here before wcs_data is touched, so the former limits stay in force and no file
    // is written.
    if (!accepted(edit_lengths([] { show_entry_refusal(tr("@ERR_INVALID_VALUE")); }, envelope_cell,
                               &typed)))
        return;
    // Side 0 is the minus limit in column 2 and side 1 the plus limit in column 3. The values come
    // from the cell texts and so carry the decimals shown there.
    for (int a = 0; a < 5; ++a)
        for (int side = 0; side < 2; ++side) {
            double v = 0;
            if (read_number(menu.value[side + 2][a + 1], &v)) wcs_data.work_envelope[side][a] = v;
        }
    save_wcs_file(cncreg_home_directory());
}

void wcs_config_menu() {
    // Paired with dro_update(21), which is called on both ways out, Esc and a start request. A new
    // exit from this function needs it too.
    dro_update(22);
    bool redraw = true;
    cycle_start_requested = 0;
    while (!cycle_start_requested) {
        if (redraw) draw_config_menu();
        redraw = false;
        int key = 0;
        wait_for_key(&key);
        int again = 0;
        if (installed_operation_ports().idle_hot_keys) installed_operation_ports().idle_hot_keys(&key, 28, &again);
        switch (key) {
        case 0:
            break;
        case KEY_ESC:
            dro_update(21);
            return;
        case KEY_F1:
            // Draw first, then edit: the second call works on the cells the first has filled, and
            // the menu is drawn again afterwards because both replace the body and the soft keys.
            return_points_table(2);
            return_points_table(4);
            redraw = true;
            break;
        case KEY_F2:
            origin_table(2);
            origin_table(4);
            redraw = true;
            break;
        case KEY_F3:
            work_envelope_menu();
            redraw = true;
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default: {
            int r = 0;
            // A key the menu does not know is offered to the override handler first; the error
            // appears when no handler is installed or it returns false.
            if (!(installed_operation_ports().override_keys && installed_operation_ports().override_keys(key, &r)))
                show_message(tr("@ERR_INVALID_KEY"), 300);
        }
        }
    }
    dro_update(21);
}

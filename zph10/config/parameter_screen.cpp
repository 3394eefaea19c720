/*
 * Shows the machine parameters as a table of five columns by twenty rows a page and lets the
 * operator change them in a working copy. parameter_menu copies the live record, draws the first
 * page and, with full access, hands control to parameter_table_edit, which gives back a result
 * number. That number decides whether parameter_apply carries the copy into the live record,
 * writes the parameter file and restarts the dependent parts. The editing functions share one
 * cursor, g_cursor, and draw into the viewport that parameter_table_draw has set, so the table
 * must be drawn before editing starts.
 */
#include "zph10/config/parameter_screen.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/key_codes.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/spindle_output.h"
#include "zph10/config/config_common.h"
#include "zph10/config/config_ports.h"
#include "zph10/config/idle_keys.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/units_counts.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/graph/backplot.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/tool_files.h"

namespace {

using namespace cfg;

constexpr int ROWS = 20;
constexpr int COLUMNS = 5;
// The columns end at 10 + 5 * 124 - 1 = 629 and the rows at 32 + 20 * 15 - 1 = 331, which keeps
// the table clear of the help line at 346.
constexpr int TABLE_X = 10;
constexpr int TABLE_Y = 32;
constexpr int COLUMN_W = 124;
constexpr int ROW_H = 15;
// The setup menu works out its access code from this parameter, so cell_text, edit_cell and
// parameter_goto each treat its number apart.
constexpr int ACCESS_CODE_PARM = 42;
constexpr const char* CELL_MASK = "###########";

parameter_cursor_t g_cursor;

int cell_x(int column) {
    return TABLE_X + (column - 1) * COLUMN_W;
}
int cell_y(int row) {
    return TABLE_Y + (row - 1) * ROW_H;
}

// "%3d %11.4f"; the access code is never shown.
std::string cell_text(const machine_info_t& copy, int number) {
    char text[48];
    if (number == ACCESS_CODE_PARM)
        std::snprintf(text, sizeof text, "%3d   ****.****", number);
    else
        std::snprintf(text, sizeof text, "%3d %11.4f", number, copy.p[number]);
    return text;
}

void draw_cell(const machine_info_t& copy, const parameter_cursor_t& c, bool highlighted) {
    const int number = parameter_at(c);
    const int x = cell_x(c.column), y = cell_y(c.row);
    // A highlighted cell swaps the text and background colours.
    const TColor text = scr_colors[highlighted ? SC_BACKGROUND : SC_TEXT];
    const TColor back = scr_colors[highlighted ? SC_TEXT : SC_BACKGROUND];
    SetFillColor(back);
    // The fill stays inside the column frame, so repainting a single cell does not erase the frame
    // lines.
    scr_rect(x + 2, y, x + COLUMN_W - 3, y + ROW_H - 1, 1);
    mlgt_set_colors(text, back);
    mlgt_draw_text(cell_text(copy, number).c_str(), x + 6, y + 1, 1);
    // The normal colours are put back because draw_help sets no text colours of its own and is
    // called right after a highlighted cell.
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// The help line of the parameter under the cursor on the bottom line.
void draw_help(int number) {
    char key[16];
    // Parameter 7 gives the key "@P007_LABEL".
    std::snprintf(key, sizeof key, "@P%03d_LABEL", number);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The old help is wiped first, so that a parameter without one leaves the line empty.
    scr_rect(0, 346, 639, 346 + ROW_H + 2, 1);
    // A parameter without a help text of its own shows none (not its key).
    const char* help = tr(key);
    if (std::strcmp(help, key) != 0) mlgt_draw_text(help, 5, 348, 1);
}

void table_font() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(9);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Edits the cell under the cursor in place; returns the key that ended the
// input (the copy takes an accepted value), 0 for a refused or cancelled
// one: a refusal keeps the cursor on the cell, so the keys typed on are its
// new entry.
int edit_cell(machine_info_t* copy, const char* first) {
    // With first given, the input starts from that character; with null it starts from the present
    // value. The copy is written only after the text has passed both checks, so every return of 0
    // leaves it as it was.
    const int number = parameter_at(g_cursor);
    char text[16] = "";
    // A typed first character goes back to the key queue: the input starts
    // empty and takes it as its first character.
    // The access code is never shown, not even in its edit field.
    if (first)
        key_queue_unget(first[0]);
    else if (number != ACCESS_CODE_PARM)
        std::snprintf(text, sizeof text, "%11.4f", copy->p[number]);
    // The field opens past the three-digit number and its space, on top of the value that
    // draw_cell put there; the 6 must match the text offset in draw_cell.
    const int x = cell_x(g_cursor.column) + 6 + mlgt_text_width("000 ");
    const int key = get_string(text, CELL_MASK, x, cell_y(g_cursor.row), nullptr, nullptr);
    // The cursor keys accept the value too, which lets the operator type down or up a column
    // without Enter. Any other ending key, such as Esc, drops the text.
    const bool accepted = key == KEY_ENTER || key == KEY_DOWN || key == KEY_UP || key == KEY_F10;
    if (!accepted) return 0;
    double v = 0;
    if (!read_number(text, &v) || !parameter_cell_value_ok(v)) {
        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
        return 0;
    }
    copy->p[number] = v;
    return key;
}

} // namespace

// Numbers run down a column and then on to the next one. Page 1, column 3, row 5 gives 100 + 2 *
// 20 + 4 = 144; the last cell of page 1 gives 100 + 80 + 19 = 199.
int parameter_at(const parameter_cursor_t& c) {
    return c.page * 100 + (c.column - 1) * ROWS + (c.row - 1);
}

// The page is never changed here, so wrapping stays within the hundred parameters on show. Home
// and End keep the row, PgUp and PgDn keep the column.
bool parameter_cursor_move(parameter_cursor_t* c, int key) {
    switch (key) {
    case KEY_HOME:
        c->column = 1;
        return true;
    case KEY_END:
        c->column = COLUMNS;
        return true;
    case KEY_PGUP:
        c->row = 1;
        return true;
    case KEY_PGDN:
        c->row = ROWS;
        return true;
    case KEY_UP:
        // Up from the top row goes to the bottom of the column before, so the number drops by one:
        // P20 leads to P19, and P0 wraps to P99.
        if (--c->row < 1) {
            c->row = ROWS;
            if (--c->column < 1) c->column = COLUMNS;
        }
        return true;
    case KEY_DOWN:
        if (++c->row > ROWS) {
            c->row = 1;
            if (++c->column > COLUMNS) c->column = 1;
        }
        return true;
    case KEY_LEFT:
        // Left from the first column goes to the last column one row higher, so column 1, row 5
        // leads to column 5, row 4.
        if (--c->column < 1) {
            c->column = COLUMNS;
            if (--c->row < 1) c->row = ROWS;
        }
        return true;
    case KEY_RIGHT:
        if (++c->column > COLUMNS) {
            c->column = 1;
            if (++c->row > ROWS) c->row = 1;
        }
        return true;
    default:
        return false;
    }
}

// The widest accepted whole number, -99999, prints as -99999.0000, which just fills the 11 places
// of the cell mask.
bool parameter_cell_value_ok(double v) {
    return std::isfinite(v) && v < 100000.0 && v > -100000.0;
}

// The upper limit is wider than the one for a cell: 250000 is taken here but refused there.
// 999999.0000 still fits in 11 places.
bool parameter_goto_value_ok(double v) {
    return std::isfinite(v) && v >= -99999.0 && v <= 999999.0;
}

// Paints a whole page without a highlight; the edit loop sets its moved flag after calling this,
// so that the cursor cell is drawn again on top.
void parameter_table_draw(const machine_info_t& copy, int page) {
    assert(page == 0 || page == 1);
    // The work viewport stays set on return, and the later single-cell and help drawing depends on
    // it.
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@MACHINE_PARAMETERS_TITLE"), 13);
    table_font();
    SetDrawColor(scr_colors[SC_FRAME]);
    parameter_cursor_t c;
    c.page = page;
    // A local cursor serves as the loop variable, so draw_cell finds number and position as it
    // does for the real cursor, and g_cursor is not disturbed.
    for (c.column = 1; c.column <= COLUMNS; ++c.column) {
        const int x = cell_x(c.column);
        scr_rect(x, TABLE_Y - 2, x + COLUMN_W - 1, cell_y(ROWS) + ROW_H + 1, 0);
        for (c.row = 1; c.row <= ROWS; ++c.row)
            draw_cell(copy, c, false);
    }
}

// Asks for a number and then a value, and stores the value in the copy. The number stays -1 after
// Esc, a refusal or a failed store, which tells the caller that nothing changed.
void parameter_goto(machine_info_t* copy, int* number) {
    *number = -1;
    char text[8] = "";
    const char* prompt[1] = {tr("@PARAMETER_PROMPT_MESSAGE")};
    int key = MessageFormShow(message_form(), prompt, 1, "###", text);
    show_message("", -1);
    if (key == KEY_ESC) return;
    double n = 0;
    // Numbers up to 299 are taken although the table ends at 199: those from 200 on count as the
    // extended list in parameter_table_edit. A fraction such as 12.5 fails the floor test.
    if (!read_number(text, &n) || n != std::floor(n) || n < 0 || n > 299) {
        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
        return;
    }
    double value = 0;
    int status = 0;
    // Reading the value first also finds out whether the number exists, before the operator is
    // asked for a new value.
    parm_get(copy, int(n), &value, &status);
    if (status != 0) {
        show_refusal_until_key(tr("@INVALID_PARAMETER_MESSAGE"));
        return;
    }
    char value_text[16] = "";
    // The access code's prompt opens empty instead of showing the present value.
    if (int(n) != ACCESS_CODE_PARM) std::snprintf(value_text, sizeof value_text, "%10.4f", value);
    const char* ask[1] = {tr("@VALUE_PROMPT_MESSAGE")};
    key = MessageFormShow(message_form(), ask, 1, "###########", value_text);
    show_message("", -1);
    if (key == KEY_ESC) return;
    double v = 0;
    if (!read_number(value_text, &v) || !parameter_goto_value_ok(v)) {
        show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
        return;
    }
    parm_set(copy, int(n), v, &status);
    if (status == 0) *number = int(n);
}

// Runs until F10, Esc or a cycle start. Changes stay in the copy, and the caller acts on the
// result.
void parameter_table_edit(machine_info_t* copy, int* result) {
    bool values_changed = false, ext_changed = false;
    // Remembers which cell is highlighted on the screen, so a move repaints two cells and not the
    // whole page.
    parameter_cursor_t shown = g_cursor;
    bool moved = true;
    for (;;) {
        if (cycle_start_requested) {
            *result = 4;
            return;
        }
        table_font();
        if (moved) {
            // The old cell is drawn first because it can be the same place as the new one. After
            // F3 shown still has the old page but the same column and row, so the highlighted cell
            // covers it at once; a page change that also moved the cursor would leave an old
            // number on the new page.
            draw_cell(*copy, shown, false);
            draw_cell(*copy, g_cursor, true);
            draw_help(parameter_at(g_cursor));
            shown = g_cursor;
            moved = false;
        }
        int key = 0, redraw = 0;
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &redraw);
        if (redraw) {
            parameter_table_draw(*copy, g_cursor.page);
            moved = true;
        }
        // A digit, point or minus starts an edit from an empty text.
        const bool starts_edit = (key >= '0' && key <= '9') || key == '.' || key == '-';
        if (key == KEY_ENTER || starts_edit) {
            const char first[2] = {char(key), '\0'};
            // The key returned by edit_cell does not tell whether the value differs, so it is
            // compared with the one from before.
            const double before = copy->p[parameter_at(g_cursor)];
            const int end = edit_cell(copy, starts_edit ? first : nullptr);
            // This must come before the cursor moves below, since it looks up the cell through
            // g_cursor.
            if (copy->p[parameter_at(g_cursor)] != before) values_changed = true;
            // F10 ends the input and saves in one stroke.
            if (end == KEY_F10) {
                *result = 0;
                return;
            }
            if (end == KEY_ENTER || end == KEY_DOWN) parameter_cursor_move(&g_cursor, KEY_DOWN);
            if (end == KEY_UP) parameter_cursor_move(&g_cursor, KEY_UP);
            // Needed even when the cursor stays, because the input field has been drawn over the
            // cell.
            moved = true;
            continue;
        }
        switch (key) {
        case 0:
            break;
        case KEY_F1: {
            int number = -1;
            parameter_goto(copy, &number);
            if (number >= 0) {
                // The two kinds of change are kept apart because Esc treats them differently.
                if (number <= 199)
                    values_changed = true;
                else
                    ext_changed = true;
                parameter_table_draw(*copy, g_cursor.page);
                moved = true;
            }
            break;
        }
        case KEY_F3:
            g_cursor.page = 1 - g_cursor.page;
            parameter_table_draw(*copy, g_cursor.page);
            moved = true;
            break;
        case KEY_F10:
            *result = 0;
            return;
        // A changed extended list wins over changed table values: result 1 stores that list alone,
        // and table changes made in the same visit are dropped.
        case KEY_ESC:
            *result = ext_changed ? 1 : values_changed ? 2 : 3;
            return;
        case KEY_REDRAW:
            parameter_table_draw(*copy, g_cursor.page);
            moved = true;
            break;
        default:
            // Movement is tried first, auxiliary console keys are passed over in silence, and a
            // key that the override handler does not take either is reported as invalid.
            if (parameter_cursor_move(&g_cursor, key)) {
                moved = true;
            } else if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) {
            } else if (!handle_override_keys(key)) {
                invalid_key();
            }
            break;
        }
    }
}

void parameter_apply_run_flags() {
    // Parameter 150 bit value 1 turns the run-time backplot on at once, not
    // only at the next start (the run menu's toggle still turns it off).
    if (parm_int(std::round(machine_info->p[150])) & 1) runtime_backplot = 1;
    if (!hd2_cache_enabled()) hd2_clear();
    if (runtime_backplot && installed_config_ports().waterjet_input_poll)
        installed_config_ports().waterjet_input_poll();
}

bool parameter_apply(machine_info_t* copy, int result) {
    // Both old values must be read now, as the live record is overwritten below.
    const int old_p160 = parm_int(machine_info->p[160]);
    const int old_p9 = parm_int(machine_info->p[9]);
    // The copy is checked before anything is logged or made live.
    validate_machine_parameters(copy, 1);
    if (result == 1) {
        machine_info->ext_count = copy->ext_count;
        for (int i = 0; i < copy->ext_count && i < MACHINE_EXT_PARMS; ++i)
            machine_info->ext[i] = copy->ext[i];
    } else {
        // The log lines need the old and the new value side by side, so they are written before
        // the record is replaced.
        for (int i = 0; i < MAX_MACHINE_PARMS; ++i) {
            if (machine_info->p[i] == copy->p[i]) continue;
            char line[96];
            std::snprintf(line, sizeof line, "999 Parm #%d modified: %.4f -> %.4f", i,
                          machine_info->p[i], copy->p[i]);
            log_message(line, 1, home());
        }
        *machine_info = *copy;
    }
    parameter_apply_run_flags();
    // The question comes only when P160 goes from zero to non-zero. Any answer but Y sets it back
    // to 0 before the file is written.
    if (old_p160 == 0 && parm_int(machine_info->p[160]) != 0) {
        const int key = show_message_wait_key(
            tr("Warning: Changing P160 requires a special\nPLC program to work correctly.\nAre "
               "you sure? (Y/N)"));
        show_message("", -1);
        if (key != 'Y' && key != 'y') machine_info->p[160] = 0;
    }
    // A failed write does not stop the steps below; the live record has already changed, so the
    // dependent parts are restarted anyway.
    const bool saved = save_parameter_file(home());
    jpm_reset_master_ipmodal();
    shutdown_spindle_control();
    init_spindle_control();
    load_tool_libraries(home());
    // The prompts are built again after the new language has been selected, not before.
    if (parm_int(machine_info->p[9]) != old_p9) {
        tmsg_select_language(parm_int(machine_info->p[9]), &main_tmsgs);
        mlgt_set_font("Helvetica");
        build_start_cancel_prompts();
        build_job_start_prompts();
    }
    scr_load_color_scheme();
    int status = 0;
    send_machine_setup(&status);
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    zplc_send_parameters();
    compute_tilt_table_limits();
    if (installed_config_ports().aux_keys_init) installed_config_ports().aux_keys_init();
    // The handwheels are off while their axes are mapped again, and are armed only afterwards.
    handwheels_off();
    map_handwheel_axes();
    handwheels_rearm();
    // Tells about the parameter file only; a failed setup send has shown its own message and does
    // not alter the result.
    return saved;
}

void parameter_menu() {
    // The parameters are edited in a copy; the live record changes on saving.
    machine_info_t copy = *machine_info;
    // Each visit starts at P0, whatever cell was left last time.
    g_cursor = parameter_cursor_t{};
    // The table takes the whole work area: the readout and the operator
    // status window make way.
    dro_update(0);
    if (installed_config_ports().hide_status_windows) installed_config_ports().hide_status_windows();
    softkey_clear_all();
    if (config_full_access) {
        softkey_show_accept(0);
        const char* next[1] = {tr("@NEXT_TABLE_BUTTON")};
        const char* f3[1] = {"F3"};
        softkey_set_by_name(next, f3, 1);
    } else {
        softkey_show_esc_exit();
    }
    parameter_table_draw(copy, 0);
    // Without full access the table shows the first page and takes no edits; the loop waits for
    // Esc or a cycle start.
    if (!config_full_access) {
        for (;;) {
            int key = 0, redraw = 0;
            wait_for_key(&key);
            idle_hot_keys(&key, 28, &redraw);
            if (key == KEY_ESC || cycle_start_requested) break;
            if (key == KEY_REDRAW || redraw) parameter_table_draw(copy, 0);
            else if (key != 0) invalid_key();
        }
    } else {
        int result = 3;
        parameter_table_edit(&copy, &result);
        // Results 3 and 4 need no action: the copy is simply dropped, after a cycle start as well.
        if (result == 0 || result == 1) {
            parameter_apply(&copy, result);
        } else if (result == 2) {
            show_message(tr("@MSG_CHANGES_LOST"), 750);
        }
    }
    // The font size, work area and full viewport are put back before the status windows and the
    // readout return.
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    scr_set_viewport(region_full);
    if (installed_config_ports().restore_status_windows) installed_config_ports().restore_status_windows();
    dro_update(1);
    if (installed_config_ports().status_redraw) installed_config_ports().status_redraw();
}

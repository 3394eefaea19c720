/*
 * Runs the modal entry menu for the operation in vtx_edited_op and returns the key that closed it.
 * vtx_oped_edit builds the menu, binds its keys and blocks in mb_run_menu; oped_exit then checks a
 * leaving key, stores it in vtx_oped_exit_key and ends the menu. Teach mode is a strip at the
 * bottom left with its own state, redrawn when an axis has moved by a rounding step. The cursor
 * helpers work on whichever menu is active, so math help can use them on the form and on its own
 * menu.
 */
#include "zph10/vantorix/entry_screen.h"

#include <cmath>
#include <cstdio>

#include "zph10/executive/current_state.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/parameter_checks.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/math_help_menu.h"
#include "zph10/vantorix/entry_forms.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/operation_picture.h"
#include "zph10/vantorix/screen_frame.h"

int vtx_oped_exit_key = 0;
int vtx_reopen_math_help = 0;

namespace {

// Teach mode keeps the positions it last formatted, so an update compares with what is on the
// screen and not with the previous reading; slow drift still adds up to a redraw.
int g_teach_on = 0;
double g_teach_shown[4];
char g_teach_text[4][48];

// A strip 360 pixels wide and 100 high. It ends at x 363, left of the 367 where oped_draw starts
// clearing, so a redraw of the form does not wipe it.
scr_region_t teach_region() {
    const scr_region_t& m = vtx_main_region();
    return {m.left + 3, m.bottom - 100, m.left + 363, m.bottom};
}

// Up and Down are turned into Page Up and Page Down first, so the caller sees one pair of keys for
// leaving upwards or downwards. A failed check drops the key and keeps the form open; Esc skips
// the check.
void oped_exit(int key) {
    if (key == VK_UP) key = VK_PGUP;
    if (key == VK_DOWN) key = VK_PGDN;
    if (key != VK_ESC && vm_op_check(vtx_edited_op, vtx_current_block) != 0) {
        mb_clear_pending_key();
        return;
    }
    mb_clear_pending_key();
    vm_obld_form_exit(key);
    vtx_oped_exit_key = key;
    // Read before math help is given the key, so the flag tells whether it was open at the moment
    // of leaving.
    vtx_reopen_math_help = vtx_math_help_is_open() ? 1 : 0;
    vtx_mh_key(key);
    vtx_teach_mode_off();
    vtx_picture_path.clear();
    vm_master_rates.prev_plunge = vm_master_rates.plunge;
    mb_leave_menu();
}

// Up and Down leave the form only where its own cursor cannot move (the
// menu engine would wrap around).
bool selectable_beyond(int step) {
    const MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    const int count = static_cast<int>(m.rows.size());
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (m.rows[i]->row_id == row) at = i;
    // With the current row not found the key stays with the form, so a lost cursor does not close
    // it.
    if (at < 0) return true;
    // Starts one row beyond the cursor: on the last of 5 rows, going down, r begins at 5, the loop
    // does not run and the result is false, which makes the key leave the form.
    for (int r = at + step; r >= 0 && r < count; r += step)
        for (const auto& c : m.rows[r]->row_cells)
            if (c->datatype != MB_TYPE_NONE &&
                !(c->attribs & (MB_ATTR_NO_SELECT | MB_ATTR_HIDDEN | MB_ATTR_DISPLAY_ONLY)))
                return true;
    return false;
}

void oped_up_down(int key) {
    if (selectable_beyond(key == VK_UP ? -1 : 1)) return; // the form moves its cursor
    oped_exit(key);
}

void math_help_key(int key) {
    mb_clear_pending_key();
    if (!vtx_math_help_is_open()) vtx_math_help_open(key);
}

void graph_key(int) {
    mb_clear_pending_key();
    vtx_oled_graph(1);
}

void teach_key(int) {
    mb_clear_pending_key();
    vtx_teach_mode_toggle();
}

void oped_draw() {
    const scr_region_t& m = vtx_main_region();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(367, 0, m.right - m.left, m.bottom - m.top);
    mb_default_draw_handler();
}

// Three decimals for metric, four otherwise. The value is right-aligned to 14 characters behind
// the axis letter and a blank, 16 in all, so the numbers line up beneath each other.
void format_axis(int axis, char* out, size_t size) {
    const bool metric = control_info.display_units_of_measure == 21;
    char value[32];
    std::snprintf(value, sizeof value, metric ? "%+11.3f" : "%+11.4f", part_position[axis]);
    std::snprintf(out, size, "%c %14s", axis_letter(axis), value);
}

void teach_draw() {
    const scr_region_t r = teach_region();
    scr_region_t before;
    // The caller's viewport is put back at the end; without that, later drawing would land inside
    // the strip.
    scr_get_viewport(&before);
    scr_set_viewport(r);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    SetDrawColor(scr_colors[SC_TEXT]);
    scr_line(0, 0, r.right - r.left, 0);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_draw_text(vtx_tr("@TEACH_MODE"), 4, 4, 0);
    int y = 22;
    for (int axis = 0; axis < 4; ++axis) {
        // A skipped axis does not advance y, so the lines close up without gaps.
        if (!axis_is_present(axis) || axis_letter(axis) == 'N') continue;
        mlgt_draw_text(g_teach_text[axis], 4, y, 0);
        char instr[80];
        std::snprintf(instr, sizeof instr, vtx_tr("@TM_INSTR_FMT"), axis_letter(axis));
        mlgt_draw_text(instr, 170, y, 0);
        y += 18;
    }
    scr_set_viewport(before);
}

} // namespace

bool vtx_teach_mode_is_on() {
    return g_teach_on != 0;
}

// Mode 2 formats each present axis again and forces a draw; other modes draw only after a
// movement. Does nothing while teach mode is off, so it can be called at any time.
void vtx_teach_mode_update(int mode) {
    if (!g_teach_on) return;
    update_positions(21);
    const double step = vm_round_off();
    bool changed = mode == 2;
    for (int axis = 0; axis < 4; ++axis) {
        if (!axis_is_present(axis)) continue;
        const double v = part_position[axis];
        // The small allowance keeps floating-point error from hiding a movement of exactly one
        // step: with a step of 0.001, differences from 0.00099 up count.
        if (mode == 2 || std::fabs(v - g_teach_shown[axis]) >= step - 0.00001) {
            g_teach_shown[axis] = v;
            format_axis(axis, g_teach_text[axis], sizeof g_teach_text[axis]);
            changed = true;
        }
    }
    if (changed) teach_draw();
}

void vtx_teach_mode_toggle() {
    if (g_teach_on) {
        vtx_teach_mode_off();
        return;
    }
    g_teach_on = 1;
    // Mode 2 because the stored texts may date from an earlier session of teach mode.
    vtx_teach_mode_update(2);
}

void vtx_teach_mode_off() {
    // The early return spares oped_exit a full redraw when teach mode was not on.
    if (!g_teach_on) return;
    g_teach_on = 0;
    vtx_redraw_screen(2);
}

void vtx_oped_bind_keys() {
    // Removing first makes repeated calls harmless: the function is used both to bind the keys
    // and, with math help open, to take them away.
    mb_remove_key(VK_F5, vtx_picture_toggle);
    mb_remove_key(VK_F6, math_help_key);
    mb_remove_key(VK_F8, graph_key);
    mb_remove_key(VK_F9, teach_key);
    mb_remove_key(VK_F10, oped_exit);
    mb_remove_key(VK_ESC, oped_exit);
    if (vtx_math_help_is_open()) return;
    if (!oneshot_mode) mb_add_key(VK_F5, vtx_tr("Help"), vtx_picture_toggle);
    mb_add_key(VK_F6, vtx_tr("\\Math\\Help"), math_help_key);
    mb_add_key(VK_F8, vtx_tr("Graph"), graph_key);
    mb_add_key(VK_F9, vtx_tr("@TEACH_BUTTON"), teach_key);
    mb_add_key(VK_F10, vtx_tr("@ACCEPT_BUTTON"), oped_exit);
    mb_add_key(VK_ESC, nullptr, oped_exit);
}

void vtx_form_cell_highlight(bool on) {
    if (active_MB_menu_id < 0 || !MenuB_menu[active_MB_menu_id].menu_in_use) return;
    // Without a selectable cell there is nothing to frame; the checks after it also cover a cursor
    // that names no existing cell.
    if (mb_find_selectable_cell(0) != 0) return;
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    if (cell == MB_ANY_ID || row == MB_ANY_ID || !mb_cell_exists(cell, row)) return;
    if (on)
        mb_set_cell_attribs(cell, row, MB_ATTR_FRAMED);
    else
        mb_clear_cell_attribs(cell, row, MB_ATTR_FRAMED);
}

bool vtx_form_row_valid() {
    const MB_menu_anchor& m = MenuB_menu[VTX_MENU_FORM];
    return m.menu_in_use && m.cur_cell_id != MB_ANY_ID && m.cur_row_id != MB_ANY_ID && m.cur_row_id >= 0;
}

void vtx_form_step_row(int direction) {
    if (active_MB_menu_id < 0 || mb_find_selectable_cell(0) != 0) return;
    const MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    // Row ids say nothing about screen order, as labels have negative ones, so movement is judged
    // by position in the row list.
    auto index_of = [&m](int32_t row) {
        for (size_t i = 0; i < m.rows.size(); ++i)
            if (m.rows[i]->row_id == row) return static_cast<int>(i);
        return -1;
    };
    const int32_t start_cell = m.cur_cell_id, start_row = m.cur_row_id;
    // The engine's own cursor move: the form's Up and Down keys leave the
    // form at its ends.
    for (size_t n = 0; n < m.rows.size(); ++n) {
        const int before = index_of(m.cur_row_id);
        if (direction < 0)
            mb_key_up(0);
        else
            mb_key_down(0);
        const int after = index_of(m.cur_row_id);
        if (after == before) break;
        // Going up must lower the position and going down must raise it. The opposite means the
        // engine wrapped round, and the cursor returns to where it started.
        if (before >= 0 && (direction < 0 ? after > before : after < before)) {
            mb_set_current_cell(start_cell, start_row);
            break;
        }
        if (m.cur_row_id >= 0) break;
    }
}

void vtx_oped_focus_row(int row_id) {
    if (active_MB_menu_id != VTX_MENU_FORM) return;
    if (mb_cell_exists(VTX_CELL_VALUE, row_id) && mb_cell_is_editable(VTX_CELL_VALUE, row_id))
        mb_set_current_cell(VTX_CELL_VALUE, row_id);
}

int vtx_oped_edit(int mode) {
    vtx_oped_exit_key = 0;
    vtx_menu_push(VTX_MENU_FORM, 2);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(oped_draw);
    mb_set_background_handler(vtx_oped_background);
    mb_add_key(VK_PGUP, nullptr, oped_exit);
    mb_add_key(VK_PGDN, nullptr, oped_exit);
    mb_add_standard_keys();
    mb_add_key(VK_UP, nullptr, oped_up_down);
    mb_add_key(VK_DOWN, nullptr, oped_up_down);
    vtx_add_axis_keys();
    vtx_add_hot_keys();
    mb_add_key(-1, nullptr, math_help_key);
    vtx_oped_bind_keys();
    vm_obld_build_form(vtx_edited_op, mode);
    // Math help opens again after the form's cursor took its first row.
    if (vtx_reopen_math_help) {
        // Key -1 is bound to math_help_key above, so mb_run_menu opens math help through its
        // normal key path. The flag is cleared to make this happen once.
        key_queue_unget(-1);
        vtx_reopen_math_help = 0;
    }
    vtx_redraw_screen(2);
    vtx_picture_draw_labels(0);
    mb_run_menu();
    // The form can end with math help still open; it is closed while the form's menu still exists.
    // The form is then selected again so that the destroy call hits the right menu.
    if (vtx_math_help_is_open()) vtx_mh_key(VK_ESC);
    vtx_picture_close(false);
    mb_select_menu(VTX_MENU_FORM);
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_FORM);
    return vtx_oped_exit_key;
}

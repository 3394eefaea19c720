/*
 * Drives the operation list on the left of the editor and the status panel on the right, and
 * carries out the edits of the program. vtx_oled_run builds and runs both menus; keys move the
 * cursor or open modify, insert, post and graph. vtx_oled_sync_cursor turns the cursor position
 * into vtx_current_block and vtx_current_op, so it must run after a move or a list change before
 * either is used. Entry forms work on a duplicate, which is copied back into the list when the
 * form is accepted.
 */
#include "zph10/vantorix/list_editor.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/block_copy.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/entry_screen.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/insert_menus.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/parameter_checks.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/screen_frame.h"
#include "zph10/vantorix/setup_screen.h"
#include "zph10/vantorix/vantorix.h"
#include "zph10/vantorix/vantorix_ports.h"

// Both cursor parts count from 0 and the block number from 1: top 20 with row 3 is block 24.
int vtx_list_top = 0;
int vtx_list_cursor_row = 0;
int vtx_list_rows = 0;
int vtx_current_block = 0;
// The listed operation whose duplicate, vtx_edited_op, is open in a form, null otherwise.
// vtx_oled_graph tells by this pair whether a form is open.
vtx_operation* vtx_op_edit_working_original = nullptr;
int vtx_status_shown = 0;
// Makes vtx_oled_run build both menus again once the list menu has been left; create_menu clears
// it.
int vtx_editor_rebuild = 0;
// Opens the first block's form at the start and, once that form closes, queues Insert to go on to
// the insert menu.
int vtx_edit_header_first = 0;
int vtx_oneshot_posted = 0;

namespace {

constexpr int MAX_ROWS = 40;
constexpr int LIST_WIDTH = 365;

// Text the list cells are bound to, so it must stay in place while the menu exists.
// vm_olst_draw_rows rewrites it and mb_reload_write_through brings the new text into the cells.
struct shown_row {
    char block[8];
    char marker[4];
    char text[104];
    char xyz[3][16];
};
shown_row g_rows[MAX_ROWS];
// Look of the cursor row: 1 inverse, 2 framed with > while modifying, 3 framed with + while
// inserting, 4 an empty gap under the insert menu.
int g_cursor_mode = 1;
int g_resume_insert = 0;
bool g_copy_keys = false;

// Status panel values.
int16_t g_status_tool = 0;
double g_status_diameter = 0, g_status_length = 0, g_status_feed = 0;
int32_t g_status_speed = 0;
char g_status_spindle[40], g_status_coolant[40];

void bind_list_keys();
void bind_copy_keys();

// Right-aligned in 10 characters, with 3 decimals under units code 21 and 4 otherwise: 1.5 gives
// 1.500 or 1.5000. VTX_Z_HOME is a marker and not a distance, so it is compared exactly.
void format_coord(double v, char* out, size_t size, bool blank) {
    if (blank) {
        out[0] = 0;
        return;
    }
    if (v == VTX_Z_HOME) {
        std::snprintf(out, size, "%s", vtx_tr("Home "));
        return;
    }
    std::snprintf(out, size, "%10.*f", vtx_units_code() == 21 ? 3 : 4, v);
}

void row_text(const vtx_operation* op, char* out, size_t size) {
    std::string text;
    char buf[64];
    switch (op->operation_type) {
    case VTX_COMMENT:
        vp_text(op, text_p::TEXT, text_p::SIZE, buf);
        text = std::string(";") + buf;
        break;
    case VTX_MG_CODES:
        vp_text(op, text_p::TEXT, text_p::SIZE, buf);
        text = buf;
        break;
    case VTX_HEADER:
        vp_text(op, header_p::DESCRIPTION, header_p::DESCRIPTION_SIZE, buf);
        text = buf[0] ? std::string(";") + buf : std::string(vtx_tr("Header"));
        break;
    default: vm_op_description(op, text); break;
    }
    std::snprintf(out, size, "%s", text.c_str());
}

// Clears before it sets, so a caller passes every attribute it manages in clear and the wanted
// ones in set. Only cells that really changed are marked dirty. It addresses the list menu
// directly, whichever menu is active.
void set_row_attribs(int row_id, uint32_t set, uint32_t clear) {
    MB_menu_anchor& m = MenuB_menu[VTX_MENU_LIST];
    for (auto& row : m.rows) {
        if (row->row_id != row_id) continue;
        for (auto& c : row->row_cells) {
            const uint32_t before = c->attribs;
            c->attribs = (c->attribs & ~clear) | set;
            if (c->attribs != before) mb_mark_cell_dirty(c.get(), row.get());
        }
    }
}

void list_draw() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(0, 0, LIST_WIDTH, vtx_main_region().bottom - vtx_main_region().top);
    vtx_paste_key_label();
}

void list_refresh() {
    vtx_paste_key_label();
}

// ---- status panel -----------------------------------------------------------------

void status_create() {
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_STATUS);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    vtx_obld_set_label_width(110);
    vtx_obld_title_row("Status");
    vtx_obld_short_row(vtx_next_row_id(), "Tool Number", &g_status_tool, 3);
    vtx_obld_length_row(vtx_next_row_id(), "  Diameter", &g_status_diameter);
    vtx_obld_length_row(vtx_next_row_id(), "  Length", &g_status_length);
    vtx_obld_text_row(vtx_next_row_id(), "Spindle", g_status_spindle, false, 16);
    vtx_obld_length_row(vtx_next_row_id(), "Feedrate", &g_status_feed);
    vtx_obld_text_row(vtx_next_row_id(), "Coolant", g_status_coolant, false, 16);
    vtx_obld_long_row(vtx_next_row_id(), "Spindle Speed", &g_status_speed, 6);
    // Whether the block at the cursor sets a modal or a fixed rate.
    vtx_obld_rate_status_row(vtx_next_row_id(), &vm_rate_modal_set);
    vtx_obld_rate_status_row(vtx_next_row_id(), &vm_rate_fixed_set);
    // Display only: no cell takes the cursor.
    for (auto& row : MenuB_menu[VTX_MENU_STATUS].rows)
        for (auto& c : row->row_cells)
            c->attribs = (c->attribs & ~MB_ATTR_WRITE_THROUGH) | MB_ATTR_NO_SELECT |
                         MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH;
    mb_set_draw_handler([] {
        const scr_region_t& m = vtx_main_region();
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(367, 0, m.right - m.left, m.bottom - m.top);
    });
    if (active >= 0) mb_select_menu(active);
}

void status_refresh() {
    if (!vtx_status_shown) return;
    vtx_oled_sync_cursor();
    // Replaying up to the next operation takes in the cursor's own block, so the panel shows the
    // state after it. On the sentinel nothing is replayed and the last values stay.
    if (vtx_current_op && !vtx_is_sentinel(vtx_current_op))
        vtx_replay_modes_before(vtx_current_op->next_operation, vtx_current_block + 1);
    const vm_current_values_t& cv = vm_current_values;
    g_status_tool = cv.cur_tool;
    g_status_diameter = cv.cur_tool_diameter;
    g_status_length = cv.cur_tool_length;
    g_status_feed = vm_master_rates.feed;
    g_status_speed = static_cast<int32_t>(cv.cur_spindle_speed);
    std::snprintf(g_status_spindle, sizeof g_status_spindle, "%s",
                  vtx_tr(cv.cur_spindle_dir == 3   ? "@CW_M3"
                         : cv.cur_spindle_dir == 4 ? "@CCW_M4"
                                                   : "@M5_OFF"));
    std::snprintf(g_status_coolant, sizeof g_status_coolant, "%s",
                  vtx_tr(cv.cur_coolant == 7   ? "Mist (M7)"
                         : cv.cur_coolant == 8 ? "Flood (M8)"
                                               : "Off (M9)"));
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_STATUS);
    mb_reload_write_through();
    mb_draw_menu(MB_MODE_FULL, 0);
    if (active >= 0) mb_select_menu(active);
}

// ---- keys ---------------------------------------------------------------------------

void nav_key(int key) {
    mb_clear_pending_key();
    vtx_oled_navigate(key);
}

void modify_key(int) {
    mb_clear_pending_key();
    vtx_oled_modify();
}

void insert_key(int) {
    mb_clear_pending_key();
    vtx_oled_insert();
}

void file_key(int) {
    mb_clear_pending_key();
    vtx_file_menu(0);
    vtx_redraw_screen(2);
}

void graph_key(int) {
    mb_clear_pending_key();
    vtx_oled_graph(1);
}

void setup_key(int) {
    mb_clear_pending_key();
    vtx_setup_menu();
}

void post_key(int) {
    mb_clear_pending_key();
    vtx_oled_post();
}

void copy_menus_key(int) {
    mb_clear_pending_key();
    bind_copy_keys();
}

void copy_menus_escape(int) {
    mb_clear_pending_key();
    bind_list_keys();
}

// An unmodified program closes at once. Otherwise answer 1 posts, and vtx_oled_post leaves the
// menu itself on success, so a failed post keeps the editor open. Answer 0 drops the modified mark
// and the backup and leaves; any other answer returns to the list.
void exit_key(int) {
    mb_clear_pending_key();
    if (!vtx_program_modified) {
        mb_leave_menu();
        return;
    }
    const int answer = dlg_box_yes_no(vtx_tr("Save & post changes?"));
    if (answer == 1) {
        vtx_oled_post();
    } else if (answer == 0) {
        vtx_program_modified = 0;
        vtx_backup_delete();
        mb_leave_menu();
    }
}

void remove_all_keys() {
    mb_remove_key(0, nullptr);
}

void bind_common_keys() {
    vtx_add_catch_all_key();
    for (int k : {VK_HOME, VK_UP, VK_PGUP, VK_LEFT, VK_RIGHT, VK_END, VK_DOWN, VK_PGDN})
        mb_add_key(k, nullptr, nav_key);
    vtx_add_hot_keys();
    mb_add_key(VK_F5, vtx_tr("Paste"), vtx_paste_key);
}

void bind_list_keys() {
    remove_all_keys();
    g_copy_keys = false;
    bind_common_keys();
    mb_add_key(VK_F1, vtx_tr("File"), file_key);
    mb_add_key(VK_F2, vtx_tr("Modify"), modify_key);
    mb_add_key(VK_F3, vtx_tr("Insert"), insert_key);
    mb_add_key(VK_F4, vtx_tr("Cut"), vtx_clip_key);
    mb_add_key(VK_F6, vtx_tr("Copy"), vtx_copy_key);
    mb_add_key(VK_F7, vtx_tr("\\Copy\\Menus..."), copy_menus_key);
    mb_add_key(VK_F8, vtx_tr("Graph"), graph_key);
    mb_add_key(VK_F9, vtx_tr("Setup"), setup_key);
    mb_add_key(VK_F10, vtx_tr("Post"), post_key);
    mb_add_key(VK_ESC, nullptr, exit_key);
    mb_add_key(VK_ENTER, nullptr, modify_key);
    mb_add_key(VK_INSERT, nullptr, insert_key);
    mb_add_key(VK_DELETE, nullptr, vtx_clip_key);
    vtx_paste_key_label();
    mb_draw_fkey_labels(MB_MODE_FULL);
}

// Replaces the list keys until Esc, which here only brings them back instead of leaving the
// editor.
void bind_copy_keys() {
    remove_all_keys();
    g_copy_keys = true;
    bind_common_keys();
    mb_add_key(VK_F1, vtx_tr("\\Copy\\Menu"), vtx_copy_menu_key);
    mb_add_key(VK_F2, vtx_tr("\\Move\\Menu"), vtx_move_menu_key);
    mb_add_key(VK_F4, vtx_tr("Cut"), vtx_clip_key);
    mb_add_key(VK_F6, vtx_tr("Copy"), vtx_copy_key);
    mb_add_key(VK_F9, vtx_tr("\\Clear\\Clipbrd"), vtx_clipboard_clear);
    mb_add_key(VK_ESC, nullptr, copy_menus_escape);
    mb_add_key(VK_DELETE, nullptr, vtx_clip_key);
    vtx_paste_key_label();
    mb_draw_fkey_labels(MB_MODE_FULL);
}

void build_rows() {
    vtx_oled_reset_cursor();
    mb_add_row(-1);
    auto text = [](int id, int width, int just, const char* t) {
        mb_add_cell(id, width, just, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
        std::string copy = t;
        mb_bind_cell_string(copy.data(), 0);
        // The bound string dies when this lambda returns, so the data pointer is reset at once;
        // otherwise the heading cell would keep pointing into freed storage.
        MenuB_menu[active_MB_menu_id].rows.back()->row_cells.back()->dataptr = mb_var();
    };
    text(0, 36, 1, "");
    text(1, 10, 1, "");
    text(2, 135, 1, vtx_tr("@Operation"));
    text(3, 180, 2, vtx_tr("End"));
    mb_add_row(-2);
    text(0, 36, 3, "#");
    text(1, 10, 1, "");
    text(2, 135, 1, vtx_tr("@Type"));
    for (int a = 0; a < 3; ++a) {
        const char letter[2] = {axis_letter(a), 0};
        text(3 + a, 60, 3, letter);
    }
    const int row_height = std::max<int>(MenuB_menu[active_MB_menu_id].row_height, 14);
    const int height = vtx_main_region().bottom - vtx_main_region().top;
    // The two heading rows are taken off: a height of 430 with rows of 14 gives (430 - 10) / 14 =
    // 30, less 2 is 28. The upper bound keeps r inside g_rows.
    vtx_list_rows = std::clamp((height - 5 - 5) / row_height - 2, 1, MAX_ROWS);
    for (int r = 0; r < vtx_list_rows; ++r) {
        // The row id equals the index into g_rows, which set_row_attribs relies on; the headings
        // therefore use negative ids.
        mb_add_row(r);
        shown_row& s = g_rows[r];
        std::memset(&s, 0, sizeof s);
        auto cell = [](int id, int width, int just, char* var, int len) {
            mb_add_cell(id, width, just,
                        MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH);
            mb_bind_cell_string(var, len);
        };
        cell(0, 36, 3, s.block, 5);
        cell(1, 10, 1, s.marker, 2);
        cell(2, 135, 1, s.text, 100);
        for (int a = 0; a < 3; ++a)
            cell(3 + a, 60, 3, s.xyz[a], 12);
    }
}

// vtx_status_shown is set before the final draw because vm_olst_draw_rows ends by filling the
// panel. build_rows must also come before that draw, as it sets vtx_list_rows and binds the
// buffers.
void create_menu() {
    vtx_editor_rebuild = 0;
    status_create();
    vtx_status_shown = 1;
    vtx_menu_push(VTX_MENU_STATUS, 2);
    vtx_menu_push(VTX_MENU_LIST, 1);
    mb_create_menu(vtx_main_region(), 3, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    vtx_redraw_screen(2);
    build_rows();
    g_cursor_mode = 1;
    mb_set_draw_handler(list_draw);
    mb_set_refresh_handler(list_refresh);
    bind_list_keys();
    vm_olst_draw_rows();
}

int op_count() {
    return vtx_list_count(VTX_LIST_PROGRAM);
}

} // namespace

// ---- cursor ------------------------------------------------------------------------

void vtx_oled_reset_cursor() {
    vtx_list_top = 0;
    vtx_list_cursor_row = 0;
}

void vtx_oled_set_cursor_mode(int mode) {
    g_cursor_mode = mode;
}
int vtx_oled_cursor_mode() {
    return g_cursor_mode;
}

// Brings a cursor past the end back to the last block. With 10 blocks, top 8 and row 5 become top
// 8 and row 1, and top 12 becomes top 9 with row 0. Afterwards vtx_current_op is never null: where
// the block has no operation it is the list's sentinel.
void vtx_oled_sync_cursor() {
    const int n = op_count();
    if (n > 0 && vtx_list_top + vtx_list_cursor_row >= n) {
        vtx_list_cursor_row = std::max(0, n - 1 - vtx_list_top);
        if (vtx_list_top > n - 1) vtx_list_top = std::max(0, n - 1), vtx_list_cursor_row = 0;
    }
    vtx_current_block = vtx_list_top + vtx_list_cursor_row + 1;
    vtx_current_op = vtx_op_at_block(VTX_LIST_PROGRAM, vtx_current_block);
    if (!vtx_current_op) vtx_current_op = &vtx_op_lists[VTX_LIST_PROGRAM];
}

// Moves only top and row; the caller redraws. v is the number of rows in use, at least 1 even for
// an empty list. Home and End go to the edge of the window first and to the end of the list on a
// second press. Page moves shift by v - 1, so one row stays in view.
void vtx_oled_step(int key, int n) {
    const int v = std::max(1, std::min(n, vtx_list_rows));
    int& top = vtx_list_top;
    int& row = vtx_list_cursor_row;
    switch (key) {
    case VK_HOME:
        if (row == 0) top = 0;
        row = 0;
        break;
    case VK_UP:
    case VK_LEFT:
        if (row > 0)
            --row;
        else if (top > 0)
            --top;
        break;
    case VK_PGUP:
        if (top > 0)
            top = std::max(0, top - (v - 1));
        else
            row = 0;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        if (row + 1 < v)
            ++row;
        else if (top + 1 <= n - v)
            ++top;
        break;
    case VK_END:
        if (row < v - 1)
            row = v - 1;
        else
            top = std::max(0, n - v);
        break;
    case VK_PGDN:
        // With 50 blocks and 28 rows, the first press from the top gives min(27, 22) = 22. Then 22
        // + 28 reaches 50, so the next press moves the row to 27, which is block 50.
        if (top + v >= n)
            row = v - 1;
        else
            top = std::min(top + (v - 1), std::max(0, n - v));
        break;
    default: break;
    }
}

int vtx_oled_navigate(int key) {
    switch (key) {
    case VK_HOME:
    case VK_UP:
    case VK_PGUP:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_END:
    case VK_DOWN:
    case VK_PGDN: break;
    default: return key;
    }
    const int n = op_count();
    vtx_oled_step(key, n);
    // Held keys: the queued repeats move the cursor without a redraw each.
    for (int repeats = key_queue_take_repeats(key); repeats > 0; --repeats)
        vtx_oled_step(key, n);
    g_cursor_mode = 1;
    vm_olst_draw_rows();
    return 0;
}

void vm_olst_draw_rows() {
    // Without the list menu there is nothing to draw, but callers still count on the cursor being
    // synced.
    if (!MenuB_menu[VTX_MENU_LIST].menu_in_use) {
        vtx_oled_sync_cursor();
        return;
    }
    vtx_oled_sync_cursor();
    vtx_operation* op = vtx_op_at_block(VTX_LIST_PROGRAM, vtx_list_top + 1);
    if (!op) op = &vtx_op_lists[VTX_LIST_PROGRAM];
    int block = vtx_list_top + 1;
    for (int r = 0; r < vtx_list_rows; ++r) {
        shown_row& s = g_rows[r];
        std::memset(&s, 0, sizeof s);
        uint32_t attribs = 0;
        // In the gap row op does not advance: with top 0 and cursor row 2, rows 0 and 1 show
        // blocks 1 and 2, row 2 is empty and row 3 shows block 3.
        const bool gap = g_cursor_mode == 4 && r == vtx_list_cursor_row;
        if (gap) {
            // The insert menu's gap: nothing at the cursor, the rest one lower.
        } else if (vtx_is_sentinel(op)) {
            // op is left on the sentinel, so the walk stops there and the rows after the program's
            // end show no text.
            attribs |= MB_ATTR_HIDDEN;
        } else {
            std::snprintf(s.block, sizeof s.block, "%4d", block);
            row_text(op, s.text, sizeof s.text);
            const int t = op->operation_type;
            // Text types and the header show no coordinates, nor does an operation still being
            // inserted, whose end has not been entered yet.
            const bool blank = t == VTX_COMMENT || t == VTX_MG_CODES || t == VTX_HEADER ||
                               (g_cursor_mode == 3 && r == vtx_list_cursor_row);
            for (int a = 0; a < 3; ++a)
                format_coord(op->end[a], s.xyz[a], sizeof s.xyz[a], blank);
            if (vtx_op_in_cleanout(op)) attribs |= MB_ATTR_ALT_COLOUR;
            op = op->next_operation;
            ++block;
        }
        if (r == vtx_list_cursor_row) {
            if (g_cursor_mode == 1) attribs |= MB_ATTR_INVERSE;
            if (g_cursor_mode == 2 || g_cursor_mode == 3) {
                attribs |= MB_ATTR_FRAMED;
                std::snprintf(s.marker, sizeof s.marker, "%s", g_cursor_mode == 2 ? ">" : "+");
            }
        }
        // All four attributes are passed as clear, so the look of a former cursor or clean-out row
        // does not linger after scrolling.
        set_row_attribs(r, attribs,
                        MB_ATTR_HIDDEN | MB_ATTR_ALT_COLOUR | MB_ATTR_INVERSE | MB_ATTR_FRAMED);
    }
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_LIST);
    mb_reload_write_through();
    mb_draw_menu(MB_MODE_FULL, 3);
    mb_draw_menu(MB_MODE_FULL, 1);
    if (active >= 0 && active != VTX_MENU_LIST) mb_select_menu(active);
    status_refresh();
}

// Steps down from the first block so that vtx_oled_step decides the scrolling: for block 30 of 50
// with 28 rows, 27 steps move the row and 2 scroll, giving top 2 and row 27. Nothing happens when
// vtx_checked_block is 0 or another menu is active. It ends by opening that block's form.
void vtx_oled_cursor_to_block() {
    if (active_MB_menu_id != VTX_MENU_LIST || vtx_checked_block == 0) return;
    const int target = vtx_checked_block;
    vtx_list_top = 0;
    vtx_list_cursor_row = 0;
    const int n = op_count();
    for (int i = 1; i < target && i < n; ++i)
        vtx_oled_step(VK_DOWN, n);
    vm_olst_draw_rows();
    vtx_oled_modify();
}

// The new operation takes the cursor's block number and pushes the one there down. References are
// shifted while the list still has its old order, and the modes are replayed before
// vm_op_init_params, so that it runs with the values in force at this block. Returns null, with
// the list unchanged, when allocation fails.
vtx_operation* vtx_oled_insert_op(int type) {
    vtx_oled_sync_cursor();
    vtx_operation* op = vtx_op_alloc(type);
    if (!op) return nullptr;
    vtx_operation* at = vtx_current_op;
    if (!vtx_is_sentinel(at)) vtx_shift_block_refs(at, +1);
    vtx_op_insert_after(op, at->previous_operation);
    vtx_current_op = op;
    vtx_replay_modes_before(op, vtx_current_block);
    vm_op_init_params(op);
    return op;
}

// Takes back the shift made at insertion, again before the list changes. Null is accepted, so
// vtx_oled_insert can pass an end_cleanout it never created.
void vtx_oled_delete_op(vtx_operation* op) {
    if (!op || vtx_is_sentinel(op)) return;
    vtx_shift_block_refs(op, -1);
    vtx_op_delete(op);
}

void vtx_oled_backup() {
    if (vtx_backup_save() != 0) show_message(vtx_error_text, 3000);
}

// Edits the operation at the cursor, then its neighbours for as long as the form closes with PgUp
// or PgDn. Esc discards the duplicate, and an unchanged one does not mark the program modified. No
// other form may be open.
void vtx_oled_modify() {
    assert(vtx_op_edit_working_original == nullptr);
    vtx_status_shown = 0;
    for (;;) {
        vtx_oled_sync_cursor();
        if (vtx_is_sentinel(vtx_current_op)) break;
        g_cursor_mode = 2;
        vm_olst_draw_rows();
        vtx_operation* original = vtx_current_op;
        // On the end row the clean-out's start is edited instead. It lies above the cursor, so the
        // replay asks vtx_block_of_op for its number and does not use vtx_current_block.
        if (original->operation_type == VTX_END_CLEANOUT)
            original = vtx_cleanout_start_of(original);
        vtx_replay_modes_before(original, vtx_block_of_op(VTX_LIST_PROGRAM, original));
        vtx_edited_op = vtx_op_duplicate(original);
        if (!vtx_edited_op) {
            show_message(vtx_tr("@OUT_OF_MEMORY"), 3000);
            break;
        }
        vtx_op_edit_working_original = original;
        const int key = vtx_oped_edit(0);
        if (key != VK_ESC && !vtx_op_equal(vtx_edited_op, original)) {
            vtx_op_copy(original, vtx_edited_op);
            vtx_program_modified = 1;
            // The recompute comes before the backup, so that the saved program holds the updated
            // blocks.
            vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_current_block);
            vtx_oled_backup();
        }
        // The edit is closed before any post below: a failed post can enter vtx_oled_modify again
        // through vtx_oled_cursor_to_block, and the assert there needs a null original.
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        vtx_op_edit_working_original = nullptr;
        if (oneshot_mode && (key == VK_ESC || key == VK_F10)) {
            if (key == VK_F10) {
                vtx_oled_post();
                vtx_oneshot_posted = 1;
            }
            mb_leave_menu();
            break;
        }
        // Block numbers are checked first, so at either end of the list the loop stops instead of
        // opening the same block again.
        if (key == VK_PGUP) {
            if (vtx_current_block <= 1) break;
            vtx_oled_step(VK_UP, op_count());
        } else if (key == VK_PGDN) {
            if (vtx_current_block >= op_count()) break;
            vtx_oled_step(VK_DOWN, op_count());
        } else {
            break;
        }
    }
    g_cursor_mode = 1;
    vtx_status_shown = 1;
    vtx_redraw_screen(2);
    vm_olst_draw_rows();
    if (vtx_edit_header_first) {
        vtx_edit_header_first = 0;
        mb_set_pending_key(VK_INSERT);
    }
}

// Each pass puts the operation into the list first and then edits a duplicate, so its block number
// and modes already hold for the form; Esc takes it out again. type carries over between passes: 0
// asks the menu, another value inserts that type again.
void vtx_oled_insert() {
    // With the panel on, the redraw after vtx_oled_insert_op would replay through the new block
    // and replace the modes in force before it, which that call has just set up.
    vtx_status_shown = 0;
    vtx_oled_sync_cursor();
    // Insertion goes above the cursor's row, so from the header the cursor first steps down to
    // keep the header on top.
    if (vtx_current_op->operation_type == VTX_HEADER) vtx_oled_step(VK_DOWN, op_count());
    int type = 0;
    int exit_key = 0;
    for (;;) {
        if (type == 0) {
            type = vm_insert_menu(g_resume_insert);
            g_resume_insert = 0;
            if (type == 0) break;
        }
        if (type == 46) {
            const vantorix_ports& ports = installed_vantorix_ports();
            if (!ports.dxf_insert_ops) {
                show_message(vtx_tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
            } else {
                vtx_oled_sync_cursor();
                const int n = ports.dxf_insert_ops(vtx_current_block - 1);
                if (n > 0) {
                    vtx_program_modified = 1;
                    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
                    vtx_oled_backup();
                }
            }
            break;
        }
        vtx_operation* end_cleanout = nullptr;
        vtx_operation* op = nullptr;
        vtx_oled_sync_cursor();
        // Checked before the list is touched, because each insertion shifts block references by
        // one and a clean-out inserts two operations.
        if (!vtx_block_refs_fit(vtx_current_op, type == VTX_END_CLEANOUT ? 2 : 1)) {
            show_message(vtx_tr("@BLOCK_REF_TOO_FAR_MSG"), 3000);
            break;
        }
        // The pair is built from its end: the second insertion lands above the first at the same
        // cursor position, so the start comes out before the end.
        if (type == VTX_END_CLEANOUT) {
            end_cleanout = vtx_oled_insert_op(VTX_END_CLEANOUT);
            op = end_cleanout ? vtx_oled_insert_op(VTX_CLEANOUT) : nullptr;
        } else {
            op = vtx_oled_insert_op(type);
        }
        if (!op) {
            show_message(vtx_tr("@OUT_OF_MEMORY"), 3000);
            vtx_oled_delete_op(end_cleanout);
            break;
        }
        g_cursor_mode = 3;
        vm_olst_draw_rows();
        vtx_edited_op = vtx_op_duplicate(op);
        if (!vtx_edited_op) {
            show_message(vtx_tr("@OUT_OF_MEMORY"), 3000);
            vtx_oled_delete_op(op);
            vtx_oled_delete_op(end_cleanout);
            break;
        }
        vtx_op_edit_working_original = op;
        // The form starts where the previous operation ended. Only the duplicate gets this start;
        // the listed operation receives it on acceptance.
        const vtx_operation* prev = op->previous_operation;
        if (!vtx_is_sentinel(prev))
            for (int a = 0; a < 3; ++a)
                vtx_edited_op->start[a] = prev->end[a];
        exit_key = vtx_oped_edit(1);
        if (exit_key == VK_ESC) {
            vtx_oled_delete_op(op);
            vtx_oled_delete_op(end_cleanout);
        } else if (exit_key == VK_F10 || exit_key == VK_PGUP || exit_key == VK_PGDN) {
            vtx_op_copy(op, vtx_edited_op);
            vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_current_block);
            // One row down: past the new operation, or, for a clean-out, onto
            // its End so that the boundary's moves go inside the pair.
            vtx_oled_step(VK_DOWN, op_count());
            vtx_program_modified = 1;
            vtx_oled_backup();
        }
        vtx_op_free(vtx_edited_op);
        vtx_edited_op = nullptr;
        vtx_op_edit_working_original = nullptr;
        g_cursor_mode = 1;
        vm_olst_draw_rows();
        // Keeping type makes the next pass skip the menu.
        if (exit_key == VK_F10 && vtx_insert_repeats(type)) continue;
        if (exit_key == VK_PGUP || exit_key == VK_PGDN) break;
        g_resume_insert = exit_key == VK_ESC ? 1 : 0;
        type = 0;
    }
    g_cursor_mode = 1;
    vtx_oled_sync_cursor();
    vtx_recompute_from_block(VTX_LIST_PROGRAM, std::max(1, vtx_current_block));
    vtx_status_shown = 1;
    vtx_redraw_screen(2);
    vm_olst_draw_rows();
    // Acceptance has moved the cursor one row down. With the new operation at block 5 it stands at
    // 6, so PgUp needs two steps to edit block 4, while PgDn edits block 6 as it is.
    if (exit_key == VK_PGUP) {
        vtx_oled_step(VK_UP, op_count());
        vtx_oled_step(VK_UP, op_count());
        vm_olst_draw_rows();
        vtx_oled_modify();
    } else if (exit_key == VK_PGDN) {
        vtx_oled_modify();
    }
}

// The menus are destroyed in the reverse order of their creation, each selected first. A rebuild
// starts again at the first block, since build_rows resets the cursor.
void vtx_oled_run() {
    do {
        create_menu();
        if (oneshot_mode) {
            // Row 1 is block 2; the queued Enter then opens its form through modify_key.
            vtx_list_cursor_row = 1;
            vm_olst_draw_rows();
            mb_set_pending_key(VK_ENTER);
        }
        if (vtx_edit_header_first) mb_set_pending_key(VK_ENTER);
        mb_select_menu(VTX_MENU_LIST);
        mb_run_menu();
        mb_select_menu(VTX_MENU_LIST);
        mb_destroy_menu();
        vtx_menu_pop(VTX_MENU_LIST);
        mb_select_menu(VTX_MENU_STATUS);
        mb_destroy_menu();
        vtx_menu_pop(VTX_MENU_STATUS);
        vtx_status_shown = 0;
    } while (vtx_editor_rebuild);
}

// ---- post and graph -----------------------------------------------------------------

int vtx_oled_post() {
    mb_clear_pending_key();
    const vantorix_ports& ports = installed_vantorix_ports();
    if (!ports.post_program) {
        show_message(vtx_tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
        return STATUS_POST_WRITE;
    }
    const int status = ports.post_program();
    // A nonzero status sends the cursor to the block in vtx_checked_block and opens its form. The
    // list menu is left here only on success, and only if it is the active one.
    if (status != 0) {
        vtx_oled_cursor_to_block();
        return status;
    }
    if (active_MB_menu_id == VTX_MENU_LIST) mb_leave_menu();
    return 0;
}

// With a form open, the duplicate takes the original's place in the list while the graph runs, so
// the graph works on the values being edited; afterwards they are swapped back. The exchange is
// one for one, so block numbers stay the same.
int vtx_oled_graph(int redraw) {
    const int active = active_MB_menu_id;
    mb_clear_pending_key();
    vtx_operation* original = vtx_op_edit_working_original;
    vtx_operation* copy = vtx_edited_op;
    int status = 0;
    if (original && copy) {
        // This check must come before the exchange, since returning after it would leave the
        // duplicate in the list.
        if (vm_op_check(copy, vtx_current_block) != 0) return STATUS_POST_FAILED;
        vtx_operation* prev = original->previous_operation;
        vtx_op_unlink(original);
        vtx_op_insert_after(copy, prev);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_current_block);
    }
    const vantorix_ports& ports = installed_vantorix_ports();
    if (!ports.graph_program) {
        show_message(vtx_tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
        status = STATUS_POST_WRITE;
    } else {
        const bool teach = vtx_teach_mode_is_on();
        // Teach mode stays off while the graph runs. As it was on before, a single toggle
        // afterwards restores it.
        if (teach) vtx_teach_mode_off();
        status = ports.graph_program(0);
        if (teach) vtx_teach_mode_toggle();
    }
    if (original && copy) {
        vtx_operation* prev = copy->previous_operation;
        vtx_op_unlink(copy);
        vtx_op_insert_after(original, prev);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_current_block);
        // Puts back the modes in force before the edited block, on which the form still open
        // depends.
        vtx_replay_modes_before(original, vtx_current_block);
    } else if (status == STATUS_POST_FAILED) {
        vtx_oled_cursor_to_block();
    }
    if (redraw) vtx_redraw_screen(2);
    if (active >= 0) mb_select_menu(active);
    return status;
}

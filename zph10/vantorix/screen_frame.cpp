/*
 * Tracks which menus lie over each other and repaints them from that record. Opening a screen
 * pushes its id with a kind, closing it removes the id and selects the menu now on top. Kinds 1
 * and 2 share the area below the title side by side, while kind 3 covers them both, and the redraw
 * and the lookup by kind rely on this. The key helpers bind to whichever menu is selected, so they
 * are called while a screen is being built.
 */
#include "zph10/vantorix/screen_frame.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/config/idle_keys.h"
#include "zph10/executive/current_state.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/program_file.h"

// Index of the top entry, not a count: -1 means an empty stack.
int vtx_menu_stack_level = -1;

namespace {

struct stack_entry {
    int menu_id;
    int kind;
};
stack_entry g_stack[VTX_MENU_STACK_SIZE];
// Path shown by the last title drawn, compared with the current one to avoid needless repainting.
std::string g_title_drawn;

} // namespace

const char* vtx_tr(const char* text) {
    return tr(text);
}

// Selects the menu as well, so a menu created right after the push is built under this id. The
// caller must leave room: the stack holds VTX_MENU_STACK_SIZE entries.
void vtx_menu_push(int menu_id, int kind) {
    assert(vtx_menu_stack_level < VTX_MENU_STACK_SIZE - 1);
    ++vtx_menu_stack_level;
    g_stack[vtx_menu_stack_level] = {menu_id, kind};
    mb_select_menu(menu_id);
}

void vtx_menu_pop(int menu_id) {
    int at = -1;
    // The search runs to the end, so if an id is stacked twice the upper entry is the one removed.
    for (int i = 0; i <= vtx_menu_stack_level; ++i)
        if (g_stack[i].menu_id == menu_id) at = i;
    assert(at >= 0);
    if (at < 0) return;
    // The menu need not be on top. Removing 6 from 5, 6, 12 closes the gap to 5, 12 and selects 12
    // again.
    for (int i = at; i < vtx_menu_stack_level; ++i)
        g_stack[i] = g_stack[i + 1];
    --vtx_menu_stack_level;
    if (vtx_menu_stack_level >= 0) mb_select_menu(g_stack[vtx_menu_stack_level].menu_id);
}

void vtx_menu_stack_reset() {
    vtx_menu_stack_level = -1;
}

int vtx_menu_stack_id(int level) {
    return level >= 0 && level <= vtx_menu_stack_level ? g_stack[level].menu_id : -1;
}

// Finds the topmost menu of a kind. Under a covering menu of kind 3, kinds 1 and 2 give -1 because
// neither is visible. When nothing matches, the bottom menu is returned whatever its kind, so a
// caller cannot take the result as proof of the kind.
int vtx_menu_of_kind(int kind) {
    if (vtx_menu_stack_level < 0) return -1;
    if (g_stack[vtx_menu_stack_level].kind == 3 && (kind == 1 || kind == 2)) return -1;
    for (int i = vtx_menu_stack_level; i >= 1; --i)
        if (g_stack[i].kind == kind) return g_stack[i].menu_id;
    return g_stack[0].menu_id;
}

// Recomputed from region_work on each call into one static object, so a reference kept from an
// earlier call changes too.
const scr_region_t& vtx_title_region() {
    static scr_region_t r;
    r = {region_work.left, region_work.top, region_work.right, region_work.top + 19};
    return r;
}

const scr_region_t& vtx_main_region() {
    static scr_region_t r;
    // Starts one row below the title region, which ends at top + 19.
    r = {region_work.left, region_work.top + 20, region_work.right, region_work.bottom};
    return r;
}

void vtx_select_main() {
    scr_set_viewport(vtx_main_region());
}

std::string vtx_display_name(const char* path) {
    std::string name, ext;
    osi_fnsplit(path, nullptr, nullptr, &name, &ext);
    return name + ext;
}

void vtx_draw_title(int mode) {
    // Mode 2 paints even for an unchanged path, as is needed once the screen contents are gone.
    if (mode != 2 && g_title_drawn == vtx_program_path) return;
    scr_region_t before;
    // The caller's viewport is put back at the end, since drawing the title switches to its own
    // region.
    scr_get_viewport(&before);
    const scr_region_t& r = vtx_title_region();
    scr_set_viewport(r);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    SetDrawColor(scr_colors[SC_TEXT]);
    scr_line(0, r.bottom - r.top, r.right - r.left, r.bottom - r.top);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    std::string version = make_version_string("Vantorix Dazi");
    const size_t nl = version.find('\n');
    // Only the first line of the version text fits the title row.
    if (nl != std::string::npos) version.resize(nl);
    mlgt_draw_text(version.c_str(), 2, 2, 0);
    if (vtx_program_path[0]) {
        const std::string text =
            std::string(vtx_tr("Current Part: ")) + vtx_display_name(vtx_program_path);
        // Right-aligned with a margin of 5: in a region 639 wide, a text of 120 starts at 514.
        mlgt_draw_text(text.c_str(), r.right - r.left - 5 - mlgt_text_width(text.c_str()), 2, 0);
    }
    g_title_drawn = vtx_program_path;
    scr_set_viewport(before);
}

void vtx_redraw_screen(int mode) {
    vtx_draw_title(mode);
    // Drawing selects other menus on the way, so the active one is remembered and selected again
    // at the end; otherwise later menu calls would act on the wrong menu.
    const int active = active_MB_menu_id;
    vtx_select_main();
    if (vtx_menu_stack_level >= 0) {
        const stack_entry top = g_stack[vtx_menu_stack_level];
        if (top.kind == 1 || top.kind == 2) {
            if (mode == 2) {
                SetFillColor(scr_colors[SC_BACKGROUND]);
                scr_clear_viewport();
                const scr_region_t& r = vtx_main_region();
                SetDrawColor(scr_colors[SC_TEXT]);
                scr_line(366, 0, 366, r.bottom - r.top);
            }
            // Looks downwards for the nearest menu of the other half and draws it before the top
            // one. A kind 3 entry ends the search, because what lies beneath it is covered.
            for (int i = vtx_menu_stack_level - 1; i >= 0; --i) {
                if (g_stack[i].kind == 3) break;
                if ((g_stack[i].kind == 1 || g_stack[i].kind == 2) && g_stack[i].kind != top.kind) {
                    mb_select_menu(g_stack[i].menu_id);
                    // A menu is pushed before it is created, so an id on the stack may have
                    // nothing to draw yet.
                    if (MenuB_menu[g_stack[i].menu_id].menu_in_use) {
                        mb_draw_menu(MB_MODE_FULL, 3);
                        mb_draw_menu(MB_MODE_FULL, 1);
                    }
                    break;
                }
            }
        }
        mb_select_menu(top.menu_id);
        if (MenuB_menu[top.menu_id].menu_in_use) mb_draw_menu(MB_MODE_FULL, 0);
    }
    if (active >= 0) mb_select_menu(active);
}

void vtx_add_catch_all_key() {
    mb_add_key(0, nullptr, [](int) { mb_clear_pending_key(); });
}

void vtx_add_hot_keys() {
    for (int key : {KEY_ALT_B, KEY_ALT_K, KEY_ALT_F, KEY_ALT_V, KEY_ALT_J, KEY_ALT_H})
        mb_add_key(key, nullptr, vtx_hot_key);
}

void vtx_hot_key(int key) {
    int redraw = 0;
    idle_hot_keys(&key, 29, &redraw);
    // Cleared after the handling so that the same key is not taken up again.
    mb_clear_pending_key();
}

void vtx_add_axis_keys() {
    for (int axis = 0; axis < 4; ++axis) {
        if (!axis_is_present(axis)) continue;
        const char letter = axis_letter(axis);
        // The cast matters because isalpha is undefined for a negative char. An axis lettered N
        // gets no key.
        if (letter == 'N' || !std::isalpha(static_cast<unsigned char>(letter))) continue;
        mb_add_key(std::toupper(letter), nullptr, vtx_axis_key);
        mb_add_key(std::tolower(letter), nullptr, vtx_axis_key);
    }
}

// Copies an axis's current part position into the selected cell. In a cell that is neither float
// nor double the key is simply dropped.
void vtx_axis_key(int key) {
    assert(active_MB_menu_id >= 0 && active_MB_menu_id < MAX_MB_MENU_ID);
    assert(MenuB_menu[active_MB_menu_id].menu_in_use);
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    const int type = mb_get_cell_datatype(cell, row);
    mb_clear_pending_key();
    if (type != MB_TYPE_DOUBLE && type != MB_TYPE_FLOAT) return;
    // Refreshes the positions first, so that part_position is not read stale.
    update_positions(21);
    for (int axis = 0; axis < 4; ++axis) {
        if (!axis_is_present(axis)) continue;
        if (std::toupper(axis_letter(axis)) != std::toupper(key)) continue;
        const double v = part_position[axis];
        if (type == MB_TYPE_FLOAT)
            mb_set_cell_float(cell, row, static_cast<float>(v));
        else
            mb_set_cell_double(cell, row, v);
        // A value that fails the check ends here, before the modification handlers can act on it.
        if (!mb_check_current_cell()) return;
        mb_run_cell_mod_handlers();
        mb_after_edit_current_cell();
        return;
    }
}

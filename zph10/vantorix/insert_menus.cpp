/*
 * Runs a nested function-key menu and returns the operation type the operator picks. The position
 * in the tree is a depth and a numeric prefix, shared by the key handlers and the vtx_ins
 * functions: a choice adds one digit to the prefix, Esc removes one, and the keys are bound again
 * after each change of level. The choices depend on vtx_current_op and vm_axis_mode, so they are
 * filled again whenever the menu opens.
 */
#include "zph10/vantorix/insert_menus.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "zph10/screen/menu_engine.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/block_copy.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/screen_frame.h"

namespace {

constexpr int MAX_CHOICES = 50;

// The id's decimal digits are the keys pressed, leftmost first: 5, 1, 3 goes through 50000 and
// 51000 to 51300, the drill array. Type 46 is never allocated as an operation; vtx_oled_insert
// hands it to the DXF import.
struct tree_entry {
    int id;
    const char* label;
    int type;
    bool three_axes;
};

const tree_entry TREE[] = {
    {10000, "Rapid", VTX_RAPID, false},
    {20000, "Linear", VTX_LINEAR, false},
    {30000, "Arc", VTX_ARC, false},
    {40000, "@TOOL_LABEL", VTX_TOOL_CHANGE, false},
    {50000, "\\Cycles\\...", 0, false},
    {51000, "\\Drill\\...", 0, false},
    {51100, "Drill", VTX_DRILL, false},
    {51200, "\\Drill\\BHC", VTX_DRILL_BHC, false},
    {51300, "\\Drill\\Array", VTX_DRILL_ARRAY, false},
    {51400, "\\Drill\\Repeat", VTX_DRILL_REPEAT, false},
    {52000, "\\Bore\\...", 0, true},
    {52100, "Bore", VTX_BORE, true},
    {52200, "\\Bore\\BHC", VTX_BORE_BHC, true},
    {52300, "\\Bore\\Array", VTX_BORE_ARRAY, true},
    {52400, "\\Bore\\Repeat", VTX_BORE_REPEAT, true},
    {53000, "\\Tap\\...", 0, true},
    {53100, "Tap", VTX_TAP, true},
    {53200, "\\Tap\\BHC", VTX_TAP_BHC, true},
    {53300, "\\Tap\\Array", VTX_TAP_ARRAY, true},
    {53400, "\\Tap\\Repeat", VTX_TAP_REPEAT, true},
    {54000, "Face", VTX_FACE, false},
    {55000, "\\Rect.\\Pocket", VTX_RECT_POCKET, false},
    {56000, "\\Circ.\\Pocket", VTX_CIRC_POCKET, false},
    {57000, "Frame", VTX_FRAME, false},
    {58000, "Thread", VTX_THREAD_MILL, true},
    {59000, "\\Clean-\\out", VTX_END_CLEANOUT, false},
    {60000, "\\Other\\...", 0, false},
    {61000, "\\Com\\ment", VTX_COMMENT, false},
    {62000, "Spindle", VTX_SPINDLE_CW, false},
    {63000, "Coolant", VTX_COOLANT, false},
    {64000, "Clamp", VTX_CLAMP_ON, false},
    {65000, "Z Home", VTX_Z_HOME_OP, true},
    {66000, "\\M&G\\Code", VTX_MG_CODES, false},
    {67000, "Rotary", VTX_ROTARY, true},
    {68000, "\\Import\\DXF", 46, false},
    {70000, "\\Cutter\\Comp", VTX_CUTTER_COMP, false},
    {90000, "\\Subpgm\\...", 0, false},
    {91000, "\\Depth\\Repeat", VTX_DEPTH_REPEAT, false},
    {92000, "Repeat", VTX_REPEAT, false},
    {93000, "Mirror", VTX_MIRROR, false},
    {94000, "Rotate", VTX_ROTATE, false},
};

vtx_ins_choice g_choices[MAX_CHOICES];
int g_total = 0;
int g_depth = 0;
int g_prefix = 0;
int g_chosen = 0;

// Place value of the digit chosen at this depth: 10000 at depth 0, 1000 at depth 1, 1 at depth 4.
int step_of(int depth) {
    int s = 1;
    for (int i = depth; i < 4; ++i)
        s *= 10;
    return s;
}

const vtx_ins_choice* find(int id) {
    for (int i = 0; i < g_total; ++i)
        if (g_choices[i].id == id) return &g_choices[i];
    return nullptr;
}

void bind_keys();

// A result of -1 changes nothing. With 0 the state has already moved into the sub-menu, so only
// keys and labels are renewed; a positive type ends the menu.
void choose_key(int key) {
    mb_clear_pending_key();
    const int number = key >= VK_F1 && key <= VK_F9 ? key - VK_F1 + 1 : key - '0';
    const int type = vtx_ins_choose_key(number);
    if (type > 0) {
        g_chosen = type;
        mb_leave_menu();
    } else if (type == 0) {
        bind_keys();
        mb_draw_fkey_labels(2);
    }
}

void back_key(int) {
    mb_clear_pending_key();
    if (vtx_ins_back()) {
        bind_keys();
        mb_draw_fkey_labels(2);
    } else {
        g_chosen = 0;
        mb_leave_menu();
    }
}

void bind_keys() {
    // The keys of the level just left go first, because the new level may have fewer choices and
    // the old ones would stay bound.
    for (int k = VK_F1; k <= VK_F10; ++k)
        mb_remove_key(k, nullptr);
    for (int k = '0'; k <= '9'; ++k)
        mb_remove_key(k, nullptr);
    const int step = step_of(g_depth);
    for (int j = 1; j <= 9; ++j) {
        const vtx_ins_choice* c = find(g_prefix + j * step);
        if (!c) continue;
        mb_add_key(VK_F1 + j - 1, vtx_tr(c->label), choose_key);
        mb_add_key('0' + j, nullptr, choose_key);
    }
}

void draw_area() {
    const scr_region_t& m = vtx_main_region();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(367, 0, m.right - m.left, m.bottom - m.top);
}

} // namespace

int vtx_ins_fill_choices(vtx_ins_choice* out, int max) {
    int n = 0;
    const bool inside = vtx_current_op && !vtx_is_sentinel(vtx_current_op) &&
                        vtx_op_in_cleanout(vtx_current_op);
    // Inside a clean-out the same ids carry a shorter set, so key 1 means an island here and a
    // rapid elsewhere.
    if (inside) {
        out[n++] = {10000, "@ISLAND", VTX_ISLAND_START};
        out[n++] = {20000, "Linear", VTX_LINEAR};
        if (vtx_may_stand_before(VTX_ARC, vtx_current_op)) out[n++] = {30000, "Arc", VTX_ARC};
        return n;
    }
    for (const tree_entry& e : TREE) {
        // A skipped entry leaves its key unused instead of moving the others up: without Bore and
        // Tap, Face is still key 4 under Cycles.
        if (e.three_axes && vm_axis_mode != 3) continue;
        assert(n < max);
        if (n >= max) break;
        out[n++] = {e.id, e.label, e.type};
    }
    return n;
}

void vtx_ins_reset(int depth, int prefix) {
    g_total = vtx_ins_fill_choices(g_choices, MAX_CHOICES);
    g_depth = depth;
    g_prefix = prefix;
}

int vtx_ins_choose_key(int number) {
    if (number < 1 || number > 9 || g_depth >= 4) return -1;
    const int step = step_of(g_depth);
    const vtx_ins_choice* c = find(g_prefix + number * step);
    if (!c) return -1;
    g_prefix += number * step;
    ++g_depth;
    return c->type;
}

// Clears the last digit chosen: at depth 2 with prefix 51000 the depth becomes 1, parent is 10000,
// and 51000 - 1000 leaves 50000.
bool vtx_ins_back() {
    if (g_depth == 0) return false;
    --g_depth;
    const int parent = step_of(g_depth) * 10;
    g_prefix -= g_prefix % parent;
    return true;
}

int vtx_ins_depth() {
    return g_depth;
}
int vtx_ins_prefix() {
    return g_prefix;
}

int vm_insert_menu(int resume) {
    g_total = vtx_ins_fill_choices(g_choices, MAX_CHOICES);
    const int active = active_MB_menu_id;
    vtx_oled_set_cursor_mode(4);
    // This also syncs vtx_current_op with the cursor, which the choices filled by vtx_ins_reset
    // below depend on.
    vm_olst_draw_rows();
    // The last choice left the state on the leaf itself, so one step back gives the menu that held
    // it: after 51300 it reopens at 51000.
    if (resume == 0)
        vtx_ins_reset(0, 0);
    else if (vtx_ins_back())
        vtx_ins_reset(g_depth, g_prefix); // the choices of this cursor position
    else
        vtx_ins_reset(0, 0);
    g_chosen = 0;
    vtx_menu_push(VTX_MENU_INSERT, 2);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_row(-1);
    mb_add_cell(0, 250, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    static char title[80];
    std::snprintf(title, sizeof title, "%s", vtx_tr("@SELECT_OP_MSG"));
    mb_bind_cell_string(title, 0);
    mb_set_draw_handler(draw_area);
    vtx_add_catch_all_key();
    vtx_add_hot_keys();
    mb_add_key(VK_ESC, nullptr, back_key);
    bind_keys();
    vtx_redraw_screen(2);
    mb_run_menu();
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_INSERT);
    if (active >= 0) mb_select_menu(active);
    // A rebuild requested while this menu ran must also end the menu below, so that vtx_oled_run
    // reaches its loop test.
    if (vtx_editor_rebuild && active >= 0) mb_leave_menu();
    vtx_redraw_screen(2);
    return g_chosen;
}

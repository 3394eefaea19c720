/*
 * Runs the triangle, tangent and intersection calculators beside the entry form, in one menu that
 * holds the rows of the chooser and all calculators and shows one page at a time. A value typed or
 * copied into a cell passes value_check, then recompute solves the page and show_solution fills
 * its rows. Opening runs a nested menu loop; key handlers set a flag and leave it, and
 * run_math_help then gives the form the focus or tears the menus down. Many helpers act on the
 * active menu, so it must be selected first. Page, cursors and closing key outlive a close.
 */
#include "zph10/vantorix/math_help_menu.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_diagram.h"
#include "zph10/vantorix/mathhelp_pages.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/entry_screen.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/screen_frame.h"

namespace {

// Cells of a math help row.
enum : int { C_TEXT = 0, C_GROUP = 1, C_LABEL = 2, C_COLON = 3, C_VALUE = 4, C_MARK = 5, C_GIVEN = 6 };
// Header rows.
enum : int { R_TITLE = 0, R_CAPTION = 4, R_SOLUTION = 5, R_SOLUTION_GAP = 6, R_MESSAGE = 7, R_MESSAGE_GAP = 8 };

// A row id is the page number times 100 plus an offset. For value rows it is also the index into
// mh_value and mh_given, so renumbering a row moves its data.
struct row_def {
    int row;
    const char* group; // null: a blank spacer row
    const char* label;
    bool result;
};

// Indexed by page number: 1 is the chooser, 2 to 10 are the calculators, and 0 stands for no page
// yet.
const char* const TITLES[11] = {"", "Math Help Chooser", "Right Triangle Calculator", "Triangle Calculator",
                                "Line Tangent Arc", "Arc Tangent Arc", "Line Tangent Arcs", "Arc Tangent Arcs",
                                "Line Intersection Line", "Line Intersection Arc", "Arc Intersection Arc"};
// Indexed by page number minus 2, so entry 0 belongs to page 2 and sits in chooser row 100.
const char* const NAMES[9] = {"Triangle: Right", "Triangle: Other", "Tangent: Line Arc",
                              "Tangent: Arc Arc", "Tangent: Line Arc Arc", "Tangent: Arc Arc Arc",
                              "Intersection: Line Line", "Intersection: Line Arc", "Intersection: Arc Arc"};

// The rows of a calculator page in the order they are shown.
std::vector<row_def> rows_of(int page) {
    // The order of the pushes is the order on the screen; the ids need not rise with it. A page
    // without a calculator gives an empty list.
    std::vector<row_def> r;
    // Takes three ids in a row: base 503 gives X at 503, Y at 504 and the radius at 505.
    auto circle = [&](int base, const char* name) {
        r.push_back({base, name, "X", false});
        r.push_back({base + 1, " ", "Y", false});
        r.push_back({base + 2, " ", "Radius", false});
    };
    auto point = [&](int base, const char* name, bool result, const char* x = "X", const char* y = "Y") {
        r.push_back({base, name, x, result});
        r.push_back({base + 1, " ", y, result});
    };
    // Spacers have an id but no value behind it, so loops over the rows must test group before
    // they touch mh_value.
    auto spacer = [&](int row) { r.push_back({row, nullptr, nullptr, false}); };
    switch (page) {
    case 2:
    case 3: {
        // On page 2 the corner B has rows 203 to 205 and the lengths have 209 to 211; the spacer
        // 212 is shown between the corners and the lengths.
        const int b = page * 100;
        const char* v[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            r.push_back({b + 3 * i, v[i], "X", false});
            r.push_back({b + 3 * i + 1, " ", "Y", false});
            r.push_back({b + 3 * i + 2, " ", "Angle", false});
        }
        spacer(b + 12);
        r.push_back({b + 9, "Length", "AB", false});
        r.push_back({b + 10, " ", "BC", false});
        r.push_back({b + 11, " ", "CA", false});
        break;
    }
    case 4: circle(400, "Circle"); spacer(407); point(403, "Line", false); spacer(408); point(405, "Tangent", true); break;
    case 5:
        circle(500, "Circle 1"); spacer(508); circle(503, "Circle 2"); spacer(509); point(506, "Tangent", true);
        break;
    case 6:
        circle(600, "Circle 1"); spacer(610); circle(603, "Circle 2"); spacer(611);
        point(606, "Tangent 1", true); point(608, "Tangent 2", true);
        break;
    case 7:
        circle(700, "Circle 1"); spacer(713); circle(703, "Circle 2"); spacer(714);
        // The third circle's centre is a result, but its radius is an input. That is why 706
        // stands between 712 and the tangent rows here.
        point(711, "Circle 3", true);
        r.push_back({706, " ", "Radius", false});
        spacer(715);
        point(707, "Tangent 1", true); point(709, "Tangent 2", true);
        break;
    case 8:
        for (int l = 0; l < 2; ++l) {
            // The second line starts at 805: its points are 805 to 808, its angle 809 and its
            // spacer 813.
            const int b = 800 + 5 * l;
            point(b, l ? "Line 2" : "Line 1", false, "X1", "Y1");
            point(b + 2, " ", false, "X2", "Y2");
            r.push_back({b + 4, " ", "Angle", false});
            spacer(812 + l);
        }
        point(810, "Inter-", true);
        // The caption is broken over two rows: the Y row 811, pushed last by point, gets the
        // second half in place of its blank group.
        r.back().group = "section";
        break;
    case 9:
        circle(900, "Circle"); spacer(912);
        point(903, "Line", false, "X1", "Y1");
        point(905, " ", false, "X2", "Y2");
        r.push_back({907, " ", "Angle", false});
        spacer(913);
        point(908, "Int. 1", true, "X1", "Y1");
        point(910, "Int. 2", true, "X2", "Y2");
        break;
    case 10:
        circle(1000, "Circle 1"); spacer(1010); circle(1003, "Circle 2"); spacer(1011);
        point(1006, "Int. 1", true, "X1", "Y1");
        point(1008, "Int. 2", true, "X2", "Y2");
        break;
    default: break;
    }
    return r;
}

// Offsets 2, 5 and 8 are the angles of the three corners. The limit of 400 keeps out the other
// calculators, where the same offset can be a length, such as the radius in 402.
bool is_angle_row(int row) {
    const int k = row % 100;
    return row < 400 && (k == 2 || k == 5 || k == 8);
}

// State kept while the control runs.
int g_page = 0; // 0 until the first opening
// The calculator whose diagram is drawn while the chooser is shown, and the one page steps count
// from there.
int g_last_calc = 2;
// The cursor of each page, indexed by page number; written on leaving a page and on closing, read
// by enter_page.
int g_cur_cell[11], g_cur_row[11];
bool g_cursor_set = false;
// Whether the next opening shows the diagram; closing stores the state the box had.
bool g_diagram_wanted = true;
int g_close_key = VK_ESC;

// State of one opening.
bool g_open = false;
// True while math help stays open but the form takes the keys. Closing, drawing and key binding
// all branch on it.
bool g_form_focus = false;
bool g_diagram_shown = false;
// Asked of the math help menu's run loop by a key: the focus to the form,
// or math help closed.
bool g_want_form = false, g_want_close = false;

// Runs fn with the math help menu active, whichever menu has the focus.
template <class F> void on_math_help(F fn) {
    // The menu to return to is noted before fn runs. It is selected again only if math help is
    // still open and that menu still exists, because fn may destroy menus.
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    fn();
    if (g_open && active >= 0 && MenuB_menu[active].menu_in_use) mb_select_menu(active);
}

// The cell stays owned by its row, so the pointer must not be kept past a destroy of the menu.
// Null means there is no such row or cell.
MB_cell* find_cell(int menu, int cell_id, int row_id) {
    for (auto& row : MenuB_menu[menu].rows)
        if (row->row_id == row_id)
            for (auto& c : row->row_cells)
                if (c->cell_id == cell_id) return c.get();
    return nullptr;
}

bool selectable(int cell_id, int row_id) {
    const MB_cell* c = find_cell(VTX_MATH_HELP_MENU_ID, cell_id, row_id);
    return c && c->datatype != MB_TYPE_NONE && !(c->attribs & (MB_ATTR_NO_SELECT | MB_ATTR_HIDDEN));
}

// The menu without the focus shows its current cell framed, the one with
// the focus its highlighted cursor alone.
void mark_current_only(int menu, bool mark) {
    if (!MenuB_menu[menu].menu_in_use) return;
    const int active = active_MB_menu_id;
    mb_select_menu(menu);
    const MB_menu_anchor& m = MenuB_menu[menu];
    for (auto& row : m.rows)
        for (auto& c : row->row_cells) {
            // At most the current cell qualifies, so a frame left behind by an earlier cursor
            // position is removed in the same pass.
            const bool want = mark && row->row_id == m.cur_row_id && c->cell_id == m.cur_cell_id;
            if (want && !(c->attribs & MB_ATTR_FRAMED))
                mb_set_cell_attribs(c->cell_id, row->row_id, MB_ATTR_FRAMED);
            else if (!want && (c->attribs & MB_ATTR_FRAMED))
                mb_clear_cell_attribs(c->cell_id, row->row_id, MB_ATTR_FRAMED);
        }
    if (active >= 0) mb_select_menu(active);
}

// Exactly one of the two calls marks: the menu that lacks the focus gets the frame, the other
// loses it.
void sync_marks() {
    mark_current_only(VTX_MATH_HELP_MENU_ID, g_form_focus);
    mark_current_only(VTX_MENU_FORM, !g_form_focus);
}

// ---- the diagram box ----

scr_region_t picture_region() {
    const scr_region_t& m = vtx_main_region();
    return {m.left, m.top, m.left + 365, m.bottom};
}

// The box over the right of the screen (main region units), right of math
// help's columns and over the form.
void box_bounds(int* left, int* top, int* right, int* bottom) {
    // Only the size of the region counts here, since draw_box makes the region the viewport and
    // the coordinates start at 0. For a region of 640 by 350, the bottom is first min(376, 374) =
    // 374 and is then cut to 350.
    const scr_region_t& m = vtx_main_region();
    const int width = m.right - m.left, height = m.bottom - m.top;
    *left = 264;
    *top = 24;
    *right = width;
    *bottom = std::min(width - 264, height + 24);
    if (*bottom > height) *bottom = height;
}

void draw_box() {
    // Callers may call this at any time; without a shown box nothing is drawn.
    if (!g_diagram_shown) return;
    scr_region_t before;
    scr_get_viewport(&before);
    // The box reaches beyond the 365 units of math help's own region, so it is drawn in the main
    // region's viewport and the caller's viewport is put back afterwards.
    scr_set_viewport(vtx_main_region());
    int l, t, r, b;
    box_bounds(&l, &t, &r, &b);
    gr_rect_color(l, t, r, b, scr_colors[SC_BACKGROUND], 0);
    gr_rect_color(l + 1, t + 1, r - 1, b - 1, scr_colors[SC_TEXT], 0);
    // The chooser has no diagram of its own, so it borrows that of the last calculator.
    mh_draw_diagram(g_page == 1 || g_page == 0 ? g_last_calc : g_page, l + 2, t + 2, r - 2, b - 2);
    scr_set_viewport(before);
}

void show_diagram() {
    // A box already shown is only painted again; pushing its menu a second time would leave one
    // behind after hide_diagram.
    if (g_diagram_shown) {
        draw_box();
        return;
    }
    const int active = active_MB_menu_id;
    vtx_menu_push(VTX_MATH_HELP_DIAGRAM_MENU_ID, 2);
    mb_create_menu(picture_region(), 3, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(draw_box);
    mb_set_refresh_handler(draw_box);
    // Must be set before draw_box, which does nothing while the flag is false.
    g_diagram_shown = true;
    if (active >= 0) mb_select_menu(active);
    draw_box();
}

void hide_diagram(bool redraw) {
    if (!g_diagram_shown) return;
    // Cleared first, so that no redraw set off below paints the box again.
    g_diagram_shown = false;
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MATH_HELP_DIAGRAM_MENU_ID);
    mb_destroy_menu();
    vtx_menu_pop(VTX_MATH_HELP_DIAGRAM_MENU_ID);
    // The diagram's own menu is gone by now and must not be selected again.
    if (active >= 0 && active != VTX_MATH_HELP_DIAGRAM_MENU_ID) mb_select_menu(active);
    if (redraw) vtx_redraw_screen(2);
}

// ---- drawing ----

void mh_draw() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(0, 0, 365, vtx_main_region().bottom - vtx_main_region().top);
    // The box overlaps math help's columns from 264 to 365, which were just cleared, so it is
    // painted after the clearing.
    draw_box();
}

// Math help's cells again, and the soft keys of the menu with the focus.
void refresh() {
    // The frames are set before the cells are drawn, so that one pass shows them right.
    sync_marks();
    const int active = active_MB_menu_id;
    // The draw handler clears math help's side: every cell again.
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    mb_draw_menu(MB_MODE_FULL, 3);
    mb_draw_menu(MB_MODE_FULL, 1);
    if (active >= 0 && MenuB_menu[active].menu_in_use) {
        mb_select_menu(active);
        mb_draw_menu(MB_MODE_REFRESH, 1);
        mb_draw_menu(MB_MODE_FULL, 2);
    }
}

// ---- the page's rows ----

void set_text_row(int row, const std::string& text, bool shown) {
    mb_set_cell_string(C_TEXT, row, text.c_str());
    vtx_obld_enable_row_if(row, shown);
}

void set_message(const std::string& text) {
    // An empty message hides its row and the gap below it, and the chooser never shows one.
    const bool shown = !text.empty() && g_page >= 2;
    set_text_row(R_MESSAGE, text, shown);
    vtx_obld_enable_row_if(R_MESSAGE_GAP, shown);
}

// The stored solution of the page (wrapped) into its result rows, the
// solution line and the message.
void show_solution(int index) {
    // The chooser has no solutions, and its rows must not be touched here.
    if (g_page < 2) return;
    vtx_mh_show_solution(g_page, index);
    // Read after the solution has been stored, because an index outside the range may have been
    // wrapped.
    const std::string line = mh_solution_line(g_page);
    set_text_row(R_SOLUTION, line, !line.empty());
    vtx_obld_enable_row_if(R_SOLUTION_GAP, !line.empty());
    // The tangent point rows of this page appear only when a solution exists. enter_page enables
    // all the page's rows first, so this has to run after it.
    if (g_page == 4) {
        const bool shown = mh_solution_count[4] > 0;
        vtx_obld_enable_row_if(405, shown);
        vtx_obld_enable_row_if(406, shown);
    }
    set_message(mh_page_message[g_page]);
}

// ---- value cells ----

void value_check(int32_t cell_id, int32_t row_id) {
    double v = mb_get_cell_double(cell_id, row_id);
    if (mh_check_value(row_id, &v) != 0) return; // the edit stays open
    // The check gets the address of the value and may change it, so the result is written back to
    // the cell.
    mb_set_cell_double(cell_id, row_id, v);
    // Clearing the request is what accepts the value; check_and_apply depends on this for copied
    // values too.
    mb_clear_edit_request();
}

void recompute(int row) {
    mh_recompute(row);
    // Rounding noise of the solvers would show as "-0.0000".
    for (const row_def& d : rows_of(g_page))
        if (d.group && mh_known(d.row) && std::fabs(mh_value[d.row]) < 1e-9) mh_value[d.row] = 0.0;
    // The same solution number is kept after a change, so editing does not throw the user back to
    // the first solution.
    show_solution(mh_solution_index[g_page]);
}

void value_after_edit(int32_t, int32_t row_id) {
    // After Escape there is no new value to solve for.
    if (mb_get_edit_end_key() == VK_ESC) return;
    recompute(row_id);
    refresh();
}

// Moving onto another chooser row makes its calculator the last one: the
// diagram follows.
void chooser_enter(int32_t, int32_t row_id) {
    // Chooser row ids lie 98 above the page numbers: row 103 stands for page 5.
    if (g_page != 1 || row_id - 98 == g_last_calc) return;
    g_last_calc = row_id - 98;
    draw_box();
}

// ---- building ----

void add_text_row(int row, int justification) {
    mb_add_row(row);
    mb_add_cell(C_TEXT, 256, justification, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(nullptr, 200);
    mb_set_cell_string(C_TEXT, row, " ");
}

void add_plain(int cell, int width, int justification, const char* text) {
    mb_add_cell(cell, width, justification, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(nullptr, 40);
    // Takes the row id from the menu's current row, so it has to be called right after the
    // mb_add_row of the row the cell belongs to.
    mb_set_cell_string(cell, static_cast<int>(MenuB_menu[active_MB_menu_id].cur_row_id), text);
}

void chooser_key(int key);

void add_value_row(int page, const row_def& d) {
    mb_add_row(d.row);
    add_plain(C_GROUP, 62, 1, tr(d.group));
    add_plain(C_LABEL, 50, 1, tr(d.label));
    add_plain(C_COLON, 8, 1, ":");
    // The angle at A of the right triangle is fixed and can't be edited.
    const bool fixed = page == 2 && d.row == 202;
    const uint32_t attribs = d.result ? MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH
                             : fixed  ? MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH
                                      : MB_ATTR_WRITE_THROUGH;
    mb_add_cell(C_VALUE, 86, 3, attribs);
    // The cell is bound straight to the solver's array, so solved values show at the next draw
    // without being copied into the menu.
    mb_bind_cell_double(&mh_value[d.row], 10, vtx_units_code() == 21 ? 3 : 4);
    mb_add_label_value_double(MH_UNKNOWN, tr("Unknown"));
    mb_set_cell_check_handler(value_check);
    mb_set_cell_after_edit_handler(value_after_edit);
    add_plain(C_MARK, 10, 1, is_angle_row(d.row) ? "\xB0" : " ");
    // The star can't be reached with the cursor; Space on the value cell beside it toggles it.
    mb_add_cell(C_GIVEN, 12, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_long(&mh_given[d.row], 1, 0);
    mb_add_label_value_long(1, "*");
    mb_add_label_value_long(0, " ");
}

// The rows of all pages are built once per opening. Changing the page afterwards only disables and
// enables rows.
void build_rows() {
    add_text_row(R_TITLE, 2);
    for (int row = 1; row <= 8; ++row)
        add_text_row(row, row == R_CAPTION ? 3 : 2);
    mb_set_cell_string(C_TEXT, R_CAPTION, tr("* Given (Space to Toggle)"));
    for (int i = 0; i < 9; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "F%d", i + 1);
        mb_add_row(100 + i);
        add_plain(C_GROUP, 30, 1, key);
        mb_add_cell(C_LABEL, 220, 1, MB_ATTR_DISPLAY_ONLY);
        mb_bind_cell_string(nullptr, 40);
        mb_set_cell_string(C_LABEL, 100 + i, tr(NAMES[i]));
        mb_set_cell_enter_handler(chooser_enter);
        mb_add_cell_key(VK_ENTER, nullptr, chooser_key);
    }
    for (int page = 2; page <= 10; ++page)
        for (const row_def& d : rows_of(page)) {
            if (d.group) {
                add_value_row(page, d);
            } else {
                add_text_row(d.row, 1);
            }
        }
}

// ---- keys ----

void calc_key(int key);
void chooser_fkey(int key);
void escape_key(int key);
void right_key(int key);
void form_left_key(int key);
void space_key(int key);

// Indexed by function key from F1; the order must match the cases in calc_key.
const char* const CAPTIONS[9] = {"\\Prev\\Soln",   "\\Next\\Soln", "\\Clear\\All", "\\Prev\\Solver",
                                 "\\Next\\Solver", "\\Hide\\Math", "\\Copy\\<<<",  "\\Copy\\>>>",
                                 "\\Graphic\\On/Off"};

// The page's function keys and Escape on the active menu.
void bind_page_keys() {
    // The menu may still hold the handlers of either kind of page, so both are removed before the
    // right one is added. This acts on the active menu alone.
    for (int k = VK_F1; k <= VK_F9; ++k) {
        mb_remove_key(k, calc_key);
        mb_remove_key(k, chooser_fkey);
        mb_add_key(k, g_page == 1 ? nullptr : tr(CAPTIONS[k - VK_F1]), g_page == 1 ? chooser_fkey : calc_key);
    }
    mb_remove_key(VK_ESC, escape_key);
    mb_add_key(VK_ESC, nullptr, escape_key);
}

// The calculator keys on the entry form while it has the focus.
void bind_form_keys() {
    // The form's own keys come first and the calculator's are laid over them; teardown undoes this
    // in the opposite order.
    vtx_oped_bind_keys();
    bind_page_keys();
    mb_remove_key(VK_LEFT, form_left_key);
    mb_add_key(VK_LEFT, nullptr, form_left_key);
}

void unbind_form_keys() {
    for (int k = VK_F1; k <= VK_F9; ++k) {
        mb_remove_key(k, calc_key);
        mb_remove_key(k, chooser_fkey);
    }
    mb_remove_key(VK_ESC, escape_key);
    mb_remove_key(VK_LEFT, form_left_key);
}

// ---- pages ----

void enter_page(int page) {
    // The calls below name no menu and would change the form if it were active.
    assert(active_MB_menu_id == VTX_MATH_HELP_MENU_ID);
    mb_clear_pending_key();
    const int old = g_page;
    // The cursor of the page being left is saved before its rows are disabled. On opening the old
    // page is 0 and nothing is saved.
    if (old >= 1) mb_get_current_cell(&g_cur_cell[old], &g_cur_row[old]);
    if (old >= 2) {
        g_last_calc = old;
        // Going back to the chooser lands on the calculator just left: page 5 gives row 103.
        g_cur_cell[1] = C_LABEL;
        g_cur_row[1] = old + 98;
    }
    // Set before the calls below, since the solution, the key binding and the diagram all read it.
    g_page = page;
    for (auto& row : MenuB_menu[VTX_MATH_HELP_MENU_ID].rows)
        vtx_obld_disable_row(row->row_id);
    mb_set_cell_string(C_TEXT, R_TITLE, tr(TITLES[page]));
    for (int row : {1, 0, 2})
        vtx_obld_enable_row_if(row, true);
    if (page == 1) {
        for (int row = 100; row < 109; ++row)
            vtx_obld_enable_row_if(row, true);
    } else {
        for (const row_def& d : rows_of(page))
            vtx_obld_enable_row_if(d.row, true);
    }
    vtx_obld_enable_row_if(3, true);
    vtx_obld_enable_row_if(R_CAPTION, page == 8 || page == 9);
    // Follows the enabling of the rows, because it hides those that have no solution or message to
    // show.
    show_solution(mh_solution_index[page]);
    // The saved cell may be hidden now, for example a tangent row without a solution; the cursor
    // then goes to the first place.
    if (selectable(g_cur_cell[page], g_cur_row[page]))
        mb_set_current_cell(g_cur_cell[page], g_cur_row[page]);
    else
        mb_key_home(0);
    bind_page_keys();
    // Each menu has its own keys, so the form needs the new page's keys as well.
    if (g_form_focus) {
        // The form's keys follow the page.
        mb_select_menu(VTX_MENU_FORM);
        bind_page_keys();
        mb_select_menu(VTX_MATH_HELP_MENU_ID);
    }
    if (page == 1) {
        g_diagram_wanted = true;
        if (!g_form_focus) show_diagram();
    }
    mb_draw_menu(MB_MODE_FULL, 3);
    mb_draw_menu(MB_MODE_FULL, 1);
    if (!g_form_focus) mb_draw_menu(MB_MODE_FULL, 2);
    // Drawn after the cells, which lie partly under the box.
    draw_box();
}

// Leaves the math help menu's run loop, or, while the form has the focus,
// closes at once.
void close_math_help(int key);
void teardown();

void request_close(int key) {
    // With the focus on the form, math help's run loop has already returned, so the menus can be
    // destroyed here.
    if (g_form_focus) {
        close_math_help(key);
        teardown();
        return;
    }
    close_math_help(key);
    // This runs inside a key handler of math help's loop. Destroying the menu now would pull it
    // away from under mb_run_menu, so run_math_help does the teardown once the loop has returned.
    g_want_close = true;
    on_math_help([] { mb_leave_menu(); });
}

void close_math_help(int key) {
    if (g_page >= 1) {
        // Read by menu id, not through the current cell call, because the form may be the active
        // menu.
        const MB_menu_anchor& m = MenuB_menu[VTX_MATH_HELP_MENU_ID];
        g_cur_cell[g_page] = m.cur_cell_id;
        g_cur_row[g_page] = m.cur_row_id;
    }
    vtx_mh_save();
    // Must precede hide_diagram, which clears the flag.
    g_diagram_wanted = g_diagram_shown;
    hide_diagram(false);
    g_close_key = key;
}

// The focus to the form: math help's cell marked, the diagram (which would
// cover the form) hidden, the form's cell unmarked and its keys the
// calculator's.
void focus_to_form() {
    // The highlight call names no menu, so each of the two is made with its own menu selected.
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    vtx_form_cell_highlight(true);
    hide_diagram(false);
    g_form_focus = true;
    mb_select_menu(VTX_MENU_FORM);
    vtx_form_cell_highlight(false);
    bind_form_keys();
    vtx_redraw_screen(2);
    mb_draw_menu(MB_MODE_FULL, 2);
}

void run_math_help();

// The focus back to math help (Left, Escape or F9 on the form).
void focus_to_math_help(bool diagram) {
    mb_clear_pending_key();
    vtx_form_cell_highlight(true);
    g_form_focus = false;
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    vtx_form_cell_highlight(false);
    if (diagram) show_diagram();
    // Starts a new run loop from within the form's key handler; it returns when the focus goes
    // back to the form or math help closes.
    run_math_help();
}

void form_left_key(int) {
    focus_to_math_help(false);
}

void right_key(int) {
    if (g_form_focus) return;
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    // Only the rightmost column the cursor can reach hands over the focus; the pending key is left
    // alone so that the normal move still happens.
    if (cell != (g_page == 1 ? C_LABEL : C_VALUE)) return; // the cursor's own move
    mb_clear_pending_key();
    // The flag tells run_math_help why the loop ended; the focus itself changes after the loop has
    // returned.
    g_want_form = true;
    mb_leave_menu();
}

// Escape goes back one level at a time: from the form to math help, from a calculator to the
// chooser, from the chooser to closed.
void escape_key(int) {
    if (g_form_focus) {
        focus_to_math_help(false);
        return;
    }
    mb_clear_pending_key();
    if (g_page == 1)
        request_close(VK_ESC);
    else
        enter_page(1);
}

void chooser_fkey(int key) {
    mb_clear_pending_key();
    // F1 opens page 2 and F9 page 10. The form may be active here, and enter_page requires math
    // help's menu.
    on_math_help([key] { enter_page(key - VK_F1 + 2); });
    if (g_form_focus) refresh();
}

void chooser_key(int) {
    mb_clear_pending_key();
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    if (row >= 100 && row < 109) enter_page(row - 98);
}

void space_key(int) {
    mb_clear_pending_key();
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    // The chooser and the text rows have no given flag to toggle.
    if (g_page < 2 || cell != C_VALUE || row < 200) return;
    mh_toggle_given(row);
    mh_modified = 1;
    mb_draw_menu(MB_MODE_REFRESH, 1);
}

// The value of a numeric cell as a double; false for other cells.
bool cell_number(const MB_cell& c, double* v) {
    switch (c.datatype) {
    case MB_TYPE_DOUBLE: *v = c.value.get<double>(); return true;
    case MB_TYPE_FLOAT: *v = c.value.get<float>(); return true;
    case MB_TYPE_LONG: *v = c.value.get<int32_t>(); return true;
    case MB_TYPE_ULONG: *v = c.value.get<uint32_t>(); return true;
    case MB_TYPE_SHORT: *v = c.value.get<int16_t>(); return true;
    case MB_TYPE_USHORT: *v = c.value.get<uint16_t>(); return true;
    case MB_TYPE_UCHAR: *v = c.value.get<uint8_t>(); return true;
    // Text cells end here, which makes form_cell refuse them for copying.
    default: return false;
    }
}

// The value in the cell's representation; false when the cell's type
// cannot hold it (a whole-number cell takes the nearest whole number).
bool number_value(int datatype, double v, mb_value* out) {
    // The range is tested on the rounded number: for an unsigned byte 255.4 becomes 255 and fits,
    // 255.6 becomes 256 and is refused. The test also precedes the cast, since casting a number
    // out of range is undefined.
    const double n = std::nearbyint(v);
    auto fits = [&](double lo, double hi) { return n >= lo && n <= hi; };
    switch (datatype) {
    case MB_TYPE_DOUBLE: out->set<double>(v); return true;
    case MB_TYPE_FLOAT: out->set<float>(static_cast<float>(v)); return std::fabs(v) < 3.0e38;
    case MB_TYPE_LONG: out->set<int32_t>(fits(-2147483647.0, 2147483647.0) ? static_cast<int32_t>(n) : 0); return fits(-2147483647.0, 2147483647.0);
    case MB_TYPE_ULONG: out->set<uint32_t>(fits(0, 4294967295.0) ? static_cast<uint32_t>(n) : 0); return fits(0, 4294967295.0);
    case MB_TYPE_SHORT: out->set<int16_t>(fits(-32767, 32767) ? static_cast<int16_t>(n) : 0); return fits(-32767, 32767);
    case MB_TYPE_USHORT: out->set<uint16_t>(fits(0, 65535) ? static_cast<uint16_t>(n) : 0); return fits(0, 65535);
    case MB_TYPE_UCHAR: out->set<uint8_t>(fits(0, 255) ? static_cast<uint8_t>(n) : 0); return fits(0, 255);
    default: return false;
    }
}

// Puts a value into a cell as an edit would leave it.
void put_cell_value(MB_cell& c, int row_id, const mb_value& v) {
    c.value = v;
    c.modified = 1;
    // The bound variable changes at once, before any check has run, so a refused value must be put
    // back through this same function.
    if (c.attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(&c);
    // Searches the active menu, so the menu that owns the cell must be selected.
    for (auto& row : MenuB_menu[active_MB_menu_id].rows)
        if (row->row_id == row_id) mb_mark_cell_dirty(&c, row.get());
}

// Runs the active menu's check of its current cell on the value put there:
// accepted, the modified and after-edit handlers run; refused, the old
// value comes back.
bool check_and_apply(MB_cell& c, int row_id, const mb_value& old) {
    // Imitates the end of an edit: the check handler clears the request to accept. The cell must
    // be the current cell of the active menu, because the check runs on that one.
    mb_set_edit_request(VK_NOOP);
    if (!mb_check_current_cell()) {
        mb_clear_edit_request();
        put_cell_value(c, row_id, old);
        // Putting the old value back marked the cell as modified again.
        c.modified = 0;
        return false;
    }
    mb_run_cell_mod_handlers();
    // A leftover Escape from an earlier edit would make value_after_edit skip the solving.
    MenuB_menu[active_MB_menu_id].edit_end_key = 0;
    mb_after_edit_current_cell();
    return true;
}

// The form's current cell, when it is a numeric entry cell of a value row.
MB_cell* form_cell(int32_t* row) {
    if (!vtx_form_row_valid()) return nullptr;
    const MB_menu_anchor& m = MenuB_menu[VTX_MENU_FORM];
    *row = m.cur_row_id;
    MB_cell* c = find_cell(VTX_MENU_FORM, m.cur_cell_id, m.cur_row_id);
    double v = 0;
    // Disabled, hidden, display-only and unselectable cells give null, and the copy is refused
    // before anything has changed.
    if (!c || !cell_number(*c, &v) ||
        (c->attribs & (MB_ATTR_DISABLED | MB_ATTR_HIDDEN | MB_ATTR_DISPLAY_ONLY | MB_ATTR_NO_SELECT)))
        return nullptr;
    return c;
}

void cannot_copy_here() {
    show_message(tr("Cannot copy here. Choose another field."), 300);
}

void step_form_cursor() {
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_FORM);
    vtx_form_step_row(1);
    mb_select_menu(active);
}

// Copy <<<: the form's value into math help's current cell.
void copy_in() {
    int32_t form_row = 0;
    MB_cell* fc = form_cell(&form_row);
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    MB_cell* mc = find_cell(VTX_MATH_HELP_MENU_ID, cell, row);
    // Result cells and the fixed right triangle angle are not editable and are refused here, along
    // with the chooser's rows.
    if (!fc || !mc || cell != C_VALUE || !mb_cell_is_editable(cell, row)) {
        cannot_copy_here();
        return;
    }
    double v = 0;
    cell_number(*fc, &v);
    // A copy of the old value, taken before the overwrite, for check_and_apply to restore.
    const mb_value old = mc->value;
    mb_value nv;
    nv.set<double>(v);
    put_cell_value(*mc, row, nv);
    if (check_and_apply(*mc, row, old)) {
        // Both cursors move down after a success, so pressing the key again copies the next pair.
        step_form_cursor();
        mb_key_down(0);
    } else {
        show_refusal_until_key(tr("Invalid value.  Cannot copy."));
    }
}

// Copy >>>: math help's current value into the form's current cell.
void copy_out() {
    int32_t form_row = 0;
    MB_cell* fc = form_cell(&form_row);
    if (!fc) {
        cannot_copy_here();
        return;
    }
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    // The row is tested before it is used as an index; on the chooser the value counts as unknown.
    const double v = cell == C_VALUE && row >= 200 ? mh_value[row] : MH_UNKNOWN;
    // Math help's cursor moves down even when the copy is then refused; the form's moves only
    // after a success.
    mb_key_down(0);
    if (v == MH_UNKNOWN) {
        show_refusal_until_key(tr("Unknown value.  Cannot copy."));
        return;
    }
    // The form must be active for the put and the check, which both work on the active menu.
    mb_select_menu(VTX_MENU_FORM);
    const mb_value old = fc->value;
    mb_value nv;
    bool accepted = false;
    // A number the cell's type can't hold never reaches the cell, so there is nothing to restore.
    if (number_value(fc->datatype, v, &nv)) {
        put_cell_value(*fc, form_row, nv);
        accepted = check_and_apply(*fc, form_row, old);
    }
    if (accepted) vtx_form_step_row(1);
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    if (!accepted) show_refusal_until_key(tr("Invalid value.  Cannot copy."));
}

void calc_key(int key) {
    mb_clear_pending_key();
    // Handled outside on_math_help, because closing may destroy the menu that helper works on.
    if (key == VK_F6) {
        // Hide: the form's keys go back to the entry screen's.
        request_close(key);
        return;
    }
    // The box would cover the form, so asking for the diagram from there also moves the focus to
    // math help.
    if (key == VK_F9 && g_form_focus) {
        mb_select_menu(VTX_MENU_FORM);
        focus_to_math_help(true);
        return;
    }
    on_math_help([key] {
        switch (key) {
        case VK_F1: vtx_mh_prev_solution(key); break;
        case VK_F2: vtx_mh_next_solution(key); break;
        case VK_F3:
            mh_clear_all(g_page);
            show_solution(0);
            // The first value row has offset 0 on each calculator, so page 5 goes to row 500.
            mb_set_current_cell(C_VALUE, g_page * 100);
            break;
        case VK_F4: vtx_mh_prev_page(key); break;
        case VK_F5: vtx_mh_next_page(key); break;
        case VK_F7:
        case VK_F8:
            // The box covers the form: the first press only uncovers it.
            if (g_diagram_shown) {
                hide_diagram(true);
                // Leaves only the lambda; the refresh below still runs.
                return;
            }
            if (key == VK_F7) copy_in();
            else copy_out();
            break;
        case VK_F9:
            if (g_diagram_shown) hide_diagram(true);
            else show_diagram();
            break;
        default: break;
        }
    });
    refresh();
}

// ---- open, run, close ----

void teardown() {
    hide_diagram(false);
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    mb_destroy_menu();
    vtx_menu_pop(VTX_MATH_HELP_MENU_ID);
    g_open = false;
    g_form_focus = false;
    mb_select_menu(VTX_MENU_FORM);
    // Looks at all the form's cells, because the cursor may have moved since a frame was set.
    for (auto& row : MenuB_menu[VTX_MENU_FORM].rows)
        for (auto& c : row->row_cells)
            if (c->attribs & MB_ATTR_FRAMED) mb_clear_cell_attribs(c->cell_id, row->row_id, MB_ATTR_FRAMED);
    unbind_form_keys();
    vtx_oped_bind_keys();
    // Reads the key that close_math_help stored, so that has to run first. PgUp and PgDn get no
    // redraw here.
    if (g_close_key != VK_PGUP && g_close_key != VK_PGDN) vtx_redraw_screen(2);
}

// Runs math help with the focus until the focus goes to the form or math
// help closes; returns with the form's menu active.
void run_math_help() {
    // Cleared before the loop, so that a request from an earlier run can't be taken for a new one.
    g_want_form = g_want_close = false;
    mb_select_menu(VTX_MATH_HELP_MENU_ID);
    mb_run_menu();
    if (g_want_close) {
        teardown();
        return;
    }
    if (g_want_form) focus_to_form();
}

} // namespace

bool vtx_math_help_is_open() {
    return g_open;
}

bool vtx_math_help_form_has_focus() {
    return g_open && g_form_focus;
}

int vtx_mh_close_key() {
    // Still valid after math help has closed, until the next close replaces it.
    return g_close_key;
}

int vtx_mh_page() {
    return g_page;
}

void vtx_math_help_open(int key) {
    if (g_open) return;
    // The form's field stays visible beside math help.
    vtx_form_cell_highlight(true);
    // Starting positions are set once per program run; later openings find the cursors where they
    // were left.
    if (!g_cursor_set) {
        g_cur_cell[1] = C_LABEL, g_cur_row[1] = 100;
        for (int page = 2; page <= 10; ++page)
            g_cur_cell[page] = C_VALUE, g_cur_row[page] = page * 100;
        g_cursor_set = true;
    }
    vtx_menu_push(VTX_MATH_HELP_MENU_ID, 1);
    mb_create_menu(picture_region(), 3, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(mh_draw);
    g_open = true;
    g_form_focus = false;
    {
        // The finer tolerance applies to building and loading alone and ends with this block.
        const tg_tolerance_scope fine(5e-9);
        build_rows();
        mh_load_once();
    }
    mb_add_standard_keys();
    vtx_add_axis_keys();
    vtx_add_hot_keys();
    mb_add_key(VK_SPACE, nullptr, space_key);
    mb_add_key(VK_RIGHT, nullptr, right_key);
    // The page that was open last (the chooser the first time).
    const int page = g_page == 0 ? 1 : g_page;
    // Page 0 keeps enter_page from saving the cursor of the freshly built menu over the stored
    // one.
    g_page = 0;
    enter_page(page);
    if (g_diagram_wanted) show_diagram();
    // With key -1 a Right key is queued, so that right_key can pass the focus on to the form as
    // soon as the loop starts.
    if (key == -1) mb_set_pending_key(VK_RIGHT);
    mb_select_menu(VTX_MENU_FORM);
    vtx_oped_bind_keys();
    // Does not return until the form gets the focus or math help is closed.
    run_math_help();
}

void vtx_mh_key(int key) {
    if (!g_open) return;
    // The key is kept as the closing key, which decides about the redraw and can be read through
    // vtx_mh_close_key.
    request_close(key);
}

void vtx_mh_prev_solution(int) {
    // From the first solution this passes -1 and relies on the wrapping in vtx_mh_show_solution.
    show_solution(mh_solution_index[g_page] - 1);
    draw_box();
}

void vtx_mh_next_solution(int) {
    show_solution(mh_solution_index[g_page] + 1);
    draw_box();
}

int vtx_mh_page_step(int step) {
    // The chooser steps from the last calculator. The nine calculators form a ring: 10 + 1 = 11
    // becomes 2, and 2 - 1 = 1 becomes 10.
    int page = (g_page < 2 ? g_last_calc : g_page) + step;
    while (page > 10)
        page -= 9;
    while (page < 2)
        page += 9;
    return page;
}

void vtx_mh_next_page(int) {
    // Needs math help's menu active; calc_key sees to that through on_math_help.
    enter_page(vtx_mh_page_step(1));
}

void vtx_mh_prev_page(int) {
    enter_page(vtx_mh_page_step(-1));
}

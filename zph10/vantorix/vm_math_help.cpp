/*
 * Runs the math help window: a chooser page and nine calculator pages, in a loop that draws the
 * page, waits for a key and acts on it. rows_of turns a page into its list of rows; the cursor is
 * an index into that list, and the row number found there is the index into the shared mh_value
 * table. A typed or copied value is checked, stored and then handed to mh_recompute, which works
 * from the stored values. Page, cursors and diagram switch outlive the call, so the next opening
 * continues where the last one ended.
 */
#include "zph10/vantorix/vm_math_help.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_diagram.h"
#include "zph10/vantorix/mathhelp_pages.h"
#include "zph10/vantorix/mathhelp_tangent.h"
#include "zph10/vantorix/mathhelp_trig.h"
#include "zph10/vantorix/vtx_ops.h"
#include "zph10/vantorix/vtx_scrn.h"

namespace {

// The names after K_F1 count up from 315, so K_F9 is 323 and K_F10 is 324; the chooser's range
// test and its page arithmetic rely on this run.
enum : int {
    K_ESC = 27, K_ENTER = 13, K_SPACE = 32, K_UP = 328, K_DOWN = 336,
    K_F1 = 315, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10,
};

const char* tr(const char* key) {
    return get_translated_msg(key, "vm_math_help", 0);
}

// One line of a calculator page. The row number is the key into the value table and encodes the
// page in its hundreds; result marks a computed row, which refuses typing and F7.
struct row_def {
    int row;
    const char* group;
    const char* label;
    bool result;
};

// Indexed by page number: entry 1 is the chooser, 2 to 10 are the calculators, and 0 stays empty.
const char* const TITLES[11] = {"", "Math Help Chooser", "Right Triangle Calculator", "Triangle Calculator",
                                "Line Tangent Arc", "Arc Tangent Arc", "Line Tangent Arcs", "Arc Tangent Arcs",
                                "Line Intersection Line", "Line Intersection Arc", "Arc Intersection Arc"};
// Entry i opens page i + 2, so the order has to match that of TITLES from its third entry on.
const char* const NAMES[9] = {"Triangle: Right", "Triangle: Other", "Tangent: Line Arc",
                              "Tangent: Arc Arc", "Tangent: Line Arc Arc", "Tangent: Arc Arc Arc",
                              "Intersection: Line Line", "Intersection: Line Arc", "Intersection: Arc Arc"};

// Gives the rows in screen order, which is also the order the cursor walks. Row numbers need not
// ascend with it, so a cursor index must go through this list and cannot be added to the page's
// base number. An unknown page gives an empty list.
std::vector<row_def> rows_of(int page) {
    std::vector<row_def> r;
    // Takes three consecutive row numbers from base on: centre X, centre Y and radius.
    auto circle = [&](int base, const char* name) {
        r.push_back({base, name, "X", false});
        r.push_back({base + 1, " ", "Y", false});
        r.push_back({base + 2, " ", "Radius", false});
    };
    // Takes two consecutive row numbers, base and base + 1.
    auto point = [&](int base, const char* name, bool result, const char* x = "X", const char* y = "Y") {
        r.push_back({base, name, x, result});
        r.push_back({base + 1, " ", y, result});
    };
    switch (page) {
    case 2:
    case 3: {
        const int b = page * 100;
        const char* v[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            r.push_back({b + 3 * i, v[i], "X", false});
            r.push_back({b + 3 * i + 1, " ", "Y", false});
            // On the right triangle page the angle at A is a result: page 2 with i = 0 gives row
            // 202. The general triangle on page 3 takes typed values in the same place.
            r.push_back({b + 3 * i + 2, " ", "Angle", page == 2 && i == 0});
        }
        r.push_back({b + 9, "Length", "AB", false});
        r.push_back({b + 10, " ", "BC", false});
        r.push_back({b + 11, " ", "CA", false});
        break;
    }
    case 4: circle(400, "Circle"); point(403, "Line", false); point(405, "Tangent", true); break;
    case 5: circle(500, "Circle 1"); circle(503, "Circle 2"); point(506, "Tangent", true); break;
    case 6: circle(600, "Circle 1"); circle(603, "Circle 2"); point(606, "Tangent 1", true); point(608, "Tangent 2", true); break;
    case 7:
        circle(700, "Circle 1");
        circle(703, "Circle 2");
        // The third circle's computed centre, rows 711 and 712, stands above its typed radius, row
        // 706, so that the circle reads as one block.
        point(711, "Circle 3", true);
        r.push_back({706, " ", "Radius", false});
        point(707, "Tangent 1", true);
        point(709, "Tangent 2", true);
        break;
    case 8:
        for (int l = 0; l < 2; ++l) {
            // Each line takes five numbers: the first 800 to 804, the second 805 to 809, with the
            // angle last.
            const int b = 800 + 5 * l;
            point(b, l ? "Line 2" : "Line 1", false, "X1", "Y1");
            point(b + 2, " ", false, "X2", "Y2");
            r.push_back({b + 4, " ", "Angle", false});
        }
        point(810, "Inter-", true);
        // The last row is the point's Y row; its group text completes the word begun on the row
        // above.
        r[r.size() - 1].group = "section";
        break;
    case 9:
        circle(900, "Circle");
        point(903, "Line", false, "X1", "Y1");
        point(905, " ", false, "X2", "Y2");
        r.push_back({907, " ", "Angle", false});
        point(908, "Int. 1", true, "X1", "Y1");
        point(910, "Int. 2", true, "X2", "Y2");
        break;
    case 10:
        circle(1000, "Circle 1");
        circle(1003, "Circle 2");
        point(1006, "Int. 1", true, "X1", "Y1");
        point(1008, "Int. 2", true, "X2", "Y2");
        break;
    default: break;
    }
    return r;
}

int g_page = 0;          // 0 until the first opening
// The calculator whose diagram stands beside the chooser. It follows the chooser's cursor and the
// page last opened.
int g_last_calc = 2;
int g_cursor[11] = {};   // the remembered row index per page
bool g_diagram = true;

constexpr int ROW_H = 17, TOP = 5, VALUE_X = 200;
// The diagram box (work region units): over the whole entry form, which
// starts right of the separator at 366.
constexpr int BOX_LEFT = 368, BOX_TOP = 22, BOX_RIGHT = 638, BOX_BOTTOM = 400;

// The current cell as the forms show theirs: text and background swapped.
TColor CURSOR_BACK() {
    return scr_colors[SC_TEXT];
}
TColor CURSOR_TEXT() {
    return scr_colors[SC_EDIT_BACK];
}

// Whether the diagram box stands over the entry form.
bool g_box_drawn = false;

// Paints the whole page from the current state, so the main loop can call it after each key
// without tracking what changed.
void draw(int page) {
    // The box gone: the entry form under it again.
    if (!g_diagram && g_box_drawn) {
        scr_set_viewport(region_work);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
        if (active_MB_menu_id >= 0 && MenuB_menu[active_MB_menu_id].menu_in_use) mb_draw_menu(MB_MODE_FULL, 0);
    }
    // Set again further down if the diagram is drawn this time.
    g_box_drawn = false;
    // Math help takes the left of the screen (the list's or the picture's
    // place) and leaves the entry form beside it.
    scr_set_viewport(vtx_main_region());
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(0, 0, 365, vtx_main_region().bottom - vtx_main_region().top);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(0, 0);
    mlgt_draw_text(tr(TITLES[page]), 183, TOP, 1);
    mlgt_set_text_justify(-1, 0);
    int y = TOP + 2 * ROW_H;
    if (page == 1) {
        for (int i = 0; i < 9; ++i, y += ROW_H) {
            char key[16];
            std::snprintf(key, sizeof key, "F%d", i + 1);
            const bool cur = g_cursor[1] == i;
            if (cur) {
                SetFillColor(CURSOR_BACK());
                scr_rect(48, y - 1, 300, y + ROW_H - 2, 1);
            }
            mlgt_set_colors(cur ? CURSOR_TEXT() : scr_colors[SC_TEXT],
                            cur ? CURSOR_BACK() : scr_colors[SC_BACKGROUND]);
            mlgt_draw_text(key, 50, y, 1);
            mlgt_draw_text(tr(NAMES[i]), 90, y, 1);
        }
    } else {
        if (page == 8 || page == 9) {
            mlgt_draw_text(tr("* Given (Space to Toggle)"), 150, TOP + ROW_H, 1);
        }
        const std::vector<row_def> rows = rows_of(page);
        // Units code 20 shows four decimals, other codes three.
        const int d = vtx_units_code() == 20 ? 4 : 3;
        for (size_t i = 0; i < rows.size(); ++i, y += ROW_H) {
            const row_def& r = rows[i];
            // Result rows stay blank until the solver reports them as shown; the two triangle
            // pages show theirs from the start, as a number or as Unknown.
            const bool shown = !r.result || mh_result_row_shown(r.row) || page == 2 || page == 3;
            const bool cur = static_cast<int>(i) == g_cursor[page];
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            mlgt_draw_text(tr(r.group), 10, y, 1);
            mlgt_draw_text(tr(r.label), 90, y, 1);
            mlgt_draw_text(":", 160, y, 1);
            char value[40] = "";
            if (shown) {
                if (mh_known(r.row)) {
                    // A value that rounds to zero shows without a sign.
                    double v = mh_value[r.row];
                    // With three decimals the limit is 0.0005, so -0.0004 prints as 0.000 and not
                    // as -0.000. The stored value keeps its digits.
                    if (std::fabs(v) < 0.5 * std::pow(10.0, -d)) v = 0.0;
                    std::snprintf(value, sizeof value, "%.*f", d, v);
                }
                else std::snprintf(value, sizeof value, "%s", tr("Unknown"));
            }
            if (cur) {
                SetFillColor(CURSOR_BACK());
                scr_rect(VALUE_X - 2, y - 1, VALUE_X + 100, y + ROW_H - 2, 1);
                mlgt_set_colors(CURSOR_TEXT(), CURSOR_BACK());
            }
            mlgt_set_text_justify(1, 0);
            mlgt_draw_text(value, VALUE_X + 96, y, 1);
            mlgt_set_text_justify(-1, 0);
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            // On the triangle pages the offsets 2, 5 and 8 are the angles, for example 202, 205
            // and 208, and get a degree sign. On other pages these offsets can be radii or
            // coordinates, hence the page test.
            if (r.row % 100 == 2 || r.row % 100 == 5 || r.row % 100 == 8)
                if (page <= 3) mlgt_draw_text("\xB0", VALUE_X + 102, y, 1);
            if (vtx_mh_is_given(r.row)) mlgt_draw_text("*", VALUE_X + 112, y, 1);
        }
        mlgt_set_text_justify(0, 0);
        y += ROW_H / 2;
        const std::string line = mh_solution_line(page);
        if (!line.empty()) mlgt_draw_text(line.c_str(), 183, y, 1);
        if (!mh_page_message[page].empty()) mlgt_draw_text(mh_page_message[page].c_str(), 183, y + 2 * ROW_H, 1);
        mlgt_set_text_justify(-1, 0);
    }
    if (g_diagram) {
        scr_set_viewport(region_work);
        g_box_drawn = true;
        // The chooser has no diagram of its own and previews the calculator under its cursor.
        const int diagram_page = page == 1 ? g_last_calc : page;
        // Framed twice: the outer frame in the background colour, the
        // inner one a unit inside in the text colour.
        SetDrawColor(scr_colors[SC_BACKGROUND]);
        gr_rect_color(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, scr_colors[SC_BACKGROUND], 0);
        SetDrawColor(scr_colors[SC_TEXT]);
        gr_rect_color(BOX_LEFT + 1, BOX_TOP + 1, BOX_RIGHT - 1, BOX_BOTTOM - 1, scr_colors[SC_TEXT], 0);
        mh_draw_diagram(diagram_page, BOX_LEFT + 3, BOX_TOP + 3, BOX_RIGHT - 3, BOX_BOTTOM - 3);
    }
    softkey_clear_all();
    if (page != 1) {
        const char* captions[10] = {"\\Prev\\Soln",  "\\Next\\Soln", "\\Clear\\All",     "\\Prev\\Solver",
                                    "\\Next\\Solver", "\\Hide\\Math", "\\Copy\\<<<",      "\\Copy\\>>>",
                                    "\\Graphic\\On/Off", nullptr};
        for (int i = 0; i < 9; ++i)
            softkey_set_cell(i + 1, tr(captions[i]), scr_colors[SC_SOFTKEY_TEXT], scr_colors[SC_MENU_CELL],
                             scr_colors[SC_FRAME]);
    }
    UpdateScreen();
}

// An edit of the current row starting with the typed key; true when a value
// was accepted.
bool edit_row(int page, int first_key) {
    const std::vector<row_def> rows = rows_of(page);
    const row_def& r = rows[g_cursor[page]];
    // Computed rows are refused here, before the input field opens.
    if (r.result || (page == 2 && r.row == 202)) {
        show_message(tr("@ERR_INVALID_KEY"), 300);
        return false;
    }
    char text[16] = "";
    // The key that opened the edit becomes the first character of the text; 0, as sent for Enter,
    // starts with an empty field.
    if (first_key) {
        text[0] = static_cast<char>(first_key);
        text[1] = 0;
    }
    get_string_add_exit_key(K_ENTER);
    get_string_add_exit_key(K_ESC);
    get_string_add_exit_key(K_UP);
    get_string_add_exit_key(K_DOWN);
    // Has to match the layout in draw, or the input field misses its row: cursor 3 gives 5 + 34 +
    // 51 = 90.
    const int y = TOP + 2 * ROW_H + ROW_H * g_cursor[page];
    scr_set_viewport(vtx_main_region());
    const int end = get_string(text, "###########", VALUE_X, y, nullptr, nullptr);
    // Esc drops the text; Enter, Up and Down go on to accept it.
    if (end == K_ESC) return false;
    char* stop = nullptr;
    double value = std::strtod(text, &stop);
    // strtod leaves stop at the start when it finds no number, which covers an empty text too.
    // Infinity and NaN are refused before they can reach the solver.
    if (stop == text || !std::isfinite(value)) {
        show_message(tr("@ERR_INVALID_VALUE"), 2000);
        return false;
    }
    // The check gets the value by address, so what is stored below is the number as the check
    // leaves it.
    if (mh_check_value(r.row, &value) != 0) return false;
    mh_value[r.row] = value;
    mh_recompute(r.row);
    return true;
}

void move(int page, int step) {
    const int n = page == 1 ? 9 : static_cast<int>(rows_of(page).size());
    // Adding n before the remainder keeps the result from going negative: on a page of ten rows,
    // up from row 0 gives (0 - 1 + 10) % 10 = 9.
    g_cursor[page] = (g_cursor[page] + step + n) % n;
    if (page == 1) g_last_calc = g_cursor[1] + 2;
}

} // namespace

// Draws, waits and acts until a key closes the window. The result turns 1 on F8 alone; value may
// be null, in which case F7 refuses and F8 copies nothing.
int vm_math_help(double* value) {
    {
        // Values are read once a run and solved at the fine tolerance.
        mh_load_once();
    }
    if (g_page == 0) g_page = 1;
    int result = 0;
    for (bool open = true; open;) {
        draw(g_page);
        int key = 0;
        wait_for_key(&key);
        if (key == 0) continue;
        if (g_page == 1) {
            if (key >= K_F1 && key <= K_F1 + 8) {
                // F1 opens page 2 and F9 page 10.
                g_page = key - K_F1 + 2;
            } else if (key == K_ENTER) {
                g_page = g_cursor[1] + 2;
            } else if (key == K_UP || key == K_DOWN) {
                move(1, key == K_UP ? -1 : 1);
            } else if (key == K_ESC) {
                open = false;
            } else {
                show_message(tr("@ERR_INVALID_KEY"), 300);
            }
            if (g_page != 1) g_last_calc = g_page;
            continue;
        }
        const std::vector<row_def> rows = rows_of(g_page);
        const int row = rows[g_cursor[g_page]].row;
        switch (key) {
        // Esc leads back to the chooser first; a second Esc there closes the window.
        case K_ESC: g_page = 1; break;
        case K_UP: move(g_page, -1); break;
        case K_DOWN: move(g_page, 1); break;
        case K_ENTER: edit_row(g_page, 0); break;
        case K_SPACE: mh_toggle_given(row); mh_modified = 1; break;
        case K_F1: vtx_mh_show_solution(g_page, mh_solution_index[g_page] - 1); break;
        case K_F2: vtx_mh_show_solution(g_page, mh_solution_index[g_page] + 1); break;
        case K_F3: mh_clear_all(g_page); g_cursor[g_page] = 0; break;
        // F4 and F5 run round the calculators 2 to 10 and pass over the chooser: back from 2 is
        // 10, on from 10 is 2.
        case K_F4: g_page = g_page <= 2 ? 10 : g_page - 1; g_last_calc = g_page; break;
        case K_F5: g_page = g_page >= 10 ? 2 : g_page + 1; g_last_calc = g_page; break;
        case K_F6: open = false; break;
        case K_F7: {
            // The form's value into the current cell.
            double v = value ? *value : MH_UNKNOWN;
            // The tests run from left to right, so the range check is not reached without a finite
            // number or on a result row.
            if (!value || !std::isfinite(v) || rows[g_cursor[g_page]].result || mh_check_value(row, &v) != 0) {
                show_message(tr("Invalid value.  Cannot copy."), 2000);
                break;
            }
            mh_value[row] = v;
            mh_recompute(row);
            move(g_page, 1);
            break;
        }
        case K_F8:
            // An unknown cell keeps the window open, so the form's value is not overwritten by a
            // placeholder.
            if (!mh_known(row)) {
                show_message(tr("Unknown value.  Cannot copy."), 2000);
                break;
            }
            if (value) *value = mh_value[row];
            result = 1;
            open = false;
            break;
        case K_F9: g_diagram = !g_diagram; break;
        default:
            // Characters that can begin a number open the edit and are passed on as its first
            // character.
            if ((key >= '0' && key <= '9') || key == '-' || key == '.' || key == '+') edit_row(g_page, key);
            else show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        }
    }
    vtx_mh_save();
    // The whole work region is cleared below and the box with it; a flag left set would make a
    // later draw repaint the form under a box that is gone.
    g_box_drawn = false;
    softkey_clear_all();
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    return result;
}

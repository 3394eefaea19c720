// Math help beside the entry form, driven with keys through the real entry
// screen: the focus moving between math help and the form, both copies (an
// accepted one, one the check refuses, an unknown value), reopening on the
// next operation, Hide keeping the page; and the diagram's geometry.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zph10/executive/cnc_stream.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_diagram.h"
#include "zph10/vantorix/mathhelp_pages.h"
#include "zph10/vantorix/tests/screen_fixture.h"
#include "zph10/vantorix/math_help_menu.h"
#include "zph10/vantorix/entry_forms.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/entry_screen.h"

namespace {

constexpr int Q_F(int n) {
    return 0x01000030 + n - 1;
}
constexpr int Q_PGDN = 0x01000017, Q_SPACE = ' ';

struct MathHelpScreen : VtxScreenFixture {
    vtx_operation* ops[2] = {};
    // Key waits seen with math help open: (active menu, page, math help's
    // current row, form's current row, which cells are framed).
    struct wait_t {
        bool open;
        int active, page, mh_row, form_row;
        bool mh_framed, form_framed;
    };
    std::vector<wait_t> waits;
    bool started = false;

    void SetUp() override {
        VtxScreenFixture::SetUp();
        std::filesystem::create_directories(root.path("c/zph10"));
        cncreg_set_home_directory("c:\\zph10\\");
        append(VTX_HEADER);
        ops[0] = append(VTX_LINEAR);
        ops[1] = append(VTX_LINEAR);
        for (vtx_operation* op : ops) {
            vp_set_f64(op, line_p::FEEDRATE, 10.0);
            vp_set_i16(op, line_p::FEEDRATE_MODE, 2);
        }
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        mh_load_once();
        for (int page = 2; page <= 10; ++page)
            mh_clear_all(page);
        vtx_reopen_math_help = 0;
        on_key_wait = [this] { note_wait(); };
    }
    void TearDown() override {
        cncreg_set_home_directory("");
        VtxScreenFixture::TearDown();
    }

    static bool framed(int menu) {
        const MB_menu_anchor& m = MenuB_menu[menu];
        for (const auto& row : m.rows)
            for (const auto& c : row->row_cells)
                if (row->row_id == m.cur_row_id && c->cell_id == m.cur_cell_id)
                    return (c->attribs & MB_ATTR_FRAMED) != 0;
        return false;
    }
    void note_wait() {
        // A refusal's own wait is no menu's.
        if (MessageForm && MessageForm->visible()) return;
        if (!vtx_math_help_is_open()) {
            waits.push_back({false, active_MB_menu_id, 0, 0, 0, false, false});
            return;
        }
        waits.push_back({true, active_MB_menu_id, vtx_mh_page(), MenuB_menu[VTX_MATH_HELP_MENU_ID].cur_row_id,
                         MenuB_menu[VTX_MENU_FORM].cur_row_id, framed(VTX_MATH_HELP_MENU_ID),
                         framed(VTX_MENU_FORM)});
        // Every test starts on the chooser, whichever page the last opening
        // left open.
        if (!started && vtx_mh_page() != 1) script.push_front({Q_ESC, 0});
        started = true;
    }
    // The entry screen for operation i (block i + 2).
    int edit(int i) {
        vtx_current_block = i + 2;
        if (vtx_edited_op) vtx_op_free(vtx_edited_op);
        vtx_edited_op = vtx_op_duplicate(ops[i]);
        return vtx_oped_edit(0);
    }
    double edited(int offset) const { return vp_f64(vtx_edited_op, offset); }
    std::string saved_file() const {
        std::ifstream in(root.path("c/zph10/mathhelp.dat"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Right hands the focus to the form and Left takes it back; the side without
// the focus keeps its cell framed. F8 copies math help's value into the
// form's field and steps both cursors; an unknown value changes nothing; F7
// copies the form's value into math help, and a value math help's check
// refuses leaves its cell as it was.
TEST_F(MathHelpScreen, FocusMovesBetweenMathHelpAndTheFormAndValuesCopyBothWays) {
    vp_set_f64(ops[0], line_p::END + 8, 95.0); // Y: too large an angle
    keys({Q_F(6), Q_F(1), Q_HOME});
    type("3");
    keys({Q_ENTER, Q_RIGHT});              // A X = 3; the cursor on A Y (unknown)
    keys({Q_F(8), ' '});                    // unknown: nothing copied, math help steps to A's angle
    keys({Q_LEFT, Q_UP, Q_UP, Q_RIGHT});    // back on A X
    keys({Q_F(8)});                         // X = 3; form on Y, math help on A Y
    keys({Q_LEFT, Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN, Q_RIGHT}); // B's angle
    keys({Q_F(7), ' '});                    // 95 refused as an angle
    keys({Q_LEFT, Q_UP, Q_RIGHT});          // B Y
    keys({Q_F(7)});                         // B Y = 95; form on Z, math help on B's angle
    keys({Q_ESC, Q_ESC, Q_ESC, Q_F(10)});   // focus back, the chooser, closed; accepted
    EXPECT_EQ(edit(0), VK_F10);
    EXPECT_EQ(edited(line_p::END), 3.0);
    EXPECT_EQ(edited(line_p::END + 8), 95.0);
    EXPECT_EQ(mh_value[200], 3.0);
    EXPECT_EQ(mh_value[204], 95.0);
    EXPECT_FALSE(mh_known(205));
    EXPECT_TRUE(saw_message("Unknown value.  Cannot copy."));
    EXPECT_TRUE(saw_message("Angle must be less than 90"));
    EXPECT_TRUE(saw_message("Invalid value.  Cannot copy."));
    EXPECT_FALSE(vtx_math_help_is_open());
    // Closing saved the values.
    EXPECT_NE(saved_file().find("RIGHT_B_Y ="), std::string::npos);

    // Both focuses were seen, each with the other side's cell framed; the
    // form's cursor came to Z (row 102) after the last copy.
    bool saw_form_focus = false, saw_mh_focus = false;
    for (const wait_t& w : waits) {
        if (!w.open) continue;
        if (w.active == VTX_MENU_FORM) {
            saw_form_focus = true;
            EXPECT_TRUE(w.mh_framed) << w.mh_row;
            EXPECT_FALSE(w.form_framed);
        } else if (w.active == VTX_MATH_HELP_MENU_ID) {
            saw_mh_focus = true;
            EXPECT_TRUE(w.form_framed) << w.form_row;
            EXPECT_FALSE(w.mh_framed);
        }
    }
    EXPECT_TRUE(saw_form_focus);
    EXPECT_TRUE(saw_mh_focus);
    bool z_after_copy = false;
    for (const wait_t& w : waits)
        z_after_copy = z_after_copy || (w.form_row == 102 && w.mh_row == 205);
    EXPECT_TRUE(z_after_copy);
}

// A form field with a check of its own: Copy >>> goes through that check
// and, accepted, through the field's modified handler; refused, the field
// keeps its value and its handler does not run.
int g_checks = 0, g_modified = 0;
void x_up_to_10(int32_t cell_id, int32_t row_id) {
    ++g_checks;
    if (mb_get_cell_double(cell_id, row_id) <= 10) mb_clear_edit_request();
}
void x_modified(int32_t, int32_t) {
    ++g_modified;
}

TEST_F(MathHelpScreen, CopyIntoTheFormRunsTheFieldsCheckAndHandlers) {
    g_checks = g_modified = 0;
    bool installed = false;
    on_key_wait = [this, &installed] {
        note_wait();
        MB_menu_anchor& form = MenuB_menu[VTX_MENU_FORM];
        if (!form.menu_in_use || installed) return;
        for (auto& row : form.rows)
            for (auto& c : row->row_cells)
                if (row->row_id == 100 && c->cell_id == VTX_CELL_VALUE) c->check_handler = x_up_to_10;
        form.cell_mod_handler_assoc_anchor.insert(form.cell_mod_handler_assoc_anchor.begin(),
                                                  mb_cell_mod_assoc{VTX_CELL_VALUE, 100, x_modified});
        installed = true;
    };
    keys({Q_F(6), Q_F(1), Q_HOME});
    type("12");
    keys({Q_ENTER, Q_UP, Q_RIGHT, Q_F(8)}); // 12: refused
    keys({Q_LEFT, Q_UP});
    type("7");
    keys({Q_ENTER, Q_UP, Q_RIGHT, Q_F(8)}); // 7: taken
    keys({Q_F(6), Q_F(10)});                // Hide from the form; accepted
    EXPECT_EQ(edit(0), VK_F10);
    EXPECT_EQ(edited(line_p::END), 7.0);
    EXPECT_EQ(g_checks, 2); // both copies
    EXPECT_EQ(g_modified, 1);
    EXPECT_TRUE(saw_message("Invalid value.  Cannot copy."));
    EXPECT_FALSE(vtx_math_help_is_open());
    EXPECT_EQ(vtx_mh_close_key(), VK_F6);
}

// Leaving the form while math help is open opens math help again on the
// next operation, on the same page, with the focus in the form; Hide keeps
// the page and its cursor for the next opening. F4 and F5 step round the
// calculators.
TEST_F(MathHelpScreen, ReopensOnTheNextOperationAndHideKeepsThePage) {
    keys({Q_F(6), Q_F(1), Q_HOME, Q_F(4)}); // Right Triangle, back round to the last calculator
    keys({Q_F(5), Q_DOWN, Q_DOWN, Q_RIGHT, Q_PGDN});
    EXPECT_EQ(edit(0), VK_PGDN);
    EXPECT_FALSE(vtx_math_help_is_open());
    EXPECT_EQ(vtx_reopen_math_help, 1);
    EXPECT_EQ(vtx_mh_close_key(), VK_PGDN);
    ASSERT_FALSE(waits.empty());
    bool saw_page_10 = false;
    for (const wait_t& w : waits)
        saw_page_10 = saw_page_10 || w.page == 10;
    EXPECT_TRUE(saw_page_10);

    // The next operation: open at once, the focus in the form.
    waits.clear();
    keys({Q_ESC, Q_F(6)}); // the focus back to math help; Hide
    keys({Q_F(6), Q_SPACE}); // the entry screen's F6 again: the same page and row
    keys({Q_ESC, Q_ESC, Q_ESC});
    EXPECT_EQ(edit(1), VK_ESC);
    EXPECT_EQ(vtx_reopen_math_help, 0);
    size_t first = 0;
    while (first < waits.size() && !waits[first].open)
        ++first;
    ASSERT_LT(first, waits.size());
    EXPECT_EQ(waits[first].active, VTX_MENU_FORM);
    EXPECT_EQ(waits[first].page, 2);
    EXPECT_EQ(waits[first].mh_row, 202);
    // After Hide and F6: math help with the focus, on row 202 again.
    bool reopened = false;
    for (size_t i = 1; i < waits.size(); ++i)
        reopened = reopened || (waits[i].open && waits[i].active == VTX_MATH_HELP_MENU_ID &&
                                waits[i].page == 2 && waits[i].mh_row == 202 && !waits[i - 1].open);
    EXPECT_TRUE(reopened);
    // Space on the right angle at A changes nothing: it stays given.
    EXPECT_TRUE(vtx_mh_is_given(202));
}

// The form's cursor steps to the next value row for a copy, over rows with
// negative ids (the feedrate's), and stays on the last value row rather
// than wrap round to the first.
TEST_F(MathHelpScreen, CopyStepsTheFormCursorOverLabelRowsWithoutWrapping) {
    vtx_edited_op = vtx_op_duplicate(ops[0]);
    vtx_menu_push(VTX_MENU_FORM, 2);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    vm_obld_build_form(vtx_edited_op, 0);
    const struct {
        int from, direction, to;
    } cases[] = {{100, 1, 101}, {102, 1, 120}, {192, 1, 192}, {192, -1, 110}, {100, -1, 100}};
    for (const auto& c : cases) {
        mb_set_current_cell(VTX_CELL_VALUE, c.from);
        vtx_form_step_row(c.direction);
        int32_t cell = 0, row = 0;
        mb_get_current_cell(&cell, &row);
        EXPECT_EQ(row, c.to) << c.from << " " << c.direction;
        EXPECT_EQ(vtx_form_row_valid(), true);
    }
    mb_set_current_cell(VTX_CELL_VALUE, -131);
    EXPECT_FALSE(vtx_form_row_valid());
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_FORM);
}

TEST(MathHelpDiagram, FitStaysFiniteForGeometryOfNoSize) {
    const mh_transform point = mh_fit(3, 3, 3, 3, 0, 0, 200, 200);
    EXPECT_TRUE(std::isfinite(point.scale));
    EXPECT_GT(point.scale, 0);
    const int x = mh_sx(point, 3);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 200);
    // A level line fills 90 per cent of the width and sits in the middle.
    const mh_transform level = mh_fit(0, 5, 10, 5, 0, 0, 210, 110);
    EXPECT_NEAR(level.scale, 0.9 * 200 / 10, 1e-12);
    EXPECT_EQ(mh_sy(level, 5), 50);
    // Far apart and close together: the limiting direction is 90 per cent.
    for (double size : {1e-6, 1.0, 1e6}) {
        const mh_transform t = mh_fit(0, 0, size, size / 2, 0, 0, 110, 110);
        EXPECT_NEAR(mh_sx(t, size) - mh_sx(t, 0), 90, 1);
    }
}

// The right-angle mark closes a small square at A whatever the triangle's
// orientation and size: its sides lie on AB and AC, it is as long as the
// smaller of half of AC and a tenth of the longer leg.
TEST(MathHelpDiagram, RightAngleMarkIsASquareOnBothLegs) {
    for (double scale : {0.001, 1.0, 250.0})
        for (int deg = 0; deg < 360; deg += 37)
            for (double ab_over_ac : {0.75, 1.0, 25.0}) {
                SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(deg) + " " + std::to_string(ab_over_ac));
                const double r = deg * M_PI / 180, ac = 4 * scale, ab = ac * ab_over_ac;
                const tg_pnt a{-3 * scale, 7 * scale};
                const tg_pnt b{a.x + ab * std::cos(r + M_PI / 2), a.y + ab * std::sin(r + M_PI / 2)};
                const tg_pnt c{a.x + ac * std::cos(r), a.y + ac * std::sin(r)};
                tg_pnt p1, q, p2;
                ASSERT_TRUE(mh_right_angle_mark(a, b, c, &p1, &q, &p2));
                const double size = std::min(0.5 * ac, 0.1 * std::max(ab, ac));
                const double tol = 1e-9 * scale;
                EXPECT_NEAR(std::hypot(p1.x - a.x, p1.y - a.y), size, tol);
                EXPECT_NEAR(std::hypot(p2.x - a.x, p2.y - a.y), size, tol);
                // p1 on AB, p2 on AC (cross products vanish), q the far corner.
                EXPECT_NEAR((p1.x - a.x) * (b.y - a.y) - (p1.y - a.y) * (b.x - a.x), 0, tol * ab);
                EXPECT_NEAR((p2.x - a.x) * (c.y - a.y) - (p2.y - a.y) * (c.x - a.x), 0, tol * ac);
                EXPECT_NEAR(std::hypot(q.x - a.x, q.y - a.y), size * std::sqrt(2.0), tol);
                EXPECT_NEAR(std::hypot(q.x - p1.x, q.y - p1.y), size, tol);
            }
    tg_pnt p1, q, p2;
    EXPECT_FALSE(mh_right_angle_mark({1, 1}, {1, 1}, {3, 1}, &p1, &q, &p2));
}

TEST(MathHelpDiagram, LabelsSitOutsideTheTriangle) {
    struct Case {
        double x, y;
        int dx, dy;
    };
    // The box 0..10 by 0..5.
    const Case cases[] = {
        {0, 5, -12, -16}, // leftmost and highest: left and up
        {10, 0, 8, 2},    // rightmost and lowest
        {0, 0, -12, 2},   {10, 5, 8, -16},
        {4, 2, 0, 0},     // inside: on the point
        {0.00004, 2, -12, 0}, // within half the unit tolerance of the edge
    };
    for (const Case& c : cases) {
        int dx = 99, dy = 99;
        mh_label_offset(c.x, c.y, 0, 0, 10, 5, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.x << "," << c.y;
        EXPECT_EQ(dy, c.dy) << c.x << "," << c.y;
    }
    // A box of no width: both sides apply.
    int dx = 0, dy = 0;
    mh_label_offset(3, 3, 3, 0, 3, 5, &dx, &dy);
    EXPECT_EQ(dx, -4);
}

} // namespace

// The run loop with scripted keys: navigation, leaving, Enter on single and
// choice cells, choice keys and cell-modified handlers.
#include "zph10/screen/tests/menu_test_fixture.h"

namespace {

struct MenuRun : MenuFixture {
    // A grid: row 1 three value cells, row 2 a hidden row, row 3 two value
    // cells under the first two of row 1, row 4 a label only.
    double v[6] = {1, 2, 3, 4, 5, 6};
    double hidden_value = 0;
    void build_grid() {
        mb_select_menu(32);
        mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
        mb_add_standard_keys();
        mb_add_row(1);
        for (int c = 0; c < 3; ++c) {
            mb_add_cell(c, 80, 3, 0);
            mb_bind_cell_double(&v[c], 8, 2);
        }
        mb_add_row(2);
        mb_add_cell(0, 80, 3, MB_ATTR_HIDDEN);
        mb_bind_cell_double(&hidden_value, 8, 2);
        mb_add_row(3);
        for (int c = 0; c < 2; ++c) {
            mb_add_cell(c, 80, 3, 0);
            mb_bind_cell_double(&v[3 + c], 8, 2);
        }
        mb_add_row(4);
        mb_add_cell(0, 200, 1, 0x30);
        char* label = const_cast<char*>("Notes");
        mb_bind_cell_string(label, 0);
    }
    std::pair<int, int> current() {
        int32_t c, r;
        mb_get_current_cell(&c, &r);
        return {c, r};
    }
    std::pair<int, int> run_from(int cell, int row, std::initializer_list<int> qt_keys) {
        mb_set_current_cell(cell, row);
        keys(qt_keys);
        keys({Q_ESC});
        mb_run_menu();
        EXPECT_EQ(mb_get_exit_key(), 27);
        return current();
    }
};

TEST_F(MenuRun, NavigationWrapsAndSkipsUnselectableRows) {
    build_grid();
    using P = std::pair<int, int>;
    EXPECT_EQ(run_from(2, 1, {Q_RIGHT}), P(0, 3)) << "Right from the end of a row";
    EXPECT_EQ(run_from(1, 3, {Q_RIGHT}), P(0, 1)) << "Right on the last cell wraps";
    EXPECT_EQ(run_from(0, 1, {Q_LEFT}), P(1, 3)) << "Left on the first cell goes to the last";
    EXPECT_EQ(run_from(0, 1, {Q_BACKTAB}), P(1, 3));
    EXPECT_EQ(run_from(1, 1, {Q_DOWN}), P(1, 3)) << "the hidden row is skipped";
    EXPECT_EQ(run_from(2, 1, {Q_DOWN}), P(1, 3)) << "nearest centre";
    EXPECT_EQ(run_from(0, 1, {Q_UP}), P(0, 3)) << "Up from the first row wraps to the last";
    EXPECT_EQ(run_from(1, 3, {Q_DOWN}), P(1, 1)) << "Down from the last row wraps";
    EXPECT_EQ(run_from(1, 3, {Q_HOME}), P(0, 1));
    EXPECT_EQ(run_from(0, 1, {Q_END}), P(1, 3));
    EXPECT_EQ(run_from(0, 1, {Q_TAB, Q_TAB}), P(2, 1));
    EXPECT_TRUE(messages.empty());
}

void clear_and_leave(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

int enter_count = 0;
void count_enter(int32_t, int32_t) {
    ++enter_count;
}

TEST_F(MenuRun, ExitKeysInvalidKeysAndEnterHandlers) {
    build_grid();
    mb_add_key(324, "Done", clear_and_leave);
    mb_set_current_cell(0, 1);
    mb_set_cell_enter_handler(count_enter); // the cell last made current
    enter_count = 0;
    keys({Q_F10});
    mb_run_menu();
    EXPECT_EQ(mb_get_exit_key(), 0) << "the handler cleared the key before leaving";
    EXPECT_EQ(enter_count, 1);

    // Setting the current cell again makes the enter handler due again.
    mb_set_current_cell(0, 1);
    type("x"); // not a key a number cell takes
    keys({Q_ESC});
    mb_run_menu();
    EXPECT_EQ(enter_count, 2);
    EXPECT_TRUE(saw_message("Invalid key"));
    EXPECT_EQ(mb_get_exit_key(), 27);
    EXPECT_EQ(form->Captions[9], "Done") << "the menu's F10 label";
}

TEST_F(MenuRun, MenuWithoutSelectableCellsPassesArrowsToInvalidKey) {
    mb_select_menu(24);
    mb_create_menu(region_body, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    mb_add_cell(0, 200, 1, 0x30);
    char* text = const_cast<char*>("Nothing to select");
    mb_bind_cell_string(text, 0);
    keys({Q_DOWN, Q_ESC});
    mb_run_menu();
    EXPECT_TRUE(saw_message("Invalid key"));
    EXPECT_EQ(mb_get_exit_key(), 27);
}

struct edit_log {
    static inline std::vector<int> requests;
};
void note_request(int32_t, int32_t) {
    edit_log::requests.push_back(mb_get_edit_end_key());
}
void no_edit(int32_t, int32_t) {
    edit_log::requests.push_back(MenuB_menu[active_MB_menu_id].edit_request);
    mb_clear_edit_request();
}

TEST_F(MenuRun, EnterEditsASingleCellAndMovesOnFromAChoiceCell) {
    // One entry field: Enter starts the edit as End (from the current value).
    mb_select_menu(10);
    mb_create_menu(region_body, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    double d = 1.5;
    mb_add_cell(0, 80, 1, 0);
    mb_bind_cell_double(&d, 6, 2);
    MenuB_menu[10].rows[0]->row_cells[0]->edit_handler = no_edit;
    edit_log::requests.clear();
    keys({Q_ENTER, Q_ESC});
    mb_run_menu();
    ASSERT_EQ(edit_log::requests.size(), 1u);
    EXPECT_EQ(edit_log::requests[0], 335);

    // Two: a choice cell passes Enter on as Tab.
    mb_destroy_menu();
    mb_select_menu(10);
    mb_create_menu(region_body, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    uint8_t bits = 0;
    mb_add_cell(0, 80, 1, 0);
    mb_bind_cell_bits_uchar(&bits);
    mb_add_cell(1, 80, 1, 0);
    mb_bind_cell_double(&d, 6, 2);
    MenuB_menu[10].rows[0]->row_cells[1]->edit_handler = no_edit;
    mb_set_current_cell(0, 1);
    edit_log::requests.clear();
    keys({Q_ENTER, Q_ENTER, Q_ESC});
    mb_run_menu();
    EXPECT_EQ(current(), std::make_pair(1, 1));
    EXPECT_EQ(edit_log::requests, std::vector<int>{13}) << "with two cells Enter stays Enter";
}

TEST_F(MenuRun, TabAndShiftTabEndAnEditAndMoveTheCursor) {
    build_grid();
    for (int c = 0; c < 3; ++c)
        MenuB_menu[32].rows[0]->row_cells[c]->after_edit_handler = note_request;
    edit_log::requests.clear();
    mb_set_current_cell(0, 1);
    type("7");
    keys({Q_TAB}); // taken; on to the next cell
    type("8");
    keys({Q_TAB});
    type("9");
    keys({Q_TAB}, UI_QT_SHIFT); // Shift+Tab: taken; back one cell
    type("5");
    keys({Q_BACKTAB}, UI_QT_SHIFT); // Backtab, as a keyboard sends Shift+Tab
    keys({Q_ESC});
    mb_run_menu();
    EXPECT_EQ(mb_get_cell_double(0, 1), 7.0);
    EXPECT_EQ(mb_get_cell_double(1, 1), 5.0);
    EXPECT_EQ(mb_get_cell_double(2, 1), 9.0);
    EXPECT_EQ(edit_log::requests, (std::vector<int>{9, 9, 271, 271}))
        << "keys that ended the edits";
    EXPECT_EQ(current(), std::make_pair(0, 1));
    EXPECT_EQ(mb_get_exit_key(), 27);
    EXPECT_TRUE(messages.empty());
}

std::vector<std::pair<int, int>> modified_cells;
void note_modified(int32_t c, int32_t r) {
    modified_cells.emplace_back(c, r);
}

TEST_F(MenuRun, ChoiceKeysStepWrapAndRunCellModifiedHandlers) {
    mb_select_menu(33);
    mb_create_menu(region_body, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    int16_t bits = 0x0010; // field at bits 4..5 holds 1
    mb_add_cell(0, 120, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_bits_short(&bits);
    mb_set_cell_bitfield(4, 2);
    mb_add_label_value_bits_short(0, "Off");
    mb_add_label_value_bits_short(1, "Slow");
    mb_add_label_value_bits_short(-1, "Fast");
    mb_add_cell_cycle_key(318, "Next");
    mb_add_cell_mod_handler(0, MB_ANY_ID, note_modified);
    modified_cells.clear();
    keys({' ', ' ', Q_F1 + 3, Q_ESC});
    mb_run_menu();
    EXPECT_EQ(bits, 0x0010) << "Slow -> Fast -> Off -> Slow";
    // Loading at the bind, three steps: the handler ran for each pass that found the cell modified.
    ASSERT_GE(modified_cells.size(), 3u);
    EXPECT_EQ(modified_cells.back(), std::make_pair(0, 1));

    // A program change of the variable shows at the next refresh and counts as a modification.
    modified_cells.clear();
    bits = 0x0030;
    keys({Q_ESC});
    mb_run_menu();
    EXPECT_EQ(mb_get_cell_short(0, 1), -1);
    EXPECT_EQ(modified_cells.size(), 1u);
}

} // namespace

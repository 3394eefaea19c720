// Building menus, cell values with bit fields, and the text each value shows.
#include "zph10/screen/tests/menu_test_fixture.h"

namespace {

// Exercises the menu engine on small menus built in slot 31 of a shown test window, and compares
// cell copies, bound variables, formatted texts and drawn pixels. Set-up selects and creates an
// empty menu, so the tests only add rows, cells and bindings. Building calls act on the row and
// cell added last, which makes their order matter. Values go from a variable into the cell's copy
// by binding, loading or redrawing, and come back by a bulk store or, for write-through cells,
// directly from the setter.
struct MenuEngine : MenuFixture {
    void SetUp() override {
        MenuFixture::SetUp();
        mb_select_menu(31);
        mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    }
};

// Searches the active menu by ids, not by vector positions, and formats the first match. A missing
// cell gives a marker text instead of a crash, so the caller's comparison fails readably; in that
// case *result keeps its old value.
std::string shown(int32_t cell_id, int32_t row_id, int* result = nullptr) {
    // Room for the longest string cell, 299 characters, plus the terminator.
    char text[300];
    const MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (const auto& row : m.rows)
        if (row->row_id == row_id)
            for (const auto& c : row->row_cells)
                if (c->cell_id == cell_id) {
                    const int r = mb_format_cell_value(c.get(), text);
                    if (result) *result = r;
                    return text;
                }
    return "<no cell>";
}

TEST_F(MenuEngine, BuildingAndQueries) {
    double a = 1, b = 2;
    mb_add_row(5);
    mb_add_cell(1, 50, 1, 0x30);
    EXPECT_EQ(mb_find_selectable_cell(0), -1) << "a cell without datatype is not selectable";
    mb_add_cell(2, 50, 1, 0);
    mb_bind_cell_double(&a, 6, 2);
    mb_add_row(6);
    mb_add_cell(1, 50, 1, MB_ATTR_HIDDEN);
    mb_bind_cell_double(&b, 6, 2);
    // Only cell 2 of row 5 qualifies here: cell 1 has no binding and row 6 holds just a hidden
    // cell.
    EXPECT_EQ(mb_find_selectable_cell(0), 0);
    EXPECT_EQ(mb_find_selectable_cell(1), -1) << "the hidden cell does not count";

    // A cell of row 5 made current: the next cell still goes to row 6.
    mb_set_current_cell(2, 5);
    ASSERT_EQ(mb_add_cell(7, 30, 1, 0), 0);
    int32_t cell, row;
    // Adding a cell also makes it current, which is why 7/6 is expected and not the 2/5 set
    // before.
    mb_get_current_cell(&cell, &row);
    EXPECT_EQ(cell, 7);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(mb_cell_exists(7, 6), 1);
    EXPECT_EQ(mb_cell_exists(7, 5), 0);

    // Text cells: length from the variable, capped at 299.
    char three[] = "abc";
    std::vector<char> long_text(600, 'x');
    // Leaves 599 characters, more than both the 500 asked for below and the cap.
    long_text.back() = 0;
    mb_add_row(8);
    mb_add_cell(0, 40, 1, 0);
    mb_bind_cell_string(three, 0);
    mb_add_cell(1, 40, 1, 0);
    mb_bind_cell_string(long_text.data(), 500);
    const MB_row& r8 = *MenuB_menu[31].rows.back();
    EXPECT_EQ(r8.row_cells[0]->len, 3);
    EXPECT_EQ(r8.row_cells[1]->len, 299);

    // Restarts the id counter so that the next ids are predictable. They count down from two below
    // the int32_t maximum, far from the small ids the rows get here.
    mb_text_rows_reset();
    EXPECT_EQ(mb_text_row_id(), 2147483645);
    EXPECT_EQ(mb_text_row_id(), 2147483644);
    const size_t rows = MenuB_menu[31].rows.size();
    EXPECT_EQ(mb_add_text_rows("", 200, 1, 0), 0);
    EXPECT_EQ(MenuB_menu[31].rows.size(), rows) << "an empty text adds no row";
    EXPECT_EQ(mb_add_text_rows("one two three four five six seven eight", 60, 1, 0), 0);
    ASSERT_GT(MenuB_menu[31].rows.size(), rows + 1) << "a long text wraps over several rows";
    const MB_cell& text_cell = *MenuB_menu[31].rows[rows]->row_cells[0];
    EXPECT_FALSE(text_cell.bound()) << "a text row keeps its own copy";
    EXPECT_EQ(text_cell.attribs & 0x30, 0x30u);
    // rfind with position 0 is a prefix test: it yields 0 only if the text starts with "one".
    EXPECT_EQ(std::string(text_cell.text_value()).rfind("one", 0), 0u);

    EXPECT_EQ(mb_menu_build_status(), 0);
    mb_destroy_menu();
    EXPECT_EQ(active_MB_menu_id, -1);
    EXPECT_EQ(MenuB_menu[31].menu_in_use, 0);
}

TEST_F(MenuEngine, BitFieldsAreExtractedSignExtendedAndInserted) {
    uint8_t byte = 0xA5;
    int32_t signed_bits = 0x70;
    uint32_t unsigned_bits = 0x70;
    mb_add_row(1);
    mb_add_cell(0, 50, 1, 0);
    mb_bind_cell_bits_uchar(&byte);
    // The field starts at bit 4 and is 3 bits wide, mask 0x70. Setting it after the binder, as
    // here, or before it, as for the next cell, must give the same extraction.
    mb_set_cell_bitfield(4, 3);
    mb_add_cell(1, 50, 1, 0);
    mb_set_cell_bitfield(4, 3); // before the binder
    mb_bind_cell_bits_long(&signed_bits);
    mb_add_cell(2, 50, 1, 0);
    mb_bind_cell_bits_ulong(&unsigned_bits);
    mb_set_cell_bitfield(4, 3);

    // 0xA5 is 1010 0101; bits 4 to 6 are 010, so 2.
    EXPECT_EQ(mb_get_cell_uchar(0, 1), 2);
    // The field bits are 111: -1 as a signed 3-bit number, 7 in the unsigned cell below.
    EXPECT_EQ(mb_get_cell_long(1, 1), -1);
    EXPECT_EQ(mb_get_cell_ulong(2, 1), 7u);

    mb_set_cell_uchar(0, 1, 5);
    mb_set_cell_long(1, 1, 2);
    EXPECT_EQ(byte, 0xA5) << "a plain cell keeps its copy until stored";
    mb_store_cell_values();
    // Only the field is replaced: 0xA5 without 0x70 is 0x85, and 5 shifted left by 4 adds 0x50.
    EXPECT_EQ(byte, 0xD5);
    EXPECT_EQ(signed_bits, 0x20);
    EXPECT_EQ(unsigned_bits, 0x70u);
}

TEST_F(MenuEngine, ValueTexts) {
    double pi = 3.14159, big = 12345.678;
    int32_t pos = 42, neg = -42;
    uint8_t choice = 3;
    char code[] = "ABC", label[] = "ABC";
    mb_add_row(1);
    mb_add_cell(0, 60, 3, 0);
    mb_bind_cell_double(&pi, 6, 2);
    mb_add_cell(1, 60, 3, 0);
    mb_bind_cell_double(&big, 6, 2);
    mb_add_cell(2, 60, 3, 0);
    mb_bind_cell_long(&pos, 5, 1);
    mb_add_cell(3, 60, 3, 0);
    mb_bind_cell_long(&neg, 5, 1);
    mb_add_cell(4, 60, 1, 0);
    mb_bind_cell_bits_uchar(&choice);
    mb_add_label_value_bits_uchar(1, "One");
    mb_add_cell(5, 60, 1, MB_ATTR_MASKED);
    mb_bind_cell_string(code, 3);
    mb_add_cell(6, 60, 1, MB_ATTR_MASKED | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(label, 3);
    mb_add_cell(7, 60, 1, MB_ATTR_MASKED);
    mb_bind_cell_double(&pi, 4, 1);

    int result = -1;
    EXPECT_EQ(shown(0, 1, &result), "  3.14");
    EXPECT_EQ(result, 0);
    // 12345.68 needs eight places but the field has six, so dashes fill it and the result is 2.
    EXPECT_EQ(shown(1, 1, &result), "------");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(shown(2, 1), "00042");
    // Zero filling applies to the positive value above only; a negative one is padded with blanks.
    EXPECT_EQ(shown(3, 1), "  -42");
    // The variable holds 3 while the only label belongs to 1, so a placeholder appears, again with
    // result 2. A label that is found gives 1.
    EXPECT_EQ(shown(4, 1, &result), "*?@#*! :-(");
    EXPECT_EQ(result, 2);
    mb_set_cell_uchar(4, 1, 1);
    EXPECT_EQ(shown(4, 1, &result), "One");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown(5, 1), "***");
    EXPECT_EQ(shown(6, 1), "ABC");
    // The mask covers the whole field width of 4, not just the three characters of 3.1.
    EXPECT_EQ(shown(7, 1), "****");
}

TEST_F(MenuEngine, SettersWriteThroughAndBulkStoreSkipsOwnCells) {
    int32_t through = 7, plain = 1, shown_only = 2;
    mb_add_row(1);
    mb_add_cell(0, 50, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_long(&through, 5, 0);
    mb_add_cell(1, 50, 1, 0);
    mb_bind_cell_long(&plain, 5, 0);
    mb_add_cell(2, 50, 1, MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_long(&shown_only, 5, 0);
    mb_add_cell(3, 50, 1, 0);
    mb_bind_cell_long(nullptr, 5, 0);
    mb_run_cell_mod_handlers(); // loading marked them modified

    through = 9;
    mb_set_cell_long(0, 1, 0); // the copy still holds 7: changes
    EXPECT_EQ(through, 0);
    through = 9;
    // Clears the mark left by the change from 7 to 0; otherwise the modified check below would see
    // that older change.
    mb_run_cell_mod_handlers();
    mb_set_cell_long(0, 1, 0); // same value: written, not modified
    EXPECT_EQ(through, 0);
    EXPECT_EQ(MenuB_menu[31].rows[0]->row_cells[0]->modified, 0);

    mb_set_cell_long(1, 1, 11);
    mb_set_cell_long(2, 1, 22);
    mb_set_cell_long(3, 1, 33);
    // Moves the variable away from the write-through cell's copy, which holds 0, so a bulk store
    // that wrongly included this cell would show.
    through = 44;
    mb_store_cell_values();
    EXPECT_EQ(plain, 11);
    EXPECT_EQ(shown_only, 2);
    EXPECT_EQ(through, 44);
    mb_load_cell_values();
    EXPECT_EQ(mb_get_cell_long(3, 1), 33) << "an unbound cell is skipped";
    // The variable still holds 2, so the 22 shows that loading passes over a display-only cell
    // too.
    EXPECT_EQ(mb_get_cell_long(2, 1), 22);

    // The next drawing reloads a write-through cell whose variable changed.
    mb_draw_menu(MB_MODE_REFRESH, 1);
    EXPECT_EQ(mb_get_cell_long(0, 1), 44);
}

TEST_F(MenuEngine, ChoiceStepsWrapAndStartOverOnUnknownValues) {
    uint16_t mode = 2;
    mb_add_row(1);
    mb_add_cell(0, 80, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_bits_ushort(&mode);
    mb_add_label_value_bits_ushort(0, "Off");
    mb_add_label_value_bits_ushort(2, "Low");
    mb_add_label_value_bits_ushort(5, "High");
    mb_next_cell_label_value(0, 1);
    EXPECT_EQ(mode, 5);
    mb_next_cell_label_value(0, 1);
    EXPECT_EQ(mode, 0) << "the last entry steps to the first";
    mode = 9;
    // Brings the 9 from the variable into the cell's copy; a copy still at 0 would step to 2
    // instead.
    mb_draw_menu(MB_MODE_REFRESH, 1);
    mb_next_cell_label_value(0, 1);
    EXPECT_EQ(mode, 0) << "a value without label steps to the first entry";
}

TEST_F(MenuEngine, HiddenRowMovesTheRowsBelowUp) {
    char a[] = "AAAA", b[] = "BBBB", c[] = "CCCC";
    char* texts[] = {a, b, c};
    for (int r = 0; r < 3; ++r) {
        mb_add_row(r);
        mb_add_cell(0, 100, 1, MB_ATTR_DISPLAY_ONLY);
        mb_bind_cell_string(texts[r], 0);
    }
    mb_draw_menu(MB_MODE_FULL, 0);
    const MB_menu_anchor& m = MenuB_menu[31];
    const int h = m.row_height;
    const int top = region_body.top + m.y_origin;
    const int left = region_body.left + m.x_origin;
    const TColor text = scr_colors[SC_TEXT];
    // Counts text-coloured pixels in one row-high band, as wide as the cell. The argument is a
    // place on the screen counted from the top, not a row id.
    auto ink = [&](int row) {
        return count(text, left, top + row * h, left + 100, top + (row + 1) * h);
    };
    // Proves the third place had text at first; without this, finding none later would mean
    // nothing.
    ASSERT_GT(ink(2), 0);

    // This is the row's only cell, so hiding it takes away the whole row.
    mb_set_cell_attribs(0, 1, MB_ATTR_HIDDEN);
    mb_draw_menu(MB_MODE_REFRESH, 0);
    EXPECT_EQ(ink(2), 0) << "the third row's old place is wiped";
    EXPECT_GT(ink(1), 0) << "the third row now lies where the second was";
    // The hidden row stays in the vector, so the third row keeps index 2. box_y is relative to the
    // region, hence no region_body.top.
    EXPECT_EQ(m.rows[2]->row_cells[0]->box_y, m.y_origin + h);
}

TEST_F(MenuEngine, FramedNeighboursShareOneBorder) {
    int32_t a = 1, b = 2;
    mb_add_row(1);
    mb_add_cell(0, 40, 2, MB_ATTR_FRAMED | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_long(&a, 2, 0);
    mb_add_cell(1, 40, 2, MB_ATTR_FRAMED | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_long(&b, 2, 0);
    mb_draw_menu(MB_MODE_FULL, 0);
    const MB_menu_anchor& m = MenuB_menu[31];
    // The sampling line runs through the middle of the row, where it crosses the vertical borders
    // but not the horizontal ones.
    const int x = region_body.left + m.x_origin,
              y = region_body.top + m.y_origin + m.row_height / 2;
    const TColor line = scr_colors[SC_TEXT];
    EXPECT_EQ(px(x, y), line) << "left edge of the first cell";
    EXPECT_EQ(px(x + 79, y), line) << "right edge of the second cell";
    // The cells meet near x + 40; a border drawn by both would give two pixels in this strip.
    EXPECT_EQ(count(line, x + 35, y, x + 45, y + 1), 1) << "one border between the cells";
}

using MenuEngineDeath = MenuEngine;

TEST_F(MenuEngineDeath, MissingCellsAndDuplicateLabelValuesEndTheProgram) {
    // This style runs the test binary anew for the death checks instead of relying on a bare fork,
    // which is risky once a process has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mb_add_row(1);
    mb_add_cell(0, 50, 1, 0);
    int32_t v = 0;
    mb_bind_cell_bits_long(&v);
    mb_add_label_value_bits_long(1, "One");
    // The pattern is matched against the child's error output, so renaming the checked expression
    // in the engine breaks these tests. The child dies alone, and the menu here stays usable for
    // the next check.
    EXPECT_DEATH(mb_add_label_value_bits_long(1, "Again"), "values_equal");
    EXPECT_DEATH(mb_get_cell_double(5, 1), "cell != nullptr");
    // Here the row is missing, while above it is the cell within an existing row; both must end in
    // the same check.
    EXPECT_DEATH(mb_set_cell_long(0, 9, 1), "cell != nullptr");
    EXPECT_DEATH(mb_get_cell_string(3, 1, nullptr), "cell != nullptr");
}

} // namespace

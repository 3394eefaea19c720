// Typed values: range checks by display length and datatype, the expression
// prompt, refused values that keep the field open, and Escape.
#include "zph10/screen/tests/menu_test_fixture.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"

#include <map>

namespace {

struct MenuEdit : MenuFixture {
    // Menu 34 with two write-through fields in rows 1 and 2, each bound (and
    // given its handlers) by the caller's function, the first current.
    template <class First, class Second> void two_fields(First first, Second second) {
        mb_select_menu(34);
        mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
        mb_add_standard_keys();
        mb_add_row(1);
        mb_add_cell(0, 100, 3, MB_ATTR_WRITE_THROUGH);
        first();
        mb_add_row(2);
        mb_add_cell(0, 100, 3, MB_ATTR_WRITE_THROUGH);
        second();
        mb_set_current_cell(0, 1);
    }
};

TEST_F(MenuEdit, TypedValuesAreCheckedAgainstFieldAndDatatype) {
    struct Case {
        int datatype, len, precision;
        const char* text;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {MB_TYPE_DOUBLE, 8, 4, "999.9999", nullptr},
        {MB_TYPE_DOUBLE, 8, 4, "-99.9999", nullptr},
        {MB_TYPE_DOUBLE, 8, 4, "1000", "Value too large"},
        {MB_TYPE_DOUBLE, 8, 4, "-100", "Value too small"},
        {MB_TYPE_DOUBLE, 6, 0, "999999", nullptr},
        {MB_TYPE_DOUBLE, 6, 0, "999999.6", "Value too large"},
        {MB_TYPE_FLOAT, 8, 4, "1/0", "Error: Division by 0"},
        {MB_TYPE_DOUBLE, 8, 4, "(1+2", "Error: Unmatched Parentheses"},
        {MB_TYPE_DOUBLE, 8, 4, "2*", "Expression Syntax Error"},
        {MB_TYPE_DOUBLE, 8, 4, "sqrt(-1)", "Expression Syntax Error"}, // a domain error
        // Overflow to infinity minus itself: NaN would pass both range checks.
        {MB_TYPE_DOUBLE, 8, 4, "10^300*10^300-10^300*10^300",
         tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_UCHAR, 3, 0, "255", nullptr},
        {MB_TYPE_UCHAR, 3, 0, "256", "Value too large"},
        {MB_TYPE_UCHAR, 3, 0, "-1", "Value cannot be negative"},
        {MB_TYPE_LONG, 4, 0, "-999", nullptr},
        {MB_TYPE_LONG, 4, 0, "9999", nullptr},
        {MB_TYPE_LONG, 4, 0, "-1000", "Value too small"},
        {MB_TYPE_LONG, 4, 0, "10000", "Value too large"},
        {MB_TYPE_SHORT, 6, 0, "-32767", nullptr},
        {MB_TYPE_SHORT, 6, 0, "-32768", "Value too small"},
        {MB_TYPE_ULONG, 10, 0, "3000000000", "Value too large"},
        {MB_TYPE_LONG, 12, 0, "-2147483648", "Value too small"},
        // An integer cell takes a number only when the whole text is one.
        {MB_TYPE_UCHAR, 3, 0, "1-2", tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_SHORT, 3, 0, "1e", tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_SHORT, 3, 0, ".", tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_SHORT, 3, 0, "-", tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_SHORT, 6, 0, "  -123xyz", tr("@ERR_INVALID_VALUE")},
        {MB_TYPE_UCHAR, 3, 0, "1.5", tr("@ERR_INVALID_VALUE")},
    };
    for (const Case& c : cases) {
        mb_value v;
        const char* r = mb_parse_cell_value(c.datatype, c.len, c.precision, c.text, &v);
        if (c.message)
            EXPECT_STREQ(r, tr(c.message)) << c.text;
        else
            EXPECT_EQ(r, nullptr) << c.text;
    }
    // Decimal whatever the leading zeros; blanks and a tab around the
    // number are no part of it.
    mb_value v;
    const struct {
        const char* text;
        int16_t value;
    } whole[] = {{"  -123 ", -123}, {"010", 10}, {"7\t", 7}, {"\t+42", 42}};
    for (const auto& w : whole) {
        ASSERT_EQ(mb_parse_cell_value(MB_TYPE_SHORT, 6, 0, w.text, &v), nullptr) << w.text;
        EXPECT_EQ(v.get<int16_t>(), w.value) << w.text;
    }
    ASSERT_EQ(mb_parse_cell_value(MB_TYPE_FLOAT, 8, 2, "12.5", &v), nullptr);
    EXPECT_EQ(v.get<float>(), 12.5f);
}

struct TwoFields : MenuEdit {
    double first = 1.5, second = 2.5;
    void SetUp() override {
        MenuEdit::SetUp();
        two_fields([this] { mb_bind_cell_double(&first, 8, 4); },
                   [this] { mb_bind_cell_double(&second, 8, 4); });
    }
};

// After a refusal the key that takes it away keeps its meaning in the
// field: an editing key edits the refused text.
TEST_F(TwoFields, RefusedValueKeepsTheFieldOpenThenDownTakesTheValue) {
    type("1000");
    keys({Q_DOWN});             // refused: too large, field stays open
    keys({Q_END, Q_BACKSPACE}); // takes the refusal away and edits: "100"
    keys({Q_DOWN, Q_ESC});      // taken; the cursor moves down; Escape leaves
    mb_run_menu();
    EXPECT_TRUE(saw_message("Value too large"));
    EXPECT_EQ(first, 100.0);
    EXPECT_EQ(mb_get_edit_end_key(), 336);
    int32_t cell, row;
    mb_get_current_cell(&cell, &row);
    EXPECT_EQ(row, 2);
}

// The refusal waits for a key; the digit that takes it away starts the new
// entry, which is taken whole.
TEST_F(TwoFields, AValueTypedOnAfterARefusalIsTakenWhole) {
    type("1000");
    keys({Q_DOWN}); // refused: too large
    type("250");
    keys({Q_DOWN, Q_ESC});
    mb_run_menu();
    EXPECT_TRUE(saw_message("Value too large"));
    EXPECT_EQ(first, 250.0);
}

// Esc after a refusal puts the stored value back, as in the open field.
TEST_F(TwoFields, EscapeAfterARefusalRestoresTheValue) {
    type("1000");
    keys({Q_DOWN}); // refused: too large
    keys({Q_ESC});  // the stored value back, the field closed
    keys({Q_ESC});  // leaves
    mb_run_menu();
    EXPECT_TRUE(saw_message("Value too large"));
    EXPECT_EQ(first, 1.5);
    EXPECT_EQ(mb_get_edit_end_key(), 27);
    int32_t cell, row;
    mb_get_current_cell(&cell, &row);
    EXPECT_EQ(row, 1);
}

TEST_F(TwoFields, EscapeRestoresTheValueAndKeepsTheMenuOpen) {
    type("42");
    keys({Q_ESC}); // cancels the edit only
    keys({Q_ESC}); // leaves
    mb_run_menu();
    EXPECT_EQ(first, 1.5);
    EXPECT_EQ(mb_get_edit_end_key(), 27);
    EXPECT_EQ(mb_get_exit_key(), 27);
}

TEST_F(TwoFields, EqualsOpensTheExpressionPrompt) {
    type("=");
    type("2*3");
    keys({Q_ENTER}); // Enter counts as "=": no key pending, the cell stays current
    keys({Q_DOWN});
    type("7="); // "=" in the field switches to the prompt with "7" kept
    keys({Q_ENTER, Q_ESC});
    mb_run_menu();
    EXPECT_TRUE(saw_message("Enter expression"));
    EXPECT_EQ(first, 6.0);
    EXPECT_EQ(second, 7.0);
}

TEST_F(MenuEdit, FloatCellEvaluatesExpressionsWithNothingInstalled) {
    // The evaluator is the executive's own: no start-up wiring is needed.
    float value = 1.0f;
    mb_select_menu(30);
    mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    mb_add_cell(0, 100, 3, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_float(&value, 8, 2);
    type("=");
    type("2*3");
    keys({Q_ENTER, Q_ESC});
    mb_run_menu();
    EXPECT_FALSE(saw_message("Expression Syntax Error"));
    EXPECT_EQ(value, 6.0f);
}

TEST_F(MenuEdit, SingleFieldEscapeLeavesAndMaskedCellTakesCodes) {
    mb_select_menu(35);
    mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_row(1);
    char code[9] = "1234";
    mb_add_cell(0, 100, 1, MB_ATTR_MASKED | MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_string(code, 8);
    type("9876");
    keys({Q_ESC}); // one field: Escape restores and leaves the menu
    mb_run_menu();
    EXPECT_STREQ(code, "1234");
    EXPECT_EQ(mb_get_exit_key(), 27);

    keys({Q_BACKSPACE});
    type("4321");
    keys({Q_DOWN, Q_ESC}); // a key of the menu takes the value
    mb_run_menu();
    EXPECT_STREQ(code, "4321");
    char shown[300];
    mb_format_cell_value(MenuB_menu[35].rows[0]->row_cells[0].get(), shown);
    EXPECT_STREQ(shown, "********");
}

TEST_F(MenuEdit, InputBoxFollowsTheCellsJustificationAndMask) {
    mb_select_menu(36);
    mb_create_menu(region_body, 10, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    char code[9] = "", name[9] = "";
    double d = 0;
    int32_t n = 0;
    mb_add_row(1);
    mb_add_cell(0, 100, 3, MB_ATTR_MASKED | MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_string(code, 8);
    mb_add_cell(1, 100, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_string(name, 8);
    mb_add_cell(2, 100, 2, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_double(&d, 8, 2);
    mb_add_row(2);
    mb_add_cell(0, 100, 3, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_long(&n, 6, 0);
    mb_set_current_cell(0, 1);

    struct Seen {
        int alignment;
        bool password;
        bool operator==(const Seen&) const = default;
    };
    std::map<std::pair<int, int>, std::vector<Seen>> seen;
    on_key_wait = [&] {
        TEdit* box = get_string_main_box();
        if (!box || !box->visible()) return;
        int32_t c, r;
        mb_get_current_cell(&c, &r);
        seen[{c, r}].push_back({box->alignment(), box->password()});
    };
    // Each cell in turn; the masked one comes first, so the next ones show
    // that its echo and alignment do not stay.
    type("x");
    keys({Q_TAB});
    type("a");
    keys({Q_TAB});
    type("1");
    keys({Q_TAB});
    type("2");
    keys({Q_TAB, Q_ESC});
    mb_run_menu();
    EXPECT_STREQ(code, "x");
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(n, 2);
    const std::map<std::pair<int, int>, Seen> expected = {
        {{0, 1}, {1, true}},   // masked, right-justified
        {{1, 1}, {-1, false}}, // left
        {{2, 1}, {0, false}},  // centred
        {{0, 2}, {1, false}},  // right
    };
    for (const auto& [cell, want] : expected) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.first << " row " << cell.second);
        ASSERT_FALSE(seen[cell].empty()) << "no input box seen";
        for (const Seen& s : seen[cell]) {
            EXPECT_EQ(s.alignment, want.alignment);
            EXPECT_EQ(s.password, want.password);
        }
    }
}

} // namespace

namespace {

// A cell whose check refuses a value the field reads (a tool number above
// 200), below it another field.
struct CheckedField : MenuEdit {
    uint8_t tool = 7;
    double other = 2.5;
    static void tool_check(int32_t cell_id, int32_t row_id) {
        if (mb_get_cell_uchar(cell_id, row_id) <= 200)
            mb_clear_edit_request();
        else
            mb_refuse_cell_value("Tool number must be 0 to 200.");
    }
    void SetUp() override {
        MenuEdit::SetUp();
        two_fields(
            [this] {
                mb_bind_cell_uchar(&tool, 3, 0);
                mb_set_cell_check_handler(tool_check);
            },
            [this] { mb_bind_cell_double(&other, 8, 4); });
    }
    // The pixels of the tool cell's row.
    std::vector<TColor> tool_cell_pixels() {
        const MB_menu_anchor& m = MenuB_menu[34];
        const int top = region_body.top + m.y_origin, left = region_body.left + m.x_origin;
        std::vector<TColor> p;
        for (int y = top; y < top + m.row_height; ++y)
            for (int x = left; x < left + 100; ++x)
                p.push_back(px(x, y));
        return p;
    }
    // While the check's refusal stands: the variable, the cell's value and
    // whether the cell shows what it showed before the edit.
    struct during_refusal {
        int variable = -1, cell = -1;
        bool shows_kept = false;
    };
};

// While a check's refusal stands the cell shows the value it keeps, as for a
// text the field cannot read, and its variable never holds the refused
// value; the key that takes the message away edits the refused text.
TEST_F(CheckedField, ARefusedValueIsNeitherShownNorStoredWhileTheRefusalStands) {
    std::vector<TColor> before;
    std::vector<during_refusal> seen;
    on_key_wait = [&] {
        if (before.empty()) before = tool_cell_pixels();
        if (!MessageForm || !MessageForm->visible()) return;
        seen.push_back({tool, mb_get_cell_uchar(0, 1), tool_cell_pixels() == before});
    };
    type("250");
    keys({Q_ENTER});     // refused by the check
    keys({Q_END, Q_BACKSPACE}); // takes the refusal away and edits "250": "25"
    keys({Q_ENTER, Q_ESC});
    mb_run_menu();
    EXPECT_TRUE(saw_message("Tool number must be 0 to 200."));
    ASSERT_FALSE(seen.empty());
    for (const during_refusal& s : seen) {
        EXPECT_EQ(s.variable, 7);
        EXPECT_EQ(s.cell, 7);
        EXPECT_TRUE(s.shows_kept) << "the cell does not show the value it keeps";
    }
    EXPECT_EQ(tool, 25);
}

// F10 (a key of the menu) while the refusal stands goes to the field, as for
// a text the field cannot read: the refused value is refused again, never
// taken; Esc then leaves the kept value.
TEST_F(CheckedField, AKeyOfTheMenuAtARefusalTakesNothing) {
    int accepted = -1;
    static int* accepted_at = nullptr;
    static uint8_t* variable = nullptr;
    accepted_at = &accepted;
    variable = &tool;
    mb_add_key(KEY_F10, "Accept", [](int) {
        *accepted_at = *variable;
        mb_leave_menu();
        mb_clear_pending_key();
    });
    int refusals = 0;
    bool was_shown = false;
    on_key_wait = [&] {
        const bool shown = MessageForm && MessageForm->visible();
        if (shown && !was_shown) ++refusals;
        was_shown = shown;
    };
    type("250");
    keys({Q_ENTER}); // refused by the check
    keys({Q_F10});   // goes to the field, refused again
    keys({Q_ESC});   // takes the refusal away and puts the kept value back
    keys({Q_F10});   // accepts the menu with it
    mb_run_menu();
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(accepted, 7);
    EXPECT_EQ(tool, 7);
}

} // namespace

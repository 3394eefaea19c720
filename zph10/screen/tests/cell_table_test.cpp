// The cell-table editor: cursor moves with wrap-around and skipped display
// columns, editing started by typing, toggles, leaving with F10 or Esc, and
// a paging table that scrolls under an accepted cell.
#include "zph10/screen/cell_table.h"

#include "zph10/base/messages.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/tests/menu_test_fixture.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct CellTable : MenuFixture {
    static inline int scrolled = 0;
    static inline int scrolled_rows = 0;

    void SetUp() override {
        MenuFixture::SetUp();
        clear_table_ports();
        scrolled = scrolled_rows = 0;
        fill_table();
    }
    // Three by three typed cells of four characters, cell r/c holding "rc".
    static void fill_table() {
        menu = cell_table{};
        menu.max_row = 3;
        menu.columns = 3;
        for (int c = 1; c <= 3; ++c) {
            menu.column_width[c] = 8;
            std::strcpy(menu.mask[c], "####");
            menu.column_kind[c] = CELL_TYPING;
            for (int r = 1; r <= 3; ++r)
                std::snprintf(menu.value[c][r], CELL_TEXT_SIZE, "%d%d", r, c);
        }
        menu.screen_kind = 12;
        current_screen_id = 12;
    }
    // The table as it starts, nothing queued, nothing seen.
    void restart() {
        fill_table();
        key_queue_flush();
        header();
        messages.clear();
    }
    void TearDown() override {
        clear_table_ports();
        MenuFixture::TearDown();
    }
    // The editor's entries of the screen ports cleared; the fixture's key
    // sources stay.
    static void clear_table_ports() {
        screen_ports ports = installed_screen_ports();
        ports.table_hot_keys = nullptr;
        ports.table_page = nullptr;
        ports.table_remembered_row = nullptr;
        ports.table_measuring_column = nullptr;
        ports.table_measuring_axis_flag = nullptr;
        ports.table_homing_kind = nullptr;
        install_screen_ports(ports);
    }
    void header() { cell_table_draw_header(nullptr, 0, nullptr, nullptr, nullptr); }
    // One editor step; the action out.
    int step(int action, char* text, int* row = nullptr, int* column = nullptr) {
        int r = 0, c = 0;
        cell_table_edit(text, row ? row : &r, column ? column : &c, &action);
        return action;
    }
};

TEST_F(CellTable, MovesWrapAndSkipDisplayColumns) {
    menu.column_kind[2] = CELL_DISPLAY;
    const struct {
        int key, row, column, want_row, want_column;
    } rows[] = {
        {336, 3, 1, 1, 1}, // Down on the last row: row 1
        {328, 1, 1, 3, 1}, // Up on the first: the last
        {333, 1, 1, 1, 3}, // Right skips the display column
        {333, 2, 3, 3, 1}, // Right of the last column: column 1 of the next row
        {331, 2, 1, 1, 3}, // Left of column 1: the last column of the row above
        {331, 1, 3, 1, 1}, // Left skips the display column
        {327, 2, 3, 2, 1}, // Home: first column (no paging here)
    };
    for (const auto& t : rows) {
        int row = t.row, column = t.column, paged = -1;
        menu.column = column;
        cell_table_move(t.key, &column, &row, &paged);
        EXPECT_EQ(row, t.want_row) << t.key << " from " << t.row << "/" << t.column;
        EXPECT_EQ(column, t.want_column) << t.key << " from " << t.row << "/" << t.column;
        EXPECT_EQ(paged, 0);
    }
}

TEST_F(CellTable, TypingADigitStartsAnEditHoldingIt) {
    header();
    char text[CELL_TEXT_SIZE] = {};
    type("5");
    keys({Q_ENTER});
    int row = 0, column = 0;
    EXPECT_EQ(step(4, text, &row, &column), 3);
    EXPECT_EQ(std::string(text), "5");
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(menu.row, 1);
    EXPECT_EQ(menu.column, 2); // Enter accepted and moved right
}

TEST_F(CellTable, ToggleColumnsTakeSpaceAndRefuseTyping) {
    menu.column_kind[1] = CELL_TOGGLE;
    header();
    char text[CELL_TEXT_SIZE] = {};
    type("5 ");
    int row = 0, column = 0;
    EXPECT_EQ(step(4, text, &row, &column), 3);
    EXPECT_EQ(std::string(text), "11");
    EXPECT_EQ(column, 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), tr("@ERR_INVALID_KEY"));
}

TEST_F(CellTable, F10LeavesWithOrWithoutAnEdit) {
    header();
    char text[CELL_TEXT_SIZE] = {};
    keys({Q_F10});
    EXPECT_EQ(step(4, text), 0);
    keys({Q_ENTER, Q_F10});
    EXPECT_EQ(step(5, text), 7);
    keys({Q_ESC});
    EXPECT_EQ(step(5, text), 1);
}

// The tool library scrolls one row when the cursor runs off its last row:
// the accepted cell now stands in row 9.
TEST_F(CellTable, PagingTableReportsTheScrolledCell) {
    menu.max_row = 10;
    for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= 3; ++c)
            std::strcpy(menu.value[c][r], "1");
    menu.screen_kind = 6;
    {
        screen_ports p = installed_screen_ports();
        p.table_page = [](int kind, int direction, int rows, int* moved) {
            EXPECT_EQ(kind, 6);
            EXPECT_EQ(direction, 101);
            scrolled_rows += rows;
            ++scrolled;
            *moved = 1;
        };
        install_screen_ports(p);
    }
    {
        screen_ports p = installed_screen_ports();
        p.table_remembered_row = [](int) { return 10; };
        install_screen_ports(p);
    }
    header();
    char text[CELL_TEXT_SIZE] = {};
    keys({Q_END, Q_ENTER, Q_ENTER});
    int row = 0, column = 0;
    EXPECT_EQ(step(4, text, &row, &column), 3);
    // End scrolls to the bottom (300 rows), the accepted Enter one row more.
    EXPECT_EQ(scrolled, 2);
    EXPECT_EQ(scrolled_rows, 301);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(column, 3);
    // A refused value is edited again in row 9, where its cell now stands.
    keys({Q_UP});
    EXPECT_EQ(step(8, text, &row, &column), 3);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(column, 3);
}

// A screen's answer to an accepted cell: store the text, resume with 5.
// Each accept of a run of typed lines lands where the previous accept moved.
TEST_F(CellTable, ResumingAfterAnAcceptGoesOnFromTheMovedToCell) {
    // One typing column beside a display column, as a program editor has.
    menu.column_kind[1] = CELL_DISPLAY;
    menu.columns = 2;
    header();
    char text[CELL_TEXT_SIZE] = {};
    int row = 0, column = 0;
    type("12");
    keys({Q_ENTER});
    ASSERT_EQ(step(4, text, &row, &column), 3);
    EXPECT_EQ(std::string(text), "12");
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
    std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%s", text);
    type("34");
    keys({Q_ENTER});
    ASSERT_EQ(step(5, text, &row, &column), 3);
    EXPECT_EQ(std::string(text), "34");
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%s", text);
    EXPECT_STREQ(menu.value[2][1], "12");
    EXPECT_STREQ(menu.value[2][2], "34");
    // The last line's Enter wraps to the first row.
    type("56");
    keys({Q_ENTER, Q_F10});
    ASSERT_EQ(step(5, text, &row, &column), 3);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(step(5, text, &row, &column), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 2);
}

TEST_F(CellTable, UpAndDownAcceptsResumeWhereTheyMoved) {
    const struct {
        int key, start_row, want_row;
    } cases[] = {
        {Q_DOWN, 1, 2},
        {Q_DOWN, 3, 1}, // wraps without a paging handler
        {Q_UP, 2, 1},
        {Q_UP, 1, 3},
    };
    for (const auto& t : cases) {
        screen_ports p = installed_screen_ports();
        static int start_row;
        start_row = t.start_row;
        p.table_remembered_row = [](int) { return start_row; };
        install_screen_ports(p);
        header();
        char text[CELL_TEXT_SIZE] = {};
        int row = 0, column = 0;
        type("7");
        keys({t.key});
        ASSERT_EQ(step(4, text, &row, &column), 3);
        EXPECT_EQ(row, t.start_row);
        // The next edit, ended with F10, reports the cell it was made in.
        keys({Q_ENTER, Q_F10});
        EXPECT_EQ(step(5, text, &row, &column), 7);
        EXPECT_EQ(row, t.want_row) << t.key << " from row " << t.start_row;
        EXPECT_EQ(column, 1);
    }
}

// A refused value is edited again in its own cell, not in the one the
// accept moved to; an F-key's remembered cell is resumed as it was.
TEST_F(CellTable, ReEditAndFunctionKeysKeepTheRememberedCell) {
    menu.screen_kind = 1;
    header();
    char text[CELL_TEXT_SIZE] = {};
    int row = 0, column = 0;
    type("9");
    keys({Q_ENTER});
    ASSERT_EQ(step(4, text, &row, &column), 3);
    keys({Q_ENTER});
    ASSERT_EQ(step(8, text, &row, &column), 3);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    // Resumed after that accept, the cursor stands right of it; F9 there
    // remembers the cell, and so does the next resume.
    keys({Q_DOWN});
    keys({0x01000038}); // F9
    ASSERT_EQ(step(5, text, &row, &column), 9);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    keys({Q_F10});
    EXPECT_EQ(step(5, text, &row, &column), 0);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
}

TEST_F(CellTable, CycleStartIsConsumedOutsideThePowerFeedScreens) {
    header();
    char text[CELL_TEXT_SIZE] = {};
    {
        screen_ports p = installed_screen_ports();
        p.table_hot_keys = [](int* key) {
            if (*key == 27) return;
            cycle_start_requested = 1;
            *key = 0;
        };
        install_screen_ports(p);
    }
    keys({Q_F2, Q_ESC});
    EXPECT_EQ(step(4, text), 1);
    EXPECT_EQ(cycle_start_requested, 0);
    menu.screen_kind = 9;
    header();
    keys({Q_F2});
    EXPECT_EQ(step(4, text), 2);
    EXPECT_EQ(cycle_start_requested, 0);
}

// A typed cell is a number only when the whole text is one: the reader
// stopping early ("1-2" read as 1) must not pass for a number.
// A screen over the editor that takes 0 to 99 and refuses any other text
// whole; the step's last action. The cells keep what it took.
int run_refusing_table() {
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 0, column = 0, action = 4;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        if (action != 3 && action != 7) return action;
        double v = 0;
        if (!cell_text_number(text, &v) || v < 0 || v > 99) {
            show_entry_refusal(tr("@ERR_INVALID_VALUE"));
            action = 8;
            continue;
        }
        std::snprintf(menu.value[column][row], CELL_TEXT_SIZE, "%g", v);
        if (action == 7) return action;
        action = 5;
    }
}

std::vector<std::string> cells() {
    std::vector<std::string> v;
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 3; ++r)
            v.emplace_back(menu.value[c][r]);
    return v;
}

// After a refusal the key that takes the message away keeps its meaning:
// Esc leaves the stored value, an editing key edits the refused text, a
// character starts a new entry; the cursor stays on the refused cell.
TEST_F(CellTable, TheKeyAfterARefusalKeepsItsMeaning) {
    const struct {
        const char* name;
        std::vector<ScriptedKey> keys;
        const char* cell_11; // row 1, column 1 afterwards
        int column;          // the cursor's column
    } cases[] = {
        {"Esc", {{'1', 0}, {'2', 0}, {'3', 0}, {Q_ENTER, 0}, {Q_ESC, 0}, {Q_F10, 0}}, "11", 1},
        {"Delete", {{'1', 0}, {'2', 0}, {'3', 0}, {Q_ENTER, 0}, {Q_DELETE, 0}, {Q_ENTER, 0}, {Q_F10, 0}},
         "23", 2},
        {"character", {{'1', 0}, {'2', 0}, {'3', 0}, {Q_ENTER, 0}, {'4', 0}, {Q_ENTER, 0}, {Q_F10, 0}},
         "4", 2},
        {"Enter", {{'1', 0}, {'2', 0}, {'3', 0}, {Q_ENTER, 0}, {Q_ENTER, 0}, {Q_ESC, 0}, {Q_F10, 0}},
         "11", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const ScriptedKey& k : c.keys)
            script.push_back(k);
        run_refusing_table();
        EXPECT_EQ(std::string(menu.value[1][1]), c.cell_11);
        EXPECT_EQ(menu.row, 1);
        EXPECT_EQ(menu.column, c.column);
        EXPECT_TRUE(saw_message(tr("@ERR_INVALID_VALUE")));
    }
}

// Random keys, queued all at once before the editor takes any or each taken
// before the next comes, leave the same cells, the same cursor and the same
// messages; every stored value is the old one or one the screen took.
TEST_F(CellTable, RandomKeysGiveTheSameCellsAtOnceAndPaced) {
    struct key_pair {
        int qt, gui; // the script's key and the window's key code
    };
    const key_pair pool[] = {
        {'1', '1'},        {'5', '5'},           {'9', '9'},         {'0', '0'},
        {'-', '-'},        {'.', '.'},           {',', ','},         {'A', 'A'},
        {' ', ' '},        {Q_ENTER, UK_RETURN}, {Q_ESC, UK_ESCAPE}, {Q_BACKSPACE, UK_BACKSPACE},
        {Q_DELETE, UK_DELETE}, {Q_LEFT, UK_LEFT}, {Q_RIGHT, UK_RIGHT}, {Q_DOWN, UK_DOWN},
    };
    const std::vector<std::string> old = cells();
    std::mt19937 random(1150);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<key_pair> sequence;
        const int count = 4 + static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i)
            sequence.push_back(pool[random() % std::size(pool)]);
        // Whatever the state, these end the table: F10 an open entry, Esc a
        // refusal, Esc the table.
        for (const key_pair k : {key_pair{Q_F10, UK_F10}, key_pair{Q_ESC, UK_ESCAPE},
                                 key_pair{Q_ESC, UK_ESCAPE}, key_pair{Q_ESC, UK_ESCAPE}})
            sequence.push_back(k);

        restart();
        for (const key_pair& k : sequence) {
            kbd_translate_key(k.gui, 0, 0);
            key_queue_poll();
        }
        run_refusing_table();
        key_queue_flush();
        const std::vector<std::string> at_once = cells(), messages_at_once = messages;
        const int row_at_once = menu.row, column_at_once = menu.column;

        restart();
        for (const key_pair& k : sequence)
            script.push_back({k.qt, 0});
        run_refusing_table();
        script.clear();
        EXPECT_EQ(cells(), at_once);
        EXPECT_EQ(messages, messages_at_once);
        EXPECT_EQ(menu.row, row_at_once);
        EXPECT_EQ(menu.column, column_at_once);
        for (size_t i = 0; i < at_once.size(); ++i) {
            double v = -1;
            EXPECT_TRUE(at_once[i] == old[i] ||
                        (cell_text_number(at_once[i].c_str(), &v) && v >= 0 && v <= 99))
                << at_once[i];
        }
    }
}

TEST(CellText, OnlyAWholeNumberIsANumber) {
    const struct {
        const char* text;
        bool number;
        double value;
        bool integer;
    } cases[] = {
        {"   1.2500", true, 1.25, false}, {"-2 ", true, -2, true}, {"12", true, 12, true},
        {"1-2", false, 0, false},         {"1.5abc", false, 0, false}, {"1 2", false, 0, false},
        {"", false, 0, false},            {"   ", false, 0, false},   {"-", false, 0, false},
        {".", false, 0, false},           {"nan", false, 0, false},  {"inf", false, 0, false},
        {"1e999", false, 0, false},       {"99999999999999999999", true, 1e20, false},
        // Decimal whatever the leading zeros (never octal), and a tab beside
        // the number is a blank like any other.
        {"010", true, 10, true},          {"-007", true, -7, true},  {"12\t", true, 12, true},
        {"\t3", true, 3, true},           {"1e", false, 0, false},   {"4-2", false, 0, false},
        {"0x10", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -7;
        EXPECT_EQ(cell_text_number(c.text, &v), c.number);
        EXPECT_EQ(v, c.number ? c.value : -7) << "a refused text leaves the value";
        long n = -7;
        EXPECT_EQ(cell_text_integer(c.text, &n), c.integer);
        EXPECT_EQ(n, c.integer ? static_cast<long>(c.value) : -7);
    }
}

} // namespace

// The digitizing field editor with scripted keys: cursor wrap and jumps,
// toggle rows, typed values and how their input ends, the exit codes of the
// function keys, and the keys each screen's variant refuses.
#include "zph10/digitize/dig_field_editor.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/tests/menu_test_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Q_F5 = 0x01000034, Q_PGUP = 0x01000016, Q_PGDN = 0x01000017, Q_SPACE = ' ';

struct FieldEditor : MenuFixture {
    dfe_editor e;
    char texts[DFE_MAX_FIELDS][DFE_TEXT_SIZE] = {};
    int f1_calls = 0;

    void SetUp() override {
        MenuFixture::SetUp();
        use(dfe_contour_variant());
    }
    void TearDown() override {
        MenuFixture::TearDown();
        mlgt_set_language_parameter(nullptr);
        scr_set_scheme_parameter(nullptr);
        scr_graphics_started = 0;
    }
    void use(const dfe_variant& v) {
        e = dfe_editor{};
        e.variant = v;
        f1_calls = 0;
        e.on_f1 = [this] { ++f1_calls; };
        for (int i = 0; i < DFE_MAX_FIELDS; ++i) {
            e.right_x[i] = 500;
            e.row_y[i] = 20 + 17 * i;
            std::snprintf(texts[i], DFE_TEXT_SIZE, "%10.4f", double(i));
        }
    }
    // One call of the editor: {exit code, field}.
    std::pair<int, int> run(int entry) {
        int field = -1, code = entry;
        digitize_field_editor(e, texts, &field, &code);
        return {code, field};
    }
    void alt_s() { keys({'S'}, UI_QT_ALT); }
};

TEST_F(FieldEditor, CursorKeysWrapAndJump) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int cursor;
    } cases[] = {
        {"Up from the first row wraps to the last", {Q_UP}, 11},
        {"Down from the last row wraps to the first", {Q_END, Q_DOWN}, 0},
        {"twelve times Down comes back", std::vector<int>(12, Q_DOWN), 0},
        {"Down Down Up", {Q_DOWN, Q_DOWN, Q_UP}, 1},
        {"End and Home", {Q_END, Q_HOME}, 0},
        {"PgDn is the last row", {Q_PGDN}, 11},
        {"PgUp is the first row", {Q_DOWN, Q_DOWN, Q_PGUP}, 0},
        {"Enter on the toggle row moves on", {Q_ENTER}, 1},
        {"Space on a value row is ignored", {Q_DOWN, Q_SPACE}, 1},
    };
    for (const Case& c : cases) {
        for (int k : c.keys)
            keys({k});
        keys({Q_ESC});
        const auto [code, field] = run(DFE_FIRST);
        EXPECT_EQ(code, DFE_LEAVE) << c.name;
        EXPECT_EQ(field, c.cursor) << c.name;
        EXPECT_EQ(e.cursor, c.cursor) << c.name;
    }
}

TEST_F(FieldEditor, FunctionKeysGiveTheirExitCodes) {
    struct Case {
        const char* name;
        int key, modifiers;
        int code;
    } cases[] = {
        {"F10 accepts", Q_F10, 0, DFE_ACCEPT},
        {"Esc leaves", Q_ESC, 0, DFE_LEAVE},
        {"Alt+S is cycle start", 'S', UI_QT_ALT, DFE_START},
        {"F1 sets the centre", Q_F1, 0, DFE_F1},
    };
    for (const Case& c : cases) {
        keys({Q_DOWN, Q_DOWN});
        keys({c.key}, c.modifiers);
        const auto [code, field] = run(DFE_FIRST);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(field, 2) << c.name;
    }
    EXPECT_EQ(f1_calls, 1);
}

TEST_F(FieldEditor, ACycleStartFromTheHotKeysStarts) {
    // The idle hot keys take the console's start key and leave the request.
    static int hot_state = 0;
    operation_ports kept = installed_operation_ports();
    operation_ports p = kept;
    p.idle_hot_keys = [](int* key, int state, int*) {
        hot_state = state;
        if (*key == 319) {
            cycle_start_requested = 1;
            *key = 0;
        }
    };
    install_operation_ports(p);
    keys({Q_F5});
    EXPECT_EQ(run(DFE_FIRST).first, DFE_START);
    EXPECT_EQ(cycle_start_requested, 0);
    EXPECT_EQ(hot_state, 29);
    install_operation_ports(kept);
}

TEST_F(FieldEditor, SpaceTogglesOnlyTheToggleRow) {
    keys({Q_SPACE});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_VALUE), 0));
    // The screen changed the text; the editor goes on from the same row.
    std::snprintf(texts[0], DFE_TEXT_SIZE, "Wall");
    keys({Q_DOWN, Q_SPACE, Q_ESC});
    EXPECT_EQ(run(DFE_VALUE), std::make_pair(int(DFE_LEAVE), 1));
}

TEST_F(FieldEditor, ATypedValueEndsByItsKey) {
    struct Case {
        const char* name;
        int key, modifiers;
        int code, cursor_after;
    } cases[] = {
        {"Enter moves on", Q_ENTER, 0, DFE_VALUE, 4},
        {"Down moves on", Q_DOWN, 0, DFE_VALUE, 4},
        {"Up moves back", Q_UP, 0, DFE_VALUE, 2},
        {"F10 checks, then accepts", Q_F10, 0, DFE_ACCEPT_EDIT, 3},
        {"cycle start checks, then starts", 'S', UI_QT_ALT, DFE_START_EDIT, 3},
    };
    for (const Case& c : cases) {
        use(dfe_contour_variant());
        keys({Q_DOWN, Q_DOWN, Q_DOWN});
        type("2.5");
        keys({c.key}, c.modifiers);
        const auto [code, field] = run(DFE_FIRST);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(field, 3) << c.name;
        EXPECT_STREQ(texts[3], "2.5") << c.name;
        EXPECT_EQ(e.cursor, c.cursor_after) << c.name;
    }
}

TEST_F(FieldEditor, EscInTheInputRestoresTheTextAndStays) {
    keys({Q_DOWN});
    type("77");
    keys({Q_ESC, Q_ESC});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_LEAVE), 1));
    EXPECT_STREQ(texts[1], "    1.0000");
}

TEST_F(FieldEditor, EnterEditsTheShownValueAndTheNameTakesLetters) {
    // Enter opens the input on the value as it stands: Enter again keeps it.
    keys({Q_DOWN, Q_ENTER, Q_ENTER});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_VALUE), 1));
    EXPECT_STREQ(texts[1], "1.0000");
    // A letter on the name row starts a new name with that letter.
    keys({Q_DOWN, Q_DOWN});
    type("boss1");
    keys({Q_ENTER});
    EXPECT_EQ(run(DFE_VALUE), std::make_pair(int(DFE_VALUE), 4));
    EXPECT_STREQ(texts[4], "boss1");
}

TEST_F(FieldEditor, ARefusedValueIsTypedAgainOnItsRow) {
    keys({Q_DOWN, Q_DOWN});
    type("0");
    keys({Q_ENTER});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_VALUE), 2));
    // The screen refused it and put the old text back: the input opens on
    // the same row without a key.
    std::snprintf(texts[2], DFE_TEXT_SIZE, "    2.0000");
    type("5");
    keys({Q_ENTER});
    EXPECT_EQ(run(DFE_REEDIT), std::make_pair(int(DFE_VALUE), 2));
    EXPECT_STREQ(texts[2], "5");
}

TEST_F(FieldEditor, EachVariantRefusesItsOwnKeys) {
    // The sector screen: F1 and F2 have their codes, letters and cycle start
    // are refused, digits open the input.
    use(dfe_sector_variant());
    keys({'A'});
    alt_s();
    keys({Q_F2});
    messages.clear();
    EXPECT_EQ(run(DFE_FIRST).first, DFE_SECTOR_F2);
    EXPECT_TRUE(saw_message("@ERR_INVALID_KEY")) << "the letter and cycle start are refused";
    keys({Q_F1});
    EXPECT_EQ(run(DFE_FIRST).first, DFE_SECTOR_F1);
    keys({Q_DOWN, '7', Q_ENTER});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_VALUE), 1));
    EXPECT_EQ(e.cursor, 0) << "two rows wrap";

    // The feedrate screen: no F1, F2 or F10; any character opens the input.
    use(dfe_feedrate_variant());
    messages.clear();
    keys({Q_F10, Q_F1});
    keys({'A', Q_ESC, Q_ESC});
    EXPECT_EQ(run(DFE_FIRST).first, DFE_LEAVE);
    EXPECT_TRUE(saw_message("@ERR_INVALID_KEY")) << "F10 and F1 are refused";
    EXPECT_EQ(f1_calls, 0);

    // The radial screen: F2 is its second function key, its toggle rows.
    use(dfe_radial_variant());
    keys({Q_DOWN, Q_DOWN, Q_DOWN, Q_DOWN, Q_SPACE});
    EXPECT_EQ(run(DFE_FIRST), std::make_pair(int(DFE_VALUE), 4));
    keys({Q_F2});
    EXPECT_EQ(run(DFE_VALUE).first, DFE_F2);
}

TEST_F(FieldEditor, HiddenRowsAreSkipped) {
    dfe_variant v = dfe_radial_variant();
    v.fields = 9;
    use(v);
    keys({Q_UP, Q_ESC});
    EXPECT_EQ(run(DFE_FIRST).second, 8);
}

} // namespace

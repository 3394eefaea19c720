// Yes/no questions and the language's yes and no keys.
#include "zph10/screen/dialog.h"

#include "zph10/setup/console_table.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/tests/menu_test_fixture.h"

namespace {

struct Dialog : MenuFixture {};

// Each case queues its keys and asks the question once. In the second, Q and Down must be passed
// over before the shifted N answers 0; Esc gives -1, distinct from a no.
TEST_F(Dialog, YesNoAnswersAndIgnoredKeys) {
    struct Case {
        std::vector<ScriptedKey> script;
        int answer;
    };
    const Case cases[] = {
        {{{'Y', 0}}, 1},    {{{'Q', 0}, {Q_DOWN, 0}, {'N', UI_QT_SHIFT}}, 0},
        {{{Q_F2, 0}}, 0},   {{{Q_F1, 0}}, 1},
        {{{Q_ESC, 0}}, -1},
    };
    for (const Case& c : cases) {
        for (const ScriptedKey& k : c.script)
            script.push_back(k);
        EXPECT_EQ(dlg_box_yes_no("Save the changes?"), c.answer);
        // The dialog must not leave a menu of its own active, or the next case would start from
        // it.
        EXPECT_EQ(active_MB_menu_id, -1);
    }
    EXPECT_TRUE(saw_message("Save the changes?"));
    EXPECT_FALSE(saw_message("Invalid key")) << "other keys are ignored silently";
}

TEST_F(Dialog, SoftKeysAndTheActiveMenuComeBack) {
    // Soft-key cells count from 1 and the form's arrays from 0: cell 5 is checked below as
    // Captions[4] and Fkeys[4], and F3 as Fkeys[2].
    softkey_set_cell(5, "Load", 0, 0, 0);
    mb_select_menu(31);
    mb_create_menu(region_body, 0, 0, "Helvetica", "Helvetica", 0);
    dlg_box_clear_help();
    dlg_box_begin("Which one?");
    dlg_box_add_choice('a', "A", "first");
    dlg_box_add_choice(317, "Third", "the third");
    // This is F3. It picks the choice added with code 317, although that was the second one added,
    // so the key code decides and not the order.
    keys({Q_F1 + 2});
    EXPECT_EQ(dlg_box_run(), 317);
    EXPECT_TRUE(saw_message("A = first"));
    EXPECT_EQ(active_MB_menu_id, 31);
    EXPECT_EQ(form->Captions[4], "Load");
    EXPECT_TRUE(form->Fkeys[4]->visible());
    EXPECT_FALSE(form->Fkeys[2]->visible()) << "the dialog's own F3 label is gone";
    mb_destroy_menu();
}

// The language is machine parameter 9 and the console the configured row of
// the console table; both records are restored afterwards.
struct DialogLanguage : Dialog {
    machine_info_t* saved_info = nullptr;
    control_info_t saved_control{};

    // The pointer is cleared before the allocation, so the test changes a record of its own while
    // saved_info keeps the earlier one. The control record is saved by value instead.
    void SetUp() override {
        Dialog::SetUp();
        saved_info = machine_info;
        saved_control = control_info;
        machine_info = nullptr;
        ASSERT_EQ(machine_info_alloc(), 0);
    }
    // The test's record must be deleted before the saved pointer returns, or the earlier record
    // would be freed in its place. Deleting null is harmless when a test has already dropped its
    // record.
    void TearDown() override {
        delete machine_info;
        machine_info = saved_info;
        control_info = saved_control;
        Dialog::TearDown();
    }
};

TEST_F(DialogLanguage, YesAndNoKeysFollowTheLanguage) {
    constexpr int KEYPAD_ROW = 1, PLAIN_ROW = 0;
    // The cases rely on these two rows of the console table, so a change to the table stops the
    // test here instead of failing key by key.
    ASSERT_EQ(console_info[KEYPAD_ROW].type, 4);
    ASSERT_NE(console_info[PLAIN_ROW].type, 4);
    struct Case {
        double language;
        int console_row;
        const char *yes, *not_yes, *no;
    };
    // Language 1.7 truncates to 1, so s means yes and y does not. For language 3, the digit 9
    // means yes on the keypad row but not on row 200, which reads as row 0.
    const Case cases[] = {
        {0, PLAIN_ROW, "yY", "sSx9", "nN"},
        {1.7, PLAIN_ROW, "sS", "yY", "nN"},
        {3, KEYPAD_ROW, "yYxXzZ9", "t", "nNmMoO5"},
        {1, KEYPAD_ROW, "sStTuU7", "x", "nN"},
        {12, PLAIN_ROW, "yY", "s", "nN"}, // an unknown language reads as English
        {3, 200, "yY", "9", "nN"},        // a row beyond the table reads as row 0
    };
    for (const Case& c : cases) {
        machine_info->p[9] = c.language;
        control_info.console_index = static_cast<uint8_t>(c.console_row);
        for (const char* k = c.yes; *k; ++k)
            EXPECT_TRUE(is_yes_key(*k)) << c.language << " " << *k;
        for (const char* k = c.not_yes; *k; ++k)
            EXPECT_FALSE(is_yes_key(*k)) << c.language << " " << *k;
        for (const char* k = c.no; *k; ++k)
            EXPECT_TRUE(is_no_key(*k)) << c.language << " " << *k;
    }
    // The last case's settings still hold here, language 3 on row 200; the same 5 meant no on the
    // keypad row.
    EXPECT_FALSE(is_no_key('5')) << "keypad keys only on a keypad console";
    // Before the parameters are loaded the language is English.
    delete machine_info;
    // Without this, TearDown would delete the same record twice, and the language lookup would
    // read freed memory instead of falling back to 0.
    machine_info = nullptr;
    EXPECT_TRUE(is_yes_key('y'));
    EXPECT_FALSE(is_yes_key('s'));
}

} // namespace

/*
 * Runs a TLocationChooser against location lists held in memory. The chooser reaches them through
 * screen ports whose callbacks read and change one global, g, so a test sets g up, drives the
 * chooser and then checks g or the list lines. Keys go straight to the chooser's key handlers, or
 * through an idle hook while WaitForChoice is running. The fixture resets g and installs the ports
 * before it builds the chooser.
 */
#include "zph10/screen/location_chooser.h"
#include "zph10/screen/screen_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Location lists of the test: a default, static paths and a history with a
// cursor, as the job-file layer keeps them.
struct lists_t {
    std::string default_path;
    std::vector<std::string> statics, history;
    // A cursor equal to its list's size stands past the end; the current callbacks then give null.
    size_t static_at = 0, history_at = 0;
    int saves = 0;
};
lists_t g;

void install() {
    screen_ports ops;
    ops.location_default_current = [] {
        // The pointer is into g's own string, so it holds only until default_path changes.
        return g.default_path.empty() ? nullptr : g.default_path.c_str();
    };
    ops.location_static_rewind = [] { g.static_at = 0; };
    ops.location_static_current = [] {
        return g.static_at < g.statics.size() ? g.statics[g.static_at].c_str() : nullptr;
    };
    ops.location_static_next = [] {
        // Stepping off the last entry still returns true. With one entry, the first call moves 0
        // to 1 and returns true, current then gives null, and a second call returns false.
        return g.static_at < g.statics.size() && (++g.static_at, true);
    };
    ops.location_history_rewind = [] { g.history_at = 0; };
    ops.location_history_current = [] {
        return g.history_at < g.history.size() ? g.history[g.history_at].c_str() : nullptr;
    };
    ops.location_history_next = [] {
        return g.history_at < g.history.size() && (++g.history_at, true);
    };
    ops.location_history_delete = [] {
        // The cursor stays put, so after an erase it stands on the entry that followed.
        if (g.history_at < g.history.size()) g.history.erase(g.history.begin() + g.history_at);
    };
    ops.location_history_add = [](const char* p) {
        g.history.insert(g.history.begin(), p);
        return 0;
    };
    ops.location_history_save = [] { ++g.saves; };
    ops.location_default_set = [](const char* p) {
        g.default_path = p;
        return 0;
    };
    // Does nothing, so g.saves counts history saves alone.
    ops.location_default_save = [] {};
    install_screen_ports(ops);
}

struct ChooserTest : ::testing::Test {
    std::unique_ptr<TForm> form;
    std::unique_ptr<TLocationChooser> chooser;
    void SetUp() override {
        // The final 0 keeps a platform already set in the environment. Qt reads the variable when
        // the application is created, so this comes before ui_app().
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        g = lists_t{};
        install();
        form = std::make_unique<TForm>();
        form->set_bounds(0, 0, 640, 480);
        chooser = std::make_unique<TLocationChooser>(form.get());
        chooser->set_bounds(10, 10, 300, 200);
    }
    void TearDown() override {
        // The hook may still hold this fixture's pointer if a test ended early, so it goes before
        // the chooser does.
        ui_app()->on_idle = nullptr;
        chooser.reset();
        form.reset();
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int i = 0; i < chooser->list->count(); ++i)
            out.push_back(chooser->list->item(i));
        return out;
    }
    // Runs the wait with one key pressed in the edit field once it is up.
    std::string wait_with_edit_key(int key, const std::string& text) {
        ui_app()->on_idle = [this, key, text](bool& done) {
            done = true;
            // Later idle passes must not press the key again once a choice exists.
            if (chooser->choice_made) return;
            // Empty text with a key other than Escape leaves the field as the wait preset it,
            // which lets a test see the preset.
            if (!text.empty() || key == UK_ESCAPE) chooser->edit->set_text(text);
            // The handler takes the key by reference and may zero it, while the captured key is
            // const.
            int k = key;
            chooser->EditBoxOnKeyDownHandler(k, 0);
        };
        const std::string c = chooser->WaitForChoice();
        ui_app()->on_idle = nullptr;
        return c;
    }
};

TEST_F(ChooserTest, WaitEndsWithEnterOrEscape) {
    EXPECT_EQ(wait_with_edit_key(UK_RETURN, ""), "*.*"); // no default: the preset
    g.default_path = "c:\\jobs";
    EXPECT_EQ(wait_with_edit_key(UK_ENTER, ""), "c:\\jobs");
    chooser->edit->set_text("");
    int k = UK_RETURN;
    chooser->EditBoxOnKeyDownHandler(k, 0);
    EXPECT_EQ(chooser->GetChoice(), "."); // an empty field chooses "."
    EXPECT_EQ(k, 0);
    EXPECT_EQ(wait_with_edit_key(UK_ESCAPE, ""), "");
}

TEST_F(ChooserTest, ListShowsDrivesStaticsAndHistory) {
    chooser->SetDrives({"c: Hard drive", "e: USB drive"});
    g.statics = {"c:\\fixed"};
    chooser->BuildList();
    EXPECT_EQ(lines(), (std::vector<std::string>{"c: Hard drive", "e: USB drive", "c:\\fixed"}));
    g.history = {"c:\\h1", "c:\\h2"};
    // The blank separator line appears only now that the history has entries.
    chooser->BuildList();
    EXPECT_EQ(lines(), (std::vector<std::string>{"c: Hard drive", "e: USB drive", "c:\\fixed", "",
                                                 "c:\\h1", "c:\\h2"}));

    // Enter on a drive line puts its letter and colon into the edit field
    // and leaves the choice open.
    chooser->list->set_item_index(0);
    int k = UK_RETURN;
    chooser->ListBoxOnKeyDownHandler(k, 0);
    EXPECT_EQ(chooser->edit->text(), "c:");
    EXPECT_FALSE(chooser->choice_made);
    EXPECT_TRUE(chooser->rebuild_requested);

    // Delete removes a history line, not a static or drive line.
    chooser->list->set_item_index(2);
    k = UK_DELETE;
    chooser->ListBoxOnKeyDownHandler(k, 0);
    EXPECT_EQ(g.history.size(), 2u);
    chooser->list->set_item_index(5);
    k = UK_DELETE;
    chooser->ListBoxOnKeyDownHandler(k, 0);
    EXPECT_EQ(g.history, (std::vector<std::string>{"c:\\h1"}));
    EXPECT_EQ(g.saves, 2);
    chooser->BuildList();
    EXPECT_EQ(lines().back(), "c:\\h1");
}

TEST_F(ChooserTest, SaveChoiceRecordsHistoryAndDefault) {
    g.default_path = "c:\\jobs";
    EXPECT_EQ(wait_with_edit_key(UK_RETURN, "e:\\new"), "e:\\new");
    chooser->SaveChoice();
    EXPECT_EQ(g.history.front(), "e:\\new");
    EXPECT_EQ(g.default_path, "e:\\new");
    EXPECT_EQ(g.saves, 1);
}

TEST_F(ChooserTest, ListHeightFollowsShowAndHide) {
    chooser->list->set_visible(false);
    chooser->SetListHeight(100);
    chooser->ShowListBox();
    // The 200 from SetUp plus the list's 100 gives 300; hiding takes the 100 off again.
    EXPECT_EQ(chooser->height(), 300);
    chooser->HideListBox();
    EXPECT_EQ(chooser->height(), 200);
}

} // namespace

/*
 * Runs the file-loading menus, the directory chooser and the name box against a temporary root
 * with scripted keys. A menu call blocks until it has a result, so each test first queues its
 * keys, and an idle handler feeds them in while the call waits. Tests look inside a running menu
 * through a hook that fires just before a key is delivered, then check the returned state, the
 * chosen path and the files left on disk. The screen, key queue, machine parameters and item lists
 * are process-wide, so the fixture resets what an earlier test could have changed.
 */
#include "zph10/files/load_menus.h"

#include "zph10/base/messages.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/filelist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace {

// Plain keys are their ASCII codes, so a test can mix in letters such as 'b'. Function and cursor
// keys are 256 plus the PC scan code: F1 is 256 + 59 = 315, the down arrow 256 + 80 = 336.
enum : int {
    ESC = 27,
    ENTER = 13,
    F10 = 324,
    F1 = 315,
    F2 = 316,
    F4 = 318,
    F5 = 319,
    F9 = 323,
    DOWN = 336
};

struct MenuTest : RootFixture {
    // Handed over by address in SetUp, so they are members that last as long as the test, not
    // locals.
    double parm7 = 2, parm9 = 0;
    std::unique_ptr<TCncForm> form;
    std::unique_ptr<TBitmap> offscreen;
    std::deque<int> keys;
    // Runs just before a key is handed over (the key about to be pressed).
    std::function<void(int)> before_key;

    void SetUp() override {
        RootFixture::SetUp();
        // Has to come before ui_app(), because Qt picks its platform when the application is
        // created. The final 0 keeps a value already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui_app();
        ui_set_screen_size(640, 480);
        form = std::make_unique<TCncForm>();
        // The bitmap takes its size from the form, so the form has to exist first.
        offscreen = std::make_unique<TBitmap>(form->surface_width, form->surface_height);
        gr_attach_screen(form.get(), offscreen.get());
        scr_set_scheme_parameter(&parm7);
        mlgt_set_language_parameter(&parm9);
        scr_graphics_init(1);
        // The queue is set up once per process; later tests only empty it, so that no stray key of
        // an earlier test reaches a menu.
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        // Messages count as activity for the screen saver: started (no
        // command runner installed, so quiet).
        screen_blank(2);
        // Allocated once and reused by later tests, which is why parameter 180 is set back to 0
        // explicitly below.
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        machine_info->p[180] = 0;
        alloc_job_data();
        job_defaults();
        load_set_home_directory("c:\\zph10\\");
        std::snprintf(vantorix_path, sizeof vantorix_path, "%s", "c:\\vantorix\\");
        // These settings outlast a menu object. Without the reset, a sort order chosen in one test
        // would carry over into the next.
        load_menu_settings = load_menu_settings_t{};
        // Keys go in one at a time, each once the menu has taken every key
        // before it and nothing else holds the screen.
        ui_app()->on_idle = [this](bool& done) {
            done = true;
            // A peek: the key is taken and put straight back, and 0 means that none was waiting.
            const int waiting = key_queue_get();
            key_queue_unget(waiting);
            if (keys.empty() || waiting != 0 || message_form()->visible()) return;
            const int k = keys.front();
            keys.pop_front();
            // The key is off the script but not yet in the queue, so the hook sees the menu as the
            // previous keys left it.
            if (before_key) before_key(k);
            key_queue_unget(k);
        };
    }
    // The handler captures this fixture and goes first. The screen is detached while the form
    // still exists, since it was attached by pointer.
    void TearDown() override {
        ui_app()->on_idle = nullptr;
        message_form()->hide();
        gr_attach_screen(nullptr, nullptr);
        form.reset();
        RootFixture::TearDown();
    }
    // The results the tests below rely on: 6 for a picked file, 7 for leaving with Esc, 0 for
    // going back to the device selection.
    template <typename Menu> int run(Menu& menu, std::string& path, const std::string& start = "") {
        menu.set_bounds(20, 20, 596, 380);
        return menu.WaitForChoice(path, start, "");
    }
};

TEST_F(MenuTest, HardDriveMenuPicksAFileAndRemembersIt) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n", 1700000000);
    make_file("c/zph10/ncfiles/b.cnc", "G1\n", 1700000500);
    std::vector<std::string> shown;
    // The highlight starts on "[ .. ]", so two steps down pass a.cnc and land on b.cnc.
    keys = {DOWN, DOWN, ENTER};
    std::string path;
    {
        // The inner scope destroys the menu before the final check that its lists are gone.
        TLoadFromHarddriveMenu menu(form.get());
        before_key = [&](int k) {
            if (k == ENTER) shown = menu.browser->items;
        };
        EXPECT_EQ(run(menu, path), 6);
    }
    // b.cnc is 500 seconds newer yet comes second, so a newest-first listing would fail here.
    EXPECT_EQ(shown, (std::vector<std::string>{"[ .. ]", "a.cnc", "b.cnc"}));
    EXPECT_EQ(path, "c:\\zph10\\ncfiles\\b.cnc");
    std::ifstream h(root / "c/zph10/locations.load.recent.history");
    std::string line;
    std::getline(h, line);
    EXPECT_EQ(line, "c:\\zph10\\ncfiles\\b.cnc");
    EXPECT_TRUE(no_file_item()); // the menu freed its lists
}

TEST_F(MenuTest, TypedNameOfAMissingFileSaysFileNotFound) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n", 1700000000);
    // The message window's texts (message keys: no language file here)
    // while the keys wait.
    std::vector<std::string> messages;
    // Keeps the fixture's feeder so that the wrapper can call it. Without that call no key would
    // arrive and the menu would wait on.
    const auto feed = ui_app()->on_idle;
    ui_app()->on_idle = [&](bool& done) {
        // Idle runs many times while one message is up, so a caption is stored only when it
        // differs from the last one stored.
        TMessageForm* m = message_form();
        if (m->visible() && !m->labels.empty() &&
            (messages.empty() || messages.back() != m->labels[0]->caption()))
            messages.push_back(m->labels[0]->caption());
        feed(done);
    };
    // No file here is called "b", so Enter on the typed name has to bring up the message; Esc then
    // leaves the menu.
    keys = {'b', ENTER, ESC};
    std::string path;
    {
        TLoadFromHarddriveMenu menu(form.get());
        run(menu, path);
    }
    EXPECT_NE(std::find(messages.begin(), messages.end(), "@FILE_NOT_FOUND_MSG"), messages.end());
    EXPECT_EQ(std::find(messages.begin(), messages.end(), "@INVALID_PATH"), messages.end());
}

TEST_F(MenuTest, DateOrderIsSharedByTheNextMenu) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n", 1700000000);
    make_file("c/zph10/ncfiles/b.cnc", "G1\n", 1700000500);
    std::vector<std::string> shown;
    std::string path;
    {
        TLoadFromHarddriveMenu menu(form.get());
        // Taken before Esc, when F5 has already been handled, so the rows are in the new order.
        before_key = [&](int k) {
            if (k == ESC) shown = menu.browser->items;
        };
        keys = {F5, ESC};
        EXPECT_EQ(run(menu, path), 7);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"[ .. ]", "b.cnc", "a.cnc"}));
    {
        // A new menu object that gets no F5. Its rows are taken before its very first key, so they
        // show the order it opened with.
        TLoadFromHarddriveMenu menu(form.get());
        before_key = [&](int k) {
            if (k == F2) shown = menu.browser->items;
        };
        keys = {F2};
        EXPECT_EQ(run(menu, path), 0); // F2: to the device selection
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"[ .. ]", "b.cnc", "a.cnc"}));
}

TEST_F(MenuTest, RecentViewListsTheHistoryAndEscLeavesIt) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    make_file("c/zph10/other/old.cnc", "G0\n");
    make_file("c/zph10/locations.load.recent.history", "c:\\zph10\\other\\old.cnc\n");
    make_file("c/zph10/locations.load.recent.static", "c:\\zph10\\ncfiles\\a.cnc\n");
    std::vector<std::vector<std::string>> seen; // the rows before each key
    std::string path;
    TLoadFromHarddriveMenu menu(form.get());
    before_key = [&](int) { seen.push_back(menu.browser->items); };
    // F4 recent view, Esc back to the directory; F4 again and pick the
    // history entry (after the static one).
    keys = {F4, ESC, F4, DOWN, ENTER};
    EXPECT_EQ(run(menu, path), 6);
    // Five keys give five snapshots: seen[0] is the directory, seen[1] the view after F4, seen[2]
    // the directory again after Esc. The assertion guards the indexing below.
    ASSERT_EQ(seen.size(), 5u);
    // The static entry comes before the history entry, and rows show bare file names although the
    // pick returns the full path.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"a.cnc", "old.cnc"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"[ .. ]", "a.cnc"}));
    EXPECT_EQ(path, "c:\\zph10\\other\\old.cnc");
}

TEST_F(MenuTest, NetworkMenuNeedsItsDirectoryAndEscGoesToTheDevices) {
    std::string path;
    std::snprintf(lan_path, LAN_PATH_SIZE, "%s", "c:\\nowhere");
    {
        TLoadFromLANMenu menu(form.get());
        // No keys are scripted, so the menu has to return by itself when its directory is missing.
        EXPECT_EQ(run(menu, path), 0);
    }
    fs::create_directories(root / "c/share");
    std::snprintf(lan_path, LAN_PATH_SIZE, "%s", "c:\\share");
    keys = {ESC};
    TLoadFromLANMenu menu(form.get());
    // Esc gives 0 here, where the hard drive menu gives 7.
    EXPECT_EQ(run(menu, path), 0);
    // The directory was configured without a trailing backslash; the menu adds it.
    EXPECT_EQ(menu.directory, "c:\\share\\");
}

TEST_F(MenuTest, DeviceSelectionKeys) {
    struct {
        std::deque<int> keys;
        // The 'q' before F9 shows that a key without a meaning leaves the menu waiting.
        int state;
    } cases[] = {{{F1}, 1}, {{F2}, 2}, {{ESC}, 3}, {{F4}, 4}, {{'q', F9}, 5}};
    for (const auto& c : cases) {
        keys = c.keys;
        TDeviceSelectionMenu menu(form.get());
        menu.set_bounds(20, 20, 596, 380);
        EXPECT_EQ(menu.WaitForChoice(), c.state) << c.keys.back();
    }
}

TEST_F(MenuTest, AdvancedMenuOffersSerialEntriesOnlyWithAPort) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", "c:\\zph10\\ncfiles\\a.cnc");
    for (int port : {0, 1}) {
        machine_info->p[180] = port;
        std::vector<std::string> singles;
        std::string path;
        TAdvancedLoadMenu menu(form.get());
        // The names are copied out while the menu runs, because the list is shared and does not
        // outlast the menu.
        before_key = [&](int) {
            singles.clear();
            for (dirlist_entry* e = single_entry_list.first; e; e = e->next)
                singles.emplace_back(e->name);
        };
        keys = {ESC};
        EXPECT_EQ(run(menu, path), 7);
        // Without a port only the recent-selections entry is offered; port 1 adds two more after
        // it. Asserted, since front() needs a non-empty vector.
        ASSERT_EQ(singles.size(), port ? 3u : 1u) << port;
        EXPECT_EQ(singles.front(), tr("@RECENT_SELECTIONS_MSG"));
    }
    // The menu started in the current job's directory and goes back on leaving.
    EXPECT_EQ(fs::current_path(), root / "c" / "zph10" / "ncfiles");
}

TEST_F(MenuTest, DirectoryChooserAcceptsTheDirectoryOfAFile) {
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    fs::create_directories(root / "c/zph10/ncfiles/sub");
    // Highlight mode 0 starts on the first file.
    keys = {F10};
    // The highlight is on a.cnc, and accepting a file yields the directory that holds it.
    EXPECT_EQ(filelist_choose_path("To ", "transfer", "destination", "*", false, 0),
              "c:\\zph10\\ncfiles");
    // The second and third arguments of the call form the name of the history file.
    std::ifstream h(root / "c/zph10/locations.transfer.destination.history");
    std::string line;
    std::getline(h, line);
    EXPECT_EQ(line, "c:\\zph10\\ncfiles");
    // Mode 1 starts on the first subdirectory, "..", named under the current one.
    keys = {F10};
    EXPECT_EQ(filelist_choose_path("To ", "transfer", "destination", "*", false, 1),
              "c:\\zph10\\ncfiles\\..");
}

// The title names the directory an item stands for: not the "." item's own
// path, nor a file.
TEST(DirectoryChooserTitle, NamesTheDirectoryTheItemStandsFor) {
    // A file loses its last component, "." is dropped and ".." removes the component before it. A
    // drive root keeps its backslash, so "c:\zph10\.." becomes "c:\".
    const struct {
        const char* path;
        bool file;
        const char* shown;
    } cases[] = {
        {"c:\\zph10\\.", false, "c:\\zph10"},
        {"c:\\zph10\\cnc_arc.zip", true, "c:\\zph10"},
        {"c:\\zph10\\ncfiles\\..", false, "c:\\zph10"},
        {"c:\\zph10\\ncfiles", false, "c:\\zph10\\ncfiles"},
        {"c:\\.", false, "c:\\"},
        {"c:\\zph10\\..", false, "c:\\"},
        {"c:\\a.cnc", true, "c:\\"},
        {"a:", false, "a:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filelist_title_text("Export to - Destination directory: ", c.path, c.file),
                  std::string("Export to - Destination directory: ") + c.shown)
            << c.path;
    // A null path leaves just the prefix.
    EXPECT_EQ(filelist_title_text("To ", nullptr, false), "To ");
}

TEST_F(MenuTest, DirectoryChooserKeepsTheCallersSelection) {
    // The two entries differ in the selection argument, 1 against 0; only the selected one is
    // expected back after the chooser has used the same lists.
    dirlist_insert("keep.cnc", "c:\\x\\keep.cnc", 1, FA_ARCHIVE, 0, 0, 0, &file_list);
    dirlist_insert("drop.cnc", "c:\\x\\drop.cnc", 0, FA_ARCHIVE, 0, 0, 0, &file_list);
    make_file("c/zph10/ncfiles/a.cnc", "G0\n");
    // The first item is the recent-selections entry: Enter shows the recent
    // view, Esc leaves it, a second Esc leaves the panel.
    keys = {ENTER, ESC, ESC};
    // Leaving without a choice gives an empty string.
    EXPECT_EQ(filelist_choose_path("To ", "transfer", "destination", "*", false, 2), "");
    ASSERT_NE(file_list.first, nullptr);
    EXPECT_STREQ(file_list.first->name, "keep.cnc");
    EXPECT_EQ(file_list.first->next, nullptr);
    EXPECT_EQ(subdirectory_list.first, nullptr);
    EXPECT_EQ(fs::current_path(), root / "c" / "zph10" / "ncfiles");
}

// The name box takes typed keys in its own edit field; a question that
// follows is answered through the key queue once the question waits for it
// (showing the question drops the keys it sees).
struct NameBoxTest : MenuTest {
    std::deque<int> typed;   // Qt key codes for the name box
    std::deque<int> answers; // PC keys for questions in the message window
    int shown_idles = 0;
    void SetUp() override {
        MenuTest::SetUp();
        form->show();
        // Replaces the handler of MenuTest, so its keys and before_key have no effect in these
        // tests.
        ui_app()->on_idle = [this](bool& done) {
            done = true;
            if (!message_form()->visible()) {
                shown_idles = 0;
                if (typed.empty()) return;
                const int k = typed.front();
                typed.pop_front();
                ui_inject_key(form.get(), k, 0, false);
                // Answers wait for the third idle pass with the question up, and an answer still
                // unread in the queue is not followed by an equal one.
                ui_inject_key(form.get(), k, 0, true);
            } else if (++shown_idles > 2 && !answers.empty() &&
                       !key_queue_contains(answers.front())) {
                key_queue_unget(answers.front());
                answers.pop_front();
            }
        };
    }
    // Qt's letter key codes are the upper-case ASCII codes, so "b.cnc" is queued as B . C N C and
    // then the closing key.
    void type(const std::string& text, bool escape = false) {
        for (char c : text)
            typed.push_back(std::toupper(static_cast<unsigned char>(c)));
        typed.push_back(escape ? 0x01000000 : 0x01000004); // Escape or Return
    }
    // Gives the first line only, and an empty string when the file is missing.
    std::string content(const char* name) {
        std::ifstream f(root / "c/zph10/ncfiles" / name);
        std::string line;
        std::getline(f, line);
        return line;
    }
};

TEST_F(NameBoxTest, RenameOverwritesOnlyOnLowerCaseY) {
    make_file("c/zph10/ncfiles/a.cnc", "A\n");
    make_file("c/zph10/ncfiles/b.cnc", "B\n");
    type("b.cnc");
    // A capital Y counts as a refusal, so both files keep their contents.
    answers = {'Y'};
    rename_file_dialog("c:\\zph10\\ncfiles\\a.cnc");
    EXPECT_EQ(content("a.cnc"), "A");
    EXPECT_EQ(content("b.cnc"), "B");
    type("b.cnc");
    answers = {'y'};
    rename_file_dialog("c:\\zph10\\ncfiles\\a.cnc");
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/a.cnc"));
    EXPECT_EQ(content("b.cnc"), "A");
    // c.cnc does not exist yet, so no question comes up and no answer is scripted.
    type("c.cnc");
    rename_file_dialog("c:\\zph10\\ncfiles\\b.cnc");
    EXPECT_EQ(content("c.cnc"), "A");
}

TEST_F(NameBoxTest, EscapeAnswersNothing) {
    make_file("c/zph10/ncfiles/a.cnc", "A\n");
    type("gone", true);
    rename_file_dialog("c:\\zph10\\ncfiles\\a.cnc");
    EXPECT_EQ(content("a.cnc"), "A");
    type("newdir", true);
    make_directory_dialog();
    EXPECT_FALSE(fs::exists(root / "c/zph10/ncfiles/newdir"));
    // The same name closed with Return does create the directory, so the check above failed to
    // find it because of Escape alone.
    type("newdir");
    make_directory_dialog();
    EXPECT_TRUE(fs::is_directory(root / "c/zph10/ncfiles/newdir"));
}

} // namespace

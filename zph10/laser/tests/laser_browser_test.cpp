// The laser file browser with keys: a file of the job directory is chosen,
// the recent view leads back to the directory view on Esc, and an entry of
// the recent view is chosen by its path.
#include <deque>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/tests/files_fixture.h"
#include "zph10/laser/laser_browser.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/screen_fixture.h"

namespace {

std::deque<int> script;

// The key wait's background pass hands over the next key of the script;
// Esc when it has run out, so that a wrong road ends.
void feed_keys(int, int* status) {
    if (status) *status = 0;
    key_queue_unget(script.empty() ? KEY_ESC : script.front());
    if (!script.empty()) script.pop_front();
}

class LaserBrowserTest : public RootFixture {
  protected:
    void SetUp() override {
        RootFixture::SetUp();
        // One main form for the whole binary: the readouts the browser hides
        // stay attached to the form they were made on.
        // Kept to the end of the program: Qt goes before static objects do.
        static Screen* screen = [] {
            auto* s = new Screen;
            s->start(640, 480);
            return s;
        }();
        gr_attach_screen(screen->form.get(), screen->offscreen.get());
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        saved_ports = installed_screen_ports();
        screen_ports ports = saved_ports;
        ports.background_pass = feed_keys;
        install_screen_ports(ports);
        make_file("c/zph10/ncfiles/a.txt", "a");
        make_file("c/zph10/ncfiles/laser.txt", "data");
    }
    void TearDown() override {
        install_screen_ports(saved_ports);
        script.clear();
        // Later tests of the binary run without a screen.
        gr_attach_screen(nullptr, nullptr);
        RootFixture::TearDown();
    }
    // Index of the first item of the browse chain whose name is `name`.
    static int index_of(const std::string& name) {
        file_item_move(1, 0);
        for (int i = 0; !no_file_item(); ++i) {
            if (name == file_item_name()) return i;
            if (file_item_move(0, 1) != 1) break;
        }
        return -1;
    }
    static void go_down(int steps) {
        for (int i = 0; i < steps; ++i)
            script.push_back(KEY_DOWN);
    }
    screen_ports saved_ports{};
    struct Screen : ScreenFixture {
        void TestBody() override {}
    };
};

TEST_F(LaserBrowserTest, FileOfTheJobDirectoryIsChosen) {
    TCncForm* form = gr_main_form();
    ASSERT_NE(form, nullptr);
    {
        // Where the file stands among the items the browser lists.
        laser_file_browser probe(form);
        ASSERT_FALSE(probe.failed);
        const int at = index_of("laser.txt");
        ASSERT_GE(at, 0);
        go_down(at);
    }
    script.push_back(KEY_ENTER);
    char path[1024];
    ASSERT_TRUE(choose_laser_file(path, sizeof path));
    EXPECT_NE(std::string(path).find("laser.txt"), std::string::npos) << path;
}

TEST_F(LaserBrowserTest, RecentViewEscGoesBackAndARecentEntryIsChosen) {
    TCncForm* form = gr_main_form();
    ASSERT_NE(form, nullptr);
    write("c/zph10/locations.laser.recent.history", "c:\\zph10\\ncfiles\\laser.txt\n");
    int single = -1;
    {
        laser_file_browser probe(form);
        single = index_of(tr("@RECENT_SELECTIONS_MSG"));
    }
    ASSERT_GE(single, 0);
    // Into the recent view, Esc back to the directory view, Esc again: no
    // choice.
    go_down(single);
    script.push_back(KEY_ENTER);
    script.push_back(KEY_ESC);
    script.push_back(KEY_ESC);
    char path[1024] = "x";
    EXPECT_FALSE(choose_laser_file(path, sizeof path));
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(script.empty());

    // Into the recent view and onto its entry (behind the single entry).
    go_down(single);
    script.push_back(KEY_ENTER);
    script.push_back(KEY_DOWN);
    script.push_back(KEY_ENTER);
    ASSERT_TRUE(choose_laser_file(path, sizeof path));
    EXPECT_STREQ(path, "c:\\zph10\\ncfiles\\laser.txt");
}

} // namespace

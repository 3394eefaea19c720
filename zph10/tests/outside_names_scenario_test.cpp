// Names that lead out of every drive, given through the screens that read a
// drawing or name a conversational program: a link among the drawings to a
// drawing in a sentinel folder beside the root, and names typed into the
// conversational file menu's name line (a drive that is not a letter, a
// climb, 1,100 characters). The sentinel is never opened, listed
// or written.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"
#include "zph10/tests/sentinel_watch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct OutsideNamesScenario : ::testing::Test, scenario::demo_site {
    fs::path sentinel;
    std::string host; // the sentinel's host path with backslashes
    void SetUp() override {
        ASSERT_TRUE(make_site("outside"));
        sentinel = root.parent_path() / "out";
        fs::create_directories(sentinel / "dir");
        fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "zph10/dxf/tests/data/generated/square_circle.dxf",
                      sentinel / "drawing.dxf");
        std::ofstream(sentinel / "dir" / "kept.vtx") << "outside\n";
        host = sentinel.string();
        for (char& c : host)
            if (c == '/') c = '\\';
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script = "") {
        return scenario::run_control(root, args, script, "", 300);
    }
    std::string started() const {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nidle 5000\n";
    }
    // Keys one by one, each taken before the next: the control back at rest
    // in its key wait, for a while after a key that may change the screen (at
    // most twice the pause).
    static std::string keys(const std::vector<std::string>& names, int pause_ms = 250) {
        std::string s;
        for (const std::string& k : names)
            s += "key " + k + "\nidle " + std::to_string(2 * pause_ms) +
                 (pause_ms >= 800 ? "\n" : " 0\n");
        return s;
    }
    std::vector<std::string> sentinel_names() const {
        std::vector<std::string> there;
        for (const auto& e : fs::recursive_directory_iterator(sentinel))
            there.push_back(e.path().lexically_relative(sentinel).string());
        std::sort(there.begin(), there.end());
        return there;
    }
};

// A drawing picked in the engraving's chooser whose name is a link to a
// drawing outside the drive: the reader is never handed it.
TEST_F(OutsideNamesScenario, ADrawingLinkedFromOutsideIsNotRead) {
    fs::create_directories(home / "ncfiles");
    ASSERT_EQ(symlink((sentinel / "drawing.dxf").c_str(), (home / "ncfiles" / "linked.dxf").c_str()),
              0);
    std::string s = started() + keys({"alt+s"}, 4000) + keys({"F5"}, 1500) + keys({"F2"}, 2000);
    s += scenario::typed("linked", 150) + keys({"Enter"}, 4000);
    // Whatever screen that left, Esc leads back to the main menu.
    s += keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + keys({"Esc"}, 1500) + keys({"F10"}, 1500) +
         keys({"F9"}, 8000);
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
}

// The conversational file menu's New (F1) takes a typed name, a folder's
// to list it: folders and programs named outside every drive are neither
// listed nor made, and the program being edited is saved where it was.
TEST_F(OutsideNamesScenario, ConversationalNamesOutsideTheDrivesListAndMakeNothing) {
    const std::string long_name = "..\\..\\..\\..\\out\\" + std::string(1100 - 16, 'l');
    const std::vector<std::string> names = {"1:" + host + "\\dir\\",
                                            "_:" + host + "\\made",
                                            "c:\\..\\..\\out\\dir\\",
                                            "..\\..\\..\\out\\made",
                                            "..\\..\\..\\..\\out\\dir\\",
                                            long_name};
    // Cycle start homes, CAM (F5), the conversational entry (F1): its file
    // menu. A new part "keep", then back to the file menu for each name.
    std::string s = started() + keys({"alt+s"}, 5000) + keys({"F5"}, 1500) + keys({"F1"}, 1500);
    s += keys({"F1"}, 800) + scenario::typed("keep", 120) + keys({"Enter"}, 1500) +
         keys({"F10"}, 1200) + keys({"Esc"}, 1200);
    for (const std::string& name : names) {
        // The refusal stays until a key; Space only takes it away.
        s += keys({"F1"}, 1200) + keys({"F1"}, 800) +
             scenario::typed(name, name.size() > 100 ? 20 : 60) + keys({"Enter"}, 4000) +
             keys({"Space"}, 800) + keys({"Esc"}, 1200) + keys({"Esc"}, 1200);
    }
    s += keys({"F1"}, 1200) + keys({"F3"}, 1500) + keys({"Esc"}, 1500) + keys({"Esc"}, 1500) +
         keys({"F10"}, 1500) + keys({"F9"}) + "sleep 10000\n";
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s), 66) << read(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{});
    EXPECT_EQ(sentinel_names(), (std::vector<std::string>{"dir", "dir/kept.vtx", "drawing.dxf"}));
    EXPECT_TRUE(fs::exists(root / "c" / "vantorix" / "keep.vtx"));
}

} // namespace

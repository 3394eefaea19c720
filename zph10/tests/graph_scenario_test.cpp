// Graphing end to end on the simulated machine: the main menu's F8 draws the
// current job, F2 turns the view, Esc goes back; the files the machine keeps
// are untouched by the preview.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class GraphScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("graph")); }
    void TearDown() override { remove_site(); }

    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script);
    }
};

// Pixels of a colour inside the graph region.
int count_in_graph(const TBitmap& img, TColor colour) {
    return scenario::count_colour(img, colour, 72, 40, 620, 400);
}

TEST_F(GraphScenarioTest, F8DrawsTheJobInTopAndRightViews) {
    // Home where the machine stands (cycle start), then graph the default job
    // of a new home, with a square and an arc.
    fs::create_directories(home / "ncfiles");
    std::ofstream(home / "ncfiles" / "test.cnc")
        << "G20 G90 G17\nG0 X0 Y0 Z0.1\nG1 Z-0.1 F20\nG1 X2\nG1 Y1\nG3 X1 Y2 I-1 J0\nG1 X0\n"
           "G1 Y0\nG0 Z0.5\nM30\n";
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    const std::string before_prm = read(home / "zph10m.prm");
    const std::string log_path = (home / "msg_log.txt").string();
    const std::string script =
        "wait_file " + log_path + " Stopped 60000\nidle 5000\n" + "key alt+s\nidle 4000\n" +
        "shot " + shot("menu.png") + "\nkey F8\nidle 3000\nshot " + shot("top.png") +
        "\nkey F2\nidle 3000\nshot " + shot("right.png") + "\nkey Esc\nidle 1500\nshot " +
        shot("back.png") + "\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, script), 66);
    TBitmap menu, top, right, back;
    ASSERT_TRUE(menu.load_from_file(shot("menu.png")));
    ASSERT_TRUE(top.load_from_file(shot("top.png")));
    ASSERT_TRUE(right.load_from_file(shot("right.png")));
    ASSERT_TRUE(back.load_from_file(shot("back.png")));
    // The default scheme draws cuts in yellow on black.
    const TColor path = 0x00F7FF;
    const int top_ink = count_in_graph(top, path);
    EXPECT_GT(top_ink, 300) << "the top view shows the square and the arc";
    EXPECT_GT(count_in_graph(right, path), 50) << "the right view shows the cut";
    EXPECT_LT(count_in_graph(right, path), top_ink) << "seen from the side the path is short";
    EXPECT_LT(count_in_graph(back, 0x000000), count_in_graph(top, 0x000000) / 4)
        << "Esc leaves the graph";
    EXPECT_EQ(read(home / "zph10m.prm"), before_prm);
}

// The range's start takes one whole number: "12-9" (which a reader of its
// first digits would take as line 12) and "1.5" are refused until a key, and
// the range left with Esc draws nothing new: the whole job stays drawn.
TEST_F(GraphScenarioTest, ARangeThatIsNoWholeNumberIsRefused) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    const std::string log_path = (home / "msg_log.txt").string();
    std::string script = "wait_file " + log_path + " Stopped 60000\nsleep 2000\n" +
                         "key alt+s\nsleep 4000\nkey F8\nsleep 3000\nshot " + shot("whole.png") +
                         "\nkey F3\nsleep 1000\n";
    for (const char* text : {"12-9", "1.5"})
        script += scenario::typed(text, 150) + "key Enter\nsleep 300\nkey F10\nsleep 800\n";
    // Esc after the refusal leaves the range as it was, as in the open field.
    script += "shot " + shot("range_refused.png") + "\nkey Esc\nsleep 3000\n" +
              "shot " + shot("after.png") + "\nkey Esc\nsleep 1500\nkey F10\nsleep 1500\n" +
              "key F9\nsleep 10000\n";
    EXPECT_EQ(run({}, script), 66);
    TBitmap whole, refused, after;
    ASSERT_TRUE(whole.load_from_file(shot("whole.png")));
    ASSERT_TRUE(refused.load_from_file(shot("range_refused.png")));
    ASSERT_TRUE(after.load_from_file(shot("after.png")));
    const TColor path = 0x00F7FF;
    const int ink = count_in_graph(whole, path);
    EXPECT_GT(ink, 300);
    EXPECT_EQ(count_in_graph(after, path), ink) << "the graph is the whole job's";
}

} // namespace

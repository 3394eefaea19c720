// The run-time backplot end to end: with run-time graphics on, the demo
// pocket runs beside its grey picture and the tool's trail, with no run
// screen drawn over it; F8 goes to the G-code view and back to the same
// picture; after the run the main menu is whole again.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The default scheme: the picture in grey on black, the marker in the path
// colour turned; the run screen's texts in yellow, the readout in white.
constexpr TColor GREY = 0x7F7F7F, MARKER = 0x00F7FF ^ 0x808080, YELLOW = 0x00F7FF,
                 WHITE = 0xFFFFFF;

// The backplot's picture area.
int in_picture(const TBitmap& img, TColor colour) {
    return scenario::count_colour(img, colour, 102, 22, 632, 402);
}

TEST(BackplotScenario, PocketRunsBesideItsPictureAndF8SwitchesToTheListing) {
    const fs::path root = scenario::fresh_base("backplot") / "run";
    ASSERT_TRUE(scenario::make_demo_home(root));
    const fs::path home = root / "c" / "zph10";
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    auto shot = [&](const char* name) { return (root / name).string(); };
    const std::string log = (home / "msg_log.txt").string();
    // Home; by MDI tool 1 with a quarter-inch diameter for the marker;
    // run-time graphics on in the run menu (F10) and cycle start.
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\n";
    s += "key F3\nidle 1500\n";
    s += scenario::typed("G10 D1 R0.25 T1");
    s += "key Enter\nsleep 300\nkey alt+s\nidle 2000\nkey Esc\nidle 1500\n";
    s += "key F4\nidle 1500\nkey F10\nsleep 500\nkey alt+s\nidle 8000\n";
    s += "shot " + shot("running.png") + "\nkey F8\nidle 1500\nshot " + shot("gcode.png") +
         "\nkey F8\nidle 1500\nshot " + shot("again.png") + "\n";
    s += "wait_file " + log + " finished 60000\nsleep 1500\nshot " + shot("end.png") + "\n";
    s += "key F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 150), 66);

    TBitmap running, gcode, again, end;
    ASSERT_TRUE(running.load_from_file(shot("running.png")));
    ASSERT_TRUE(gcode.load_from_file(shot("gcode.png")));
    ASSERT_TRUE(again.load_from_file(shot("again.png")));
    ASSERT_TRUE(end.load_from_file(shot("end.png")));
    // The pocket in grey with the tool's marker on it, and neither the
    // listing nor the readout over it.
    const int grey = in_picture(running, GREY);
    EXPECT_GT(grey, 1000) << "the pocket is drawn";
    EXPECT_GT(in_picture(running, MARKER), 300) << "the quarter-inch tool is marked";
    EXPECT_EQ(in_picture(running, YELLOW), 0) << "no listing over the picture";
    EXPECT_EQ(in_picture(running, WHITE), 0) << "no readout over the picture";
    // The G-code view: the run screen without the picture; then the same
    // picture again.
    EXPECT_EQ(in_picture(gcode, GREY), 0);
    EXPECT_GT(in_picture(gcode, YELLOW), 1000) << "the listing and the status window";
    EXPECT_GT(in_picture(gcode, WHITE), 1000) << "the readout";
    EXPECT_NEAR(in_picture(again, GREY), grey, grey / 50);
    // After the run: the main menu without a trace of the backplot.
    EXPECT_EQ(in_picture(end, GREY), 0);
    EXPECT_GT(in_picture(end, YELLOW), 1000);
    EXPECT_GT(in_picture(end, WHITE), 1000);
    const std::string msgs = scenario::read_file(home / "msg_log.txt");
    EXPECT_NE(msgs.find("Job finished"), std::string::npos) << msgs;
    if (!std::getenv("ZPH_KEEP_SHOTS")) fs::remove_all(root.parent_path());
}

} // namespace

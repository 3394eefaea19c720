// The demo home's own drawing, engraved as a newcomer would: nothing is
// copied in by the test. The CAM menu's Engrave finds the drawing in the
// drawing directory, shows it, posts it and the posted job runs.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct DemoDrawingScenario : ::testing::Test, scenario::demo_site {
    void SetUp() override {
        ASSERT_TRUE(make_site("demo_drawing"));
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }
};

TEST_F(DemoDrawingScenario, TheShippedDrawingEngravesAndRuns) {
    ASSERT_TRUE(fs::exists(home / "ncfiles" / "name_plate.dxf"));
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\nkey alt+s\nidle 8000\n";
    s += "key F5\nidle 3000\nkey F2\nidle 4000\nshot " + shot("choose.png") + "\n";
    s += scenario::typed("name_plate", 150) + "key Enter\nidle 5000\nshot " + shot("drawing.png") +
         "\n";
    s += "key F10\nidle 4000\n";
    // The engraving form from the surface height down: clearance, depth,
    // tool, spindle, coolant as it is, plunge and feed.
    s += "key Down\nsleep 200\n" + scenario::typed("0.1", 150) + "key Enter\nsleep 300\n";
    for (const char* value : {"0.01", "1", "1000"})
        s += scenario::typed(value, 150) + "key Enter\nsleep 300\n";
    s += "key Down\nsleep 200\n";
    for (const char* value : {"5", "60"})
        s += scenario::typed(value, 150) + "key Enter\nsleep 300\n";
    s += "key F10\nidle 8000\nkey Esc\nidle 3000\n";
    s += "key F4\nidle 3000\nkey alt+s\n";
    s += "wait_file " + log + " finished 120000\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 300), 66);

    // The drawing shows in the import window: grey strokes in its plot area.
    TBitmap drawing;
    ASSERT_TRUE(drawing.load_from_file(shot("drawing.png")));
    int strokes = 0;
    for (int y = drawing.height() / 10; y < drawing.height() * 7 / 10; ++y)
        for (int x = drawing.width() / 10; x < drawing.width() * 9 / 10; ++x)
            strokes += drawing.canvas()->pixel(x, y) == TColor(0x7F7F7F);
    EXPECT_GT(strokes, 200);
    // Posted beside the drawing, engraved at the depth, its arcs as arcs.
    const fs::path posted = home / "ncfiles" / "name_plate.cnc";
    ASSERT_TRUE(fs::exists(posted)) << read(root / "out.txt");
    const std::string text = read(posted);
    EXPECT_NE(text.find("Z-0.01"), std::string::npos) << text;
    EXPECT_TRUE(text.find("G2 ") != std::string::npos || text.find("G3 ") != std::string::npos)
        << text;
    EXPECT_NE(read(home / "zph10m.job").find("name_plate.cnc"), std::string::npos);
    EXPECT_NE(read(home / "msg_log.txt").find("Job finished"), std::string::npos);
}

} // namespace

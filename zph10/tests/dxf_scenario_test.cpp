// Engraving a drawing end to end: the CAM menu's Engrave entry opens the
// drawing import window, a drawing of a square and a circle is chosen and
// shown, its zero accepted, the engraving form filled in and accepted; the
// posted <drawing>.cnc becomes the current job and runs on the simulated
// machine.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct DxfScenario : ::testing::Test, scenario::demo_site {
    void SetUp() override {
        ASSERT_TRUE(make_site("dxf"));
        // Drawings are picked from the drawing directory, the demo's job directory.
        fs::create_directories(home / "ncfiles");
        fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "zph10/dxf/tests/data/generated/square_circle.dxf",
                      home / "ncfiles" / "square_circle.dxf");
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }
    void TearDown() override { remove_site(); }
    int run(const std::vector<std::string>& args, const std::string& script = "") {
        return scenario::run_control(root, args, script, "", 240);
    }
    static std::string typed(const std::string& keys) {
        std::string t;
        for (char c : keys)
            t += std::string("key ") + c + "\nsleep 150\n";
        return t;
    }
};

// Device pixels of the shot whose colour differs from the one at (0, 0)
// inside a rectangle (fractions of the shot's size).
int marked(const TBitmap& b, double x1, double y1, double x2, double y2, TColor c) {
    int n = 0;
    const int w = b.width(), h = b.height();
    for (int y = int(y1 * h); y < int(y2 * h); ++y)
        for (int x = int(x1 * w); x < int(x2 * w); ++x)
            n += b.canvas()->pixel(x, y) == c;
    return n;
}

TEST_F(DxfScenario, EngraveADrawingFromTheCamMenuAndRunIt) {
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nsleep 2000\n";
    s += "key alt+s\nsleep 4000\n";                                  // home where it stands
    s += "key F5\nsleep 1500\nkey F2\nsleep 2000\nshot " + shot("choose.png") + "\n";
    s += typed("square_circle") + "key Enter\nsleep 2500\nshot " + shot("drawing.png") + "\n";  // the zero reference
    s += "key F10\nsleep 2000\nshot " + shot("form.png") + "\n";     // the engraving form
    // From the surface height down: Enter accepts a value and moves on.
    s += "key Down\nsleep 200\n" + typed("0.1") + "key Enter\nsleep 300\n";  // clearance
    s += typed("0.01") + "key Enter\nsleep 300\n";                              // depth
    s += typed("1") + "key Enter\nsleep 300\n";                                 // tool
    s += typed("1000") + "key Enter\nsleep 300\n";                              // spindle
    s += "key Down\nsleep 200\n";                                                // coolant as it is
    s += typed("5") + "key Enter\nsleep 300\n";                                 // plunge
    s += typed("60") + "key Enter\nsleep 300\n";                                // feed
    s += "shot " + shot("filled.png") + "\nkey F10\nsleep 4000\nshot " + shot("posted.png") + "\n";
    s += "key Esc\nsleep 1500\n";                                     // leave the CAM menu
    s += "key F4\nsleep 1500\nkey alt+s\n";
    s += "wait_file " + log + " finished 90000\nsleep 1500\nshot " + shot("run_end.png") + "\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);

    const fs::path posted = home / "ncfiles" / "square_circle.cnc";
    ASSERT_TRUE(fs::exists(posted)) << read(root / "out.txt");
    const std::string text = read(posted);
    EXPECT_NE(text.find("g43 h1"), std::string::npos) << text;
    EXPECT_NE(text.find("Z-0.01"), std::string::npos) << text;
    EXPECT_NE(text.find("G2 "), std::string::npos) << text;
    EXPECT_NE(read(home / "zph10m.job").find("square_circle.cnc"), std::string::npos);
    const std::string msgs = read(home / "msg_log.txt");
    EXPECT_NE(msgs.find("Job finished"), std::string::npos) << msgs;

    // The drawing shows in the window: grey strokes in the plot area.
    TBitmap drawing;
    ASSERT_TRUE(drawing.load_from_file(shot("drawing.png")));
    EXPECT_GT(marked(drawing, 0.1, 0.1, 0.9, 0.7, 0x7F7F7F), 200);
}

} // namespace

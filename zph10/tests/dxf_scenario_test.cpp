// Engraving a drawing end to end: the CAM menu's Engrave entry opens the
// drawing import window, a drawing of a square and a circle is chosen and
// shown (two long names that begin alike read apart in the chooser), its
// zero accepted, the engraving form filled in and accepted; the
// posted <drawing>.cnc becomes the current job and runs on the simulated
// machine.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct DxfScenario : ::testing::Test, scenario::demo_site {
    void SetUp() override {
        ASSERT_TRUE(make_site("dxf"));
        // Drawings are picked from the drawing directory, the demo's job directory.
        fs::create_directories(home / "ncfiles");
        fs::copy_file(fs::path(ZPH_SOURCE_DIR) / "zph10/dxf/tests/data/generated/square_circle.dxf",
                      home / "ncfiles" / "square_circle.dxf");
        // Two drawings whose names begin alike past what the chooser shows
        // of a name; they list after square_circle.
        for (const char* name : {"workpiece_outline_bottom.dxf", "workpiece_outline_top.dxf"})
            fs::copy_file(home / "ncfiles" / "square_circle.dxf", home / "ncfiles" / name);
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
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\n";
    s += "key alt+s\nidle 8000\n";                                  // home where it stands
    s += "key F5\nidle 3000\nkey F2\nidle 4000\nshot " + shot("choose.png") + "\n";
    s += typed("square_circle") + "key Enter\nidle 5000\nshot " + shot("drawing.png") + "\n";  // the zero reference
    s += "key F10\nidle 4000\nshot " + shot("form.png") + "\n";     // the engraving form
    // From the surface height down: Enter accepts a value and moves on.
    s += "key Down\nsleep 200\n" + typed("0.1") + "key Enter\nsleep 300\n";  // clearance
    s += typed("0.01") + "key Enter\nsleep 300\n";                              // depth
    s += typed("1") + "key Enter\nsleep 300\n";                                 // tool
    s += typed("1000") + "key Enter\nsleep 300\n";                              // spindle
    s += "key Down\nsleep 200\n";                                                // coolant as it is
    s += typed("5") + "key Enter\nsleep 300\n";                                 // plunge
    s += typed("60") + "key Enter\nsleep 300\n";                                // feed
    s += "shot " + shot("filled.png") + "\nkey F10\nidle 8000\nshot " + shot("posted.png") + "\n";
    s += "key Esc\nidle 3000\n";                                     // leave the CAM menu
    s += "key F4\nidle 3000\nkey alt+s\n";
    s += "wait_file " + log + " finished 90000\nsleep 1500\nshot " + shot("run_end.png") + "\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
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

    // The chooser names the drawing whole: "square_circle" (its second
    // row), ink past where "square_circl" ends, short of the next column.
    TBitmap choose;
    ASSERT_TRUE(choose.load_from_file(shot("choose.png")));
    EXPECT_GT(scenario::drawn(choose, 79, 115, 120, 127), 8);
    // The two long names (rows four and five, 15 units apart) read apart.
    const scenario::rect_t fourth = scenario::surface_t(choose).at(4, 129, 136, 14),
                           fifth = scenario::surface_t(choose).at(4, 144, 136, 14);
    int differ = 0, inked = 0;
    const TColor bg = scenario::screen_background(choose);
    for (int y = 0; y < fourth.h; ++y)
        for (int x = 0; x < fourth.w; ++x) {
            const TColor a = choose.canvas()->pixel(fourth.x + x, fourth.y + y);
            differ += a != choose.canvas()->pixel(fifth.x + x, fifth.y + y);
            inked += a != bg;
        }
    EXPECT_GT(inked, 100);
    EXPECT_GT(differ, 10);

    // The drawing shows in the window: grey strokes in the plot area.
    TBitmap drawing;
    ASSERT_TRUE(drawing.load_from_file(shot("drawing.png")));
    EXPECT_GT(marked(drawing, 0.1, 0.1, 0.9, 0.7, 0x7F7F7F), 200);
    // The circle (radius a quarter of the square's side, at its centre) is
    // drawn round, not as a polygon: ink at the angles of a 16-gon's corners
    // lies as far from the centre as ink halfway between them (a 16-gon of
    // this size lies 2 pixels further out at its corners).
    const TColor grey = 0x7F7F7F;
    int left = drawing.width(), right = -1, top = drawing.height(), bottom = -1;
    for (int y = 0; y < int(0.7 * drawing.height()); ++y)
        for (int x = 0; x < drawing.width(); ++x)
            if (drawing.canvas()->pixel(x, y) == grey) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(right - left, 200);
    const double cx = (left + right + 1) / 2.0, side = right - left;
    // Up a column beside the centre (the cursor's cross runs through it):
    // the circle's top and bottom give its centre row.
    int ring_top = -1, ring_bottom = -1;
    for (int y = top + int(0.1 * side); y < bottom - int(0.1 * side); ++y)
        if (drawing.canvas()->pixel(int(cx) + 5, y) == grey &&
            std::abs(y - (top + bottom) / 2) > 20) {
            if (ring_top < 0) ring_top = y;
            ring_bottom = y;
        }
    ASSERT_GT(ring_bottom - ring_top, 100);
    const double cy = (ring_top + ring_bottom + 1) / 2.0, radius = (ring_bottom - ring_top) / 2.0;
    // Mean distance of the ring's ink within 2 degrees of an angle.
    const auto reach = [&](double angle) {
        double sum = 0;
        int n = 0;
        for (int y = int(cy - 1.3 * radius); y <= int(cy + 1.3 * radius); ++y)
            for (int x = int(cx - 1.3 * radius); x <= int(cx + 1.3 * radius); ++x) {
                const double dx = x + 0.5 - cx, dy = cy - (y + 0.5), d = std::hypot(dx, dy);
                const double off = std::remainder(std::atan2(dy, dx) - angle, 2 * M_PI);
                if (drawing.canvas()->pixel(x, y) == grey && d > 0.7 * radius &&
                    d < 1.3 * radius && std::fabs(off) < 2 * M_PI / 180) {
                    sum += d;
                    ++n;
                }
            }
        return n ? sum / n : 0.0;
    };
    double corner_excess = 0;
    for (int k = 0; k < 16; ++k)
        corner_excess += (reach(k * M_PI / 8) - reach(k * M_PI / 8 + M_PI / 16)) / 16;
    EXPECT_LT(std::fabs(corner_excess), 0.75) << "radius " << radius;
}

} // namespace

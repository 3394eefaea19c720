// The two diagnostic lower displays on the simulated machine: Alt+I opens the
// PLC I/O display on the main menu (Tab writes plcstate.txt), Alt+P the servo
// diagnostic display in its place, and each shot shows what it drew; the
// CAM menu hands an external program over to the start script.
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

class DiagnosticDisplaysScenario : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("diag")); }
    void TearDown() override { remove_site(); }

    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script);
    }
};

// A rectangle of the 640 by 480 surface inside a shot, in pixels.
using area_t = scenario::rect_t;
area_t surface_area(const TBitmap& img, int x, int y, int w, int h) {
    return scenario::surface_t(img).at(x, y, w, h);
}

int count_colour(const TBitmap& img, area_t a, TColor c) {
    int n = 0;
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x)
            n += img.canvas()->pixel(x, y) == c;
    return n;
}

int count_different(const TBitmap& a, const TBitmap& b, area_t r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            n += a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y);
    return n;
}

TEST_F(DiagnosticDisplaysScenario, PlcIoAndServoDisplaysOnTheMainMenu) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    const std::string log_path = (home / "msg_log.txt").string();
    const std::string script =
        "wait_file " + log_path + " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\nshot " +
        shot("menu.png") + "\nkey alt+i\nidle 1500\nshot " + shot("plc_io.png") +
        "\nkey Tab\nidle 1000\nkey alt+p\nidle 1500\nshot " + shot("servo.png") +
        "\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, script), 66);
    TBitmap menu, plc, servo;
    ASSERT_TRUE(menu.load_from_file(shot("menu.png")));
    ASSERT_TRUE(plc.load_from_file(shot("plc_io.png")));
    ASSERT_TRUE(servo.load_from_file(shot("servo.png")));
    const area_t body = surface_area(plc, 0, 150, 640, 250);
    // Rows of green and red dots: 240 dots of about 20 pixels each.
    const int green = count_colour(plc, body, 0x00FF00);
    const int red = count_colour(plc, body, 0x0000FF);
    EXPECT_GT(green + red, 240 * 12) << green << " " << red;
    EXPECT_GT(green, 0);
    EXPECT_GT(red, 0);
    EXPECT_EQ(count_colour(menu, body, 0x00FF00) + count_colour(menu, body, 0x0000FF), 0);
    // The servo display replaces the dots with its table.
    EXPECT_EQ(count_colour(servo, body, 0x00FF00) + count_colour(servo, body, 0x0000FF), 0);
    EXPECT_GT(count_different(menu, servo, body), 500);
    // Tab wrote the snapshot: a header and two lines for each of the 80 bits.
    const std::string snap = read(home / "plcstate.txt");
    EXPECT_EQ(snap.rfind("I/O Snapshot ", 0), 0u) << snap.substr(0, 80);
    EXPECT_EQ(std::count(snap.begin(), snap.end(), '\n'), 161);
}

// F5 opens the CAM menu; the F-key of a list entry writes its script and the
// key-ahead file into the home directory and ends the control with 62.
TEST_F(DiagnosticDisplaysScenario, CamEntryEndsTheControlWith62) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    std::ofstream(home / "zph10cams.txt", std::ios::binary)
        << "Ext:External CAM\r\n cd /tmp\r\n run-cam --part 1\r\n";
    const std::string log_path = (home / "msg_log.txt").string();
    const std::string script = "wait_file " + log_path +
                               " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\nkey F5\n"
                               "sleep 1500\nshot " +
                               shot("cam.png") + "\nkey F3\nidle 10000\n";
    EXPECT_EQ(run({}, script), 62);
    EXPECT_EQ(read(home / "zph10cam.sh"), " cd /tmp\n run-cam --part 1\n");
    EXPECT_EQ(read(home / ".zph10.tf"), std::string("\x1a\xf4\x01\x00\x00", 5));
    TBitmap cam;
    ASSERT_TRUE(cam.load_from_file(shot("cam.png")));
}

} // namespace

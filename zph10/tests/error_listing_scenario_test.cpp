// A job that stops on an error in its program, end to end: the demo home's
// sample with a mistyped word is loaded and run from the run menu in a drive
// root whose path has a blank and capitals; the main menu then shows the
// lines around the error, the rest of the error line and the error text
// inverted.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Points of the body's listing area (surface units x 85..420, y 170..440)
// inside a solid patch of one colour other than the background (all eight
// neighbours alike): the inverted boxes of the error listing. Letters drawn
// on the background are too thin for that, and the frame of a running
// listing is a single row.
int solid_points(const std::string& png) {
    TBitmap img;
    EXPECT_TRUE(img.load_from_file(png)) << png;
    const scenario::surface_t surface(img);
    const auto px = [&](int x, int y) {
        const scenario::rect_t r = surface.at(x, y, 0, 0);
        return img.canvas()->pixel(r.x, r.y);
    };
    const TColor background = px(5, 300);
    int points = 0;
    for (int y = 170; y < 440; ++y)
        for (int x = 85; x < 420; ++x) {
            const TColor c = px(x, y);
            bool solid = c != background;
            for (int dy = -1; dy <= 1 && solid; ++dy)
                for (int dx = -1; dx <= 1 && solid; ++dx)
                    solid = px(x + dx, y + dy) == c;
            points += solid;
        }
    return points;
}

TEST(ErrorListingScenario, AFailedRunLeavesTheErrorListingOnTheMainMenu) {
    const fs::path base = scenario::fresh_base("error_listing");
    const fs::path root = base / "Drive Root";
    ASSERT_TRUE(scenario::make_demo_home(root));
    const fs::path home = root / "c" / "zph10";
    ASSERT_TRUE(fs::exists(home / "ncfiles" / "mistyped.cnc"));
    // Log level 5: the status lines reach the message log.
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);

    const std::string idle = (base / "idle.png").string(), failed = (base / "failed.png").string();
    // Home where it stands, load the sample by typing its name, run it.
    std::string s = "wait_file msg_log.txt Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\n";
    s += "key F2\nidle 2000\n";
    for (char c : std::string("mistyped.cnc"))
        s += std::string("key ") + c + "\nsleep 100\n";
    s += "key Enter\nidle 3000\nshot " + idle + "\nkey F4\nidle 1500\nkey alt+s\n";
    s += "wait_file msg_log.txt Invalid 60000\nsleep 3000\nshot " + failed + "\n";
    s += "key F10\nidle 1000\nkey F9\nsleep 10000\n";
    ASSERT_EQ(scenario::run_control(root, {}, s, "", 180), 66)
        << scenario::read_file(root / "out.txt");

    const std::string log = scenario::read_file(home / "msg_log.txt");
    EXPECT_NE(log.find("line 8"), std::string::npos) << log;
    EXPECT_NE(scenario::read_file(home / "zph10m.job").find("mistyped.cnc"), std::string::npos);
    const int before = solid_points(idle), after = solid_points(failed);
    // The rest of the error line and the error text, inverted.
    EXPECT_LT(before, 50) << after;
    EXPECT_GT(after, 300) << before;
    // Kept for a look when something failed.
    if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// A run that compensation refuses before its first move: the message names
// the refused line, and the main menu then lists the lines around it with
// the rest of the line and the text inverted, as for a parse error, not the
// line where the job stood.
TEST(ErrorListingScenario, ARunRefusedByCompensationListsTheRefusedLine) {
    const fs::path base = scenario::fresh_base("comp_listing");
    const fs::path root = base / "run";
    ASSERT_TRUE(scenario::make_demo_home(root));
    const fs::path home = root / "c" / "zph10";
    // Line 16 is an arc smaller than the tool's radius (T1, 0.25 in) on the
    // tool's side, not tangent to the side after it (a tangent one would be
    // a lead): the lead-in onto it (line 15) cuts into it.
    std::string program = "G20 G90 G54\nT1\nG0 X0 Y0 Z0.5\n";
    for (int i = 0; i < 10; ++i)
        program += "G0 X" + std::to_string(i % 2) + " Y0\n";
    program += "G1 Z-0.1 F20\nG41 D1 G1 X1 Y0.5\nG3 X1.2 Y0.7 I0.2 J0\nG1 Y1.5\nG40 G1 X0 Y0\n"
               "G0 Z0.5\nM30\n";
    std::ofstream(home / "ncfiles" / "test.cnc") << program;
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    const std::string idle = (base / "idle.png").string(), refused = (base / "refused.png").string();
    std::string s = "wait_file msg_log.txt Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\n";
    s += "shot " + idle + "\nkey F4\nidle 1500\nkey alt+s\n";
    s += "wait_file msg_log.txt line 60000\nsleep 3000\nshot " + refused + "\n";
    s += "key F10\nidle 1000\nkey F9\nsleep 10000\n";
    ASSERT_EQ(scenario::run_control(root, {}, s, "", 180), 66)
        << scenario::read_file(root / "out.txt");
    // The message names a line of the compensated path (15 on), not the
    // line where the job stood.
    const std::string log = scenario::read_file(home / "msg_log.txt");
    int named = 0;
    for (size_t at = log.find(" line "); at != std::string::npos; at = log.find(" line ", at + 1))
        named = std::max(named, std::atoi(log.c_str() + at + 6));
    EXPECT_GE(named, 15) << log;
    const int before = solid_points(idle), after = solid_points(refused);
    EXPECT_LT(before, 50) << after;
    EXPECT_GT(after, 300) << before;
    if (!::testing::Test::HasFailure() && !std::getenv("ZPH_KEEP_SHOTS")) fs::remove_all(base);
}

} // namespace

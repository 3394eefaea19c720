// Contour digitizing on the simulated machine, end to end: the probe over
// the demo home's square boss by MDI, digitize menu F3, F1 sets the centre
// there; then beside the boss at a quarter inch below its top, the set-up
// screen filled in and cycle start. The .cam file's replay contour is the
// boss's outline with one G65 P9800 per Z level; it runs in jobsim and, as
// the job it became, on the simulated machine (cam_replay_done.png shows
// its last line and "Job finished").
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/executive/tests/jobsim_runner.h"
#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CamDigitizeScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("camdig")); }
    void TearDown() override { remove_site(); }
    static std::string keys(const std::string& text) {
        return scenario::typed(text, 150);
    }
    // One MDI block, run with cycle start; the control rests after it.
    static std::string mdi(const std::string& block, int ms) {
        return keys(block) + "key Enter\nsleep 500\nkey alt+s\nidle " + std::to_string(2 * ms) + "\n";
    }
};

struct pt {
    double x, y;
};

TEST_F(CamDigitizeScenarioTest, TheSquareBossBecomesAReplayProgram) {
    const fs::path data = home / "ncfiles" / "BOSS.cam";
    std::string s = "idle 60000 1000\n";
    s += "key alt+s\nidle 12000\n";
    // Over the boss's centre (machine X 3 Y 0.75), well above it.
    s += "key F3\nidle 4000\n" + mdi("G90 G0 X3 Y0.75", 6000) + "key Esc\nidle 3000\n";
    s += "key F9\nidle 3000\nkey F3\nidle 3000\nshot " + shot("cam_setup_start.png") + "\n";
    s += "key F1\nidle 5000\nshot " + shot("cam_centre_set.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
    // Beside its west face, a quarter inch below its top (machine Z -4.5).
    s += "key F3\nidle 4000\n" + mdi("G0 X2 Y0.8", 6000) + mdi("G0 Z-1.5", 6000) +
         "key Esc\nidle 3000\n";
    s += "key F9\nidle 3000\nkey F3\nidle 3000\n";
    // X and Y patch lengths, the step and the name; down to the Z surface,
    // the depth and its increment. The surface is set two inches above the
    // work's zero so that the replay runs in the air over the boss with the
    // probe in the spindle.
    s += "key Down\nsleep 200\n";
    for (const char* v : {"1.5", "1.5", "0.05", "BOSS"})
        s += keys(v) + "key Enter\nsleep 300\n";
    s += "key Down\nsleep 200\nkey Down\nsleep 200\n" + keys("2") + "key Enter\nsleep 300\n";
    s += "key Down\nsleep 200\n" + keys("0.75") + "key Enter\nsleep 300\n" + keys("0.25") +
         "key Enter\nsleep 300\n";
    s += "shot " + shot("cam_setup.png") + "\n";
    s += "key alt+s\nsleep 8000\nshot " + shot("cam_running.png") + "\n";
    // A loaded machine may take minutes round the boss.
    s += "wait_file " + data.string() + " Elapsed 1200000\nidle 6000\n";
    s += "shot " + shot("cam_done.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
    // The file is the job: up out of the boss's way, then run it.
    s += "key F3\nidle 4000\n" + mdi("G0 Z0", 6000) + "key Esc\nidle 3000\n";
    s += "key F4\nidle 4000\nkey alt+s\nsleep 3000\nshot " + shot("cam_replay_running.png") + "\n";
    // Three times round the boss at the replay feed, until the control rests.
    s += "idle 80000\nshot " + shot("cam_replay_done.png") + "\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "ZPH10_SIM_RATE=10", 1400), 66)
        << read(root / "out.txt");
    for (const char* f : {"cam_setup_start.png", "cam_centre_set.png", "cam_setup.png",
                          "cam_running.png", "cam_done.png", "cam_replay_done.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;

    const std::string text = read(data);
    ASSERT_NE(text.find("; Copy Type was CAM\n"), std::string::npos) << text;
    // The contour closed: its first point twice before the replay program.
    EXPECT_NE(text.substr(0, text.find("\nO9800\n")).find("\nX2.43"), std::string::npos) << text;
    // O9800: the boss (X 2.5..3.5, Y 0.25..1.25 in part coordinates, G54
    // leaving X and Y as they are), traced at the probe's centre and
    // brought back onto the faces by the probe radius; the probe's noise
    // and the grid's reach into the corners bound the error.
    std::vector<pt> pts;
    const size_t o = text.find("\nO9800\n");
    ASSERT_NE(o, std::string::npos) << text;
    std::istringstream in(text.substr(o + 7));
    for (std::string line; std::getline(in, line) && line != "M99";) {
        const size_t x = line.find('X'), y = line.find('Y');
        if (line.rfind("G1", 0) != 0 || x == std::string::npos || y == std::string::npos) continue;
        pts.push_back({std::stod(line.substr(x + 1)), std::stod(line.substr(y + 1))});
    }
    ASSERT_GT(pts.size(), 40u) << text;
    double worst = 0, reach[4] = {1e9, -1e9, 1e9, -1e9};
    for (const pt& p : pts) {
        const double dx = std::max({2.5 - p.x, 0.0, p.x - 3.5});
        const double dy = std::max({0.25 - p.y, 0.0, p.y - 1.25});
        const double d = (dx == 0 && dy == 0)
                             ? std::min({p.x - 2.5, 3.5 - p.x, p.y - 0.25, 1.25 - p.y})
                             : std::hypot(dx, dy);
        worst = std::max(worst, d);
        reach[0] = std::min(reach[0], p.x), reach[1] = std::max(reach[1], p.x);
        reach[2] = std::min(reach[2], p.y), reach[3] = std::max(reach[3], p.y);
    }
    EXPECT_LT(worst, 0.005) << text;
    EXPECT_NEAR(reach[0], 2.5, 0.005);
    EXPECT_NEAR(reach[1], 3.5, 0.005);
    EXPECT_NEAR(reach[2], 0.25, 0.005);
    EXPECT_NEAR(reach[3], 1.25, 0.005);
    // One plunge and call per level: depth 0.75 by 0.25 below the surface.
    size_t calls = 0;
    for (size_t at = text.find("G65 P9800"); at != std::string::npos;
         at = text.find("G65 P9800", at + 1))
        ++calls;
    EXPECT_EQ(calls, 3u);
    for (const char* level : {"Z1.7500 \nG65 P9800", "Z1.5000 \nG65 P9800", "Z1.2500 \nG65 P9800"})
        EXPECT_NE(text.find(level), std::string::npos) << level;
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");

    // The program runs headless to its end.
    int status = -1;
    const std::string ops = run_jobsim(data.string(), &status);
    EXPECT_EQ(status, 0) << ops.substr(ops.size() > 800 ? ops.size() - 800 : 0);
}

} // namespace

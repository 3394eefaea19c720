// The PID configuration screen on the simulated machine, end to end: F1 and
// the access code open the configuration menu, whose F4 shows the servo
// gains and the live servo values; they move while X jogs on the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "zph10/tests/scenario_harness.h"

namespace {

using scenario::rect_t;
using scenario::surface_t;

class TuningScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("tuning")); }
    void TearDown() override { remove_site(); }

    static bool same_area(const TBitmap& a, const TBitmap& b, rect_t r) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
        return true;
    }
};

TEST_F(TuningScenarioTest, PidScreenShowsTheGainsAndLiveValues) {
    const auto shot_step = [&](const char* name) { return "shot " + shot(name) + "\n"; };
    std::string s = "idle 60000 1000\n";
    s += "key F1\nidle 3000\nkey F3\nidle 2000\n";
    s += "key 8\nsleep 150\nkey 0\nsleep 150\nkey 6\nsleep 150\nkey Enter\nidle 3000\n";
    s += "key F4\nsleep 2000\n" + shot_step("pid.png");
    s += "key alt+j\nsleep 1000\npress Right\nsleep 700\n" + shot_step("pid_jogging.png");
    s += "release Right\nsleep 1500\nkey Esc\nsleep 1000\n" + shot_step("pid_after_jog.png");
    s += "key Esc\nsleep 1000\nkey Esc\nsleep 1000\nkey Esc\nsleep 1000\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 120), 66);

    TBitmap pid, jogged;
    ASSERT_TRUE(pid.load_from_file(shot("pid.png")));
    ASSERT_TRUE(jogged.load_from_file(shot("pid_after_jog.png")));
    const surface_t sf(pid);
    // X's row of the live values (its sum and position) moved with the jog;
    // Y's row did not.
    EXPECT_FALSE(same_area(pid, jogged, sf.at(0, 330, 380, 14)));
    EXPECT_TRUE(same_area(pid, jogged, sf.at(0, 347, 380, 12)));
}

} // namespace

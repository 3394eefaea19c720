// Feedrate detection on the simulated machine, end to end: the probe over
// the demo block's top by MDI, digitize menu F7, the allowed errors and a
// start feed of 40 in/min typed, cycle start. The demo probe's signal lags
// above 10 in/min, so the slow pass brings the feed down by tenths until
// twenty touches hold; both feeds are proposed, RATE.OUT holds the slow
// pass, and "no" keeps the machine parameters as they were.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FeedrateScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("feedrate")); }
    void TearDown() override { remove_site(); }
    static std::string keys(const std::string& text) {
        return scenario::typed(text, 150);
    }
    static std::string mdi(const std::string& block, int ms) {
        return keys(block) + "key Enter\nsleep 500\nkey alt+s\nidle " + std::to_string(2 * ms) + "\n";
    }
};

TEST_F(FeedrateScenarioTest, TheDemoProbeGetsBothFeedsProposedAndNoKeepsThem) {
    const fs::path plot = home / "RATE.OUT";
    const std::string parameters = read(home / "zph10m.prm");
    ASSERT_FALSE(parameters.empty());
    std::string s = "idle 60000 1000\n";
    s += "key alt+s\nidle 12000\n";
    // Over the block's top (machine Z -3) at X 2.5 Y 5, 0.2 above it.
    s += "key F3\nidle 4000\n" + mdi("G90 G0 X2.5 Y5", 6000) + mdi("G0 Z0.2", 6000) +
         "key Esc\nidle 3000\n";
    s += "key F9\nidle 3000\nkey F7\nidle 3000\n";
    for (const char* v : {"0.00074", "0.00136", "40"})
        s += keys(v) + "key Enter\nsleep 300\n";
    s += "shot " + shot("feedrate_setup.png") + "\n";
    s += "key alt+s\nsleep 1500\nshot " + shot("feedrate_running.png") + "\n";
    // The plot reaches its file (two settling touches and a streak of twenty
    // at the least) when it is closed, right before the proposal: "no".
    s += "wait_file " + plot.string() + " \"G0 X 22 \" 600000\nidle 4000\n";
    s += "shot " + shot("feedrate_offer.png") + "\nkey n\nidle 6000\n";
    s += "shot " + shot("feedrate_done.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "ZPH10_SIM_RATE=10", 900), 66)
        << read(root / "out.txt");
    for (const char* f : {"feedrate_setup.png", "feedrate_running.png", "feedrate_done.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;

    // The slow pass: the start feed, lowered by a tenth at a time, ending on
    // twenty touches that held at the feed it found.
    std::istringstream in(read(plot));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, ";Plots for auto feedrate detection");
    std::vector<double> feeds;
    while (std::getline(in, line)) {
        int x = 0;
        double y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), " G%*d X%d Y%lf Z%lf", &x, &y, &z), 3) << line;
        EXPECT_EQ(x, int(feeds.size()) + 1);
        feeds.push_back(z / 10);
    }
    ASSERT_GE(feeds.size(), 22u);
    EXPECT_NEAR(feeds[0], 40, 1e-3);
    int lowered = 0;
    for (size_t i = 1; i < feeds.size(); ++i) {
        if (std::fabs(feeds[i] - feeds[i - 1]) < 1e-3) continue;
        EXPECT_NEAR(feeds[i], feeds[i - 1] * 0.9, 0.01) << i;
        ++lowered;
    }
    EXPECT_GT(lowered, 0);
    EXPECT_GT(feeds.back(), 10.0);
    for (size_t i = feeds.size() - 20; i < feeds.size(); ++i)
        EXPECT_NEAR(feeds[i], feeds.back(), 1e-3);
    // "No": P14 and P15 as they were.
    EXPECT_EQ(read(home / "zph10m.prm"), parameters);
}

} // namespace

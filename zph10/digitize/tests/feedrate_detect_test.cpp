// Feedrate detection: the feed rule of a pass on scripted errors (first two
// touches settle, 10 % per miss, a streak of twenty, a lowered feed used one
// touch later), the allowed-error range, and runs on the simulated card whose
// probe lags above a feed.
#include "zph10/probing/tests/probing_fixture.h"

#include "digitize_fixture.h"
#include "zph10/digitize/feedrate_detect.h"
#include "zph10/digitize/grid_run.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace {
namespace fs = std::filesystem;

struct scripted {
    const char* what;
    std::vector<double> errors; // 'i' within, 'o' out: 0.0 or 1.0 below
    int count;
    bool found;
    double best;           // in units of the start feed 10
    double final_feed;     // F after the script
    double final_touch;    // P15 for the next touch
    size_t touches_taken;  // before the pass ended
};

std::vector<double> seq(const std::string& pattern) {
    std::vector<double> out;
    for (char c : pattern)
        out.push_back(c == 'o' ? 1.0 : 0.0);
    return out;
}

TEST(FeedratePass, ScriptedErrors) {
    const double F = 10;
    const scripted cases[] = {
        // Within from the start: the third touch begins the streak, the
        // twenty-second ends it at the start feed.
        {"all within", seq(std::string(30, 'i')), 120, true, F, F, F, 22},
        // Misses in the first two touches change nothing.
        {"first two miss", seq("oo" + std::string(30, 'i')), 120, true, F, F, F, 23},
        // Two misses lower F twice; the streak then counts from the second
        // within touch and records F as its best.
        {"two misses then within", seq("iioo" + std::string(30, 'i')), 120, true, F * 0.81,
         F * 0.81, F * 0.81, 25},
        // A miss inside a streak restarts it.
        {"streak broken", seq("ii" + std::string(10, 'i') + "o" + std::string(30, 'i')), 120, true,
         F * 0.9, F * 0.9, F * 0.9, 34},
        // Every touch misses: the pass ends after its count, the feed lowered
        // once per counted miss from the third touch on.
        {"all miss", seq(std::string(10, 'o')), 10, false, 0, F * std::pow(0.9, 8),
         F * std::pow(0.9, 7), 10},
    };
    for (const auto& c : cases) {
        feedrate_pass p;
        feedrate_pass_begin(p, F, 0.5, c.count);
        size_t taken = 0;
        for (double e : c.errors) {
            if (p.ended) break;
            feedrate_pass_touch(p, e);
            ++taken;
        }
        EXPECT_TRUE(p.ended) << c.what;
        EXPECT_EQ(p.found, c.found) << c.what;
        EXPECT_EQ(taken, c.touches_taken) << c.what;
        if (c.found) {
            EXPECT_NEAR(p.best, c.best, 1e-9) << c.what;
        }
        EXPECT_NEAR(p.feed, c.final_feed, 1e-9) << c.what;
        EXPECT_NEAR(p.touch_feed, c.final_touch, 1e-9) << c.what;
    }
}

// The touch feed trails the shown feed by one touch once misses lower it.
TEST(FeedratePass, LoweredFeedUsedOneTouchLater) {
    feedrate_pass p;
    feedrate_pass_begin(p, 10, 0.5, 120);
    std::vector<std::pair<double, double>> seen; // (touch feed, shown feed) per touch
    for (int i = 0; i < 5; ++i) {
        seen.emplace_back(p.touch_feed, p.feed);
        feedrate_pass_touch(p, 1.0);
    }
    const std::pair<double, double> expected[] = {{10, 10}, {10, 10}, {10, 10}, {10, 9}, {9, 8.1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(seen[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(seen[i].second, expected[i].second, 1e-9) << i;
    }
}

TEST(FeedratePass, ErrorRangeFromTheCounts) {
    struct {
        double cpu, lo, hi;
    } cases[] = {{20000, 0.00025, 0.025}, {10000, 0.0005, 0.05}, {-20000, 0.00025, 0.025},
                 {1000, 0.0005, 0.5}};
    for (const auto& c : cases) {
        double lo = 0, hi = 0;
        feedrate_error_range(c.cpu, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, 1e-12) << c.cpu;
        EXPECT_NEAR(hi, c.hi, 1e-12) << c.cpu;
    }
    double lo = 0, hi = 0;
    feedrate_error_range(20000, &lo, &hi);
    EXPECT_NEAR(lo + (hi - lo) * 0.05, 0.0014875, 1e-12);
    EXPECT_NEAR(lo + (hi - lo) * 0.1, 0.002725, 1e-12);
}

class FeedrateRunTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        // A floor at Z -0.5; touches up to 1 in/min repeat, faster ones lag.
        world("plane 0 0 -0.5 0 0 1\nlag 1 0.002 9\n");
        go(0.5, 0.5, -0.2);
        feedrate_defaults(values);
    }
    std::vector<std::string> plot_lines() {
        std::istringstream in(dig_test::slurp(dir / "RATE.OUT"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    double values[FEEDRATE_VALUES] = {};
};

// Both passes find a feed below the start, above where the lag begins; the
// plot holds the slow pass; "no" keeps P14 and P15, "yes" takes the feeds.
TEST_F(FeedrateRunTest, FindsBothFeedsAndAsksBeforeKeeping) {
    key_queue_unget('n');
    EXPECT_EQ(feedrate_detect_run(values), DIG_COMPLETE);
    EXPECT_GT(feedrate_found_slow, 1.0);
    EXPECT_LT(feedrate_found_slow, 5.0);
    EXPECT_GE(feedrate_found_fast, feedrate_found_slow);
    EXPECT_EQ(machine_param(15), 4);
    EXPECT_EQ(machine_param(14), 20);
    EXPECT_NEAR(at(2), -0.2, 1e-4) << "back at the start";
    const auto lines = plot_lines();
    ASSERT_GE(lines.size(), 23u);
    EXPECT_EQ(lines[0], ";Plots for auto feedrate detection");
    EXPECT_EQ(lines[1].rfind(" G92 X  1 Y", 0), 0u) << lines[1];
    for (size_t i = 2; i < lines.size(); ++i) {
        int x = 0;
        double y = 0, z = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "G0 X%d Y%lf Z%lf", &x, &y, &z), 3) << lines[i];
        EXPECT_EQ(x, int(i));
        EXPECT_LE(z, 50.0 + 1e-9);
        EXPECT_GE(y, 0.0);
    }

    key_queue_unget('y');
    go(0.5, 0.5, -0.2);
    EXPECT_EQ(feedrate_detect_run(values), DIG_COMPLETE);
    // Seeded lag, but the second run draws on: the feeds found may differ.
    EXPECT_NEAR(machine_param(15), feedrate_found_slow, 1e-9);
    EXPECT_NEAR(machine_param(14), feedrate_found_fast, 1e-9);
}

// RATE.OUT that cannot be made (a directory there, or a link, which is never
// written through): no motion, the open error.
TEST_F(FeedrateRunTest, PlotFileThatCannotBeOpenedMovesNothing) {
    std::ofstream(dir / "elsewhere") << "keep\n";
    const auto plant_directory = [&] { fs::create_directory(dir / "RATE.OUT"); };
    const auto plant_link = [&] { fs::create_symlink(dir / "elsewhere", dir / "RATE.OUT"); };
    const auto plant_dangling = [&] { fs::create_symlink(dir / "made", dir / "RATE.OUT"); };
    for (const auto& plant : {std::function<void()>(plant_directory),
                              std::function<void()>(plant_link),
                              std::function<void()>(plant_dangling)}) {
        fs::remove(dir / "RATE.OUT");
        plant();
        const int trips = card.probe_trips();
        EXPECT_EQ(feedrate_detect_run(values), DIG_OPEN_ERROR);
        EXPECT_EQ(card.probe_trips(), trips);
        EXPECT_NEAR(at(2), -0.2, 1e-4);
        EXPECT_EQ(machine_param(15), 4);
        EXPECT_EQ(dig_test::slurp(dir / "elsewhere"), "keep\n");
        EXPECT_FALSE(fs::exists(dir / "made"));
    }
}

} // namespace

namespace {

// The demo home's probe on the block's top, started at 40 in/min: its signal
// lags above 10 in/min, so the first touches miss and the feed comes down by
// tenths until twenty touches in a row hold; both feeds are proposed, the
// slow pass is plotted, and "no" keeps P14 and P15.
TEST_F(FeedrateRunTest, DemoProbeLagBringsTheFeedsDown) {
    std::string error;
    ASSERT_TRUE(card.probe_world().load_file(
        std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt", &error))
        << error;
    machine_info->p[14] = 30;
    go(2.5, 5, -2.8);
    values[0] = 0.00074;
    values[1] = 0.00136;
    values[2] = 40;
    key_queue_unget('n');
    EXPECT_EQ(feedrate_detect_run(values), DIG_COMPLETE);
    EXPECT_EQ(machine_param(14), 30);
    EXPECT_EQ(machine_param(15), 4);
    // Below the start, above where the lag begins; the fast error allows more.
    EXPECT_GT(feedrate_found_slow, 10.0);
    EXPECT_LT(feedrate_found_slow, 40.0);
    EXPECT_GE(feedrate_found_fast, feedrate_found_slow);
    EXPECT_LT(feedrate_found_fast, 40.0);
    std::vector<double> feeds;
    for (const auto& line : plot_lines()) {
        int x = 0;
        double y = 0, z = 0;
        if (std::sscanf(line.c_str(), " G%*d X%d Y%lf Z%lf", &x, &y, &z) == 3) feeds.push_back(z / 10);
    }
    ASSERT_GE(feeds.size(), 22u);
    EXPECT_NEAR(feeds[0], 40, 1e-3);
    // Every change is a tenth down, and the pass ends on twenty holding touches
    // at the feed it found.
    int lowered = 0;
    for (size_t i = 1; i < feeds.size(); ++i) {
        if (std::fabs(feeds[i] - feeds[i - 1]) < 1e-3) continue;
        EXPECT_NEAR(feeds[i], feeds[i - 1] * 0.9, 0.01) << i;
        ++lowered;
    }
    EXPECT_GT(lowered, 2);
    ASSERT_GE(feeds.size(), 20u);
    for (size_t i = feeds.size() - 20; i < feeds.size(); ++i)
        EXPECT_NEAR(feeds[i], feedrate_found_slow, 1e-3);
}

} // namespace

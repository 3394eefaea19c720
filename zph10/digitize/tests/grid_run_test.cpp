// The grid run on the simulated card over a surface with a step: the data
// file's points follow the heights, the wall is climbed, the file becomes
// the current job; and the tables of the grid's point counts.
#include "zph10/probing/tests/probing_fixture.h"

#include "digitize_fixture.h"
#include "operator_keys.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/wall_moves.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"

#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

namespace {
namespace fs = std::filesystem;

TEST(GridPoints, PointsAlongAnAxis) {
    struct {
        double length, step;
        int points;
    } cases[] = {{1.0, 0.3, 5},  {1.0, 0.25, 5}, {-1.0, 0.25, 5}, {0, 0.25, 1},
                 {0.1, 0.25, 2}, {2.0, 1.0, 3},  {1.0, 0, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(grid_points_on_axis(c.length, c.step), c.points) << c.length << " " << c.step;
}

class GridRunTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        saved = digitize;
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
        std::snprintf(digitize_path, sizeof digitize_path, "%s/", dir.c_str());
        saved_job = job_data.current_job_path;
    }
    void TearDown() override {
        digitize = saved;
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      saved_job.c_str());
        ProbingTest::TearDown();
    }
    digitize_t saved;
    char saved_path[sizeof digitize_path] = {};
    std::string saved_job;
};

// Point lines of a data file: X, Y, Z (the others kept from the line before).
std::vector<std::array<double, 3>> points_of(const std::string& text) {
    std::vector<std::array<double, 3>> out;
    std::istringstream in(text);
    std::array<double, 3> p{};
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("G1 F", 0) == 0) body = true;
        if (!body || line.empty() || line[0] == ';' || line[0] == 'G' || line[0] == 'M') continue;
        std::istringstream w(line);
        for (std::string t; w >> t;)
            p[t[0] == 'X' ? 0 : t[0] == 'Y' ? 1 : 2] = std::stod(t.substr(1));
        out.push_back(p);
    }
    return out;
}

// A floor at Z -0.5 and a block 0.3 high over X 0.6..1 : its wall stands
// across the rows.
TEST_F(GridRunTest, GridOverAStepFollowsTheSurfaceAndClimbsTheWall) {
    world("plane 0 0 -0.5 0 0 1\nbox solid 0.8 0.5 0.2 1 0 -2 -0.2\n");
    go(0, 0, 0);
    digitize.x_length = 1.0;
    digitize.y_length = 0.5;
    digitize.x_step = 0.25;
    digitize.y_step = 0.25;
    digitize.z_depth = 1.0;
    digitize.z_step_up = 0.1;
    digitize.probe_diam = probing_test::TIP;
    digitize.first_axis = 0;
    digitize.multiple_patch = 0;
    digitize.replay_pattern = 1;
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "surf");
    grid_digitize_run();
    EXPECT_EQ(grid_last_status, DIG_COMPLETE);
    EXPECT_EQ(grid_last_points, 15);
    const std::string text = dig_test::slurp(dir / "surf.dig");
    EXPECT_EQ(std::string(job_data.current_job_path), (dir / "surf.dig").string());
    const auto pts = points_of(text);
    ASSERT_EQ(pts.size(), 15u);
    // Zig zag: row 0 along +X, row 1 back, row 2 along +X.
    const double xs[] = {0, 0.25, 0.5, 0.75, 1, 1, 0.75, 0.5, 0.25, 0, 0, 0.25, 0.5, 0.75, 1};
    for (size_t i = 0; i < pts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pts[i][0], xs[i], 1e-4);
        EXPECT_NEAR(pts[i][1], 0.25 * double(i / 5), 1e-4);
        // The tip's centre stands one radius above the surface.
        const double top = xs[i] >= 0.6 ? -0.2 : -0.5;
        EXPECT_NEAR(pts[i][2], top + probing_test::TIP / 2, 0.002);
    }
    // Byte-exact frame: the time line filled in place, "M25" at the end.
    EXPECT_NE(text.find("; Axis to move first is X axis\n; Replay pattern = ZIG ZAG\n"),
              std::string::npos);
    const size_t t = text.find("; Elapsed Digitizing Time = ");
    ASSERT_NE(t, std::string::npos);
    EXPECT_EQ(text.substr(t + 37, 97),
              "\n; " + std::string(73, '*') + std::string(12, ' ') + "\nM25 \nG0 ");
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
}

// The demo home's surface, 1.0 x 1.0 at 0.25 from X 7.25 Y -0.25: every
// point at the height where the tip first touches there, the ridge's wall
// climbed on the way.
TEST_F(GridRunTest, DemoSurfaceGridGivesTheSurfaceHeights) {
    std::string error;
    ASSERT_TRUE(card.probe_world().load_file(
        std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt", &error))
        << error;
    const sim::TProbeWorld& w = card.probe_world();
    go(7.25, -0.25, -4);
    digitize = digitize_t{};
    digitize.x_length = 1.0;
    digitize.y_length = 1.0;
    digitize.x_step = 0.25;
    digitize.y_step = 0.25;
    digitize.z_depth = 1.5;
    digitize.z_step_up = 0.1;
    digitize.probe_diam = probing_test::TIP;
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "demo");
    grid_digitize_run();
    EXPECT_EQ(grid_last_status, DIG_COMPLETE);
    const auto pts = points_of(dig_test::slurp(dir / "demo.dig"));
    ASSERT_EQ(pts.size(), 25u);
    for (const auto& p : pts) {
        // The tip's first touch going down at (x, y): bisection on the world.
        double lo = -6, hi = -4;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2, c[3] = {p[0], p[1], mid};
            (w.distance(c, 0) <= w.tip_diameter / 2 ? lo : hi) = mid;
        }
        EXPECT_NEAR(p[2], hi, 0.002) << p[0] << " " << p[1];
    }
}

// In cache mode a data file on a removable drive is written as the local
// cache file and copied to the drive when the run closes it.
TEST_F(GridRunTest, ADataFileOnARemovableDriveIsWrittenThroughTheCache) {
    std::string error;
    ASSERT_TRUE(card.probe_world().load_file(
        std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt", &error))
        << error;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "c" / "zph10" / "ncfiles");
    std::snprintf(digitize_path, sizeof digitize_path, "e:\\");
    machine_info->p[4] = 2;
    hd2_init();
    go(7.25, -0.25, -4);
    digitize = digitize_t{};
    digitize.x_length = 0.5;
    digitize.y_length = 0.25;
    digitize.x_step = 0.25;
    digitize.y_step = 0.25;
    digitize.z_depth = 1.5;
    digitize.z_step_up = 0.1;
    digitize.probe_diam = probing_test::TIP;
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "cached");
    grid_digitize_run();
    machine_info->p[4] = 0;
    EXPECT_EQ(grid_last_status, DIG_COMPLETE);
    const std::string written = dig_test::slurp(dir / "e" / "cached.dig");
    EXPECT_EQ(points_of(written).size(), 6u);
    EXPECT_EQ(dig_test::slurp(dir / "c" / "zph10" / "ncfiles" / "_zph10fc.tmp"), written);
    EXPECT_STREQ(hd2.source, "e:\\cached.dig");
    EXPECT_EQ(hd2.fp, nullptr);
}

// Lengths that are not a multiple of the step: every row and column is a
// step apart, the last one stops at the grid's edge, and each grid point is
// measured once, whichever axis goes first, in both patterns and directions.
TEST_F(GridRunTest, LastRowAndColumnStopAtTheEdge) {
    struct grid_case {
        double x_length, y_length, x_step, y_step;
        int first_axis, replay_pattern;
    };
    const grid_case cases[] = {{0.35, 0.25, 0.1, 0.1, 0, 1},
                               {0.25, -0.35, 0.1, 0.1, 1, 0},
                               {-0.3, 0.2, 0.125, 0.15, 0, 0},
                               {-0.2, -0.3, 0.15, 0.125, 1, 1}};
    // The coordinates along one axis: every step from the start, then the edge.
    auto along = [](double length, double step) {
        std::vector<double> v;
        const double sign = length < 0 ? -1 : 1;
        for (double d = 0; d < std::fabs(length) - 1e-9; d += step)
            v.push_back(sign * d);
        v.push_back(length);
        return v;
    };
    int run = 0;
    for (const grid_case& c : cases) {
        const std::string name = "edge" + std::to_string(run++);
        SCOPED_TRACE(testing::Message() << c.x_length << " x " << c.y_length << " first "
                                        << c.first_axis << " pattern " << c.replay_pattern);
        world("plane 0 0 -0.5 0 0 1\n");
        go(0, 0, 0);
        digitize.x_length = c.x_length;
        digitize.y_length = c.y_length;
        digitize.x_step = c.x_step;
        digitize.y_step = c.y_step;
        digitize.z_depth = 1.0;
        digitize.z_step_up = 0.1;
        digitize.probe_diam = probing_test::TIP;
        digitize.first_axis = c.first_axis;
        digitize.multiple_patch = 0;
        digitize.replay_pattern = c.replay_pattern;
        std::snprintf(digitize.file_name, sizeof digitize.file_name, "%s", name.c_str());
        // A run that stepped past the edge would go on for ever: room for a
        // few times the grid's file ends it as a full disk instead.
        osi_fault_disk_space(32768);
        grid_digitize_run();
        osi_fault_disk_space(-1);
        ASSERT_EQ(grid_last_status, DIG_COMPLETE);
        const std::vector<double> xs = along(c.x_length, c.x_step),
                                  ys = along(c.y_length, c.y_step);
        // The expected grid: each point to be met once.
        std::map<std::pair<long, long>, int> grid;
        auto key = [](double x, double y) {
            return std::pair{std::lround(x * 1e4), std::lround(y * 1e4)};
        };
        for (double x : xs)
            for (double y : ys)
                grid[key(x, y)] = 0;
        const auto pts = points_of(dig_test::slurp(dir / (name + ".dig")));
        ASSERT_EQ(pts.size(), xs.size() * ys.size());
        EXPECT_EQ(grid_last_points, long(pts.size()));
        for (const auto& p : pts) {
            const auto it = grid.find(key(p[0], p[1]));
            ASSERT_NE(it, grid.end()) << "off the grid: " << p[0] << "," << p[1];
            ++it->second;
        }
        for (const auto& [at, seen] : grid)
            EXPECT_EQ(seen, 1) << at.first << "," << at.second;
        // The run ends on the last row, at the grid's far edge.
        EXPECT_NEAR(pts.back()[1 - c.first_axis], (c.first_axis ? xs : ys).back(), 1e-4);
    }
}

// The probe's way on every round of the card's waits: the simulated card's
// virtual clock (one millisecond a round), X, Z and the raises of the
// sideways move under way.
struct trace_sample {
    uint64_t at;
    double x, z;
    int raises;
};
std::vector<trace_sample>* grid_trace = nullptr;
sim::TSimCard* traced_card = nullptr;
void traced_round() {
    sim_hardware::virtual_round();
    if (grid_trace && traced_card)
        grid_trace->push_back({sim_hardware::virtual_clock(),
                               traced_card->position(0) * probing_test::COUNT,
                               traced_card->position(2) * probing_test::COUNT, wall_climb_count});
}

// One row along X at 0.2 over a floor at Z -0.5, a plateau over X 0.7..1.1
// and a thin wall at X 1.5: the sideways moves onto the plateau (to X 0.8)
// and over the wall (to X 1.6) climb by raises of at most 2 x 0.02. Twelve
// raises reset the lift: the traverse on along the plateau stays one lift
// above it, and the plunge behind the wall goes at the fast approach all the
// way down; eleven raises adapt the lift to the step climbed and plunge one
// probe diameter first, then measuring the rest of the way.
TEST_F(GridRunTest, TwelveRaisesResetTheLiftAndPlungeStraightToTheLowestZ) {
    const struct {
        double plateau_top, wall_top;
        int plateau_raises, wall_raises;
    } cases[] = {{-0.13, -0.11, 12, 12}, {-0.16, -0.05, 11, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.plateau_raises << " and " << c.wall_raises << " raises");
        char text[200];
        std::snprintf(text, sizeof text,
                      "plane 0 0 -0.5 0 0 1\nbox solid 0.9 0 0.2 2 0 -2 %g\n"
                      "box solid 1.5 0 0.005 2 0 -2 %g\n",
                      c.plateau_top, c.wall_top);
        world(text);
        go(0, 0, 0.3);
        digitize.x_length = 2.0;
        digitize.y_length = 0;
        digitize.x_step = 0.2;
        digitize.y_step = 0.2;
        digitize.z_depth = 1.0;
        digitize.z_step_up = 0.02;
        digitize.probe_diam = probing_test::TIP;
        digitize.first_axis = 0;
        digitize.multiple_patch = 0;
        digitize.replay_pattern = 1;
        std::snprintf(digitize.file_name, sizeof digitize.file_name, "raises");
        std::vector<trace_sample> trace;
        grid_trace = &trace;
        traced_card = &card;
        card_ports p = installed_card_ports();
        p.wait_round = traced_round;
        install_card_ports(p);
        grid_digitize_run();
        grid_trace = nullptr;
        EXPECT_EQ(grid_last_status, DIG_COMPLETE);
        const auto pts = points_of(dig_test::slurp(dir / "raises.dig"));
        fs::remove(dir / "raises.dig");
        ASSERT_EQ(pts.size(), 11u);
        const double plateau_z = pts[4][2];
        EXPECT_NEAR(plateau_z, c.plateau_top + probing_test::TIP / 2, 0.002);
        // The raises counted by the time the probe stands at X 0.8 and 1.6.
        auto raises_at = [&](double x) {
            int most = 0;
            for (const trace_sample& t : trace) {
                if (std::fabs(t.x - x) < 1e-4 && t.raises == 0 && most > 0) break;
                if (t.x > x - 0.2 + 0.01 && t.x < x + 1e-4) most = std::max(most, t.raises);
            }
            return most;
        };
        EXPECT_EQ(raises_at(0.8), c.plateau_raises);
        EXPECT_EQ(raises_at(1.6), c.wall_raises);
        const bool reset = c.plateau_raises >= 12;
        // The traverse from X 0.8 on along the plateau.
        double highest = -1e9;
        for (const trace_sample& t : trace)
            if (t.x > 0.82 && t.x < 0.98) highest = std::max(highest, t.z);
        if (reset)
            EXPECT_LT(highest, plateau_z + 0.02);
        else
            EXPECT_GT(highest, plateau_z + 0.1);
        // Virtual milliseconds the plunge behind the wall takes from Z -0.2 to
        // -0.3: 300 at the fast approach (20 in/min), 1500 measuring (4 in/min).
        uint64_t first = 0, last = 0;
        for (const trace_sample& t : trace)
            if (std::fabs(t.x - 1.6) < 1e-4 && t.z < -0.2 && t.z > -0.3) {
                if (first == 0) first = t.at;
                last = t.at;
            }
        ASSERT_GT(first, 0u);
        const uint64_t plunge_rounds = last - first; // card rounds, one virtual ms each
        if (c.wall_raises >= 12)
            EXPECT_LT(plunge_rounds, 600u);
        else
            EXPECT_GT(plunge_rounds, 1200u);
    }
}

// Without a probe input, or with a zero step, no file is made.
TEST_F(GridRunTest, NoProbeInputMakesNoFile) {
    world("plane 0 0 -0.5 0 0 1\n");
    go(0, 0, 0);
    digitize.multiple_patch = 0;
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "gone");
    machine_info->p[11] = 0;
    grid_digitize_run();
    EXPECT_EQ(grid_last_status, 19);
    EXPECT_FALSE(fs::exists(dir / "gone.dig"));
    // A zero step along a travelled axis is refused before anything moves.
    machine_info->p[11] = 15;
    digitize.x_length = 1;
    digitize.x_step = 0;
    grid_digitize_run();
    EXPECT_EQ(grid_last_status, 3);
    EXPECT_FALSE(fs::exists(dir / "gone.dig"));
}

// A run that fails before any point removes the data file only when it made
// it: a file the operator agreed to overwrite stays.
TEST_F(GridRunTest, ReportEndKeepsAFileItDidNotMake) {
    std::ofstream(dir / "kept.dig") << "old";
    digitize.multiple_patch = 0;
    digitize_report_end(0, 0, (dir / "kept.dig").c_str(), 3, false);
    EXPECT_TRUE(fs::exists(dir / "kept.dig"));
    digitize_report_end(0, 0, (dir / "kept.dig").c_str(), 3, true);
    EXPECT_FALSE(fs::exists(dir / "kept.dig"));
}

} // namespace

namespace {
// A further patch appends to the file: the "NEW PATCH" line, then each
// G-code line the operator types before it (an empty one writes nothing),
// ended by Esc; cycle start then begins the patch.
TEST_F(GridRunTest, AFurtherPatchTakesTheOperatorsLinesFirst) {
    world("plane 0 0 -0.5 0 0 1\n");
    go(0, 0, 0);
    std::ofstream(dir / "two.dig") << "; first patch\n";
    digitize.x_length = 0.25;
    digitize.y_length = 0;
    digitize.x_step = 0.25;
    digitize.y_step = 0.25;
    digitize.z_depth = 1.0;
    digitize.z_step_up = 0.1;
    digitize.probe_diam = probing_test::TIP;
    digitize.multiple_patch = 1;
    std::snprintf(digitize.file_name, sizeof digitize.file_name, "two");
    // "G90" and Enter wait in the queue for the first prompt, where the input
    // takes them in order; the second prompt is ended with Esc, then cycle
    // start begins the patch.
    dig_test::run_with_operator_keys({int('G'), int('9'), int('0'), 13}, {27, KEY_CONSOLE_START},
                                     grid_digitize_run);
    EXPECT_EQ(grid_last_status, DIG_COMPLETE);
    const std::string text = dig_test::slurp(dir / "two.dig");
    EXPECT_EQ(text.rfind("; first patch\n;NEW PATCH\nG90; NO DATA\n; ", 0), 0u)
        << text.substr(0, 80);
    EXPECT_EQ(points_of(text).size(), 2u);
}

// Data words carry the axis letter and the run's decimals; a data file that
// failed a write (a full drive) turns the run's status into the write error,
// a sound one or none leaves it.
TEST(DataWords, WordsAndWriteFailures) {
    const char saved[3] = {axis_info[0].label, axis_info[1].label, axis_info[2].label};
    axis_info[0].label = 'X';
    axis_info[1].label = 'Y';
    axis_info[2].label = 'Z';
    char* text = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    ASSERT_NE(mem, nullptr);
    dig_word(mem, 4, 0, 1.23456);
    dig_word(mem, 3, 2, -0.5);
    int status = 7;
    EXPECT_FALSE(dig_write_failed(mem, &status));
    std::fclose(mem);
    EXPECT_EQ(std::string(text, size), "X1.2346 Z-0.500 ");
    std::free(text);
    EXPECT_EQ(status, 7);
    EXPECT_FALSE(dig_write_failed(nullptr, &status));
    EXPECT_EQ(status, 7);

    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    dig_word(full, 4, 1, 2.0);
    EXPECT_TRUE(dig_write_failed(full, &status));
    EXPECT_EQ(status, DIG_WRITE_ERROR);
    std::fclose(full);
    for (int a = 0; a < 3; ++a)
        axis_info[a].label = saved[a];
}
} // namespace

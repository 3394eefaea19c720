// Contour digitizing on the simulated card: the grid rules, the release
// point, the card release, and whole runs round a square boss.
#include "zph10/probing/tests/probing_fixture.h"

#include "digitize_fixture.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/digitize/cam_run.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/executive/tests/jobsim_runner.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct pt {
    double x, y;
};

// The X Y points of the G1 lines of O9800.
std::vector<pt> contour_points(const std::string& text) {
    std::vector<pt> pts;
    const size_t at = text.find("\nO9800\n");
    if (at == std::string::npos) return pts;
    std::istringstream in(text.substr(at + 7));
    std::string line;
    while (std::getline(in, line) && line != "M99") {
        const size_t x = line.find('X'), y = line.find('Y');
        if (line.rfind("G1", 0) != 0 || x == std::string::npos) continue;
        pts.push_back({std::stod(line.substr(x + 1)), std::stod(line.substr(y + 1))});
    }
    return pts;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CamGrid, BackAndNextTargets) {
    struct Case {
        const char* name;
        double p, o, s;
        int dir;
        int back_status;
        double back;
        double next;
    } cases[] = {
        {"ahead of a line, travelling +", 1.013, 1.0, 0.05, 1, 0, 1.0, 1.05},
        {"short of a line, travelling +", 1.04, 1.0, 0.05, 1, 0, 1.0, 1.1},
        {"ahead of a line, travelling -", 1.013, 1.0, 0.05, -1, 0, 1.05, 0.95},
        {"short of a line, travelling -", 0.96, 1.0, 0.05, -1, 0, 1.0, 0.9},
        {"below the origin", -2.012, 0.5, 0.1, 1, 0, -2.1, -1.9},
        {"on a line: nothing behind", 1.1, 1.0, 0.05, 1, CAM_NO_GRID_POINT, 0, 1.15},
        {"a negative step has no line", 1.013, 1.0, -0.05, 1, CAM_NO_GRID_POINT, 0, 0.95},
        {"a zero step", 1.013, 1.0, 0, 1, CAM_NO_GRID_POINT, 0, 0},
        {"beyond the grid's reach", 6000.0, 0.0, 0.05, 1, CAM_NO_GRID_POINT, 0, 0},
    };
    const double kept = georoundoff;
    georoundoff = 0.0001;
    for (const Case& c : cases) {
        double v = -99;
        EXPECT_EQ(cam_grid_back(c.p, c.o, c.s, c.dir, &v), c.back_status) << c.name;
        if (c.back_status == 0) {
            EXPECT_NEAR(v, c.back, 1e-12) << c.name;
        }
        const int st = cam_grid_next(c.p, c.o, c.s, c.dir, &v);
        if (c.s != 0 && c.p < 5000) {
            EXPECT_EQ(st, 0) << c.name;
            EXPECT_NEAR(v, c.next, 1e-12) << c.name;
        } else {
            EXPECT_EQ(st, CAM_NO_GRID_POINT) << c.name;
        }
    }
    georoundoff = kept;
}

TEST(CamGrid, ReleasePointLiesBeyondTheContactAwayFromTheCentre) {
    const double kept = georoundoff;
    georoundoff = 0.0001;
    const double c[2] = {1, 2};
    for (double deg = 0; deg < 360; deg += 37) {
        const double a = deg * M_PI / 180;
        const double p[2] = {1 + 0.7 * std::cos(a), 2 + 0.7 * std::sin(a)};
        double out[2], in[2];
        cam_release_point(c, p, false, out);
        cam_release_point(c, p, true, in);
        EXPECT_NEAR(std::hypot(out[0] - 1, out[1] - 2), 0.75, 1e-9) << deg;
        EXPECT_NEAR(std::hypot(in[0] - 1, in[1] - 2), 0.65, 1e-9) << deg;
        EXPECT_NEAR(std::atan2(out[1] - 2, out[0] - 1), std::atan2(p[1] - 2, p[0] - 1), 1e-9);
    }
    // A contact on the centre itself gives its own position, not a fault.
    double same[2];
    cam_release_point(c, c, false, same);
    EXPECT_EQ(same[0], 1);
    EXPECT_EQ(same[1], 2);
    georoundoff = kept;
}

// A card that keeps answering "busy" no longer holds the control: the
// release gives up with a status of its own.
TEST(CamGrid, CardReleaseIsBounded) {
    static int calls = 0;
    calls = 0;
    EXPECT_EQ(cam_release_card([](int, int* s) { ++calls, *s = 3; }, 100), CAM_CARD_NO_ANSWER);
    EXPECT_EQ(calls, 100);
    calls = 0;
    EXPECT_EQ(cam_release_card([](int, int* s) { *s = ++calls < 3 ? 3 : 0; }, 100), 0);
    EXPECT_EQ(calls, 3);
}

class CamRunTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        saved = cam_settings;
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
        std::snprintf(digitize_path, sizeof digitize_path, "%s/", dir.c_str());
        saved_job = job_data.current_job_path;
        cam_settings = cam_settings_t{};
        cam_settings.x_length = 2;
        cam_settings.y_length = 2;
        cam_settings.step = 0.05;
        cam_settings.probe_diam = probing_test::TIP;
        cam_settings.z_surface = 0;
        cam_settings.z_clear = 0.1;
        cam_settings.z_depth = 0.3;
        cam_settings.z_inc = 0.1;
        std::snprintf(cam_settings.file_name, sizeof cam_settings.file_name, "boss");
    }
    void TearDown() override {
        each = nullptr;
        osi_fault_disk_space(-1);
        cam_settings = saved;
        cam_centre_set = false;
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      saved_job.c_str());
        ProbingTest::TearDown();
    }
    // Runs `each` on every round of the card's waits (after the clock steps).
    static inline std::function<void()> each;
    static void hooked_round() {
        sim_hardware::virtual_round();
        if (each) each();
    }
    void hook(std::function<void()> f) {
        each = std::move(f);
        card_ports p = installed_card_ports();
        p.wait_round = hooked_round;
        install_card_ports(p);
    }
    void centre(double x, double y) {
        cam_centre[0] = x;
        cam_centre[1] = y;
        cam_centre_set = true;
    }
    cam_settings_t saved;
    char saved_path[sizeof digitize_path] = {};
    std::string saved_job;
};

// Distance from p to the outline of a square of half side h about c, turned
// by the angle (degrees).
double square_distance(pt p, pt c, double h, double degrees) {
    const double a = -degrees * M_PI / 180;
    const double x = std::fabs((p.x - c.x) * std::cos(a) - (p.y - c.y) * std::sin(a));
    const double y = std::fabs((p.x - c.x) * std::sin(a) + (p.y - c.y) * std::cos(a));
    if (x <= h && y <= h) return std::min(h - x, h - y);
    return std::hypot(std::max(x - h, 0.0), std::max(y - h, 0.0));
}

TEST_F(CamRunTest, TheReplayContourIsTheBossFromAnySideAndTurn) {
    struct Case {
        const char* name;
        int type;
        double angle;
        pt start;
    } cases[] = {
        {"CAM from the west", CAM_TYPE_CAM, 0, {0.2, 1.1}},
        {"CAM from the east", CAM_TYPE_CAM, 0, {1.8, 0.9}},
        {"CAM from the north, over the boss", CAM_TYPE_CAM, 0, {1.05, 1.8}},
        {"CAM from the south-east, turned 30", CAM_TYPE_CAM, 30, {1.75, 0.4}},
        {"Wall from the west, turned 60", CAM_TYPE_WALL, 60, {0.15, 0.95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[120];
        std::snprintf(line, sizeof line, "box solid 1 1 0.45 0.45 %g -2 -0.2\n", c.angle);
        world(line);
        go(c.start.x, c.start.y, -0.5);
        centre(1, 1);
        cam_settings.copy_type = c.type;
        cam_digitize_run();
        EXPECT_EQ(cam_last_status, 1);
        EXPECT_GT(cam_last_points, 20);
        const std::string text = dig_test::slurp(dir / "boss.cam");
        // The data file runs as a program: the subprogram at each level.
        int exit_status = -1;
        const std::string ops = run_jobsim((dir / "boss.cam").string(), &exit_status);
        EXPECT_EQ(exit_status, 0) << ops.substr(ops.size() > 800 ? ops.size() - 800 : 0);
        fs::remove(dir / "boss.cam");
        EXPECT_EQ(std::string(job_data.current_job_path), (dir / "boss.cam").string());
        const auto pts = contour_points(text);
        ASSERT_GT(pts.size(), 20u);
        // On the boss's faces, within the grid's reach into the corners.
        double worst = 0;
        for (const pt& p : pts)
            worst = std::max(worst, square_distance(p, {1, 1}, 0.45, c.angle));
        EXPECT_LT(worst, 0.004);
        EXPECT_NEAR(pts.front().x, pts.back().x, 1e-4);
        EXPECT_NEAR(pts.front().y, pts.back().y, 1e-4);
        EXPECT_EQ(count_of(text, "G65 P9800"), 3);
        EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
    }
}

// The demo home's square boss with the demo's probe (its noise, its lag
// above 10 in/min, the fast feed 30).
TEST_F(CamRunTest, TheDemoSquareBoss) {
    std::string error;
    ASSERT_TRUE(card.probe_world().load_file(
        std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt", &error))
        << error;
    machine_info->p[14] = 30;
    go(2, 0.8, -4.5);
    centre(3, 0.75);
    cam_settings.x_length = 1.5;
    cam_settings.y_length = 1.5;
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    const auto pts = contour_points(dig_test::slurp(dir / "boss.cam"));
    ASSERT_GT(pts.size(), 20u);
    double worst = 0;
    for (const pt& p : pts)
        worst = std::max(worst, square_distance(p, {3, 0.75}, 0.5, 0));
    EXPECT_LT(worst, 0.005);
}

// Z Depth Wall: every contact written at once, the wall traced again one
// increment lower until the depth, then back to the start; the finished run
// leaves the previous job current.
TEST_F(CamRunTest, DepthWallTracesEveryLevel) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    cam_settings.copy_type = CAM_TYPE_DEPTH_WALL;
    cam_settings.z_depth = 0.2;
    cam_settings.z_inc = 0.1;
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s", "c:\\a.cnc");
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    EXPECT_STREQ(job_data.current_job_path, "c:\\a.cnc");
    const std::string text = dig_test::slurp(dir / "boss.cam");
    EXPECT_EQ(text.find("\nO9800\n"), std::string::npos);
    // Point lines at the three heights, each on the wall.
    std::istringstream in(text);
    int per_level[3] = {};
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X", 0) != 0 || line.find('Z') == std::string::npos) continue;
        const double x = std::stod(line.substr(1));
        const double y = std::stod(line.substr(line.find('Y') + 1));
        const double z = std::stod(line.substr(line.find('Z') + 1));
        const int level = int(std::lround((-0.5 - z) / 0.1));
        ASSERT_GE(level, 0) << line;
        ASSERT_LE(level, 2) << line;
        ++per_level[level];
        EXPECT_LT(std::fabs(square_distance({x, y}, {1, 1}, 0.45, 0) - probing_test::TIP / 2), 0.01)
            << line;
    }
    for (int n : per_level)
        EXPECT_GT(n, 20);
    EXPECT_NE(text.find("; Move to start point\n"), std::string::npos);
    EXPECT_NEAR(at(0), 0.2, 1e-3);
    EXPECT_NEAR(at(1), 1.1, 1e-3);
}

// From inside a round cavity nothing lies between the start and the centre:
// the run probes toward +X, follows the wall inside, and the replay contour
// is the cavity's wall.
TEST_F(CamRunTest, InsideACavityTheContourIsItsWall) {
    world("box solid 1 1 0.9 0.9 0 -2 -0.2\ncylinder hole 1 1 0.6 -1 0\n");
    go(0.9, 1.05, -0.5);
    centre(1, 1);
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    const auto pts = contour_points(dig_test::slurp(dir / "boss.cam"));
    ASSERT_GT(pts.size(), 20u);
    double worst = 0;
    for (const pt& p : pts)
        worst = std::max(worst, std::fabs(std::hypot(p.x - 1, p.y - 1) - 0.6));
    EXPECT_LT(worst, 0.004);
}

// Round a pin thinner than the probe, on a grid step wider than the probe,
// every contact lies within one step of the first: only the count keeps the
// contour open, and it closes at the fifth contact, all round the pin.
TEST_F(CamRunTest, AContourClosesOnlyAfterFiveContacts) {
    world("cylinder solid 1 1 0.03 -2 -0.2\n");
    go(0.8, 1.0, -0.5);
    centre(1, 1);
    cam_settings.step = 0.2;
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    EXPECT_EQ(cam_last_points, 5);
    const auto pts = contour_points(dig_test::slurp(dir / "boss.cam"));
    ASSERT_GE(pts.size(), 5u);
    EXPECT_NEAR(pts.front().x, pts.back().x, 1e-4);
    EXPECT_NEAR(pts.front().y, pts.back().y, 1e-4);
    bool side[4] = {};
    for (const pt& p : pts) {
        side[0] |= p.x > 1.001;
        side[1] |= p.x < 0.999;
        side[2] |= p.y > 1.001;
        side[3] |= p.y < 0.999;
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(side[k]) << k;
}

// A probe that stays deflected at the wall opens the stuck-probe dialog;
// Esc there ends the run as cancelled instead of following on.
TEST_F(CamRunTest, EscInTheStuckProbeDialogEndsTheRun) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    // Wall: no release move of its own that would meet the stuck probe first.
    cam_settings.copy_type = CAM_TYPE_WALL;
    bool stuck_once = false;
    int waiting = 0;
    hook([&] {
        sim::TProbeWorld& w = card.probe_world();
        if (!stuck_once && at(1) < 0.8) {
            w.probe_stuck = true;
            stuck_once = true;
        }
        // The dialog waits on its own arm: the operator frees the probe and
        // answers the prompt with Esc.
        waiting = w.probe_stuck && card.probe_armed() && !card.moving() ? waiting + 1 : 0;
        if (waiting == 200) {
            w.probe_stuck = false;
            key_queue_unget(27);
        }
    });
    cam_digitize_run();
    EXPECT_TRUE(stuck_once);
    EXPECT_EQ(cam_last_status, PROBE_CANCELLED);
    // What was followed before the abort, one straight wall closed back on
    // itself, leaves no room for the probe: no outline is built from it, and
    // no replay program is written; the file still ends.
    const std::string text = dig_test::slurp(dir / "boss.cam");
    EXPECT_EQ(text.find("\nO9800\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
    EXPECT_EQ(std::string(job_data.current_job_path), (dir / "boss.cam").string());
}

// The clash question comes before the job changes: Esc there leaves the
// old file and the job as they were; overwriting makes the file the job.
TEST_F(CamRunTest, TheClashAnswerComesBeforeTheJobChanges) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    std::ofstream(dir / "boss.cam") << "kept\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s", "c:\\a.cnc");
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    key_queue_unget(27);
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 201);
    EXPECT_EQ(cam_last_points, 0);
    EXPECT_EQ(dig_test::slurp(dir / "boss.cam"), "kept\n");
    EXPECT_STREQ(job_data.current_job_path, "c:\\a.cnc");
    key_queue_unget('M');
    cam_digitize_run();
    EXPECT_EQ(cam_last_status, 1);
    EXPECT_NE(dig_test::slurp(dir / "boss.cam").find("G65 P9800"), std::string::npos);
    EXPECT_EQ(std::string(job_data.current_job_path), (dir / "boss.cam").string());
}

// A link at the data file's name is not written through, also when the
// operator agrees to overwrite what it seems to be.
TEST_F(CamRunTest, ALinkAtTheDataFilesNameIsNotWrittenThrough) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    std::ofstream(dir / "elsewhere") << "kept\n";
    fs::create_symlink(dir / "elsewhere", dir / "boss.cam");
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    key_queue_unget('M');
    cam_digitize_run();
    EXPECT_NE(cam_last_status, 1);
    EXPECT_EQ(cam_last_points, 0);
    EXPECT_EQ(dig_test::slurp(dir / "elsewhere"), "kept\n");
}

// In cache mode the data file on a removable drive is written as the local
// cache file and copied to the drive when the run closes it.
TEST_F(CamRunTest, OnARemovableDriveTheDataFileGoesThroughTheCache) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "c" / "zph10" / "ncfiles");
    std::snprintf(digitize_path, sizeof digitize_path, "e:\\");
    machine_info->p[4] = 2;
    hd2_init();
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    cam_digitize_run();
    machine_info->p[4] = 0;
    EXPECT_EQ(cam_last_status, 1);
    const std::string written = dig_test::slurp(dir / "e" / "boss.cam");
    EXPECT_NE(written.find("G65 P9800"), std::string::npos);
    EXPECT_EQ(dig_test::slurp(dir / "c" / "zph10" / "ncfiles" / "_zph10fc.tmp"), written);
    EXPECT_EQ(hd2.fp, nullptr);
}

// A replay program that cannot be written whole is reported, not
// "Digitizing complete".
TEST_F(CamRunTest, AFailedWriteOfTheReplayProgramIsReported) {
    world("box solid 1 1 0.45 0.45 0 -2 -0.2\n");
    go(0.2, 1.1, -0.5);
    centre(1, 1);
    osi_fault_disk_space(900);
    cam_digitize_run();
    osi_fault_disk_space(-1);
    EXPECT_EQ(cam_last_status, 203);
    EXPECT_GT(cam_last_points, 20);
}

} // namespace

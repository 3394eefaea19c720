// Radial digitizing: the tables of its geometry (next angle, contours and
// points expected, the settings block), and runs on the simulated card in a
// bore and a square pocket: closed contours at every level on the wall, a
// sector traced clockwise with its approach lines, Esc at the stuck-probe
// prompt, a full disk.
#include "zph10/probing/tests/probing_fixture.h"

#include "digitize_fixture.h"
#include "operator_keys.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/grid_run.h"
#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/radial_run.h"
#include "zph10/digitize/radial_settings.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr double DEG = M_PI / 180;

radial_digitize_settings_t sector(int pattern, double start, double end) {
    radial_digitize_settings_t r;
    r.pattern = int16_t(pattern);
    r.full_partial = RADIAL_PARTIAL;
    r.start_angle = start;
    r.end_angle = end;
    r.contour_step = 0.1;
    return r;
}

// From an angle, one step of 0.1 at radius 1 (0.1 rad) in the contour's
// direction; the end of the sweep snaps onto its reference end.
TEST(RadialGeometry, NextAngle) {
    struct {
        const char* what;
        radial_digitize_settings_t r;
        int d;
        double from_deg, to_deg;
        bool complete;
        double fraction;
    } cases[] = {
        {"CCW full from 0", sector(RADIAL_CCW, 0, 360), 1, 0, 0.1 / DEG, false, 0},
        {"CCW full, last step", sector(RADIAL_CCW, 0, 360), 1, 357, 360, true, 357.0 / 360},
        {"CW full from 360", sector(RADIAL_CW, 360, 0), -1, 360, 360 - 0.1 / DEG, false, 0},
        {"CW full, last step", sector(RADIAL_CW, 360, 0), -1, 3, 0, true, 1 - 3.0 / 360},
        {"CCW sector 300..30 wraps", sector(RADIAL_CCW, 300, 30), 1, 10, 10 + 0.1 / DEG, false,
         70.0 / 90},
        {"CCW sector 300..30 ends at 30", sector(RADIAL_CCW, 300, 30), 1, 28, 30, true,
         88.0 / 90},
        {"CW sector 90..10", sector(RADIAL_CW, 90, 10), -1, 90, 90 - 0.1 / DEG, false, 0},
        {"CW sector 90..10 ends at 10", sector(RADIAL_CW, 90, 10), -1, 12, 10, true, 78.0 / 80},
        {"CW sector 30..300 through 0", sector(RADIAL_CW, 30, 300), -1, -50, -50 - 0.1 / DEG,
         false, 1 - 10.0 / 90},
        {"zig-zag back from 360", sector(RADIAL_ZIG_ZAG, 0, 360), -1, 360, 360 - 0.1 / DEG, false,
         0},
        {"zig-zag back, last step", sector(RADIAL_ZIG_ZAG, 0, 360), -1, 4, 0, true, 1 - 4.0 / 360},
    };
    // Any centre, the contact at radius 1 at the current angle.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double centre[2] = {3.7, -1.2};
        const double contact[2] = {centre[0] + std::cos(c.from_deg * DEG),
                                   centre[1] + std::sin(c.from_deg * DEG)};
        double angle = c.from_deg * DEG, fraction = -1;
        bool complete = !c.complete;
        ASSERT_TRUE(
            radial_next_angle(c.r, contact, centre, c.d, &angle, &complete, &fraction));
        EXPECT_NEAR(angle / DEG, c.to_deg, 1e-9);
        EXPECT_EQ(complete, c.complete);
        EXPECT_NEAR(fraction, c.fraction, 1e-9);
    }
    // The step is an arc length: at radius 0.5 the angle moves twice as far.
    const radial_digitize_settings_t r = sector(RADIAL_CCW, 0, 360);
    const double centre[2] = {0, 0}, half[2] = {0, 0.5};
    double angle = 90 * DEG, fraction = 0;
    bool complete = false;
    ASSERT_TRUE(radial_next_angle(r, half, centre, 1, &angle, &complete, &fraction));
    EXPECT_NEAR(angle, 90 * DEG + 0.2, 1e-12);
    // A contact on the centre gives no angle and changes nothing.
    const double on_centre[2] = {0, 0};
    angle = 1;
    EXPECT_FALSE(radial_next_angle(r, on_centre, centre, 1, &angle, &complete, &fraction));
    EXPECT_EQ(angle, 1);
}

TEST(RadialGeometry, ContoursAndPointsExpected) {
    // The run's tolerance while it counts.
    const double saved = georoundoff;
    georoundoff = 1e-8;
    struct {
        double length, step;
        int contours;
    } levels[] = {{0, 0.3, 1},   {1.0, 0.3, 5}, {-1.0, 0.3, 5}, {0.9, 0.3, 4},
                  {0.3, 0.1, 4}, {0.2, 0.5, 2}, {-0.25, 0.05, 6}};
    for (const auto& c : levels)
        EXPECT_EQ(radial_contours_expected(c.length, c.step), c.contours)
            << c.length << " / " << c.step;
    radial_digitize_settings_t r;
    r.containment_radius = 1;
    r.contour_step = 0.01;
    EXPECT_EQ(radial_points_expected(r, 2), 1256);
    EXPECT_EQ(radial_points_expected(r, 2) * 26, 32656);
    // A sector counts its share of the circle, in the direction it runs.
    struct {
        int pattern;
        double start, end;
        long points;
    } sectors[] = {{RADIAL_CCW, 0, 90, 314},     {RADIAL_CCW, 270, 90, 628},
                   {RADIAL_ZIG_ZAG, 0, 90, 314}, {RADIAL_CW, 90, 0, 314},
                   {RADIAL_CW, 0, 90, 942}};
    for (const auto& s : sectors) {
        radial_digitize_settings_t p = sector(s.pattern, s.start, s.end);
        p.containment_radius = 1;
        p.contour_step = 0.01;
        EXPECT_EQ(radial_points_expected(p, 2), s.points) << s.pattern << " " << s.start;
    }
    georoundoff = saved;
}

// The job block's defaults read as the record's defaults, and a record goes
// through the block unchanged.
TEST(RadialGeometry, SettingsBlock) {
    uint8_t block[RADIAL_RECORD_SIZE] = {};
    radial_digitize_settings_t r = sector(RADIAL_CW, 12.5, 300.25);
    r.containment_radius = 2.5;
    r.z_length = -0.75;
    r.z_step = 0.05;
    r.replay_feedrate = 12.5f;
    r.move_between = RADIAL_MOVE_CENTER;
    r.clearance = 0.2;
    std::snprintf(r.file_name, sizeof r.file_name, "BORE");
    encode_radial(r, block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 34), 9), std::string("BORE    \0", 9));
    radial_digitize_settings_t back;
    decode_radial(block, back);
    EXPECT_EQ(std::memcmp(&back.containment_radius, &r.containment_radius, 8), 0);
    EXPECT_EQ(back.z_length, r.z_length);
    EXPECT_EQ(back.z_step, r.z_step);
    EXPECT_EQ(back.contour_step, r.contour_step);
    EXPECT_EQ(back.pattern, r.pattern);
    EXPECT_STREQ(back.file_name, "BORE");
    EXPECT_EQ(back.replay_feedrate, r.replay_feedrate);
    EXPECT_EQ(back.full_partial, r.full_partial);
    EXPECT_EQ(back.start_angle, r.start_angle);
    EXPECT_EQ(back.end_angle, r.end_angle);
    EXPECT_EQ(back.move_between, r.move_between);
    EXPECT_EQ(back.clearance, r.clearance);
}

// The contours of a radial data file: the point lines of each contour, a
// contour ended by its half-feed line.
struct contour {
    std::vector<std::array<double, 3>> points;
    std::vector<std::string> lines;
};

std::vector<contour> contours_of(const std::string& text, const std::string& half_feed) {
    std::vector<contour> out(1);
    std::istringstream in(text);
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("G1 F", 0) == 0) {
            body = true;
            continue;
        }
        if (!body) continue;
        if (line == half_feed) {
            out.emplace_back();
            continue;
        }
        out.back().lines.push_back(line);
        if (line.empty() || line[0] != 'X') continue;
        std::array<double, 3> p{};
        std::istringstream w(line);
        for (std::string t; w >> t;)
            p[t[0] == 'X' ? 0 : t[0] == 'Y' ? 1 : 2] = std::stod(t.substr(1));
        out.back().points.push_back(p);
    }
    out.pop_back();
    return out;
}

class RadialRunTest : public probing_test::ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        saved = radial_digitize_settings;
        saved_dig = digitize;
        std::snprintf(saved_path, sizeof saved_path, "%s", digitize_path);
        setenv("ZPH10_ROOT", dir.c_str(), 1);
        std::snprintf(digitize_path, sizeof digitize_path, "%s/", dir.c_str());
        saved_job = job_data.current_job_path;
        digitize.multiple_patch = 0;
        radial_digitize_settings = radial_digitize_settings_t{};
        r().containment_radius = 0.8;
        r().contour_step = 0.1;
        r().z_step = 0.1;
        r().z_length = 0;
        std::snprintf(r().file_name, sizeof r().file_name, "BORE");
    }
    void TearDown() override {
        radial_digitize_settings = saved;
        digitize = saved_dig;
        std::snprintf(digitize_path, sizeof digitize_path, "%s", saved_path);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      saved_job.c_str());
        machine_info->p[123] = 0;
        ProbingTest::TearDown();
    }
    static radial_digitize_settings_t& r() { return radial_digitize_settings; }
    // The centre where the probe stands.
    void centre_here(double x, double y, double z) {
        go(x, y, z);
        const double c[5] = {x, y, z, 0, 0};
        std::copy(c, c + 5, radial_centre);
    }
    std::string data(const char* name = "BORE.dig") { return dig_test::slurp(dir / name); }
    radial_digitize_settings_t saved;
    digitize_t saved_dig;
    char saved_path[sizeof digitize_path] = {};
    std::string saved_job;
};

// In cache mode the data file on a removable drive is written as the local
// cache file and copied to the drive when the run closes it.
TEST_F(RadialRunTest, OnARemovableDriveTheDataFileGoesThroughTheCache) {
    world("box solid 2.3 1.7 1 1 0 -1 0\ncylinder hole 2.3 1.7 0.5 -0.7 0.5\n");
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "c" / "zph10" / "ncfiles");
    std::snprintf(digitize_path, sizeof digitize_path, "e:\\");
    machine_info->p[4] = 2;
    hd2_init();
    centre_here(2.3, 1.7, -0.2);
    radial_digitize_run();
    machine_info->p[4] = 0;
    ASSERT_EQ(radial_last_status, 0);
    const std::string written = dig_test::slurp(dir / "e" / "BORE.dig");
    EXPECT_NE(written.find("; containment radius ="), std::string::npos);
    EXPECT_NE(written.find("\nM25\n"), std::string::npos);
    EXPECT_EQ(dig_test::slurp(dir / "c" / "zph10" / "ncfiles" / "_zph10fc.tmp"), written);
    EXPECT_EQ(hd2.fp, nullptr);
}

// A 1.0 in bore off the axes, three levels down in zig-zag: every contour on
// the wall (0.5 less the tip's radius from the centre), closed on its first
// point, at its level, the direction alternating; the file is the job.
TEST_F(RadialRunTest, BoreLevelsGiveClosedContoursOnTheWall) {
    world("box solid 2.3 1.7 1 1 0 -1 0\ncylinder hole 2.3 1.7 0.5 -0.7 0.5\n");
    centre_here(2.3, 1.7, -0.2);
    r().pattern = RADIAL_ZIG_ZAG;
    r().z_length = -0.2;
    radial_digitize_run();
    ASSERT_EQ(radial_last_status, 0);
    EXPECT_EQ(std::string(job_data.current_job_path), (dir / "BORE.dig").string());
    const std::string text = data();
    const auto cs = contours_of(text, "F1.5000");
    ASSERT_EQ(cs.size(), 3u) << text;
    long points = 0;
    for (size_t k = 0; k < cs.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& p = cs[k].points;
        ASSERT_GE(p.size(), 25u);
        points += long(p.size());
        EXPECT_EQ(cs[k].lines.front(), cs[k].lines[cs[k].lines.size() - 1]) << "closed";
        EXPECT_EQ(cs[k].lines[1], "F3.0000");
        double turn = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(std::hypot(p[i][0] - 2.3, p[i][1] - 1.7), 0.5 - probing_test::TIP / 2,
                        0.001);
            EXPECT_NEAR(p[i][2], -0.2 - 0.1 * double(k), 0.001);
            if (i > 0) {
                const double a0 = std::atan2(p[i - 1][1] - 1.7, p[i - 1][0] - 2.3);
                const double a1 = std::atan2(p[i][1] - 1.7, p[i][0] - 2.3);
                turn += std::remainder(a1 - a0, 2 * M_PI);
            }
        }
        // Once round, CCW on even levels and CW on odd ones.
        EXPECT_NEAR(turn, k % 2 == 0 ? 2 * M_PI : -2 * M_PI, 1e-6);
    }
    EXPECT_EQ(radial_last_points, points);
    EXPECT_NE(text.find("; containment radius = 0.8000\n; contour step = 0.1000\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nM25\nG0 X2.3000 Y1.7000 Z-0.2000 ; NO DATA\nG1 F3.0000\n"),
              std::string::npos);
    const std::string end = "\n; G0 X2.3000 Y1.7000 ; NO DATA\nM25\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_NE(text.find("; Elapsed Digitizing Time = "), std::string::npos);
    EXPECT_EQ(r().start_angle, 0);
    EXPECT_EQ(r().end_angle, 360);
}

// A square pocket, one level, the sector from 90 down to 10 degrees
// clockwise with the clearance move: the approach and leaving lines at the
// clearance height, the points on the walls within the sector.
TEST_F(RadialRunTest, ClockwiseSectorWithClearanceMoves) {
    world("box solid 1 1 1 1 0 -1 0\nbox hole 1 1 0.4 0.4 0 -0.7 0.5\n");
    centre_here(1, 1, -0.3);
    r() = sector(RADIAL_CW, 90, 10);
    r().containment_radius = 0.8;
    r().clearance = 0.25;
    r().z_length = 0;
    std::snprintf(r().file_name, sizeof r().file_name, "BORE");
    radial_digitize_run();
    ASSERT_EQ(radial_last_status, 0);
    const auto cs = contours_of(data(), "F1.5000");
    ASSERT_EQ(cs.size(), 1u);
    const auto& c = cs[0];
    ASSERT_GE(c.lines.size(), 6u);
    EXPECT_EQ(c.lines[0], "");
    // The clearance height is above the patch's top, here its only level.
    EXPECT_EQ(c.lines[1].rfind("G0 X1.0000 Y1.3375 Z-0.0500  ; ", 0), 0u) << c.lines[1];
    EXPECT_NE(c.lines[1].find(" NO DATA"), std::string::npos);
    EXPECT_EQ(c.lines[2], "G1");
    const std::string text = data();
    const size_t leave = text.find("F1.5000\nG0 X");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_EQ(text.find(" Z-0.0500 ; NO DATA\n", leave), text.find('\n', leave + 8) - 19);
    const auto& p = c.points;
    ASSERT_GE(p.size(), 6u);
    EXPECT_NEAR(std::atan2(p.front()[1] - 1, p.front()[0] - 1) / DEG, 90, 0.01);
    EXPECT_NEAR(std::atan2(p.back()[1] - 1, p.back()[0] - 1) / DEG, 10, 0.01);
    for (const auto& q : p) {
        const double a = std::atan2(q[1] - 1, q[0] - 1) / DEG;
        EXPECT_TRUE(a >= 10 - 0.01 && a <= 90 + 0.01) << a;
        // On the wall X = 1.4 or Y = 1.4, less the tip's radius.
        const double wall = std::max(q[0], q[1]);
        EXPECT_NEAR(wall, 1.4 - probing_test::TIP / 2, 0.001) << q[0] << " " << q[1];
    }
}

// A spoke across the pocket that the probe cannot get round: the recovery
// asks the operator to jog the probe free, and Esc there ends the run.
TEST_F(RadialRunTest, EscAtTheStuckProbePromptEndsTheRun) {
    // Four walls round X 1.5..2.5, Y 1.5..2.5 and a spoke from the top wall
    // to near the centre (holes would cut the spoke away).
    world("box solid 1.25 2 0.25 1 0 -1 0\nbox solid 2.75 2 0.25 1 0 -1 0\n"
          "box solid 2 1.25 1 0.25 0 -1 0\nbox solid 2 2.75 1 0.25 0 -1 0\n"
          "box solid 2 2.285 0.02 0.215 0 -1 0\n");
    centre_here(2, 2, -0.2);
    r().pattern = RADIAL_CCW;
    machine_info->p[123] = 0;
    key_queue_unget(27);
    radial_digitize_run();
    EXPECT_EQ(radial_last_status, 3);
    EXPECT_FALSE(key_queue_contains(27));
    const std::string text = data();
    EXPECT_EQ(text.find("F1.5000"), std::string::npos) << "no contour was completed";
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
}

// A disk that fills during the run: write error, no closing lines, no time.
TEST_F(RadialRunTest, FullDiskEndsWithTheWriteError) {
    world("box solid 2 2 1 1 0 -1 0\ncylinder hole 2 2 0.5 -0.7 0.5\n");
    centre_here(2, 2, -0.2);
    r().contour_step = 0.02;
    osi_fault_disk_space(2500);
    radial_digitize_run();
    osi_fault_disk_space(-1);
    EXPECT_EQ(radial_last_status, DIG_WRITE_ERROR);
    const std::string text = data();
    EXPECT_EQ(text.find("M25\n", text.size() - 4), std::string::npos);
    EXPECT_EQ(text.find("Elapsed"), std::string::npos);
}

// No probe input: nothing moves and no file is made; the job stays.
TEST_F(RadialRunTest, NoProbeInputMakesNoFile) {
    world("plane 0 0 -0.5 0 0 1\n");
    centre_here(0, 0, 0);
    const std::string job = job_data.current_job_path;
    machine_info->p[11] = 0;
    radial_digitize_run();
    EXPECT_EQ(radial_last_status, 19);
    EXPECT_FALSE(fs::exists(dir / "BORE.dig"));
    EXPECT_EQ(std::string(job_data.current_job_path), job);
}

// The demo home's round cavity with the demo's probe (repeat check, noise,
// a signal that lags at the fast feed): closed contours on its wall.
TEST_F(RadialRunTest, DemoRoundCavity) {
    std::string error;
    ASSERT_TRUE(card.probe_world().load_file(
        std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt", &error))
        << error;
    machine_info->p[14] = 30;
    machine_info->p[151] = 0.0005;
    go(5.2, 0.8, -1);
    centre_here(5.2, 0.8, -4.4);
    r().pattern = RADIAL_ZIG_ZAG;
    r().containment_radius = 0.9;
    r().contour_step = 0.15;
    r().z_length = -0.2;
    radial_digitize_run();
    machine_info->p[151] = 0;
    ASSERT_EQ(radial_last_status, 0);
    const auto cs = contours_of(data(), "F1.5000");
    ASSERT_EQ(cs.size(), 3u);
    for (size_t k = 0; k < cs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cs[k].lines.front(), cs[k].lines.back());
        for (const auto& p : cs[k].points) {
            EXPECT_NEAR(std::hypot(p[0] - 5.2, p[1] - 0.8), 0.6 - probing_test::TIP / 2, 0.002);
            EXPECT_NEAR(p[2], -4.4 - 0.1 * double(k), 0.001);
        }
    }
}

} // namespace

namespace {

// A further radial patch appends to the file: the "; NEW PATCH" line, then
// each G-code line the operator types before it with "NO DATA" (an empty
// one writes nothing) until Esc; cycle start then traces the patch, and the
// first patch stays as it was.
TEST_F(RadialRunTest, AFurtherPatchTakesTheOperatorsLinesFirst) {
    world("box solid 2.3 1.7 1 1 0 -1 0\ncylinder hole 2.3 1.7 0.5 -0.7 0.5\n");
    centre_here(2.3, 1.7, -0.2);
    std::ofstream(dir / "BORE.dig") << "; first patch\n";
    digitize.multiple_patch = 1;
    // "G90" and Enter wait for the first prompt, an empty line for the
    // second, Esc ends the third; then cycle start.
    dig_test::run_with_operator_keys({int('G'), int('9'), int('0'), 13, 13},
                                     {27, KEY_CONSOLE_START}, radial_digitize_run);
    ASSERT_EQ(radial_last_status, 0);
    const std::string text = data();
    EXPECT_EQ(text.rfind("; first patch\n; NEW PATCH\nG90; NO DATA\n; containment radius = ", 0), 0u)
        << text.substr(0, 120);
    EXPECT_NE(text.find("; multiple patch = 1\n"), std::string::npos);
    const auto cs = contours_of(text, "F1.5000");
    ASSERT_EQ(cs.size(), 1u) << text;
    EXPECT_EQ(cs[0].lines.front(), cs[0].lines.back());
}

} // namespace

// Leadscrew compensation on the simulated machine: by hand, machine
// configuration F5 opens the manual compensation editor on X, which has no
// table yet, so an empty one is made; a typed forward correction is saved
// with F10 and reaches the table file and the configuration. With the laser,
// the PID screen's F7 runs a measurement of X whose dwells an instrument
// model reads; the tables built from its file make a second run flat.
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/wcs_file.h"

#include <gtest/gtest.h>

#include "zph10/laser/tests/laser_model_fixture.h"
#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// X's positions (in counts) of the dwells logged so far.
std::vector<long> logged_dwells(const fs::path& log) {
    std::vector<long> x;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long c0 = 0;
        if (std::sscanf(line.c_str(), "dwell %ld", &c0) == 1) x.push_back(c0);
    }
    return x;
}

// Waits until the log holds `count` dwells (or the control ended); the
// positions in inches.
std::vector<double> wait_for_dwells(const fs::path& log, size_t count, double counts_per_inch,
                                    std::future<int>& control) {
    for (;;) {
        const std::vector<long> x = logged_dwells(log);
        if (x.size() >= count ||
            control.wait_for(std::chrono::milliseconds(250)) == std::future_status::ready) {
            std::vector<double> inches;
            for (long c : x)
                inches.push_back(double(c) / counts_per_inch);
            return inches;
        }
    }
}

class LaserScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("laser"));
        // X travels 10 inches from its machine zero.
        with_records([] {
            load_wcs_file("");
            wcs_data.travel_limits[0][0] = 0.0;
            wcs_data.travel_limits[1][0] = 10.0;
            wcs_data.travel_limits_set[0] = 1;
            ASSERT_TRUE(save_wcs_file(""));
        });
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    }
    // Loads the home's configuration, runs f, and goes back.
    template <class F> void with_records(F f) {
        const scenario::in_home here(root, home);
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        f();
    }
    void TearDown() override { remove_site(); }
};

TEST_F(LaserScenarioTest, ManualTableFromMachineConfiguration) {
    const std::string log_path = (home / "msg_log.txt").string();
    const auto shot_step = [&](const char* name) { return "shot " + shot(name) + "\n"; };
    ASSERT_FALSE(fs::exists(home / "zph10x.tab"));
    std::string s = "wait_file " + log_path + " Stopped 60000\nidle 5000\n";
    s += "key F1\nidle 3000\nkey F3\nidle 3000\n" + scenario::typed("806", 150) +
         "key Enter\nidle 3000\n";
    s += "key F2\nidle 3000\n" + shot_step("machine.png");
    s += "key F5\nidle 4000\n" + shot_step("manual_comp.png");
    // Row 3 of the forward column: 12.5 ten-thousandths.
    s += "key Down\nsleep 150\nkey Down\nsleep 150\nkey Down\nsleep 150\n";
    s += scenario::typed("12.5", 150) + "key Enter\nsleep 600\n" +
         shot_step("manual_comp_typed.png");
    s += "key F10\nidle 3000\nkey PgDn\nsleep 600\n" + shot_step("manual_comp_paged.png");
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 180), 66);

    TBitmap before, after;
    ASSERT_TRUE(before.load_from_file(shot("machine.png")));
    ASSERT_TRUE(after.load_from_file(shot("manual_comp.png")));
    const std::string table = read(home / "zph10x.tab");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.rfind("2 ", 0), 0u) << table;
    EXPECT_NE(table.find("\n 12.5000\n"), std::string::npos) << table;
    // X's compensation is switched on in the configuration file.
    with_records([] { EXPECT_EQ(axis_info[0].screw_comp, 1); });
    const std::string out = read(root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
}

// The whole road of a laser calibration: configuration, PID F7, X from 0 to
// 10 in by 0.5 in, two runs; the machine dwells at each target (its clock
// runs 10 times faster), the model writes the instrument's file, the browser
// picks it (the last file of the job directory) and the tables are built;
// a second run with them measures within 0.00015 in of zero.
TEST_F(LaserScenarioTest, CalibrationRunBuildsTablesAndASecondRunMeasuresFlat) {
    double counts_per_inch = 0;
    with_records([&] { counts_per_inch = std::fabs(axis_info[0].counts_per_unit); });
    ASSERT_GT(counts_per_inch, 0);
    const std::string log_path = (home / "msg_log.txt").string();
    const fs::path dwells = root / "dwells.txt";
    const fs::path first_file = home / "ncfiles" / "zz_laser1.txt";
    const fs::path second_done = root / "second_run_done.txt";
    const auto shot_step = [&](const char* name) { return "shot " + shot(name) + "\n"; };
    const auto keys = [](std::initializer_list<const char*> names, int pause = 200) {
        std::string t;
        for (const char* k : names)
            t += std::string("key ") + k + "\nsleep " + std::to_string(pause) + "\n";
        return t;
    };
    // Homed first, so that the readout shows where X stands.
    std::string s = "wait_file " + log_path + " Stopped 60000\nidle 5000\nkey alt+s\nidle 8000\n";
    s += "key F1\nidle 3000\nkey F3\nidle 3000\n" + keys({"8", "0", "6"}) + "key Enter\nidle 3000\n";
    s += "key F4\nidle 4000\nkey F7\nidle 4000\n" + shot_step("laser_screen.png");
    // Runs 2, dwell 0.1 s (the cells below the increment).
    s += keys({"Down", "Down", "Down", "Down", "Down", "Down"});
    s += keys({"2", "Enter"}) + keys({".", "1", "Enter"}, 300);
    s += shot_step("laser_settings.png");
    s += "sleep 2000\nkey alt+s\nsleep 4000\n" + shot_step("laser_running.png");
    // The instrument's file, then any key: the browser; End is the file.
    s += "wait_file " + first_file.string() + " NumPoints 300000\nsleep 1500\n";
    s += shot_step("laser_run_done.png");
    s += "key Enter\nidle 4000\nkey End\nidle 3000\n" + shot_step("laser_browser.png");
    s += "key Enter\nidle 6000\n" + shot_step("laser_tables_question.png");
    s += "key F10\nidle 6000\n" + shot_step("laser_tables_built.png");
    // The second run, with the tables loaded; its file is not read.
    s += "key alt+s\nsleep 4000\n" + shot_step("laser_second_running.png");
    s += "wait_file " + second_done.string() + " done 300000\nsleep 1500\n";
    s += "key Enter\nidle 4000\nkey Esc\nidle 4000\n" + shot_step("laser_second_run.png");
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";

    const std::string env = "ZPH10_SIM_DWELL_LOG='" + dwells.string() + "' ZPH10_SIM_RATE=10";
    std::future<int> control = std::async(std::launch::async, [&] {
        return scenario::run_control(root, {}, s, env, 900);
    });
    // The dwells before the run (homing) are not the run's.
    while (!fs::exists(root / "laser_settings.png") &&
           control.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
    }
    const size_t before = logged_dwells(dwells).size();
    laser_model::curve_t curve;
    std::vector<double> run1 = wait_for_dwells(dwells, before + 80, counts_per_inch, control);
    run1.erase(run1.begin(), run1.begin() + long(std::min(before, run1.size())));
    const auto passes1 = laser_model::passes_from_dwells(0.0, 10.0, 0.5, 2, run1);
    if (!passes1.empty()) {
        std::ofstream(first_file) << laser_model::write_file(laser_model::measure(curve, passes1),
                                                             0, true, false);
    }
    std::vector<double> run2 = wait_for_dwells(dwells, before + 160, counts_per_inch, control);
    run2.erase(run2.begin(), run2.begin() + long(std::min(before, run2.size())));
    std::ofstream(second_done) << "done\n";
    EXPECT_EQ(control.get(), 66);
    ASSERT_EQ(run2.size(), 160u) << "dwells of both runs\n" << read(home / "msg_log.txt");
    ASSERT_FALSE(passes1.empty());
    // Forward passes dwell at 0.5 .. 10, backward ones at 9.5 .. 0.
    EXPECT_NEAR(run1[0], 0.5, 0.0002);
    EXPECT_NEAR(run1[19], 10.0, 0.0002);
    EXPECT_NEAR(run1[39], 0.0, 0.0002);

    // The forward table holds the model's curve (ten-thousandths, zero at
    // the start) within the noise.
    const std::string table = read(home / "zph10x.tab");
    ASSERT_FALSE(table.empty());
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    std::vector<double> forward;
    while (std::getline(in, line) && line[0] != ';')
        forward.push_back(std::atof(line.c_str()));
    ASSERT_EQ(forward.size(), 21u) << table;
    const double band = 4 * curve.noise * 10000.0 + 2.0;
    for (int k = 0; k <= 20; ++k)
        EXPECT_NEAR(forward[size_t(k)], -(curve.at(0.5 * k) - curve.at(0.0)) * 10000.0, band) << k;

    // The second run as the instrument reads it: flat.
    std::vector<double> second(run2.begin() + 80, run2.end());
    curve.seed = 11;
    const auto passes2 = laser_model::passes_from_dwells(0.0, 10.0, 0.5, 2, second);
    ASSERT_FALSE(passes2.empty());
    const laser_model::reading_t r = laser_model::measure(curve, passes2);
    for (size_t p = 0; p < r.target.size(); ++p)
        for (size_t k = p % 2; k < r.target[p].size(); ++k)
            EXPECT_NEAR(r.measured[p][k] - r.target[p][k], 0.0, 0.00015) << p << " " << k;
    const std::string out = read(root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
}

} // namespace

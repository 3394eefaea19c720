// Homing: the home log, the all-homed flag and the park targets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/ui.h"
#include "zph10/operation/homing.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/screen/key_queue.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class HomingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_app();
        if (!zph10keys_initialized) key_queue_init();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0;
        machine_info->p[35] = 7; // no spindle-encoder slot among the five axes
        const char letters[5] = {'X', 'Y', 'Z', 'B', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            axis_info[a].counts_per_unit = 40000;
            axis_info[a].encoder_counts = 8000;
            job_data.homed[a] = 0;
            wcs_data.travel_limits[0][a] = wcs_data.travel_limits[1][a] = 0;
        }
        dir = fs::temp_directory_path() / ("homing_test_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
        key_queue_flush();
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    fs::path dir, old;
};

TEST_F(HomingTest, FirstCheckWritesTheDefaultLogAndAcceptsWithinTolerance) {
    // 25 % of 8000 counts: 2000 counts either way pass without a question.
    EXPECT_EQ(check_home_against_log(0, 1999), 0);
    EXPECT_EQ(read_text(HOME_LOG_FILE), "25 0\n25 0\n25 0\n25 0\n25 0\n");
    EXPECT_EQ(check_home_against_log(1, -2000), 0);
    EXPECT_EQ(read_text(HOME_LOG_FILE), "25 0\n25 0\n25 0\n25 0\n25 0\n");
}

TEST_F(HomingTest, AHomeBeyondToleranceAsksAndTheAnswerDecides) {
    key_queue_unget('n');
    EXPECT_EQ(check_home_against_log(0, 2001), 1);
    EXPECT_EQ(read_text(HOME_LOG_FILE), "25 0\n25 0\n25 0\n25 0\n25 0\n");
    key_queue_unget('Y');
    EXPECT_EQ(check_home_against_log(0, 2001), 0);
    EXPECT_EQ(read_text(HOME_LOG_FILE), "25 2001\n25 0\n25 0\n25 0\n25 0\n");
    // The new reference holds from now on.
    EXPECT_EQ(check_home_against_log(0, 2500), 0);
}

TEST_F(HomingTest, BadLogIsResetAndABadToleranceReplaced) {
    {
        std::ofstream f(HOME_LOG_FILE);
        f << "12.5 100\nabc 7\n";
    }
    key_queue_unget(' '); // the "resetting to defaults" message waits for a key
    EXPECT_EQ(check_home_against_log(0, 100), 0);
    EXPECT_EQ(read_text(HOME_LOG_FILE), "25 0\n25 0\n25 0\n25 0\n25 0\n");

    {
        std::ofstream f(HOME_LOG_FILE);
        f << "-5 0\n12.5 0\n25 0\n25 0\n25 0\n";
    }
    home_log_t log;
    ASSERT_TRUE(home_log_read(HOME_LOG_FILE, &log));
    EXPECT_FLOAT_EQ(log.tolerance[1], 12.5f);
    // 12.5 % of 8000 is 1000 counts: 1001 asks; the -5 of axis 0 becomes 25 %
    // with a warning (one key) and 1999 passes.
    key_queue_unget(' ');
    EXPECT_EQ(check_home_against_log(0, 1999), 0);
    // The warning comes again on every check until the log is rewritten.
    key_queue_unget('n');
    key_queue_unget(' ');
    EXPECT_EQ(check_home_against_log(1, 1001), 1);
}

TEST_F(HomingTest, AllHomedFlagFollowsTheDrivenAxesOrTheWaiver) {
    for (int a = 0; a < 4; ++a)
        job_data.homed[a] = 1;
    update_all_homed_flag();
    EXPECT_EQ(all_axes_homed, 1);
    job_data.homed[2] = 0;
    update_all_homed_flag();
    EXPECT_EQ(all_axes_homed, 0);
    machine_info->p[5] = 1;
    update_all_homed_flag();
    EXPECT_EQ(all_axes_homed, 1);
}

TEST_F(HomingTest, ParkTargetsAQuarterTurnOnTheSideOfTheTravel) {
    for (int a = 0; a < 3; ++a)
        job_data.homed[a] = 1;
    wcs_data.travel_limits[0][1] = 0; // Y travels only plus of zero
    wcs_data.travel_limits[1][1] = 20;
    axis_info[2].direction_reversed = 1;
    const double machine[5] = {1, 2, 3, 4, 5};
    double target[5];
    ASSERT_TRUE(park_targets(machine, target));
    EXPECT_DOUBLE_EQ(target[0], -0.05); // 2000 counts at 40000 counts/in
    EXPECT_DOUBLE_EQ(target[1], 0.05);
    EXPECT_DOUBLE_EQ(target[2], 0.05);
    EXPECT_DOUBLE_EQ(target[3], 4); // B is not homed: it stays
    EXPECT_DOUBLE_EQ(target[4], 5);
    for (int a = 0; a < 5; ++a)
        job_data.homed[a] = 0;
    EXPECT_FALSE(park_targets(machine, target));
}

} // namespace

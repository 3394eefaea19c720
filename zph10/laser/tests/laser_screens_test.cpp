// The calibration screen's settings and targets, and the manual table
// editor's tables.
#include <cmath>
#include <filesystem>
#include <string>

#include "zph10/base/safe_write.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/tests/exec_fixture.h"
#include "zph10/laser/laser_calibration.h"
#include "zph10/base/key_codes.h"
#include "zph10/laser/manual_comp.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/wcs_file.h"

namespace {

// Runs each test on a machine set up afresh. The axis settings, travel limits and loaded tables
// are globals that outlive a test, so SetUp fills them in and TearDown frees the tables and zeroes
// what would make an axis look fitted or compensated.
class LaserScreensTest : public ::testing::Test {
  protected:
    void SetUp() override { machine(20, 10.0); }
    void TearDown() override {
        for (int a = 0; a < 5; ++a) {
            leadscrew_free_table(a);
            axis_info[a].screw_comp = 0;
            axis_info[a].counts_per_unit = 0.0;
        }
    }
    // A test may call this again to change units, as the metric test does after SetUp has made an
    // inch machine. Resetting wcs_data puts the lower travel limits at 0, so `travel` is both the
    // upper limit and the length.
    void machine(int units, double travel) {
        exec_fixture_setup(units);
        cncreg_set_home_directory("c:\\zph10\\");
        root.write("c/zph10/.keep", "");
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a) {
            // One count is 0.0001 inch or 0.001 mm. Axes 3 and 4 get no counts per unit, so only
            // the first three count as fitted.
            axis_info[a].counts_per_unit = a < 3 ? (units == 20 ? 10000.0 : 1000.0) : 0.0;
            axis_info[a].lash = 0.0;
            axis_info[a].screw_comp = 0;
            axis_info[a].max_rate = units == 20 ? 200.0 : 5000.0;
            wcs_data.travel_limits[1][a] = travel;
            wcs_data.travel_limits_set[a] = 1;
        }
    }
    TempRoot root;
};

TEST_F(LaserScreensTest, TargetsOfEachPass) {
    laser_info_t info{};
    laser_screen_defaults(&info, 0);
    EXPECT_DOUBLE_EQ(info.move_increment, 0.5);
    EXPECT_DOUBLE_EQ(info.end_position, 10.0);
    EXPECT_DOUBLE_EQ(info.feed_rate, 100.0);
    EXPECT_EQ(info.number_runs, 1);
    EXPECT_EQ(laser_target_count(info), 20);

    info.start_position = 0;
    info.end_position = 10;
    info.move_increment = 2.5;
    const int n = laser_target_count(info);
    ASSERT_EQ(n, 4);
    // The start of a pass is not a target, because the axis already stands there: 10 / 2.5 gives 4
    // targets, not 5 points. The backward pass therefore begins at 7.5 and ends on the start
    // position.
    const double forward[4] = {2.5, 5, 7.5, 10}, backward[4] = {7.5, 5, 2.5, 0};
    for (int k = 0; k < n; ++k) {
        EXPECT_DOUBLE_EQ(laser_target(info, 0, k, n), forward[k]);
        EXPECT_DOUBLE_EQ(laser_target(info, 1, k, n), backward[k]);
    }
    // One increment only: the run is refused before anything moves.
    info.end_position = 1;
    info.move_increment = 1;
    EXPECT_EQ(laser_target_count(info), 1);
    EXPECT_EQ(laser_run(&info, true), 3);
}

TEST_F(LaserScreensTest, CellValuesAreCheckedAndCorrected) {
    laser_info_t info{};
    laser_screen_defaults(&info, 0);
    // A refused value is not just ignored: the field takes the limit it broke, here the 200 set as
    // max_rate, and below the shortest dwell of 0.1.
    EXPECT_FALSE(laser_take_value(&info, 8, 500.0)); // above max_rate
    EXPECT_DOUBLE_EQ(info.feed_rate, 200.0);
    EXPECT_TRUE(laser_take_value(&info, 8, 50.0));
    EXPECT_FALSE(laser_take_value(&info, 7, 0.05));
    EXPECT_DOUBLE_EQ(info.dwell_time, 0.1);
    EXPECT_FALSE(laser_take_value(&info, 6, 0));
    EXPECT_TRUE(laser_take_value(&info, 6, 2));
    EXPECT_FALSE(laser_take_value(&info, 5, 0));
    // A new increment sets the end from the configured end again.
    EXPECT_TRUE(laser_take_value(&info, 5, 0.75));
    // 10 / 0.75 is 13.33, so the end moves out to 14 increments, 14 * 0.75 = 10.5.
    EXPECT_NEAR(info.end_position, 10.5, 1e-9); // 13 whole ones and the rest
    EXPECT_FALSE(laser_take_value(&info, 4, 11.0));
    // Millimetres on the screen of an inch machine.
    laser_toggle_units(&info);
    EXPECT_EQ(info.units, 1);
    // The values last accepted are converted: 0.75 * 25.4 = 19.05 and 50 * 25.4 = 1270.
    EXPECT_NEAR(info.move_increment, 19.05, 1e-9);
    EXPECT_NEAR(info.feed_rate, 1270.0, 1e-9);
}

TEST_F(LaserScreensTest, EditorCreatesAnEmptyTableForAnAxisWithout) {
    // A metric machine, 400 mm of travel from 0: 16 intervals of 25 mm.
    machine(21, 400.0);
    ASSERT_EQ(manual_comp_prepare_axis(0), 1);
    EXPECT_EQ(lead_screw_info[0].total_entries, 16);
    EXPECT_DOUBLE_EQ(lead_screw_info[0].interval, 25.0);
    // The length is held in counts: 400 mm * 1000. The 16 intervals need 17 table points, hence
    // the 17 rows.
    EXPECT_EQ(lead_screw_info[0].total_length, 400000);
    EXPECT_EQ(manual_comp.entries, 17);
    EXPECT_EQ(manual_comp.units, 21);
    EXPECT_EQ(axis_info[0].screw_comp, 1);
    const std::string file = root.read("c/zph10/zph10x.tab");
    EXPECT_EQ(file.rfind("2 16 25.000000 21 400000", 0), 0u) << file;

    // A correction of 1000 is refused until a key, which goes on to the
    // table (a digit typed at once starts the next entry); a good one is
    // stored and saved.
    if (!zph10keys_initialized) key_queue_init();
    // The refusal waits for a key, so one has to be queued before the call.
    key_queue_unget('5');
    EXPECT_FALSE(manual_comp_set(3, 0, 1000.0));
    EXPECT_EQ(key_queue_get(), '5');
    key_queue_unget(KEY_ESC);
    EXPECT_FALSE(manual_comp_set(3, 0, NAN));
    EXPECT_TRUE(manual_comp_set(3, 0, 12.5));
    // Row 16 is the last of the 17, and column 1 is the backward table.
    EXPECT_TRUE(manual_comp_set(16, 1, -7.25));
    EXPECT_TRUE(manual_comp.changed);
    // Starts as true so that the check below proves the store cleared it.
    bool changed = true;
    ASSERT_EQ(manual_comp_store(0, &changed), 1);
    EXPECT_FALSE(changed);
    // Entries are whole counts with the fraction cut off, 12.5 to 12 and -7.25 to -7, while the
    // editor's value still has its fraction after the axis is prepared again.
    EXPECT_EQ(leadscrew_entry(0, 1, 3), 12);
    EXPECT_EQ(leadscrew_entry(0, -1, 16), -7);
    ASSERT_EQ(manual_comp_prepare_axis(0), 1);
    EXPECT_DOUBLE_EQ(manual_comp_value(3, 0), 12.5);

    // Scrolling stays inside the table.
    int moved = 0;
    comp_table_scroll(101, 100, &moved);
    EXPECT_TRUE(moved);
    // A scroll of 100 rows stops at row 7, which leaves rows 7 to 16 from there to the end; three
    // rows up from 7 gives 4.
    EXPECT_EQ(manual_comp.first_row, 7);
    comp_table_scroll(100, 3, &moved);
    EXPECT_EQ(manual_comp.first_row, 4);
}

TEST_F(LaserScreensTest, EditorRefusesAnAxisWithoutTravelOrFile) {
    // With the lower limit also 0 the axis has no travel to divide into intervals.
    wcs_data.travel_limits[1][1] = 0.0;
    EXPECT_EQ(manual_comp_prepare_axis(1), 0);
    EXPECT_EQ(lead_screw_info[1].forward_table, nullptr);
    // The table file cannot be written: nothing is loaded.
    safe_write_fault(SAFE_FAULT_RENAME);
    EXPECT_EQ(manual_comp_prepare_axis(0), 0);
    // Cleared at once so that the fault cannot reach the writes of a later test.
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(axis_info[0].screw_comp, 0);
    EXPECT_EQ(lead_screw_info[0].forward_table, nullptr);
}

TEST_F(LaserScreensTest, DeletingTablesKeepsABackup) {
    ASSERT_EQ(manual_comp_prepare_axis(0), 1);
    // An older backup is already there, so the deletion has to replace it with the current table.
    root.write("c/zph10/zph10x.bak", "old");
    const std::string table = root.read("c/zph10/zph10x.tab");
    ASSERT_TRUE(laser_delete_tables(0));
    EXPECT_EQ(root.read("c/zph10/zph10x.bak"), table);
    EXPECT_FALSE(std::filesystem::exists(root.path("c/zph10/zph10x.tab")));
    EXPECT_EQ(axis_info[0].screw_comp, 0);
    // The table file is gone by now, so a second deletion reports failure.
    EXPECT_FALSE(laser_delete_tables(0));
}

} // namespace

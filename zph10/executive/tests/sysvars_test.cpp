/*
 * Checks the numbered system variables by writing and reading them through assign_system_variable
 * and get_system_variable, then comparing the status and the global record behind each number. The
 * fixture puts zeroed tool and job tables in place for each test and gives the earlier ones back.
 * Live numbers depend on catch_up_pending in the job stream: the first read sets it and returns 0
 * with SYSVAR_LIVE, and reads made while it is set return the real value. Tests that enter the
 * preview environment must return to the current state before they end.
 */
#include <cmath>

#include "exec_fixture.h"
#include "zph10/card/dual_port.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

class SysvarsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        // Static because the global pointer still refers to the table after SetUp returns. The
        // initializer runs only once per process, so the assignment below is what clears the data
        // of the previous test.
        static tool_library_t tools{};
        tools = tool_library_t{};
        tool_library = &tools;
        static misc_job_data_t misc{};
        misc = misc_job_data_t{};
        misc_job_data = &misc;
        wcs_data = wcs_data_t{};
        parse_ipmodal->WCS_number = 1;
        parse_ipmodal->tool_offset_number[2] = 0;
        parse_ipmodal->tool_number = 4;
    }
    void TearDown() override {
        // The window is a local array of the test that set it, so the pointer must not outlast
        // that test.
        dual_port = nullptr;
        // The tables another fixture made stay its own.
        tool_library = saved_tools_;
        misc_job_data = saved_misc_;
    }
    // Initialized when the fixture object is constructed, before SetUp redirects the globals, so
    // these hold the earlier tables.
    tool_library_t* const saved_tools_ = tool_library;
    misc_job_data_t* const saved_misc_ = misc_job_data;

    int write(int n, double v) {
        int status = -1;
        assign_system_variable(n, v, &status);
        return status;
    }
    double read(int n, int* status) { return get_system_variable(n, status); }
};

TEST_F(SysvarsTest, WorkSystemAnglesAndOrigins) {
    EXPECT_EQ(write(2400, 100), SYSVAR_OUT_OF_RANGE);
    // Angles are given in degrees and kept in radians; number 2401 is work system 1, at index 0.
    EXPECT_EQ(write(2401, 45), SYSVAR_OK);
    EXPECT_NEAR(wcs_data.wcs_rotation[0], M_PI / 4, 1e-12);
    EXPECT_EQ(wcs_data.wcs_file_resave, 1);
    int status = -1;
    EXPECT_NEAR(read(2401, &status), 45.0, 1e-9);
    EXPECT_NEAR(read(2400, &status), 45.0, 1e-9); // 0 names the system in use

    // An origin write lands in the master record and moves the total offset.
    wcs_data.wcs_rotation[0] = 0.0;
    // With system 2 in use, 2502 sets its first-axis origin in wcs_origin[1][0], and the total
    // offset follows to 1.5. Variable 4014 then gives 55, the G code of the second system.
    parse_ipmodal->WCS_number = 2;
    EXPECT_EQ(write(2502, 1.5), SYSVAR_OK);
    EXPECT_EQ(parse_ipmodal->wcs_origin[1][0], 1.5);
    EXPECT_EQ(parse_ipmodal->total_offset[0], 1.5);
    EXPECT_EQ(read(4014, &status), 55);
    EXPECT_EQ(read(2619, &status), 0.0);
    EXPECT_EQ(status, SYSVAR_UNKNOWN);
}

TEST_F(SysvarsTest, ToolDataRules) {
    tool_library->tools[5].coolant = 0;
    tool_library->tools[5].spindle = 4;
    struct Case {
        int n;
        double value;
        int status;
    } writes[] = {
        {14005, 6, SYSVAR_OUT_OF_RANGE}, {14005, 8, SYSVAR_OK},
        {15005, 2, SYSVAR_OUT_OF_RANGE}, {12003, 201, SYSVAR_OUT_OF_RANGE},
        {12003, 7.4, SYSVAR_OK},         {13003, 9, SYSVAR_OK},
        {10201, 1, SYSVAR_UNKNOWN},      {18999, 1, SYSVAR_UNKNOWN},
        {16003, 1200, SYSVAR_OK},        {10003, 1.5, SYSVAR_OK},
        {11003, 0.25, SYSVAR_OK},        {10000, 1.5, SYSVAR_OK},
    };
    // The order of the rows matters where one target is written twice: 201 is refused for tool 3's
    // H number, then 7.4 is stored as 7. The last row returns SYSVAR_OK although offset number 0
    // is in use and its table entry stays 0.
    for (const Case& c : writes)
        EXPECT_EQ(write(c.n, c.value), c.status) << c.n;
    EXPECT_EQ(tool_library->tools[5].coolant, 8);
    EXPECT_EQ(tool_library->tools[3].h_number, 7);
    EXPECT_EQ(tool_library->tools[3].d_number, 9);
    EXPECT_EQ(tool_library->tools[3].speed, 1200);
    EXPECT_FLOAT_EQ(tool_library->length_offsets[3], 1.5f);
    EXPECT_FLOAT_EQ(tool_library->diameter_offsets[3], 0.25f);
    EXPECT_EQ(parse_info->reapply_h, 1);
    EXPECT_EQ(parse_info->reapply_d, 1);
    EXPECT_EQ(tool_library->length_offsets[0], 0.0f); // offset number 0 is never written

    int status = -1;
    tool_library->tools[6].coolant = 0;
    tool_library->tools[6].spindle = 9;
    // Reading translates some stored values: coolant 0 comes back as 9 and spindle 9 as 5, while
    // tool 5's spindle 4 comes back unchanged.
    EXPECT_EQ(read(14006, &status), 9);
    EXPECT_EQ(read(15006, &status), 5);
    EXPECT_EQ(read(15005, &status), 4);
    // A number ending in 000 follows the selection in use: 10000 now reads length offset 3, and
    // 16000 below reads the speed of tool 3.
    parse_ipmodal->tool_offset_number[2] = 3;
    EXPECT_FLOAT_EQ(read(10000, &status), 1.5);
    parse_ipmodal->tool_number = 3;
    EXPECT_EQ(read(16000, &status), 1200);
    for (int n : {10201, 12999, 14500}) {
        read(n, &status);
        EXPECT_EQ(status, SYSVAR_UNKNOWN) << n;
    }
    parse_ipmodal->tool_number = 255; // no tool in the spindle
    read(12000, &status);
    EXPECT_EQ(status, SYSVAR_UNKNOWN);
}

TEST_F(SysvarsTest, ReadOnlyUnknownAndJobValues) {
    struct Case {
        int n;
        int status;
    } cases[] = {{9035, SYSVAR_READ_ONLY},  {9200, SYSVAR_UNKNOWN},    {4001, SYSVAR_READ_ONLY},
                 {23501, SYSVAR_READ_ONLY}, {6001, SYSVAR_READ_ONLY},  {25013, SYSVAR_READ_ONLY},
                 {25018, SYSVAR_UNKNOWN},   {24101, SYSVAR_READ_ONLY}, {24201, SYSVAR_UNKNOWN},
                 {24106, SYSVAR_UNKNOWN},   {25009, SYSVAR_READ_ONLY}, {5026, SYSVAR_UNKNOWN}};
    for (const Case& c : cases)
        EXPECT_EQ(write(c.n, 1), c.status) << c.n;
    // Asking whether a live number exists is no read: nothing waits for it.
    EXPECT_EQ(job_stream->catch_up_pending, 0);

    // The fraction is dropped, not rounded: 12.9 is stored as 12.
    EXPECT_EQ(write(3901, 12.9), SYSVAR_OK);
    EXPECT_EQ(job_data.part_count, 12);
    job_data_changed = 0;
    EXPECT_EQ(write(3902, 40), SYSVAR_OK);
    EXPECT_EQ(job_data_changed, 1);
    int status = -1;
    EXPECT_EQ(read(3902, &status), 40);
    EXPECT_EQ(write(3901, 1e9), SYSVAR_OUT_OF_RANGE);

    // Variable 150 is index 0 of the user variables, so 153 is index 3. In 23603 and 23702 the
    // last digit is the axis counted from 1, so they read indexes 2 and 1.
    misc_job_data->user_variables[3] = 2.5f;
    EXPECT_EQ(read(153, &status), 2.5);
    wcs_data.travel_limits[1][2] = 4.0;
    EXPECT_EQ(read(23603, &status), 4.0);
    job_data.homed[1] = 1;
    EXPECT_EQ(read(23702, &status), 1);
}

TEST_F(SysvarsTest, LiveReadsWaitOnceForTheCatchUp) {
    uint8_t window[DP_SIZE] = {};
    window[DP_IO_IMAGE] = 0x02; // input 2
    window[DP_FEED_OVERRIDE] = 80;
    dual_port = window;
    int status = -1;
    EXPECT_EQ(read(6002, &status), 0.0);
    EXPECT_EQ(status, SYSVAR_LIVE);
    EXPECT_EQ(job_stream->catch_up_pending, 1);
    // The flag set by the first read is still up, so this second read gets the input bit, and the
    // reads after it do not wait either.
    EXPECT_EQ(read(6002, &status), 1.0);
    EXPECT_EQ(status, SYSVAR_OK);
    EXPECT_EQ(read(6001, &status), 0.0);
    EXPECT_EQ(read(25015, &status), 80);

    current_state_info->axis_value_a[1] = 7;
    current_state_info->axis_value_b[4] = -3;
    EXPECT_EQ(read(23202, &status), 7);
    // Reading 25013 also clears both axis value arrays, so 23202 drops from 7 to 0 and 23305 no
    // longer gives -3. The 7 has to be read before it.
    EXPECT_EQ(read(25013, &status), 0.0);
    EXPECT_EQ(read(23202, &status), 0.0);
    EXPECT_EQ(read(23305, &status), 0.0);
}

// The reference flags and positions of the job data and the status window's
// spindle speed are live: read only once execution has caught up.
TEST_F(SysvarsTest, ReferencePositionsAndMeasuredSpindleSpeedAreLive) {
    job_data.reference_set[1] = 1;
    job_data.reference_position[1] = -3.5;
    job_data.reference_set[4] = 0;
    job_data.reference_position[4] = 7.25;
    set_measured_spindle_speed(1180.0);
    int status = -1;
    for (int n : {24002, 24102, 25009}) {
        // Cleared for each number so that each one is a first read. The last pass leaves the flag
        // set, which lets the table below read real values.
        job_stream->catch_up_pending = 0;
        EXPECT_EQ(read(n, &status), 0.0) << n;
        EXPECT_EQ(status, SYSVAR_LIVE) << n;
    }
    const struct {
        int n;
        double value;
    } cases[] = {{24002, 1}, {24102, -3.5}, {24005, 0}, {24105, 7.25}, {25009, 1180.0}};
    // The position does not depend on its flag: axis 5 reads 7.25 although its reference flag is
    // 0.
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.n, &status), c.value) << c.n;
        EXPECT_EQ(status, SYSVAR_OK) << c.n;
    }
    // These are globals that TearDown does not restore, so the test puts them back itself.
    job_stream->catch_up_pending = 0;
    set_measured_spindle_speed(0.0);
    job_data.reference_set[1] = 0;
    job_data.reference_position[1] = 0.0;
    job_data.reference_position[4] = 0.0;
}

TEST_F(SysvarsTest, PartPositionOfTheParseUndoesTheWorkRotation) {
    parse_ipmodal->total_offset[0] = 1.0;
    parse_ipmodal->total_offset[1] = 1.0;
    parse_ipmodal->wcs_rotation_active = 1;
    parse_ipmodal->wcs_rotation_sin = 1.0; // 90 degrees
    parse_ipmodal->wcs_rotation_cos = 0.0;
    parse_info->reached_position[0] = 3.0;
    parse_info->reached_position[1] = 1.0;
    int status = -1;
    // Subtracting the offset from (3, 1) leaves (2, 0), and turning that back by 90 degrees gives
    // (0, -2).
    EXPECT_NEAR(read(5041, &status), 0.0, 1e-12);
    EXPECT_NEAR(read(5042, &status), -2.0, 1e-12);
}

// The machine position is what the machine reached: read while the parse is
// ahead, the block waits for the motion (status 10) and is parsed again once
// caught up; a graph preview reads the position its parse reached.
TEST_F(SysvarsTest, MachinePositionWaitsForTheMachineOutsideAPreview) {
    parse_info->reached_position[0] = 3.0;
    job_stream->catch_up_pending = 0;
    int status = -1;
    read(5021, &status);
    EXPECT_EQ(status, SYSVAR_LIVE);
    EXPECT_EQ(job_stream->catch_up_pending, 1);

    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    // With the flag down, an immediate 3.0 shows that the preview read does not wait for the
    // catch-up.
    job_stream->catch_up_pending = 0;
    parse_info->reached_position[0] = 3.0;
    EXPECT_EQ(read(5021, &status), 3.0);
    EXPECT_EQ(status, SYSVAR_OK);
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);
}

// A graph preview stores nothing the machine keeps: persistent variables,
// tool data and work rotations are checked but not written.
TEST_F(SysvarsTest, PreviewWritesNothingTheMachineKeeps) {
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    EXPECT_EQ(write(150, 4), SYSVAR_OK);
    EXPECT_EQ(write(10003, 0.5), SYSVAR_OK);
    // The range check still applies in a preview, even though an accepted value would not reach
    // the tool table.
    EXPECT_EQ(write(14005, 6), SYSVAR_OUT_OF_RANGE);
    EXPECT_EQ(write(2401, 45), SYSVAR_OK);
    EXPECT_EQ(write(2501, 2), SYSVAR_OK);
    EXPECT_EQ(misc_job_data->user_variables[0], 0.0f);
    EXPECT_EQ(tool_library->length_offsets[3], 0.0f);
    EXPECT_EQ(wcs_data.wcs_rotation[0], 0.0);
    EXPECT_EQ(wcs_data.wcs_file_resave, 0);
    EXPECT_EQ(parse_ipmodal->wcs_origin[0][0], 2.0); // the preview's own record
    // The preview's record outlives the test: later previews in this process
    // would run turned and shifted.
    EXPECT_EQ(write(150, 0), SYSVAR_OK);
    EXPECT_EQ(write(10003, 0), SYSVAR_OK);
    EXPECT_EQ(write(2401, 0), SYSVAR_OK);
    EXPECT_EQ(write(2501, 0), SYSVAR_OK);
    // Leave the preview only after the zeroing writes above, since they have to reach its own
    // record.
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);
}

} // namespace

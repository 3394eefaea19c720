#include <cmath>

#include "exec_fixture.h"
#include "zph10/executive/current_state.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

class CurrentStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        jp_set_master_phase(CURRENT_STATE);
        static misc_job_data_t misc{};
        if (!misc_job_data) misc_job_data = &misc;
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a)
            axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
    }
};

TEST_F(CurrentStateTest, WcsTableTravelsBothWays) {
    wcs_data.wcs_origins[0][0] = 1.25;
    wcs_data.wcs_origins[17][4] = -3.5;
    jpm_load_wcs_table();
    EXPECT_EQ(current_state_ipmodal->wcs_origin[0][0], 1.25);
    EXPECT_EQ(current_state_ipmodal->wcs_origin[17][4], -3.5);
    current_state_ipmodal->wcs_origin[5][2] = 7.0;
    jpm_save_wcs_table();
    EXPECT_EQ(wcs_data.wcs_origins[5][2], 7.0);
    EXPECT_EQ(wcs_data.wcs_origins[0][0], 1.25);
}

TEST_F(CurrentStateTest, SavedJobStateLoadsAndSaves) {
    job_data.wcs_number = 3;
    job_data.g52_shift[1] = 0.5;
    misc_job_data->tool_in_spindle = 7;
    misc_job_data->axis_words_2[2] = 12;
    misc_job_data->axis_words_34[2] = -1;
    misc_job_data->axis_words_82[0] = -1;
    current_state_info->position[0] = 9.0;
    jpm_load_current_state();
    const ipmodal* m = current_state_ipmodal;
    EXPECT_EQ(m->WCS_number, 3);
    EXPECT_EQ(m->local_offset[1], 0.5);
    EXPECT_EQ(m->tool_number, 7);
    EXPECT_EQ(m->tool_offset_number[2], 12);
    EXPECT_EQ(m->tool_offset_direction[2], -1);
    EXPECT_EQ(current_state_info->move_direction[0], -1);
    EXPECT_EQ(current_state_info->position[0], 0.0);

    current_state_ipmodal->WCS_number = 5;
    current_state_ipmodal->tool_number = 9;
    current_state_ipmodal->local_offset[0] = -2.0;
    machine_info->p[160] = 1; // the tool changer keeps the tool number itself
    jpm_save_current_state();
    EXPECT_EQ(job_data.wcs_number, 5);
    EXPECT_EQ(job_data.g52_shift[0], -2.0);
    EXPECT_EQ(misc_job_data->tool_in_spindle, 7);
    machine_info->p[160] = 0;
    jpm_save_current_state();
    EXPECT_EQ(misc_job_data->tool_in_spindle, 9);
}

TEST_F(CurrentStateTest, DamagedWorkSystemNumberFallsBackToTheFirst) {
    for (int16_t bad : {int16_t(0), int16_t(19), int16_t(-4)}) {
        job_data.wcs_number = bad;
        jpm_load_current_state();
        EXPECT_EQ(current_state_ipmodal->WCS_number, 1) << bad;
    }
}

TEST_F(CurrentStateTest, InitKeepsLoadedOffsetsAndTakesPositionsFromCounts) {
    wcs_data.wcs_origins[1][0] = 2.0;
    job_data.wcs_number = 2;
    job_data.g52_shift[0] = 0.25;
    misc_job_data->axis_words_34[2] = 0;
    jpm_load_wcs_table();
    jpm_load_current_state();
    current_state_info->counts[0] = 25000;
    current_state_info->counts[1] = -5000;
    jp_init_current_state();
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_EQ(master_ipmodal, current_state_ipmodal);
    EXPECT_EQ(current_state_ipmodal->WCS_number, 2);
    EXPECT_DOUBLE_EQ(current_state_ipmodal->total_offset[0], 2.25);
    EXPECT_DOUBLE_EQ(current_state_info->position[0], 2.5);
    EXPECT_DOUBLE_EQ(current_state_info->position[1], -0.5);
    EXPECT_EQ(current_state_info->position[3], 0.0);
    EXPECT_EQ(current_state_info->block[0], -1);
}

TEST_F(CurrentStateTest, MachineToPartUndoesOffsetsAndRotation) {
    ipmodal m{};
    m.total_offset[0] = 1.0;
    m.total_offset[1] = 2.0;
    m.total_offset[2] = 3.0;
    const double in[3] = {2.0, 2.0, 4.0};
    double out[3];
    machine_to_part(in, out, 3, &m);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    m.wcs_rotation_active = 1; // 90 degrees: part X lies along machine Y
    m.wcs_rotation_sin = 1.0;
    m.wcs_rotation_cos = 0.0;
    machine_to_part(in, out, 3, &m);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
}

} // namespace

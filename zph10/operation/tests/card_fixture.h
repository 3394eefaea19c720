// The executive on the simulated card on a virtual clock: every round of a
// wait lets one millisecond pass and steps the card. An inch machine with X,
// Y and Z, a home switch at both ends of X.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "zph10/card/card_ports.h"
#include "zph10/card/tests/sim_hardware.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/homing.h"
#include "zph10/screen/tests/screen_fixture.h" // job_records_allocated
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace oper_test {

namespace fs = std::filesystem;

using sim_hardware::stepped_card;
using sim_hardware::virtual_ms;
using sim_hardware::virtual_round;

class CardTest : public ::testing::Test, protected sim_hardware::TSimHardware {
  protected:
    void SetUp() override {
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0.0;
        machine_info->p[35] = 7; // no spindle-encoder slot among the five axes
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        control_info.home_at_powerup = 0;
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            job_data.homed[a] = 0;
        }
        for (int a = 0; a < 3; ++a) {
            axis_info[a].counts_per_unit = 10000.0;
            axis_info[a].encoder_counts = 8000;
            axis_info[a].max_rate = 100.0;
            axis_info[a].slow_jog = 20.0;
            axis_info[a].deadstart = 2.0;
            axis_info[a].delta_vmax = 5.0;
            axis_info[a].accel = 0.2;
        }
        axis_info[0].minus_home_input = 1;
        axis_info[0].plus_home_input = 2;
        max_accel_time = 0.2;
        wcs_data = wcs_data_t{};
        ASSERT_TRUE(job_records_allocated());
        jp_set_environment(JP_ENV_ACTUAL);
        if (master_phase == PARSE_PHASE) jp_set_master_phase(EXEC_PHASE);
        if (master_phase == EXEC_PHASE) jp_set_master_phase(CURRENT_STATE);
        tg_set_tolerance(0.0001);

        sim_hardware_install("card_home_");
        link_card(card);
        saved_link = installed_card_ports();
        {
            card_ports p = installed_card_ports();
            card_immediate_card_ports(p);
            install_card_ports(p);
        }
        jpm_load_wcs_table();
        jpm_load_current_state();
        jp_init_current_state();
        // Start-up's short job.
        int status = 0;
        jp_start_exec(2, 0, 0, &status);
        ASSERT_EQ(status, 0);
        jp_end_exec(&status);
        ASSERT_EQ(status, 1);
        jp_reset_to_current_state();
    }

    void TearDown() override {
        if (master_phase != CURRENT_STATE) jp_reset_to_current_state();
        run_state.control_mode = 0;
        install_executive_ports({});
        install_card_ports(saved_link);
        dual_port = nullptr;
        sim_hardware_remove();
        for (axis_info_t& a : axis_info)
            a = axis_info_t{};
    }

    sim::TSimCard card{true};
    card_ports saved_link{};
};

} // namespace oper_test

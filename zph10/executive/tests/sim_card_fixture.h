// Jobs run on the simulated card on a virtual clock: the executive's records
// on the small inch machine of exec_fixture.h with axes the card can drive,
// tool and job records of the test's own, the control reading the card's
// window itself (no PLC driver), and the current state loaded as a job run
// starts from it.
#pragma once

#include "exec_fixture.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/tests/sim_hardware.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

class SimCardTest : public ::testing::Test, protected sim_hardware::TSimHardware {
  protected:
    // The records, then the card under the test's folder named by `prefix`,
    // linked with the control's immediate functions.
    void link_sim_card(const char* prefix) {
        exec_fixture_setup();
        if (master_phase == PARSE_PHASE) jp_set_master_phase(EXEC_PHASE);
        if (master_phase == EXEC_PHASE) jp_set_master_phase(CURRENT_STATE);
        for (int a = 0; a < 3; ++a) {
            axis_info[a].counts_per_unit = 10000.0;
            axis_info[a].max_rate = 100.0;
            axis_info[a].deadstart = 2.0;
            axis_info[a].delta_vmax = 5.0;
            axis_info[a].accel = 0.2;
        }
        max_accel_time = 0.2;
        static tool_library_t tools;
        static misc_job_data_t misc;
        tools = tool_library_t{};
        misc = misc_job_data_t{};
        saved_tools = tool_library;
        saved_misc = misc_job_data;
        tool_library = &tools;
        misc_job_data = &misc;
        job_defaults();
        wcs_data = wcs_data_t{};

        sim_hardware_install(prefix);
        link_card(card);
        saved_link = installed_card_ports();
        card_ports p = installed_card_ports();
        card_immediate_card_ports(p);
        install_card_ports(p);
    }

    // The current state as a job run begins from it, in run mode.
    void load_current_state() {
        run_state.control_mode = 1;
        jpm_load_wcs_table();
        jpm_load_current_state();
        jp_init_current_state();
    }

    void TearDown() override {
        if (master_phase != CURRENT_STATE) jp_reset_to_current_state();
        run_state.control_mode = 0;
        install_executive_ports({});
        install_card_ports(saved_link);
        tool_library = saved_tools;
        misc_job_data = saved_misc;
        dual_port = nullptr;
        sim_hardware_remove();
        for (axis_info_t& a : axis_info)
            a.counts_per_unit = 0.0;
    }

    sim::TSimCard card{true};
    card_ports saved_link{};
    tool_library_t* saved_tools = nullptr;
    misc_job_data_t* saved_misc = nullptr;
};

// The executive on the simulated card on a virtual clock: every round of a
// wait lets one millisecond pass and steps the card. An inch machine with X,
// Y and Z, a home switch at both ends of X. What it sets up is put back as it
// was after the case, so that the next case in the same process starts as it
// would alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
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

// Takes its snapshot in two steps, since the current state's records can be copied only once they
// exist. A derived fixture calls this SetUp before its own changes and this TearDown after undoing
// them, as the restore here has to come last.
class CardTest : public ::testing::Test, protected sim_hardware::TSimHardware {
  protected:
    void SetUp() override {
        save_globals();
        // A record allocated here belongs to the fixture, and restore_globals deletes it; one that
        // was already there is only overwritten and later refilled.
        if (!machine_info) {
            own_machine_info = true;
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0.0;
        machine_info->p[35] = 7; // no spindle-encoder slot among the five axes
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        control_info.home_at_powerup = 0;
        // Only the first three axes get scales and rates below; the two labelled N keep the
        // defaults of axis_info_t.
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            job_data.homed[a] = 0;
        }
        // 8000 encoder counts at 10000 counts per inch make a turn 0.8 inch. Index marks therefore
        // lie 8000 counts apart, and a home at -16000 is two turns, or 1.6 inches, below the
        // start.
        for (int a = 0; a < 3; ++a) {
            axis_info[a].counts_per_unit = 10000.0;
            axis_info[a].encoder_counts = 8000;
            axis_info[a].max_rate = 100.0;
            axis_info[a].slow_jog = 20.0;
            axis_info[a].deadstart = 2.0;
            axis_info[a].delta_vmax = 5.0;
            axis_info[a].accel = 0.2;
        }
        // Different inputs for the two ends let a test tell which switch a search used.
        axis_info[0].minus_home_input = 1;
        axis_info[0].plus_home_input = 2;
        max_accel_time = 0.2;
        wcs_data = wcs_data_t{};
        ASSERT_TRUE(job_records_allocated());
        // The environment is chosen before save_current_state, which dereferences the current
        // state pointers and so also needs the allocation checked above.
        jp_set_environment(JP_ENV_ACTUAL);
        save_current_state();
        // Steps down from a job left open by an earlier test, one phase at a time: the second test
        // sees the phase that the first one set.
        if (master_phase == PARSE_PHASE) jp_set_master_phase(EXEC_PHASE);
        if (master_phase == EXEC_PHASE) jp_set_master_phase(CURRENT_STATE);
        tg_set_tolerance(0.0001);

        sim_hardware_install("card_home_");
        link_card(card);
        // Copied after the card is linked but before the immediate-command ports are added, so
        // reinstalling it in TearDown takes off just that addition.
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
        // Start reports 0 on success while a normal end reports 1, hence the two different
        // expectations.
        jp_start_exec(2, 0, 0, &status);
        ASSERT_EQ(status, 0);
        jp_end_exec(&status);
        ASSERT_EQ(status, 1);
        jp_reset_to_current_state();
    }

    void TearDown() override {
        // A test that stopped halfway can leave a job open. It is closed while the simulated card
        // is still linked, before the ports and the hardware are taken away.
        if (master_phase != CURRENT_STATE) jp_reset_to_current_state();
        // The card in the table still windows this case's card, whose memory
        // goes with the fixture.
        if (ServoCard* c = servo_card(dual_card_index)) c->window = nullptr;
        install_card_ports(saved_link);
        sim_hardware_remove();
        // Runs after the simulation is removed, so that the saved dual_port and link flag are the
        // last values written.
        restore_globals();
    }

    sim::TSimCard card{true};
    card_ports saved_link{};

  private:
    // Copies of the globals the cases change. For the state and modal records both the address and
    // the contents are kept, because the restore writes the contents back to that address.
    struct saved_globals {
        machine_info_t machine{};
        control_info_t control{};
        axis_info_t axes[SETUP_AXES]{};
        double accel_time = 0;
        job_data_t job{};
        wcs_data_t wcs{};
        run_state_t run{};
        int all_homed = 0;
        double tolerance = 0;
        int environment = -1;
        executive_ports executive{};
        uint8_t* port = nullptr;
        int card_index = 0;
        bool link_initialized = false;
        current_state_info_rec* state = nullptr;
        current_state_info_rec state_record{};
        ipmodal* modal = nullptr;
        ipmodal modal_record{};
        double machine_pos[5]{}, part_pos[5]{};
        int32_t counts[5]{};
    };
    saved_globals saved{};
    bool own_machine_info = false;

    // Runs before SetUp changes anything. With no machine record yet, the copy stays at its
    // defaults and own_machine_info decides what happens at the end.
    void save_globals() {
        if (machine_info) saved.machine = *machine_info;
        saved.control = control_info;
        std::copy(std::begin(axis_info), std::end(axis_info), saved.axes);
        saved.accel_time = max_accel_time;
        saved.job = job_data;
        saved.wcs = wcs_data;
        saved.run = run_state;
        saved.all_homed = all_axes_homed;
        saved.tolerance = tg_get_tolerance();
        saved.environment = jp_environment;
        saved.executive = installed_executive_ports();
        saved.port = dual_port;
        saved.card_index = dual_card_index;
        saved.link_initialized = dual_link_initialized;
    }
    // The machine's current state as the executive knows it: the positions
    // and move directions the case's moves leave would read as the next
    // case's machine.
    void save_current_state() {
        // The global pointer may refer to another record by the time of the restore, so the
        // address is remembered along with the contents.
        saved.state = current_state_info;
        saved.state_record = *current_state_info;
        saved.modal = current_state_ipmodal;
        saved.modal_record = *current_state_ipmodal;
        std::copy(std::begin(machine_position), std::end(machine_position), saved.machine_pos);
        std::copy(std::begin(part_position), std::end(part_position), saved.part_pos);
        std::copy(std::begin(axis_counts), std::end(axis_counts), saved.counts);
    }
    void restore_globals() {
        // The pointers are null if SetUp stopped at a failed assertion before save_current_state
        // ran; there is then no record to write back.
        if (saved.state) *saved.state = saved.state_record;
        if (saved.modal) *saved.modal = saved.modal_record;
        std::copy(std::begin(saved.machine_pos), std::end(saved.machine_pos), machine_position);
        std::copy(std::begin(saved.part_pos), std::end(saved.part_pos), part_position);
        std::copy(std::begin(saved.counts), std::end(saved.counts), axis_counts);
        // The global is nulled after the delete, so the next case sees that no record exists and
        // allocates its own.
        if (own_machine_info) {
            delete machine_info;
            machine_info = nullptr;
        } else if (machine_info) {
            *machine_info = saved.machine;
        }
        control_info = saved.control;
        std::copy(std::begin(saved.axes), std::end(saved.axes), axis_info);
        max_accel_time = saved.accel_time;
        job_data = saved.job;
        wcs_data = saved.wcs;
        run_state = saved.run;
        all_axes_homed = saved.all_homed;
        tg_set_tolerance(saved.tolerance);
        // A negative saved value means there is no environment to return to, and an unchanged one
        // needs no switch.
        if (saved.environment >= 0 && saved.environment != jp_environment)
            jp_set_environment(saved.environment);
        install_executive_ports(saved.executive);
        dual_port = saved.port;
        dual_card_index = saved.card_index;
        dual_link_initialized = saved.link_initialized;
    }
};

} // namespace oper_test

// The executive on the simulated card on a virtual clock: every round of a
// wait lets one millisecond pass and steps the card. An inch machine with X,
// Y and Z, a home switch at both ends of X.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_plc_driver.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/homing.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/shell/tests/screen/screen_fixture.h" // job_records_allocated

namespace oper_test {

namespace fs = std::filesystem;

inline uint64_t virtual_ms = 0;
inline sim::TSimCard* stepped_card = nullptr;

inline uint64_t virtual_clock() {
    return virtual_ms;
}
inline void virtual_round() {
    ++virtual_ms;
    if (stepped_card) stepped_card->step(uint32_t(virtual_ms));
}

class TCardMemory : public hw::TPhysMem {
  public:
    uint8_t* memory = nullptr;
    int map(uint64_t phys, size_t, uint8_t** window, int* error_number) override {
        *window = nullptr;
        *error_number = ENXIO;
        if (!memory || phys != sim::SIM_ISA_ADDRESS) return hw::PHYSMEM_MAP_ERROR;
        *error_number = 0;
        *window = memory;
        return hw::PHYSMEM_OK;
    }
};

class CardTest : public ::testing::Test {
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

        virtual_ms = 1000;
        set_ms_clock_source(virtual_clock, 0);
        card_set_wait_hook(virtual_round);
        set_delay_pump_hook(virtual_round);
        driver.set_installed(false);
        hw::set_plc_device(&driver);
        hw::set_physmem(&physmem);
        dir = fs::temp_directory_path() /
              ("card_home_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "pci");
        hw::pci_set_root((dir / "pci").string());
        stepped_card = &card;
        physmem.memory = card.memory();
        ASSERT_EQ(servo_detect_cards(), 0);
        ASSERT_EQ(servo_open(1), 0);
        uintptr_t base = 0;
        servo_get_base_address(1, &base);
        dual_init(1, base);
        saved_link = card_exec_link();
        card_immediate_install();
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
        control_mode = 0;
        run_key_link() = TRunKeyLink{};
        card_exec_link() = saved_link;
        stepped_card = nullptr;
        dual_port = nullptr;
        card_set_wait_hook(nullptr);
        set_delay_pump_hook(nullptr);
        set_ms_clock_source(nullptr, 0);
        hw::set_physmem(nullptr);
        hw::set_plc_device(nullptr);
        for (axis_info_t& a : axis_info)
            a = axis_info_t{};
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    sim::TSimCard card{true};
    TCardMemory physmem;
    sim::TSimPlcDriver driver;
    TCardExecLink saved_link{};
    fs::path dir;
};

} // namespace oper_test

// The automatic tuning as the program runs it: the simulated card on its own
// thread at its 1 ms tick on the real clock, with the servo model behind it.
// X and Z are driven over one inch of travel; Z carries a gravity load.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_runner.h"
#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/data_capture.h"
#include "zph10/card/firmware.h"
#include "zph10/card/tests/sim_hardware.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/tests/english_texts.h"
#include "zph10/screen/tests/screen_fixture.h" // job_records_allocated
#include "zph10/setup/wcs_file.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/tests/tuning_fixture.h"
#include "zph10/tuning/tuning_ports.h"

namespace tuning_test {

// The operator: CYCLE START at the prompt, Enter at any later key wait.
inline int keys_given = 0;
inline void operator_keys(int, int*) {
    if (kbd_key_waiting()) return;
    key_queue_unget(keys_given++ == 0 ? KEY_CONSOLE_START : 13);
}

struct AutotuneRealTimeFixture : TuningFixture {
    static constexpr double FIXTURE_DEADSTART = 3.5;
    static constexpr double FIXTURE_LASH = 0.0020;
    sim::TSimCard card{true};
    std::unique_ptr<sim::TSimRunner> runner;
    sim_hardware::TCardMemory physmem;
    sim::TSimPlcDriver driver;
    card_ports saved_link{};
    screen_ports saved_screen{};
    TempRoot root;

    void SetUp() override {
        TuningFixture::SetUp();
        load_english_texts(root);
        // The real clock, and busy waits that only poll, as in the program.
        set_ms_clock_source(nullptr, 0);
        {
            base_ports p = installed_base_ports();
            p.delay_pump = nullptr;
            install_base_ports(p);
        }
        saved_link = installed_card_ports();
        {
            card_ports p = saved_link;
            p.wait_round = nullptr;
            card_immediate_card_ports(p);
            tuning_fill_card_ports(p);
            install_card_ports(p);
        }
        install_tuning_ports(tuning_ports{});
        saved_screen = installed_screen_ports();
        {
            screen_ports p = saved_screen;
            p.background_pass = operator_keys;
            install_screen_ports(p);
        }
        keys_given = 0;
        key_queue_flush();

        // X and Z over one inch of travel; Y is not there.
        axis_info[1].label = 'N';
        machine_info->p[95] = machine_info->p[97] = 1.0;
        // A dead start off the tuning's steps and a backlash: only a working
        // dead-start step gives a whole step, and only one that puts the
        // backlash back after its moves leaves it.
        for (int a : {0, 2}) {
            axis_info[a].slow_jog = 30;
            axis_info[a].deadstart = FIXTURE_DEADSTART;
            axis_info[a].lash = FIXTURE_LASH;
        }
        sim::TSimCard::TServoPlant z;
        z.gravity = 20;
        card.set_servo_plant(2, z);

        driver.set_installed(false);
        hw::set_plc_device(&driver);
        hw::set_physmem(&physmem);
        fs::create_directories(dir / "pci");
        hw::pci_set_root((dir / "pci").string());
        physmem.memory = card.memory();
        runner = std::make_unique<sim::TSimRunner>(card);
        runner->start();
        ASSERT_EQ(servo_detect_cards(), 0);
        ASSERT_EQ(servo_open(1), 0);
        uintptr_t base = 0;
        servo_get_base_address(1, &base);
        dual_init(1, base);

        wcs_data = wcs_data_t{};
        ASSERT_TRUE(job_records_allocated());
        jp_set_environment(JP_ENV_ACTUAL);
        if (master_phase == PARSE_PHASE) jp_set_master_phase(EXEC_PHASE);
        if (master_phase == EXEC_PHASE) jp_set_master_phase(CURRENT_STATE);
        tg_set_tolerance(0.0001);
        jpm_load_wcs_table();
        jpm_load_current_state();
        jp_init_current_state();
        // Start-up's short job, then the gains on the card: the servo model
        // runs the axes from here on.
        int status = 0;
        jp_start_exec(2, 0, 0, &status);
        ASSERT_EQ(status, 0);
        jp_end_exec(&status);
        ASSERT_EQ(status, 1);
        jp_reset_to_current_state();
        send_machine_setup(&status);
        ASSERT_EQ(status, 0);
        send_pid_parameters(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        if (master_phase != CURRENT_STATE) jp_reset_to_current_state();
        if (runner) runner->stop();
        install_screen_ports(saved_screen);
        install_card_ports(saved_link);
        release_move_data();
        dual_port = nullptr;
        hw::set_physmem(nullptr);
        hw::set_plc_device(nullptr);
        firmware_drive_type = 0;
        TuningFixture::TearDown();
    }
};

} // namespace tuning_test

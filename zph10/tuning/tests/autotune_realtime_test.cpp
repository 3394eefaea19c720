// The whole automatic tuning as the program runs it: the simulated card on
// its own thread at its 1 ms tick on the real clock, the servo model behind
// it, for both kinds of firmware. autotune.out must hold what the model
// implies: Kg its gravity load, Kv1 its Coulomb friction plus the viscous
// part at the slow rate, the maximum rate its top speed.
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
namespace {

// The operator: CYCLE START at the prompt, Enter at any later key wait.
int keys_given = 0;
void operator_keys(int, int*) {
    if (kbd_key_waiting()) return;
    key_queue_unget(keys_given++ == 0 ? KEY_CONSOLE_START : 13);
}

struct AutotuneRealTime : TuningFixture {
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
        for (int a : {0, 2}) {
            axis_info[a].slow_jog = 30;
            axis_info[a].deadstart = 2.0;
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

    struct row {
        char axis;
        int kg, kv1, ka;
        double max_rate, deadstart, sa;
        int units;
    };
    std::vector<row> rows() {
        std::vector<row> out;
        std::ifstream in(AUTOTUNE_FILE);
        std::string line;
        while (std::getline(in, line)) {
            row r{};
            if (std::sscanf(line.c_str(), "%c %d %d %d %lf %lf %lf %d", &r.axis, &r.kg, &r.kv1,
                            &r.ka, &r.max_rate, &r.deadstart, &r.sa, &r.units) == 8)
                out.push_back(r);
        }
        return out;
    }

    // Runs the tuning and checks the rows against the model. The friction
    // moves run at rate_of(axis) units per minute.
    void tune_and_check(double friction_rate, bool dead_start_tuned) {
        ASSERT_EQ(autotune_run(dir.c_str()), 1) << autotune_failure();
        const std::vector<row> r = rows();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].axis, 'X');
        EXPECT_EQ(r[1].axis, 'Z');
        for (const row& x : r) {
            const int a = x.axis == 'X' ? 0 : 2;
            const sim::TSimCard::TServoPlant& p = card.servo_plant(a);
            SCOPED_TRACE(std::string(1, x.axis));
            // Gains within 2 of the model; the rate within 10 % of the top
            // speed (360 in/min at 40000 counts an inch), a multiple of 5.
            EXPECT_NEAR(x.kg, p.gravity, 2);
            // The drive card's friction is the mean over whole moves, ramps
            // and rests included (3 below the cruise value at most), and
            // its rate 0.8 of the speed the saturated move reaches.
            const double kv1 = p.coulomb + p.viscous * friction_rate * 40000 / 240000.0;
            if (dead_start_tuned)
                EXPECT_NEAR(x.kv1, kv1, 2);
            else
                EXPECT_NEAR(x.kv1, kv1 - 1.5, 1.5);
            const double top = p.top_speed * 240000 / 40000 * (dead_start_tuned ? 1.0 : 0.8);
            EXPECT_NEAR(x.max_rate, top, 0.1 * top);
            EXPECT_EQ(std::fmod(x.max_rate, 5.0), 0.0);
            EXPECT_GT(x.sa, 0.0);
            EXPECT_LE(x.sa, 1.0);
            EXPECT_EQ(x.units, 0);
            EXPECT_NEAR(axis_info[a].max_rate, x.max_rate, 1e-9);
            EXPECT_EQ(PID_info[a].Kv1, x.kv1);
            EXPECT_EQ(PID_info[a].Kg, x.kg);
            if (dead_start_tuned) {
                // The model moves at any force above its drag: the first
                // step of 1 in/min already shows motion.
                EXPECT_GE(x.deadstart, 1.0);
                EXPECT_LE(x.deadstart, 5.0);
                EXPECT_DOUBLE_EQ(axis_info[a].lash, 0.0);
            } else {
                EXPECT_DOUBLE_EQ(x.deadstart, 2.0);
            }
        }
    }
};

// The older firmware: friction over the middle of a move of a sixth of a
// minute at slow jog over k (here 30 / 5 = 6 in/min for one inch).
TEST_F(AutotuneRealTime, StandardVariantFinishesWithTheModelsGains) {
    firmware_drive_type = 0;
    tune_and_check(6.0, true);
}

// The drive card: friction over whole moves of the full travel at slow jog.
TEST_F(AutotuneRealTime, DriveCardVariantFinishesWithTheModelsGains) {
    firmware_drive_type = 2;
    tune_and_check(30.0, false);
}

} // namespace
} // namespace tuning_test

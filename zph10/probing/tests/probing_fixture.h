// Probing on the simulated card on a virtual clock: the inch machine of the
// card fixture with a spindle probe on input 15 (tool 1, a 0.125 tip), a tool
// setter on input 17, and a probe world each test loads.
#pragma once

#include "zph10/card/card_ports.h"
#include "zph10/executive/job_run.h"
#include "zph10/operation/tests/card_fixture.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/setup/tool_files.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/shell_state.h"

namespace probing_test {

namespace fs = std::filesystem;

constexpr double TIP = 0.125;
// The card reads whole counts: 10000 a unit.
constexpr double COUNT = 0.0001;

class ProbingTest : public oper_test::CardTest {
  protected:
    // A job begun in MDI mode around the moves a test makes, and ended back
    // to the machine's current state.
    void begin() {
        int status = 0;
        run_state.control_mode = 4;
        jp_start_exec(1, 0, 0, &status);
        ASSERT_EQ(status, 0);
    }
    void end() {
        int status = 0;
        jp_end_exec(&status);
        jp_reset_to_current_state();
        run_state.control_mode = 0;
    }
    void SetUp() override {
        CardTest::SetUp();
        ui_app();
        if (!zph10keys_initialized) key_queue_init();
        key_queue_flush();
        saved_tools = tool_library;
        saved_misc = misc_job_data;
        tool_library = &tools;
        misc_job_data = &misc;
        tools = tool_library_t{};
        tools.sett_struct_ptr.tool_type = 1;
        for (int t = 0; t < TOOL_COUNT; ++t) {
            tools.tools[t].d_number = int16_t(t);
            tools.tools[t].h_number = int16_t(t);
        }
        tools.diameter_offsets[1] = float(TIP);
        machine_info->p[11] = 15; // probe input
        machine_info->p[12] = 1;  // probe tool
        machine_info->p[13] = 0.05;
        machine_info->p[14] = 20;
        machine_info->p[15] = 4;
        machine_info->p[16] = 3;
        machine_info->p[44] = 17; // tool setter input
        old_dir = fs::current_path();
        fs::current_path(dir);
        // The card learns its counts per unit from the machine setup.
        int status = 0;
        send_machine_setup(&status);
        ASSERT_EQ(status, 0);
        for (int i = 0; i < 5; ++i)
            sim_hardware::virtual_round();
        probe_detect_skip = 0;
        cycle_start_requested = 0;
    }
    void TearDown() override {
        { card_ports p = installed_card_ports(); p.wait_round = sim_hardware::virtual_round; install_card_ports(p); }
        fs::current_path(old_dir);
        tool_library = saved_tools;
        misc_job_data = saved_misc;
        key_queue_flush();
        CardTest::TearDown();
    }

    // Loads a world (the probe and setter inputs added) into the card.
    void world(const std::string& text) {
        std::string error;
        ASSERT_TRUE(card.probe_world().load_text("tip 0.125\ninputs 15 17 16\n" + text, &error))
            << error;
    }
    // A rapid to a machine position (A too, where the machine has it), as the
    // operator's MDI block would make it, waiting until the machine is there.
    void go(double x, double y, double z, double a = 0) {
        const double target[5] = {x, y, z, a, 0};
        int status = 0;
        run_state.control_mode = 4;
        jp_start_exec(1, 0, 0, &status);
        ASSERT_EQ(status, 0);
        linear_move(0, target, &status);
        ASSERT_EQ(status, 0);
        jp_end_exec(&status);
        ASSERT_EQ(status, 1);
        jp_reset_to_current_state();
        run_state.control_mode = 0;
    }
    double at(int axis) const { return card.position(axis) * COUNT; }

    tool_library_t tools{};
    misc_job_data_t misc{};
    tool_library_t* saved_tools = nullptr;
    misc_job_data_t* saved_misc = nullptr;
    fs::path old_dir;
};

} // namespace probing_test

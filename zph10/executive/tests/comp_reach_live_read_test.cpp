// A live read inside a compensated run, as a whole job run on the simulated
// card on a virtual clock: the machine position read by #5021 must be where
// the machine stands when the line is reached (the moves before it made), or
// the run is refused before any move of it. Never the position from before
// the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/tests/sim_hardware.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/sysvars.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

using sim_hardware::stepped_card;

struct carried_end {
    double x, y;
    int line;
};
std::vector<carried_end> carried_ends;
std::vector<std::string> run_messages;

class CompReachLiveRead : public ::testing::Test, protected sim_hardware::TSimHardware {
  protected:
    void SetUp() override {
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
        static tool_library_t tools{};
        static misc_job_data_t misc{};
        saved_tools = tool_library;
        saved_misc = misc_job_data;
        tool_library = &tools;
        misc_job_data = &misc;
        tool_library->diameter_offsets[40] = 0.4f;
        job_defaults();
        wcs_data = wcs_data_t{};

        sim_hardware_install("comp_live_read_");
        root = dir / "root";
        std::filesystem::create_directories(root / "c" / "jobs");
        std::filesystem::create_directories(root / "c" / "zph10");
        setenv("ZPH10_ROOT", (root.string() + "/").c_str(), 1);
        ASSERT_EQ(cncreg_init(), 0);
        cncreg_clear();
        cncreg_set_home_directory("c:\\zph10\\");
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\main.cnc");
        for (int a = 0; a < 5; ++a)
            job_data.homed[a] = 1;
        link_card(card);
        saved_link = installed_card_ports();
        {
            card_ports p = installed_card_ports();
            card_immediate_card_ports(p);
            install_card_ports(p);
        }
        {
            executive_ports p = installed_executive_ports();
            p.trace_segment = [](const op_node* node, const segment_record* s) {
                carried_ends.push_back({s->seg_end[0], s->seg_end[1], node ? node->line_number : 0});
            };
            p.job_message_display = [](const char* text) { run_messages.emplace_back(text); };
            install_executive_ports(p);
        }
        run_state.control_mode = 1;
        jpm_load_wcs_table();
        jpm_load_current_state();
        jp_init_current_state();
        carried_ends.clear();
        run_messages.clear();
    }

    void TearDown() override {
        if (master_phase != CURRENT_STATE) jp_reset_to_current_state();
        run_state.control_mode = 0;
        machine_info->p[99] = 0;
        install_executive_ports({});
        install_card_ports(saved_link);
        tool_library = saved_tools;
        misc_job_data = saved_misc;
        dual_port = nullptr;
        unsetenv("ZPH10_ROOT");
        sim_hardware_remove();
        for (axis_info_t& a : axis_info)
            a.counts_per_unit = 0.0;
    }

    int run_job(const std::string& text) {
        std::ofstream(root / "c" / "jobs" / "main.cnc", std::ios::binary) << text;
        job_loop_watch watch;
        return job_run_program(0, &watch);
    }

    sim::TSimCard card{true};
    card_ports saved_link{};
    tool_library_t* saved_tools = nullptr;
    misc_job_data_t* saved_misc = nullptr;
    std::filesystem::path root;
};

// A square pocket with G41 (D 0.4) whose second line reads the machine's X
// into #100: at parameter 99 of 0 and 3, #100 is the X where the tool stands after the
// moves before the read, or the run is refused before it moves.
TEST_F(CompReachLiveRead, MachinePositionInsideARunIsWhereTheMachineStands) {
    const std::string program = "G90 G17 G40 G20\n"   // 1
                                "G0 X1 Y1 Z0\n"        // 2
                                "G41 D40 G1 X0.5 Y0.5 F50\n" // 3
                                "G1 X1.5 Y0.5\n"       // 4
                                "#100 = #5021\n"       // 5
                                "G1 X1.5 Y1.5\n"       // 6
                                "G1 X0.5 Y1.5\n"       // 7
                                "G1 X0.5 Y0.5\n"       // 8
                                "G40 G1 X1 Y1\n";      // 9
    for (int hold : {0, 3}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        machine_info->p[99] = hold;
        carried_ends.clear();
        run_messages.clear();
        int status = 0;
        set_system_variable(100, -99.0, 1, &status);
        const int run_status = run_job(program);
        int read_status = 0;
        const double read = get_system_variable(100, &read_status);
        std::string said;
        for (const std::string& m : run_messages)
            said += m + "\n";
        if (run_status == 30) {
            // Refused: nothing of the run moved; the machine stands where
            // the rapid before it left it, or where the job began.
            for (const carried_end& e : carried_ends)
                EXPECT_LT(e.line, 3) << "a move of line " << e.line << " went out\n" << said;
            const int32_t x = card.position(0), y = card.position(1);
            EXPECT_TRUE((x == 0 && y == 0) || (x == 10000 && y == 10000)) << "the machine stands at " << x << ","
                                                                          << y << "\n" << said;
            continue;
        }
        EXPECT_EQ(run_status, 0) << said;
        // Where the tool stood when the read was reached: the end of the
        // last move carried out before line 5.
        const carried_end* before = nullptr;
        for (const carried_end& e : carried_ends)
            if (e.line < 5) before = &e;
        ASSERT_NE(before, nullptr);
        EXPECT_GT(before->line, 2) << "no move of the run before the read";
        EXPECT_NEAR(read, before->x, 1e-4) << "#5021 read " << read << ", the tool stood at X" << before->x;
        EXPECT_GT(read, 1.2) << "a position from before the run";
    }
}

} // namespace

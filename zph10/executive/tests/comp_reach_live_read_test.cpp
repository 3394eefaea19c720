// Live reads inside a compensated run, as whole job runs on the simulated
// card on a virtual clock: the machine position read by #5021 and the
// block-delete switch must be read when the machine reaches the line (the
// moves before it made), or the run is refused before any move of it. Never
// a value from before the run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "sim_card_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/sysvars.h"

namespace {

using sim_hardware::stepped_card;

struct carried_end {
    double x, y;
    int line;
};
std::vector<carried_end> carried_ends;
std::vector<std::string> run_messages;

// Called on every round of a wait with the card's X count: scripts the
// operator, who presses no key.
std::function<void(int32_t)> operator_at;

int scripted_key() {
    if (operator_at && stepped_card) operator_at(stepped_card->position(0));
    return 0;
}

class CompReachLiveRead : public SimCardTest {
  protected:
    void SetUp() override {
        link_sim_card("comp_live_read_");
        tool_library->diameter_offsets[40] = 0.4f;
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
        executive_ports p = installed_executive_ports();
        p.trace_segment = [](const op_node* node, const segment_record* s) {
            carried_ends.push_back({s->seg_end[0], s->seg_end[1], node ? node->line_number : 0});
        };
        p.job_message_display = [](const char* text) { run_messages.emplace_back(text); };
        p.get_key_nowait = scripted_key;
        install_executive_ports(p);
        operator_at = nullptr;
        load_current_state();
        carried_ends.clear();
        run_messages.clear();
    }

    void TearDown() override {
        machine_info->p[99] = 0;
        block_delete_switch = 0;
        operator_at = nullptr;
        unsetenv("ZPH10_ROOT");
        SimCardTest::TearDown();
    }

    // Runs `text` as the job at parameter 99 of `hold`; `said` gets what the
    // job said. Returns the job's status.
    int run_job(const std::string& text, int hold, std::string* said) {
        machine_info->p[99] = hold;
        carried_ends.clear();
        run_messages.clear();
        std::ofstream(root / "c" / "jobs" / "main.cnc", std::ios::binary) << text;
        job_loop_watch watch;
        const int status = job_run_program(0, &watch);
        said->clear();
        for (const std::string& m : run_messages)
            *said += m + "\n";
        return status;
    }

    // A refused run sent none of its moves: only those before its lead-in
    // (line 3) went out.
    static void expect_no_move_of_the_run(const std::string& said) {
        for (const carried_end& e : carried_ends)
            EXPECT_LT(e.line, 3) << "a move of line " << e.line << " went out\n" << said;
    }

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
        int status = 0;
        set_system_variable(100, -99.0, 1, &status);
        std::string said;
        const int run_status = run_job(program, hold, &said);
        int read_status = 0;
        const double read = get_system_variable(100, &read_status);
        if (run_status == 30) {
            // Refused: nothing of the run moved; the machine stands where
            // the rapid before it left it, or where the job began.
            expect_no_move_of_the_run(said);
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

// The same pocket with a block-delete line after its first side. The switch
// is on when the job starts and the operator turns it off while the tool
// cuts that side: read when the machine reaches the line, the switch is off
// and the line runs; or the run is refused before it moves.
TEST_F(CompReachLiveRead, BlockDeleteSwitchInsideARunIsReadWhereTheMachineStands) {
    const std::string program = "G90 G17 G40 G20\n"
                                "G0 X1 Y1 Z0\n"
                                "G41 D40 G1 X0.5 Y0.5 F50\n" // 3
                                "G1 X1.5 Y0.5\n"
                                "/#101 = 7\n"                // 5
                                "G1 X1.5 Y1.5\n"
                                "G1 X0.5 Y1.5\n"
                                "G1 X0.5 Y0.5\n"
                                "G40 G1 X1 Y1\n";
    for (int hold : {0, 3}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        int status = 0;
        set_system_variable(101, -99.0, 1, &status);
        block_delete_switch = 1;
        // The first side takes the tool from X0.7 to X1.3.
        operator_at = [](int32_t x) {
            if (x > 10000) block_delete_switch = 0;
        };
        std::string said;
        const int run_status = run_job(program, hold, &said);
        operator_at = nullptr;
        int read_status = 0;
        const double set = get_system_variable(101, &read_status);
        if (run_status == 30) {
            expect_no_move_of_the_run(said);
            continue;
        }
        EXPECT_EQ(run_status, 0) << said;
        EXPECT_EQ(block_delete_switch, 0) << "the tool never passed X1 before the line";
        EXPECT_EQ(set, 7.0) << "line 5 was skipped by the switch as it stood before the run";
    }
}

} // namespace

// Live reads at the very start of a compensated run, after G41 and before
// its first move, as whole job runs on the simulated card on a virtual
// clock: nothing of the run is held yet, so each read waits for the move
// before it and answers where the machine stands: the position (#5021), an
// input that the part touches there (#6001), the block-delete switch the
// operator turns off on the way. Never a value from before that move ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim_card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/sysvars.h"

namespace {

using sim_hardware::stepped_card;

std::vector<std::string> run_messages;
std::vector<int> lines_carried; // the lines of the segments carried out

// Called on every round of a wait with the card's X count.
std::function<void(int32_t)> operator_at;

int scripted_key() {
    if (operator_at && stepped_card) operator_at(stepped_card->position(0));
    return 0;
}

class CompLiveReadFirstMove : public SimCardTest {
  protected:
    void SetUp() override {
        link_sim_card("comp_first_move_");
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
        p.trace_segment = [](const op_node* node, const segment_record*) {
            if (node) lines_carried.push_back(node->line_number);
        };
        p.job_message_display = [](const char* text) { run_messages.emplace_back(text); };
        p.get_key_nowait = scripted_key;
        install_executive_ports(p);
        // A block round X1 Y1 touched by the probe on input 1 while the
        // machine stands over it.
        sim::TProbeWorld& w = card.probe_world();
        w.clear();
        ASSERT_TRUE(w.load_text("box solid 1 1 0.05 0.05 0 -1 0.5\n"));
        w.probe_input = 1;
        operator_at = nullptr;
        load_current_state();
        // The card's machine units, in which the world stands.
        int status = 0;
        send_machine_setup(&status);
        ASSERT_EQ(status, 0);
    }

    void TearDown() override {
        machine_info->p[99] = 0;
        block_delete_switch = 0;
        operator_at = nullptr;
        card.probe_world().clear();
        unsetenv("ZPH10_ROOT");
        SimCardTest::TearDown();
    }

    int run_job(const std::string& text, int hold, std::string* said) {
        machine_info->p[99] = hold;
        lines_carried.clear();
        run_messages.clear();
        std::ofstream(root / "c" / "jobs" / "main.cnc", std::ios::binary) << text;
        job_loop_watch watch;
        const int status = job_run_program(0, &watch);
        said->clear();
        for (const std::string& m : run_messages)
            *said += m + "\n";
        return status;
    }

    std::filesystem::path root;
};

// Line 4 of a square pocket reads, right after G41 and before the lead-in:
// the slow feed of line 2 has ended by then at X1 Y1.
TEST_F(CompLiveReadFirstMove, ReadsBeforeTheFirstMoveAnswerWhereTheMoveBeforeEnded) {
    const struct {
        const char* name;
        const char* read; // line 4
        int variable;
        double expected;
    } cases[] = {
        {"position", "#100 = #5021\n", 100, 1.0},
        {"input", "#100 = #6001\n", 100, 1.0},
        {"block-delete switch", "/#100 = 7\n", 100, 7.0},
    };
    for (const auto& c : cases)
        for (int hold : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", P99 " + std::to_string(hold));
            const std::string program = std::string("G90 G17 G40 G20\n"
                                                    "G1 X1 Y1 Z0 F20\n"
                                                    "G41 D40\n") +
                                        c.read +                      // 4
                                        "G1 X0.5 Y0.5 F50\n"          // 5
                                        "G1 X1.5 Y0.5\n"
                                        "G1 X1.5 Y1.5\n"
                                        "G1 X0.5 Y1.5\n"
                                        "G1 X0.5 Y0.5\n"
                                        "G40 G1 X1 Y1\n";
            int status = 0;
            set_system_variable(c.variable, -99.0, 1, &status);
            // The switch is on as the job starts; the operator turns it off
            // while the tool passes X0.5.
            block_delete_switch = 1;
            operator_at = [](int32_t x) {
                if (x > 5000) block_delete_switch = 0;
            };
            std::string said;
            EXPECT_EQ(run_job(program, hold, &said), 0) << said;
            operator_at = nullptr;
            EXPECT_EQ(block_delete_switch, 0);
            // The run went: its lead-in was carried out after the read.
            EXPECT_NE(std::find(lines_carried.begin(), lines_carried.end(), 5), lines_carried.end())
                << said;
            int read_status = 0;
            EXPECT_EQ(get_system_variable(c.variable, &read_status), c.expected) << said;
        }
}

} // namespace

// Probe-guarded moves M115/M116 (and M125/M126) as job blocks on the
// simulated card with an empty probe world: the probe never touches, so the
// move ends at its target; M115/M116 then end with 231 unless the block has
// an L word, and M125/M126 go on.
#include <cstdio>
#include <string>

#include "sim_card_fixture.h"
#include "zph10/base/job_status.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"

namespace {

class ProbeMMoveRunTest : public SimCardTest {
  protected:
    void SetUp() override {
        link_sim_card("probe_m_move_");
        cncreg_init();
        for (int a = 0; a < 3; ++a)
            job_data.homed[a] = 1;
        machine_info->p[16] = 0.5; // travel of a probing move without limits
        card.probe_world().clear();
        card.probe_world().probe_input = 5;
        // A positive P stops when the input reads 0: the probe reads 1
        // while it touches nothing.
        card.probe_world().probe_inverted = true;
        // Ops an earlier case in the same process left executed but not
        // applied are not this machine's.
        op_buffer_clear(post_exec_queue);
        load_current_state();
    }
    void TearDown() override {
        machine_info->p[16] = 0;
        SimCardTest::TearDown();
    }

    // One block run as a job; the status of the block (1 when the job ended).
    int run_block(const char* text) {
        int status = 0;
        jp_start_exec(1, cncreg_register_file("*"), 1, &status);
        if (status) return status;
        jp_start_parse(&status);
        if (status) return status;
        for (const char* line : {"G90 G20", text}) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", line);
            parse_info->stack_line[parse_info->top] = 1;
            job_stream->block_text = buffer;
            parse_block_text(1, &status);
            if (status == 0 && parse_block->kind == 1) execute_block(&status);
            if (status == 0) execute_queued_ops(&status);
            if (status) return status;
        }
        flush_held_segments();
        jp_end_parse(&status);
        if (status) return status;
        jp_end_exec(&status);
        return status;
    }
};

TEST_F(ProbeMMoveRunTest, MoveThatNeverTouchesEndsWith231UnlessTheBlockHasL) {
    const struct {
        const char* block;
        bool limits; // X soft limits -0.3 ... 0.2
        int status;
        int32_t moved; // X counts from the start
    } cases[] = {
        {"M115/X P5", false, STATUS_NO_CONTACT, -5000},
        {"M116/X P5", false, STATUS_NO_CONTACT, 5000},
        {"M115/X P5 L1", false, 1, -5000},
        {"M116/X P5 L1", false, 1, 5000},
        {"M125/X P5", false, 1, -5000},
        {"M126/X P5", false, 1, 5000},
        // To the travel limit when the axis has them.
        {"M115/X P5", true, STATUS_NO_CONTACT, -3000},
        {"M116/X P5", true, STATUS_NO_CONTACT, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + (c.limits ? " with limits" : ""));
        wcs_data.travel_limits_set[0] = c.limits;
        wcs_data.travel_limits[0][0] = c.limits ? -0.3 : 0.0;
        wcs_data.travel_limits[1][0] = c.limits ? 0.2 : 0.0;
        EXPECT_EQ(run_block(c.block), c.status);
        // The card takes what was sent last (the watch disarmed).
        for (int i = 0; i < 100; ++i)
            sim_hardware::virtual_round();
        jp_reset_to_current_state();
        EXPECT_EQ(card.position(0), c.moved);
        EXPECT_EQ(card.probe_trips(), 0);
        EXPECT_FALSE(card.probe_armed());
        // Back to X0 for the next case.
        wcs_data.travel_limits_set[0] = 0;
        EXPECT_EQ(run_block("G0 X0"), 1);
        jp_reset_to_current_state();
        ASSERT_EQ(card.position(0), 0);
    }
}

} // namespace

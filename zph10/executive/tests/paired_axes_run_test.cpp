// The drift check of a hand-driven 'M' axis while the simulated card runs a
// job: drift beyond the tolerance and parameter 77 stops the job with 241
// unless the watched axis stands in the free window of parameter 76; with
// the card idle the same drift only brings the axis onto the readout.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim_card_fixture.h"
#include "zph10/base/job_status.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/executive/parser.h"

namespace {

using sim_hardware::stepped_card;

// Called on every round of the run's waits with the card's X count.
std::function<void(int32_t)> on_round;

int scripted_key() {
    if (on_round && stepped_card) on_round(stepped_card->position(0));
    return 0;
}

class PairedAxesRunTest : public SimCardTest {
  protected:
    void SetUp() override {
        link_sim_card("paired_run_");
        cncreg_init();
        // Axis 3 is the hand-driven encoder paired with Z.
        axis_info[3].label = 'M';
        axis_info[3].counts_per_unit = 10000.0;
        machine_info->p[75] = 3000;
        decode_axis_pairing();
        executive_ports p = installed_executive_ports();
        p.get_key_nowait = scripted_key;
        install_executive_ports(p);
        on_round = nullptr;
        // Ops an earlier case in the same process left executed but not
        // applied are not this machine's.
        op_buffer_clear(post_exec_queue);
        load_current_state();
    }
    void TearDown() override {
        on_round = nullptr;
        machine_info->p[75] = 0;
        decode_axis_pairing();
        axis_info[3] = axis_info_t{};
        axis_info[3].label = 'N';
        SimCardTest::TearDown();
    }

    // One feed move of X as a job run makes it.
    int run_move() {
        int status = 0;
        jp_start_exec(1, cncreg_register_file("*"), 1, &status);
        if (status) return status;
        jp_start_parse(&status);
        if (status) return status;
        char text[] = "G90 G1 X1 F10";
        parse_info->stack_line[parse_info->top] = 1;
        job_stream->block_text = text;
        parse_block_text(1, &status);
        if (status == 0) execute_block(&status);
        if (status == 0) execute_queued_ops(&status);
        if (status) return status;
        flush_held_segments();
        jp_end_parse(&status);
        if (status) return status;
        jp_end_exec(&status);
        return status;
    }
};

struct drift_case {
    const char* name;
    double last;     // where the hand axis stood at the last check (it stands at 0)
    double p76, p77; // free window, extra allowance
    bool limits;     // soft limits of the hand axis -1 ... 5 in force
    int status;
};

const drift_case cases[] = {
    {"no drift", 0.0, 0, 0, false, 0},
    {"within the tolerance", 0.00004, 0, 0, false, 0},
    {"drift, no window", 0.01, 0, 0, false, STATUS_MANUAL_MOVEMENT},
    {"drift within parameter 77", 0.01, 0, 0.02, false, 0},
    {"drift beyond parameter 77", 0.01, 0, 0.005, false, STATUS_MANUAL_MOVEMENT},
    {"standing in the window at the minus end", 0.01, -2, 0, true, 0},
    {"above the window at the minus end", 0.01, -0.5, 0, true, STATUS_MANUAL_MOVEMENT},
    {"outside the window at the plus end", 0.01, 0.5, 0, true, STATUS_MANUAL_MOVEMENT},
    {"window without soft limits", 0.01, -2, 0, false, STATUS_MANUAL_MOVEMENT},
    {"first check after pairing", 1e300, 0, 0, false, STATUS_MANUAL_MOVEMENT},
};

void set_case(const drift_case& c) {
    machine_info->p[76] = c.p76;
    machine_info->p[77] = c.p77;
    wcs_data.travel_limits_set[3] = c.limits;
    wcs_data.travel_limits[0][3] = -1.0;
    wcs_data.travel_limits[1][3] = 5.0;
    axis_pairing[3].last_position = c.last;
}

TEST_F(PairedAxesRunTest, HandAxisDriftDuringARunStopsItOutsideTheFreeWindow) {
    std::vector<int> during(std::size(cases), -1);
    std::vector<double> kept(std::size(cases), -1);
    bool checked = false;
    on_round = [&](int32_t x) {
        if (checked || x < 3000) return;
        checked = true;
        ASSERT_EQ(dual_read_run_state(), 1);
        for (size_t i = 0; i < std::size(cases); ++i) {
            set_case(cases[i]);
            during[i] = check_paired_axes(0);
            kept[i] = axis_pairing[3].last_position;
        }
        set_case(cases[0]);
    };
    EXPECT_EQ(run_move(), 1);
    ASSERT_TRUE(checked);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(during[i], cases[i].status);
        // Taken as the new place only when the drift was allowed.
        if (cases[i].status != 0) {
            EXPECT_EQ(kept[i], cases[i].last);
        } else if (cases[i].last >= 0.00005 + cases[i].p77) {
            EXPECT_EQ(kept[i], 0.0);
        }
    }
    // With the card idle no drift stops anything: the axis's place is taken.
    jp_reset_to_current_state();
    ASSERT_NE(dual_read_run_state(), 1);
    for (const drift_case& c : cases) {
        SCOPED_TRACE(std::string("idle: ") + c.name);
        set_case(c);
        EXPECT_EQ(check_paired_axes(0), 0);
        EXPECT_EQ(axis_pairing[3].last_position, 0.0);
    }
}

} // namespace

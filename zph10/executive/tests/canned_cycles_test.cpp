#include <cmath>
#include <string>

#include "flow_fixture.h"
#include "zph10/executive/canned_cycles.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/parser.h"

namespace {

TEST_F(FlowTest, CycleRefusalsNameWhatIsMissing) {
    machine_info->p[81] = -1;
    struct {
        const char* program;
        int status;
    } cases[] = {
        {"G81 X1 Y1 Z-1\n", CYCLE_REFUSED},         // no R
        {"G81 X1 Y1 R0.1\n", CYCLE_REFUSED},        // no Z
        {"G73 X1 Y1 Z-1 R0.1 Q0\n", CYCLE_REFUSED}, // Q zero
        {"G83 X1 Y1 Z-1 R0.1\n", CYCLE_REFUSED},    // no Q
        {"G86 X1 Y1 Z-1 R0.1\n", CYCLE_REFUSED},    // not offered
        {"G82 X1 Y1 Z-1 R0.1\n", CYCLE_REFUSED},    // dwell without P
        {"G83 X1 Y1 Z-1 R0.1 Q10000\n", CYCLE_REFUSED},
    };
    for (const auto& c : cases) {
        messages.clear();
        jpm_reset_parse_info();
        EXPECT_EQ(run(c.program), c.status) << c.program;
        EXPECT_EQ(messages.size(), 1u) << c.program;
        EXPECT_EQ(parse_info->distance_mode, 90) << c.program;
    }
}

TEST_F(FlowTest, LaterCycleBlocksUseTheStoredLevels) {
    machine_info->p[81] = -1;
    EXPECT_EQ(run("G0 Z1\nG99 G81 X1 Y1 Z-1 R0.1\nX2 Y2\n"), 310);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[0], 2.0);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[2], 0.1); // G99 stays at R
    EXPECT_EQ(run("G0 Z1\nG98 G81 X1 Y1 Z-1 R0.1\n"), 310);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[2], 1.0); // G98 back to the first Z
}

TEST_F(FlowTest, IncrementalRepeatsDrillOneStepApart) {
    machine_info->p[81] = -1;
    EXPECT_EQ(run("G0 X0 Y0 Z1\nG91 G98 G81 X1 Y1 Z-1 R-0.9 K3\n"), 310);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[0], 3.0);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[1], 3.0);
    EXPECT_DOUBLE_EQ(parse_info->reached_position[2], 1.0);
    EXPECT_DOUBLE_EQ(parse_info->r_level, 0.1);
    EXPECT_DOUBLE_EQ(parse_info->z_depth, -0.9);
    EXPECT_EQ(parse_ipmodal->canned_repeats_left, 0);
    EXPECT_EQ(parse_info->distance_mode, 91);
}

TEST_F(FlowTest, DwellCountFollowsTheUnitOfP) {
    for (double p2 : {0.0, 4.0}) {
        machine_info->p[2] = p2;
        saqs_clear(SAQS);
        parse_info->cycle_state = 4;
        parse_info->dwell_time = 500;
        int status = 0;
        cycle_dwell(&status);
        ASSERT_EQ(status, 0);
        const op_node* n = SAQS->action_queue_anchor.prev;
        ASSERT_EQ(n->op_type, OP_CARD_COMMAND);
        const int count = n->u.command[12] | (n->u.command[13] << 8);
        EXPECT_EQ(count, p2 == 4.0 ? 50 : 32767); // 500 ms, or 500 s capped
        EXPECT_EQ(n->u.command[1], 4);
        EXPECT_EQ(n->u.command[14], 255);
    }
    machine_info->p[2] = 0;
    saqs_clear(SAQS);
}

} // namespace

namespace {

// The tap's Z as the current state reports it (simulation: no card is read).
void tap_at(double z, int sequence) {
    current_state_info->move_direction[2] = 1;
    current_state_info->counts[2] = static_cast<int32_t>(std::lround(z * 10000.0));
    current_state_info->sequence = sequence;
}

TEST_F(FlowTest, RigidTapPollRampsTheSpindleAndReportsTheBottomWhenTheTapStands) {
    axis_info[2].counts_per_unit = 10000.0;
    // Window from Z -0.5 (100 rpm) up to Z -0.2 (500 rpm), programmed 1000 rpm.
    rigid_tap_window = {-0.5, -0.2, -0.9, 100, 500, 1000, -2.0, 0, 0};
    int status = 0;
    tap_at(0.0, 7);
    rigid_tap_state = 0;
    rigid_tap_poll(&status);
    EXPECT_EQ(rigid_tap_window.last_sequence, 8); // differs from the first report
    rigid_tap_state = 2;
    rigid_tap_poll(&status); // above the window: the top speed stays
    EXPECT_DOUBLE_EQ(tap_speed_ratio, 1.0);
    tap_at(-0.35, 8);
    rigid_tap_poll(&status); // half way down the window
    EXPECT_NEAR(tap_speed_ratio, (100 + 400 * 0.5) / 1000.0, 1e-9);
    tap_at(-0.6, 9);
    rigid_tap_poll(&status); // below the window's bottom: S0
    EXPECT_NEAR(tap_speed_ratio, 0.1, 1e-9);
    EXPECT_EQ(rigid_tap_state, 2);
    EXPECT_EQ(status, 0);

    // Stop commanded: the bottom is reached once the card moves on while Z stands.
    rigid_tap_state = 3;
    tap_at(-0.95, 10);
    rigid_tap_poll(&status);
    EXPECT_EQ(status, 0);
    tap_at(-0.95, 11);
    rigid_tap_poll(&status);
    EXPECT_EQ(status, RIGID_TAP_BOTTOM);
    EXPECT_EQ(rigid_tap_state, 4);
    rigid_tap_poll(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rigid_tap_state, 4);

    rigid_tap_state = 1;
    tap_speed_ratio = 1.0;
    current_state_info->move_direction[2] = 0;
}

} // namespace

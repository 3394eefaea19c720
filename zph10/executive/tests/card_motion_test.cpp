// Blocks run on the simulated card on a virtual clock: every round of a wait
// lets one millisecond pass and steps the card.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "sim_card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/tests/sim_hardware.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

using sim_hardware::stepped_card;
using sim_hardware::virtual_ms;
using sim_hardware::virtual_round;

// Called on every round with the card's X count: scripts the operator.
std::function<int(int32_t)> operator_key;

int scripted_key() {
    return operator_key ? operator_key(stepped_card ? stepped_card->position(0) : 0) : 0;
}

class CardMotionTest : public SimCardTest {
  protected:
    void SetUp() override {
        link_sim_card("card_motion_");
        cncreg_init();
        executive_ports p = installed_executive_ports();
        p.get_key_nowait = scripted_key;
        install_executive_ports(p);
        operator_key = nullptr;
        load_current_state();
    }

    void TearDown() override {
        job_interrupted = 0;
        operator_key = nullptr;
        SimCardTest::TearDown();
    }

    // Job processing around program lines, as a job run does it.
    int run_lines(std::initializer_list<const char*> lines) {
        int status = 0;
        jp_start_exec(1, cncreg_register_file("*"), 1, &status);
        if (status) return status;
        jp_start_parse(&status);
        if (status) return status;
        int line = 0;
        for (const char* text : lines) {
            parse_info->stack_line[parse_info->top] = ++line;
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "%s", text);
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

    bool queues_empty() const {
        return op_buffer_is_empty(post_exec_queue) && decel_ring_empty() &&
               op_buffer_is_empty(&SAQS->segment_queue_anchor) &&
               op_buffer_is_empty(&SAQS->action_queue_anchor) &&
               dual_ring_read_pos() == dual_ring_write_pos();
    }
};

TEST_F(CardMotionTest, FeedMoveEndsOnItsCountsWithTheQueuesEmpty) {
    EXPECT_EQ(run_lines({"G90 G1 X1 F10"}), 1);
    jp_reset_to_current_state();
    virtual_round(); // the card takes the last function
    EXPECT_EQ(card.position(0), 10000);
    EXPECT_EQ(card.position(1), 0);
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_TRUE(queues_empty());
    EXPECT_DOUBLE_EQ(current_state_info->position[0], 1.0);
    EXPECT_EQ(current_state_info->move_direction[0], 1);
    update_positions(21);
    EXPECT_DOUBLE_EQ(machine_position[0], 1.0);
    // At 10 in/min one inch takes six seconds of the card's clock.
    EXPECT_GE(virtual_ms, 1000u + 6000u);
    // The begin and end handshakes reached the card: job motion begun and
    // ended, the sequence closed, the PLC job flag set and cleared.
    EXPECT_GE(card.functions_taken(8), 1);
    EXPECT_GE(card.functions_taken(7), 1);
    EXPECT_GE(card.records_taken(7), 4);
}

TEST_F(CardMotionTest, FeedHoldStopsTheMoveAndTheReleaseFinishesIt) {
    enum { MOVING, HELD, RELEASED } phase = MOVING;
    uint64_t since = 0;
    int32_t held_at = -1, at_rest = -1;
    bool drifted = false, hold_seen = false;
    operator_key = [&](int32_t x) -> int {
        switch (phase) {
        case MOVING:
            if (x <= 3000) return 0;
            phase = HELD;
            since = virtual_ms;
            held_at = x;
            return ' ';
        case HELD:
            // Braked to rest within a second, then the axis stays put.
            if (virtual_ms - since >= 1000) {
                if (at_rest < 0) at_rest = x;
                drifted = drifted || x != at_rest;
                hold_seen = hold_seen || feed_hold_active();
            }
            if (virtual_ms - since < 2000) return 0;
            phase = RELEASED;
            return 513; // cycle start releases the hold
        default:
            return 0;
        }
    };
    EXPECT_EQ(run_lines({"G90 G1 X1 F10"}), 1);
    EXPECT_EQ(phase, RELEASED);
    EXPECT_GT(at_rest, held_at);
    EXPECT_LT(at_rest, 10000);
    EXPECT_FALSE(drifted);
    EXPECT_TRUE(hold_seen);
    EXPECT_EQ(card.position(0), 10000);
    EXPECT_FALSE(feed_hold_active());
}

TEST_F(CardMotionTest, CancelStopsTheMoveAndTheStateIsWhereTheMachineStopped) {
    operator_key = [](int32_t x) { return x > 5000 ? 27 : 0; };
    EXPECT_EQ(run_lines({"G90 G1 X1 F10"}), 3);
    operator_key = nullptr;
    jp_reset_to_current_state();
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_TRUE(queues_empty());
    const int32_t stopped = card.position(0);
    EXPECT_GT(stopped, 5000);
    EXPECT_LT(stopped, 10000);
    for (int i = 0; i < 500; ++i)
        virtual_round();
    EXPECT_EQ(card.position(0), stopped);
    update_positions(21);
    EXPECT_DOUBLE_EQ(machine_position[0], stopped / 10000.0);
    // The next job starts from there.
    EXPECT_EQ(run_lines({"G90 G1 X0 F50"}), 1);
    EXPECT_EQ(card.position(0), 0);
}

TEST_F(CardMotionTest, StartExecWaitsForACardStateThatIsNotReady) {
    // A card in a fault state (6) refuses job motion with its state.
    struct {
        int card_state, status;
    } const cases[] = {{6, 6}, {12, 1}};
    for (const auto& c : cases) {
        int status = -1;
        dual_set_card_state(c.card_state);
        stepped_card = nullptr; // the card keeps that state
        run_state.control_mode = 4;
        wait_card_ready(4, &status);
        EXPECT_EQ(status, c.status) << c.card_state;
        stepped_card = &card;
    }
}

TEST_F(CardMotionTest, ShortJobOfInitTypeTwoOnlyWaitsForTheCard) {
    int status = -1;
    const int plc_commands = card.records_taken(7);
    jp_start_exec(2, 0, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(master_phase, EXEC_PHASE);
    for (int i = 0; i < 5; ++i)
        virtual_round();
    EXPECT_EQ(card.records_taken(7), plc_commands); // no job flag, no sync
    jp_end_exec(&status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(master_phase, CURRENT_STATE);
    jp_reset_to_current_state();
}

TEST_F(CardMotionTest, ParsingDefinesTheAddressLettersAsArgumentNumbers) {
    int status = -1;
    jp_start_exec(1, cncreg_register_file("*"), 1, &status);
    ASSERT_EQ(status, 0);
    jp_start_parse(&status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* name;
        double value;
    } letters[] = {{"A", 1}, {"C", 3},  {"I", 4},  {"K", 6},
                   {"D", 7}, {"H", 11}, {"L", 12}, {"Z", 26}};
    for (const auto& l : letters) {
        double v = -1;
        int s = -1;
        eval_lookup_variable(l.name, &v, &s);
        EXPECT_EQ(s, 0) << l.name;
        EXPECT_EQ(v, l.value) << l.name;
    }
    jp_reset_to_current_state();
    EXPECT_EQ(master_phase, CURRENT_STATE);
}

TEST_F(CardMotionTest, StopsAreMadeOnlyWhenTheirSettingsAskForThem) {
    int status = -1;
    jp_start_exec(1, 0, 0, &status);
    ASSERT_EQ(status, 0);
    const struct {
        int type, stops, block_mode, macro_level, p10;
        bool waits;
    } cases[] = {
        {1, 0, 0, -1, 0, false},                // M1 with optional stops off
        {1, 1, 0, -1, 0, true},                 // M1 with optional stops on
        {MFUNC_BLOCK_STOP, 0, 0, -1, 0, false}, // no single block
        {MFUNC_BLOCK_STOP, 0, 1, -1, 0, true},
        {MFUNC_BLOCK_STOP, 0, 1, 2, 0, false}, // inside a macro M function
        {MFUNC_BLOCK_STOP, 0, 1, 2, 2, true},  // unless parameter 10 has bit 2
        {0, 0, 0, -1, 0, true},                // M0 always
    };
    for (const auto& c : cases) {
        stops_setting = c.stops;
        block_mode_active = block_mode_setting = c.block_mode;
        exec_ipmodal->mfunc_macro_level = c.macro_level;
        machine_info->p[10] = c.p10;
        const int stops_before = card.records_taken(7);
        mfunc_wait(c.type, &status);
        EXPECT_EQ(status, 0) << c.type;
        // A stop that waits sends its 7 / 3 and the 7 / 16 of the wait.
        EXPECT_EQ(card.records_taken(7) - stops_before, c.waits ? 2 : 0)
            << c.type << " " << c.stops << " " << c.block_mode << " " << c.macro_level;
    }
    stops_setting = block_mode_active = block_mode_setting = 0;
    machine_info->p[10] = 0;
    exec_ipmodal->mfunc_macro_level = -1;
    jp_end_exec(&status);
    EXPECT_EQ(status, 1);
}

TEST_F(CardMotionTest, SuppressedCommandsNeverReachTheCard) {
    int status = -1;
    jp_start_exec(1, 0, 0, &status);
    ASSERT_EQ(status, 0);
    exec_info->suppress = 1;
    const int before = dual_ring_write_pos();
    uint8_t sync[32] = {7, 16};
    send_card_command(sync, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(decel_ring_empty());
    EXPECT_EQ(dual_ring_write_pos(), before);
    exec_info->suppress = 0;
    jp_end_exec(&status);
    EXPECT_EQ(status, 1);
}

TEST_F(CardMotionTest, FeedOverrideBelowItsMinimumHoldsOnceAndReleasesOnce) {
    machine_info->p[146] = 50;
    feed_override_limit_reset();
    const int holds = card.functions_taken(4), releases = card.functions_taken(5);
    // Exactly at the minimum the feed goes on.
    dual_set_feed_override(50);
    EXPECT_EQ(feed_override_limit_check(), 50);
    virtual_round();
    EXPECT_EQ(card.functions_taken(4), holds);
    dual_set_feed_override(40);
    EXPECT_EQ(feed_override_limit_check(), 40);
    virtual_round();
    EXPECT_EQ(feed_override_limit_check(), 40); // held already
    virtual_round();
    EXPECT_EQ(card.functions_taken(4) - holds, 1);
    // Turned back to exactly the minimum, it is released once.
    dual_set_feed_override(50);
    feed_override_limit_check();
    virtual_round();
    feed_override_limit_check();
    virtual_round();
    EXPECT_EQ(card.functions_taken(5) - releases, 1);
    EXPECT_EQ(card.functions_taken(4) - holds, 1);
    machine_info->p[146] = 0;
    dual_set_feed_override(100);
}

TEST_F(CardMotionTest, CancelWhileTheCardRunsStopsItAndReturnsThree) {
    int status = -1;
    send_card_function(1, &status); // the card runs (state 0)
    virtual_round();
    ASSERT_EQ(servo_poll_card_state(dual_card_index), 0);
    const int stops = card.functions_taken(2);
    {
        executive_ports p = installed_executive_ports();
        p.key_waiting = [](int key) { return key == 27; };
        install_executive_ports(p);
    }
    run_state.control_mode = 4;
    wait_card_ready(4, &status);
    EXPECT_EQ(status, 3);
    virtual_round();
    EXPECT_GE(card.functions_taken(2) - stops, 1);
}

TEST_F(CardMotionTest, FullRingWaitsForTheCardAndEscGivesUpTheSend) {
    int status = -1;
    jp_start_exec(1, 0, 0, &status);
    ASSERT_EQ(status, 0);
    stepped_card = nullptr; // the card takes nothing more
    uint8_t marker[32] = {7, 200};
    int sent = 0;
    bool asked = false;
    operator_key = [&](int32_t) {
        asked = true;
        return 27;
    };
    for (; sent < 2000; ++sent) {
        marker[1] = 200; // a record without effect, stopping the motion
        send_card_command(marker, &status);
        if (status) break;
    }
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(asked);
    EXPECT_GT(sent, 10);               // the ring took what fitted first
    EXPECT_EQ(dual_read_mailbox(), 2); // cancel posted for the card
    operator_key = nullptr;
    stepped_card = &card;
    jp_reset_to_current_state();
}

} // namespace

namespace {

// The status display reads the card's state at the end of a background pass;
// a dwell begun after the pass read the current state is still the card
// running, not a stop that ends a wait. A stop, and a running code that is
// not the card's state (another service's), still end it.
TEST_F(CardMotionTest, ADwellBegunDuringAPassDoesNotEndAWait) {
    executive_ports p = installed_executive_ports();
    p.background_pass = [](int, int* status) { *status = dual_read_byte(DP_CARD_STATE); };
    install_executive_ports(p);
    const struct {
        int card_byte;
        int pass_read;
        int expected;
    } cases[] = {{10, 0, 0}, {10, 10, 0}, {6, 0, 6}, {9, 0, 0}};
    for (const auto& c : cases) {
        card.memory()[DP_CARD_STATE] = uint8_t(c.card_byte);
        current_state_info->card_state = c.pass_read;
        int status = -1;
        exec_background_pass(0, &status);
        EXPECT_EQ(status, c.expected) << c.card_byte << " " << c.pass_read;
    }
    // A service that reports 10 while the card runs a move: kept.
    p.background_pass = [](int, int* status) { *status = 10; };
    install_executive_ports(p);
    card.memory()[DP_CARD_STATE] = 0;
    current_state_info->card_state = 0;
    int status = -1;
    exec_background_pass(0, &status);
    EXPECT_EQ(status, 10);
}

} // namespace

namespace {

// A sync left queued ahead of a wait's own (a wait that a probe stop
// ended): the card stops at both, and the wait releases both instead of
// waiting for ever at the second.
TEST_F(CardMotionTest, AWaitReleasesASyncLeftQueuedBeforeItsOwn) {
    int status = -1;
    jp_start_exec(1, 0, 0, &status);
    ASSERT_EQ(status, 0);
    uint8_t sync[32] = {7, 16};
    sync[14] = sync[15] = 255;
    send_card_command(sync, &status);
    ASSERT_EQ(status, 0);
    wait_motion_stop(1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(servo_poll_card_state(dual_card_index), 0);
    jp_end_exec(&status);
    EXPECT_EQ(status, 1);
}

} // namespace

/*
 * Feeds a running simulated card with hand-built records and checks the motion that results, both
 * on the card and through the status calls. A record is queued in a ring and carried out only as
 * virtual time is stepped, so the tests step the card before they look at a position or state, and
 * refresh the control's copy before reading it. The last test sends the machine setup from the
 * parameter tables and checks that the card then moves by it.
 */
#include <cstring>

#include "card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace card_test {
namespace {

// A vector move: per-axis counts, speed word in counts per 1/480 minute.
std::vector<uint8_t> vector_move(std::array<int16_t, 5> counts, uint16_t speed, uint16_t op_id,
                                 int line) {
    std::vector<uint8_t> c(32, 0);
    c[0] = 10;
    c[1] = 14;
    le::put_u16(c.data(), 2, op_id);
    le::put_u16(c.data(), 4, speed);
    c[8] = uint8_t(line);
    // Find the axis with the largest count, whatever its sign. The strict comparison keeps the
    // lower axis on a tie: {4000, -3000, 0, 0, 0} gives axis 0.
    int k = 0;
    for (int a = 1; a < 5; ++a)
        if (std::abs(counts[a]) > std::abs(counts[k])) k = a;
    // The leading axis goes in with bit value 8 set, followed by the size of its count; the signed
    // counts of the five axes fill bytes 14 to 23.
    c[11] = uint8_t(k | 8);
    le::put_i16(c.data(), 12, int16_t(std::abs(counts[k])));
    for (int a = 0; a < 5; ++a)
        le::put_i16(c.data(), 14 + 2 * a, counts[a]);
    return c;
}

std::vector<uint8_t> short_cmd(int code, uint16_t op_id) {
    std::vector<uint8_t> c(32, 0);
    c[0] = 7;
    c[1] = uint8_t(code);
    le::put_u16(c.data(), 2, op_id);
    c[15] = 255;
    return c;
}

class MotionTest : public CardTest {
  protected:
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    void send(const std::vector<uint8_t>& c) {
        int status = -1;
        send_card_record(c.data(), &status);
        ASSERT_EQ(status, 0);
    }
    sim::TSimCard card{true};
};

TEST_F(MotionTest, VectorMovesReachTheirCountsAndEchoOpIdAndLine) {
    link_card(card);
    // 2500 counts per 1/480 minute (125 ms) is 20 counts/ms, so 4000 counts take at least 200 ms
    // and the first look, after 50 ms, falls inside this move.
    send(vector_move({4000, -3000, 0, 0, 0}, 2500, 11, 7));
    send(vector_move({-1000, 0, 500, 0, 0}, 2500, 12, 8));
    send(short_cmd(9, 13));
    step_for(50);
    servo_refresh(1);
    EXPECT_EQ(servo_card_state(1), 0); // under way
    int run = -1;
    servo_status_bytes(1, &run, nullptr, nullptr);
    EXPECT_EQ(run, 1);
    const int32_t x = servo_axis_position(1, 0);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 4000);

    step_for(3000);
    servo_refresh(1);
    // Counts are relative and add up over the moves: 4000 - 1000 = 3000 on X.
    EXPECT_EQ(servo_axis_position(1, 0), 3000);
    EXPECT_EQ(servo_axis_position(1, 1), -3000);
    EXPECT_EQ(servo_axis_position(1, 2), 500);
    EXPECT_EQ(dual_read_axis_counts(0), 3000);
    // The marker was the last record reached, so its id 13 is reported, not the 12 of the last
    // move.
    EXPECT_EQ(servo_sync_op_id(1), 13);
    EXPECT_EQ(servo_sequence(1), 0u); // the marker carries line 0
    int card_state = -1;
    servo_status_bytes(1, &run, &card_state, nullptr);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(card_state, 1); // stopped at the end of the sequence
}

TEST_F(MotionTest, ProfileFollowsTheFeedOverrideAndHold) {
    link_card(card);
    dual_set_feed_override(50);
    send(vector_move({20000, 0, 0, 0, 0}, 1250, 1, 1)); // 10 counts/ms at 100 %
    step_for(500);
    const int32_t half = card.position(0);
    // 500 ms at 5 counts/ms would be 2500 counts. The ramp costs 125 of them, which fits 0.1
    // counts/ms² and a ramp of 50 ms.
    EXPECT_NEAR(half, 2375, 5); // 5 counts/ms, less v^2/2a for the ramp

    int status;
    send_card_function(4, &status); // hold
    // Give the axis time to slow down before the position is taken; a sample during the ramp would
    // differ from the next one.
    step_for(200);
    const int32_t held = card.position(0);
    step_for(200);
    EXPECT_EQ(card.position(0), held);
    servo_refresh_info(1);
    int run;
    servo_status_bytes(1, &run, nullptr, nullptr);
    EXPECT_EQ(run, 3);
    EXPECT_EQ(dual_read_console_flags() & 16, 0);

    // Function 5 resumes the held move. Some 17500 counts are left, about 900 ms at 20 counts/ms,
    // so 2000 ms leaves room for the ramps.
    send_card_function(5, &status);
    dual_set_feed_override(200);
    step_for(2000);
    EXPECT_EQ(card.position(0), 20000);
}

TEST_F(MotionTest, SyncStopsUntilFunctionOneAndAbortFlushes) {
    link_card(card);
    // Code 16 halts the queue in state 11, and the move behind it must not start until function 1
    // is sent.
    send(short_cmd(16, 20));
    send(vector_move({100, 0, 0, 0, 0}, 1250, 21, 2));
    step_for(100);
    EXPECT_EQ(servo_poll_card_state(1), 11);
    EXPECT_EQ(card.position(0), 0);
    int status;
    send_card_function(1, &status);
    step_for(200);
    EXPECT_EQ(card.position(0), 100);
    servo_refresh(1);
    EXPECT_EQ(servo_sync_op_id(1), 21);

    // Two moves, so that the abort meets one under way and one still queued. Each takes about 3 s
    // at 10 counts/ms, and 300 ms lies well inside the first.
    send(vector_move({30000, 0, 0, 0, 0}, 1250, 22, 3));
    send(vector_move({30000, 0, 0, 0, 0}, 1250, 23, 3));
    step_for(300);
    send_card_function(2, &status);
    step_for(5);
    // Sampled only 5 ms after function 2 and compared 500 ms later, so a slow ramp down would fail
    // the test.
    const int32_t stopped = card.position(0);
    step_for(500);
    EXPECT_EQ(card.position(0), stopped);
    EXPECT_EQ(servo_poll_card_state(1), 1);
    // Equal read and write positions mean an empty ring: the queued move was dropped, not merely
    // paused.
    EXPECT_EQ(dual_ring_read_pos(), dual_ring_write_pos());
}

TEST_F(MotionTest, StopRightBehindTheSetupKeepsTheSetupButDropsMotion) {
    link_card(card);
    stepped_card = nullptr; // the card serves only when told to below
    int status;
    send_card_function(255, &status);
    card.service(); // the function is taken before the records arrive
    std::vector<uint8_t> limits(96, 0);
    limits[0] = 5;
    limits[4] = 42;
    send(limits);
    // The setup record, this move and the stop are all waiting when the card is next stepped. It
    // has to keep the first and discard the second.
    send(vector_move({500, 0, 0, 0, 0}, 1250, 30, 4));
    send_card_function(2, &status);
    ASSERT_EQ(status, 0);
    card.step(uint32_t(virtual_ms + 100));
    ASSERT_EQ(card.setup_record(5).size(), 96u);
    EXPECT_EQ(card.setup_record(5)[4], 42);
    EXPECT_EQ(card.records_taken(10), 0);
    EXPECT_EQ(card.position(0), 0);
    EXPECT_EQ(dual_ring_read_pos(), dual_ring_write_pos());
}

TEST_F(MotionTest, MachineSetupGoesOutInOrderAndTheCardUsesIt) {
    link_card(card);
    ASSERT_EQ(machine_info_alloc(), 0);
    for (int a = 0; a < 5; ++a) {
        axis_info[a] = axis_info_t{};
        axis_info[a].label = "XYZAB"[a];
        // The odd values each try a limit: Y has no counts per unit, Z accelerates for 3 s, and
        // axis 3 has a backlash of 2 x 40000 = 80000 counts, more than a signed 16-bit field
        // holds.
        axis_info[a].counts_per_unit = a == 1 ? 0 : 1000.0 * (a + 1);
        axis_info[a].max_rate = 60; // units per minute
        axis_info[a].accel = 0.25;
        axis_info[a].lash = 0.002;
        axis_info[a].minus_limit_input = uint8_t(10 + a);
        axis_info[a].plus_limit_input = uint8_t(20 + a);
    }
    axis_info[2].accel = 3.0;
    axis_info[3].counts_per_unit = 40000;
    axis_info[3].lash = 2;
    axis_info[3].max_rate = 1e6;
    machine_info->p[35] = 5; // no spindle encoder channel among the axes
    machine_info->p[188] = 23;
    machine_info->p[190] = 27;
    machine_info->p[199] = 14;
    machine_info->p[1] = 6;

    int status = -1;
    send_machine_setup(&status);
    ASSERT_EQ(status, 0);
    step_for(5);
    // The setup records must arrive in this order, and function 255 is taken once for each of the
    // five.
    EXPECT_EQ(card.taken_log(), (std::vector<int>{0, 4, 8, 13, 5}));
    EXPECT_EQ(card.functions_taken(255), 5);

    const auto& axes = card.setup_record(0);
    ASSERT_EQ(axes.size(), 96u);
    EXPECT_EQ(le::get_f32(axes.data(), 12), 1.0f);       // capped acceleration time
    EXPECT_EQ(card.axis_setup(1).counts_per_unit, 1.0f); // a zero count fixed to 1
    EXPECT_EQ(card.axis_setup(2).counts_per_unit, 3000.0f);
    // 0.002 units at 1000 counts per unit is 2 counts.
    EXPECT_EQ(card.axis_setup(0).backlash, 2);
    EXPECT_EQ(card.axis_setup(0).max_rate, 60);
    // A backlash of 2 in at 40000 counts/in, a rate past the field: held at
    // the field's end, never wrapped.
    EXPECT_EQ(le::get_i16(axes.data(), 16 + 16 * 3 + 4), 32767);
    // Axis entries are 16 bytes long and start at byte 16, so axis 3 begins at 64 and this field
    // at 74.
    EXPECT_EQ(le::get_i16(axes.data(), 16 + 16 * 3 + 10), 32767);
    const auto& inputs = card.setup_record(4);
    EXPECT_EQ(inputs[39], 16);
    EXPECT_EQ(inputs[41], 0);
    EXPECT_EQ(inputs[55], 65);
    EXPECT_EQ((std::vector<int>{inputs[27], inputs[28], inputs[29], inputs[30]}),
              (std::vector<int>{14, 15, 13, 12}));
    const auto& limits = card.setup_record(5);
    EXPECT_EQ(limits[4], 10);
    EXPECT_EQ(limits[5], 20);

    // The card now moves X with its rate and acceleration: 60 units/min at
    // 1000 counts/unit is 1 count/ms, reached after 250 ms.
    int s;
    // With a speed word of 0 the move runs at the rate from the setup.
    std::vector<uint8_t> move = vector_move({1000, 0, 0, 0, 0}, 0, 1, 1);
    send_card_record(move.data(), &s);
    step_for(126);
    // 1 count/ms reached in 250 ms is 0.004 counts/ms², and 0.004 x 126² / 2 is about 32.
    EXPECT_NEAR(card.position(0), 32, 3); // half the ramp: a t^2 / 2
    step_for(2000);
    EXPECT_EQ(card.position(0), 1000);
}

} // namespace
} // namespace card_test

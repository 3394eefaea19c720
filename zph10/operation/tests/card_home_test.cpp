// Homing one axis on the simulated card.
#include "card_fixture.h"

namespace {

using CardHomeTest = oper_test::CardTest;

// Seeking the switch (or only the index mark), from either end: each search
// ends on an index mark as a whole short job, with nothing left queued.
TEST_F(CardHomeTest, HomeOneAxisEndsOnAnIndexMarkWithTheQueuesEmpty) {
    struct {
        int end, powerup, input;
        int32_t world;
    } const cases[] = {
        {91, 0, 1, -16000}, // switch 2 1/3 turns below, back off, next mark
        {92, 0, 2, 16000},  // and above
        {91, 0, 1, -16000}, // the same home again
        {91, 2, 1, -24000}, // home type 2: the index mark alone
        {92, 0, 0, -16000}, // no switch: on to the next mark above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " type " << c.powerup << " input " << c.input);
        control_info.home_at_powerup = int16_t(c.powerup);
        axis_info[0].minus_home_input = axis_info[0].plus_home_input = uint8_t(c.input);
        int status = -1;
        home_one_axis(0, c.end, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(master_phase, CURRENT_STATE);
        EXPECT_TRUE(decel_ring_empty());
        EXPECT_TRUE(op_buffer_is_empty(post_exec_queue));
        EXPECT_EQ(dual_ring_read_pos(), dual_ring_write_pos());
        EXPECT_EQ(control_mode, 0);
        EXPECT_EQ(card.world_position(0), c.world);
    }
}

} // namespace

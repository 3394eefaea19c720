// Power feed: entries and their limits, the axis key, and the move as a
// short job on the simulated card.
#include <cmath>
#include <string>

#include "card_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/op_queue.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/power_feed.h"

namespace {

using PowerFeedTest = oper_test::CardTest;

// Each row starts from a fresh state with the position preset to 1.25, so a refused value that was
// stored all the same would show. The feed limits in the table are 0.1 to 100.0 with units 20 and
// 1 to 100 with units 21. NAN has its own row because it has to be refused although it is neither
// below nor above a limit.
TEST_F(PowerFeedTest, EntriesOutsideTheirLimitsAreRefusedWithTheLimits) {
    struct {
        int units, column;
        double value;
        bool accepted;
        // The limits as the message must print them. Accepted rows leave them empty, since the
        // loop goes on before the message is looked at.
        const char* low;
        const char* high;
    } const cases[] = {
        {20, PF_COLUMN_FEED, 0.05, false, "0.1", "100.0"},
        {20, PF_COLUMN_FEED, 100.5, false, "0.1", "100.0"},
        {20, PF_COLUMN_FEED, 0.1, true, "", ""},
        {20, PF_COLUMN_VALUE, 10000.0, false, "-9999.9999", "9999.9999"},
        {20, PF_COLUMN_VALUE, -9999.9999, true, "", ""},
        {20, PF_COLUMN_VALUE, NAN, false, "-9999.9999", "9999.9999"},
        {21, PF_COLUMN_VALUE, 10000.0, true, "", ""},
        {21, PF_COLUMN_VALUE, 254000.0, false, "-253999.997", "253999.997"},
        {21, PF_COLUMN_FEED, 0.5, false, "1", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " column " << c.column << " " << c.value);
        control_info.default_units_of_measure = int16_t(c.units);
        power_feed_state s;
        power_feed_init(&s, 90);
        s.value = 1.25;
        char message[200] = "";
        EXPECT_EQ(power_feed_accept(&s, c.column, c.value, message, sizeof message), c.accepted);
        if (c.accepted) {
            // The value must land in the field of its own column, and a position entry must not
            // mark the feed as entered.
            EXPECT_EQ(c.column == PF_COLUMN_FEED ? s.feedrate : s.value, c.value);
            EXPECT_EQ(s.feed_entered, c.column == PF_COLUMN_FEED ? 1 : 0);
            continue;
        }
        // The previous values stay; the message gives both limits.
        EXPECT_EQ(s.value, 1.25);
        EXPECT_EQ(s.feedrate, 100.0);
        EXPECT_EQ(s.feed_entered, 0);
        const std::string text = message;
        // The blank on both sides keeps a low limit of 1 from matching the start of 100. The high
        // limit is asked for with a leading blank alone.
        EXPECT_NE(text.find(std::string(" ") + c.low + " "), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(" ") + c.high), std::string::npos) << text;
        EXPECT_LT(text.size(), 81u);
    }
}

TEST_F(PowerFeedTest, NextAxisSkipsUndrivenAxesAndKeepsAnEnteredFeedWithinTheMaximum) {
    axis_info[0].max_rate = 3.0;
    axis_info[2].max_rate = 50.0;
    power_feed_state s;
    power_feed_init(&s, 91);
    EXPECT_EQ(s.axis, 0);
    EXPECT_EQ(s.feedrate, 3.0);
    EXPECT_EQ(s.units, 0);
    // Two steps lead from axis 0 over axis 1 to axis 2.
    power_feed_next_axis(&s);
    power_feed_next_axis(&s);
    EXPECT_EQ(s.axis, 2);
    EXPECT_EQ(s.feedrate, 50.0) << "not entered: the axis's maximum";
    char message[100];
    // Accepting 5.0 marks the feed as entered, so the next axis change tries to keep it instead of
    // taking the axis's maximum.
    ASSERT_TRUE(power_feed_accept(&s, PF_COLUMN_FEED, 5.0, message, sizeof message));
    ASSERT_TRUE(power_feed_accept(&s, PF_COLUMN_VALUE, 2.0, message, sizeof message));
    power_feed_next_axis(&s);
    EXPECT_EQ(s.axis, 0) << "axes 3 and 4 are not driven: wraps to 0";
    EXPECT_EQ(s.feedrate, 3.0) << "entered 5.0 lies above the new maximum";
    // The 2.0 accepted on axis 2 must not carry over as a target for axis 0.
    EXPECT_EQ(s.value, 0.0);
    ASSERT_TRUE(power_feed_accept(&s, PF_COLUMN_FEED, 2.0, message, sizeof message));
    power_feed_next_axis(&s);
    EXPECT_EQ(s.feedrate, 2.0) << "an entered feed within the maximum stays";
}

TEST_F(PowerFeedTest, MovesReachTheirTargetsAsShortJobs) {
    power_feed_state s;
    power_feed_init(&s, 90);
    s.value = 0.5;
    s.feedrate = 20.0;
    // Starting at -1 proves that the 0 below was written by the move.
    int status = -1;
    power_feed_move(s, &status);
    EXPECT_EQ(status, 0);
    // 0.5 units arrive as 5000 counts, so the simulated card has 10000 counts to the unit.
    EXPECT_EQ(card.position(0), 5000);
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_TRUE(decel_ring_empty());
    EXPECT_TRUE(op_buffer_is_empty(post_exec_queue));
    EXPECT_EQ(run_state.control_mode, 0);
    EXPECT_DOUBLE_EQ(current_state_info->position[0], 0.5);
    EXPECT_EQ(current_state_ipmodal->feedrate, 20.0) << "the feed became modal";

    // Incremental, and a move too short for the move-rate limit, which a
    // job's end would otherwise leave held back.
    machine_info->p[86] = 1;
    // The step of -0.001 counts from the 0.5 reached before: 0.499 units are 4990 counts.
    s.mode = 91;
    s.value = -0.001;
    s.feedrate = 100.0;
    power_feed_move(s, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card.position(0), 4990);
}

// With the system turned by a quarter turn, 1.5 along the part's first axis comes out on the
// machine's second: 1.5 * 10000 = 15000 counts. The first axis may be one count off 0 through the
// rounding of the rotation.
TEST_F(PowerFeedTest, AnIncrementalFeedInARotatedSystemMovesInPartCoordinates) {
    wcs_data.wcs_rotation[0] = M_PI / 2;
    power_feed_state s;
    power_feed_init(&s, 91);
    s.value = 1.5;
    s.feedrate = 50.0;
    int status = -1;
    power_feed_move(s, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(card.position(0), 0, 1);
    EXPECT_EQ(card.position(1), 15000);
}

// Stands outside the test so that the port's lambda can write it without a capture.
int shown_stop_code = 0;

TEST_F(PowerFeedTest, AFailedJobStartIsShownAndLeavesTheCurrentState) {
    executive_ports ports;
    ports.status_display = [](int action, int* code) {
        if (action == 2 && code) shown_stop_code = *code;
    };
    install_executive_ports(ports);
    oper_test::stepped_card = nullptr; // the card stops answering
    power_feed_state s;
    power_feed_init(&s, 90);
    s.value = 1.0;
    // Starts at 0, the opposite of the first move test, so the 254 has to come from the failed
    // start.
    int status = 0;
    shown_stop_code = 0;
    power_feed_move(s, &status);
    install_operation_ports(operation_ports{});
    EXPECT_EQ(status, 254);
    EXPECT_EQ(shown_stop_code, 254);
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_EQ(run_state.control_mode, 0);
    // The card is connected again before its position is read; 0 shows that the failed job moved
    // nothing.
    oper_test::stepped_card = &card;
    EXPECT_EQ(card.position(0), 0);
}

} // namespace

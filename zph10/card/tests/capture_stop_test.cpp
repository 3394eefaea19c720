// The wait for stop between tuning moves on the simulated card: a card in
// the middle of a move reads stopped when the wait returns, and a function
// the card has taken but not yet answered does not swallow the stop.
#include <vector>

#include "card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/data_capture.h"
#include "zph10/card/dual_port.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace card_test {
namespace {

// The control's flag of the card's information block: while it is set the
// card cannot publish that block, and a function it has taken stays
// unanswered in the mailbox.
constexpr int INFO_LOCK_OWN = 1000;

// Rounds of the wait left before the control lets go of the block.
int rounds_holding = 0;
void round_releasing_lock() {
    if (rounds_holding > 0 && --rounds_holding == 0) dual_write_byte(INFO_LOCK_OWN, 0);
    virtual_round();
}

class CaptureStop : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        link_card(card);
        saved_ports = installed_card_ports();
        for (int a = 0; a < SETUP_AXES; ++a) {
            axis_info[a].label = "XYZAN"[a];
            axis_info[a].counts_per_unit = 40000;
            axis_info[a].max_rate = 120;
            axis_info[a].slow_jog = 6;
            axis_info[a].fast_jog = 60;
            axis_info[a].accel = 0.1;
            PID_info[a] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
        }
        rounds_holding = 0;
    }
    void TearDown() override {
        dual_write_byte(INFO_LOCK_OWN, 0);
        install_card_ports(saved_ports);
        CardTest::TearDown();
    }
    // The card out of its stop and well into a long feed move of X.
    void start_long_move() {
        int status = -1;
        ready_card_for_test_move(&status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> c(32, 0);
        c[0] = 10;
        c[1] = 14;
        le::put_u16(c.data(), 4, 2500);
        c[11] = 0 | 8;
        le::put_i16(c.data(), 12, 30000);
        le::put_i16(c.data(), 14, 30000);
        send_card_record(c.data(), &status);
        ASSERT_EQ(status, 0);
        step_for(50);
        ASSERT_EQ(servo_poll_card_state(1), 0);
        ASSERT_NE(card.position(0), 0);
    }
    sim::TSimCard card{true};
    card_ports saved_ports{};
};

// The next test move may start the moment the wait returns: the card reads
// stopped then, and moves no further.
TEST_F(CaptureStop, AMovingCardReadsStoppedWhenTheWaitReturns) {
    start_long_move();
    int status = -1;
    tune_wait_for_stop(&status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(servo_poll_card_state(1), 0);
    const int32_t at = card.position(0);
    step_for(100);
    EXPECT_EQ(card.position(0), at);
    EXPECT_LT(at, 30000);
}

// A function the card has taken is answered (mailbox 0) with its next
// information block: a stop posted over it before that answer would be
// wiped by it, and the card would go on moving.
TEST_F(CaptureStop, AFunctionStillUnansweredDoesNotSwallowTheStop) {
    start_long_move();
    dual_write_byte(INFO_LOCK_OWN, 1);
    dual_write_mailbox(5); // release a feed hold: nothing to undo here
    step_for(2);
    ASSERT_EQ(card.functions_taken(5), 1);
    ASSERT_EQ(dual_read_mailbox(), 5); // taken, not answered
    card_ports p = installed_card_ports();
    p.wait_round = round_releasing_lock;
    install_card_ports(p);
    rounds_holding = 3;
    int status = -1;
    tune_wait_for_stop(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card.functions_taken(2), 1);
    EXPECT_NE(servo_poll_card_state(1), 0);
    const int32_t at = card.position(0);
    step_for(100);
    EXPECT_EQ(card.position(0), at);
}

} // namespace
} // namespace card_test

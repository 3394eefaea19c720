// The wait for stop between tuning moves on the simulated card: a card in
// the middle of a move reads stopped when the wait returns, and a function
// the card has taken but not yet answered does not swallow the stop.
#include "capture_fixture.h"
#include "zph10/card/dual_port.h"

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

class CaptureStop : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        rounds_holding = 0;
    }
    void TearDown() override {
        dual_write_byte(INFO_LOCK_OWN, 0);
        CaptureFixture::TearDown();
    }
    // The card out of its stop and well into a long feed move of X.
    void start_long_move() {
        int status = -1;
        ready_card_for_test_move(&status);
        ASSERT_EQ(status, 0);
        send_x_feed(30000);
        step_for(50);
        ASSERT_EQ(servo_poll_card_state(1), 0);
        ASSERT_NE(card.position(0), 0);
    }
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

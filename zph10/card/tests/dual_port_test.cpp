/*
 * Tests the control's side of the memory window it shares with the card: accessors that clamp or
 * decode a value, and the mailbox that passes one function at a time. Tests without a card write
 * the window themselves and leave a function in the mailbox, so the next one has to wait; the
 * others link a simulated card. Between them they cover three ends of a posted function: taken,
 * timed out and cancelled.
 */
#include "card_fixture.h"

namespace card_test {
namespace {

class DualPortTest : public CardTest {};

TEST_F(DualPortTest, AccessorsClampAndDecode) {
    dual_init(0, 0);
    // Both overrides are held to 0..200: 250 is stored as 200 and -5 as 0, while 150 passes
    // unchanged.
    const struct { int in, stored; } overrides[] = {{250, 200}, {-5, 0}, {150, 150}};
    for (const auto& o : overrides) {
        dual_set_feed_override(o.in);
        EXPECT_EQ(dual_read_feed_override(), o.stored);
        dual_set_spindle_override(o.in);
        EXPECT_EQ(dual_read_spindle_override(), o.stored);
    }
    // 0xBB has its top bit set and reads as 256 + 59 = 315; 27 passes as it is, while 65 and 128
    // give no key. Reading clears the byte even when the code is rejected, so a key is delivered
    // once.
    const struct { int byte, key; } keys[] = {{0xBB, 315}, {65, 0}, {27, 27}, {128, 0}};
    for (const auto& k : keys) {
        dual_write_byte(DP_CONSOLE_KEY, k.byte);
        EXPECT_EQ(dual_read_console_key(), k.key) << k.byte;
        EXPECT_EQ(dual_read_byte(DP_CONSOLE_KEY), 0);
    }
    // The tool number is packed decimal: 0x27 reads as 27, not 39.
    dual_write_byte(DP_TOOL_NUMBER, 0x27);
    EXPECT_EQ(dual_read_tool_number(), 27);
    dual_set_command_argument(0x1234);
    EXPECT_EQ(dual_read_byte(1022), 0x34);
    EXPECT_EQ(dual_read_byte(1023), 0x12);
}

TEST_F(DualPortTest, DeadMailboxTimesOutAfterTenSecondsAndMarksTheCard) {
    sim::TSimCard card(false); // waits in its loader: never takes a function
    link_card(card);
    int status = -1;
    // The mailbox is empty, so this post succeeds at once. The card never takes the 8, which is
    // what the second function then waits behind.
    send_card_function(8, &status);
    EXPECT_EQ(status, 0);
    const uint64_t start = virtual_ms;
    send_card_function(16, &status);
    EXPECT_EQ(status, STATUS_CARD_NO_ANSWER);
    EXPECT_GT(virtual_ms - start, MAILBOX_TIMEOUT_MS);
    EXPECT_LT(virtual_ms - start, MAILBOX_TIMEOUT_MS + 10);
    // The function that timed out was not written over the one still waiting.
    EXPECT_EQ(dual_read_mailbox(), 8);
    EXPECT_EQ(servo_poll_card_state(1), STATUS_CARD_NO_ANSWER);
    EXPECT_EQ(dual_read_byte(DP_RUN_STATE), 0);
}

TEST_F(DualPortTest, SyncStopsAtTheFirstFailure) {
    dual_init(0, 0);
    dual_write_mailbox(5);
    EXPECT_EQ(send_card_function_sync(16), STATUS_CARD_NO_ANSWER);
    EXPECT_EQ(dual_read_mailbox(), 5); // neither 16 nor 255 posted
}

TEST_F(DualPortTest, CancellableFunctionsGiveUpOnOperatorCancel) {
    dual_init(0, 0);
    dual_write_mailbox(7);
    // The cancel flag ends the wait for function 5 with its own status, and the 7 stays in the
    // mailbox.
    dual_write_byte(DP_CONSOLE_FLAGS, 2);
    int status = -1;
    send_card_function(5, &status);
    EXPECT_EQ(status, STATUS_CANCEL);
    EXPECT_EQ(dual_read_mailbox(), 7);
}

TEST_F(DualPortTest, RunningCardTakesFunctionsAndAnswersItsSystemId) {
    sim::TSimCard card(true, 5);
    link_card(card);
    EXPECT_EQ(send_card_function_sync(2), 0);
    // One synchronous call posts two functions, the one asked for and then 255, and the card takes
    // each once.
    EXPECT_EQ(card.functions_taken(2), 1);
    EXPECT_EQ(card.functions_taken(255), 1);
    EXPECT_EQ(read_card_system_id(), 5u);
    step_for(2);
    EXPECT_EQ(card.functions_taken(9), 1);
    EXPECT_EQ(dual_read_byte(DP_EXEC_CHANNEL), 0); // the channel byte is back
}

} // namespace
} // namespace card_test

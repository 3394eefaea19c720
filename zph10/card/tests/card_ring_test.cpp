/*
 * Checks the command ring between control and card: room, wrap, refusals and timeouts when
 * sending, and the status and read index when receiving. Most tests place the two indices by hand
 * in a window without a card, so the room is known exactly; the others link a simulated card,
 * either held in a fixed state or stepped by the waits. Indices are byte positions in an 896-byte
 * ring that moves in 16-byte blocks, and equal indices mean empty.
 */
#include <vector>

#include "card_fixture.h"
#include "zph10/card/card_commands.h"

namespace card_test {
namespace {

class CardRingTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        dual_init(0, 0); // a window no card answers
    }
    void set_indices(int read_bytes, int write_bytes) {
        dual_set_ring_read_pos(read_bytes);
        dual_set_ring_write_pos(write_bytes);
    }
    // Byte i holds i + 1, so a misplaced byte shows up after a wrap; byte 0 is then replaced by
    // the class.
    static std::vector<uint8_t> record(int record_class) {
        std::vector<uint8_t> r(112);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = uint8_t(i + 1);
        r[0] = uint8_t(record_class);
        return r;
    }
};

TEST_F(CardRingTest, SendChecksRoomAndWraps) {
    // Room is read minus write, modulo 896, and must exceed the record size, or a full ring would
    // look empty. Class 0 takes 96 bytes, class 6 takes 32 and class 7 takes 16: 64 - 16 leaves
    // 48, so the last row fits.
    const struct {
        int read, write, record_class, status, new_write;
    } cases[] = {
        {0, 0, 0, 0, 96},      // empty ring: room 896
        {0, 880, 6, 302, 880}, // room 16
        {48, 880, 6, 0, 16},   // room 64: wraps 16 + 16
        {64, 32, 6, 302, 32},  // room equal to the size is full
        {64, 16, 7, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.write);
        set_indices(c.read, c.write);
        auto r = record(c.record_class);
        int status = -1;
        card_ring_send(r.data(), &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(dual_ring_write_pos(), c.new_write);
    }
    // The wrapped record: 16 bytes at 880..895, the rest at 0..15.
    set_indices(48, 880);
    auto r = record(6);
    int status;
    card_ring_send(r.data(), &status);
    EXPECT_EQ(dual_read_byte(880), 6);
    EXPECT_EQ(dual_read_byte(895), r[15]);
    EXPECT_EQ(dual_read_byte(0), r[16]);
    EXPECT_EQ(dual_read_byte(15), r[31]);
    // The window keeps the index in 16-byte blocks: position 16 is stored as 1.
    EXPECT_EQ(dual_read_byte(DP_RING_WRITE), 1);
}

TEST_F(CardRingTest, CardStateSixTakesOnlySetupClasses) {
    sim::TSimCard card(true);
    link_card(card);
    // No longer stepped, the card cannot replace the state written by hand below.
    stepped_card = nullptr;
    card.memory()[DP_CARD_STATE] = 6;
    servo_refresh_info(1);
    for (int cls : {0, 4, 5, 8, 9, 13, 6, 7, 10}) {
        auto r = record(cls);
        int status;
        // With the ring emptied before each send, a 302 can come from the class alone and not from
        // lack of room.
        card_ring_flush();
        card_ring_send(r.data(), &status);
        bool taken = cls == 0 || cls == 4 || cls == 5 || cls == 8 || cls == 9 || cls == 13;
        EXPECT_EQ(status, taken ? 0 : 302) << cls;
    }
}

TEST_F(CardRingTest, ReceiveReportsEmptyNearlyFullAndTaken) {
    uint8_t buffer[16];
    int status;
    set_indices(32, 32);
    card_ring_receive(buffer, &status);
    EXPECT_EQ(status, STATUS_RING_EMPTY);

    // The room before the take decides the status: 64 reports nearly full, 80 does not. In both
    // cases the block is delivered and the read index moves on by 16, from 880 round to 0.
    const struct {
        int read, write, status, new_read;
    } cases[] = {
        {880, 48, STATUS_RING_TAKEN, 0}, // room 832 before the take, wraps the read index
        {0, 832, STATUS_RING_FULL, 16},  // room 64
        {0, 816, STATUS_RING_TAKEN, 16}, // room 80
    };
    for (const auto& c : cases) {
        set_indices(c.read, c.write);
        dual_write_byte(c.read, 0x5A);
        card_ring_receive(buffer, &status);
        EXPECT_EQ(status, c.status) << c.read << "," << c.write;
        EXPECT_EQ(buffer[0], 0x5A);
        EXPECT_EQ(dual_ring_read_pos(), c.new_read);
    }
    card_ring_flush();
    EXPECT_EQ(dual_ring_read_pos(), dual_ring_write_pos());
}

TEST_F(CardRingTest, SendRecordGivesUpOnADeadCard) {
    set_indices(16, 0); // room 16: nothing fits, and no card takes anything
    auto r = record(6);
    int status = -1;
    // The timeout is measured on the virtual clock, which the busy wait itself moves forward.
    const uint64_t start = virtual_ms;
    send_card_record(r.data(), &status);
    EXPECT_EQ(status, STATUS_CARD_NO_ANSWER);
    EXPECT_GE(virtual_ms - start, CARD_RING_TIMEOUT_MS);
    EXPECT_EQ(dual_read_byte(DP_CARD_STATE), STATUS_CARD_NO_ANSWER);
}

TEST_F(CardRingTest, RecordOfAnUnknownClassIsRefusedAndNothingIsWritten) {
    set_indices(0, 0);
    // CARD_RECORD_CLASSES is the first number past the known classes, so the check is tried right
    // at its bound.
    for (int record_class : {CARD_RECORD_CLASSES, 200, 255}) {
        auto r = record(record_class);
        int status = -1;
        send_card_record(r.data(), &status);
        EXPECT_EQ(status, STATUS_RING_REFUSED) << record_class;
        EXPECT_EQ(dual_ring_write_pos(), 0) << record_class;
    }
}

TEST_F(CardRingTest, SendRecordWaitsForTheCardToMakeRoom) {
    sim::TSimCard card(true);
    link_card(card);
    auto r = record(7);
    int status = -1;
    // 200 records of 16 bytes make 3200 bytes against a ring of 896, so the sends succeed only if
    // the card keeps taking records during the waits.
    for (int i = 0; i < 200; ++i) { // far more than the ring holds
        r[1] = 200;                 // a short command without effect
        send_card_record(r.data(), &status);
        ASSERT_EQ(status, 0);
    }
    // The last records may still be in the ring when the loop ends; these steps let the card take
    // them before the count.
    step_for(5);
    EXPECT_EQ(card.records_taken(7), 200);
}

} // namespace
} // namespace card_test

// The simulated card's spindle: the direction requests of M3, M4 and M5 and
// the speed record put out the speed of the selected gear range with the PLC
// bits the status window reads.
#include <cstdint>
#include <vector>

#include "platform/sim/tests/sim_card_fixture.h"

namespace {

constexpr int IO_IMAGE = 968, SPINDLE_OUTPUT = 980;

class SimSpindleTest : public sim_test::SimCardTest {
  protected:
    void SetUp() override { now = 1000; }
    // A record, and three milliseconds for the card to take it.
    void send_record(const std::vector<uint8_t>& rec) {
        send(rec);
        run(3);
    }
    void request(int code, int state) {
        std::vector<uint8_t> r(16, 0);
        r[0] = 7;
        r[1] = 1;
        r[12] = uint8_t(code);
        r[13] = uint8_t(state);
        send_record(r);
    }
    // Output bytes of ranges 0..3 in bytes 7, 6, 4 and 5.
    void speed(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
        std::vector<uint8_t> r(16, 0);
        r[0] = 7;
        r[1] = 10;
        r[7] = r0;
        r[6] = r1;
        r[4] = r2;
        r[5] = r3;
        send_record(r);
    }
    bool bit(int n) {
        return (card.memory()[IO_IMAGE + 10 * ((n - 1) / 80) + (n - 1) % 80 / 8] >>
                ((n - 1) % 8)) &
               1;
    }
    int output() { return card.memory()[SPINDLE_OUTPUT]; }
};

TEST_F(SimSpindleTest, DirectionAndSpeedReachTheOutputAndThePlcBits) {
    // At power-up: stopped, under manual control.
    EXPECT_EQ(output(), 0);
    EXPECT_FALSE(bit(146));
    EXPECT_FALSE(bit(65));
    // A speed alone does not start it, but puts it under program control.
    speed(128, 60, 90, 200);
    EXPECT_EQ(output(), 0);
    EXPECT_TRUE(bit(146));
    // M3: clockwise at the output of range 0.
    request(34, 0);
    request(33, 1);
    EXPECT_TRUE(bit(65));
    EXPECT_TRUE(bit(33));
    EXPECT_FALSE(bit(34));
    EXPECT_EQ(output(), 128);
    // A new speed while running is put out at once.
    speed(40, 60, 90, 200);
    EXPECT_EQ(output(), 40);
    // Range 2 (I/O byte 7 bits 6 and 7) takes its own byte.
    card.memory()[IO_IMAGE + 7] = 2 << 6;
    speed(40, 60, 90, 200);
    EXPECT_EQ(output(), 90);
    card.memory()[IO_IMAGE + 7] = 0;
    // M4: counter-clockwise.
    request(33, 0);
    request(34, 1);
    EXPECT_TRUE(bit(65));
    EXPECT_TRUE(bit(34));
    EXPECT_FALSE(bit(33));
    EXPECT_EQ(output(), 40);
    // M5: stopped, still under program control.
    request(33, 0);
    request(34, 0);
    EXPECT_FALSE(bit(65));
    EXPECT_EQ(output(), 0);
    EXPECT_TRUE(bit(146));
}

TEST_F(SimSpindleTest, OtherRequestsLeaveTheSpindleAlone) {
    speed(128, 0, 0, 0);
    request(35, 1); // coolant
    request(47, 1);
    EXPECT_FALSE(bit(65));
    EXPECT_FALSE(bit(35));
    EXPECT_EQ(output(), 0);
}

} // namespace

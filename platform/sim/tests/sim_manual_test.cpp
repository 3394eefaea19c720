// The simulated card's manual side: keyboard jog codes, home search with
// switches and index marks, zeroing, soft limits and handwheels.
#include <cstring>
#include <vector>

#include "platform/sim/tests/sim_card_fixture.h"

namespace {

using namespace sim_test;

constexpr int JOG_KEY = 966, RUN_STATE = 1012, CARD_STATE = 1013, DETAIL = 1014, SYNC_ID = 1018,
              PANEL = 1021;

void put_word(uint8_t* t, int entry, int w, int32_t v) {
    std::memcpy(t + 52 * entry + 4 * w, &v, 4);
}
int32_t get_word(const uint8_t* t, int entry, int w) {
    int32_t v;
    std::memcpy(&v, t + 52 * entry + 4 * w, 4);
    return v;
}

class SimManualTest : public SimCardTest {
  protected:
    void SetUp() override {
        now = 1000;
        // Axis setup: 40000 counts/in, slow 6 in/min, fast 60 in/min,
        // maximum 120 in/min reached in 0.1 s; 8000 counts per revolution.
        send_axes(40000.0f, 6, 60, 120, 0.1f);
        std::vector<uint8_t> drives(96, 0);
        drives[0] = 13;
        for (int a = 0; a < 5; ++a)
            put_i16(drives, 16 + 16 * a + 2, 8000);
        send(drives);
        run(5);
    }
    void key(int code) {
        card.memory()[JOG_KEY] = uint8_t(code);
        run(1);
    }
    // Runs until the card is at rest (at most a minute).
    void settle() {
        run(2);
        for (int i = 0; i < 60000 && card.memory()[RUN_STATE] != 0; ++i)
            run(1);
    }
    std::vector<uint8_t> home_record(int code, int axis, bool minus, int byte12 = 0,
                                     uint16_t op = 0) {
        std::vector<uint8_t> r(16, 0);
        r[0] = 7;
        r[1] = uint8_t(code);
        r[2] = uint8_t(op);
        r[3] = uint8_t(op >> 8);
        put_f32(r, 4, 30.0f); // in/min
        r[12] = uint8_t(byte12);
        r[13] = minus ? 1 : 0;
        r[14] = uint8_t(axis + 1);
        r[15] = 255;
        return r;
    }
    // Homes axis 0 toward its minus switch; the distance of the index search.
    int32_t home_x() {
        send(home_record(5, 0, true));
        send(home_record(6, 0, false));
        settle();
        const int32_t before = card.position(0);
        send(home_record(7, 0, false, 80, 77));
        settle();
        EXPECT_EQ(card.memory()[SYNC_ID], 77); // echoed when the search ends
        return card.position(0) - before;
    }
    void zero_x() {
        std::vector<uint8_t> r(32, 0);
        r[0] = 6;
        r[1] = 1;
        send(r);
        run(2);
    }
};

TEST_F(SimManualTest, HeldJogKeyMovesUntilReleasedAndReportsMotion) {
    EXPECT_EQ(card.memory()[PANEL] & 0x20, 0x20); // continuous after power-up
    EXPECT_TRUE(card.idle());                     // its thread may sleep
    key(76);                                      // press of console key 12: X plus
    run(500);
    const int32_t moving = card.position(0);
    EXPECT_GT(moving, 10000); // 60 in/min is 40 counts a millisecond
    EXPECT_EQ(card.memory()[RUN_STATE], 1);
    EXPECT_FALSE(card.idle());
    key(12);
    settle();
    EXPECT_TRUE(card.idle());
    const int32_t stopped = card.position(0);
    EXPECT_GE(stopped, moving);
    run(200);
    EXPECT_EQ(card.position(0), stopped);
    EXPECT_EQ(card.memory()[RUN_STATE], 0);
    EXPECT_EQ(card.jog_codes(), (std::vector<uint8_t>{76, 12}));
    // The minus key of Y jogs Y the other way; slow jog ('J') is slower.
    key(74);
    EXPECT_EQ(card.memory()[PANEL] & 0x40, 0x40);
    key(79);
    run(300);
    key(15);
    settle();
    EXPECT_LT(card.position(1), 0);
    EXPECT_GT(card.position(1), -2000);
}

TEST_F(SimManualTest, IncrementalJogMovesExactlyTheIncrement) {
    key(73); // 'I': incremental
    EXPECT_EQ(card.memory()[PANEL] & 0x20, 0);
    ASSERT_EQ(card.increment_counts(0), 4); // 0.0001 in at 40000 counts/in
    const struct {
        int code; // increment key sent first (0 none)
        int index;
        int32_t step;
    } cases[] = {{0, 0, 4}, {69, 1, 40}, {69, 2, 400}, {71, 1, 40}, {70, 0, 4}};
    int32_t at = card.position(0);
    for (const auto& c : cases) {
        if (c.code) key(c.code);
        EXPECT_EQ(card.memory()[PANEL] & 3, c.index);
        key(76);
        key(12); // the release does not cut an increment short
        settle();
        at += c.step;
        EXPECT_EQ(card.position(0), at) << "index " << c.index;
    }
    key(77); // minus
    key(13);
    settle();
    EXPECT_EQ(card.position(0), at - 4);
}

TEST_F(SimManualTest, JogStopsAtTheSoftLimit) {
    std::vector<uint8_t> limits(96, 0);
    limits[0] = 5;
    put_f32(limits, 16, -0.1f); // X: -0.1 .. 0.25 in
    put_f32(limits, 20, 0.25f);
    send(limits);
    run(2);
    key(76);
    run(1000);
    // Stopped there with the soft-limit code and the axis.
    EXPECT_EQ(card.memory()[CARD_STATE], 15);
    EXPECT_EQ(card.memory()[DETAIL], 0);
    key(12);
    settle();
    EXPECT_EQ(card.position(0), 10000);
    // A jog back leaves the stop; an increment toward the limit ends there.
    key(77);
    run(20);
    EXPECT_NE(card.memory()[CARD_STATE], 15);
    key(13);
    settle();
    key(73); // incremental
    key(69);
    key(69);
    key(69); // x1000: 4000 counts
    const int32_t back = card.position(0);
    ASSERT_GT(back, 10000 - 4000);
    key(76);
    key(12);
    settle();
    EXPECT_EQ(card.position(0), 10000);
    EXPECT_EQ(card.memory()[CARD_STATE], 15);
}

TEST_F(SimManualTest, KeyPressedWhileTheLastJogSlowsDownJogsItsAxis) {
    // Left held, then Down: the control releases Left and presses Down.
    key(77);
    run(300);
    key(13);
    key(79);
    run(400);
    key(15);
    settle();
    EXPECT_LT(card.position(0), 0);
    EXPECT_LT(card.position(1), -1000);
    // Down let go before the X jog came to rest: Y does not move.
    key(76);
    run(300);
    const int32_t y = card.position(1);
    key(12);
    key(78);
    key(14);
    settle();
    EXPECT_EQ(card.position(1), y);
}

TEST_F(SimManualTest, HomeSearchRepeatsUntilTheSwitchShifts) {
    const int32_t first = home_x();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 8000); // within one revolution of the switch
    const int32_t home_world = card.world_position(0);
    EXPECT_EQ(home_world % 8000, 0); // on an index mark
    zero_x();
    EXPECT_EQ(card.position(0), 0);
    EXPECT_EQ(card.world_position(0), home_world);

    key(76); // away from home, then home again
    run(700);
    key(12);
    settle();
    EXPECT_EQ(home_x(), first);
    EXPECT_EQ(card.world_position(0), home_world);
    EXPECT_EQ(card.position(0), 0); // machine zero found again

    card.set_home_switch_shift(0, 2500);
    const int32_t shifted = home_x();
    EXPECT_GT(std::abs(shifted - first), 2000);
    EXPECT_NE(card.world_position(0), home_world);
}

TEST_F(SimManualTest, SeekOnTheSwitchEndsAtOnceAndTheSearchIsBounded) {
    send(home_record(5, 0, true));
    settle();
    const int32_t on_switch = card.position(0);
    send(home_record(5, 0, true, 0, 5));
    run(3);
    EXPECT_EQ(card.position(0), on_switch);
    EXPECT_EQ(card.memory()[SYNC_ID], 5);
    // An index search limited to 100 counts stops there.
    send(home_record(7, 1, true, 1));
    settle();
    EXPECT_GE(card.position(1), -100);
}

TEST_F(SimManualTest, HandwheelDrivesItsAxisWithinItsLimitsAndCountsStops) {
    sim::THandwheelPort& port = card.handwheel_port();
    {
        std::lock_guard<std::mutex> g(port.lock);
        put_word(port.table, 0, 0, 3); // axis 3's encoder drives X
        put_word(port.table, 0, 1, 0);
        put_word(port.table, 0, 2, 1); // one count of X per two of the wheel
        put_word(port.table, 0, 3, 2);
        put_word(port.table, 0, 6, card.position(3));
        put_word(port.table, 0, 7, card.position(0));
        put_word(port.table, 0, 10, -1000);
        put_word(port.table, 0, 11, 3000);
    }
    card.turn_handwheel(3, 1000);
    run(2);
    EXPECT_EQ(card.position(0), 500);
    card.turn_handwheel(3, 9000);
    run(2);
    EXPECT_EQ(card.position(0), 3000);
    card.turn_handwheel(3, 100);
    run(2);
    {
        std::lock_guard<std::mutex> g(port.lock);
        EXPECT_EQ(get_word(port.table, 0, 12), 1); // one stop, however long it lasts
        put_word(port.table, 0, 0, -1);            // off
    }
    card.turn_handwheel(3, -20000);
    run(2);
    EXPECT_EQ(card.position(0), 3000);
}

} // namespace

// The simulated card's servo model: following error and PID output of a
// moving axis, gravity held by the integral, the tight spot in the sum,
// stall detection, the full-effort step and the data capture through the
// ring.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sim/tests/sim_card_fixture.h"

namespace {

using namespace sim_test;

constexpr int JOG_KEY = 966, CARD_STATE = 1013;

int16_t get_i16(const uint8_t* m, int off) {
    return int16_t(m[off] | m[off + 1] << 8);
}

class SimServoTest : public SimCardTest {
  protected:
    void SetUp() override {
        // 40000 counts/in, slow 6 in/min, fast 60 in/min, maximum 120 in/min
        // in 0.1 s; gains Kp 1, Ki 1/256, Kd 15, limit 32000.
        send_axes(40000.0f, 6, 60, 120, 0.1f);
        sim::TSimCard::TServoPlant z;
        z.gravity = 20;
        card.set_servo_plant(2, z);
        send_pid(1, 1, 0);
        run(5);
    }
    void send_pid(int axis, int density, int type, int kg = 0, int kv1 = 0) {
        std::vector<uint8_t> pid(96, 0);
        pid[0] = 8;
        pid[1] = uint8_t(axis);
        pid[2] = uint8_t(((density - 1) & 0x1F) | type << 5);
        for (int a = 0; a < 5; ++a) {
            put_i16(pid, 16 + 16 * a, 256);
            put_i16(pid, 18 + 16 * a, 32000);
            put_i16(pid, 20 + 16 * a, kg);
            put_i16(pid, 22 + 16 * a, 256);
            put_i16(pid, 24 + 16 * a, kv1);
            put_i16(pid, 26 + 16 * a, 3840);
        }
        send(pid);
    }
};

// A fast jog of X lags behind its command by what the friction asks of the
// proportional gain; the reported position stays the commanded one, and the
// status block carries the live error and output.
TEST_F(SimServoTest, MovingAxisShowsFollowingErrorAndOutput) {
    card.memory()[JOG_KEY] = 76; // X plus, continuous fast
    run(30);
    const uint8_t* m = card.memory();
    EXPECT_GT(card.following_error(0), 5); // lagging while it speeds up
    EXPECT_EQ(get_i16(m, 904), card.following_error(0));
    // At 60 in/min (10 counts a tick) the output carries the Coulomb and the
    // viscous friction, the integral having taken over from the error.
    run(1000);
    EXPECT_NEAR(card.pid_output(0), 8 + 0.3 * 10, 3);
    EXPECT_EQ(int(m[910]) - 128, card.pid_output(0));
    EXPECT_GT(card.pid_sum(0), 2000); // about 11 x 256
    EXPECT_NEAR(card.actual_position(0), card.position(0), 15.0);
    card.memory()[JOG_KEY] = 12;
    run(3000);
    EXPECT_NEAR(card.actual_position(0), card.position(0), 2.0);
}

// Z at rest carries its weight in the integral sum: about gravity x 65536 /
// Ki, and the error settles back to (almost) nothing.
TEST_F(SimServoTest, GravityIsHeldByTheIntegral) {
    run(20000);
    // Static friction holds what the output leaves of the weight.
    EXPECT_GE(card.pid_output(2), 20 - 8);
    EXPECT_LE(card.pid_output(2), 20 + 8);
    EXPECT_GT(card.pid_sum(2), 2500);
    EXPECT_LE(std::abs(card.following_error(2)), 2);
}

// Without gains (no PID record, or Kp 0) the axis follows its command
// exactly: fixtures that send no gains see the card they always saw.
TEST(SimServoIdeal, NoGainsFollowExactly) {
    sim::TSimCard card(true);
    uint32_t now = 0;
    card.memory()[JOG_KEY] = 76;
    for (int i = 0; i < 500; ++i)
        card.step(++now);
    EXPECT_EQ(card.following_error(0), 0);
    EXPECT_EQ(card.memory()[910], 128);
}

// A full-effort step with stall detection on stops the card with a fault;
// with it off the axis runs to the target at its saturated speed.
TEST_F(SimServoTest, FullEffortStepAndStallDetection) {
    auto step = [&](int32_t target) {
        std::vector<uint8_t> r(32, 0);
        r[0] = 10;
        r[1] = 12;
        r[11] = 0;
        put_i16(r, 12, 3);
        for (int i = 0; i < 4; ++i)
            r[16 + i] = uint8_t(uint32_t(target) >> (8 * i));
        send(r);
    };
    function(20);
    step(30000);
    run(200);
    EXPECT_EQ(card.memory()[CARD_STATE], 6);
    function(2);
    function(21);
    const double from = card.actual_position(0);
    step(int32_t(from) + 30000);
    run(2000);
    EXPECT_NEAR(card.actual_position(0), from + 30000, 3);
    EXPECT_EQ(card.memory()[CARD_STATE], 1);
}

// The collection: the PID record names axis 1, density 2, type 0; the
// records start with the motion, come through the ring after function 3
// with stamps two ticks apart, and the card ends in state 7 once the 2000th
// is taken.
TEST_F(SimServoTest, CaptureComesThroughTheRing) {
    send_pid(1, 2, 0);
    run(2);
    card.memory()[JOG_KEY] = 76;
    run(50);
    function(3);
    EXPECT_EQ(card.memory()[CARD_STATE], 0);
    std::vector<std::vector<uint8_t>> got;
    uint8_t* m = card.memory();
    for (int ms = 0; ms < 5000 && got.size() < 2000; ++ms) {
        while (m[RING_READ] != m[RING_WRITE] && got.size() < 2000) {
            int r = m[RING_READ] * 16;
            got.emplace_back(m + r, m + r + 16);
            m[RING_READ] = uint8_t((r + 16) % 896 / 16);
        }
        run(1);
    }
    card.memory()[JOG_KEY] = 12;
    run(200);
    ASSERT_EQ(got.size(), 2000u) << card.capture_count() << " " << card.capture_sent();
    EXPECT_EQ(card.memory()[CARD_STATE], 7);
    for (size_t i = 1; i < got.size(); ++i) {
        const uint16_t t0 = uint16_t(got[i - 1][10] | got[i - 1][11] << 8);
        const uint16_t t1 = uint16_t(got[i][10] | got[i][11] << 8);
        ASSERT_EQ(uint16_t(t1 - t0), 2) << i;
    }
    // Word 0 is the following error; position - error is where the motor is.
    const auto& last = got.back();
    const int32_t pos = int32_t(last[12] | last[13] << 8 | last[14] << 16 | uint32_t(last[15]) << 24);
    EXPECT_GT(pos, 0);
    int most = 0;
    for (const auto& r : got)
        most = std::max(most, int(int16_t(r[0] | r[1] << 8)));
    EXPECT_GT(most, 5); // the lag while the jog speeds up
    EXPECT_EQ(card.capture_sent(), 2000);
}

// The tight spot: with the friction gains off, the integral sum that keeps
// a slow move going is larger at the spot than away from it.
TEST_F(SimServoTest, TightSpotRaisesTheSum) {
    card.set_tight_spot(0, 4000, 1500, 30);
    card.memory()[JOG_KEY] = 74; // slow
    run(2);
    card.memory()[JOG_KEY] = 76;
    int at_spot = 0, away = 0;
    for (int ms = 0; ms < 4000; ++ms) {
        run(1);
        const double x = card.actual_position(0);
        if (std::fabs(x - 4000) < 200) at_spot = std::max<int>(at_spot, card.pid_sum(0));
        if (std::fabs(x - 12000) < 200) away = std::max<int>(away, card.pid_sum(0));
    }
    EXPECT_GT(at_spot, away + 5000);
}

} // namespace

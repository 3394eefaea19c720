// The simulated card's probe stop against its probe world, the tool setter
// and the tool changer.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sim/tests/sim_card_fixture.h"

namespace {

using namespace sim_test;

constexpr int CARD_STATE = 1013, TOOL_NUMBER = 983;
constexpr double CPU = 40000.0;

class SimProbeTest : public SimCardTest {
  protected:
    void SetUp() override {
        now = 1000;
        send_axes(float(CPU), 0, 0, 120, 0.1f);
        run(5);
    }
    void arm(int input, int flags) {
        std::vector<uint8_t> r(16, 0);
        r[0] = 7;
        r[1] = 17;
        r[12] = uint8_t(input);
        r[13] = uint8_t(flags);
        r[15] = 255;
        send(r);
        run(1);
    }
    // A move by whole counts at a feed in units per minute.
    void move(double dx, double dy, double dz, double feed) {
        std::vector<uint8_t> r(32, 0);
        r[0] = 10;
        r[1] = 14;
        const double d[3] = {dx, dy, dz};
        int k = 0;
        for (int a = 0; a < 3; ++a) {
            put_i16(r, 14 + 2 * a, int(std::lround(d[a] * CPU)));
            if (std::fabs(d[a]) > std::fabs(d[k])) k = a;
        }
        r[11] = uint8_t(k | 8);
        // counts of the dominant axis per 1/480 minute
        put_i16(r, 4, int(std::lround(feed * CPU / 480.0 * std::fabs(d[k]) /
                                      std::hypot(std::hypot(d[0], d[1]), d[2]))));
        send(r);
    }
    double at(int axis) const { return card.position(axis) / CPU; }
};

// A wall at X 0.5 and a 0.125 tip: a probe armed on contact stops with its
// centre one radius short of the wall, in state 12, and drops the rest of
// the motion; function 6 keeps 12 and function 1 leaves it.
TEST_F(SimProbeTest, ArmedProbeStopsAtTheTripPointInState12AndDropsTheRest) {
    ASSERT_TRUE(card.probe_world().load_text("tip 0.125\ninputs 15 0 0\n"
                                             "box solid 1.5 0 1 5 0 -2 2\n"));
    arm(15, 0);
    EXPECT_TRUE(card.probe_armed());
    move(0.7, 0, 0, 2.0); // toward the wall
    move(0.1, 0, 0, 2.0); // and more behind it
    run(40000);
    EXPECT_EQ(card.memory()[CARD_STATE], 12);
    EXPECT_NEAR(at(0), 0.5 - 0.0625, 1.0 / CPU);
    EXPECT_FALSE(card.probe_armed());
    EXPECT_EQ(card.probe_trips(), 1);
    function(6);
    run(5);
    EXPECT_EQ(card.memory()[CARD_STATE], 12);
    const double stopped = at(0);
    function(1);
    run(2000);
    EXPECT_EQ(card.memory()[CARD_STATE], 0);
    EXPECT_EQ(at(0), stopped); // the dropped moves never run
}

// The control copying the status block (its flag 896 set) while the probe
// trips: the card leaves that block, and the information block with it, so
// the control never reads the stop next to the positions from before it;
// both come at the card's next service round once the flag is down.
TEST_F(SimProbeTest, AStopIsNotReportedBeforeThePositionsThatGoWithIt) {
    ASSERT_TRUE(card.probe_world().load_text("tip 0.125\ninputs 15 0 0\n"
                                             "box solid 1.5 0 1 5 0 -2 2\n"));
    arm(15, 0);
    move(0.7, 0, 0, 60.0);
    uint8_t* m = card.memory();
    auto published_x = [&] {
        return int32_t(uint32_t(m[900]) | uint32_t(m[901]) << 8 | uint32_t(m[902]) << 16 |
                       uint32_t(m[903]) << 24) /
               CPU;
    };
    // Moving: the control holds the status block over the step of the trip.
    run(300);
    ASSERT_EQ(m[CARD_STATE], 0);
    const double before = published_x();
    ASSERT_GT(before, 0.05);
    m[896] = 1;
    card.step(now += 1000);
    ASSERT_EQ(card.card_state(), 12);
    EXPECT_EQ(published_x(), before);
    EXPECT_EQ(m[CARD_STATE], 0) << "the stop is not shown before its positions";
    // The flag down: the next round writes both.
    m[896] = 0;
    card.service();
    EXPECT_EQ(m[CARD_STATE], 12);
    EXPECT_NEAR(published_x(), 0.5 - 0.0625, 1.0 / CPU);
    // The information block alone held: the positions go ahead of it.
    function(1);
    ASSERT_EQ(m[CARD_STATE], 0);
    m[1000] = 1;
    arm(15, 0); // still touching: it stops at once
    EXPECT_EQ(card.card_state(), 12);
    EXPECT_EQ(m[CARD_STATE], 0);
    m[1000] = 0;
    card.service();
    EXPECT_EQ(m[CARD_STATE], 12);
}

// Arming while the probe already touches stops at once; arming on release
// (flags bit 0) stops the move that leaves the surface where the tip clears it.
TEST_F(SimProbeTest, ArmingInTheStopConditionStopsAtOnceAndReleaseStopsLeaving) {
    ASSERT_TRUE(card.probe_world().load_text("tip 0.2\ninputs 15 0 0\n"
                                             "plane 0 0 -0.1 0 0 1\n"));
    EXPECT_EQ(card.input_level(15), 1); // the tip's centre is 0.1 above the plane
    arm(15, 0);
    EXPECT_EQ(card.memory()[CARD_STATE], 12);
    function(1);
    arm(15, 1);
    EXPECT_EQ(card.memory()[CARD_STATE], 0);
    move(0, 0, 0.5, 2.0);
    run(20000);
    EXPECT_EQ(card.memory()[CARD_STATE], 12);
    EXPECT_NEAR(at(2), 0.0, 1.0 / CPU);
    EXPECT_EQ(card.input_level(15), 0); // it stands where the tip just cleared
}

// A stuck probe never releases; unsticking it during an armed wait stops
// the card without any motion. The probe-present input reads 1 when missing.
TEST_F(SimProbeTest, StuckProbeHoldsUntilFreedAndPresentInputFollows) {
    ASSERT_TRUE(card.probe_world().load_text("inputs 15 0 16\n"));
    card.probe_world().probe_stuck = true;
    arm(15, 1);
    run(100);
    EXPECT_NE(card.memory()[CARD_STATE], 12);
    card.probe_world().probe_stuck = false;
    run(2);
    EXPECT_EQ(card.memory()[CARD_STATE], 12);
    EXPECT_EQ(card.memory()[968 + 1] & 0x80, 0); // bit 16: the probe is there
    card.probe_world().probe_present = false;
    run(1);
    EXPECT_EQ(card.memory()[968 + 1] & 0x80, 0x80);
}

// The tool setter trips at its height plus the true length of the tool in
// the spindle, on its own input; the same touch with another tool differs
// by the difference of the lengths.
TEST_F(SimProbeTest, SetterTripsAtHeightPlusTrueLength) {
    ASSERT_TRUE(card.probe_world().load_text("inputs 15 17 0\nsetter 0 0 0 -3\n"
                                             "tool 1 2.6\ntool 2 2.75\n"));
    for (int tool : {1, 2}) {
        SCOPED_TRACE(tool);
        card.tool_changer().spindle = tool;
        arm(17, 0);
        move(0, 0, -0.6, 4.0);
        run(60000);
        EXPECT_EQ(card.memory()[CARD_STATE], 12);
        EXPECT_NEAR(at(2), -3.0 + card.probe_world().true_length(tool), 1.0 / CPU);
        function(1);
        move(0, 0, -at(2), 50.0);
        run(5000);
    }
}

// Noise: touches of the same surface scatter within the amplitude and
// repeat exactly with the same seed.
TEST_F(SimProbeTest, NoiseIsBoundedAndSeeded) {
    auto touches = [this](uint32_t seed) {
        card.probe_world().load_text("tip 0.1\ninputs 15 0 0\nnoise 0.001 " +
                                     std::to_string(seed) + "\nplane 0.5 0 0 -1 0 0\n");
        std::vector<double> out;
        for (int i = 0; i < 5; ++i) {
            arm(15, 0);
            move(0.7, 0, 0, 5.0);
            run(30000);
            out.push_back(at(0));
            function(1);
            move(-at(0), 0, 0, 50.0);
            run(3000);
        }
        return out;
    };
    const std::vector<double> a = touches(7), b = touches(7);
    EXPECT_EQ(a, b);
    double low = 1e9, high = -1e9;
    for (double x : a) {
        EXPECT_NEAR(x, 0.45, 0.001 + 1.0 / CPU);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    EXPECT_GT(high - low, 0.0);
}

// Lag: touches at or below the lag's feed stop where the tip trips; faster
// ones stop beyond it by a seeded amount that grows with the feed.
TEST_F(SimProbeTest, TripLagGrowsWithTheFeed) {
    auto spread = [this](double feed, double* farthest) {
        card.probe_world().load_text(
            "tip 0.1\ninputs 15 0 0\nlag 2 0.01 5\nplane 0.5 0 0 -1 0 0\n");
        double low = 1e9, high = -1e9;
        for (int i = 0; i < 8; ++i) {
            arm(15, 0);
            move(0.7, 0, 0, feed);
            run(60000);
            low = std::min(low, at(0));
            high = std::max(high, at(0));
            function(1);
            move(-at(0), 0, 0, 50.0);
            run(3000);
        }
        *farthest = high;
        return high - low;
    };
    double far_slow = 0, far_mid = 0, far_fast = 0;
    EXPECT_LE(spread(1.5, &far_slow), 2.0 / CPU);
    EXPECT_NEAR(far_slow, 0.45, 2.0 / CPU);
    const double mid = spread(6, &far_mid), fast = spread(20, &far_fast);
    EXPECT_GT(mid, 4.0 / CPU);
    EXPECT_GT(fast, mid);
    EXPECT_LE(far_fast, 0.45 + 0.01 * 18 + 2.0 / CPU);
    // Seeded: the same world gives the same touches.
    double again = 0;
    EXPECT_DOUBLE_EQ(spread(20, &again), fast);
    EXPECT_DOUBLE_EQ(again, far_fast);
}

// Geometry of the shapes: a bore, a boss, a turned box, the ball on the
// rotary axis. Distances at points of known answer.
TEST_F(SimProbeTest, ShapeDistancesMatchTheirGeometry) {
    sim::TProbeWorld w;
    ASSERT_TRUE(w.load_text("box solid 0 0 2 2 0 -1 0\ncylinder hole 0.3 -0.2 0.5 -2 1\n"));
    const double in_bore[3] = {0.3 + 0.1, -0.2, -0.5};
    EXPECT_NEAR(w.distance(in_bore, 0), 0.4, 1e-12);
    const double above[3] = {1.5, 1.5, 0.25};
    EXPECT_NEAR(w.distance(above, 0), 0.25, 1e-12);
    ASSERT_TRUE(w.load_text("box solid 0 0 1 0.5 30 -1 0\n"));
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const double beside[3] = {1.2 * c, 1.2 * s, -0.5}; // 0.2 beyond the turned end
    EXPECT_NEAR(w.distance(beside, 0), 0.2, 1e-12);
    ASSERT_TRUE(w.load_text("ball 0 0 2 0.5 rotary 0 0\n"));
    const double turned[3] = {0, -2, 0}; // the ball after A = 90
    EXPECT_NEAR(w.distance(turned, 90), -0.5, 1e-9);
    std::string error;
    EXPECT_FALSE(w.load_text("box solid 1 2\n", &error));
    EXPECT_EQ(error.rfind("line 1", 0), 0u);
    EXPECT_FALSE(w.load_text("tip 0.1\nwall 1\n", &error));
    EXPECT_TRUE(w.shapes().empty());
}

// A height field: the top of each cell, the vertical wall of a step between
// two cells, far points, a field turned with the rotary axis, bad input.
TEST_F(SimProbeTest, SurfaceHasStepsAndVerticalWalls) {
    sim::TProbeWorld w;
    // 3 x 2 cells of 0.5 from (1, 1): row 0 at -1, -1, -0.5; row 1 at -1, -0.8, -0.5.
    ASSERT_TRUE(w.load_text("surface 1 1 0.5 3 2 -2 -1 -1 -0.5 \\\n -1 -0.8 -0.5\n"));
    const struct {
        double p[3], a, d;
    } cases[] = {
        {{1.25, 1.25, -0.7}, 0, 0.3},   // above cell (0, 0)
        {{1.75, 1.75, -0.7}, 0, 0.1},   // above cell (1, 1)
        {{1.9, 1.25, -0.7}, 0, 0.1},    // beside the step's wall at X 2
        {{2.25, 1.25, -1.2}, 0, -0.25}, // inside the high cell, nearest its wall
        {{1.25, 0.5, -1.0}, 0, 0.5},    // in front of the field
        {{5.0, 1.5, -1.0}, 0, 2.5},     // far beside it
    };
    for (const auto& c : cases)
        EXPECT_NEAR(w.distance(c.p, c.a), c.d, 1e-12) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    // Turned by A = 90 about Y 0 Z 0: the cell at Y 1..1.5 with top -1 now
    // lies at Z 1..1.5 with its top face toward -Y, at Y 1.
    ASSERT_TRUE(w.load_text("surface 1 1 0.5 1 1 -2 -1 rotary 0 0\n"));
    const double turned[3] = {1.25, 0.7, 1.25};
    EXPECT_NEAR(w.distance(turned, 90), 0.3, 1e-9);
    std::string error;
    EXPECT_FALSE(w.load_text("surface 0 0 0.5 2 2 -1 0 0 0\n", &error));
    EXPECT_FALSE(w.load_text("surface 0 0 0 1 1 -1 0\n", &error));
}

// The changer: M18 takes the PLC's start values, M6 (record 7 / 11 of M
// code 6) turns the carousel to the record's bin and puts the tool there in
// the spindle, the old tool back in its bin; a fault refuses with state 6.
TEST_F(SimProbeTest, ToolChangerInitialisesChangesAndFaults) {
    int32_t start[4] = {0, 1, 12, 1};
    card.tool_changer().start_values = start;
    std::vector<uint8_t> m18(16, 0);
    m18[0] = 7;
    m18[1] = 2;
    m18[15] = 18;
    send(m18);
    run(2);
    const sim::TSimToolChanger& atc = card.tool_changer();
    EXPECT_EQ(atc.initialisations, 1);
    EXPECT_EQ(atc.bins, 12);
    EXPECT_EQ(atc.spindle, 1);
    EXPECT_EQ(atc.bin_tool[1], 0);
    EXPECT_EQ(card.memory()[TOOL_NUMBER], 1);
    std::vector<uint8_t> m6(16, 0);
    m6[0] = 7;
    m6[1] = 11;
    m6[14] = 3;
    m6[15] = 6;
    send(m6);
    run(2);
    EXPECT_EQ(card.memory()[CARD_STATE], 10); // the change holds the records behind it
    run(400);
    EXPECT_EQ(card.memory()[CARD_STATE], 0);
    EXPECT_EQ(atc.spindle, 3);
    EXPECT_EQ(atc.bin_tool[1], 1);
    EXPECT_EQ(atc.bin_tool[3], 0);
    EXPECT_EQ(card.memory()[TOOL_NUMBER], 3);
    // The PLC reports the tool in two BCD digits: T12 reads 0x12.
    m6[14] = 12;
    send(m6);
    run(400);
    EXPECT_EQ(atc.spindle, 12);
    EXPECT_EQ(card.memory()[TOOL_NUMBER], 0x12);
    // A missed change runs its time but leaves the spindle's tool and the
    // bins; the change after it is carried out.
    card.tool_changer().misses = 1;
    m6[14] = 3;
    send(m6);
    run(2);
    EXPECT_EQ(card.memory()[CARD_STATE], 10);
    run(400);
    EXPECT_EQ(card.memory()[CARD_STATE], 0);
    EXPECT_EQ(atc.spindle, 12);
    EXPECT_EQ(atc.bin_tool[3], 3);
    EXPECT_EQ(card.memory()[TOOL_NUMBER], 0x12);
    EXPECT_EQ(atc.misses, 0);
    send(m6);
    run(400);
    EXPECT_EQ(atc.spindle, 3);
    card.tool_changer().fault = true;
    run(1);
    EXPECT_EQ(card.memory()[968 + 10 + 9] & 4, 4); // PLC bit 155
    m6[14] = 5;
    send(m6);
    run(2);
    EXPECT_EQ(card.memory()[CARD_STATE], 6);
    EXPECT_EQ(atc.spindle, 3);
}

} // namespace

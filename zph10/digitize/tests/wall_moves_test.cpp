// The wall climb on the simulated card: a free move, a wall climbed with the
// growing raises, and a climb that steps back along its approach.
#include "zph10/probing/tests/probing_fixture.h"
#include "zph10/executive/job_run.h"

#include "zph10/digitize/grid_settings.h"
#include "zph10/digitize/wall_moves.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/geometry/geometry.h"

namespace {

using probing_test::ProbingTest;

class WallClimbTest : public ProbingTest {
  protected:
    void SetUp() override {
        ProbingTest::SetUp();
        saved = digitize;
        digitize.x_step = 0.25;
        digitize.y_step = 0.25;
        digitize.z_step_up = 0.1;
        digitize.probe_diam = TIP;
        wall_climb_count = 0;
    }
    void TearDown() override {
        digitize = saved;
        ProbingTest::TearDown();
    }
    digitize_t saved;
    static constexpr double TIP = probing_test::TIP;
};

TEST_F(WallClimbTest, FreeMoveReachesTheTargetWithoutRaising) {
    world("box solid 5 5 0.5 0.5 0 -2 -1\n");
    go(0, 0, 0);
    begin();
    double target[5] = {1, 0.5, 0, 0, 0};
    int status = -1;
    probe_wall_climb(target, 1.0, 0.05, &status);
    end();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(wall_climb_count, 0);
    EXPECT_NEAR(at(0), 1, 2 * probing_test::COUNT);
    EXPECT_NEAR(at(2), 0, 2 * probing_test::COUNT);
}

// A wall 0.3 high in the way: raises of 0.075, 0.1125, 0.16875 and 0.2
// (capped at twice the first lift) carry the tip over it, at any heading.
TEST_F(WallClimbTest, WallIsClimbedWithGrowingRaises) {
    for (double heading : {0.0, 90.0, 180.0, 225.0}) {
        SCOPED_TRACE(heading);
        const double c = std::cos(heading * M_PI / 180), s = std::sin(heading * M_PI / 180);
        // A wall across the heading 0.5 ahead, 0.3 high, 0.2 thick.
        char w[200];
        std::snprintf(w, sizeof w, "box solid %.6f %.6f 0.1 2 %.6f -2 0.3\n", 2 + 0.6 * c, 2 + 0.6 * s,
                      heading);
        world(w);
        go(2, 2, 0);
        wall_climb_count = 0;
        begin();
        double target[5] = {2 + 1.5 * c, 2 + 1.5 * s, 0, 0, 0};
        int status = -1;
        probe_wall_climb(target, 1.0, 0.05, &status);
        end();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(wall_climb_count, 4);
        EXPECT_NEAR(target[2], 0.075 + 0.1125 + 0.16875 + 0.2, 1e-9);
        EXPECT_NEAR(at(0), 2 + 1.5 * c, 2 * probing_test::COUNT);
        EXPECT_NEAR(at(1), 2 + 1.5 * s, 2 * probing_test::COUNT);
        EXPECT_NEAR(at(2), target[2], 2 * probing_test::COUNT);
    }
}

TEST_F(WallClimbTest, ClimbMoveGivesUpAfterFiveTouches) {
    world("box solid 1 0 0.1 2 0 -2 3\n");
    go(0, 0, 0);
    begin();
    const double target[5] = {2, 0, 0, 0, 0};
    int status = -1;
    probe_climb_move(target, &status);
    end();
    EXPECT_EQ(status, WALL_TOUCHED_FIVE_TIMES);
    // It stays at the fifth touch: the tip one radius short of the wall.
    EXPECT_NEAR(at(0), 0.9 - TIP / 2, 0.002);
}

} // namespace

// The fractions of the tolerance the judge and the trimming work to, each
// held where loosening it lets a fault through.
#include "zph10/geometry/reach_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double R = 0.1, TOL = 0.0005;

tg_path_piece line(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y1}, false, {0, 0}, false, 0};
}

} // namespace

// A floor wall cut by two steps along its offset with a gap between them
// that leaves a stretch of the wall a little wider than the judge's finest
// step (a sixteenth of the tolerance) farther than the radius plus the
// tolerance from both: wherever the stretch lies between the wall's
// samples, the judge refines down to it and finds it left. Refined only to
// an eighth, some of the stretches fall between two samples and pass.
TEST(ReachFractions, AStretchLeftWiderThanTheFinestStepIsFoundWhereverItLies) {
    const std::vector<tg_reach_wall> floor = {{line(0, 0, 1, 0), R, true, false, 0, 0}};
    // A step's end covers the wall out to this far along it.
    const double reach = std::sqrt((R + TOL) * (R + TOL) - R * R);
    const double left = 1.15 * TOL / 16;
    int found = 0, tried = 0;
    for (double a = 0.3; a < 0.33; a += 0.00071, ++tried) {
        const double b = a + 2 * reach + left;
        const std::vector<tg_reach_step> path = {{line(0, R, a, R), 0, 0}, {line(b, R, 1, R), 0, 0}};
        tg_reach_fault fault{};
        if (!tg_path_reaches_walls(path.data(), path.size(), floor.data(), floor.size(), TOL, &fault)) {
            EXPECT_FALSE(fault.gouge);
            EXPECT_GT(fault.at.x, a + reach);
            EXPECT_LT(fault.at.x, b - reach);
            ++found;
        }
    }
    EXPECT_EQ(found, tried);
}

// A short step along a floor wall nearer it than the check's limit by a
// hair (a fraction of the rounding guard): the pair is measured exactly,
// not passed over as plainly apart, and the step gouges. With the guard
// taken off the limit instead of given past it, the step's bound lies
// past the limit less the guard, and the gouge goes through.
TEST(ReachFractions, AStepNearerThanTheLimitByLessThanTheRoundingGuardGouges) {
    const std::vector<tg_reach_wall> floor = {{line(0, 0, 1, 0), R, true, false, 0, 0}};
    const double limit = R - TG_GOUGE_FRACTION * TOL;
    for (const double hair : {0.5e-3, 0.05e-3}) {
        SCOPED_TRACE(hair);
        const double y = limit - hair * TOL;
        const std::vector<tg_reach_step> path = {{line(0.5, y, 0.5 + 1e-7, y), 0, 0}};
        tg_reach_fault fault{};
        EXPECT_FALSE(tg_path_reaches_walls(path.data(), path.size(), floor.data(), floor.size(), TOL, &fault));
        EXPECT_TRUE(fault.gouge);
        EXPECT_NEAR(fault.distance, y, 1e-12);
    }
}

// A slot narrower than the tool by five thousandths of the tolerance, its
// floor three radii down, passed over by a path along the top: a disc on
// the floor crosses both sides by more than a rounding, so the floor is
// not owed and the path passes. Counted as touching up to four thousandths
// a side, the disc fits, and the floor is left.
TEST(ReachFractions, AFloorOnlyADiscCrossingTheSidesReachesIsNotOwed) {
    const double h = R - 2.5e-3 * TOL, depth = 3 * R;
    const std::vector<tg_reach_wall> slot = {
        {line(-1, 0, -h, 0), R, true, false, 0, 0},          {line(-h, 0, -h, -depth), R, true, false, 0, 0},
        {line(-h, -depth, h, -depth), R, true, false, 0, 0}, {line(h, -depth, h, 0), R, true, false, 0, 0},
        {line(h, 0, 1, 0), R, true, false, 0, 0}};
    const std::vector<tg_reach_step> path = {{line(-1, R, 1, R), 0, 0}};
    tg_reach_fault fault{};
    EXPECT_TRUE(tg_path_reaches_walls(path.data(), path.size(), slot.data(), slot.size(), TOL, &fault))
        << "wall " << fault.wall << " at " << fault.at.x << "," << fault.at.y;
}

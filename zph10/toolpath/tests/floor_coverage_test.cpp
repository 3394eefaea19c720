// The floor measure on its own: a square floor swept by straight passes of
// one tool, laid so that a known strip or square is left between them. What
// is left wider than the round-off and the rings' cusps is counted, in
// inches and millimetres; what the passes sweep, and gaps within the
// tolerance, are not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zph10/geometry/path_clearance.h"
#include "zph10/toolpath/floor_coverage.h"

namespace {

tg_path_piece line(double x0, double y0, double x1, double y1) {
    tg_path_piece p{};
    p.start = {x0, y0};
    p.end = {x1, y1};
    return p;
}

// A square floor of side 2 * half about the origin.
std::vector<floor_outline> square_floor(double half) {
    floor_outline o;
    o.pieces = {line(-half, -half, half, -half), line(half, -half, half, half), line(half, half, -half, half),
                line(-half, half, -half, -half)};
    return {o};
}

// The positions of parallel passes of radius r across a floor of half-width
// `half`, a stepover of 1.5 r apart, that sweep everything but a band `gap`
// wide about 0 (none when gap is 0).
std::vector<double> pass_positions(double half, double r, double gap) {
    std::vector<double> at;
    const double edge = half - r;
    for (double y = gap / 2 + r; y < edge; y += 1.5 * r) at.push_back(y), at.push_back(-y);
    at.push_back(edge), at.push_back(-edge);
    return at;
}

// A ring round the walls at the radius, then passes along x (and along y
// when `both`) at those positions, each from ring to ring.
std::vector<floor_cut> passes(double half, double r, double gap, bool both) {
    const double e = half - r;
    std::vector<floor_cut> cuts{{line(-e, -e, e, -e), r}, {line(e, -e, e, e), r}, {line(e, e, -e, e), r},
                                {line(-e, e, -e, -e), r}};
    for (const double y : pass_positions(half, r, gap)) {
        cuts.push_back({line(-(half - r), y, half - r, y), r});
        if (both) cuts.push_back({line(y, -(half - r), y, half - r), r});
    }
    return cuts;
}

struct gap_case {
    const char* name;
    double radius;   // inches
    double gap;      // inches; negative: that many times the radius
    bool both;       // a square left (passes both ways), else a strip
    bool counted;    // the floor left is owed
};

TEST(FloorCoverage, WhatIsLeftBetweenPassesIsCountedBeyondTheTolerance) {
    const gap_case cases[] = {
        {"passes that meet", 0.1, 0.0, false, false},
        {"a strip 0.3 r wide", 0.1, -0.3, false, true},
        {"a strip 0.3 r wide, large tool", 0.36, -0.3, false, true},
        {"a strip 0.15 r wide", 0.1, -0.15, false, true},
        {"a strip 0.005 wide, small tool", 0.03, 0.005, false, true},
        {"a strip 0.0032 wide, small tool: just wider than the slivers", 0.03, 0.0032, false, true},
        {"a strip 1.5 tolerances wide", 0.1, 0.00075, false, false},
        {"a speck 0.04 square", 0.1, 0.04, true, true},
        {"a speck 0.04 square, large tool", 0.36, 0.04, true, true},
        {"a speck 0.04 square, larger tool", 0.39, 0.04, true, true},
        {"a speck of the tolerance", 0.1, 0.0005, true, false},
    };
    for (const bool mm : {false, true}) {
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm), half = 1.0 * u;
        for (const gap_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mm ? " (mm)" : " (inch)"));
            const double r = c.radius * u, gap = (c.gap < 0 ? -c.gap * c.radius : c.gap) * u;
            const floor_left left = floor_uncut(square_floor(half), passes(half, r, gap, c.both), r, tol);
            if (!c.counted) {
                EXPECT_EQ(left.area, 0.0);
                continue;
            }
            EXPECT_GT(left.area, 0.0);
            // The point given lies in what is left, about the origin.
            EXPECT_LE(std::fabs(left.at.y), gap / 2);
            if (c.both) {
                EXPECT_LE(std::fabs(left.at.x), gap / 2);
            }
        }
    }
}

// No cut at all: the whole floor the tool reaches is left, however small.
TEST(FloorCoverage, AFloorWithNoCutIsLeftWhole) {
    for (const bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "mm" : "inch");
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm);
        // A square 0.0012 in wider than a 0.1 in tool.
        const double half = (0.05 + 0.0006) * u, r = 0.05 * u;
        const floor_left left = floor_uncut(square_floor(half), {}, r, tol);
        EXPECT_GT(left.area, 0.0);
        // A plunge in the middle sweeps all but the corners' slivers.
        const floor_left plunged = floor_uncut(square_floor(half), {{line(0, 0, 0, 0), r}}, r, tol);
        EXPECT_EQ(plunged.area, 0.0);
    }
}

} // namespace

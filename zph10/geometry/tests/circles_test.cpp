/*
 * Checks circle, arc and tangent routines by calling them with small cases worked out by hand and
 * then with random or scaled input. The random part does not compare with stored results: it
 * recomputes distances and sides from the returned centres and points with the helpers dist,
 * line_distance and side_of. The fixture supplies a tolerance of 0.0001 and a seeded generator,
 * and clears line normalisation after each test. Routines report through a return code, a solution
 * count and output slots, so a test looks at the count first and reads just the slots it covers.
 */
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/test_hooks.h"
#include "zph10/geometry/tolerance_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

constexpr double PI = 3.14159265358979323846;

// GoogleTest builds a fresh fixture for each test, so the generator restarts at the same seed and
// a test's samples do not depend on which tests ran before it.
class Circles : public ::testing::Test {
  protected:
    // The expected counts and error codes below rest on this tolerance; a radius of 0.00005, for
    // instance, is meant to fall under it.
    tg_tolerance_scope tol{0.0001};
    std::mt19937 gen{12345};
    // Calls inside a braced initialiser run left to right, so {uniform(..), uniform(..)} draws x
    // before y on each compiler. The distribution's algorithm is left to the standard library, so
    // the samples may still differ between platforms; checks on them must hold for other draws
    // too.
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    }
    // Runs after a failed ASSERT as well, so a test that stops early does not leave normalisation
    // on for the next one.
    void TearDown() override { geometry_test::clear_normalize(); }
};

double dist(double x1, double y1, double x2, double y2) {
    return std::hypot(x2 - x1, y2 - y1);
}

// Unsigned distance from p to the infinite line through the segment.
double line_distance(const tg_ls& ls, const tg_pnt& p) {
    // The cross product divided by the segment's length: for (-5, 0) to (5, 0) and the point (0,
    // 2) it is |10 * 2| / 10 = 2. A segment of zero length gives 0 / 0, a NaN that fails
    // EXPECT_NEAR, so callers must keep collapsed segments away from it.
    const double dx = ls.end.x - ls.start.x, dy = ls.end.y - ls.start.y;
    return std::fabs(dx * (p.y - ls.start.y) - dy * (p.x - ls.start.x)) / std::hypot(dx, dy);
}

// > 0 when p lies left of the segment seen from its start toward its end.
double side_of(const tg_ls& ls, double x, double y) {
    // The value grows with the segment's length, so only its sign is meaningful. For (0, 0) to (4,
    // 0) and the point (1, 2) it is 4 * 2 = 8, hence left.
    return (ls.end.x - ls.start.x) * (y - ls.start.y) - (ls.end.y - ls.start.y) * (x - ls.start.x);
}

} // namespace

// The three points lie on the unit circle around (1, 0): a at angle PI, b at PI / 2 and c at 0.
// The start angle therefore belongs to the first point and the end angle to the last, even though
// the start is the larger.
TEST_F(Circles, ArcThroughThreePoints) {
    const tg_pnt a = {0, 0}, b = {1, 1}, c = {2, 0};
    tg_arc arc;
    ASSERT_EQ(tg_arc_3pnts(&a, &b, &c, &arc), TG_OK);
    EXPECT_NEAR(arc.cx, 1.0, 1e-12);
    EXPECT_NEAR(arc.cy, 0.0, 1e-12);
    EXPECT_NEAR(arc.r, 1.0, 1e-12);
    EXPECT_NEAR(arc.start_angle, PI, 1e-9);
    EXPECT_NEAR(arc.end_angle, 0.0, 1e-9);
    EXPECT_EQ(arc.unit, TG_ARC_RADIANS);

    const tg_pnt d = {4, 0};
    EXPECT_EQ(tg_arc_3pnts(&a, &c, &d, &arc), TG_ERR_COLLINEAR);
    EXPECT_EQ(tg_get_error(), TG_ERR_COLLINEAR);

    for (int i = 0; i < 500; ++i) {
        const tg_pnt p[3] = {{uniform(-9, 9), uniform(-9, 9)},
                             {uniform(-9, 9), uniform(-9, 9)},
                             {uniform(-9, 9), uniform(-9, 9)}};
        // Triples that give no arc are passed over. Points close to a line give a huge circle, so
        // the allowed error below grows with the radius.
        if (tg_arc_3pnts(&p[0], &p[1], &p[2], &arc) != TG_OK) continue;
        for (const tg_pnt& q : p)
            ASSERT_NEAR(dist(arc.cx, arc.cy, q.x, q.y), arc.r, 1e-6 * (1 + arc.r));
    }
}

TEST_F(Circles, ArcFromStartEndRadius) {
    // The chord is 2 long, so a radius of 1 is the smallest that reaches both ends and puts the
    // centre at its midpoint.
    const tg_pnt s = {-1, 0}, e = {1, 0};
    tg_arc arc;
    ASSERT_EQ(tg_arc_ser(&s, &e, 1.0, &arc), TG_OK);
    EXPECT_NEAR(arc.cx, 0.0, 1e-12);
    EXPECT_NEAR(arc.cy, 0.0, 1e-12);
    EXPECT_NEAR(arc.start_angle, PI, 1e-9);

    tg_arc untouched;
    // A radius of 0.5 cannot span the chord of 2. The byte pattern shows that the failing call
    // leaves the caller's arc as it was, down to the last byte.
    std::memset(&untouched, 0x5A, sizeof untouched);
    tg_arc copy = untouched;
    EXPECT_EQ(tg_arc_ser(&s, &e, 0.5, &untouched), TG_ERR_NO_SOLUTION);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);

    const tg_pnt same = {3, 3};
    // Equal ends with a radius below the tolerance count as success with a zeroed arc: the centre
    // is expected at exactly 0, not at the point's 3.
    ASSERT_EQ(tg_arc_ser(&same, &same, 0.00005, &arc), TG_OK);
    EXPECT_EQ(arc.cx, 0.0);
    EXPECT_EQ(arc.r, 0.0);
    EXPECT_EQ(arc.end_angle, 0.0);

    // Centre at the radius from both ends and left of the chord.
    for (int i = 0; i < 500; ++i) {
        const tg_pnt a = {uniform(-9, 9), uniform(-9, 9)}, b = {uniform(-9, 9), uniform(-9, 9)};
        const double d = distpntpnt(&a, &b);
        if (d < 0.01) continue;
        // A factor of at least 1.01 keeps the centre clearly off the chord; at exactly 1 it would
        // lie on it and side_of would have no definite sign. With d = 2 and r = 1.01 the centre is
        // sqrt(1.01^2 - 1), about 0.14, away.
        const double r = d / 2 * uniform(1.01, 5.0);
        ASSERT_EQ(tg_arc_ser(&a, &b, r, &arc), TG_OK);
        EXPECT_NEAR(dist(arc.cx, arc.cy, a.x, a.y), r, 1e-6);
        EXPECT_NEAR(dist(arc.cx, arc.cy, b.x, b.y), r, 1e-6);
        const tg_ls chord = {a, b};
        EXPECT_GT(side_of(chord, arc.cx, arc.cy), 0.0);
        tg_pnt ps, pe;
        // Going back from the angles to the end points shows that start and end were not swapped.
        arcpnts(&arc, &ps, &pe);
        EXPECT_NEAR(ps.x, a.x, 1e-6);
        EXPECT_NEAR(pe.y, b.y, 1e-6);
    }
}

TEST_F(Circles, ArcEndPointsInEachUnit) {
    struct Case {
        // Held as int16_t so that the failure message prints a number; an int8_t would be streamed
        // as a character.
        int16_t unit;
        double s, e;
    };
    // Each row describes the same quarter turn, so around (1, 1) with radius 2 the arc must run
    // from (3, 1) to (1, 3) whatever the unit. In pseudo angles that quarter is 1.0.
    const Case cases[] = {{TG_ARC_RADIANS, 0.0, PI / 2},
                          {TG_ARC_DEGREES, 0.0, 90.0},
                          {TG_ARC_PSEUDO, 0.0, 1.0},
                          {7, 0.0, PI / 2}}; // an unknown unit counts as radians
    for (const Case& c : cases) {
        tg_arc arc;
        tg_make_arc(1, 1, 2, static_cast<int8_t>(c.unit), c.s, c.e, &arc);
        tg_pnt s, e;
        arcpnts(&arc, &s, &e);
        EXPECT_NEAR(s.x, 3.0, 1e-9) << c.unit;
        EXPECT_NEAR(e.x, 1.0, 1e-9) << c.unit;
        EXPECT_NEAR(e.y, 3.0, 1e-9) << c.unit;
    }
}

TEST_F(Circles, ArcExtentsTable) {
    const tg_circle unit = {0, 0, 1};
    struct Case {
        tg_pnt s, e;
        tg_box box;
    };
    // Arcs run counterclockwise from s to e, and the box is xmin, ymin, xmax, ymax. An axis point
    // of the circle widens the box only if the arc passes it: (0.8, 0.6) to (0.6, 0.8) passes none
    // and keeps the box of its ends, while (-0.6, -0.8) to (-0.8, -0.6) goes nearly all the way
    // round and fills the whole square.
    const Case cases[] = {
        {{1, 0}, {0, 1}, {0, 0, 1, 1}},
        {{0, 1}, {1, 0}, {-1, -1, 1, 1}},
        {{0, 1}, {-1, 0}, {-1, 0, 0, 1}},
        {{1, 0}, {0, -1}, {-1, -1, 1, 1}},
        {{0, -1}, {0, 1}, {0, -1, 1, 1}},
        {{0.6, 0.8}, {0.6, 0.8}, {-1, -1, 1, 1}}, // same point: full circle
        {{0.8, 0.6}, {0.6, 0.8}, {0.6, 0.6, 0.8, 0.8}},
        {{-0.6, -0.8}, {-0.8, -0.6}, {-1, -1, 1, 1}},
    };
    for (const Case& c : cases) {
        tg_box box;
        arcextents(&unit, &c.s, &c.e, &box);
        EXPECT_NEAR(box.xmin, c.box.xmin, 1e-12)
            << c.s.x << "," << c.s.y << " -> " << c.e.x << "," << c.e.y;
        EXPECT_NEAR(box.ymin, c.box.ymin, 1e-12)
            << c.s.x << "," << c.s.y << " -> " << c.e.x << "," << c.e.y;
        EXPECT_NEAR(box.xmax, c.box.xmax, 1e-12)
            << c.s.x << "," << c.s.y << " -> " << c.e.x << "," << c.e.y;
        EXPECT_NEAR(box.ymax, c.box.ymax, 1e-12)
            << c.s.x << "," << c.s.y << " -> " << c.e.x << "," << c.e.y;
    }
}

// The box of a counterclockwise arc equals the box of densely sampled points.
TEST_F(Circles, ArcExtentsMatchSampling) {
    for (int i = 0; i < 300; ++i) {
        const tg_circle c = {uniform(-20, 20), uniform(-20, 20), uniform(0.5, 10)};
        const double a0 = uniform(0, 2 * PI);
        // The sweep stays clear of 0 and of a full turn because coinciding ends mean a full
        // circle. At the smallest radius, 0.5, the ends are still about 0.005 apart, well over the
        // tolerance.
        const double sweep = uniform(0.01, 2 * PI - 0.01);
        const tg_pnt s = {c.cx + c.r * std::cos(a0), c.cy + c.r * std::sin(a0)};
        const tg_pnt e = {c.cx + c.r * std::cos(a0 + sweep), c.cy + c.r * std::sin(a0 + sweep)};
        tg_box box;
        arcextents(&c, &s, &e, &box);
        tg_box sampled = {s.x, s.y, s.x, s.y};
        // Samples are at most 2 * PI / 20000 apart, so on a radius of 10 they miss an extreme by
        // about 1.2e-7 at worst, far less than the slack of 0.0002.
        const int steps = 20000;
        for (int k = 0; k <= steps; ++k) {
            const double a = a0 + sweep * k / steps;
            const double x = c.cx + c.r * std::cos(a), y = c.cy + c.r * std::sin(a);
            sampled = {std::fmin(sampled.xmin, x), std::fmin(sampled.ymin, y),
                       std::fmax(sampled.xmax, x), std::fmax(sampled.ymax, y)};
        }
        const double slack = 0.0002;
        ASSERT_NEAR(box.xmin, sampled.xmin, slack) << i;
        ASSERT_NEAR(box.ymin, sampled.ymin, slack) << i;
        ASSERT_NEAR(box.xmax, sampled.xmax, slack) << i;
        ASSERT_NEAR(box.ymax, sampled.ymax, slack) << i;
    }
}

TEST_F(Circles, DistanceToArc) {
    tg_arc arc;
    tg_make_arc(0, 0, 2, TG_ARC_DEGREES, 0, 90, &arc);
    // At 45 degrees and 3 from the centre, so the distance to the arc of radius 2 is 3 - 2 = 1.
    const tg_pnt inside_sweep = {3 / std::sqrt(2.0), 3 / std::sqrt(2.0)};
    EXPECT_NEAR(distpntarc(&arc, &inside_sweep), 1.0, 1e-9);
    const tg_pnt below = {2, -1};
    // The point lies outside the sweep, so the end decides. Measured to the full circle the
    // distance would be sqrt(5) - 2, about 0.24.
    EXPECT_NEAR(distpntarc(&arc, &below), 1.0, 1e-9); // nearer end (2, 0)
    EXPECT_NEAR(distpntarcend(&arc, &below), 1.0, 1e-9);
    const tg_pnt centre = {0, 0};
    // The centre is a special case: the expected result is exactly 0, although the arc is 2 away
    // from it.
    EXPECT_EQ(distpntarc(&arc, &centre), 0.0);

    // Start above end: the arc spans the interval between them.
    tg_make_arc(0, 0, 2, TG_ARC_RADIANS, PI / 2, 0, &arc);
    // If the swapped angles were read as a counterclockwise sweep from PI / 2 to 0, this point
    // would fall outside it and be about 2.12 from the nearer end (2, 0).
    EXPECT_NEAR(distpntarc(&arc, &inside_sweep), 1.0, 1e-9);
}

TEST_F(Circles, GeneralEquation) {
    // The last three values are the coefficients of x, y and the constant term; the first three
    // are filled in by the call. Here the squared radius is 1 + 4 - 1 = 4.
    tg_circle_eq c = {0, 0, 0, -2, -4, 1}; // (x-1)^2 + (y-2)^2 = 4
    EXPECT_EQ(cpradcircle(&c), TG_OK);
    EXPECT_EQ(c.cx, 1);
    EXPECT_EQ(c.cy, 2);
    EXPECT_DOUBLE_EQ(c.r, 2);
    // With a constant of 5 the squared radius is 1 + 4 - 5 = 0, and with 6 it is -1, which gives
    // the two different errors. The radius is preset to 9 to show that the zero is really written.
    tg_circle_eq point = {0, 0, 9, -2, -4, 5};
    EXPECT_EQ(cpradcircle(&point), TG_ERR_ZERO_RADIUS);
    EXPECT_EQ(point.r, 0.0);
    tg_circle_eq imaginary = {0, 0, 9, -2, -4, 6};
    EXPECT_EQ(cpradcircle(&imaginary), TG_ERR_IMAGINARY);
}

TEST_F(Circles, CircleCircleIntersections) {
    // Relative to the unit circle a, b touches from outside at (1, 0), far is a full unit out of
    // reach, inner lies wholly within it and same shares only the centre, with radius 2.
    const tg_circle a = {0, 0, 1}, b = {2, 0, 1}, far = {3, 0, 1}, inner = {0.2, 0, 0.3},
                    same = {0, 0, 2};
    tg_pnt p1, p2;
    int16_t count;
    intcircles(&a, &b, &p1, &p2, &count);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(p1.x, 1.0, 1e-12);
    EXPECT_NEAR(p1.y, 0.0, 1e-12);
    for (const tg_circle* other : {&far, &inner, &same}) {
        intcircles(&a, other, &p1, &p2, &count);
        EXPECT_EQ(count, 0);
    }
    const tg_circle inside_touch = {0.5, 0, 0.5};
    intcircles(&a, &inside_touch, &p1, &p2, &count);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(p1.x, 1.0, 1e-12);

    int twos = 0;
    for (int i = 0; i < 2000; ++i) {
        const tg_circle c1 = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 5)};
        const tg_circle c2 = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 5)};
        intcircles(&c1, &c2, &p1, &p2, &count);
        if (count == 2) ++twos;
        // With a count of 1 only p1 is a result, so p2 must not be read.
        for (int k = 0; k < count; ++k) {
            const tg_pnt& p = k ? p2 : p1;
            ASSERT_NEAR(dist(c1.cx, c1.cy, p.x, p.y), c1.r, 1e-6);
            ASSERT_NEAR(dist(c2.cx, c2.cy, p.x, p.y), c2.r, 1e-6);
        }
    }
    // Pairs without crossings check nothing in the loop above; this bound keeps the test from
    // passing on misses alone.
    EXPECT_GT(twos, 200);
}

TEST_F(Circles, CircleLineIntersections) {
    const tg_circle c = {0, 0, 1};
    tg_pnt p1, p2;
    int16_t count;
    // The line meets the circle at x = -1 and x = 1, but the segment stops at 0.5, so only the
    // first counts.
    const tg_ls ends_inside = {{-3, 0}, {0.5, 0}};
    EXPECT_TRUE(intcircleln_ls(&c, &ends_inside, &p1, &p2, &count));
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(p1.x, -1.0, 1e-12);
    const tg_ls starts_inside = {{0.5, 0}, {3, 0}}; // only the second root is in the box
    EXPECT_TRUE(intcircleln_ls(&c, &starts_inside, &p1, &p2, &count));
    // The surviving root must be moved into p1; a caller who sees a count of 1 reads nothing else.
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(p1.x, 1.0, 1e-12);
    const tg_ls tangent = {{-2, 1}, {2, 1}};
    EXPECT_TRUE(intcircleln_ls(&c, &tangent, &p1, &p2, &count));
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(p1.x, 0.0, 1e-12);
    const tg_ls miss = {{-2, 1.1}, {2, 1.1}};
    EXPECT_FALSE(intcircleln_ls(&c, &miss, &p1, &p2, &count));
    EXPECT_EQ(count, 0);

    // Modes: general equation, parametric line without the box test.
    const tg_circle_eq eq = {0, 0, 0, 0, 0, -1}; // unit circle
    // Both ends are inside the circle, so the box test rejects both roots in mode 1. The
    // parametric line starts at the same point and has no such limit, so it finds both.
    const tg_ls short_seg = {{-0.5, 0}, {0.5, 0}};
    const tg_ple along_x = {-0.5, 0, 2, 0};
    EXPECT_FALSE(intcircleline(1, &eq, &short_seg, nullptr, &p1, &p2, &count));
    EXPECT_TRUE(intcircleline(3, &eq, nullptr, &along_x, &p1, &p2, &count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(intcircleln_ple(&c, &along_x, &p1, &p2, &count));
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(std::fabs(p1.x), 1.0, 1e-12);
    EXPECT_NEAR(p1.x, -p2.x, 1e-12);
    // Both line forms are supplied, so the error can only come from the mode.
    EXPECT_FALSE(intcircleline(4, &eq, &short_seg, &along_x, &p1, &p2, &count));
    EXPECT_EQ(tg_get_error(), TG_ERR_RANGE);
    const tg_ple still = {0, 0, 0, 0};
    EXPECT_FALSE(intcircleline(2, &eq, nullptr, &still, &p1, &p2, &count));
    EXPECT_EQ(tg_get_error(), TG_ERR_ZERO_DIRECTION);

    for (int i = 0; i < 2000; ++i) {
        const tg_circle cc = {uniform(-5, 5), uniform(-5, 5), uniform(0.5, 5)};
        const tg_ls ls = {{uniform(-9, 9), uniform(-9, 9)}, {uniform(-9, 9), uniform(-9, 9)}};
        if (!intcircleln_ls(&cc, &ls, &p1, &p2, &count)) continue;
        for (int k = 0; k < count; ++k) {
            const tg_pnt& p = k ? p2 : p1;
            // A near touch yields one point on the line that may be off the circle by up to the
            // tolerance. The distance to the circle is therefore held to 1e-4 and the distance to
            // the line to 1e-6.
            ASSERT_NEAR(dist(cc.cx, cc.cy, p.x, p.y), cc.r, 1e-4);
            ASSERT_NEAR(line_distance(ls, p), 0.0, 1e-6);
            ASSERT_TRUE(pntinbox_ls(&ls, &p));
        }
    }
}

TEST_F(Circles, CirclesTangentToTwoLines) {
    tg_circle c[4];
    int16_t count = -1;
    const tg_ls flat = {{0, 0}, {4, 0}}, parallel = {{0, 2}, {4, 2}}, dot = {{1, 1}, {1, 1}};
    EXPECT_EQ(circlestan2lines(&flat, &parallel, 1, &count, &c[0], &c[1], &c[2], &c[3]),
              TG_ERR_PARALLEL);
    // The count starts at -1, so a 0 here shows that the routine resets it before it reports an
    // error.
    EXPECT_EQ(count, 0);
    // A collapsed segment also has a zero determinant, so this expects circlestan2lines to test
    // for equal points before it tests for parallel lines.
    EXPECT_EQ(circlestan2lines(&flat, &dot, 1, &count, &c[0], &c[1], &c[2], &c[3]),
              TG_ERR_SAME_POINTS);

    // Sides in output order: left/left, left/right, right/right, right/left.
    const int sides[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 300; ++i) {
        const tg_ls l1 = {{uniform(-9, 9), uniform(-9, 9)}, {uniform(-9, 9), uniform(-9, 9)}};
        const tg_ls l2 = {{uniform(-9, 9), uniform(-9, 9)}, {uniform(-9, 9), uniform(-9, 9)}};
        const double r = uniform(0.1, 3);
        if (circlestan2lines(&l1, &l2, r, &count, &c[0], &c[1], &c[2], &c[3]) != TG_OK) continue;
        ASSERT_EQ(count, 4);
        for (int k = 0; k < 4; ++k) {
            const tg_pnt centre = {c[k].cx, c[k].cy};
            EXPECT_EQ(c[k].r, r);
            EXPECT_NEAR(line_distance(l1, centre), r, 1e-6);
            EXPECT_NEAR(line_distance(l2, centre), r, 1e-6);
            EXPECT_GT(side_of(l1, centre.x, centre.y) * sides[k][0], 0.0) << k;
            EXPECT_GT(side_of(l2, centre.x, centre.y) * sides[k][1], 0.0) << k;
        }
    }
}

TEST_F(Circles, CirclesTangentToTwoCircles) {
    const tg_circle a = {0, 0, 1.25}, b = {4, 0, 0.675};
    tg_circle o1, o2;
    int16_t count;
    EXPECT_EQ(circletan2circles(2, &a, &b, 3, &o1, &o2, &count), TG_ERR_RANGE);
    EXPECT_EQ(circletan2circles(0, &a, &a, 3, &o1, &o2, &count), TG_ERR_SAME_CENTRE);
    // The new centre must be 1.25 + 0.5 = 1.75 and 0.675 + 0.5 = 1.175 away from the two centres;
    // together 2.925, short of the 4 between them.
    EXPECT_EQ(circletan2circles(0, &a, &b, 0.5, &o1, &o2, &count),
              TG_ERR_NO_SOLUTION); // too small to reach
    // Enclosing a would need a centre distance of 1.0 - 1.25, which is negative.
    EXPECT_EQ(circletan2circles(1, &a, &b, 1.0, &o1, &o2, &count),
              TG_ERR_NO_SOLUTION); // cannot enclose

    for (int i = 0; i < 500; ++i) {
        const tg_circle c1 = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 3)};
        const tg_circle c2 = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 3)};
        const double r = uniform(0.1, 12);
        for (int mode = 0; mode < 2; ++mode) {
            if (circletan2circles(mode, &c1, &c2, r, &o1, &o2, &count) != TG_OK) continue;
            for (int k = 0; k < count; ++k) {
                const tg_circle& o = k ? o2 : o1;
                EXPECT_EQ(o.r, r);
                // Mode 0 touches from outside, so the radii add up; mode 1 encloses both circles,
                // so each given radius is subtracted from the new one.
                const double want1 = mode == 0 ? c1.r + r : r - c1.r;
                const double want2 = mode == 0 ? c2.r + r : r - c2.r;
                EXPECT_NEAR(dist(o.cx, o.cy, c1.cx, c1.cy), want1, 1e-5);
                EXPECT_NEAR(dist(o.cx, o.cy, c2.cx, c2.cy), want2, 1e-5);
            }
        }
    }
}

TEST_F(Circles, CirclesTangentToLineAndCircle) {
    const tg_ls line = {{-5, 0}, {5, 0}};
    const tg_circle given = {0, 2, 1};
    tg_circle o1, o2;
    int16_t count;
    // Offset line at y = 0.5 just touches the circle of radius 1.5 around (0, 2).
    ASSERT_EQ(circletanlncircle(1, &line, &given, 0.5, &count, &o1, &o2), TG_OK);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(o1.cx, 0.0, 1e-12);
    EXPECT_NEAR(o1.cy, 0.5, 1e-12);
    const tg_ls dot = {{1, 1}, {1, 1}};
    EXPECT_EQ(circletanlncircle(1, &dot, &given, 0.5, &count, &o1, &o2), TG_ERR_SAME_POINTS);
    // Mode 3 puts the new circle below the line, with its centre at y = -0.2 and so at least 2.2
    // from the given centre, while touching needs 1.2.
    EXPECT_EQ(circletanlncircle(3, &line, &given, 0.2, &count, &o1, &o2), TG_ERR_NO_SOLUTION);

    for (int i = 0; i < 500; ++i) {
        const tg_ls ls = {{uniform(-9, 9), uniform(-9, 9)}, {uniform(-9, 9), uniform(-9, 9)}};
        const tg_circle c = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 3)};
        const double r = uniform(0.1, 8);
        const double centre_side = side_of(ls, c.cx, c.cy);
        for (int mode = 1; mode <= 4; ++mode) {
            if (circletanlncircle(mode, &ls, &c, r, &count, &o1, &o2) != TG_OK) continue;
            for (int k = 0; k < count; ++k) {
                const tg_circle& o = k ? o2 : o1;
                const tg_pnt oc = {o.cx, o.cy};
                EXPECT_NEAR(line_distance(ls, oc), r, 1e-6) << mode;
                // Modes 2 and 4 take the absolute value because the new circle may enclose the
                // given one or, when smaller, lie inside it.
                const double want = (mode == 1 || mode == 3) ? c.r + r : std::fabs(r - c.r);
                EXPECT_NEAR(dist(o.cx, o.cy, c.cx, c.cy), want, 1e-4) << mode;
                const bool same_side = side_of(ls, o.cx, o.cy) * centre_side > 0;
                // With the given centre almost on the line, the tolerance decides which side it
                // counts as, so the side is not checked there.
                if (std::fabs(line_distance(ls, {c.cx, c.cy})) > 1e-3) {
                    EXPECT_EQ(same_side, mode <= 2) << mode;
                }
            }
        }
    }
}

TEST_F(Circles, CommonTangents) {
    struct Case {
        tg_circle a, b;
        int16_t count;
    };
    // The centre distance sets the count: 5 exceeds 1 + 2, 2 equals 1 + 1, and 1 makes the circles
    // cross. In the last row one circle lies inside the other, which is still TG_OK, with a count
    // of 0.
    const Case cases[] = {
        {{0, 0, 1}, {5, 0, 2}, 4},
        {{0, 0, 1}, {2, 0, 1}, 3},
        {{0, 0, 1}, {1, 0, 1}, 2},
        {{0, 0, 3}, {0.5, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        tg_ls t[4];
        int16_t count = -1;
        EXPECT_EQ(linestan2circles(&c.a, &c.b, &count, &t[0], &t[1], &t[2], &t[3]), TG_OK);
        ASSERT_EQ(count, c.count);
        for (int k = 0; k < count; ++k) {
            // Start on the left circle, end on the right one, the line touching both.
            EXPECT_NEAR(dist(c.a.cx, c.a.cy, t[k].start.x, t[k].start.y), c.a.r, 1e-4) << k;
            EXPECT_NEAR(dist(c.b.cx, c.b.cy, t[k].end.x, t[k].end.y), c.b.r, 1e-4) << k;
            // At an outside touch the inner tangent has both ends at the touching point, so it has
            // no direction and line_distance cannot be used.
            if (distpntpnt(&t[k].start, &t[k].end) > 1e-3) {
                EXPECT_NEAR(line_distance(t[k], {c.a.cx, c.a.cy}), c.a.r, 1e-4) << k;
                EXPECT_NEAR(line_distance(t[k], {c.b.cx, c.b.cy}), c.b.r, 1e-4) << k;
            }
        }
    }
    // Outer tangent 0 lies left of the direction from the left circle to the right one.
    tg_ls t[4];
    int16_t count;
    const tg_circle a = {0, 0, 1}, b = {5, 0, 1};
    // The circles are passed right one first. The routine orders them by centre X, so the tangents
    // must still start on a, at (0, 0).
    linestan2circles(&b, &a, &count, &t[0], &t[1], &t[2], &t[3]);
    EXPECT_NEAR(t[0].start.x, 0.0, 1e-6);
    EXPECT_NEAR(t[0].start.y, 1.0, 1e-6);
    EXPECT_NEAR(t[1].start.y, -1.0, 1e-6);
    // Inner tangent 2 touches A on its left and B on its right (cos = 2/5).
    EXPECT_NEAR(t[2].start.x, 0.4, 1e-6);
    // The signed radii are 1 and -1, so delta is -2 and w = 25 - 4 = 21. The normal is (10 / 25, 5
    // * sqrt(21) / 25) = (0.4, sqrt(0.84)), and the end on b is the centre minus that normal.
    EXPECT_NEAR(t[2].start.y, std::sqrt(0.84), 1e-6);
    EXPECT_NEAR(t[2].end.x, 4.6, 1e-6);
    EXPECT_NEAR(t[2].end.y, -std::sqrt(0.84), 1e-6);
    EXPECT_NEAR(t[3].start.y, -std::sqrt(0.84), 1e-6);
    EXPECT_EQ(linestan2circles(&a, &a, &count, &t[0], &t[1], &t[2], &t[3]), TG_ERR_SAME_CENTRE);
    EXPECT_EQ(count, 0);
}

// Touching circles from coordinates and radii of 1 up to 10,000: the
// tolerance is a length at every size, so an exact touch keeps its count (1
// from inside, 3 from outside) however far out the circles lie.
TEST_F(Circles, CommonTangentsOfTouchingCirclesAtLargeSizes) {
    // This generator hides the fixture's and has its own seed.
    std::mt19937 gen(67);
    std::uniform_real_distribution<double> u(0.1, 1.0);
    int cases = 0;
    for (const double size : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
        for (int k = 0; k < 200; ++k) {
            const double angle = k * (2 * PI / 200) + 0.05;
            const double ra = size * u(gen), rb = size * u(gen);
            // Nearly equal radii would put the centres of an inside touch almost together, which
            // is the error case of a shared centre.
            if (std::fabs(ra - rb) < 0.01 * size) continue;
            for (const bool inside : {false, true}) {
                const double d = inside ? std::fabs(ra - rb) : ra + rb;
                const tg_circle a = {size * u(gen), -size * u(gen), ra};
                const tg_circle b = {a.cx + d * std::cos(angle), a.cy + d * std::sin(angle), rb};
                tg_ls t[4];
                int16_t count = -1;
                ASSERT_EQ(linestan2circles(&a, &b, &count, &t[0], &t[1], &t[2], &t[3]), TG_OK);
                EXPECT_EQ(count, inside ? 1 : 3)
                    << "size " << size << " angle " << angle << " radii " << ra << " " << rb;
                ++cases;
            }
        }
    }
    // At most 5 * 200 * 2 = 2000 cases can run; the bound shows that the skip above removes only a
    // small part.
    EXPECT_GT(cases, 1500);
}

// Touching circles at many orientations and sizes: an outside touch has the
// two outer tangents and the one at the touching point; an inside touch only
// the one at the touching point. Slots past the count stay unwritten.
TEST_F(Circles, CommonTangentsOfTouchingCircles) {
    const double radii[][2] = {{3, 1}, {1, 3}, {2.5, 0.4}, {10, 7}};
    for (int k = 0; k < 24; ++k) {
        const double angle = k * (2 * PI / 24) + 0.1;
        for (const auto& r : radii) {
            for (const bool inside : {false, true}) {
                const double d = inside ? std::fabs(r[0] - r[1]) : r[0] + r[1];
                const tg_circle a = {1.5, -2, r[0]};
                const tg_circle b = {a.cx + d * std::cos(angle), a.cy + d * std::sin(angle), r[1]};
                // The touching point lies on the centre line, r[0] from a's centre,
                // on the side of b's centre for an outside touch or the larger circle's.
                const double side = (inside && r[1] > r[0]) ? -1 : 1;
                // For radii 1 and 3 touching from inside, b's centre is 2 along the direction and
                // its circle reaches back 3, so the touch is 1 behind a's centre and side is -1.
                const tg_pnt touch = {a.cx + side * r[0] * std::cos(angle), a.cy + side * r[0] * std::sin(angle)};
                const tg_pnt unset = {-777, -777};
                tg_ls t[4];
                for (tg_ls& l : t) l = {unset, unset};
                int16_t count = -1;
                ASSERT_EQ(linestan2circles(&a, &b, &count, &t[0], &t[1], &t[2], &t[3]), TG_OK);
                // For an inside touch with radii 3 and 1, linestan2circles tries three tangents:
                // the first has w = 0 and is written, the second is its duplicate, and the third
                // has a negative w and is dropped.
                ASSERT_EQ(count, inside ? 1 : 3) << k << " " << r[0] << " " << r[1];
                int at_touch = 0;
                for (int i = 0; i < count; ++i) {
                    const bool here = distpntpnt(&t[i].start, &touch) < 1e-6 && distpntpnt(&t[i].end, &touch) < 1e-6;
                    at_touch += here;
                    if (!here) {
                        // An outer tangent touches each circle once, away from the touching point.
                        EXPECT_NEAR(line_distance(t[i], {a.cx, a.cy}), a.r, 1e-6) << k << " " << i;
                        EXPECT_NEAR(line_distance(t[i], {b.cx, b.cy}), b.r, 1e-6) << k << " " << i;
                    }
                }
                EXPECT_EQ(at_touch, 1) << k << " " << inside;
                // Solutions fill the slots without holes, so everything from count on must still
                // hold the marker.
                for (int i = count; i < 4; ++i) {
                    EXPECT_EQ(t[i].start.x, unset.x) << k << " slot " << i;
                    EXPECT_EQ(t[i].end.y, unset.y) << k << " slot " << i;
                }
            }
        }
    }
}

TEST_F(Circles, TangentsFromPoint) {
    const tg_circle c = {0, 0, 1};
    tg_ls t1, t2;
    int16_t count;
    const tg_pnt p = {2, 0};
    ASSERT_EQ(tanpntcircle(&c, &p, &t1, &t2, &count), TG_OK);
    ASSERT_EQ(count, 2);
    // Here D = 2 and h = sqrt(3), so x = -r * r * dx / D2 = 2 / 4 = 0.5 for both tangents.
    EXPECT_NEAR(t1.end.x, 0.5, 1e-12);
    EXPECT_NEAR(t2.end.x, 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(t1.end.y), std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(t1.end.y, -t2.end.y, 1e-12);
    EXPECT_EQ(t1.start.x, 2.0);

    const tg_pnt on = {0, 1}, inside = {0.5, 0}, centre = {0, 0};
    ASSERT_EQ(tanpntcircle(&c, &on, &t1, &t2, &count), TG_OK);
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(t1.end.y, 1.0, 1e-12);
    EXPECT_EQ(tanpntcircle(&c, &inside, &t1, &t2, &count), TG_ERR_INSIDE);
    EXPECT_EQ(count, 0);
    // The centre is also inside the circle; tanpntcircle tests for it first, so it gets its own
    // error.
    EXPECT_EQ(tanpntcircle(&c, &centre, &t1, &t2, &count), TG_ERR_AT_CENTRE);

    for (int i = 0; i < 500; ++i) {
        const tg_circle cc = {uniform(-5, 5), uniform(-5, 5), uniform(0.1, 3)};
        const tg_pnt q = {uniform(-9, 9), uniform(-9, 9)};
        // With a count of 1 the second segment would still hold an earlier result, so only pairs
        // are checked.
        if (tanpntcircle(&cc, &q, &t1, &t2, &count) != TG_OK || count != 2) continue;
        for (const tg_ls* t : {&t1, &t2}) {
            EXPECT_NEAR(dist(cc.cx, cc.cy, t->end.x, t->end.y), cc.r, 1e-9);
            // Radius to the touching point is square to the tangent.
            const double dot =
                (t->end.x - cc.cx) * (t->end.x - q.x) + (t->end.y - cc.cy) * (t->end.y - q.y);
            EXPECT_NEAR(dot, 0.0, 1e-9);
        }
    }
}

// Tangency and parallelism are judged on lengths at every size: a line at
// the radius from a centre touches once, a line a tenth of the tolerance
// nearer or farther too, one twice the tolerance nearer crosses twice and one
// twice the tolerance farther misses; the same for a point on a circle,
// touching circles, and long parallel segments.
TEST_F(Circles, TangencyIsJudgedOnLengthsAtEverySize) {
    const double t = 0.0001;
    for (const double r : {0.01, 1.0, 2000.0, 30000.0, 1e6})
        for (const double turn : {0.0, 17.0, 45.0, 133.0, 271.0}) {
            SCOPED_TRACE(std::to_string(r) + " at " + std::to_string(turn));
            const double a = turn * PI / 180;
            const double ux = std::cos(a), uy = std::sin(a);
            const tg_circle c{0.3 * r, -0.7 * r, r};
            struct Off {
                double offset;
                int16_t count;
            };
            // Even at r = 1e6 neighbouring doubles are only about 1e-10 apart, so an offset of a
            // tenth of the tolerance, 1e-5, is not lost in rounding.
            for (const Off o : {Off{0, 1}, Off{0.1 * t, 1}, Off{-0.1 * t, 1}, Off{-2 * t, 2}, Off{2 * t, 0}}) {
                // The line at distance r + offset from the centre, along u.
                const double d = r + o.offset;
                // The line's base point is the foot of the perpendicular from the centre, which is
                // why a single hit is expected exactly there.
                const tg_ple line{c.cx - uy * d, c.cy + ux * d, ux, uy};
                tg_pnt p1{-1, -1}, p2{-1, -1};
                int16_t n = -1;
                intcircleln_ple(&c, &line, &p1, &p2, &n);
                EXPECT_EQ(n, o.count) << "line offset " << o.offset;
                if (n == 1) {
                    EXPECT_NEAR(p1.x, c.cx - uy * d, 1e-9 * r + 1e-9);
                    EXPECT_NEAR(p1.y, c.cy + ux * d, 1e-9 * r + 1e-9);
                }
                // The point at distance r + offset: one tangent, two or none.
                const tg_pnt p{c.cx + ux * d, c.cy + uy * d};
                tg_ls t1, t2;
                int16_t m = -1;
                const int err = tanpntcircle(&c, &p, &t1, &t2, &m);
                // The counts swap compared with the line: the offset that makes a line cross twice
                // puts the point inside, with no tangent, and the one that makes it miss puts the
                // point outside, with two.
                EXPECT_EQ(err == TG_OK ? m : 0, o.count == 2 ? 0 : o.count == 0 ? 2 : 1) << "point offset " << o.offset;
                // A circle of radius r / 2 outside at distance 1.5 r + offset.
                const tg_circle k{c.cx + ux * (1.5 * r + o.offset), c.cy + uy * (1.5 * r + o.offset), r / 2};
                int16_t q = -1;
                intcircles(&c, &k, &p1, &p2, &q);
                EXPECT_EQ(q, o.count) << "circle offset " << o.offset;
                tg_circle o1, o2;
                int16_t s = -1;
                // The wanted distances are 1.25 r and 0.75 r against centres about 1.5 r apart.
                // That leaves 0.5 r of room, so the small offsets cannot change the count of 2.
                const int e2 = circletan2circles(0, &c, &k, r / 4, &o1, &o2, &s);
                EXPECT_EQ(e2, TG_OK);
                EXPECT_EQ(s, 2);
            }
            // Parallel segments 3 r and 5 r long, r / 5 apart: parallel, and
            // no crossing either side of them.
            const tg_ls s1{{c.cx, c.cy}, {c.cx + 3 * r * ux, c.cy + 3 * r * uy}};
            const tg_ls s2{{c.cx - uy * r / 5, c.cy + ux * r / 5},
                           {c.cx - uy * r / 5 + 5 * r * ux, c.cy + ux * r / 5 + 5 * r * uy}};
            tg_pnt x;
            int status = -1;
            EXPECT_EQ(intsegments_status(&s1, &s2, &x, &status), 0);
            EXPECT_EQ(status, 1);
            tg_ile e1, e2;
            ASSERT_EQ(lineeq_ile(&s1.start, &s1.end, &e1), TG_OK);
            ASSERT_EQ(lineeq_ile(&s2.start, &s2.end, &e2), TG_OK);
            EXPECT_EQ(intlines_ile(&e1, &e2, &x), 0);
            int found = -1;
            intersect_lines_2d(&s1.start, &s1.end, &s2.start, &s2.end, &x, &found);
            EXPECT_EQ(found, 0);
        }
    // A small circle from its general equation keeps its radius.
    tg_circle_eq eq{};
    // The squared radius is 1 + 4 - f = 1e-6. Held against the tolerance it would pass for zero,
    // but the radius itself, 0.001, is ten times the tolerance.
    eq.d = -2, eq.e = -4, eq.f = 5 - 0.001 * 0.001;
    ASSERT_EQ(cpradcircle(&eq), TG_OK);
    EXPECT_NEAR(eq.r, 0.001, 1e-9);
}

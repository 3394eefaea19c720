/*
 * Pins down the angle, line, slope and segment functions with worked values and seeded random
 * input. The fixture sets a tolerance of 0.0001 and clears the normalisation switch around each
 * test, so the expected coefficients depend on whether a test has switched it on by that point.
 * Many inputs sit 0.00005 off an axis, an end or another point: they must count as lying on it,
 * while larger offsets must not. Failures are read from a returned code, from tg_get_error, or
 * from both.
 */
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/test_hooks.h"
#include "zph10/geometry/tolerance_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

namespace {

constexpr double PI = 3.14159265358979323846;

class PointsLines : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so this is in force before SetUp runs
    // and until after TearDown.
    tg_tolerance_scope tol{0.0001};
    // Normalisation stays on once switched on; every test starts without it.
    void SetUp() override { geometry_test::clear_normalize(); }
    // Cleared again afterwards because the switch outlives the fixture: tests outside this class
    // in the same program would otherwise find it on.
    void TearDown() override { geometry_test::clear_normalize(); }
};

} // namespace

// Mode 0 gives a pseudo-angle from 0 up to 4, one unit a quadrant, mode 1 degrees and mode 2
// radians. pntangledist numbers its units differently: 0 degrees, 1 radians, 2 pseudo-angle.
TEST_F(PointsLines, PntangleInAllModes) {
    const tg_pnt o = {0, 0};
    struct Case {
        int mode;
        tg_pnt p;
        double expect;
    };
    // Within a quadrant the pseudo-angle is the tangent of half the angle: 45 degrees gives tan
    // 22.5 = sqrt(2) - 1. The point (-2, -0.00005) would be seen at about 180.0014 degrees, but
    // its y is within the tolerance, so exactly the axis is expected.
    const Case cases[] = {
        {0, {1, 1}, std::sqrt(2.0) - 1.0},
        {2, {0, 1}, 1.5707963268},
        {1, {-1, -1}, 225.0},
        {0, {1, 0}, 0.0},
        {0, {0, 1}, 1.0},
        {0, {-1, 0}, 2.0},
        {0, {0, -1}, 3.0},
        {1, {-1, 1}, 135.0},
        {1, {1, -1}, 315.0},
        {1, {-2, -0.00005}, 180.0},
        {2, {std::cos(5.0), std::sin(5.0)}, 5.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(pntangle(c.mode, &o, &c.p), c.expect, 1e-9)
            << c.mode << " " << c.p.x << "," << c.p.y;
        EXPECT_EQ(tg_get_error(), TG_OK);
    }
    // Both coordinates differ by less than the tolerance, so there is no direction. The 0.0
    // returned is also the valid answer for a point along +x; only the error code tells the two
    // apart.
    const tg_pnt near = {0.00005, -0.00005};
    EXPECT_EQ(pntangle(1, &o, &near), 0.0);
    EXPECT_EQ(tg_get_error(), TG_ERR_SAME_POINTS);
    EXPECT_EQ(pntangle(3, &o, &cases[0].p), 0.0);
    EXPECT_EQ(tg_get_error(), TG_ERR_RANGE);
}

// The pseudo-angle must grow with the direction all the way round, and a
// point placed at a distance and angle must be seen back at that angle.
TEST_F(PointsLines, PseudoAngleIsMonotonicAndRoundTrips) {
    const tg_pnt o = {0, 0};
    // Below the first value, which is 0, so the strict comparison holds from the first pass.
    double previous = -1.0;
    for (int i = 0; i < 3600; ++i) {
        const double a = i * PI / 1800.0;
        // At radius 3 a step of 0.1 degree off an axis moves the point 0.005, far beyond the
        // tolerance. No neighbour is snapped onto the axis, which would give two equal values and
        // break the strict growth.
        const tg_pnt p = {std::cos(a) * 3.0, std::sin(a) * 3.0};
        const double pa = pntangle(0, &o, &p);
        ASSERT_GT(pa, previous) << i;
        ASSERT_LT(pa, 4.0);
        previous = pa;
    }
    // A fine tolerance: at the standard one directions within it of an axis
    // are taken as the axis.
    tg_tolerance_scope fine(1e-9);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> coord(-50.0, 50.0), dist(0.5, 20.0), ang(0.0, 2 * PI);
    for (int i = 0; i < 2000; ++i) {
        const tg_pnt c = {coord(gen), coord(gen)};
        const double d = dist(gen), a = ang(gen);
        for (int unit = 0; unit < 3; ++unit) {
            // unit 0 degrees, 1 radians, 2 pseudo-angle
            const tg_pnt dir = {std::cos(a), std::sin(a)};
            // The pseudo-angle has no closed form here, so it is taken from pntangle itself; that
            // unit checks the two functions as inverses of each other.
            const double given = unit == 0 ? a * 180.0 / PI : unit == 1 ? a : pntangle(0, &o, &dir);
            tg_pnt q;
            ASSERT_EQ(pntangledist(unit, &c, d, given, &q), TG_OK);
            EXPECT_NEAR(distpntpnt(&c, &q), d, 1e-6) << unit;
            const double back = pntangle(2, &c, &q);
            // Folds the difference into -PI to PI, so that an angle near 0 read back as just under
            // 2 PI counts as close.
            const double diff = std::remainder(back - a, 2 * PI);
            EXPECT_NEAR(diff, 0.0, 1e-6) << unit << " angle " << a;
        }
    }
}

TEST_F(PointsLines, PntangledistExactOnAxesAndWrapsAngles) {
    const tg_pnt p = {1, 1};
    struct Case {
        int unit;
        double angle;
        tg_pnt expect;
    };
    // Out-of-range angles wrap by a full turn, which is 4 in pseudo-angle: 450 degrees acts as 90,
    // 6.0 as 2.0 (toward -x), and -1.0 as 3.0 (toward -y).
    const Case cases[] = {
        {0, 90.0, {1, 3}}, {0, -90.0, {1, -1}}, {0, 450.0, {1, 3}}, {1, 3.1415926536, {-1, 1}},
        {2, 1.0, {1, 3}},  {2, 6.0, {-1, 1}},   {2, 4.0, {3, 1}},   {2, -1.0, {1, -1}},
    };
    for (const Case& c : cases) {
        tg_pnt q;
        pntangledist(c.unit, &p, 2.0, c.angle, &q);
        EXPECT_NEAR(q.x, c.expect.x, 1e-9) << c.unit << " " << c.angle;
        EXPECT_NEAR(q.y, c.expect.y, 1e-9) << c.unit << " " << c.angle;
    }
    const tg_pnt o = {0, 0};
    tg_pnt q;
    pntangledist(0, &o, 1.0, 90.0, &q);
    EXPECT_EQ(q.x, 0.0); // snapped, not 1e-11
}

TEST_F(PointsLines, PseudoToAngle) {
    // Just short of a quadrant's end the angle is about 0.0006 degree under 90, and must not be
    // rounded up to the axis.
    EXPECT_NEAR(pseudo_to_angle(0, 0.99999), 2.0 * std::atan(0.99999) * 180.0 / PI, 1e-6);
    EXPECT_LT(pseudo_to_angle(0, 0.99999), 90.0);
    // 4.5 wraps to 0.5, and 2 atan(0.5) is 53.13 degrees.
    EXPECT_NEAR(pseudo_to_angle(0, 4.5), 53.130102354, 1e-6);
    EXPECT_EQ(pseudo_to_angle(0, 4.5), pseudo_to_angle(0, 0.5));
    EXPECT_NEAR(pseudo_to_angle(1, 2.5), PI + 2.0 * std::atan(0.5), 1e-9);
    // A negative pseudo-angle is refused here, although pntangledist wraps it.
    EXPECT_EQ(pseudo_to_angle(0, -0.5), 0.0);
    EXPECT_EQ(tg_get_error(), TG_ERR_NEG_PSEUDO);
    pseudo_to_angle(2, 1.0);
    EXPECT_EQ(tg_get_error(), TG_ERR_RANGE);
}

TEST_F(PointsLines, QuadrantsOfAxesAndNearAxes) {
    struct Case {
        tg_pnt v;
        int q;
    };
    // Axis directions go to the quadrant they close, except +x, which opens the first. Coordinates
    // within the tolerance count as zero first, so (0.00005, -1) is the -y axis and falls in 3,
    // not 4.
    const Case cases[] = {
        {{0, -0.00005}, 1}, {{0, 0}, 1},        {{1, 0}, 1},  {{0, 1}, 1},   {{-1, 0}, 2},
        {{0, -1}, 3},       {{0.00005, -1}, 3}, {{1, -1}, 4}, {{-1, -1}, 3}, {{-1, 1}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quadrant(0, &c.v), c.q) << c.v.x << "," << c.v.y;
}

TEST_F(PointsLines, DegreeInverseTrigonometry) {
    struct Case {
        double x, y, deg;
    };
    // The arguments are x then y, the reverse of std::atan2, and results run from 0 to 360 rather
    // than going negative.
    const Case atan_cases[] = {
        {0, 1, 90}, {0, -1, 270}, {0, 0, 0},     {-1, 0, 180},
        {1, 1, 45}, {-1, 1, 135}, {-1, -1, 225}, {1, -1, 315},
    };
    for (const Case& c : atan_cases)
        EXPECT_NEAR(atan2deg(c.x, c.y), c.deg, 1e-9) << c.x << "," << c.y;
    EXPECT_NEAR(asindeg(0.5), 30.0, 1e-9);
    EXPECT_NEAR(asindeg(-0.5), -30.0, 1e-9);
    // Near 1, 0 and -1 the argument is snapped: the true arcsine of 0.99995 is about 89.43
    // degrees. The same snapping lets acosdeg take -1.00005, which lies outside the arccosine's
    // domain.
    EXPECT_EQ(asindeg(0.99995), 90.0);
    EXPECT_EQ(asindeg(-1.0), -90.0);
    EXPECT_NEAR(acosdeg(0.5), 60.0, 1e-9);
    EXPECT_NEAR(acosdeg(-0.5), 120.0, 1e-9);
    EXPECT_EQ(acosdeg(0.00005), 90.0);
    EXPECT_EQ(acosdeg(-1.00005), 180.0);
    EXPECT_NEAR(halftan(1.0), 0.41421356237, 1e-10);
    EXPECT_EQ(halftan(0.00005), 0.0);
}

TEST_F(PointsLines, LineEquationsAndNormalisation) {
    const tg_pnt a = {0, 0}, b = {2, 0};
    tg_ile ile;
    ASSERT_FALSE(geometry_test::normalize_on());
    ASSERT_EQ(lineeq_ile(&a, &b, &ile), TG_OK);
    EXPECT_EQ(ile.a, 0);
    EXPECT_EQ(ile.b, -2);
    EXPECT_EQ(ile.c, 0);
    tg_ile opposite;
    tg_ple unused;
    lineequation(0, &a, &b, &opposite, &unused);
    // lineequation gives the normal the opposite sign to lineeq_ile for the same two points.
    EXPECT_EQ(opposite.b, 2);

    // Order matters: the checks above need raw coefficients, and from here b becomes -2 / 2 = -1.
    tg_set_normalize();
    lineeq_ile(&a, &b, &ile);
    EXPECT_EQ(ile.b, -1);
    tg_ple ple;
    lineeq_ple(&a, &b, &ple); // from the second point toward the first
    EXPECT_EQ(ple.dx, -1);
    // Signed distance on the side of the normal (a, b) = (0, -1).
    const tg_pnt below = {1, -3};
    const tg_ls seg = {a, b};
    EXPECT_DOUBLE_EQ(distpntln_ls(&below, &seg), 3.0);
    // A segment of no length has no line, so the distance to its point is expected: sqrt(1 + 9).
    const tg_ls point_seg = {a, a};
    EXPECT_DOUBLE_EQ(distpntln_ls(&below, &point_seg), std::sqrt(10.0));

    const tg_pnt same = {0.00005, 0};
    EXPECT_EQ(lineeq_ile(&a, &same, &ile), TG_ERR_SAME_POINTS);
    EXPECT_EQ(tg_get_error(), TG_ERR_SAME_POINTS);
    EXPECT_EQ(lineeq_ple(&a, &same, &ple), TG_ERR_SAME_POINTS);
    EXPECT_EQ(lineequation(0, &a, &same, &ile, &ple), TG_ERR_SAME_POINTS);
    EXPECT_EQ(lineequation(2, &a, &b, &ile, &ple), TG_ERR_RANGE);

    // A direction shorter than the tolerance is refused and left as it was, not divided by its
    // tiny length.
    tg_ple zero = {1, 1, 0.00001, 0};
    EXPECT_EQ(normal_PLE(&zero), TG_ERR_ZERO_DIRECTION);
    EXPECT_EQ(zero.dx, 0.00001);
    tg_ple slanted = {0, 0, 3, 4};
    EXPECT_EQ(normal_PLE(&slanted), TG_OK);
    EXPECT_DOUBLE_EQ(slanted.dx, 0.6);

    const tg_pnt dir = {1, 1}, through = {0, 1};
    lineeq_dir_ile(&dir, &through, &ile); // y = x + 1
    EXPECT_DOUBLE_EQ(ile_y_at_x(&ile, 2.0), 3.0);
    EXPECT_DOUBLE_EQ(ile_x_at_y(&ile, 3.0), 2.0);
    // The line y = 2 has no single x at y = 5; the answer is 0 instead of a division by a = 0.
    const tg_ile horizontal = {0, 1, -2};
    EXPECT_EQ(ile_x_at_y(&horizontal, 5.0), 0.0);
}

TEST_F(PointsLines, Slopes) {
    struct Case {
        tg_ls ls;
        double m;
        int err;
    };
    // A vertical segment and a point both yield 1.7e200, so callers must tell them apart by the
    // error code. A rise within the tolerance gives exactly 0, not 0.000025.
    const Case cases[] = {
        {{{0, 0}, {0, 2}}, 1.7e200, TG_ERR_SLOPE_VERTICAL},
        {{{1, 1}, {1.00005, 1}}, 1.7e200, TG_ERR_SLOPE_POINT},
        {{{0, 0}, {2, 1}}, 0.5, TG_OK},
        {{{0, 0}, {2, 0.00005}}, 0.0, TG_OK},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a call that leaves m unwritten fails.
        double m = -1;
        EXPECT_EQ(slope(&c.ls, &m), c.err);
        EXPECT_EQ(tg_get_error(), c.err);
        EXPECT_EQ(m, c.m);
    }
}

TEST_F(PointsLines, PointTests) {
    const tg_ls diag = {{0, 0}, {2, 2}};
    const tg_ls vert = {{1, 0}, {1, 2}};
    const tg_ls horiz = {{0, 1}, {2, 1}};
    const tg_ls dot = {{1, 1}, {1, 1}};
    struct Case {
        const tg_ls* ls;
        tg_pnt p;
        bool on;
    };
    // (3, 3) lies on the diagonal's line but past its end, and must be rejected. (1, 2.0002)
    // overshoots the vertical's end by twice the tolerance.
    const Case cases[] = {
        {&diag, {1, 1}, true},       {&diag, {1.5, 1.50005}, true}, {&diag, {2.00005, 2}, true},
        {&diag, {1, 1.1}, false},    {&diag, {3, 3}, false},        {&vert, {1.00005, 1}, true},
        {&vert, {1, 2.0002}, false}, {&vert, {1.1, 1}, false},      {&horiz, {0.5, 1}, true},
        {&horiz, {2.5, 1}, false},   {&dot, {1, 1.00005}, true},    {&dot, {1, 1.1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pntonseg(c.ls, &c.p), c.on) << c.p.x << "," << c.p.y;

    const tg_pnt corner = {2.00009, -0.00009}, outside = {2.0003, 1};
    EXPECT_TRUE(pntinbox_ls(&diag, &corner));
    EXPECT_FALSE(pntinbox_ls(&diag, &outside));
    const tg_pnt beside = {1.00005, 0.99995}, far = {1.5, 1};
    EXPECT_TRUE(pntinbox_or_eq_ls(&dot, &beside));
    EXPECT_FALSE(pntinbox_or_eq_ls(&dot, &far));

    tg_pnt m;
    // The x values differ by less than the tolerance, so the first is expected unchanged, not the
    // mean 1.00004.
    const tg_pnt p = {1, 5}, q = {1.00008, 7};
    midpnt(&p, &q, &m);
    EXPECT_EQ(m.x, 1.0);
    EXPECT_EQ(m.y, 6.0);
    const tg_pnt3d a3 = {1, 1, 1}, b3 = {1.00005, 1, 0.99995}, c3 = {1, 1, 3};
    EXPECT_EQ(distpnt3d(&a3, &b3), 0.0);
    EXPECT_EQ(distpnt3d(&a3, &c3), 2.0);
}

TEST_F(PointsLines, SegmentAndLineIntersections) {
    const tg_ls s1 = {{0, 0}, {4, 0}};
    struct Case {
        tg_ls s2;
        int status;
        tg_pnt p;
    };
    // Status 0 is a crossing, 1 parallel, and 2 lines that meet outside a segment: x = 1 from y =
    // 1 to 3 would meet s1 only below its own start.
    const Case cases[] = {
        {{{1, -1}, {1, 1}}, 0, {1, 0}},
        {{{4.00005, -1}, {4.00005, 1}}, 0, {4, 0}}, // touches the end within tolerance
        {{{5, -1}, {5, 1}}, 2, {}},
        {{{1, 1}, {1, 3}}, 2, {}},
        {{{2, 0}, {6, 0}}, 1, {}}, // collinear overlap counts as parallel
        {{{0, 1}, {4, 1}}, 1, {}},
    };
    for (const Case& c : cases) {
        tg_pnt p = {99, 99};
        int status = -1;
        const int found = intsegments_status(&s1, &c.s2, &p, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(found, c.status == 0);
        EXPECT_EQ(intsegments(&s1, &c.s2, &p), c.status == 0);
        if (c.status == 0) {
            EXPECT_NEAR(p.x, c.p.x, 1e-4);
            EXPECT_EQ(p.y, 0.0); // near-zero snapped
        }
    }

    const tg_ile l1 = {1, -1, 0}, l2 = {1, 1, -2}; // y = x and y = 2 - x
    tg_pnt p;
    ASSERT_EQ(intlines_ile(&l1, &l2, &p), 1);
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    EXPECT_EQ(intlines_ile(&l1, &l1, &p), 0);
    // l1 doubled and shifted: parallel but distinct, and answered like the coincident pair above.
    const tg_ile l3 = {2, -2, 1};
    EXPECT_EQ(intlines_ile(&l1, &l3, &p), 0);

    const tg_ple m1 = {0, 0, 1, 1}, m2 = {0, 2, 1, -1}, m3 = {5, 0, 2, 2};
    ASSERT_TRUE(intlines_ple(&m1, &m2, &p));
    EXPECT_DOUBLE_EQ(p.x, 1.0);
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    EXPECT_FALSE(intlines_ple(&m1, &m3, &p));
}

// A reported crossing lies on both segments and on both lines.
TEST_F(PointsLines, RandomSegmentCrossingsLieOnBoth) {
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> coord(-10.0, 10.0);
    int crossings = 0;
    for (int i = 0; i < 5000; ++i) {
        const tg_ls a = {{coord(gen), coord(gen)}, {coord(gen), coord(gen)}};
        const tg_ls b = {{coord(gen), coord(gen)}, {coord(gen), coord(gen)}};
        tg_pnt p;
        int status;
        if (!intsegments_status(&a, &b, &p, &status)) continue;
        ++crossings;
        // The parameters may overshoot each segment by the tolerance.
        const double la = distpntpnt(&a.start, &a.end), lb = distpntpnt(&b.start, &b.end);
        for (const auto& [s, len] : {std::pair{a, la}, std::pair{b, lb}}) {
            // The tolerance applies to the parameter from 0 to 1, so the overshoot grows with
            // length: 0.002 on a segment 20 long.
            const double slack = tg_get_tolerance() * len + 1e-12;
            ASSERT_GE(p.x, std::fmin(s.start.x, s.end.x) - slack);
            ASSERT_LE(p.x, std::fmax(s.start.x, s.end.x) + slack);
            ASSERT_GE(p.y, std::fmin(s.start.y, s.end.y) - slack);
            ASSERT_LE(p.y, std::fmax(s.start.y, s.end.y) + slack);
        }
        ASSERT_NEAR(distpntln_ls(&p, &a) / la, 0.0, 1e-9);
        ASSERT_NEAR(distpntln_ls(&p, &b) / lb, 0.0, 1e-9);
        // Finds the crossing a second way, from the implicit line equations, and compares the two
        // points.
        tg_ile ia, ib;
        tg_pnt q;
        lineeq_ile(&a.start, &a.end, &ia);
        lineeq_ile(&b.start, &b.end, &ib);
        ASSERT_EQ(intlines_ile(&ia, &ib, &q), 1);
        ASSERT_NEAR(q.x, p.x, 1e-6);
        ASSERT_NEAR(q.y, p.y, 1e-6);
    }
    // Without this the test would pass with nothing checked if no crossing were ever reported.
    EXPECT_GT(crossings, 500);
}

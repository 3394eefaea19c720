/*
 * Checks rounding to integers, small numeric helpers, point copies, line intersection and the
 * closest point on a segment. Results that are picked, copied or clamped are compared exactly,
 * while computed ones are mostly allowed a rounding error. Tests whose results hang on the shared
 * tolerance or units set them first.
 */
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Numeric, RoundToIntHalfAwayAndSaturating) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        int32_t out;
    };
    // The result range is symmetric: -2147483648.0 fits in an int32_t, yet gives -2147483647.
    // 2147483646.6 reaches the upper limit by rounding alone. A NaN goes to the limit that its
    // sign bit selects.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {-0.4, 0},
        {0.49999, 0},
        {1e-300, 0},
        {3e9, 2147483647},
        {-3e9, -2147483647},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {2147483646.6, 2147483647},
        {-2147483647.0, -2147483647},
        {-2147483647.4, -2147483647},
        {-2147483648.0, -2147483647},
        {inf, 2147483647},
        {-inf, -2147483647},
        {nan, 2147483647},
        {-nan, -2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_int(c.in), c.out) << c.in;
        // The long variant saturates at the same 32-bit limits, even where long is wider.
        EXPECT_EQ(round_to_long(c.in), c.out) << c.in;
    }
}

TEST(Numeric, IntegerAndRealHelpers) {
    // The magnitude of INT32_MIN, 2147483648, does not fit in 32 bits, so the largest value is
    // expected instead.
    EXPECT_EQ(iabs(INT32_MIN), 2147483647);
    EXPECT_EQ(iabs(-5), 5);
    EXPECT_EQ(imin(3, -4), -4);
    EXPECT_EQ(sign_of(-1e-300), -1.0);
    EXPECT_EQ(sign_of(0.0), 0.0);
    EXPECT_EQ(sign_of(2.0), 1.0);
    EXPECT_EQ(dmax(1.0, 2.0), 2.0);
    EXPECT_EQ(dmin(1.0, 2.0), 1.0);
    // Signed zeros tell which argument a tie returns.
    EXPECT_TRUE(std::signbit(dmin(0.0, -0.0)));
    // Both ties return the second argument. EXPECT_EQ could not show this, because 0.0 == -0.0.
    EXPECT_TRUE(std::signbit(dmax(0.0, -0.0)));
    EXPECT_EQ(square(-3.0), 9.0);
}

TEST(Numeric, SafeSqrtAndSweepAtInchTolerance) {
    tg_tolerance_scope tol(0.0001);
    // A negative input gives the root of its magnitude. An input within the tolerance of zero
    // gives 0, where the plain root of 0.00005 would be about 0.007.
    EXPECT_EQ(safe_sqrt(-4.0), 2.0);
    EXPECT_EQ(safe_sqrt(0.00005), 0.0);
    EXPECT_EQ(safe_sqrt(9.0), 3.0);
    const double two_pi = 6.283185307179586;
    // An end angle ahead of the start by no more than the tolerance counts as a full turn, so 2 pi
    // is added to the 0.00005.
    EXPECT_NEAR(ccw_sweep_angle(1.0, 1.00005), two_pi + 0.00005, 1e-12);
    EXPECT_NEAR(ccw_sweep_angle(3.0, 1.0), two_pi - 2.0, 1e-12);
    EXPECT_NEAR(ccw_sweep_angle(1.0, 3.0), 2.0, 1e-12);
}

TEST(Numeric, PointCopies) {
    const tg_pnt p = {1, 2};
    tg_pnt3d q;
    point3_set(&p, &q, 3);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.z, 3);
    tg_pnt back;
    EXPECT_EQ(point3_get(&q, &back), 3);
    EXPECT_EQ(back.y, 2);
    // Zeroed first, so the 2 and 3 checked below can only come from the copy.
    tg_pnt3d r = {};
    point3_copy(&q, &r);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.z, 3);
}

TEST(NumericDeathTest, PointCopyRejectsNull) {
    tg_pnt3d q = {};
    EXPECT_DEATH(point3_copy(nullptr, &q), "p != 0 && a != 0");
    EXPECT_DEATH(point3_copy_back(&q, nullptr), "p != 0 && a != 0");
}

TEST(Numeric, IntersectLines2dUsesStandardToleranceAndRestores) {
    tg_set_default_units(TG_UNITS_INCH);
    tg_tolerance_scope tol(5.0); // a caller tolerance that would call every pair parallel
    tg_pnt out;
    // Neither expected result, so the 0 below must have been written by the call.
    int found = -1;
    const tg_pnt a = {0, 0}, b = {1, 0}, c = {1, 0}, d = {2, 0};
    intersect_lines_2d(&a, &b, &c, &d, &out, &found);
    // The segments lie on one line and share (1, 0): no crossing is reported, yet the output still
    // receives that point.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out.x, 1.0);
    EXPECT_EQ(out.y, 0.0);

    const tg_pnt e = {0, 0}, f = {2, 2}, g = {0, 2}, h = {2, 0};
    intersect_lines_2d(&e, &f, &g, &h, &out, &found);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 1.0);
    EXPECT_EQ(tg_get_tolerance(), 5.0);
}

TEST(Numeric, ClosestPointOnSegment) {
    const double start[5] = {0, 0, 0, 0, 0};
    const double end[5] = {2, 0, 0, 0, 2};
    double out[5];
    const double beyond[5] = {5, 1, 0, 0, 5};
    // Over all five coordinates the projection is (5*2 + 5*2) / 8 = 2.5, past the end, so the
    // result must be the end itself. The next point projects to -4 / 8 = -0.5 and gives the start;
    // the side point gives 0.5, the middle.
    closest_point_on_segment(start, end, beyond, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], end[i]); // exactly the end
    const double before[5] = {-1, 0, 0, 0, -1};
    closest_point_on_segment(start, end, before, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], start[i]);
    const double side[5] = {1, 3, 0, 0, 1};
    closest_point_on_segment(start, end, side, out);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[4], 1.0);
    // A segment of no length has a squared length of 0 to divide by; the expected answer is its
    // single point.
    closest_point_on_segment(start, start, side, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], 0.0);
}

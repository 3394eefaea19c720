/*
 * Checks the tolerance-based compares and choices, the record fillers, the error code, the
 * unit-dependent tolerance and the exit on failed allocation. The compares take no tolerance
 * argument: they read a shared current value, so the tests that depend on it open a
 * tg_tolerance_scope before their first compare and hold it to the end of the body. The error code
 * and the default units are shared in the same way and outlive a test, so a test sets them before
 * it reads them.
 */
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <unistd.h>

// A scope's tolerance holds inside it, nested scopes included, and the one
// before comes back however the scope is left.
TEST(GeometryCore, ToleranceScopePutsThePreviousValueBack) {
    // A baseline that differs from each scope's value below, so a scope that failed to restore it
    // would show.
    tg_set_tolerance(5e-9);
    {
        tg_tolerance_scope outer(0.00005);
        EXPECT_EQ(tg_get_tolerance(), 0.00005);
        {
            tg_tolerance_scope inner(0.001);
            EXPECT_EQ(tg_get_tolerance(), 0.001);
        }
        EXPECT_EQ(tg_get_tolerance(), 0.00005);
    }
    EXPECT_EQ(tg_get_tolerance(), 5e-9);
    auto leave_early = [](bool early) {
        tg_tolerance_scope fine(1e-8);
        if (early) return 1;
        return 2;
    };
    // The early return destroys the scope before the caller goes on, so the next line already
    // reads the baseline.
    EXPECT_EQ(leave_early(true), 1);
    EXPECT_EQ(tg_get_tolerance(), 5e-9);
    try {
        tg_tolerance_scope fine(1e-8);
        // Unwinding destroys the scope before the handler's body runs, which is why the check can
        // stand inside the catch.
        throw 1;
    } catch (int) {
        EXPECT_EQ(tg_get_tolerance(), 5e-9);
    }
}

TEST(GeometryCore, ComparesAtTheBandEdges) {
    tg_tolerance_scope tol(0.0001);
    // Values straddle the band exactly where an off-by-one in the sign of
    // the tolerance would show.
    EXPECT_TRUE(parmeq(1.0, 1.0001));
    // In doubles 1.0001 - 1.0 comes out slightly under 0.0001, so this pair counts as equal: the
    // strict compares fail and the inclusive ones hold in both directions.
    EXPECT_FALSE(parmlt(1.0, 1.0001));
    EXPECT_TRUE(parmle(1.0001, 1.0));
    EXPECT_FALSE(parmgt(1.0001, 1.0));
    EXPECT_TRUE(parmge(1.0, 1.0001));
    EXPECT_FALSE(parmne(1.0, 1.00005));
    EXPECT_TRUE(parmne(1.0, 1.0002));
    EXPECT_TRUE(parmlt(1.0, 1.0002));
    EXPECT_TRUE(parmgt(1.0002, 1.0));
    EXPECT_FALSE(parmle(1.0002, 1.0));
    EXPECT_FALSE(parmge(1.0, 1.0002));
}

TEST(GeometryCore, SignComparesAtMillimetreTolerance) {
    tg_tolerance_scope tol(0.00254);
    // 0.002 lies inside the 0.00254 band and counts as zero, neither positive nor negative; 0.003
    // lies outside it on either side.
    EXPECT_TRUE(parmzero(0.002));
    EXPECT_FALSE(parmnonzero(0.002));
    EXPECT_TRUE(parmpos(0.003));
    EXPECT_FALSE(parmpos(0.002));
    EXPECT_TRUE(parmneg(-0.003));
    EXPECT_FALSE(parmneg(-0.002));
    EXPECT_TRUE(parmnonzero(-0.003));
}

// For any pair exactly one of less, equal, greater holds, and the inclusive
// compares are the unions that name says.
TEST(GeometryCore, ComparesPartitionEveryPair) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> base(-100.0, 100.0);
    std::uniform_real_distribution<double> delta(-0.0003, 0.0003);
    const double tols[] = {0.0001, 0.00254, 1e-8};
    for (double t : tols) {
        tg_tolerance_scope tol(t);
        for (int i = 0; i < 20000; ++i) {
            const double a = base(gen);
            // Odd rounds put b within 0.0003 of a, so at tolerance 0.0001 the pairs fall on both
            // sides of the band's edge; even rounds draw b independently, which mostly gives pairs
            // far apart.
            const double b = (i % 2) ? a + delta(gen) : base(gen);
            const int held = parmlt(a, b) + parmeq(a, b) + parmgt(a, b);
            ASSERT_EQ(held, 1) << a << " " << b << " tol " << t;
            ASSERT_EQ(parmle(a, b), parmlt(a, b) || parmeq(a, b));
            ASSERT_EQ(parmge(a, b), parmgt(a, b) || parmeq(a, b));
            ASSERT_NE(parmeq(a, b), parmne(a, b));
            ASSERT_EQ(parmlt(a, b), parmgt(b, a));
            const double x = a - b;
            ASSERT_EQ(parmneg(x) + parmzero(x) + parmpos(x), 1);
            ASSERT_NE(parmzero(x), parmnonzero(x));
        }
    }
}

TEST(GeometryCore, TolerantChoiceAndGuards) {
    tg_tolerance_scope tol(0.0001);
    EXPECT_EQ(tolmax(1.00005, 1.0), 1.0); // a tie keeps the second
    EXPECT_EQ(tolmax(1.0002, 1.0), 1.0002);
    // A tie keeps the second argument here too, though 0.99995 is the smaller number.
    EXPECT_EQ(tolmin(0.99995, 1.0), 1.0);
    EXPECT_EQ(tolmin(0.9998, 1.0), 0.9998);
    // An input within the tolerance of zero gives 0 instead of its true reciprocal, 20000.
    EXPECT_EQ(recip_tol(0.00005), 0.0);
    EXPECT_DOUBLE_EQ(recip_tol(-0.5), -2.0);
    double x = -0.00009;
    snap_zero(&x);
    EXPECT_EQ(x, 0.0);
    x = 0.00011;
    snap_zero(&x);
    EXPECT_EQ(x, 0.00011);
    EXPECT_NEAR(rad2deg(deg2rad(33.0)), 33.0, 1e-9);
}

TEST(GeometryCore, FillersKeepFieldOrder) {
    tg_ple ple;
    // The arguments run x0, dx, y0, dy, pairing each coordinate with its own delta, so the 2 lands
    // in dx and the 3 in y0.
    tg_make_ple(1, 2, 3, 4, &ple);
    EXPECT_EQ(ple.x0, 1);
    EXPECT_EQ(ple.y0, 3);
    EXPECT_EQ(ple.dx, 2);
    EXPECT_EQ(ple.dy, 4);

    tg_arc arc;
    tg_make_arc(1, 2, 3, static_cast<int8_t>(-2), 0.5, 1.5, &arc);
    EXPECT_EQ(arc.unit, -2); // sign-extended into 16 bits
    EXPECT_EQ(arc.r, 3);
    EXPECT_EQ(arc.end_angle, 1.5);

    tg_ls ls;
    tg_make_segment(1, 2, 3, 4, &ls);
    EXPECT_EQ(ls.start.y, 2);
    EXPECT_EQ(ls.end.x, 3);
}

TEST(GeometryCore, ErrorCodeIsLow8BitsAndResetBySuccess) {
    tg_tolerance_scope tol(0.0001);
    // 0x1FF is 511; keeping the low 8 bits leaves 255, and the call returns the stored code, not
    // its argument.
    EXPECT_EQ(tg_set_error(0x1FF), 0xFF);
    EXPECT_EQ(tg_get_error(), 0xFF);

    tg_pnt origin = {0, 0}, q;
    EXPECT_EQ(pntangledist(7, &origin, 1.0, 0.0, &q), TG_ERR_RANGE);
    EXPECT_EQ(tg_get_error(), TG_ERR_RANGE);
    EXPECT_STREQ(tg_get_routine(), "pntangledist");
    // The same call with 0 in place of 7 succeeds, clears the code, and fills q, which the
    // distance check below relies on.
    EXPECT_EQ(pntangledist(0, &origin, 1.0, 0.0, &q), TG_OK);
    EXPECT_EQ(tg_get_error(), TG_OK);

    // Routines that cannot fail leave the code alone.
    tg_set_error(TG_ERR_PARALLEL);
    EXPECT_TRUE(parmeq(1.0, 1.0));
    EXPECT_EQ(distpntpnt(&origin, &q), 1.0);
    EXPECT_EQ(tg_get_error(), TG_ERR_PARALLEL);
}

TEST(GeometryCore, StandardToleranceFollowsUnits) {
    tg_set_default_units(TG_UNITS_INCH);
    EXPECT_EQ(tg_standard_tolerance(), 0.0001);
    // 0.00254 is the inch value 0.0001 times 25.4. The units stay at 21 when the test ends.
    tg_set_default_units(21);
    EXPECT_EQ(tg_standard_tolerance(), 0.00254);
}

TEST(GeometryCore, CharArrayStartsEmpty) {
    // Even size 0 must give one readable byte, since p[0] is read for each size. The caller owns
    // the block and releases it with free.
    for (int16_t size : {int16_t(0), int16_t(1), int16_t(300)}) {
        char* p = tg_create_char_array(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        std::free(p);
    }
}

TEST(GeometryCoreDeathTest, FailedAllocationPrintsAndExits) {
    // stdout goes to stderr in the child so the death-test matcher sees it.
    const char* expected = "\\*{35}\nMemory Allocation Error      \n\nAborted Program in Routine: "
                           "tg_create_char_array\n\n\\*{35}\n";
    // The expected text is a regular expression, hence the escaped asterisk: \\*{35} matches a row
    // of 35. The call runs in a child process, so neither its exit nor the redirected descriptor
    // touches the test run itself.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            tg_create_char_array(-1);
        },
        testing::ExitedWithCode(1), expected);
}

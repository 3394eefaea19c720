/*
 * Checks the triangle solvers from three sides: hand-picked triangles with known answers, inputs
 * that must be refused with a particular error code, and random triangles whose parts are fed back
 * to the solvers. Results mostly go through expect_consistent, which tests a whole triangle
 * against itself, so few cases need worked-out angles. The fixture holds the library's global
 * tolerance fixed while a test runs, since the solvers decide by it what counts as zero, right or
 * flat.
 */
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

constexpr double PI = 3.14159265358979323846;

// The order, three sides and then the angles opposite them, is what the brace lists below rely on.
// In the righttriangle tests a 0 stands for a value not given.
struct Triangle {
    double a, b, c, A, B, C;
};

// Angles sum to a half turn, every angle lies in (0, pi), and the laws of
// sines and cosines hold.
void expect_consistent(const Triangle& t, double eps, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(t.A + t.B + t.C, PI, eps);
    // The sum alone would let a negative angle through: -0.2, 1.5 and 1.84 also add up to about a
    // half turn.
    for (double ang : {t.A, t.B, t.C}) {
        EXPECT_GT(ang, 0.0);
        EXPECT_LT(ang, PI);
    }
    // By the law of sines this ratio is the same for all three sides. The allowed error is scaled
    // by k, and by the squared side further down, so small and large triangles are judged alike.
    const double k = t.a / std::sin(t.A);
    EXPECT_NEAR(t.b / std::sin(t.B), k, eps * k);
    EXPECT_NEAR(t.c / std::sin(t.C), k, eps * k);
    EXPECT_NEAR(t.c * t.c, t.a * t.a + t.b * t.b - 2 * t.a * t.b * std::cos(t.C), eps * t.c * t.c);
    EXPECT_NEAR(t.a * t.a, t.b * t.b + t.c * t.c - 2 * t.b * t.c * std::cos(t.A), eps * t.a * t.a);
    EXPECT_NEAR(t.b * t.b, t.a * t.a + t.c * t.c - 2 * t.a * t.c * std::cos(t.B), eps * t.b * t.b);
}

class Triangles : public ::testing::Test {
  protected:
    // Built before each test body and destroyed after it, so the tolerance in force outside comes
    // back even when an ASSERT leaves the body early.
    tg_tolerance_scope tol{0.0001};
};

} // namespace

TEST_F(Triangles, ThreeSides) {
    double A, B, C;
    ASSERT_EQ(sssoblique(3, 4, 5, &A, &B, &C), TG_OK);
    // 3-4-5 has its right angle opposite the 5: the cosine is (9 + 16 - 25) / 24 = 0.
    EXPECT_NEAR(C, PI / 2, 1e-6);
    EXPECT_NEAR(B, 0.927295218, 1e-6);
    EXPECT_NEAR(A, 0.643501109, 1e-6);

    // Obtuse angle opposite the middle side: the sine alone would give its
    // acute supplement.
    ASSERT_EQ(sssoblique(1, 3, 2.5, &A, &B, &C), TG_OK);
    // cos B = (1 + 6.25 - 9) / (2 * 1 * 2.5) = -0.35, so B is about 1.93.
    EXPECT_NEAR(B, std::acos(-0.35), 1e-6);
    expect_consistent({1, 3, 2.5, A, B, C}, 1e-6, "1 3 2.5");

    // The first has a side longer than the other two together; the others have a zero and a
    // negative side.
    for (const auto& sides : {std::array<double, 3>{1, 2, 4}, {0, 1, 1}, {1, -1, 1}}) {
        // -7 is no possible angle, so finding it still in A shows that the refused call wrote
        // nothing there.
        A = B = C = -7;
        EXPECT_EQ(sssoblique(sides[0], sides[1], sides[2], &A, &B, &C), TG_ERR_NO_TRIANGLE);
        EXPECT_EQ(A, -7);
    }
}

TEST_F(Triangles, TwoSidesIncludedAngle) {
    double c, A, B;
    ASSERT_EQ(sasoblique(1, 3, PI / 3, &c, &A, &B), TG_OK);
    // c * c = 1 + 9 - 2 * 1 * 3 * 0.5 = 7.
    EXPECT_NEAR(c, std::sqrt(7.0), 1e-9);
    EXPECT_GT(B, PI / 2); // obtuse, not a negative arc tangent
    expect_consistent({1, 3, c, A, B, PI / 3}, 1e-6, "1 3 60deg");

    EXPECT_EQ(sasoblique(1, 3, 1.570797, &c, &A, &B), TG_ERR_RIGHT_ANGLE);
    EXPECT_EQ(sasoblique(1, 3, 0, &c, &A, &B), TG_ERR_NOT_POSITIVE);
    EXPECT_EQ(sasoblique(0, 3, 1, &c, &A, &B), TG_ERR_NOT_POSITIVE);
}

TEST_F(Triangles, TwoAnglesAndASide) {
    double a, b, C;
    struct Case {
        double A, B;
        int err;
    };
    // Both solvers share their input checks, so one table serves the two. The two nearly equal
    // right angles differ by less than the fixture's tolerance and must both be refused.
    const Case refused[] = {
        {2.0, PI - 2.0, TG_ERR_ANGLE_SUM}, // exactly a half turn
        {1.570797, 0.5, TG_ERR_RIGHT_ANGLE}, {1.5707963268, 0.5, TG_ERR_RIGHT_ANGLE},
        {0.5, 1.570797, TG_ERR_RIGHT_ANGLE}, {0.0, 0.5, TG_ERR_NOT_POSITIVE},
    };
    for (const Case& r : refused) {
        EXPECT_EQ(asaoblique(2.0, r.A, r.B, &a, &b, &C), r.err) << r.A << " " << r.B;
        EXPECT_EQ(saaoblique(2.0, r.A, r.B, &a, &b, &C), r.err) << r.A << " " << r.B;
    }
    EXPECT_EQ(asaoblique(0.0, 0.5, 0.5, &a, &b, &C), TG_ERR_NOT_POSITIVE);

    ASSERT_EQ(asaoblique(2.0, 0.4, 0.7, &a, &b, &C), TG_OK);
    expect_consistent({a, b, 2.0, 0.4, 0.7, C}, 1e-9, "asa");
    double c;
    // B = 2.1 is obtuse here, and C is what remains of the half turn, about 0.64.
    ASSERT_EQ(saaoblique(2.0, 0.4, 2.1, &b, &c, &C), TG_OK);
    expect_consistent({2.0, b, c, 0.4, 2.1, C}, 1e-9, "saa");
}

TEST_F(Triangles, TwoSidesOppositeAngle) {
    double C, B, c;
    ASSERT_EQ(ssaoblique(1, 2, PI / 6, &C, &B, &c), TG_OK);
    // sin B = 0.5 * 2 / 1 = 1, the single right-angled solution. There B is assigned the constant
    // itself rather than computed, hence the exact comparison.
    EXPECT_EQ(B, 1.570797);
    EXPECT_NEAR(c, std::sqrt(3.0), 1e-12);
    EXPECT_EQ(ssaoblique(1.5, 2, PI / 6, &C, &B, &c), TG_ERR_SSA); // two triangles
    EXPECT_EQ(ssaoblique(1, 2, 2.0, &C, &B, &c), TG_ERR_SSA);      // obtuse opposite the shorter
    EXPECT_EQ(ssaoblique(0, 2, 0.5, &C, &B, &c), TG_ERR_SSA);
    // No angle of a triangle is zero or a half turn: no quotient by sin A.
    EXPECT_EQ(ssaoblique(2, 1, 0.0, &C, &B, &c), TG_ERR_SSA);
    EXPECT_EQ(ssaoblique(2, 1, PI, &C, &B, &c), TG_ERR_SSA);

    ASSERT_EQ(ssaoblique(3, 2, 2.0, &C, &B, &c), TG_OK);
    expect_consistent({3, 2, c, 2.0, B, C}, 1e-6, "ssa obtuse");
    ASSERT_EQ(ssaoblique(3, 2, 0.8, &C, &B, &c), TG_OK);
    expect_consistent({3, 2, c, 0.8, B, C}, 1e-6, "ssa acute");
}

TEST_F(Triangles, RightTriangleCases) {
    const double q = 1.5707963268;
    const double a3 = 0.643501109, b4 = 0.927295218; // angles opposite 3 and 4 in 3-4-5
    // Right angle C: hyp c, leg1 b (opposite B), leg2 a (opposite A).
    struct Case {
        Triangle in;
        const char* what;
    };
    // Each row leaves out different parts of the same 3-4-5 triangle, one row for each pair of
    // values the solver can work from. The last row gives more than two and must still come out
    // the same.
    const Case cases[] = {
        {{3, 4, 0, 0, 0, q}, "both legs"},          {{3, 0, 5, 0, 0, q}, "leg 2 and hyp"},
        {{0, 4, 5, 0, 0, q}, "leg 1 and hyp"},      {{3, 0, 0, 0, b4, q}, "leg 2 and angle 1"},
        {{3, 0, 0, a3, 0, q}, "leg 2 and angle 2"}, {{0, 4, 0, 0, b4, q}, "leg 1 and angle 1"},
        {{0, 4, 0, a3, 0, q}, "leg 1 and angle 2"}, {{0, 0, 5, 0, b4, q}, "hyp and angle 1"},
        {{0, 0, 5, a3, 0, q}, "hyp and angle 2"},   {{3, 0, 5, a3, b4, q}, "over-determined"},
    };
    for (const Case& c : cases) {
        Triangle t = c.in;
        ASSERT_EQ(righttriangle(&t.A, &t.B, &t.C, &t.a, &t.b, &t.c), TG_OK) << c.what;
        EXPECT_NEAR(t.a, 3, 1e-6) << c.what;
        EXPECT_NEAR(t.b, 4, 1e-6) << c.what;
        EXPECT_NEAR(t.c, 5, 1e-6) << c.what;
        EXPECT_NEAR(t.A, a3, 1e-6) << c.what;
        EXPECT_NEAR(t.B, b4, 1e-6) << c.what;
    }
    // Right angle at A and at B name the legs differently.
    Triangle ta = {5, 3, 4, q, 0, 0};
    ASSERT_EQ(righttriangle(&ta.A, &ta.B, &ta.C, &ta.a, &ta.b, &ta.c), TG_OK);
    EXPECT_NEAR(ta.B, a3, 1e-6);
    Triangle tb = {0, 5, 4, 0, q, 0};
    ASSERT_EQ(righttriangle(&tb.A, &tb.B, &tb.C, &tb.a, &tb.b, &tb.c), TG_OK);
    EXPECT_NEAR(tb.a, 3, 1e-6);

    struct Bad {
        Triangle in;
        int err;
    };
    // In order: no right angle at all, two right angles (at A and B, then at A and C), and the two
    // cases explained beside them.
    const Bad bad[] = {
        {{3, 4, 0, 0, 0, 1.2}, TG_ERR_NO_RIGHT_ANGLE},
        {{3, 4, 0, q, q, 0}, TG_ERR_NO_TRIANGLE},
        {{3, 4, 0, q, 0, q}, TG_ERR_NO_TRIANGLE},
        {{6, 0, 5, 0, 0, q}, TG_ERR_NO_TRIANGLE}, // leg longer than the hypotenuse
        {{3, 0, 0, 0, 0, q}, TG_ERR_NO_TRIANGLE}, // one value only
    };
    for (const Bad& b : bad) {
        Triangle t = b.in;
        EXPECT_EQ(righttriangle(&t.A, &t.B, &t.C, &t.a, &t.b, &t.c), b.err);
        EXPECT_EQ(t.a, b.in.a); // nothing written on failure
    }
}

// Every solver, fed parts of random triangles, gives back a triangle that
// satisfies the laws of sines and cosines.
TEST_F(Triangles, RandomTrianglesSatisfyTheLaws) {
    // Nested inside the fixture's scope: it is destroyed first and hands back 0.0001, which the
    // fixture then replaces with the earlier value.
    tg_tolerance_scope fine(1e-9);
    std::mt19937 gen(4242);
    std::uniform_real_distribution<double> angle(0.05, PI - 0.1);
    std::uniform_real_distribution<double> scale(0.1, 100.0);
    int solved = 0;
    for (int i = 0; i < 2000; ++i) {
        const double A = angle(gen);
        // A is at most pi - 0.1, so the upper bound stays above the lower one, and C = pi - A - B
        // keeps at least about 0.02.
        const double B = std::uniform_real_distribution<double>(0.02, PI - A - 0.02)(gen);
        const double C = PI - A - B;
        // Solvers refuse angles this close to a right one, and the arc sine loses accuracy there,
        // so such triangles are skipped.
        if (std::fabs(A - 1.570797) < 1e-3 || std::fabs(B - 1.570797) < 1e-3 ||
            std::fabs(C - 1.570797) < 1e-3)
            continue;
        const double k = scale(gen);
        // Sides proportional to the sines of their opposite angles satisfy the law of sines from
        // the start, so the expected answer is known without calling a solver.
        const Triangle t = {k * std::sin(A), k * std::sin(B), k * std::sin(C), A, B, C};
        const double eps = 1e-7;
        Triangle r;

        ASSERT_EQ(sssoblique(t.a, t.b, t.c, &r.A, &r.B, &r.C), TG_OK);
        r.a = t.a, r.b = t.b, r.c = t.c;
        expect_consistent(r, eps, "sss");
        EXPECT_NEAR(r.B, B, eps);

        // Copying t supplies the given parts; the solver then overwrites the ones it computes, and
        // the check sees the mixture.
        r = t;
        ASSERT_EQ(sasoblique(t.a, t.b, t.C, &r.c, &r.A, &r.B), TG_OK);
        expect_consistent(r, eps, "sas");
        EXPECT_NEAR(r.A, A, eps);

        r = t;
        ASSERT_EQ(asaoblique(t.c, t.A, t.B, &r.a, &r.b, &r.C), TG_OK);
        expect_consistent(r, eps, "asa");

        r = t;
        ASSERT_EQ(saaoblique(t.a, t.A, t.B, &r.b, &r.c, &r.C), TG_OK);
        expect_consistent(r, eps, "saa");

        // Side-side-angle is unique when the angle lies opposite the longer side.
        if (t.a > t.b) {
            r = t;
            ASSERT_EQ(ssaoblique(t.a, t.b, t.A, &r.C, &r.B, &r.c), TG_OK);
            expect_consistent(r, eps, "ssa");
            EXPECT_NEAR(r.c, t.c, eps * t.c);
        }
        ++solved;
        // The EXPECT checks do not leave the loop, so without this one fault could be reported for
        // up to 2000 triangles.
        if (HasFailure()) break;
    }
    // Guards against the skip above growing until the loop tests hardly anything.
    EXPECT_GT(solved, 1500);
}

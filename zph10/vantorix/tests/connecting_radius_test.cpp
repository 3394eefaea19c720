#include <cmath>

#include "zph10/geometry/geometry.h"
#include "zph10/vantorix/connecting_radius.h"

#include <gtest/gtest.h>

namespace {

struct ConrTest : ::testing::Test {
    double saved = 0.0;
    void SetUp() override {
        saved = tg_get_tolerance();
        tg_set_tolerance(5e-9);
    }
    void TearDown() override { tg_set_tolerance(saved); }
};

// A configuration turned by theta about the origin, scaled and shifted.
struct placement {
    double theta, scale, dx, dy;
    tg_pnt operator()(double x, double y) const {
        const double c = std::cos(theta), s = std::sin(theta);
        return {dx + scale * (c * x - s * y), dy + scale * (s * x + c * y)};
    }
};

void expect_point(const tg_pnt& got, const tg_pnt& want, double tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

double dist(const tg_pnt& a, const tg_pnt& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST_F(ConrTest, LineToLineAtManyOrientations) {
    for (double scale : {0.1, 1.0, 40.0})
        for (int k = 0; k < 16; ++k)
            for (int mirror : {1, -1}) {
                const placement at{k * M_PI / 8 + 0.1, scale, 3.0, -2.0};
                // Right-angle corner at (1, 0) from (0, 0) to (1, m): a left
                // turn (m = 1) gives a counterclockwise fillet.
                vm_fillet f;
                ASSERT_EQ(fillet_between_lines(at(0, 0), at(1, 0), at(1, mirror), 0.25 * scale, 0,
                                               &f),
                          0);
                const double tol = 1e-7 * scale;
                expect_point(f.t1, at(0.75, 0), tol, "t1");
                expect_point(f.t2, at(1, 0.25 * mirror), tol, "t2");
                expect_point(f.centre, at(0.75, 0.25 * mirror), tol, "centre");
                EXPECT_EQ(f.direction, mirror == 1 ? 3 : 2);
            }
}

TEST_F(ConrTest, LineToLineWithoutFillet) {
    vm_fillet f;
    // Straight on: no corner.
    EXPECT_EQ(fillet_between_lines({0, 0}, {1, 1}, {2, 2}, 0.1, 0, &f), -2);
    EXPECT_EQ(f.direction, 2);
    expect_point(f.t1, {1, 1}, 0, "corner");
    // A radius the short segment cannot hold.
    EXPECT_EQ(fillet_between_lines({0, 0}, {0.1, 0}, {0.1, 5}, 1.0, 0, &f), -1);
    // A zero-length segment.
    EXPECT_EQ(fillet_between_lines({0, 0}, {0, 0}, {1, 1}, 0.1, 0, &f), -1);
    // Tangent points closer than the coincidence test.
    EXPECT_EQ(fillet_between_lines({0, 0}, {1, 0}, {2, 0.001}, 0.5, 0, &f), -2);
}

// Line into a counterclockwise quarter arc and back out of it, at many
// orientations; every fillet touches both elements and turns with them.
TEST_F(ConrTest, LineArcAndArcLineTouchBothElements) {
    for (double scale : {0.5, 1.0, 30.0})
        for (int k = 0; k < 12; ++k) {
            const placement at{k * M_PI / 6 + 0.05, scale, -1.0, 4.0};
            const double r = 0.2 * scale;
            const double tol = 1e-6 * scale;
            // Line (-2, 0) -> (0, 0), then an arc about (1, 0) radius 1,
            // clockwise from (0, 0) up to (1, 1): a left turn, so the fillet
            // outside the arc's circle runs counterclockwise, centre at
            // (1 - sqrt(1 + 2r), r) for unit size.
            const tg_pnt centre = at(1, 0);
            vm_fillet f;
            ASSERT_EQ(vm_fillet_line_arc(at(-2, 0), at(0, 0), at(1, 1), centre, scale, 2, r, &f), 0)
                << k;
            expect_point(f.centre, at(1 - std::sqrt(1.4), 0.2), tol, "fillet centre");
            expect_point(f.t1, at(1 - std::sqrt(1.4), 0), tol, "on the line");
            EXPECT_NEAR(dist(f.t2, f.centre), r, tol);
            EXPECT_NEAR(dist(f.t2, centre), scale, tol); // on the arc's circle
            EXPECT_EQ(f.direction, 3);
            // Reversed: the arc ends at the corner and the line leaves it.
            vm_fillet g;
            ASSERT_EQ(vm_fillet_arc_line(at(1, 1), at(0, 0), centre, scale, 3, at(-2, 0), r, &g), 0);
            expect_point(g.t2, f.t1, tol, "on the line");
            EXPECT_NEAR(dist(g.t1, centre), scale, tol); // first on the arc
            EXPECT_NEAR(dist(g.t1, g.centre), r, tol);
            EXPECT_NEAR(dist(g.t2, g.centre), r, tol);
            expect_point(g.centre, f.centre, tol, "same fillet circle");
            EXPECT_EQ(g.direction, 2);
        }
}

TEST_F(ConrTest, TangentLineAndArcNeedNoFillet) {
    vm_fillet f;
    // The line along +X meets a counterclockwise arc about (0, 1) at (0, 0):
    // the arc leaves along +X too.
    EXPECT_EQ(vm_fillet_line_arc({-1, 0}, {0, 0}, {1, 1}, {0, 1}, 1.0, 3, 0.2, &f), -2);
}

TEST_F(ConrTest, ArcToArc) {
    for (int k = 0; k < 8; ++k) {
        const placement at{k * M_PI / 4 + 0.3, 2.0, 1.0, 1.0};
        // Counterclockwise arc about (0, 1) from (-1, 1) to (0, 0), then a
        // clockwise arc about (0, -1) from (0, 0) to (1, -1): the two
        // arcs meet in an S with a corner... they are tangent at (0, 0).
        vm_fillet f;
        EXPECT_EQ(vm_fillet_arc_arc(at(-1, 1), at(0, 0), at(0, 1), 3, at(1, -1), at(0, -1), 2.0, 2,
                                    0.2, &f),
                  -2);
        // Two counterclockwise arcs with a real corner at (0, 0).
        const tg_pnt c1 = at(-1, 0), c2 = at(0, 1);
        ASSERT_EQ(vm_fillet_arc_arc(at(-1, -1), at(0, 0), c1, 3, at(-1, 1), c2, 2.0, 3, 0.2, &f),
                  0)
            << k;
        EXPECT_NEAR(dist(f.t1, c1), 2.0, 1e-6);
        EXPECT_NEAR(dist(f.t2, c2), 2.0, 1e-6);
        EXPECT_NEAR(dist(f.t1, f.centre), 0.2, 1e-6);
        EXPECT_NEAR(dist(f.t2, f.centre), 0.2, 1e-6);
    }
}

TEST_F(ConrTest, PointAngleAndAngleOnArc) {
    EXPECT_NEAR(vm_point_angle(1, {0, 0}, {0, -1}), 270.0, 1e-6);
    EXPECT_DOUBLE_EQ(vm_point_angle(1, {2, 2}, {2, 2}), 0.0);
    EXPECT_NEAR(vm_point_angle(2, {0, 0}, {-1, 0}), M_PI, 1e-12);
    EXPECT_TRUE(vm_angle_on_arc(30, 300, 10, 2));
    EXPECT_TRUE(vm_angle_on_arc(30, 300, 310, 2));
    EXPECT_FALSE(vm_angle_on_arc(30, 300, 100, 2));
    EXPECT_TRUE(vm_angle_on_arc(30, 300, 100, 3));
    EXPECT_TRUE(vm_angle_on_arc(300, 30, 10, 3));
    EXPECT_TRUE(vm_angle_on_arc(300, 30, 30, 3)); // ends included
    EXPECT_FALSE(vm_angle_on_arc(300, 30, 100, 3));
}

// Both ends of a sweep lie on it, a degree beyond either end does not, for
// each direction with the sweep passing zero or not.
TEST_F(ConrTest, AngleOnArcTakesBothEndsOfEverySweep) {
    struct angle_case {
        double start, end;
        int direction;
        double angle;
        bool on;
    };
    const angle_case cases[] = {
        // Counter-clockwise 30 -> 300, not passing zero.
        {30, 300, 3, 30, true}, {30, 300, 3, 300, true}, {30, 300, 3, 29, false},
        {30, 300, 3, 301, false}, {30, 300, 3, 100, true},
        // Counter-clockwise 300 -> 30 through zero.
        {300, 30, 3, 300, true}, {300, 30, 3, 30, true}, {300, 30, 3, 299, false},
        {300, 30, 3, 31, false}, {300, 30, 3, 0, true},
        // Clockwise 300 -> 30, not passing zero.
        {300, 30, 2, 300, true}, {300, 30, 2, 30, true}, {300, 30, 2, 301, false},
        {300, 30, 2, 29, false}, {300, 30, 2, 100, true},
        // Clockwise 30 -> 300 through zero.
        {30, 300, 2, 30, true}, {30, 300, 2, 300, true}, {30, 300, 2, 31, false},
        {30, 300, 2, 299, false}, {30, 300, 2, 0, true},
    };
    for (const angle_case& c : cases)
        EXPECT_EQ(vm_angle_on_arc(c.start, c.end, c.angle, c.direction), c.on)
            << c.start << " -> " << c.end << " direction " << c.direction << " at " << c.angle;
}

} // namespace

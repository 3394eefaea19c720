// Math help on the screen: the chooser opens a calculator, Copy >>> hands a
// known value to the form and refuses an unknown one, the diagram's fit
// stays finite for geometry of no size.
#include <cmath>
#include <filesystem>

#include "zph10/screen/key_queue.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_diagram.h"
#include "zph10/vantorix/mathhelp_pages.h"
#include "zph10/vantorix/vm_math_help.h"

namespace {

struct MathHelpScreen : ScreenFixture {
    // Math help keeps mathhelp.dat in the home directory: a directory of the
    // test's own.
    std::filesystem::path saved_dir, dir;
    void SetUp() override {
        saved_dir = std::filesystem::current_path();
        dir = std::filesystem::path(::testing::TempDir()) / "mathhelp_screen";
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        ScreenFixture::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        control_info.default_units_of_measure = 20;
        key_queue_init();
        mh_load_once();
        for (int page = 2; page <= 10; ++page)
            mh_clear_all(page);
    }
    void TearDown() override {
        key_queue_flush();
        // The other tests of this program show their messages headless.
        scr_graphics_close();
        ScreenFixture::TearDown();
        std::filesystem::current_path(saved_dir);
        std::filesystem::remove_all(dir);
    }
    // Keys in the order they are pressed (at most five).
    void keys(std::initializer_list<int> k) {
        for (auto it = std::rbegin(k); it != std::rend(k); ++it)
            key_queue_unget(*it);
    }
};

TEST_F(MathHelpScreen, CopyHandsAKnownValueToTheForm) {
    // The chooser first: F1 opens the right triangle; F6 leaves without a
    // value.
    double value = 7;
    keys({315, 320});
    EXPECT_EQ(vm_math_help(&value), 0);
    EXPECT_EQ(value, 7);
    // A known value: Copy >>> returns it (the page stays open between uses).
    mh_value[200] = 1.25;
    keys({322});
    EXPECT_EQ(vm_math_help(&value), 1);
    EXPECT_EQ(value, 1.25);
    // Copy <<< puts the form's value into a cell (A Y) and steps down onto
    // the angle at A, which Copy >>> then hands back (always 90).
    value = 2.5;
    keys({336, 321, 322});
    EXPECT_EQ(vm_math_help(&value), 1);
    EXPECT_EQ(mh_value[201], 2.5);
    EXPECT_EQ(value, 90);
}

TEST(MathHelpDiagram, FitStaysFiniteForGeometryOfNoSize) {
    const mh_transform point = mh_fit(3, 3, 3, 3, 0, 0, 200, 200);
    EXPECT_TRUE(std::isfinite(point.scale));
    EXPECT_GT(point.scale, 0);
    const int x = mh_sx(point, 3);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 200);
    // A level line fills 90 per cent of the width and sits in the middle.
    const mh_transform level = mh_fit(0, 5, 10, 5, 0, 0, 210, 110);
    EXPECT_NEAR(level.scale, 0.9 * 200 / 10, 1e-12);
    EXPECT_EQ(mh_sy(level, 5), 50);
    // Far apart and close together: the limiting direction is 90 per cent.
    for (double size : {1e-6, 1.0, 1e6}) {
        const mh_transform t = mh_fit(0, 0, size, size / 2, 0, 0, 110, 110);
        EXPECT_NEAR(mh_sx(t, size) - mh_sx(t, 0), 90, 1);
    }
}

// The right-angle mark closes a small square at A whatever the triangle's
// orientation and size: its sides lie on AB and AC, it is as long as the
// smaller of half of AC and a tenth of the longer leg.
TEST(MathHelpDiagram, RightAngleMarkIsASquareOnBothLegs) {
    for (double scale : {0.001, 1.0, 250.0})
        for (int deg = 0; deg < 360; deg += 37)
            for (double ab_over_ac : {0.75, 1.0, 25.0}) {
                SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(deg) + " " + std::to_string(ab_over_ac));
                const double r = deg * M_PI / 180, ac = 4 * scale, ab = ac * ab_over_ac;
                const tg_pnt a{-3 * scale, 7 * scale};
                const tg_pnt b{a.x + ab * std::cos(r + M_PI / 2), a.y + ab * std::sin(r + M_PI / 2)};
                const tg_pnt c{a.x + ac * std::cos(r), a.y + ac * std::sin(r)};
                tg_pnt p1, q, p2;
                ASSERT_TRUE(mh_right_angle_mark(a, b, c, &p1, &q, &p2));
                const double size = std::min(0.5 * ac, 0.1 * std::max(ab, ac));
                const double tol = 1e-9 * scale;
                EXPECT_NEAR(std::hypot(p1.x - a.x, p1.y - a.y), size, tol);
                EXPECT_NEAR(std::hypot(p2.x - a.x, p2.y - a.y), size, tol);
                // p1 on AB, p2 on AC (cross products vanish), q the far corner.
                EXPECT_NEAR((p1.x - a.x) * (b.y - a.y) - (p1.y - a.y) * (b.x - a.x), 0, tol * ab);
                EXPECT_NEAR((p2.x - a.x) * (c.y - a.y) - (p2.y - a.y) * (c.x - a.x), 0, tol * ac);
                EXPECT_NEAR(std::hypot(q.x - a.x, q.y - a.y), size * std::sqrt(2.0), tol);
                EXPECT_NEAR(std::hypot(q.x - p1.x, q.y - p1.y), size, tol);
            }
    tg_pnt p1, q, p2;
    EXPECT_FALSE(mh_right_angle_mark({1, 1}, {1, 1}, {3, 1}, &p1, &q, &p2));
}

TEST(MathHelpDiagram, LabelsSitOutsideTheTriangle) {
    struct Case {
        double x, y;
        int dx, dy;
    };
    // The box 0..10 by 0..5.
    const Case cases[] = {
        {0, 5, -12, -16}, // leftmost and highest: left and up
        {10, 0, 8, 2},    // rightmost and lowest
        {0, 0, -12, 2},   {10, 5, 8, -16},
        {4, 2, 0, 0},     // inside: on the point
        {0.00004, 2, -12, 0}, // within half the unit tolerance of the edge
    };
    for (const Case& c : cases) {
        int dx = 99, dy = 99;
        mh_label_offset(c.x, c.y, 0, 0, 10, 5, &dx, &dy);
        EXPECT_EQ(dx, c.dx) << c.x << "," << c.y;
        EXPECT_EQ(dy, c.dy) << c.x << "," << c.y;
    }
    // A box of no width: both sides apply.
    int dx = 0, dy = 0;
    mh_label_offset(3, 3, 3, 0, 3, 5, &dx, &dy);
    EXPECT_EQ(dx, -4);
}

} // namespace

// The probing cycles against the simulated machine's probe world: bores,
// bosses, slots, webs and corners placed and turned at many places, sizes and
// angles, with and without the probe's repeatability noise.
#include "probing_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using probing_test::ProbingTest;
using probing_test::TIP;

std::string fmt(const char* f, double a = 0, double b = 0, double c = 0, double d = 0,
                double e = 0, double g = 0, double h = 0) {
    char text[200];
    std::snprintf(text, sizeof text, f, a, b, c, d, e, g, h);
    return text;
}

class CycleTest : public ProbingTest {
  protected:
    // The probe's repeatability noise for the next world, with a repeat
    // tolerance (P151) that its touches can meet.
    std::string noisy(double noise) {
        machine_info->p[151] = noise > 0 ? 3 * noise : 0;
        return fmt("noise %g 7\n", noise);
    }
};

// Without and with the probe's repeatability noise.
constexpr double NOISES[] = {0, 0.0003};

// A bore of diameter D at (cx, cy) in a block: the centre and the diameter,
// from a start off the centre; with noise the results stay within it.
TEST_F(CycleTest, BoreFindsCentreAndDiameter) {
    struct {
        double cx, cy, d, sx, sy, noise;
    } const cases[] = {
        {0.3, -0.2, 1.0, 0.1, 0.05, 0},     {-0.45, 0.6, 0.5, -0.4, 0.55, 0},
        {0.0, 0.0, 1.75, 0.3, -0.2, 0},     {0.25, 0.25, 1.0, 0.2, 0.3, 0.0004},
        {-1.1, 0.35, 0.75, -1.05, 0.4, 0.0002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt("bore %g at %g %g noise %g", c.d, c.cx, c.cy, c.noise));
        machine_info->p[151] = c.noise > 0 ? 3 * c.noise : 0;
        world(fmt("noise %g 5\nbox solid 0 0 3 3 0 -2 0\ncylinder hole %g %g %g -3 1\n", c.noise,
                  c.cx, c.cy, c.d / 2));
        go(c.sx, c.sy, -0.5);
        ASSERT_EQ(probe_bore_cycle(), 0);
        const double tol = 3e-4 + 2 * c.noise;
        EXPECT_EQ(probing_information.valid_axes, 3);
        EXPECT_NEAR(probing_information.position[0], c.cx, tol);
        EXPECT_NEAR(probing_information.position[1], c.cy, tol);
        EXPECT_NEAR(probing_information.dimension1, c.d, tol);
        EXPECT_NEAR(at(0), c.cx, tol); // the probe stands at the centre
    }
}

// A boss from each of its four sides, and a web of each orientation.
TEST_F(CycleTest, BossAndWebFromEverySide) {
    for (double noise : NOISES)
        for (int o = 0; o < 4; ++o) {
            const int axis = o % 2, dir = o < 2 ? 1 : -1;
            SCOPED_TRACE(fmt("orientation %g noise %g", o, noise));
            const double tol = 3e-4 + 2 * noise;
            const double cx = 0.4 - 0.2 * o + 3 * noise, cy = -0.3 + 0.1 * o, d = 0.8 + 0.3 * o;
            world(noisy(noise) +
                  fmt("cylinder solid %g %g %g -1 0\nplane 0 0 -1 0 0 1\n", cx, cy, d / 2));
            double s[2] = {cx, cy};
            s[axis] -= dir * (d / 2 + 0.3);
            go(s[0], s[1], -0.4);
            ASSERT_EQ(probe_boss_cycle(axis, dir, d, 0.6), 0);
            EXPECT_NEAR(probing_information.position[0], cx, tol);
            EXPECT_NEAR(probing_information.position[1], cy, tol);
            EXPECT_NEAR(probing_information.dimension1, d, tol);

            const double w = 0.5 + 0.15 * o;
            world(noisy(noise) + fmt("box solid %g %g %g %g 0 -1 0\n", cx, cy,
                                     axis == 0 ? w / 2 : 2.0, axis == 1 ? w / 2 : 2.0));
            s[0] = cx;
            s[1] = cy;
            s[axis] -= dir * (w / 2 + 0.3);
            go(s[0], s[1], -0.4);
            ASSERT_EQ(probe_web_cycle(axis, dir, w, 0.6), 0);
            EXPECT_EQ(probing_information.valid_axes, 1 << axis);
            EXPECT_NEAR(axis == 0 ? probing_information.dimension1
                                  : probing_information.dimension2,
                        w, tol);
            EXPECT_NEAR(probing_information.position[axis], axis == 0 ? cx : cy, tol);
        }
}

// A slot measured along X, Y or both; the axis not asked for stays 0.
TEST_F(CycleTest, SlotMeasuresOnlyTheAxesAsked) {
    for (double noise : NOISES)
        for (int mask = 1; mask <= 3; ++mask) {
            SCOPED_TRACE(fmt("mask %g noise %g", mask, noise));
            const double tol = 3e-4 + 2 * noise;
            world(noisy(noise) + "box solid 0 0 3 3 0 -2 0\nbox hole 0.2 -0.1 0.4 0.3 0 -3 1\n");
            go(0.1, 0.0, -0.5);
            ASSERT_EQ(probe_slot_cycle(mask), 0);
            EXPECT_EQ(probing_information.valid_axes, mask);
            EXPECT_NEAR(probing_information.dimension1, mask & 1 ? 0.8 : 0.0, tol);
            EXPECT_NEAR(probing_information.dimension2, mask & 2 ? 0.6 : 0.0, tol);
            if (mask & 1) {
                EXPECT_NEAR(probing_information.position[0], 0.2, tol);
            }
            if (mask & 2) {
                EXPECT_NEAR(probing_information.position[1], -0.1, tol);
            }
        }
}

// The inside corner of a pocket turned by small angles, in each of the four
// corners: the corner point itself, the probe lifted above the part.
TEST_F(CycleTest, InsideCornerOfATurnedPocket) {
    const double angles[] = {0, 7, -12, 15};
    for (double noise : NOISES)
    for (int o = 0; o < 4; ++o)
        for (double ang : angles) {
            SCOPED_TRACE(fmt("orientation %g angle %g noise %g", o, ang, noise));
            const int dx = (o == 0 || o == 3) ? 1 : -1, dy = o < 2 ? 1 : -1;
            const double t = ang * M_PI / 180, hx = 0.6, hy = 0.5;
            world(noisy(noise) +
                  fmt("box solid 0 0 3 3 0 -2 0\nbox hole 0.1 0.2 %g %g %g -3 1\n", hx, hy, ang));
            const double cx = 0.1 + dx * hx * std::cos(t) - dy * hy * std::sin(t);
            const double cy = 0.2 + dx * hx * std::sin(t) + dy * hy * std::cos(t);
            go(0.1 + dx * 0.2, 0.2 + dy * 0.2, -0.5);
            ASSERT_EQ(probe_inside_corner_cycle(dx, dy, 0.75), 0);
            EXPECT_NEAR(probing_information.position[0], cx, 5e-4 + 6 * noise);
            EXPECT_NEAR(probing_information.position[1], cy, 5e-4 + 6 * noise);
            EXPECT_NEAR(probing_information.position[2], 0.25, 2e-4);
        }
}

// A lift that leaves the tip below the top of the walls: the move over the
// corner touches, and the cycle says so rather than that the probe touched
// unexpectedly. A lift over the walls (0.5 above the probe) passes.
TEST_F(CycleTest, InsideCornerLiftBelowTheWallsIsNamed) {
    for (const double lift : {0.1, 0.4, 0.75}) {
        SCOPED_TRACE(fmt("lift %g", lift));
        world("box solid 0 0 3 3 0 -2 0\nbox hole 0.1 0.2 0.6 0.5 0 -3 1\n");
        go(0.3, 0.4, -0.5);
        EXPECT_EQ(probe_inside_corner_cycle(1, 1, lift), lift < 0.5 ? STATUS_WALL_TOO_HIGH : 0);
    }
}

// The outside corner of a block turned by small angles, every orientation
// and side of the set-up screen.
TEST_F(CycleTest, OutsideCornerOfATurnedBlock) {
    // (axis, dir, side_dir) by side x 4 + orientation, as the screen maps them.
    const int map[8][3] = {{0, 1, -1}, {0, -1, -1}, {0, -1, 1}, {0, 1, 1},
                           {1, 1, -1}, {1, 1, 1},   {1, -1, 1}, {1, -1, -1}};
    const double angles[] = {0, 8, -15};
    for (double noise : NOISES)
    for (const auto& m : map)
        for (double ang : angles) {
            const int axis = m[0], dir = m[1], side = m[2], o = 1 - axis;
            SCOPED_TRACE(fmt("axis %g dir %g side %g angle %g noise %g", axis, dir, side, ang, noise));
            // The block lies ahead along dir; the corner is toward side along o.
            const double hw = 0.75, t = ang * M_PI / 180;
            double centre[2];
            centre[axis] = dir * (hw + 0.4);
            centre[o] = -side * (hw - 0.6);
            world(noisy(noise) +
                  fmt("box solid %g %g %g %g %g -1 0\n", centre[0], centre[1], hw, hw, ang));
            // The corner: centre + R(t) * (local corner).
            double local[2];
            local[axis] = -dir * hw;
            local[o] = side * hw;
            const double cx = centre[0] + local[0] * std::cos(t) - local[1] * std::sin(t);
            const double cy = centre[1] + local[0] * std::sin(t) + local[1] * std::cos(t);
            go(0, 0, -0.5);
            ASSERT_EQ(probe_outside_corner_cycle(axis, dir, side, 1.0, 0.6), 0);
            EXPECT_NEAR(probing_information.position[0], cx, 5e-4 + 6 * noise);
            EXPECT_NEAR(probing_information.position[1], cy, 5e-4 + 6 * noise);
        }
}

// Single surfaces: X and Y report the surface (the contact plus or minus the
// radius), Z the contact less the probe's length offset.
TEST_F(CycleTest, AxisCycleReportsTheSurface) {
    tools.length_offsets[1] = 0.25f;
    world("box solid 0 0 0.5 0.5 0 -1 0\n");
    struct {
        double x, y, z;
        int axis, dir;
        double surface;
    } const cases[] = {{-1, 0, -0.5, 0, 1, -0.5}, {1, 0, -0.5, 0, -1, 0.5},
                       {0, -1, -0.5, 1, 1, -0.5}, {0, 1, -0.5, 1, -1, 0.5},
                       {0, 0, 0.5, 2, -1, TIP / 2 - 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt("axis %g dir %g", c.axis, c.dir));
        go(c.x, c.y, c.z);
        ASSERT_EQ(probe_axis_cycle(c.axis, c.dir), 0);
        EXPECT_EQ(probing_information.valid_axes, 1 << c.axis);
        EXPECT_NEAR(probing_information.position[c.axis], c.surface, 2e-4);
    }
}

// A wall turned at many angles: the stored rotation lies within +-45 degrees
// and is the wall's angle less the nearest quarter turns.
TEST_F(CycleTest, RotationCycleStoresTheWallAngleNormalised) {
    const double angles[] = {0, 5, -10, 30, -40, 44};
    for (double noise : NOISES)
        for (double ang : angles) {
            SCOPED_TRACE(fmt("angle %g noise %g", ang, noise));
            // A wall facing -X whose surface through (0.5, 0) is turned by ang.
            world(noisy(noise) + fmt("box solid %g %g 0.5 3 %g -1 0\n",
                                     0.5 + 0.5 * std::cos(ang * M_PI / 180),
                                     0.5 * std::sin(ang * M_PI / 180), ang));
            go(0, -0.3, -0.5);
            ASSERT_EQ(probe_rotation_cycle(0, 1, 0.6, 0.3, 0), 0);
            double stored = 0;
            ASSERT_TRUE(wcs_rotation_radians(master_ipmodal->WCS_number, &stored));
            EXPECT_NEAR(stored * 180 / M_PI, ang, 0.05 + noise * 300);
            wcs_set_rotation_radians(master_ipmodal->WCS_number, 0);
            // The same wall probed along Y from its far side: a wall facing
            // +Y turned by ang, its angle stored again less a quarter turn.
            world(noisy(noise) + fmt("box solid %g %g 3 0.5 %g -1 0\n",
                                     0.5 * std::sin(ang * M_PI / 180),
                                     -0.5 - 0.5 * std::cos(ang * M_PI / 180), ang));
            go(-0.3, 0, -0.5);
            ASSERT_EQ(probe_rotation_cycle(1, -1, 0.6, 0.3, 0), 0);
            ASSERT_TRUE(wcs_rotation_radians(master_ipmodal->WCS_number, &stored));
            EXPECT_NEAR(stored * 180 / M_PI, ang, 0.05 + noise * 300);
            wcs_set_rotation_radians(master_ipmodal->WCS_number, 0);
        }
    EXPECT_NEAR(normalise_rotation(100 * M_PI / 180) * 180 / M_PI, 10, 1e-9);
    EXPECT_NEAR(normalise_rotation(-100 * M_PI / 180) * 180 / M_PI, -10, 1e-9);
}

// A probe tool that names no tool refuses the cycle before anything moves.
TEST_F(CycleTest, ProbeToolOutsideTheTableIsRefused) {
    world("plane 0 0 -1 0 0 1\n");
    for (double t : {-1.0, 201.0, 500.0}) {
        machine_info->p[12] = t;
        EXPECT_EQ(probe_axis_cycle(2, -1), PROBE_BAD_TOOL);
        EXPECT_EQ(card.probe_trips(), 0);
    }
}

} // namespace

namespace {

// The demo home's world offers every cycle where its notes place the parts.
TEST_F(CycleTest, DemoWorldOffersEveryCycle) {
    std::ifstream in(std::string(ZPH_SOURCE_DIR) + "/tools/demo_home/sim_world.txt");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    world(text.str());
    const double tol = 5e-4;
    go(3.1, 3.95, -3.5);
    ASSERT_EQ(probe_bore_cycle(), 0);
    EXPECT_NEAR(probing_information.position[0], 3, tol);
    EXPECT_NEAR(probing_information.position[1], 4, tol);
    EXPECT_NEAR(probing_information.dimension1, 1.0, tol);

    go(4.55, 4.2, -3.25);
    ASSERT_EQ(probe_slot_cycle(1), 0);
    EXPECT_NEAR(probing_information.position[0], 4.5, tol);
    EXPECT_NEAR(probing_information.dimension1, 0.5, tol);

    go(5.6, 2.9, -3.25);
    ASSERT_EQ(probe_inside_corner_cycle(-1, 1, 0.75), 0);
    EXPECT_NEAR(probing_information.position[0], 5.25, tol);
    EXPECT_NEAR(probing_information.position[1], 3.25, tol);

    go(1.5, 4.8, -3.5);
    ASSERT_EQ(probe_outside_corner_cycle(0, 1, 1, 1.0, 1.0), 0);
    EXPECT_NEAR(probing_information.position[0], 2, tol);
    EXPECT_NEAR(probing_information.position[1], 5.5, tol);

    go(7.9, 4, -4.5);
    ASSERT_EQ(probe_boss_cycle(0, 1, 1.5, 1.0), 0);
    EXPECT_NEAR(probing_information.position[0], 9, tol);
    EXPECT_NEAR(probing_information.position[1], 4, tol);
    EXPECT_NEAR(probing_information.dimension1, 1.5, tol);

    go(11.4, 4, -4.5);
    ASSERT_EQ(probe_web_cycle(0, 1, 0.5, 1.0), 0);
    EXPECT_NEAR(probing_information.position[0], 12, tol);
    EXPECT_NEAR(probing_information.dimension1, 0.5, tol);

    go(8.5, 6.5, -4.5);
    ASSERT_EQ(probe_rotation_cycle(1, 1, 1.0, 1.0, 0), 0);
    double turned = 0;
    ASSERT_TRUE(wcs_rotation_radians(master_ipmodal->WCS_number, &turned));
    EXPECT_NEAR(turned * 180 / M_PI, 5, 0.05);
    wcs_set_rotation_radians(master_ipmodal->WCS_number, 0);

    // The setter at the G30 point trips at its height with the probe (true
    // length 0) in the spindle; beside it nothing trips.
    machine_info->p[16] = 6;
    probe_detect_skip = 1;
    go(13.5, 8, 0);
    ASSERT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), 0);
    EXPECT_NEAR(at(2), -4.5, tol);
    go(12.5, 8, 0);
    EXPECT_EQ(probe_to_contact(2, 1, PROBE_APP_SETTER), PROBE_NO_CONTACT);
    probe_detect_skip = 0;
}

} // namespace

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/block_transforms.h"

namespace {

class BlockTransformsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        clear_parse_block_state();
    }
    static void clear_parse_block_state() {
        parse_info->plane = 17;
        parse_info->distance_mode = 90;
        parse_info->cycle_code = 80;
        parse_info->plane_orthogonal = 1;
        for (double& p : parse_info->reached_position)
            p = 0.0;
        *parse_block = parse_block_rec{};
        parse_block->g_motion = PB_NOT_GIVEN;
        parse_block->g_distance_mode = PB_NOT_GIVEN;
        parse_block->g_canned_cycle = PB_NOT_GIVEN;
        parse_block->g_nonmodal = PB_NOT_GIVEN;
        parse_block->oneshot_g_code = PB_NOT_GIVEN;
    }
};

// For random chords and radii of both signs, both directions and the three
// planes, the centre found for an R arc lies at |R| from start and end, on the
// side the direction and the sign ask for.
TEST_F(BlockTransformsTest, RCentresAreEquidistantFromStartAndEnd) {
    std::mt19937 random(16);
    std::uniform_real_distribution<double> coordinate(-5.0, 5.0);
    std::uniform_real_distribution<double> slack(1.0, 3.0);
    int checked = 0;
    for (int i = 0; i < 600; ++i) {
        const int plane = 17 + i % 3;
        const int mode = 2 + (i / 3) % 2;
        const bool negative = (i / 6) % 2;
        const int c0 = circular_axes[plane - 17][0], c1 = circular_axes[plane - 17][1];
        clear_parse_block_state();
        parse_info->plane = plane;
        parse_info->move_mode = mode;
        parse_info->distance_mode = 90;
        double start[5] = {}, end[5] = {};
        for (int a = 0; a < 3; ++a)
            start[a] = end[a] = coordinate(random);
        end[c0] = coordinate(random);
        end[c1] = coordinate(random);
        const double chord = std::hypot(end[c0] - start[c0], end[c1] - start[c1]);
        if (chord < 0.01) continue;
        const double r = chord / 2.0 * slack(random);
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = start[a];
        parse_block->axis_mask = (1 << c0) | (1 << c1) | PB_R_GIVEN;
        parse_block->axis_value[c0] = end[c0];
        parse_block->axis_value[c1] = end[c1];
        parse_block->r_value = negative ? -r : r;
        int status = -1;
        r_to_arc_centre(&status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(parse_block->axis_mask & PB_R_GIVEN, 0);
        double centre[3] = {start[0], start[1], start[2]};
        for (int k = 0; k < 3; ++k)
            if (parse_block->ijk_mask & (1 << k)) centre[k] += parse_block->ijk_value[k];
        EXPECT_NEAR(std::hypot(centre[c0] - start[c0], centre[c1] - start[c1]), r, 1e-9);
        EXPECT_NEAR(std::hypot(centre[c0] - end[c0], centre[c1] - end[c1]), r, 1e-9);
        // Seen from the chord, the short counter-clockwise arc has its centre
        // on the left; a negative R or a clockwise arc moves it to the right.
        const double cross = (end[c0] - start[c0]) * (centre[c1] - start[c1]) -
                             (end[c1] - start[c1]) * (centre[c0] - start[c0]);
        const bool left = (mode == 3) != negative;
        EXPECT_EQ(cross > 0.0, left) << "plane " << plane << " mode " << mode;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

// An R arc's end lies on the circle of its centre within the end-on-circle
// check's threshold (0.0005 in, 0.0127 mm, or 0.1 % of the radius) at every
// size up to a million units from the origin, radii from 0.001 to 100,000,
// chords from a ten-thousandth of the diameter to the diameter and beyond it
// by just under the tolerance (taken as the half circle), in both units,
// all three planes and any orientation: the check is not made for such a
// centre and could not have refused it.
TEST_F(BlockTransformsTest, RCentresKeepTheirEndOnTheCircleAtEverySize) {
    std::mt19937 random(33);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double fractions[] = {1e-4, 0.3, 0.9, 0.999999, 1.0, -1.0};
    int checked = 0;
    for (const int units : {20, 21}) {
        exec_fixture_setup(units);
        const double tolerance = units == 20 ? 0.0001 : 0.00254;
        const double threshold = units == 20 ? 0.0005 : 0.0127;
        for (const double place : {0.0, 3.0, 1e3, -4e4, 2e5, -999000.0}) {
            for (const double r : {0.001, 0.05, 1.0, 37.0, 2000.0, 1e5}) {
                for (const double fraction : fractions) {
                    for (int turn = 0; turn < 6; ++turn) {
                        const int plane = 17 + turn % 3;
                        const int c0 = circular_axes[plane - 17][0];
                        const int c1 = circular_axes[plane - 17][1];
                        clear_parse_block_state();
                        parse_info->plane = plane;
                        parse_info->move_mode = 2 + turn % 2;
                        // -1 stands for a chord longer than the diameter by
                        // just under the tolerance.
                        const double chord =
                            fraction < 0.0 ? 2.0 * r + 0.99 * tolerance : 2.0 * r * fraction;
                        // A radius or chord within the tolerance makes no arc.
                        if (r <= tolerance || chord <= 2.0 * tolerance) continue;
                        const double angle = 2.0 * M_PI * unit(random);
                        double start[5] = {};
                        start[c0] = place + unit(random);
                        start[c1] = -place * 0.5 + unit(random);
                        const double end0 = start[c0] + chord * std::cos(angle);
                        const double end1 = start[c1] + chord * std::sin(angle);
                        if (std::fabs(end0) > 1e6 || std::fabs(end1) > 1e6) continue;
                        for (int a = 0; a < 5; ++a)
                            parse_info->reached_position[a] = start[a];
                        parse_block->axis_mask = (1 << c0) | (1 << c1) | PB_R_GIVEN;
                        parse_block->axis_value[c0] = end0;
                        parse_block->axis_value[c1] = end1;
                        parse_block->r_value = turn % 4 == 3 ? -r : r;
                        int status = -1;
                        r_to_arc_centre(&status);
                        ASSERT_EQ(status, 0) << place << " r " << r << " chord " << chord;
                        double centre[3] = {start[0], start[1], start[2]};
                        for (int k = 0; k < 3; ++k)
                            if (parse_block->ijk_mask & (1 << k))
                                centre[k] += parse_block->ijk_value[k];
                        const double r_start =
                            std::hypot(start[c0] - centre[c0], start[c1] - centre[c1]);
                        const double r_end = std::hypot(end0 - centre[c0], end1 - centre[c1]);
                        EXPECT_LE(std::fabs(r_end - r_start), tolerance)
                            << place << " r " << r << " chord " << chord;
                        EXPECT_LE(std::fabs(r_end - r_start), std::fmax(threshold, 0.001 * r_start));
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 2000);
}

// An R arc like the one before (the same chord, radius and side) takes the
// centre's offset as it was worked out then; one that differs in any of them
// between two alike ones gets its own. Each arc's centre is compared bit for
// bit with the one it gets after an arc unlike it.
TEST_F(BlockTransformsTest, RArcsAlikeAndUnlikeInTurnPlaceWhatEachPlacesAfterAnother) {
    struct arc {
        int mode;
        double x, y, r;
    };
    const arc arcs[] = {{2, 1.0, 0.0, 0.6},  {2, 1.0, 0.0, 0.7}, {3, 1.0, 0.0, 0.6},
                        {2, 1.0, 0.0, -0.6}, {2, 1.0, 0.1, 0.6}, {2, 0.0, 1.0, 0.6}};
    const arc unlike = {3, -2.0, 3.0, 5.0};
    const auto run = [this](const arc& c) {
        clear_parse_block_state();
        parse_info->move_mode = c.mode;
        parse_block->axis_mask = 3 | PB_R_GIVEN;
        parse_block->axis_value[0] = c.x;
        parse_block->axis_value[1] = c.y;
        parse_block->r_value = c.r;
        int status = -1;
        r_to_arc_centre(&status);
        EXPECT_EQ(status, 0);
        return std::array<uint64_t, 3>{std::bit_cast<uint64_t>(parse_block->ijk_value[0]),
                                       std::bit_cast<uint64_t>(parse_block->ijk_value[1]),
                                       static_cast<uint64_t>(parse_block->ijk_mask)};
    };
    const int n = static_cast<int>(std::size(arcs));
    std::vector<std::array<uint64_t, 3>> alone(n);
    for (int k = 0; k < n; ++k) {
        run(unlike);
        alone[k] = run(arcs[k]);
        if (k > 0) {
            EXPECT_NE(alone[k], alone[0]) << k;
        }
    }
    for (int k : {0, 0, 1, 0, 2, 0, 3, 0, 4, 4, 0, 5, 0, 3, 2}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(run(arcs[k]), alone[k]);
    }
}

// A chord longer than the diameter is taken as the half circle only within
// the tolerance; beyond it the block is refused and stays as it was.
TEST_F(BlockTransformsTest, LongChordClampsWithinToleranceAndIsRefusedBeyond) {
    const struct {
        double r;
        int status;
    } cases[] = {{0.5, 0}, {0.49996, 0}, {0.4999, 19}, {0.25, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        clear_parse_block_state();
        parse_info->move_mode = 2;
        parse_block->axis_mask = 1 | PB_R_GIVEN;
        parse_block->axis_value[0] = 1.0;
        parse_block->r_value = c.r;
        int status = -1;
        r_to_arc_centre(&status);
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            EXPECT_NEAR(parse_block->ijk_value[0], 0.5, 1e-4); // the midpoint, within tolerance
            EXPECT_EQ(parse_block->ijk_mask & 2, 0);           // the centre is on the chord
        }
    }
}

// An arc from (1, 0) about the origin, turned to many orientations and
// sizes in every plane: an end on the circle (or within the round-off of the
// program's words) runs; an end off it is refused with a message naming the
// line, whatever I, J and K say.
TEST_F(BlockTransformsTest, ArcEndOffItsCircleIsRefusedWithTheLine) {
    static std::vector<std::string> shown;
    {
        executive_ports p = installed_executive_ports();
        p.job_message_display = [](const char* text) { shown.emplace_back(text); };
        install_executive_ports(p);
    }
    // Refused beyond 0.0005 in or 0.1 % of the radius, whichever is more.
    const struct {
        double off; // radial distance of the end from the circle, times the radius
        double off_abs;
        int status;
    } cases[] = {{0.0, 0.0, 0},    {0.0, 0.0004, 0},  {0.0, -0.0004, 0},
                 {0.1, 0.0, 19},   {-0.05, 0.0, 19},  {0.003, 0.001, 19}};
    for (int plane : {17, 18, 19})
        for (double radius : {0.05, 1.0, 37.5})
            for (int step = 0; step < 24; ++step)
                for (const auto& c : cases) {
                    const double turn = (7 + 15 * step) * 3.14159265358979323846 / 180;
                    SCOPED_TRACE("plane " + std::to_string(plane) + " r " +
                                 std::to_string(radius) + " step " + std::to_string(step) +
                                 " off " + std::to_string(c.off) + "/" +
                                 std::to_string(c.off_abs));
                    clear_parse_block_state();
                    shown.clear();
                    parse_info->plane = plane;
                    parse_info->move_mode = 3;
                    parse_info->stack_line[parse_info->top] = 42;
                    const int c0 = circular_axes[plane - 17][0];
                    const int c1 = circular_axes[plane - 17][1];
                    // Start at angle `turn`, end a quarter further on, centre 2,3.
                    const double cx = 2.0, cy = 3.0;
                    parse_info->reached_position[c0] = cx + radius * std::cos(turn);
                    parse_info->reached_position[c1] = cy + radius * std::sin(turn);
                    const double end_r = radius * (1 + c.off) + c.off_abs;
                    parse_block->axis_mask = (1 << c0) | (1 << c1);
                    parse_block->axis_value[c0] = cx + end_r * std::cos(turn + 1.5);
                    parse_block->axis_value[c1] = cy + end_r * std::sin(turn + 1.5);
                    parse_block->ijk_mask = (1 << c0) | (1 << c1);
                    parse_block->ijk_value[c0] = cx - parse_info->reached_position[c0];
                    parse_block->ijk_value[c1] = cy - parse_info->reached_position[c1];
                    int status = -1;
                    r_to_arc_centre(&status);
                    EXPECT_EQ(status, c.status);
                    if (c.status != 0) {
                        ASSERT_EQ(shown.size(), 1u);
                        EXPECT_NE(shown[0].find("42"), std::string::npos) << shown[0];
                    } else {
                        EXPECT_TRUE(shown.empty());
                    }
                }
    {
        executive_ports p = installed_executive_ports();
        p.job_message_display = nullptr;
        install_executive_ports(p);
    }
}

// Arc words below the round-off still place the centre: a chord of 0.00009 in
// X with R-1 gives a centre at the radius from both ends, and a J of 0.00005
// (mm: 0.002) beside an I of 1 is kept, as programmed.
TEST_F(BlockTransformsTest, SmallArcWordsPlaceTheCentreAsProgrammed) {
    for (int units : {20, 21}) {
        exec_fixture_setup(units);
        SCOPED_TRACE(units);
        clear_parse_block_state();
        parse_info->move_mode = 2;
        parse_block->axis_mask = 3 | PB_R_GIVEN;
        parse_block->axis_value[0] = 0.00009;
        parse_block->axis_value[1] = 0.01;
        parse_block->r_value = -1.0;
        int status = -1;
        r_to_arc_centre(&status);
        ASSERT_EQ(status, 0);
        double centre[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k)
            if (parse_block->ijk_mask & (1 << k)) centre[k] = parse_block->ijk_value[k];
        EXPECT_NEAR(std::hypot(centre[0], centre[1]), 1.0, 1e-9);
        EXPECT_NEAR(std::hypot(centre[0] - 0.00009, centre[1] - 0.01), 1.0, 1e-9);

        // A half circle about (1, j): the small J still places the centre.
        const double j = units == 20 ? 0.00005 : 0.002;
        clear_parse_block_state();
        parse_info->move_mode = 3;
        parse_block->axis_mask = 3;
        parse_block->axis_value[0] = 2.0;
        parse_block->axis_value[1] = 2 * j;
        parse_block->ijk_mask = 3;
        parse_block->ijk_value[0] = 1.0;
        parse_block->ijk_value[1] = j;
        status = -1;
        r_to_arc_centre(&status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(parse_block->g_motion, PB_NOT_GIVEN); // still an arc
        EXPECT_TRUE(parse_block->ijk_mask & 2);
        EXPECT_DOUBLE_EQ(parse_block->ijk_value[1], j);
    }
    exec_fixture_setup(20);
}

TEST_F(BlockTransformsTest, RotationInEveryPlaneRoundTrips) {
    std::mt19937 random(68);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    for (int plane : {17, 18, 19}) {
        parse_info->rotation_plane = plane;
        parse_info->rotation_angle = value(random) * 7.0;
        for (double& c : parse_info->rotation_centre)
            c = value(random);
        for (int i = 0; i < 50; ++i) {
            double p[5], q[5];
            for (int a = 0; a < 5; ++a)
                p[a] = q[a] = value(random);
            rotate_point_in_plane(q, 0);
            rotate_point_in_plane(q, 1);
            for (int a = 0; a < 5; ++a)
                EXPECT_NEAR(q[a], p[a], 1e-9) << "plane " << plane << " axis " << a;
        }
    }
    // 90 degrees about (1, 1) in X-Y takes (2, 1) to (1, 2) and leaves Z.
    parse_info->rotation_plane = 17;
    parse_info->rotation_angle = 90.0;
    parse_info->rotation_centre[0] = parse_info->rotation_centre[1] = 1.0;
    double p[5] = {2.0, 1.0, 7.0, 0.0, 0.0};
    rotate_point_in_plane(p, 0);
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_EQ(p[2], 7.0);
}

TEST_F(BlockTransformsTest, TiltedPlaneRoundTrips) {
    std::mt19937 random(117);
    std::uniform_real_distribution<double> value(-20.0, 20.0);
    for (int plane : {17, 18, 19}) {
        for (int i = 0; i < 30; ++i) {
            double origin[5], p[5], q[5];
            for (int a = 0; a < 5; ++a) {
                origin[a] = value(random);
                p[a] = q[a] = value(random);
            }
            const double ap = value(random) * 4.0, aq = value(random) * 4.0;
            tilted_plane_transform(q, origin, plane, ap, aq, 1);
            // A rotation keeps the distance from the origin.
            EXPECT_NEAR(std::hypot(q[0] - origin[0], q[1] - origin[1], q[2] - origin[2]),
                        std::hypot(p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]), 1e-9);
            tilted_plane_transform(q, origin, plane, ap, aq, 0);
            for (int a = 0; a < 5; ++a)
                EXPECT_NEAR(q[a], p[a], 1e-9);
        }
    }
}

// Scaling by f about a centre and then by 1/f about the same centre gives the
// words back, in absolute and in incremental mode; the R of an arc scales by
// the larger factor of the plane.
TEST_F(BlockTransformsTest, ScalingRoundTrips) {
    std::mt19937 random(51);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::uniform_real_distribution<double> factor(0.2, 4.0);
    for (int distance : {90, 91}) {
        for (int i = 0; i < 40; ++i) {
            clear_parse_block_state();
            parse_info->distance_mode = distance;
            parse_info->move_mode = 1;
            parse_info->cycle_code = 80;
            double f[3], c[3], words[3];
            for (int a = 0; a < 3; ++a) {
                f[a] = factor(random) * (random() % 2 ? -1.0 : 1.0);
                c[a] = value(random);
                words[a] = value(random);
                parse_info->scale_factor[a] = f[a];
                parse_info->scale_centre[a] = c[a];
                parse_block->axis_value[a] = words[a];
            }
            parse_block->axis_mask = 7;
            apply_scaling();
            for (int a = 0; a < 3; ++a) {
                const double expected =
                    distance == 91 ? words[a] * f[a] : (words[a] - c[a]) * f[a] + c[a];
                EXPECT_NEAR(parse_block->axis_value[a], expected, 1e-9);
                parse_info->scale_factor[a] = 1.0 / f[a];
            }
            apply_scaling();
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(parse_block->axis_value[a], words[a], 1e-9);
        }
    }
    clear_parse_block_state();
    parse_info->distance_mode = 90;
    parse_info->plane = 17;
    parse_info->scale_factor[0] = -1.0;
    parse_info->scale_factor[1] = 3.0;
    parse_info->scale_factor[2] = 5.0;
    parse_block->g_motion = 2;
    parse_block->axis_mask = PB_R_GIVEN;
    parse_block->r_value = 0.5;
    apply_scaling();
    EXPECT_NEAR(parse_block->r_value, 1.5, 1e-12);
}

// With X and Y factors of opposite signs an arc changes direction; G28 and
// friends are refused while scaling.
TEST_F(BlockTransformsTest, MirrorSwapsArcDirection) {
    parse_info->plane = 17;
    parse_info->scale_factor[0] = -1.0;
    parse_info->scale_factor[1] = 1.0;
    parse_block->g_motion = 2;
    int status = -1;
    scaling_block_check(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(parse_block->g_motion, 3);
    parse_info->plane = 19; // Y and Z both positive: no mirror in this plane
    parse_info->scale_factor[2] = 1.0;
    scaling_block_check(&status);
    EXPECT_EQ(parse_block->g_motion, 3);
    parse_block->oneshot_g_code = 28;
    scaling_block_check(&status);
    EXPECT_EQ(status, 19);
}

} // namespace

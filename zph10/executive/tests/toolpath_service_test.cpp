/*
 * Checks fillet_between_lines on tables of corners, each run under its name so that a failure says
 * which one broke. The accepted corners are judged by the geometry an arc must satisfy rather than
 * by stored coordinates, so a new row needs only its points, radius and turn direction. The
 * refused corners are judged by the return value alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "zph10/executive/toolpath_service.h"

namespace {

// Travel runs p1 to p2 to p3, so p2 is the corner and swapping p1 and p3 reverses the expected
// direction.
struct Corner {
    double p1[2], p2[2], p3[2];
};

TEST(FilletBetweenLines, ArcIsTangentToBothLinesAtTheRadius) {
    const struct {
        const char* name;
        Corner c;
        double radius;
        int direction;
    } cases[] = {
        {"left turn", {{0, 0}, {10, 0}, {10, 10}}, 1.0, 3},
        {"right turn", {{0, 0}, {10, 0}, {10, -10}}, 1.0, 2},
        {"acute", {{0, 0}, {10, 0}, {0, 3}}, 0.5, 3},
        {"obtuse right turn", {{-5, -5}, {0, 0}, {10, 0}}, 2.0, 2},
        {"as long as the lines allow", {{0, 0}, {1, 0}, {1, 1}}, 1.0, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Corner& c = k.c;
        int direction = 0;
        double centre[2], t1[2], t2[2];
        // The outputs are written only on success, so a refusal must stop here before the
        // uninitialised points are read.
        ASSERT_EQ(
            fillet_between_lines(c.p1, c.p2, c.p3, k.radius, &direction, centre, t1, t2, 1e-8), 0);
        EXPECT_EQ(direction, k.direction);
        // Both tangent points lie on their line, within it, and the radius from
        // the centre, which stands perpendicular to the line there.
        const double* starts[2] = {c.p1, c.p3};
        const double* tangents[2] = {t1, t2};
        for (int i = 0; i < 2; ++i) {
            const double dx = starts[i][0] - c.p2[0], dy = starts[i][1] - c.p2[1];
            const double tx = tangents[i][0] - c.p2[0], ty = tangents[i][1] - c.p2[1];
            EXPECT_NEAR(dx * ty - dy * tx, 0.0, 1e-9);
            // A zero cross product also holds beyond the corner; the sign of the dot product rules
            // that side out.
            EXPECT_GE(dx * tx + dy * ty, 0.0);
            // The slack matters for the last row, where radius 1 at a right angle puts both
            // tangent points exactly on the line ends.
            EXPECT_LE(std::hypot(tx, ty), std::hypot(dx, dy) + 1e-9);
            EXPECT_NEAR(std::hypot(centre[0] - tangents[i][0], centre[1] - tangents[i][1]),
                        k.radius, 1e-9);
            EXPECT_NEAR((centre[0] - tangents[i][0]) * dx + (centre[1] - tangents[i][1]) * dy, 0.0,
                        1e-9);
        }
    }
}

TEST(FilletBetweenLines, RefusesWhatNoArcFits) {
    const struct {
        const char* name;
        Corner c;
        double radius;
    } cases[] = {
        {"first line without length", {{1, 1}, {1, 1}, {2, 3}}, 0.1},
        {"second line without length", {{0, 0}, {1, 1}, {1, 1}}, 0.1},
        {"straight on", {{0, 0}, {1, 0}, {2, 0}}, 0.1},
        {"straight back", {{0, 0}, {1, 0}, {0.5, 0}}, 0.1},
        {"radius too large for the first line", {{0.5, 0}, {1, 0}, {1, 10}}, 1.0},
        {"radius too large for the second line", {{0, 0}, {10, 0}, {10, 0.5}}, 1.0},
        {"no radius", {{0, 0}, {1, 0}, {1, 1}}, 0.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int direction = 0;
        double centre[2], t1[2], t2[2];
        EXPECT_EQ(fillet_between_lines(k.c.p1, k.c.p2, k.c.p3, k.radius, &direction, centre, t1, t2,
                                       1e-8),
                  -1);
    }
}

} // namespace

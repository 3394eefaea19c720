// Drawing planes at the edge of flat: a normal that leans by a hair is still
// the XY plane (or the plane seen from below), one that leans measurably is
// skipped and counted, in any direction of lean. A circle of the plane seen
// from below keeps its height turned over with X, and that height is the
// depth a pocket or frame takes from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "zph10/dxf/dxf2vtx.h"
#include "zph10/dxf/dxf_entities.h"

namespace {

// A drawing of one entity in its ENTITIES section, in a file of this
// process's own.
std::string drawing_of(const std::string& entity) {
    const std::string path =
        std::string(::testing::TempDir()) + std::to_string(getpid()) + "_plane.dxf";
    std::ofstream(path, std::ios::binary)
        << "0\nSECTION\n2\nENTITIES\n" << entity << "\n0\nENDSEC\n0\nEOF\n";
    return path;
}

std::string circle(double cx, double cy, double z, double r, double nx, double ny, double nz) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "0\nCIRCLE\n10\n%.12g\n20\n%.12g\n30\n%.12g\n40\n%.12g\n210\n%.17g\n220\n%.17g\n"
                  "230\n%.17g",
                  cx, cy, z, r, nx, ny, nz);
    return text;
}

TEST(DxfPlane, ANormalLeaningByAHairIsFlatAndOneLeaningMeasurablyIsSkipped) {
    struct lean {
        double tilt;  // sine of the normal's angle from the Z axis
        double up;    // +1 seen from above, -1 from below
        bool kept;
    } const cases[] = {
        {1e-12, 1, true},  {1e-12, -1, true}, {5e-10, 1, true},  {5e-10, -1, true},
        {1e-6, 1, false},  {1e-6, -1, false}, {1e-3, 1, false},  {2e-9, -1, false},
    };
    for (const lean& c : cases) {
        // The lean in eight directions and at two lengths of the normal.
        for (int k = 0; k < 8; ++k) {
            for (double length : {1.0, 250.0}) {
                const double a = k * M_PI / 4 + 0.3;
                const double nx = length * c.tilt * std::cos(a);
                const double ny = length * c.tilt * std::sin(a);
                const double nz = length * c.up * std::sqrt(1 - c.tilt * c.tilt);
                SCOPED_TRACE(testing::Message() << c.tilt << " " << c.up << " " << k << " " << length);
                TEntityList list;
                const int r = list.Read(drawing_of(circle(2.0, 3.0, 0.0, 1.0, nx, ny, nz)).c_str());
                if (!c.kept) {
                    EXPECT_EQ(r, -2);
                    EXPECT_EQ(list.skipped.off_plane, 1);
                    continue;
                }
                ASSERT_EQ(r, 0);
                ASSERT_EQ(list.Count(), 1);
                EXPECT_EQ(list.skipped.off_plane, 0);
                const TDxfArc* arc = static_cast<const TDxfArc*>(list.Head()->Entity());
                EXPECT_DOUBLE_EQ(arc->arc.cx, c.up > 0 ? 2.0 : -2.0);
                EXPECT_DOUBLE_EQ(arc->arc.cy, 3.0);
            }
        }
    }
}

TEST(DxfPlane, AMirroredCirclesHeightIsTheDepthItGives) {
    struct raised {
        double cx, cy, z, r;
    } const cases[] = {{2.0, 3.0, 0.5, 1.0}, {-4.0, 0.25, -0.125, 0.3}, {0.0, -7.5, 2.0, 12.0}};
    for (const raised& c : cases) {
        for (double up : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << c.cx << " " << c.z << " " << up);
            TEntityList list;
            ASSERT_EQ(list.Read(drawing_of(circle(c.cx, c.cy, c.z, c.r, 0, 0, up)).c_str()), 0);
            ASSERT_EQ(list.Count(), 1);
            const TDxfArc* arc = static_cast<const TDxfArc*>(list.Head()->Entity());
            // Seen from below the plane's height lies below the drawing's zero.
            EXPECT_DOUBLE_EQ(arc->z, up * c.z);
            TEntityPtrList chain;
            chain.Append(list.Head());
            double length = 0, width = 0, depth = 0;
            tg_pnt centre{};
            dxf_chain_box(&chain, &length, &width, &depth, &centre);
            EXPECT_NEAR(depth, up * c.z, 1e-12);
            EXPECT_NEAR(length, 2 * c.r, 1e-9);
            EXPECT_NEAR(width, 2 * c.r, 1e-9);
            EXPECT_NEAR(centre.x, up * c.cx, 1e-9);
            EXPECT_NEAR(centre.y, c.cy, 1e-9);
        }
    }
}

} // namespace

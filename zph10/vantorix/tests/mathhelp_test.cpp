// Math help: the triangle priority list and case table, the tangent and
// intersection solutions in their order, and the file mathhelp.dat.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/base/os_file.h"
#include "zph10/vantorix/mathhelp_data.h"
#include "zph10/vantorix/mathhelp_pages.h"
#include "zph10/vantorix/mathhelp_tangent.h"
#include "zph10/vantorix/mathhelp_trig.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace {

struct MathHelp : VtxFixture {
    void SetUp() override {
        VtxFixture::SetUp();
        for (int page = 2; page <= 10; ++page)
            mh_clear_all(page);
        mh_last_message.clear();
    }
    // An accepted edit of a row, as the screen makes it.
    void enter(int row, double value) {
        ASSERT_EQ(mh_check_value(row, &value), 0);
        mh_value[row] = value;
        mh_recompute(row);
    }
    double at(int row) { return mh_value[row]; }
};

TEST_F(MathHelp, RightTriangle345) {
    enter(209, 3); // AB
    EXPECT_FALSE(mh_known(210));
    enter(211, 4); // CA
    EXPECT_NEAR(at(210), 5, 1e-9);
    EXPECT_NEAR(at(205), 53.1301023542, 1e-6);
    EXPECT_NEAR(at(208), 36.8698976458, 1e-6);
    // Placed by default: A at the origin, C on the X axis, B above A.
    EXPECT_NEAR(at(200), 0, 1e-9);
    EXPECT_NEAR(at(201), 0, 1e-9);
    EXPECT_NEAR(at(206), 4, 1e-9);
    EXPECT_NEAR(at(207), 0, 1e-9);
    EXPECT_NEAR(at(203), 0, 1e-9);
    EXPECT_NEAR(at(204), 3, 1e-9);
}

TEST_F(MathHelp, PriorityListOrdersTheNewestEntryFirst) {
    mh_trig_select(300);
    // B, then AB, then C entered: C strongest, then AB, then B.
    mh_prty_set(MH_BA, MH_ENTERED);
    mh_prty_set(MH_AB, MH_ENTERED);
    mh_prty_set(MH_CA, MH_ENTERED);
    EXPECT_EQ(mh_prty_entry_of(1), MH_CA);
    EXPECT_EQ(mh_prty_entry_of(2), MH_AB);
    EXPECT_EQ(mh_prty_entry_of(3), MH_BA);
    // A solved value ranks after every entered one.
    mh_prty_set(MH_BC, MH_SOLVED);
    EXPECT_EQ(mh_prty_entry_of(4), MH_BC);
    mh_prty_set(MH_AA, MH_ENTERED);
    EXPECT_EQ(mh_prty_entry_of(1), MH_AA);
    EXPECT_EQ(mh_prty_entry_of(5), MH_BC);
    // Re-entering an existing entry moves it up and closes its old place.
    mh_prty_set(MH_BA, MH_ENTERED);
    EXPECT_EQ(mh_prty_entry_of(1), MH_BA);
    EXPECT_EQ(mh_prty_entry_of(2), MH_AA);
    EXPECT_EQ(mh_prty_entry_of(4), MH_AB);
    // Triples in the order (1,2,3), (1,2,4), (1,2,5), (1,3,4) ...
    int tri[3];
    ASSERT_TRUE(mh_prty_first_triple(tri));
    EXPECT_EQ(tri[0], MH_AA);
    EXPECT_EQ(tri[1], MH_BA);
    EXPECT_EQ(tri[2], MH_CA);
    ASSERT_TRUE(mh_prty_next_triple(tri));
    EXPECT_EQ(tri[2], MH_AB);
    ASSERT_TRUE(mh_prty_next_triple(tri));
    EXPECT_EQ(tri[2], MH_BC);
    ASSERT_TRUE(mh_prty_next_triple(tri));
    EXPECT_EQ(tri[0], MH_BA);
    EXPECT_EQ(tri[1], MH_CA);
    EXPECT_EQ(tri[2], MH_AB);
    int n = 4;
    while (mh_prty_next_triple(tri))
        ++n;
    EXPECT_EQ(n, 6); // five priorities held: every triple holds priority 1
}

// Every case of the table, on one triangle turned to many shapes: three of
// its values given, the other three found.
TEST_F(MathHelp, EveryCaseSolvesTheTriangle) {
    const int cases[][3] = {{302, 305, 309}, {302, 308, 311}, {305, 308, 310}, {302, 305, 310}, {302, 305, 311},
                            {302, 308, 309}, {302, 308, 310}, {305, 308, 309}, {305, 308, 311}, {302, 309, 311},
                            {305, 309, 310}, {308, 310, 311}, {309, 310, 311}};
    const double shapes[][3] = {{40, 60, 80}, {25, 35, 120}, {70, 75, 35}, {10, 20, 150}};
    for (const auto& ang : shapes) {
        // Sides by the law of sines with BC = 7 (BC is opposite A).
        const double k = 7 / std::sin(ang[0] * M_PI / 180);
        const double want[12] = {0, 0, ang[0], 0, 0, ang[1], 0, 0, ang[2], k * std::sin(ang[2] * M_PI / 180), 7,
                                 k * std::sin(ang[1] * M_PI / 180)};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << ang[0] << "/" << ang[1] << " rows " << c[0] << " " << c[1] << " "
                                            << c[2]);
            mh_clear_all(3);
            for (int row : c)
                enter(row, want[row - 300]);
            // Side-side-angle may have two triangles; the given values
            // always hold and the angles sum to 180.
            for (int row : c)
                EXPECT_NEAR(at(row), want[row - 300], 1e-6);
            ASSERT_TRUE(mh_known(302) && mh_known(305) && mh_known(308));
            EXPECT_NEAR(at(302) + at(305) + at(308), 180, 1e-6);
            const bool ssa = (c[0] == 302 || c[0] == 305 || c[0] == 308) && c[1] >= 309;
            if (!ssa) {
                for (int row : {302, 305, 308, 309, 310, 311})
                    EXPECT_NEAR(at(row), want[row - 300], 1e-6) << row;
            }
            // The vertices lie at the solved sides' distances.
            EXPECT_NEAR(std::hypot(at(303) - at(300), at(304) - at(301)), at(309), 1e-6);
            EXPECT_NEAR(std::hypot(at(306) - at(303), at(307) - at(304)), at(310), 1e-6);
            EXPECT_NEAR(std::hypot(at(306) - at(300), at(307) - at(301)), at(311), 1e-6);
        }
    }
}

TEST_F(MathHelp, ThreeAnglesFailAndTheNextTripleSolves) {
    enter(309, 2);  // AB
    enter(302, 60); // A
    enter(305, 70); // B: angle-side-angle
    EXPECT_NEAR(at(308), 50, 1e-6);
    mh_last_message.clear();
    enter(308, 50); // C first: three angles fail, (B, C, AB) solves
    EXPECT_EQ(mh_last_message, "");
    EXPECT_NEAR(at(309), 2, 1e-9);
    EXPECT_NEAR(at(310), 2 * std::sin(60 * M_PI / 180) / std::sin(50 * M_PI / 180), 1e-6);
}

TEST_F(MathHelp, VerticesGiveSidesAndCoincidingOnesAreRefused) {
    enter(300, 0);
    enter(301, 0);
    enter(303, 4);
    enter(304, 0);
    EXPECT_NEAR(at(309), 4, 1e-12);
    mh_trig_select(300);
    EXPECT_EQ(mh_prty_entry_of(1), MH_AB);
    mh_clear_all(3);
    enter(300, 1);
    enter(301, 1);
    enter(303, 1);
    enter(304, 1);
    EXPECT_EQ(mh_last_message, "Invalid point");
}

TEST_F(MathHelp, ValueChecks) {
    double v = -3;
    EXPECT_EQ(mh_check_value(402, &v), 0);
    EXPECT_EQ(v, 3);
    v = 0;
    EXPECT_EQ(mh_check_value(402, &v), -1);
    v = 90;
    EXPECT_EQ(mh_check_value(205, &v), -1);
    v = 90;
    EXPECT_EQ(mh_check_value(305, &v), 0);
    v = 0;
    EXPECT_EQ(mh_check_value(305, &v), -1);
}

TEST_F(MathHelp, TangentsAndIntersections) {
    // Line tangent arc: a point outside gives two tangent points, one on the
    // circle gives one.
    enter(400, 0), enter(401, 0), enter(402, 2), enter(403, 0), enter(404, 4);
    ASSERT_EQ(mh_solution_count[4], 2);
    for (int i = 0; i < 2; ++i) {
        vtx_mh_show_solution(4, i);
        EXPECT_NEAR(std::hypot(at(405), at(406)), 2, 1e-9);
        // The radius is perpendicular to the tangent line.
        EXPECT_NEAR(at(405) * (at(405) - 0) + at(406) * (at(406) - 4), 0, 1e-9);
    }
    vtx_mh_show_solution(4, 0);
    const double first_x = at(405);
    vtx_mh_show_solution(4, 1);
    EXPECT_NE(first_x, at(405));
    vtx_mh_show_solution(4, 2); // wraps to the first
    EXPECT_EQ(at(405), first_x);
    enter(404, 2);
    EXPECT_EQ(mh_solution_count[4], 1);

    // Arc tangent arc completes the missing radius.
    enter(500, 0), enter(501, 0), enter(503, 10), enter(504, 0), enter(505, 4);
    EXPECT_NEAR(at(502), 6, 1e-9);
    ASSERT_EQ(mh_solution_count[5], 1);
    EXPECT_NEAR(at(506), 6, 1e-9);
    EXPECT_NEAR(at(507), 0, 1e-9);

    // Two circles far apart: four common tangents.
    enter(600, 0), enter(601, 0), enter(602, 1), enter(603, 10), enter(604, 0), enter(605, 2);
    ASSERT_EQ(mh_solution_count[6], 4);
    // Touching from inside: the one tangent at the touching point (3, 4).
    mh_clear_all(6);
    enter(600, 0), enter(601, 0), enter(602, 5), enter(603, 1.2), enter(604, 1.6), enter(605, 3);
    ASSERT_EQ(mh_solution_count[6], 1);
    vtx_mh_show_solution(6, 0);
    EXPECT_NEAR(at(606), 3, 1e-9);
    EXPECT_NEAR(at(607), 4, 1e-9);
    EXPECT_NEAR(at(608), 3, 1e-9);
    EXPECT_NEAR(at(609), 4, 1e-9);

    // A circle tangent to two far circles: up to eight, outer-outer first.
    enter(700, 0), enter(701, 0), enter(702, 1), enter(703, 10), enter(704, 0), enter(705, 1), enter(706, 8);
    ASSERT_EQ(mh_solution_count[7], 8);
    vtx_mh_show_solution(7, 0);
    EXPECT_NEAR(std::hypot(at(711), at(712)), 9, 1e-9);
    EXPECT_NEAR(std::hypot(at(711) - 10, at(712)), 9, 1e-9);

    // Line intersection line, with the angle of a fully given line dropped.
    enter(800, 0), enter(801, 0), enter(802, 4), enter(803, 4), enter(804, 10);
    EXPECT_EQ(mh_page_message[8], "Too much given -- Angle ignored");
    EXPECT_FALSE(vtx_mh_is_given(804));
    enter(805, 0), enter(806, 4), enter(807, 4), enter(808, 0);
    ASSERT_EQ(mh_solution_count[8], 1);
    EXPECT_NEAR(at(810), 2, 1e-9);
    EXPECT_NEAR(at(811), 2, 1e-9);
    // Parallel lines: no solution, no message.
    mh_clear_all(8);
    enter(800, 0), enter(801, 0), enter(802, 4), enter(803, 0);
    enter(805, 0), enter(806, 1), enter(807, 4), enter(808, 1);
    EXPECT_EQ(mh_solution_count[8], 0);
    EXPECT_EQ(mh_page_message[8], "");

    // Line intersection arc with only the angle: the horizontal diameter.
    enter(903, 0); // a line value before the circle: the page asks for it
    EXPECT_EQ(mh_page_message[9], "Circle must be fully specified");
    mh_clear_all(9);
    enter(900, 1), enter(901, 1), enter(902, 2), enter(907, 0);
    ASSERT_EQ(mh_solution_count[9], 1);
    EXPECT_NEAR(std::min(at(908), at(910)), -1, 1e-9);
    EXPECT_NEAR(std::max(at(908), at(910)), 3, 1e-9);
    EXPECT_NEAR(at(909), 1, 1e-9);

    // Arc intersection arc.
    enter(1000, 0), enter(1001, 0), enter(1002, 5), enter(1003, 8), enter(1004, 0), enter(1005, 5);
    ASSERT_EQ(mh_solution_count[10], 1);
    EXPECT_NEAR(at(1006), 4, 1e-9);
    EXPECT_NEAR(std::fabs(at(1007)), 3, 1e-9);
    EXPECT_NEAR(at(1007), -at(1009), 1e-9);
}

// Sizes from a unit to a million and orientations off the axes, for the
// tangent and intersection pages measured against closed forms.
const double SIZES[] = {1, 10, 150, 2000, 3000, 1e4, 3e4, 5e4, 2e5, 1e6};
const double TURNS[] = {0, 17, 45, 90, 133, 200, 271, 333};

struct pt {
    double x, y;
};
pt polar(pt c, double r, double deg) {
    const double a = deg * M_PI / 180;
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}
double dist(pt a, pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Page 4: from a point twice the radius out, the tangent points lie at
// 60 degrees either side of the point's direction; from a point on the
// circle the one tangent touches there.
TEST_F(MathHelp, TangentFromAPointAtMachineSizes) {
    for (const double s : SIZES)
        for (const double turn : TURNS) {
            SCOPED_TRACE(std::to_string(s) + " at " + std::to_string(turn));
            const double tol = 1e-8 * s;
            const pt c{0.3 * s, -0.7 * s};
            const double r = s;
            for (const bool on_circle : {false, true}) {
                mh_clear_all(4);
                const pt p = polar(c, on_circle ? r : 2 * r, turn);
                enter(400, c.x), enter(401, c.y), enter(402, r), enter(403, p.x), enter(404, p.y);
                const std::vector<pt> want =
                    on_circle ? std::vector<pt>{p} : std::vector<pt>{polar(c, r, turn + 60), polar(c, r, turn - 60)};
                ASSERT_EQ(mh_solution_count[4], int(want.size())) << (on_circle ? "on the circle" : "outside");
                for (int i = 0; i < int(want.size()); ++i) {
                    vtx_mh_show_solution(4, i);
                    const pt got{at(405), at(406)};
                    double nearest = 1e300;
                    for (const pt& w : want)
                        nearest = std::min(nearest, dist(got, w));
                    EXPECT_LE(nearest, tol) << got.x << "," << got.y;
                }
            }
        }
}

// Page 6: the four common tangents of two apart circles, as closed forms of
// their normals: outer ones at acos((r1 - r2) / d), inner ones at
// acos((r1 + r2) / d) from the line of centres; each solution is one of them
// with its ends on the two circles.
TEST_F(MathHelp, TangentsToTwoCirclesAtMachineSizes) {
    for (const double s : SIZES)
        for (const double turn : TURNS) {
            SCOPED_TRACE(std::to_string(s) + " at " + std::to_string(turn));
            const double tol = 1e-8 * s;
            const pt c1{-0.2 * s, 0.4 * s};
            const double r1 = 0.3 * s, r2 = 0.4 * s, d = 2.5 * s;
            const pt c2 = polar(c1, d, turn);
            mh_clear_all(6);
            enter(600, c1.x), enter(601, c1.y), enter(602, r1), enter(603, c2.x), enter(604, c2.y), enter(605, r2);
            ASSERT_EQ(mh_solution_count[6], 4);
            std::vector<std::pair<pt, pt>> want;
            for (const int side : {1, -1}) {
                const double outer = turn + side * std::acos((r1 - r2) / d) * 180 / M_PI;
                want.push_back({polar(c1, r1, outer), polar(c2, r2, outer)});
                const double inner = turn + side * std::acos((r1 + r2) / d) * 180 / M_PI;
                want.push_back({polar(c1, r1, inner), polar(c2, r2, inner + 180)});
            }
            std::vector<bool> matched(want.size(), false);
            for (int i = 0; i < 4; ++i) {
                vtx_mh_show_solution(6, i);
                const pt a{at(606), at(607)}, b{at(608), at(609)};
                bool found = false;
                for (size_t k = 0; k < want.size(); ++k) {
                    const auto& w = want[k];
                    const bool same = (dist(a, w.first) <= tol && dist(b, w.second) <= tol) ||
                                      (dist(a, w.second) <= tol && dist(b, w.first) <= tol);
                    if (same && !matched[k]) matched[k] = found = true;
                }
                EXPECT_TRUE(found) << "solution " << i + 1 << ": " << a.x << "," << a.y << " " << b.x << "," << b.y;
            }
        }
}

// The screen's sequence: circles touching from inside (one tangent at
// (6000, 8000)), F3 Clear All, then two apart circles: every one of the
// four solutions shows its own points, never the first solve's or (0, 0).
TEST_F(MathHelp, ClearAllThenSolveShowsTheNewTangents) {
    enter(600, 0), enter(601, 0), enter(602, 10000), enter(603, 3000), enter(604, 4000), enter(605, 5000);
    ASSERT_EQ(mh_solution_count[6], 1);
    vtx_mh_show_solution(6, 0);
    EXPECT_NEAR(at(606), 6000, 1e-6);
    EXPECT_NEAR(at(607), 8000, 1e-6);
    EXPECT_NEAR(at(608), 6000, 1e-6);
    EXPECT_NEAR(at(609), 8000, 1e-6);
    mh_clear_all(6);
    enter(600, 0), enter(601, 0), enter(602, 3000), enter(603, 20000), enter(604, 5000), enter(605, 4000);
    ASSERT_EQ(mh_solution_count[6], 4);
    for (int i = 0; i < 4; ++i) {
        vtx_mh_show_solution(6, i);
        SCOPED_TRACE(mh_solution_line(6));
        const pt a{at(606), at(607)}, b{at(608), at(609)};
        EXPECT_NEAR(dist(a, {0, 0}), 3000, 1e-6);
        EXPECT_NEAR(dist(b, {20000, 5000}), 4000, 1e-6);
        // The line a-b touches both circles at a and b.
        EXPECT_NEAR((b.x - a.x) * a.x + (b.y - a.y) * a.y, 0, 1e-3);
        EXPECT_NEAR((b.x - a.x) * (b.x - 20000) + (b.y - a.y) * (b.y - 5000), 0, 1e-3);
    }
    // Circles one inside the other have no common tangent: it says so and
    // the tangent rows hold no point.
    mh_clear_all(6);
    mh_last_message.clear();
    enter(600, 0), enter(601, 0), enter(602, 3000), enter(603, 100), enter(604, 50), enter(605, 1000);
    EXPECT_EQ(mh_solution_count[6], 0);
    EXPECT_EQ(mh_last_message, "No solution.");
    for (int row = 606; row <= 609; ++row)
        EXPECT_FALSE(mh_known(row)) << row;
}

// Page 8: parallel lines of 30,000 to 50,000 have no intersection (and no
// message); crossing ones cross where the closed form says, inside or
// outside the segments.
TEST_F(MathHelp, LineIntersectionsAtMachineSizes) {
    for (const double s : SIZES)
        for (const double turn : TURNS) {
            SCOPED_TRACE(std::to_string(s) + " at " + std::to_string(turn));
            const pt p{0.1 * s, 0.2 * s};
            // Parallel: the second line a fifth of a size beside the first.
            mh_clear_all(8);
            const pt q = polar(p, 0.2 * s, turn + 90);
            const pt p_end = polar(p, 3 * s, turn), q_end = polar(q, 5 * s, turn);
            enter(800, p.x), enter(801, p.y), enter(802, p_end.x), enter(803, p_end.y);
            enter(805, q.x), enter(806, q.y), enter(807, q_end.x), enter(808, q_end.y);
            EXPECT_EQ(mh_solution_count[8], 0) << at(810) << "," << at(811);
            EXPECT_EQ(mh_page_message[8], "");
            // Crossing at 70 degrees: the crossing lies 2 sizes along the
            // first line, inside its segment of 3 or beyond its end at 1.5.
            for (const double length : {3.0, 1.5}) {
                mh_clear_all(8);
                const pt x = polar(p, 2 * s, turn);
                const pt a = polar(x, 1.5 * s, turn + 70), b = polar(x, -0.7 * s, turn + 70);
                const pt e = polar(p, length * s, turn);
                enter(800, p.x), enter(801, p.y), enter(802, e.x), enter(803, e.y);
                enter(805, a.x), enter(806, a.y), enter(807, b.x), enter(808, b.y);
                ASSERT_EQ(mh_solution_count[8], 1);
                vtx_mh_show_solution(8, 0);
                EXPECT_LE(dist({at(810), at(811)}, x), 1e-8 * s) << at(810) << "," << at(811);
                EXPECT_EQ(mh_page_message[8], length < 2 ? "Intersection occurs outside segment" : "");
            }
        }
}

TEST_F(MathHelp, FileRoundTripAndItsOddNames) {
    enter(209, 3), enter(211, 4);
    enter(500, 1), enter(501, 2.5), enter(503, 11), enter(504, 2.5), enter(505, 4);
    mh_given[501] = 1;
    const std::string path = root.path("c/mathhelp.dat");
    ASSERT_EQ(vtx_mh_save_to(path.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_NE(text.str().find("TAA_C2 =         2.5000000000\n"), std::string::npos);
    EXPECT_NE(text.str().find("TAA_C1_Y_GIVEN = TRUE\n"), std::string::npos);
    EXPECT_NE(text.str().find("RIGHT_A_A_GIVEN = TRUE\n"), std::string::npos);
    const double saved[3] = {at(210), at(504), at(506)};
    for (int page = 2; page <= 10; ++page)
        mh_clear_all(page);
    ASSERT_TRUE(vtx_mh_load_from(path.c_str()));
    EXPECT_NEAR(at(210), saved[0], 1e-9);
    EXPECT_EQ(at(504), saved[1]);
    EXPECT_NEAR(at(506), saved[2], 1e-9);
    EXPECT_TRUE(vtx_mh_is_given(501));

    // Names compared without case; TAA_C2_Y is no name; an unparsable value
    // is left out instead of repeating the line before it.
    std::ofstream(path) << "taa_c2 = 2.5\nTAA_C2_Y = 7\nrIGHT_a_a_given = false\nTLA_C1_X = 4\nTLA_C1_Y = abc\n";
    mh_clear_all(5);
    mh_clear_all(4);
    mh_given[202] = 0;
    ASSERT_TRUE(vtx_mh_load_from(path.c_str()));
    EXPECT_EQ(at(504), 2.5);
    EXPECT_FALSE(mh_known(503));
    EXPECT_TRUE(vtx_mh_is_given(202));
    EXPECT_EQ(at(400), 4);
    EXPECT_FALSE(mh_known(401));
}

TEST_F(MathHelp, FailedWriteKeepsTheOldFile) {
    const std::string path = root.path("c/mathhelp.dat");
    std::ofstream(path) << "TLA_C1_X = 1\n";
    enter(400, 9);
    osi_fault_disk_space(10);
    EXPECT_EQ(vtx_mh_save_to(path.c_str()), -1);
    osi_fault_disk_space(-1);
    EXPECT_EQ(mh_last_message, "Error saving math help data");
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "TLA_C1_X = 1\n");
}

// The file is read as resolved beneath its drive: a link planted at its name
// or in place of its folder brings nothing of the file it points at.
TEST_F(MathHelp, AFileReachedThroughALinkIsNotRead) {
    root.write("outside/planted.dat", "TLA_C1_X = 4\n");
    root.write("c/real/mathhelp.dat", "TLA_C1_X = 5\n");
    std::filesystem::create_directories(root.path("c/home"));
    ASSERT_EQ(symlink(root.path("outside/planted.dat").c_str(),
                      root.path("c/home/mathhelp.dat").c_str()),
              0);
    ASSERT_EQ(symlink(root.path("outside").c_str(), root.path("c/linked").c_str()), 0);
    for (const char* name : {"c/home/mathhelp.dat", "c/linked/planted.dat"}) {
        SCOPED_TRACE(name);
        mh_clear_all(4);
        EXPECT_FALSE(vtx_mh_load_from(root.path(name).c_str()));
        EXPECT_FALSE(mh_known(400));
    }
    ASSERT_TRUE(vtx_mh_load_from(root.path("c/real/mathhelp.dat").c_str()));
    EXPECT_EQ(at(400), 5);
}

} // namespace

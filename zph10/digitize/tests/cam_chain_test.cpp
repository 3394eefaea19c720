// The contour chain of contour digitizing: where the closed chain starts,
// the Z levels of the replay program, and the written contour against the
// outline the probe went round, at many sizes and orientations.
#include "zph10/base/os_file.h"
#include "zph10/digitize/cam_chain.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/digitize/tests/digitize_fixture.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/setup_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct xy {
    double x, y;
};

void add(xy p) {
    const double v[5] = {p.x, p.y, 0, 0, 0};
    ASSERT_EQ(cam_add_segment(v), 0);
}

std::vector<std::pair<xy, xy>> segments() {
    std::vector<std::pair<xy, xy>> out;
    for (op_node* n = cam_chain_head(); n; n = n->next) {
        const segment_record* s = n->u.segment;
        out.push_back({{s->seg_start[0], s->seg_start[1]}, {s->seg_end[0], s->seg_end[1]}});
    }
    return out;
}

// Text of the written program.
std::string write_program(const cam_settings_t& s, int* status) {
    FILE* f = std::tmpfile();
    *status = cam_write_gcode(f, s, 0);
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The X Y points of the G1 lines of O9800.
std::vector<xy> contour_points(const std::string& text) {
    std::vector<xy> pts;
    std::istringstream in(text.substr(text.find("O9800")));
    std::string line;
    while (std::getline(in, line) && line != "M99") {
        const size_t x = line.find('X'), y = line.find('Y');
        if (line.rfind("G1", 0) != 0 || x == std::string::npos) continue;
        pts.push_back({std::stod(line.substr(x + 1)), std::stod(line.substr(y + 1))});
    }
    return pts;
}

struct CamChain : dig_test::DigDirTest {
    double kept = 0;
    void SetUp() override {
        DigDirTest::SetUp();
        const char letters[3] = {'X', 'Y', 'Z'};
        for (int a = 0; a < 3; ++a)
            axis_info[a].label = letters[a];
        kept = georoundoff;
        georoundoff = 0.0001;
        control_info.default_units_of_measure = 20;
        cam_chain_begin(42, 0.0625);
    }
    void TearDown() override {
        cam_chain_release();
        georoundoff = kept;
        for (int a = 0; a < 3; ++a)
            axis_info[a] = axis_info_t{};
        DigDirTest::TearDown();
    }
};

TEST_F(CamChain, TheClosedChainStartsAndEndsAtTheMiddleOfAStraightSide) {
    struct Case {
        const char* name;
        std::vector<xy> points;
        xy middle;
    } cases[] = {
        // The first segment (of zero length) is closed to the last point.
        {"square back at its corner", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {0, 0.5}},
        {"the closing side comes first", {{2, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 2}}, {2.5, 2}},
        {"repeated points first",
         {{2, 2}, {2, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}},
         {2, 2.5}},
        {"turned triangle", {{1, 1}, {1.6, 1.8}, {2.4, 0.9}}, {1.7, 0.95}},
    };
    for (const Case& c : cases) {
        cam_chain_begin(42, 0.0625);
        for (xy p : c.points)
            add(p);
        ASSERT_EQ(cam_close_contour(), 0) << c.name;
        const auto s = segments();
        ASSERT_GE(s.size(), 3u) << c.name;
        // A zero-length line at the middle heads the chain; the last segment
        // ends there; every segment starts where the one before ended.
        EXPECT_NEAR(s.front().first.x, c.middle.x, 1e-9) << c.name;
        EXPECT_NEAR(s.front().first.y, c.middle.y, 1e-9) << c.name;
        EXPECT_NEAR(s.front().second.x, c.middle.x, 1e-9) << c.name;
        EXPECT_NEAR(s.front().second.y, c.middle.y, 1e-9) << c.name;
        EXPECT_NEAR(s.back().second.x, c.middle.x, 1e-9) << c.name;
        EXPECT_NEAR(s.back().second.y, c.middle.y, 1e-9) << c.name;
        for (size_t i = 1; i < s.size(); ++i) {
            EXPECT_NEAR(s[i].first.x, s[i - 1].second.x, 1e-9) << c.name << " segment " << i;
            EXPECT_NEAR(s[i].first.y, s[i - 1].second.y, 1e-9) << c.name << " segment " << i;
        }
    }
}

TEST_F(CamChain, LevelCounts) {
    struct Case {
        double depth, inc;
        int levels;
    } cases[] = {{0.3, 0.1, 3}, {0.25, 0.1, 3}, {0.1, 0.1, 1}, {0.05, 0.1, 1},
                 {0.75, 0.25, 3}, {1.0, 0.3, 4}, {0.2, 0, 1}};
    // The count takes the units' round-off it is given, whatever the
    // geometry library's round-off was left at.
    georoundoff = 0.1;
    for (const Case& c : cases)
        EXPECT_EQ(cam_level_count(c.depth, c.inc, 0.0001), c.levels) << c.depth << " by " << c.inc;
}

TEST_F(CamChain, WithoutAProbeDiameterThePointsAreWrittenAsRecorded) {
    cam_settings_t s;
    s.probe_diam = 0;
    s.z_surface = -0.5;
    s.z_clear = 0.25;
    s.z_depth = 0.25;
    s.z_inc = 0.1;
    s.replay_feed = 12;
    s.plunge_feed = 3;
    const std::vector<xy> pts = {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}};
    for (xy p : pts)
        add(p);
    int status = -1;
    const std::string text = write_program(s, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(cam_chain_head(), nullptr) << "the chain is freed once written";
    const std::string expected = "\nO9800\n"
                                 "G1 F12.0000X0.5000 Y0.0000 \n"
                                 "G1 X0.5000 Y0.0000 \n"
                                 "G1 X0.0000 Y0.0000 \n"
                                 "G1 X0.0000 Y1.0000 \n"
                                 "G1 X1.0000 Y1.0000 \n"
                                 "G1 X1.0000 Y0.0000 \n"
                                 "G1 X0.5000 Y0.0000 \n"
                                 "M99\n"
                                 "\n; Add Comp here\n" +
                                 std::string(125, ' ') +
                                 "\nM25 \nG0 X0.5000 Y0.0000 \nZ-0.2500 \n"
                                 "G1 F3.0000 Z-0.6000 \nG65 P9800\n\n"
                                 "G1 F3.0000 Z-0.7000 \nG65 P9800\n\n"
                                 "G1 F3.0000 Z-0.7500 \nG65 P9800\n\n";
    EXPECT_EQ(text, expected);
}

// The probe-centre path round a square boss of half side h, turned by the
// angle, at distance r from it (round corners), clockwise or not, one point
// every `step` along it.
std::vector<xy> probe_path(xy c, double h, double angle, double r, double step, bool cw) {
    std::vector<xy> local;
    int first_side = 0;
    const double corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}; // clockwise
    for (int k = 0; k < 4; ++k) {
        const double* a = corners[k];
        const double* b = corners[(k + 1) % 4];
        // The side, pushed out by r.
        const double nx = (a[0] + b[0]) / 2, ny = (a[1] + b[1]) / 2;
        const xy p0{a[0] * h + nx * r, a[1] * h + ny * r};
        const xy p1{b[0] * h + nx * r, b[1] * h + ny * r};
        const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
        const int n = std::max(1, int(len / step));
        if (k == 0) first_side = n;
        for (int i = 0; i < n; ++i)
            local.push_back({p0.x + (p1.x - p0.x) * i / n, p0.y + (p1.y - p0.y) * i / n});
        // The round corner about b, from this side's normal to the next.
        const double a0 = std::atan2(ny, nx);
        const int m = std::max(2, int(M_PI / 2 * r / step));
        for (int i = 0; i < m; ++i) {
            const double t = a0 - M_PI / 2 * i / m;
            local.push_back({b[0] * h + r * std::cos(t), b[1] * h + r * std::sin(t)});
        }
    }
    // The run's first contact is somewhere along a side.
    std::rotate(local.begin(), local.begin() + first_side / 3, local.end());
    std::vector<xy> out;
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (const xy& p : local)
        out.push_back({c.x + p.x * ca - p.y * sa, c.y + p.x * sa + p.y * ca});
    if (!cw) std::reverse(out.begin(), out.end());
    return out;
}

// Distance from p to the outline of the turned square.
double outline_distance(xy p, xy c, double h, double angle) {
    const double ca = std::cos(-angle), sa = std::sin(-angle);
    const double x = std::fabs((p.x - c.x) * ca - (p.y - c.y) * sa);
    const double y = std::fabs((p.x - c.x) * sa + (p.y - c.y) * ca);
    const double dx = x - h, dy = y - h;
    if (dx <= 0 && dy <= 0) return std::min(-dx, -dy);
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
}

TEST_F(CamChain, TheCompensatedContourIsThePartsOutlineAtAnyOrientation) {
    cam_settings_t s;
    s.z_depth = 0.2;
    s.z_inc = 0.1;
    int trial = 0;
    for (double h : {0.25, 0.5, 1.5}) {
        for (double deg : {0.0, 17.0, 45.0, 120.0, 251.0}) {
            for (bool cw : {true, false}) {
                for (double r : {0.0625, 0.03}) {
                    ++trial;
                    SCOPED_TRACE("h " + std::to_string(h) + " angle " + std::to_string(deg) +
                                 (cw ? " cw" : " ccw") + " r " + std::to_string(r));
                    const xy c{3.0 + trial * 0.01, -1.0};
                    const double angle = deg * M_PI / 180;
                    // Clockwise round a boss the part is on the right (42).
                    cam_chain_begin(cw ? 42 : 41, r);
                    for (xy p : probe_path(c, h, angle, r, 0.02, cw))
                        add(p);
                    s.probe_diam = 2 * r;
                    int status = -1;
                    const std::string text = write_program(s, &status);
                    ASSERT_EQ(status, 0);
                    const std::vector<xy> pts = contour_points(text);
                    ASSERT_GE(pts.size(), 6u);
                    double reach[4] = {-1e9, -1e9, -1e9, -1e9};
                    for (const xy& p : pts) {
                        // Within what the chords of the round corners allow.
                        EXPECT_LT(outline_distance(p, c, h, angle), 0.0025)
                            << "point " << p.x << " " << p.y;
                        // How far the points reach along the square's axes.
                        const double ca = std::cos(-angle), sa = std::sin(-angle);
                        const double x = (p.x - c.x) * ca - (p.y - c.y) * sa;
                        const double y = (p.x - c.x) * sa + (p.y - c.y) * ca;
                        reach[0] = std::max(reach[0], x), reach[1] = std::max(reach[1], -x);
                        reach[2] = std::max(reach[2], y), reach[3] = std::max(reach[3], -y);
                    }
                    for (double e : reach)
                        EXPECT_NEAR(e, h, 0.0025) << "every side is there";
                    EXPECT_NEAR(pts.front().x, pts.back().x, 1e-4) << "closed";
                    EXPECT_NEAR(pts.front().y, pts.back().y, 1e-4) << "closed";
                }
            }
        }
    }
}

// The outline is built as the control builds a compensated run's path and
// judged the same way: where the copies cross (a corner of the recorded path
// that turns away from the part) it is trimmed, whichever side the chain
// was entered on, and over the mouth of a finger narrower than the probe.
TEST_F(CamChain, TheOutlineIsTrimmedWhereItsCopiesCrossWhereverItIsEntered) {
    cam_settings_t s;
    s.z_depth = 0.1;
    s.z_inc = 0.1;
    const double r = 0.0625;
    s.probe_diam = 2 * r;
    struct Case {
        const char* name;
        std::vector<xy> points;
    } cases[] = {
        // Clockwise round a boss, the part on the right: the square's
        // corners are outside ones of the recorded path, its copies cross.
        {"square entered on its left side", {{0, 0.3}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0.3}}},
        {"square entered on its top", {{0.4, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0.4, 1}}},
        {"L entered beside its inside corner",
         {{0, 0}, {0, 1}, {0.5, 1}, {0.5, 0.5}, {1, 0.5}, {1, 0}, {0, 0}}},
        // A finger narrower than the probe: no circle of its radius
        // touches its end, and the outline passes over its mouth.
        {"finger narrower than the probe off the top",
         {{0, 0}, {0, 1}, {0.45, 1}, {0.45, 1.4}, {0.55, 1.4}, {0.55, 1}, {1, 1}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam_chain_begin(42, r);
        for (xy p : c.points)
            add(p);
        int status = -1;
        const std::string text = write_program(s, &status);
        ASSERT_EQ(status, 0);
        const std::vector<xy> pts = contour_points(text);
        ASSERT_GE(pts.size(), 5u);
        // Every point lies on the recorded path's inside offset: r from it,
        // nowhere nearer.
        for (const xy& p : pts) {
            double nearest = 1e9;
            for (size_t i = 0; i + 1 < c.points.size(); ++i) {
                const xy a = c.points[i], b = c.points[i + 1];
                const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
                const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
                nearest = std::min(nearest, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
            }
            EXPECT_NEAR(nearest, r, 5e-4) << "point " << p.x << " " << p.y;
        }
        EXPECT_NEAR(pts.front().x, pts.back().x, 1e-4) << "closed";
        EXPECT_NEAR(pts.front().y, pts.back().y, 1e-4) << "closed";
    }
}

TEST_F(CamChain, AFailedWriteIsReported) {
    for (xy p : std::vector<xy>{{0, 0}, {0, 1}, {1, 1}, {1, 0}})
        add(p);
    cam_settings_t s;
    const std::string path = (dir / "full.cam").string();
    osi_fault_disk_space(40);
    FILE* f = osi_fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(cam_write_gcode(f, s, 0), 203);
    osi_fclose(f);
    osi_fault_disk_space(-1);
}

} // namespace

namespace {

// A probe path round a boss with one inward kink in its top side: the
// compensated path gets a corner arc there whose chord is 2 r sin(a / 2)
// for the kink's angle a. An arc shorter than 0.002 in is left out (its end
// is not written), a longer one is written.
TEST_F(CamChain, ACompensatedCornerArcUnderTheMinimumSpacingIsLeftOut) {
    const double r = 0.0625;
    cam_settings_t s;
    s.probe_diam = 2 * r;
    s.z_depth = 0.1;
    s.z_inc = 0.1;
    for (const double degrees : {1.0, 4.0}) {
        SCOPED_TRACE(degrees);
        const double half = degrees / 2 * M_PI / 180;
        const xy kink{0.5, 1 - 0.5 * std::tan(half)};
        cam_chain_begin(42, r);
        for (xy p : {xy{0, 0}, xy{0, 1}, kink, xy{1, 1}, xy{1, 0}, xy{0, 0}})
            add(p);
        int status = -1;
        const std::vector<xy> pts = contour_points(write_program(s, &status));
        ASSERT_EQ(status, 0);
        // The arc's end: the kink pushed in along the right-hand normal of
        // the side after it.
        const double ux = 1 - kink.x, uy = 1 - kink.y, len = std::hypot(ux, uy);
        const xy end{kink.x + r * uy / len, kink.y - r * ux / len};
        const bool written = std::any_of(pts.begin(), pts.end(), [&](const xy& p) {
            return std::hypot(p.x - end.x, p.y - end.y) < 1.5e-4;
        });
        const double chord = 2 * r * std::sin(half);
        EXPECT_EQ(written, chord > 0.002) << "chord " << chord;
    }
}

} // namespace

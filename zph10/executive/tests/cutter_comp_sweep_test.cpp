// Closed contours compensated from inside and outside at many orientations:
// the tool centre must keep exactly the tool radius from every wall, so no
// wall is lost to a wrongly cut loop and none is cut into. Each contour is
// turned in steps of 15 degrees (starting off the axes), run in both
// directions, entered at the middle of a side and at a corner, with the
// hold-back (parameter 99) at 0, at a few segments and at the whole contour.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "flow_fixture.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/setup/tool_files.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TOOL_RADIUS = 0.25; // D50: diameter 0.5
constexpr double TOL = 0.001;

struct pt {
    double x, y;
};

// A wall of the part: a line from a to b, or (arc) the counter-clockwise arc
// about c from a to b.
struct wall {
    pt a, b;
    bool arc = false;
    pt c{};
};

// A piece of the tool centre's path.
struct move {
    int kind; // 0 rapid, 1 line, 2 cw, 3 ccw
    pt a, b, c;
};

std::vector<move> moves;

void record_segment(const op_node*, const segment_record* s) {
    moves.push_back({s->seg_kind,
                     {s->seg_start[0], s->seg_start[1]},
                     {s->seg_end[0], s->seg_end[1]},
                     {s->seg_center[0], s->seg_center[1]}});
}

double angle_of(pt p, pt c) {
    double a = std::atan2(p.y - c.y, p.x - c.x);
    return a < 0 ? a + 2 * PI : a;
}

double distance_to(const wall& w, pt p) {
    if (w.arc) {
        const double r = std::hypot(w.a.x - w.c.x, w.a.y - w.c.y);
        const double from = angle_of(w.a, w.c);
        double sweep = angle_of(w.b, w.c) - from;
        if (sweep <= 0) sweep += 2 * PI;
        double at = angle_of(p, w.c) - from;
        if (at < 0) at += 2 * PI;
        if (at <= sweep) return std::fabs(std::hypot(p.x - w.c.x, p.y - w.c.y) - r);
        return std::min(std::hypot(p.x - w.a.x, p.y - w.a.y), std::hypot(p.x - w.b.x, p.y - w.b.y));
    }
    const double dx = w.b.x - w.a.x, dy = w.b.y - w.a.y;
    double t = ((p.x - w.a.x) * dx + (p.y - w.a.y) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(p.x - w.a.x - t * dx, p.y - w.a.y - t * dy);
}

// Points along the feed moves, 40 to a move.
std::vector<pt> path_points() {
    std::vector<pt> pts;
    for (const move& m : moves) {
        if (m.kind == 0) continue;
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            if (m.kind == 1) {
                pts.push_back({m.a.x + (m.b.x - m.a.x) * t, m.a.y + (m.b.y - m.a.y) * t});
                continue;
            }
            const double r = std::hypot(m.a.x - m.c.x, m.a.y - m.c.y);
            const double a0 = angle_of(m.a, m.c);
            double sweep = m.kind == 3 ? angle_of(m.b, m.c) - a0 : a0 - angle_of(m.b, m.c);
            if (sweep < 0) sweep += 2 * PI;
            if (sweep < 1e-9 && std::hypot(m.b.x - m.a.x, m.b.y - m.a.y) < 1e-9) sweep = 0;
            const double a = a0 + (m.kind == 3 ? sweep : -sweep) * t;
            pts.push_back({m.c.x + r * std::cos(a), m.c.y + r * std::sin(a)});
        }
    }
    return pts;
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
    return buf;
}

pt turned(pt p, double angle) {
    return {p.x * std::cos(angle) - p.y * std::sin(angle),
            p.x * std::sin(angle) + p.y * std::cos(angle)};
}

// A closed contour counter-clockwise about the origin: its walls and the
// program words of each wall's move (G1 or an arc).
struct contour {
    const char* name;
    std::vector<wall> walls;
};

contour polygon(const char* name, int sides) {
    const double circumradius = 1.0 / std::sin(PI / sides); // sides of length 2
    contour c{name, {}};
    for (int k = 0; k < sides; ++k) {
        const double a0 = 2 * PI * k / sides, a1 = 2 * PI * (k + 1) / sides;
        c.walls.push_back({{circumradius * std::cos(a0), circumradius * std::sin(a0)},
                           {circumradius * std::cos(a1), circumradius * std::sin(a1)}});
    }
    return c;
}

// A slot 2 long and 1.2 wide with round ends.
contour rounded_slot() {
    contour c{"slot", {}};
    c.walls.push_back({{-1, -0.6}, {1, -0.6}});
    c.walls.push_back({{1, -0.6}, {1, 0.6}, true, {1, 0}});
    c.walls.push_back({{1, 0.6}, {-1, 0.6}});
    c.walls.push_back({{-1, 0.6}, {-1, -0.6}, true, {-1, 0}});
    return c;
}

contour turned(const contour& c, double angle) {
    contour t = c;
    for (wall& w : t.walls) {
        w.a = turned(w.a, angle);
        w.b = turned(w.b, angle);
        w.c = turned(w.c, angle);
    }
    return t;
}

// The walls in the order the tool follows them (reversed for clockwise),
// from a straight one.
std::vector<wall> in_order(const contour& c, bool ccw) {
    std::vector<wall> out;
    if (ccw) {
        out = c.walls;
    } else {
        for (auto it = c.walls.rbegin(); it != c.walls.rend(); ++it) {
            wall w = *it;
            std::swap(w.a, w.b);
            out.push_back(w);
        }
    }
    while (out.front().arc)
        std::rotate(out.begin(), out.begin() + 1, out.end());
    return out;
}

std::string move_words(const wall& w, bool ccw) {
    std::string words = "X" + num(w.b.x) + " Y" + num(w.b.y);
    if (!w.arc) return "G1 " + words;
    return std::string(ccw ? "G3 " : "G2 ") + words + " I" + num(w.c.x - w.a.x) + " J" +
           num(w.c.y - w.a.y);
}

// The program: a lead-in from a point off the contour (towards the centre
// for inside, away from it for outside), once round the contour from the
// entry point and back out with G40. The first wall is entered at its middle
// (a line) or at its first corner.
std::string program(const contour& c, bool ccw, bool inside, bool at_corner) {
    const std::vector<wall> walls = in_order(c, ccw);
    const wall& first = walls.front();
    pt entry = first.a;
    if (!at_corner) entry = {(first.a.x + first.b.x) / 2, (first.a.y + first.b.y) / 2};
    const double d = std::hypot(entry.x, entry.y);
    const double scale = inside ? 0.3 : (d + 1.0) / d;
    const pt lead{entry.x * scale, entry.y * scale};
    // Inside a counter-clockwise contour the tool keeps left of the path.
    const char* side = inside == ccw ? "G41" : "G42";
    std::ostringstream p;
    p << "G90 G17 G0 X" << num(lead.x) << " Y" << num(lead.y) << " Z0\n";
    p << side << " D50 G1 X" << num(entry.x) << " Y" << num(entry.y) << " F20\n";
    for (size_t i = 0; i < walls.size(); ++i)
        p << move_words(walls[i], ccw) << "\n";
    if (!at_corner) p << "G1 X" << num(entry.x) << " Y" << num(entry.y) << "\n";
    p << "G40 G1 X" << num(lead.x) << " Y" << num(lead.y) << "\nM2\n";
    return p.str();
}

class CutterCompSweep : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        alloc_tool_tables();
        tool_library->diameter_offsets[50] = static_cast<float>(2 * TOOL_RADIUS);
        executive_ports p = installed_executive_ports();
        p.trace_segment = record_segment;
        install_executive_ports(p);
    }
    void TearDown() override {
        executive_ports p = installed_executive_ports();
        p.trace_segment = nullptr;
        install_executive_ports(p);
        FlowTest::TearDown();
    }
};

TEST_F(CutterCompSweep, ClosedContoursKeepTheToolRadiusFromEveryWallAtAnyOrientation) {
    const contour shapes[] = {polygon("triangle", 3), polygon("square", 4),
                              polygon("hexagon", 6), rounded_slot()};
    int cases = 0;
    for (const contour& shape : shapes) {
        const int whole = static_cast<int>(shape.walls.size()) + 3;
        for (int step = 0; step < 24; ++step) {
            const double degrees = 4 + 15 * step;
            const contour c = turned(shape, degrees * PI / 180);
            for (bool inside : {false, true})
                for (bool ccw : {true, false})
                    for (bool at_corner : {false, true})
                        for (int hold : {0, 3, whole}) {
                            // A slot's corners are where its arcs meet its sides.
                            SCOPED_TRACE(std::string(shape.name) + " at " +
                                         std::to_string(degrees) + " deg" +
                                         (inside ? " inside" : " outside") +
                                         (ccw ? " ccw" : " cw") +
                                         (at_corner ? " corner entry" : " side entry") +
                                         " hold " + std::to_string(hold));
                            machine_info->p[99] = hold;
                            moves.clear();
                            restart_parse();
                            for (int a = 0; a < 5; ++a)
                                exec_info->position[a] = parse_info->reached_position[a] = 0.0;
                            const std::string text = program(c, ccw, inside, at_corner);
                            run(text);
                            ++cases;
                            const std::vector<pt> pts = path_points();
                            ASSERT_FALSE(pts.empty()) << text;
                            // An inside contour entered at a corner closes at
                            // that corner: the tool can keep clear of both
                            // walls there only when it sees the whole contour.
                            const bool closure_seen = !(inside && at_corner) || hold >= whole;
                            for (size_t w = 0; w < c.walls.size(); ++w) {
                                double nearest = 1e9;
                                for (const pt& p : pts)
                                    nearest = std::fmin(nearest, distance_to(c.walls[w], p));
                                // The wall is cut: the tool reaches it.
                                EXPECT_LT(nearest, TOOL_RADIUS + TOL) << "wall " << w << "\n"
                                                                      << text;
                                // And not cut into.
                                if (closure_seen) {
                                    EXPECT_GT(nearest, TOOL_RADIUS - TOL) << "wall " << w << "\n"
                                                                          << text;
                                }
                            }
                            if (HasFailure()) return;
                        }
        }
    }
    EXPECT_EQ(cases, 4 * 24 * 2 * 2 * 2 * 3);
}

} // namespace

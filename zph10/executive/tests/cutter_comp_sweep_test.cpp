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

#include "traced_flow_fixture.h"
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
    int line = 0;
};

std::vector<move> moves;

void record_segment(const op_node* node, const segment_record* s) {
    moves.push_back({s->seg_kind,
                     {s->seg_start[0], s->seg_start[1]},
                     {s->seg_end[0], s->seg_end[1]},
                     {s->seg_center[0], s->seg_center[1]},
                     node ? node->line_number : 0});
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

// Points along one move: 41 for a line, one a degree (at least 41) for an arc.
std::vector<pt> move_points(const move& m) {
    std::vector<pt> pts;
    if (m.kind == 0 || m.kind == 1) {
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            pts.push_back({m.a.x + (m.b.x - m.a.x) * t, m.a.y + (m.b.y - m.a.y) * t});
        }
        return pts;
    }
    const double r = std::hypot(m.a.x - m.c.x, m.a.y - m.c.y);
    const double a0 = angle_of(m.a, m.c);
    double sweep = m.kind == 3 ? angle_of(m.b, m.c) - a0 : a0 - angle_of(m.b, m.c);
    if (sweep < 0) sweep += 2 * PI;
    if (sweep < 1e-9 && std::hypot(m.b.x - m.a.x, m.b.y - m.a.y) < 1e-9) sweep = 0;
    const int steps = std::max(40, static_cast<int>(sweep * 180 / PI));
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (m.kind == 3 ? sweep : -sweep) * i / steps;
        pts.push_back({m.c.x + r * std::cos(a), m.c.y + r * std::sin(a)});
    }
    return pts;
}

// Points along the feed moves; without the lead-in and
// lead-out (the first and last feed moves) when `contour_only`.
std::vector<pt> path_points(bool contour_only = false) {
    std::vector<pt> pts;
    size_t first = moves.size(), last = 0;
    for (size_t i = 0; i < moves.size(); ++i)
        if (moves[i].kind != 0) first = std::min(first, i), last = i;
    for (size_t i = 0; i < moves.size(); ++i) {
        const move& m = moves[i];
        if (m.kind == 0) continue;
        if (contour_only && (i == first || i == last)) continue;
        const std::vector<pt> along = move_points(m);
        pts.insert(pts.end(), along.begin(), along.end());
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

// How the tool comes onto the contour and leaves it.
enum lead_kind {
    RADIAL,              // in and out square to the contour, at the middle of a side or a corner
    ALONG_SIDES,         // in along the first side's line, out along the last side's line
    ALONG_PAST_CORNER,   // in along the first side's line, out along the first side past its end
    RADIAL_PAST_CORNER,  // in square to the contour, out along the first side past its end
};

// The program: a lead-in from a point off the contour (towards the centre
// for inside, away from it for outside), once round the contour from the
// entry point and back out with G40. The first wall is entered at its middle
// (a line) or at its first corner. Leads along a side stay on that side's
// line, far enough off the contour that their ends clear every wall.
std::string program(const contour& c, bool ccw, bool inside, bool at_corner, lead_kind lead = RADIAL,
                    double past = 0.7) {
    const std::vector<wall> walls = in_order(c, ccw);
    const wall& first = walls.front();
    const wall& last = walls.back();
    pt entry = first.a;
    if (!at_corner) entry = {(first.a.x + first.b.x) / 2, (first.a.y + first.b.y) / 2};
    const double d = std::hypot(entry.x, entry.y);
    const double scale = inside ? 0.3 : (d + 1.0) / d;
    pt lead_in{entry.x * scale, entry.y * scale};
    pt lead_out = lead_in;
    auto along = [](const wall& w, pt from, double by) {
        const double len = std::hypot(w.b.x - w.a.x, w.b.y - w.a.y);
        return pt{from.x + (w.b.x - w.a.x) / len * by, from.y + (w.b.y - w.a.y) / len * by};
    };
    if (lead == ALONG_SIDES || lead == ALONG_PAST_CORNER) lead_in = along(first, first.a, -1.0);
    if (lead == ALONG_SIDES) lead_out = along(last, last.b, 1.0);
    if (lead == ALONG_PAST_CORNER || lead == RADIAL_PAST_CORNER) lead_out = along(first, first.b, past);
    // Inside a counter-clockwise contour the tool keeps left of the path.
    const char* side = inside == ccw ? "G41" : "G42";
    std::ostringstream p;
    p << "G90 G17 G0 X" << num(lead_in.x) << " Y" << num(lead_in.y) << " Z0\n";
    p << side << " D50 G1 X" << num(entry.x) << " Y" << num(entry.y) << " F20\n";
    for (size_t i = 0; i < walls.size(); ++i)
        p << move_words(walls[i], ccw) << "\n";
    if (!at_corner) p << "G1 X" << num(entry.x) << " Y" << num(entry.y) << "\n";
    p << "G40 G1 X" << num(lead_out.x) << " Y" << num(lead_out.y) << "\nM2\n";
    return p.str();
}

// What the run of a contour must come to.
enum outcome {
    CUT_WHOLE,        // every wall cut, none cut into
    REFUSED_AT_START, // stopped before the first feed move
    EITHER,           // one of the two
};

class CutterCompSweep : public TracedFlowTest {
  protected:
    CutterCompSweep() : TracedFlowTest(record_segment) {}

    void SetUp() override {
        TracedFlowTest::SetUp();
        tool_library->diameter_offsets[50] = static_cast<float>(2 * TOOL_RADIUS);
    }

    // Runs the program at the hold-back and checks that the tool reaches
    // every wall and, when `no_gouge`, cuts into none. Leads that run along
    // a side's line come off or go onto it by a straight ramp and so touch
    // its end by their nature: with `leads_touch` only the moves between
    // them are held clear.
    void check_walls(const contour& c, const std::string& text, int hold, bool no_gouge,
                     bool leads_touch = false) {
        moves.clear();
        run_new_job(text, hold);
        const std::vector<pt> pts = path_points();
        ASSERT_FALSE(pts.empty()) << text;
        const std::vector<pt> inner = path_points(leads_touch);
        for (size_t w = 0; w < c.walls.size(); ++w) {
            double nearest = 1e9, nearest_inner = 1e9;
            for (const pt& p : pts)
                nearest = std::fmin(nearest, distance_to(c.walls[w], p));
            for (const pt& p : inner)
                nearest_inner = std::fmin(nearest_inner, distance_to(c.walls[w], p));
            // The wall is cut: the tool reaches it (on the contour itself).
            EXPECT_LT(nearest_inner, TOOL_RADIUS + TOL) << "wall " << w << "\n" << text;
            // And not cut into.
            if (no_gouge) {
                EXPECT_GT(nearest_inner, TOOL_RADIUS - TOL) << "wall " << w << "\n" << text;
            }
            EXPECT_LT(nearest, TOOL_RADIUS + TOL);
        }

    }

    // Runs `text` at the hold-back and holds it to the rule: cut whole with
    // the tool never closer than `r` to any wall and none left uncut, or
    // stopped with status 30 and a message naming a wall's line (or the
    // lead's that cuts one) before any feed move ran. With `leads_touch` the leads (first and last feed
    // moves) are not held clear of the walls. Returns whether it was refused.
    bool check_rule(const std::vector<wall>& walls, const std::string& text, double r, int hold,
                    outcome want, bool leads_touch = false) {
        moves.clear();
        const int status = run_new_job(text, hold);
        std::vector<size_t> feeds;
        for (size_t i = 0; i < moves.size(); ++i)
            if (moves[i].kind != 0) feeds.push_back(i);
        const bool refused = status != 310 && status != 54;
        std::ostringstream where;
        where << "hold " << hold << " status " << status << "\n" << text;
        for (const std::string& m : messages)
            where << "message: " << m << "\n";

        for (size_t f = 0; f < feeds.size(); ++f) {
            const bool lead = f == 0 || f + 1 == feeds.size();
            if (leads_touch && lead) continue;
            const std::vector<pt> pts = move_points(moves[feeds[f]]);
            for (size_t w = 0; w < walls.size(); ++w) {
                double nearest = 1e9;
                for (const pt& p : pts)
                    nearest = std::fmin(nearest, distance_to(walls[w], p));
                EXPECT_GT(nearest, r - TOL) << "move " << f << " cuts into wall " << w << "\n"
                                            << where.str();
            }
        }
        if (!refused) {
            EXPECT_NE(want, REFUSED_AT_START) << "not refused\n" << where.str();
            for (size_t w = 0; w < walls.size(); ++w) {
                double nearest = 1e9;
                for (size_t f = 0; f < feeds.size(); ++f)
                    for (const pt& p : move_points(moves[feeds[f]]))
                        nearest = std::fmin(nearest, distance_to(walls[w], p));
                EXPECT_LT(nearest, r + TOL) << "wall " << w << " not cut\n" << where.str();
            }
            return false;
        }
        EXPECT_NE(want, CUT_WHOLE) << "refused\n" << where.str();
        EXPECT_EQ(status, 30) << where.str();
        EXPECT_TRUE(feeds.empty()) << "a feed move ran before the refusal\n" << where.str();
        if (messages.empty()) {
            ADD_FAILURE() << "no message\n" << where.str();
            return true;
        }
        const std::string& m = messages.back();
        EXPECT_NE(m.find("@COMP_"), std::string::npos) << where.str();
        const size_t at = m.rfind("line ");
        EXPECT_NE(at, std::string::npos) << where.str();
        if (at != std::string::npos) {
            // A lead that cuts a wall is named itself (the lead-in on line
            // 2); any other refusal names a wall.
            const int line = std::atoi(m.c_str() + at + 5);
            const bool lead = m.find("@COMP_LEAD_GOUGE") != std::string::npos;
            EXPECT_GE(line, lead ? 2 : 3) << "the lead-in named, not a wall\n" << where.str();
        }
        return true;
    }

    // Outside contours at 24 orientations, both directions, with the leads
    // given, entered at a corner or a side, with no hold-back and with one
    // that holds the whole contour with its leads (just so, and amply). A
    // lead along a side's line passes the corner at its end nearer than the
    // tool's radius and cuts into it: such runs are refused before they
    // move, the others cut whole; leads are held clear like every move.
    // Returns how many were refused.
    int sweep_outside(const std::vector<std::pair<lead_kind, bool>>& leads) {
        int refused = 0;
        const contour shapes[] = {polygon("triangle", 3), polygon("square", 4),
                                  polygon("hexagon", 6), rounded_slot()};
        for (const contour& shape : shapes) {
            const int whole = static_cast<int>(shape.walls.size()) + 3;
            for (int step = 0; step < 24; ++step) {
                const double degrees = 4 + 15 * step;
                const contour c = turned(shape, degrees * PI / 180);
                for (bool ccw : {true, false})
                    for (const auto& [lead, at_corner] : leads)
                        for (int hold : {0, whole, 50}) {
                            SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(degrees) +
                                         " deg" + (ccw ? " ccw" : " cw") + " lead " +
                                         std::to_string(lead) + (at_corner ? " corner" : " side") +
                                         " hold " + std::to_string(hold));
                            refused += check_rule(c.walls, program(c, ccw, false, at_corner, lead),
                                                  TOOL_RADIUS, hold, EITHER);
                            if (HasFailure()) return refused;
                        }
            }
        }
        return refused;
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
                            // Read whole before it moves, a contour entered at
                            // a corner is trimmed where it closes.
                            check_walls(c, program(c, ccw, inside, at_corner), hold, true);
                            ++cases;
                            if (HasFailure()) return;
                        }
        }
    }
    EXPECT_EQ(cases, 4 * 24 * 2 * 2 * 2 * 3);
}

TEST_F(CutterCompSweep, LeadsAlongTheSidesOfOutsideContours) {
    // Every contour has corners where a lead along a side cuts in.
    EXPECT_GT(sweep_outside({{ALONG_SIDES, true}}), 0);
}

// The lead-out runs along the first side past its far corner: when the
// contour fits in the hold-back, its copy crosses the first side's copy
// where the contour closes, not where a loop would start.
TEST_F(CutterCompSweep, LeadOutPastTheFirstCornerOfOutsideContours) {
    sweep_outside({{ALONG_PAST_CORNER, true}, {RADIAL_PAST_CORNER, true}, {RADIAL_PAST_CORNER, false}});
}

// The lead-out square to the contour at the middle of a side clears every
// wall: the contour is cut whole.
TEST_F(CutterCompSweep, RadialLeadsOfOutsideContoursCutWhole) {
    EXPECT_EQ(sweep_outside({{RADIAL, false}}), 0);
}

TEST_F(CutterCompSweep, SquareWithTheLeadOutPastTheFirstCorner) {
    contour square{"square", {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}, {{2, 2}, {0, 2}}, {{0, 2}, {0, 0}}}};
    const std::string text = "G90 G17 G0 X-0.5 Y0 Z0\n"
                             "G42 D50 G1 X0 Y0 F20\n"
                             "X2 Y0\nX2 Y2\nX0 Y2\nX0 Y0\n"
                             "G40 G1 X2.3 Y0\nM2\n";
    // In along the bottom's line, the tool passes 0.224 from the corner at
    // (0, 0) with a radius of 0.25: it would nick the part there.
    for (int hold : {0, 5, 50}) {
        SCOPED_TRACE("hold " + std::to_string(hold));
        EXPECT_TRUE(check_rule(square.walls, text, TOOL_RADIUS, hold, REFUSED_AT_START));
    }
}


// ---- Pockets entered near a corner; the rule for every compensated contour

// A contour of straight walls through the corners given counter-clockwise.
contour corners(const char* name, const std::vector<pt>& v) {
    contour c{name, {}};
    for (size_t k = 0; k < v.size(); ++k)
        c.walls.push_back({v[k], v[(k + 1) % v.size()]});
    return c;
}

contour scaled(const contour& c, double by) {
    contour t = c;
    for (wall& w : t.walls)
        w.a = {w.a.x * by, w.a.y * by}, w.b = {w.b.x * by, w.b.y * by};
    return t;
}

// A seven-sided pocket with one corner of 50 degrees (where its first wall
// starts), the others wide.
contour sharp_heptagon() {
    const double a = 50 * PI / 180;
    std::vector<pt> v = {{0, 0}, {2.2, 0}};
    // Five more corners on an arc from the second corner round to the wall
    // that comes back into the first corner at 50 degrees.
    const pt last{1.9 * std::cos(a), 1.9 * std::sin(a)};
    const pt mid{2.2, 1.6};
    for (int k = 1; k <= 4; ++k) {
        const double t = k / 5.0;
        const double u = 1 - t;
        v.push_back({u * u * 2.2 + 2 * u * t * (mid.x + 1.0) + t * t * last.x,
                     u * u * 0.0 + 2 * u * t * (mid.y + 0.2) + t * t * last.y});
    }
    v.push_back(last);
    contour c = corners("heptagon 50", v);
    for (wall& w : c.walls) // about its middle
        w.a = {w.a.x - 1.25, w.a.y - 0.8}, w.b = {w.b.x - 1.25, w.b.y - 0.8};
    return c;
}

// The inside angle between the wall that ends at a corner and the one that
// starts there (walls of a counter-clockwise or clockwise contour in order).
double inside_angle(const wall& in, const wall& out) {
    const double ux = in.a.x - in.b.x, uy = in.a.y - in.b.y;
    const double vx = out.b.x - out.a.x, vy = out.b.y - out.a.y;
    return std::acos((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy)));
}

// The pocket program: from `middle` in with compensation to the point
// `along` past the first wall's start, round the walls and back to that
// point, out to the middle with G40.
std::string pocket_program(const std::vector<wall>& walls, bool ccw, double along, pt middle, int d) {
    const wall& first = walls.front();
    const double len = std::hypot(first.b.x - first.a.x, first.b.y - first.a.y);
    const pt entry{first.a.x + (first.b.x - first.a.x) / len * along,
                   first.a.y + (first.b.y - first.a.y) / len * along};
    std::ostringstream p;
    p << "G90 G17 G0 X" << num(middle.x) << " Y" << num(middle.y) << " Z0\n";
    p << (ccw ? "G41" : "G42") << " D" << d << " G1 X" << num(entry.x) << " Y" << num(entry.y)
      << " F20\n";
    for (const wall& w : walls)
        p << move_words(w, ccw) << "\n";
    if (along > 0) p << "G1 X" << num(entry.x) << " Y" << num(entry.y) << "\n";
    p << "G40 G1 X" << num(middle.x) << " Y" << num(middle.y) << "\nM2\n";
    return p.str();
}


class CompensatedContourRule : public CutterCompSweep {
  protected:
    void SetUp() override {
        CutterCompSweep::SetUp();
        tool_library->diameter_offsets[40] = 0.4f;
        tool_library->diameter_offsets[24] = 0.24f;
    }

};

// Inside pockets (G41 counter-clockwise, G42 clockwise) entered from their
// middle at points along the first wall: at its corners, near them (within
// the tool's reach of the corner and just beyond it) and half way, at eight
// orientations, two sizes and hold-backs of 1, 5 and 50: each is cut whole.
TEST_F(CompensatedContourRule, PocketsEnteredNearACornerAreCutWhole) {
    struct shape_case {
        contour shape;
        int d;
    };
    const shape_case shapes[] = {{polygon("triangle", 3), 40}, {polygon("square", 4), 40},
                                 {polygon("pentagon", 5), 40}, {polygon("hexagon", 6), 40},
                                 {polygon("heptagon", 7), 40}, {sharp_heptagon(), 24}};
    for (const shape_case& sc : shapes) {
        const double r = sc.d / 200.0;
        for (double size : {1.0, 1.7}) {
            for (int step = 0; step < 8; ++step) {
                const double degrees = 7 + 45 * step;
                const contour c = turned(scaled(sc.shape, size), degrees * PI / 180);
                for (bool ccw : {true, false}) {
                    const std::vector<wall> walls = in_order(c, ccw);
                    const wall& first = walls.front();
                    const double len = std::hypot(first.b.x - first.a.x, first.b.y - first.a.y);
                    // How near to a corner the tool can come along the first wall.
                    const double reach_before = r / std::tan(inside_angle(walls.back(), first) / 2);
                    const double reach_after = r / std::tan(inside_angle(first, walls[1]) / 2);
                    const double alongs[] = {0.0,
                                             0.5 * reach_before,
                                             0.9 * reach_before,
                                             1.1 * reach_before,
                                             len / 2,
                                             len - 1.1 * reach_after,
                                             len - 0.9 * reach_after,
                                             len - 0.5 * reach_after,
                                             0.96 * len,
                                             0.93 * len};
                    for (const double along : alongs) {
                        // Too near the reach to be told apart.
                        const double after = len - along;
                        if (std::fabs(along - reach_before) < 0.05 * reach_before ||
                            std::fabs(after - reach_after) < 0.05 * reach_after)
                            continue;
                        for (int hold : {1, 5, 50}) {
                            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size) +
                                         " at " + std::to_string(degrees) + " deg" +
                                         (ccw ? " ccw" : " cw") + " entry " +
                                         std::to_string(along) + " of " + std::to_string(len));
                            // Read whole, a contour entered at its corner
                            // is trimmed where it closes; one entered within
                            // a corner's reach starts where its copies keep
                            // the radius from every wall, the lead-in runs
                            // there from the middle, and it is cut whole.
                            const outcome want = CUT_WHOLE;
                            check_rule(walls, pocket_program(walls, ccw, along, {0, 0}, sc.d), r,
                                       hold, want);
                            if (HasFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// An outside contour (G41 clockwise, G42 counter-clockwise) entered at
// `along` on its first wall from a point off it, round and back to the entry,
// then out along the first wall past its far corner by `past`.
std::string outside_program(const std::vector<wall>& walls, bool ccw, double along, double past, int d) {
    const wall& first = walls.front();
    const double len = std::hypot(first.b.x - first.a.x, first.b.y - first.a.y);
    const pt dir{(first.b.x - first.a.x) / len, (first.b.y - first.a.y) / len};
    const pt entry{first.a.x + dir.x * along, first.a.y + dir.y * along};
    const double dd = std::hypot(entry.x, entry.y);
    const pt lead_in{entry.x * (dd + 1) / dd, entry.y * (dd + 1) / dd};
    const pt lead_out{first.b.x + dir.x * past, first.b.y + dir.y * past};
    std::ostringstream p;
    p << "G90 G17 G0 X" << num(lead_in.x) << " Y" << num(lead_in.y) << " Z0\n";
    p << (ccw ? "G42" : "G41") << " D" << d << " G1 X" << num(entry.x) << " Y" << num(entry.y)
      << " F20\n";
    for (const wall& w : walls)
        p << move_words(w, ccw) << "\n";
    if (along > 0) p << "G1 X" << num(entry.x) << " Y" << num(entry.y) << "\n";
    p << "G40 G1 X" << num(lead_out.x) << " Y" << num(lead_out.y) << "\n";
    return p.str();
}

// The hand measure of a straight lead, apart from the control's check:
// whether the tool centre, going straight from p to q, comes nearer than r
// less 0.0005 to any wall. A lead that does cuts into the part, so the run
// must be refused before it moves.
bool lead_passes_walls(const std::vector<wall>& walls, pt p, pt q, double r) {
    constexpr int STEPS = 4000;
    for (int i = 0; i <= STEPS; ++i) {
        const double t = static_cast<double>(i) / STEPS;
        const pt at{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
        for (const wall& w : walls)
            if (distance_to(w, at) < r - 0.0005) return true;
    }
    return false;
}

// The tool centre r off point p of the line from a to b, on the side given
// (+1 left of the travel, -1 right).
pt centre_off(pt a, pt b, pt p, double side, double r) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return {p.x - (b.y - a.y) / len * side * r, p.y + (b.x - a.x) / len * side * r};
}

// Outside contours with the lead-out running 1.0 along the first wall past
// its far corner, across the second wall's offset once the entry is nearer
// the first corner and the tool large: cut whole at hold-backs of 1, 5 and
// 50, the leads apart, entered at the first corner, 0.3 along the first wall
// and half way; refused before any move where a lead, measured by hand,
// passes a wall nearer than the tool's radius.
TEST_F(CompensatedContourRule, OutsideContoursWithALeadOutPastTheFirstCornerAreCutWhole) {
    const contour shapes[] = {polygon("triangle", 3), polygon("square", 4), polygon("pentagon", 5),
                              polygon("hexagon", 6), polygon("heptagon", 7)};
    tool_library->diameter_offsets[80] = 0.8f;
    for (const contour& shape : shapes)
        for (double size : {1.0, 1.7})
            for (int step = 0; step < 8; ++step) {
                const double degrees = 7 + 45 * step;
                const contour c = turned(scaled(shape, size), degrees * PI / 180);
                for (bool ccw : {true, false}) {
                    const std::vector<wall> walls = in_order(c, ccw);
                    const double len = std::hypot(walls[0].b.x - walls[0].a.x, walls[0].b.y - walls[0].a.y);
                    for (const double along : {0.0, 0.3 * len, 0.5 * len})
                        for (int d : {50, 80}) {
                            // Entered at the first corner, the lead-out leaves
                            // from the last wall's end square to it and, with
                            // a sharp corner and a large tool, crosses the
                            // corner (the triangle) or passes it nearer than r:
                            // that run must be refused.
                            const double r = d / 200.0, side = ccw ? -1.0 : 1.0;
                            const wall& first = walls.front();
                            const pt entry{first.a.x + (first.b.x - first.a.x) * along / len,
                                           first.a.y + (first.b.y - first.a.y) * along / len};
                            const double dd = std::hypot(entry.x, entry.y);
                            const pt lead_in{entry.x * (dd + 1) / dd, entry.y * (dd + 1) / dd};
                            const pt lead_out{first.b.x + (first.b.x - first.a.x) / len,
                                              first.b.y + (first.b.y - first.a.y) / len};
                            const pt out_from =
                                along > 0 ? centre_off(first.a, first.b, entry, side, r)
                                          : centre_off(walls.back().a, walls.back().b, first.a, side, r);
                            const bool gouges =
                                lead_passes_walls(walls, lead_in, centre_off(first.a, first.b, entry, side, r), r) ||
                                lead_passes_walls(walls, out_from, lead_out, r);
                            for (int hold : {1, 5, 50}) {
                                SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size) +
                                             " at " + std::to_string(degrees) + " deg" +
                                             (ccw ? " ccw" : " cw") + " entry " +
                                             std::to_string(along) + " D" + std::to_string(d));
                                check_rule(walls, outside_program(walls, ccw, along, 1.0, d), r, hold,
                                           gouges ? REFUSED_AT_START : CUT_WHOLE, true);
                                if (HasFailure()) return;
                            }
                        }
                }
            }
}

// ---- The rule for every compensated run, over shapes, entries and hold-backs

// The unit vector along a wall, and the one square to it on the side given
// (+1 left of the travel, -1 right).
pt along_of(const wall& w) {
    const double len = std::hypot(w.b.x - w.a.x, w.b.y - w.a.y);
    return {(w.b.x - w.a.x) / len, (w.b.y - w.a.y) / len};
}
pt side_of(const wall& w, double side) {
    const pt d = along_of(w);
    return {-d.y * side, d.x * side};
}

// How a run comes onto its contour: a line from a point off it, or a line to
// the start of a tangent arc of radius `arc_r` that ends on the first wall.
struct entry_way {
    double along;      // the entry's distance from the first wall's start
    double arc_r = 0;  // 0: a line straight onto the wall
};

// The point `along` the first wall from its start.
pt entry_point(const wall& first, double along) {
    const pt d = along_of(first);
    return {first.a.x + d.x * along, first.a.y + d.y * along};
}

// A contour run once round from the entry on its first wall: in from
// `from`, optionally by a tangent arc, round the walls, back to the entry and
// out to `from` with G40. `inside` walls are kept on the left (G41) when they
// run counter-clockwise; outside, on the right.
std::string contour_run(const std::vector<wall>& walls, bool ccw, bool inside, const entry_way& e,
                        pt from, int d) {
    const wall& first = walls.front();
    const pt dir = along_of(first);
    const pt entry{first.a.x + dir.x * e.along, first.a.y + dir.y * e.along};
    const bool left = inside == ccw;
    std::ostringstream p;
    p << "G90 G17 G0 X" << num(from.x) << " Y" << num(from.y) << " Z0\n";
    p << (left ? "G41" : "G42") << " D" << d << " G1 ";
    if (e.arc_r > 0) {
        // The arc's centre on the tool's side of the wall, a quarter turn
        // before the entry.
        const pt n = side_of(first, left ? 1.0 : -1.0);
        const pt c{entry.x + n.x * e.arc_r, entry.y + n.y * e.arc_r};
        const pt start{c.x - dir.x * e.arc_r, c.y - dir.y * e.arc_r};
        p << "X" << num(start.x) << " Y" << num(start.y) << " F20\n";
        p << (left ? "G3" : "G2") << " X" << num(entry.x) << " Y" << num(entry.y) << " I"
          << num(c.x - start.x) << " J" << num(c.y - start.y) << "\n";
    } else {
        p << "X" << num(entry.x) << " Y" << num(entry.y) << " F20\n";
    }
    for (const wall& w : walls)
        p << move_words(w, ccw) << "\n";
    if (e.along > 0) p << "G1 X" << num(entry.x) << " Y" << num(entry.y) << "\n";
    p << "G40 G1 X" << num(from.x) << " Y" << num(from.y) << "\nM2\n";
    return p.str();
}

// Triangles, squares, pentagons, hexagons, octagons and a heptagon with a
// corner of 50 degrees; pockets and outside contours; eight orientations
// (two a case, in turn); G41 and G42; entries by a line and by a tangent
// arc at the corners, within and beyond the tool's reach of the closing and
// the next corner, and half way; hold-backs of 1, 5, 8 and 50 (two a case,
// in turn). Judged on the moves sent: each run is cut whole, the tool never
// nearer a wall than its radius and every wall reached, or refused before
// any feed move. The lead-in and lead-out lines are the program's own way
// onto the contour: they are judged where they meet it (where the next move
// starts, where the last one ends). Entries clear of both corners (and, by
// a line, at a corner) are cut whole, except outside runs whose straight
// lead passes a corner nearer than the tool's radius: those are refused.
TEST_F(CompensatedContourRule, EveryRunIsCutWholeOrRefusedBeforeItMoves) {
    struct shape_case {
        contour shape;
        int d;
    };
    tool_library->diameter_offsets[30] = 0.3f;
    const shape_case shapes[] = {{polygon("triangle", 3), 40}, {polygon("square", 4), 40},
                                 {polygon("pentagon", 5), 30}, {polygon("hexagon", 6), 40},
                                 {polygon("octagon", 8), 30},  {sharp_heptagon(), 24}};
    const int holds[] = {1, 5, 8, 50};
    int turn = 0;
    for (const shape_case& sc : shapes) {
        const double r = sc.d / 200.0;
        for (int step = 0; step < 8; ++step) {
            if ((step + turn) % 4 != 0) continue;
            const double degrees = 7 + 45 * step;
            const contour c = turned(sc.shape, degrees * PI / 180);
            for (bool inside : {true, false})
                for (bool ccw : {true, false}) {
                    ++turn;
                    const std::vector<wall> walls = in_order(c, ccw);
                    const wall& first = walls.front();
                    const double len = std::hypot(first.b.x - first.a.x, first.b.y - first.a.y);
                    // How near a corner the tool comes along the first wall
                    // (outside, the corners are convex: no limit).
                    const double before =
                        inside ? r / std::tan(inside_angle(walls.back(), first) / 2) : 0.0;
                    const double after = inside ? r / std::tan(inside_angle(first, walls[1]) / 2) : 0.0;
                    std::vector<entry_way> entries = {{0.0}, {len / 2}, {len / 2, 2 * r}};
                    for (double share : {0.6, 1.4}) {
                        if (before > 0) entries.push_back({share * before});
                        if (after > 0) entries.push_back({len - share * after});
                        if (after > 0) entries.push_back({len - share * after, 2 * r});
                        if (before > 0) entries.push_back({share * before, 2 * r});
                    }
                    if (!inside) entries.push_back({0.1 * len, 2 * r});
                    for (const entry_way& e : entries) {
                        // Read whole, a pocket entered at its corner is
                        // trimmed where it closes. An entry arc is a wall
                        // like the rest: the closing copy runs into it, so
                        // such a run may be refused.
                        const bool clear = e.arc_r == 0 && (!inside || e.along == len / 2 || e.along == 0.0);
                        // Outside, a straight lead that passes a corner
                        // nearer than r (out from a sharp corner back to
                        // where the run began) cuts into the part: refused,
                        // unless the run was entered at that corner by a
                        // line and leaves clear from where it came in,
                        // round the closing corner. (A pocket's leads end
                        // where its corners' offsets are trimmed, not r
                        // square off the wall.)
                        const double side = inside == ccw ? 1.0 : -1.0;
                        const pt on_first = centre_off(first.a, first.b, entry_point(first, e.along), side, r);
                        const pt out_from =
                            e.along > 0 ? on_first
                                        : centre_off(walls.back().a, walls.back().b, first.a, side, r);
                        // From the middle of a pocket, from well outside a
                        // contour.
                        const pt n = side_of(first, ccw ? -1.0 : 1.0);
                        const pt from = inside ? pt{0, 0}
                                               : pt{first.a.x + along_of(first).x * e.along + n.x * 1.5,
                                                    first.a.y + along_of(first).y * e.along + n.y * 1.5};
                        const bool leaves_clear =
                            e.arc_r == 0 && e.along == 0.0 && !lead_passes_walls(walls, on_first, from, r);
                        const bool gouges =
                            !inside && ((e.arc_r == 0 && lead_passes_walls(walls, from, on_first, r)) ||
                                        (lead_passes_walls(walls, out_from, from, r) && !leaves_clear));
                        for (int k = 0; k < 2; ++k) {
                            const int hold = holds[(turn + 2 * k) % 4];
                            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(degrees) +
                                         " deg" + (inside ? " pocket" : " outside") +
                                         (ccw ? " ccw" : " cw") + " entry " +
                                         std::to_string(e.along) + " of " + std::to_string(len) +
                                         (e.arc_r > 0 ? " by an arc" : " by a line"));
                            check_rule(walls, contour_run(walls, ccw, inside, e, from, sc.d), r, hold,
                                       gouges ? REFUSED_AT_START : clear ? CUT_WHOLE : EITHER, true);
                            if (HasFailure()) return;
                        }
                    }
                }
        }
    }
}

// What the preview draws of each move (the program's segment as the
// executor leaves it for drawing).
std::vector<move> drawn;

void record_drawn(const op_node* node) {
    const segment_record* s = op_segment(node);
    drawn.push_back({s->seg_kind,
                     {s->seg_start[0], s->seg_start[1]},
                     {s->seg_end[0], s->seg_end[1]},
                     {s->seg_center[0], s->seg_center[1]},
                     node->line_number});
}

// In the preview, the lead-out is drawn from where the tool stands (the end
// of the last compensated move), as the card moves it, not from its
// programmed start on the wall.
TEST_F(CompensatedContourRule, PreviewDrawsTheLeadOutFromTheTool) {
    const contour square = turned(polygon("square", 4), 45 * PI / 180);
    const std::vector<wall> walls = in_order(square, true);
    const double len = std::hypot(walls[0].b.x - walls[0].a.x, walls[0].b.y - walls[0].a.y);
    const std::string text = contour_run(walls, true, true, {len / 2, 0.0}, {0, 0}, 40);
    executive_ports p = installed_executive_ports();
    p.graph_segment = record_drawn;
    install_executive_ports(p);
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE(hold);
        drawn.clear();
        check_rule(walls, text, 0.2, hold, CUT_WHOLE, true);
        // The lead-out is the G40 line, two from the end of the program.
        const int lead_out_line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
        ASSERT_FALSE(moves.empty());
        const move* out = nullptr;
        for (const move& m : drawn)
            if (m.line == lead_out_line && m.kind == 1) out = &m;
        ASSERT_NE(out, nullptr);
        const move& before = moves[moves.size() - 2]; // the last compensated move sent
        EXPECT_NEAR(out->a.x, before.b.x, 1e-6);
        EXPECT_NEAR(out->a.y, before.b.y, 1e-6);
    }
    p.graph_segment = nullptr;
    install_executive_ports(p);
}

} // namespace

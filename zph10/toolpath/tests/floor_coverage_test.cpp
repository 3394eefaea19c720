// The floor measure on its own: a square floor swept by straight passes of
// one tool, laid so that a known strip or square is left between them. What
// is left wider than the round-off and the rings' cusps is counted, in
// inches and millimetres; what the passes sweep, and gaps within the
// tolerance, are not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zph10/geometry/path_clearance.h"
#include "zph10/toolpath/floor_coverage.h"

namespace {

tg_path_piece line(double x0, double y0, double x1, double y1) {
    tg_path_piece p{};
    p.start = {x0, y0};
    p.end = {x1, y1};
    return p;
}

// A square floor of side 2 * half about the origin.
std::vector<floor_outline> square_floor(double half) {
    floor_outline o;
    o.pieces = {line(-half, -half, half, -half), line(half, -half, half, half), line(half, half, -half, half),
                line(-half, half, -half, -half)};
    return {o};
}

// The positions of parallel passes of radius r across a floor of half-width
// `half`, a stepover of 1.5 r apart, that sweep everything but a band `gap`
// wide about 0 (none when gap is 0).
std::vector<double> pass_positions(double half, double r, double gap) {
    std::vector<double> at;
    const double edge = half - r;
    for (double y = gap / 2 + r; y < edge; y += 1.5 * r) at.push_back(y), at.push_back(-y);
    at.push_back(edge), at.push_back(-edge);
    return at;
}

// A ring round the walls at the radius, then passes along x (and along y
// when `both`) at those positions, each from ring to ring.
std::vector<floor_cut> passes(double half, double r, double gap, bool both) {
    const double e = half - r;
    std::vector<floor_cut> cuts{{line(-e, -e, e, -e), r}, {line(e, -e, e, e), r}, {line(e, e, -e, e), r},
                                {line(-e, e, -e, -e), r}};
    for (const double y : pass_positions(half, r, gap)) {
        cuts.push_back({line(-(half - r), y, half - r, y), r});
        if (both) cuts.push_back({line(y, -(half - r), y, half - r), r});
    }
    return cuts;
}

struct gap_case {
    const char* name;
    double radius;   // inches
    double gap;      // inches; negative: that many times the radius
    bool both;       // a square left (passes both ways), else a strip
    bool counted;    // the floor left is owed
};

TEST(FloorCoverage, WhatIsLeftBetweenPassesIsCountedBeyondTheTolerance) {
    const gap_case cases[] = {
        {"passes that meet", 0.1, 0.0, false, false},
        {"a strip 0.3 r wide", 0.1, -0.3, false, true},
        {"a strip 0.3 r wide, large tool", 0.36, -0.3, false, true},
        {"a strip 0.15 r wide", 0.1, -0.15, false, true},
        {"a strip 0.005 wide, small tool", 0.03, 0.005, false, true},
        {"a strip 0.0032 wide, small tool: just wider than the slivers", 0.03, 0.0032, false, true},
        {"a strip 1.5 tolerances wide", 0.1, 0.00075, false, false},
        {"a speck 0.04 square", 0.1, 0.04, true, true},
        {"a speck 0.04 square, large tool", 0.36, 0.04, true, true},
        {"a speck 0.04 square, larger tool", 0.39, 0.04, true, true},
        {"a speck of the tolerance", 0.1, 0.0005, true, false},
    };
    for (const bool mm : {false, true}) {
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm), half = 1.0 * u;
        for (const gap_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mm ? " (mm)" : " (inch)"));
            const double r = c.radius * u, gap = (c.gap < 0 ? -c.gap * c.radius : c.gap) * u;
            const floor_left left = floor_uncut(square_floor(half), passes(half, r, gap, c.both), r, tol);
            if (!c.counted) {
                EXPECT_EQ(left.area, 0.0);
                continue;
            }
            EXPECT_GT(left.area, 0.0);
            // The point given lies in what is left, about the origin.
            EXPECT_LE(std::fabs(left.at.y), gap / 2);
            if (c.both) {
                EXPECT_LE(std::fabs(left.at.x), gap / 2);
            }
        }
    }
}

// No cut at all: the whole floor the tool reaches is left, however small.
TEST(FloorCoverage, AFloorWithNoCutIsLeftWhole) {
    for (const bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "mm" : "inch");
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm);
        // A square 0.0012 in wider than a 0.1 in tool.
        const double half = (0.05 + 0.0006) * u, r = 0.05 * u;
        const floor_left left = floor_uncut(square_floor(half), {}, r, tol);
        EXPECT_GT(left.area, 0.0);
        // A plunge in the middle sweeps all but the corners' slivers.
        const floor_left plunged = floor_uncut(square_floor(half), {{line(0, 0, 0, 0), r}}, r, tol);
        EXPECT_EQ(plunged.area, 0.0);
    }
}

} // namespace

namespace {

tg_path_piece arc(double x0, double y0, double x1, double y1, double cx, double cy, bool ccw) {
    tg_path_piece p = line(x0, y0, x1, y1);
    p.is_arc = true;
    p.centre = {cx, cy};
    p.ccw = ccw;
    return p;
}

// A walker of an outline: lines and arcs from where the last ended.
struct outline_pen {
    floor_outline o;
    double x, y;
    void to(double x1, double y1) { o.pieces.push_back(line(x, y, x1, y1)), x = x1, y = y1; }
    void round(double x1, double y1, double cx, double cy, bool ccw) {
        o.pieces.push_back(arc(x, y, x1, y1, cx, cy, ccw)), x = x1, y = y1;
    }
};

// A round island of radius r about (x, y), as two half circles.
floor_outline round_island(double x, double y, double r, bool ccw) {
    outline_pen pen{{{}, true}, x + r, y};
    pen.round(x - r, y, x, y, ccw);
    pen.round(x + r, y, x, y, ccw);
    return pen.o;
}

// A 2 x 1.2 pocket with corners rounded by 0.25 whose bottom side carries
// notches `width` wide and 0.3 deep with round bottoms, `notches` of them
// 0.3 apart, counter-clockwise (or the other way).
floor_outline notched_pocket(double width, int notches, bool ccw) {
    const double W = 1.0, H = 0.6, R = 0.25;
    outline_pen pen{{}, -W + R, -H};
    for (int k = 0; k < notches; ++k) {
        const double x0 = -0.5 + 0.3 * k, bottom = -H - 0.3 + width / 2;
        pen.to(x0, -H);
        pen.to(x0, bottom);
        pen.round(x0 + width, bottom, x0 + width / 2, bottom, true);
        pen.to(x0 + width, -H);
    }
    pen.to(W - R, -H);
    pen.round(W, -H + R, W - R, -H + R, true);
    pen.to(W, H - R);
    pen.round(W - R, H, W - R, H - R, true);
    pen.to(-W + R, H);
    pen.round(-W, H - R, -W + R, H - R, true);
    pen.to(-W, -H + R);
    pen.round(-W + R, -H, -W + R, -H + R, true);
    if (ccw) return pen.o;
    floor_outline back;
    for (auto p = pen.o.pieces.rbegin(); p != pen.o.pieces.rend(); ++p) {
        tg_path_piece q = *p;
        std::swap(q.start, q.end);
        q.ccw = !q.ccw;
        back.pieces.push_back(q);
    }
    return back;
}

// The outlines with each arc given as short lines between points on it
// `chord` apart at most: the same floor, as a polygon.
std::vector<floor_outline> as_lines(const std::vector<floor_outline>& outlines, double chord) {
    std::vector<floor_outline> out;
    for (const floor_outline& o : outlines) {
        floor_outline f{{}, o.island};
        for (const tg_path_piece& p : o.pieces) {
            if (!p.is_arc) {
                f.pieces.push_back(p);
                continue;
            }
            const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
            const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
            double sweep = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x) - a0;
            if (!p.ccw) sweep = -sweep;
            while (sweep <= 1e-12) sweep += 2 * M_PI;
            const int n = int(std::ceil(sweep / (2 * std::acos(1 - chord / r))));
            tg_pnt at = p.start;
            for (int k = 1; k <= n; ++k) {
                const double a = a0 + (p.ccw ? 1 : -1) * sweep * k / n;
                const tg_pnt next = k == n ? p.end : tg_pnt{p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)};
                f.pieces.push_back(line(at.x, at.y, next.x, next.y));
                at = next;
            }
        }
        out.push_back(f);
    }
    return out;
}

std::vector<floor_outline> scaled(std::vector<floor_outline> outlines, double u) {
    for (floor_outline& o : outlines)
        for (tg_path_piece& p : o.pieces)
            for (tg_pnt* at : {&p.start, &p.end, &p.centre}) at->x *= u, at->y *= u;
    return outlines;
}

// The floor a tool owes where the walls are mostly arcs (measured from the
// walls' own lines and arcs) is the floor the same walls owe given as a
// polygon of short lines (measured by the polygon offset), within the
// flattening: no wall, joint or turn of an outline is left out, and no
// notch narrower than the tool is owed. With no cut, all of it is left.
TEST(FloorCoverage, TheFloorOwedFromArcsIsTheFloorOwedFromTheirPolygon) {
    struct arc_case {
        const char* name;
        std::vector<floor_outline> outlines;
        double radius;
    };
    const arc_case cases[] = {
        {"a round pocket of four quarters, a round island",
         {[] {
              outline_pen pen{{}, 1.0, 0.0};
              pen.round(0.0, 1.0, 0, 0, true);
              pen.round(-1.0, 0.0, 0, 0, true);
              pen.round(0.0, -1.0, 0, 0, true);
              pen.round(1.0, 0.0, 0, 0, true);
              return pen.o;
          }(),
          round_island(0.3, 0.2, 0.2, true)},
         0.125},
        {"notches narrower than the tool", {notched_pocket(0.09, 5, true)}, 0.125},
        {"notches narrower than the tool, drawn clockwise, an island clockwise",
         {notched_pocket(0.09, 5, false), round_island(0.2, 0.2, 0.15, false)},
         0.125},
        {"notches a little wider than the tool", {notched_pocket(0.26, 3, true)}, 0.125},
        {"notches, a large tool", {notched_pocket(0.09, 5, true), round_island(-0.2, 0.25, 0.1, true)}, 0.3},
    };
    for (const bool mm : {false, true}) {
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm);
        for (const arc_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mm ? " (mm)" : " (inch)"));
            const std::vector<floor_outline> outlines = scaled(c.outlines, u);
            const double owed = floor_uncut(outlines, {}, c.radius * u, tol).area;
            const double polygon = floor_uncut(as_lines(outlines, tol / 40), {}, c.radius * u, tol).area;
            EXPECT_GT(owed, 0.0);
            // Both flatten within a quarter of the tolerance; a disc's
            // worth owed more or less near one wall is ten times this.
            EXPECT_NEAR(owed, polygon, 1e-3 * u * u);
        }
    }
}

} // namespace

namespace {

// A round floor of radius `R`, a ring that keeps `off` more than the tool's
// radius off its wall and passes within it that sweep the rest: a strip
// `off` wide is left along the wall. It is counted once wider than the
// slivers, wherever the measure drops them (the floor owed eroded by them,
// the cuts' sweeps grown by them, the cells along the wall settled on a
// finer grid).
TEST(FloorCoverage, WhatIsLeftAlongTheWallsIsCountedBeyondTheSlivers) {
    struct wall_case {
        const char* name;
        double radius, off; // inches
        bool counted;
    };
    const wall_case cases[] = {
        {"the ring at the radius", 0.1, 0.0, false},
        {"a strip 1.5 tolerances wide", 0.1, 0.00075, false},
        {"a strip a little narrower than the slivers", 0.1, 0.009, false},
        {"a strip a little wider than the slivers", 0.1, 0.0102, true},
        {"a strip 0.0032 wide, small tool", 0.03, 0.0032, true},
        {"a strip 0.03 wide", 0.1, 0.03, true},
    };
    for (const bool mm : {false, true}) {
        const double u = mm ? 25.4 : 1.0, tol = tg_clearance_tolerance(mm), R = 1.0 * u;
        floor_outline wall = round_island(0, 0, R, true);
        wall.island = false;
        for (const wall_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mm ? " (mm)" : " (inch)"));
            const double r = c.radius * u, e = R - r - c.off * u;
            std::vector<floor_cut> cuts{{arc(e, 0, -e, 0, 0, 0, true), r}, {arc(-e, 0, e, 0, 0, 0, true), r}};
            for (double y = -e + 1.5 * r; y < e; y += 1.5 * r) {
                const double x = std::sqrt(e * e - y * y);
                cuts.push_back({line(-x, y, x, y), r});
            }
            const floor_left left = floor_uncut({wall}, cuts, r, tol);
            if (!c.counted) {
                EXPECT_EQ(left.area, 0.0);
                continue;
            }
            // Round the wall, less what the slivers' erosion takes.
            EXPECT_GT(left.area, 2 * M_PI * R * 0.5 * (c.off * u - 2 * floor_sliver(r, tol)));
            EXPECT_NEAR(std::hypot(left.at.x, left.at.y), R, c.off * u);
        }
    }
}

} // namespace

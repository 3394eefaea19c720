#include "zph10/geometry/region_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

tg_path_piece line(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y1}, false, {0, 0}, false, 0};
}

// A closed polygon through the points.
std::vector<tg_path_piece> polygon(const std::vector<tg_pnt>& v) {
    std::vector<tg_path_piece> out;
    for (size_t i = 0; i < v.size(); ++i) out.push_back(line(v[i].x, v[i].y, v[(i + 1) % v.size()].x, v[(i + 1) % v.size()].y));
    return out;
}

std::vector<tg_path_piece> circle(double cx, double cy, double r) {
    return {{{cx + r, cy}, {cx - r, cy}, true, {cx, cy}, true, 0}, {{cx - r, cy}, {cx + r, cy}, true, {cx, cy}, true, 0}};
}

// The rectangle from (2, 0) to (9, 5), counter-clockwise, one bottom
// corner (the right one, or the left) a quarter arc of radius 1.
std::vector<tg_path_piece> rounded_corner_rectangle(bool right) {
    if (right)
        return {line(2, 0, 8, 0), {{8, 0}, {9, 1}, true, {8, 1}, true, 0}, line(9, 1, 9, 5), line(9, 5, 2, 5),
                line(2, 5, 2, 0)};
    return {line(3, 0, 9, 0), line(9, 0, 9, 5), line(9, 5, 2, 5), line(2, 5, 2, 1),
            {{2, 1}, {3, 0}, true, {3, 1}, true, 0}};
}

// Points along a piece, its ends included (computed here).
std::vector<tg_pnt> along(const tg_path_piece& p, int steps) {
    std::vector<tg_pnt> out;
    if (!p.is_arc) {
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            out.push_back({p.start.x + t * (p.end.x - p.start.x), p.start.y + t * (p.end.y - p.start.y)});
        }
        return out;
    }
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    double sweep = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x) - a0;
    if (p.ccw)
        while (sweep <= 1e-12) sweep += 2 * PI;
    else
        while (sweep >= -1e-12) sweep -= 2 * PI;
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + sweep * i / steps;
        out.push_back({p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)});
    }
    return out;
}

// Signed area of a ring from its points (chords of its arcs, fine enough).
double area_of(const std::vector<tg_path_piece>& ring) {
    std::vector<tg_pnt> pts;
    for (const tg_path_piece& p : ring) {
        const std::vector<tg_pnt> a = along(p, p.is_arc ? 2000 : 1);
        pts.insert(pts.end(), a.begin(), a.end() - 1);
    }
    double sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const tg_pnt& a = pts[i];
        const tg_pnt& b = pts[(i + 1) % pts.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

double distance_to_segment(tg_pnt q, tg_pnt a, tg_pnt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::fmax(0.0, std::fmin(1.0, ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2)) : 0.0;
    return std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy);
}

double distance_to_outline(tg_pnt q, const std::vector<tg_path_piece>& outline) {
    double best = 1e300;
    for (const tg_path_piece& p : outline) {
        const std::vector<tg_pnt> a = along(p, p.is_arc ? 1000 : 1);
        for (size_t i = 1; i < a.size(); ++i) best = std::fmin(best, distance_to_segment(q, a[i - 1], a[i]));
    }
    return best;
}

// Regions among boundaries and islands: the rings' count, their areas
// (outsides positive, holes negative, against what the shapes give), and
// every point of every ring its distance from each outline and no nearer.
TEST(RegionOffset, RingsAreTheOffsetsOfTheOutlinesWhereTheyKeepEveryDistance) {
    const double d = 0.25;
    const std::vector<tg_path_piece> square = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    const std::vector<tg_path_piece> dumbbell =
        polygon({{0, 0}, {1, 0}, {1, 0.45}, {2, 0.45}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0.55}, {1, 0.55}, {1, 1}, {0, 1}});
    // The dumbbell's rings bulge a little into its neck's mouth, between
    // the arcs round the mouth's corners.
    const double mouth = 2 * (d * 0.05 - (0.05 / 2 * std::sqrt(d * d - 0.05 * 0.05) + d * d / 2 * std::asin(0.05 / d)));
    const struct {
        std::string name;
        std::vector<tg_offset_outline> outlines;
        std::vector<double> areas; // of the rings, in any order
    } cases[] = {
        {"inside a square", {{square, true, d}}, {1.5 * 1.5}},
        {"inside a square run clockwise", {{polygon({{0, 0}, {0, 2}, {2, 2}, {2, 0}}), true, d}}, {1.5 * 1.5}},
        {"round a square island", {{polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), false, d}},
         {-(1 + 4 * d + PI * d * d)}},
        {"a round island in a square", {{square, true, d}, {circle(1, 1, 0.2), false, d}},
         {1.5 * 1.5, -PI * 0.45 * 0.45}},
        // Its offsets run along one another: a crossing a hair before one's
        // start is no end of it.
        {"a round island given twice, from another start",
         {{square, true, d},
          {circle(1, 1, 0.2), false, d},
          {{{{1, 1.2}, {1, 0.8}, true, {1, 1}, true, 0}, {{1, 0.8}, {1, 1.2}, true, {1, 1}, true, 0}}, false, d}},
         {1.5 * 1.5, -PI * 0.45 * 0.45}},
        {"a square narrower than twice the distance", {{polygon({{0, 0}, {2, 0}, {2, 0.4}, {0, 0.4}}), true, d}}, {}},
        {"a dumbbell whose neck the offsets close", {{dumbbell, true, d}}, {0.5 * 0.5 + mouth, 0.5 * 0.5 + mouth}},
        {"two islands whose offsets overlap",
         {{square, true, 0.1}, {circle(0.75, 1, 0.2), false, 0.1}, {circle(1.25, 1, 0.2), false, 0.1}},
         {1.8 * 1.8, 0}},
        // The wide boundary's offset runs along the line of the rectangle's
        // bottom, and to its left, outside the rectangle: the rectangle's
        // rounded corner ends (starts) at its lowest point on that line,
        // where the corner's circle only touches the line.
        {"a rectangle whose corner arc ends where its bottom runs along another's offset",
         {{polygon({{-10, -2}, {12, -2}, {12, 10}, {-10, 10}}), true, 2},
          {rounded_corner_rectangle(false), true, d}},
         {(7 - 2 * d) * (5 - 2 * d) - (1 - d) * (1 - d) * (1 - PI / 4)}},
        {"a rectangle whose corner arc starts where its bottom runs along another's offset",
         {{polygon({{-10, -2}, {12, -2}, {12, 10}, {-10, 10}}), true, 2},
          {rounded_corner_rectangle(true), true, d}},
         {(7 - 2 * d) * (5 - 2 * d) - (1 - d) * (1 - d) * (1 - PI / 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<tg_path_piece>> rings;
        ASSERT_TRUE(tg_offset_region(c.outlines, 1e-4, &rings));
        ASSERT_EQ(rings.size(), c.areas.size());
        std::vector<double> got;
        for (const auto& ring : rings) got.push_back(area_of(ring));
        for (double want : c.areas) {
            if (want == 0) continue; // the merged hole: its area is not a simple figure
            bool found = false;
            for (double a : got) found = found || std::fabs(a - want) < 1e-5;
            EXPECT_TRUE(found) << "no ring of area " << want << " of " << testing::PrintToString(got);
        }
        for (const auto& ring : rings) {
            for (size_t i = 0; i < ring.size(); ++i) {
                const tg_path_piece& p = ring[i];
                const tg_path_piece& next = ring[(i + 1) % ring.size()];
                EXPECT_LT(std::hypot(p.end.x - next.start.x, p.end.y - next.start.y), 1e-6) << "ring not closed";
                for (const tg_pnt& q : along(p, 16))
                    for (const tg_offset_outline& o : c.outlines)
                        EXPECT_GT(distance_to_outline(q, o.pieces), o.distance - 1e-6);
            }
        }
    }
}

} // namespace

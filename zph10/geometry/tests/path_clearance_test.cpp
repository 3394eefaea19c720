#include "zph10/geometry/path_clearance.h"
#include "zph10/geometry/reach_judge.h"
#include "zph10/geometry/reach_trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

tg_path_piece line(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y1}, false, {0, 0}, false, 0};
}

tg_path_piece arc(double x0, double y0, double x1, double y1, double cx, double cy, bool ccw) {
    return {{x0, y0}, {x1, y1}, true, {cx, cy}, ccw, 0};
}

// Turns by `angle`, scales by `scale` about the origin, then shifts.
struct placement {
    double angle, scale, dx, dy;
    tg_pnt apply(tg_pnt p) const {
        const double c = std::cos(angle), s = std::sin(angle);
        return {scale * (c * p.x - s * p.y) + dx, scale * (s * p.x + c * p.y) + dy};
    }
    tg_path_piece apply(tg_path_piece piece) const {
        piece.start = apply(piece.start);
        piece.end = apply(piece.end);
        piece.centre = apply(piece.centre);
        return piece;
    }
};

// ---- The test's own measure: points along a piece, and the nearest point of
// a piece to a point by projection. -------------------------------------------

// The ccw start angle and the ccw sweep of an arc piece.
void arc_span(const tg_path_piece& a, double* from, double* sweep) {
    const double s = std::atan2(a.start.y - a.centre.y, a.start.x - a.centre.x);
    const double e = std::atan2(a.end.y - a.centre.y, a.end.x - a.centre.x);
    if (a.start.x == a.end.x && a.start.y == a.end.y) {
        *from = s;
        *sweep = 2 * PI;
        return;
    }
    *from = a.ccw ? s : e;
    double d = a.ccw ? e - s : s - e;
    while (d <= 0) d += 2 * PI;
    while (d > 2 * PI) d -= 2 * PI;
    *sweep = d;
}

tg_pnt point_along(const tg_path_piece& p, double t) {
    if (!p.is_arc) return {p.start.x + t * (p.end.x - p.start.x), p.start.y + t * (p.end.y - p.start.y)};
    double from, sweep;
    arc_span(p, &from, &sweep);
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    return {p.centre.x + r * std::cos(from + t * sweep), p.centre.y + r * std::sin(from + t * sweep)};
}

double piece_length(const tg_path_piece& p) {
    if (!p.is_arc) return std::hypot(p.end.x - p.start.x, p.end.y - p.start.y);
    double from, sweep;
    arc_span(p, &from, &sweep);
    return sweep * std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
}

double point_to_piece(tg_pnt q, const tg_path_piece& p) {
    if (!p.is_arc) {
        const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y;
        const double l2 = dx * dx + dy * dy;
        const double t = l2 == 0 ? 0 : std::clamp(((q.x - p.start.x) * dx + (q.y - p.start.y) * dy) / l2, 0.0, 1.0);
        return std::hypot(q.x - p.start.x - t * dx, q.y - p.start.y - t * dy);
    }
    double from, sweep;
    arc_span(p, &from, &sweep);
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    double turn = std::atan2(q.y - p.centre.y, q.x - p.centre.x) - from;
    while (turn < 0) turn += 2 * PI;
    while (turn >= 2 * PI) turn -= 2 * PI;
    if (turn <= sweep) return std::fabs(std::hypot(q.x - p.centre.x, q.y - p.centre.y) - r);
    const tg_pnt a = point_along(p, 0), b = point_along(p, 1);
    return std::min(std::hypot(q.x - a.x, q.y - a.y), std::hypot(q.x - b.x, q.y - b.y));
}

// Sampled distance of two pieces (each sampled against the other's nearest
// point) and the largest error the sampling allows.
double sampled_distance(const tg_path_piece& a, const tg_path_piece& b, double* error) {
    constexpr int N = 2000;
    double best = 1e300;
    for (int i = 0; i <= N; ++i) {
        best = std::min(best, point_to_piece(point_along(a, double(i) / N), b));
        best = std::min(best, point_to_piece(point_along(b, double(i) / N), a));
    }
    *error = std::min(piece_length(a), piece_length(b)) / N + 1e-9;
    return best;
}

double exact(const tg_path_piece& a, const tg_path_piece& b, tg_clearance_clash* c = nullptr) {
    return tg_path_wall_distance(&a, 1, &b, 1, c);
}

const double ORIENTATIONS[] = {0, 7, 30, 45, 90, 123, 180, 211, 270, 300, 333, 359.9};

} // namespace

// Pairs with a known distance, at many orientations, sizes and places.
TEST(PathClearance, KnownDistancesAtEveryOrientation) {
    struct pair_case {
        const char* what;
        tg_path_piece a, b;
        double distance;
    };
    const pair_case cases[] = {
        {"parallel lines", line(0, 0, 4, 0), line(1, 1, 3, 1), 1},
        {"lines end to end", line(0, 0, 4, 0), line(5, 1, 8, 5), std::sqrt(2.0)},
        {"crossing lines", line(0, 0, 4, 4), line(0, 4, 4, 0), 0},
        {"line end to line inside", line(0, 0, 4, 0), line(2, 0.3, 2, 3), 0.3},
        {"arc whose circle but not span nears a line", arc(0, 1, -1, 0, 0, 0, true),
         line(-2, -1.2, 2, -1.2), 1.2},
        {"same arc the other way round", arc(0, 1, -1, 0, 0, 0, false), line(-2, -1.2, 2, -1.2), 0.2},
        {"line crossing an arc", arc(1, 0, -1, 0, 0, 0, true), line(0, 0.5, 0, 3), 0},
        {"line above an arc's top", arc(1, 0, -1, 0, 0, 0, true), line(-2, 1.5, 2, 1.5), 0.5},
        {"line through the arc's circle, not the arc", arc(1, 0, -1, 0, 0, 0, true),
         line(-2, -0.5, 2, -0.5), 0.5},
        {"crossing arcs", arc(1, 0, -1, 0, 0, 0, true), arc(2, 0, 0, 0, 1, 0, true), 0},
        {"arcs whose circles but not spans come near", arc(0, 1, -1, 0, 0, 0, true),
         arc(4.5, 0, 3, 1.5, 3, 0, true), std::sqrt(9.25)},
        {"arcs facing across their centres", arc(0, -1, 0, 1, 0, 0, true), arc(3, 1, 3, -1, 3, 0, true),
         1},
        {"full circle and line", arc(1, 0, 1, 0, 0, 0, true), line(-3, 1.5, 3, 1.5), 0.5},
        {"circle inside circle", arc(3, 0, 3, 0, 0, 0, true), arc(2, 0, 2, 0, 1, 0, false), 1},
        {"concentric circles", arc(2, 0, 2, 0, 0, 0, true), arc(0.5, 0, 0.5, 0, 0, 0, true), 1.5},
        {"concentric arcs, spans apart", arc(1, 0, 0, 1, 0, 0, true), arc(-2, 0, 0, -2, 0, 0, true),
         std::sqrt(5.0)},
        {"concentric arcs, spans overlapping", arc(1, 0, 0, 1, 0, 0, true),
         arc(0, -2, -2, 0, 0, 0, true), 1},
        {"point inside an arc", line(0, 0.5, 0, 0.5), arc(1, 0, -1, 0, 0, 0, true), 0.5},
        {"point at an arc's centre", line(0, 0, 0, 0), arc(1, 0, -1, 0, 0, 0, true), 1},
        {"line touching a circle", arc(1, 0, 1, 0, 0, 0, true), line(-1, 1, 1, 1), 0},
    };
    const double scales[] = {0.01, 1, 37};
    for (const pair_case& c : cases)
        for (const double deg : ORIENTATIONS)
            for (const double scale : scales) {
                const placement at = {deg * PI / 180, scale, 3.25 * scale, -11.5 * scale};
                const tg_path_piece a = at.apply(c.a), b = at.apply(c.b);
                SCOPED_TRACE(::testing::Message() << c.what << " at " << deg << " deg, scale " << scale);
                tg_clearance_clash clash;
                EXPECT_NEAR(exact(a, b, &clash), c.distance * scale, 1e-9 * scale);
                EXPECT_NEAR(exact(b, a), c.distance * scale, 1e-9 * scale);
                // The reported point lies on the path piece at that distance from the wall.
                EXPECT_NEAR(point_to_piece(clash.at, a), 0, 1e-9 * scale);
                EXPECT_NEAR(point_to_piece(clash.at, b), c.distance * scale, 1e-9 * scale);
                double error;
                const double sampled = sampled_distance(a, b, &error);
                EXPECT_NEAR(sampled, c.distance * scale, error);
            }
}

// Random lines, arcs and circles close to one another against the test's
// sampled measure: never above it, never below it by more than its step.
TEST(PathClearance, RandomPairsMatchSampling) {
    std::mt19937 gen(71);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    auto random_piece = [&]() {
        const double kind = u(0, 1);
        if (kind < 0.4) return line(u(-2, 2), u(-2, 2), u(-2, 2), u(-2, 2));
        const double cx = u(-2, 2), cy = u(-2, 2), r = u(0.05, 2.5);
        const double a0 = u(-PI, PI), a1 = kind < 0.9 ? u(-PI, PI) : a0;
        const tg_pnt s = {cx + r * std::cos(a0), cy + r * std::sin(a0)};
        const tg_pnt e = kind < 0.9 ? tg_pnt{cx + r * std::cos(a1), cy + r * std::sin(a1)} : s;
        return arc(s.x, s.y, e.x, e.y, cx, cy, u(0, 1) < 0.5);
    };
    for (int i = 0; i < 600; ++i) {
        const tg_path_piece a = random_piece(), b = random_piece();
        double error;
        const double sampled = sampled_distance(a, b, &error);
        tg_clearance_clash clash;
        const double d = exact(a, b, &clash);
        SCOPED_TRACE(::testing::Message() << "pair " << i);
        EXPECT_LE(d, sampled + 1e-9);
        EXPECT_GE(d, sampled - error);
        EXPECT_NEAR(point_to_piece(clash.at, a), 0, 1e-9);
        EXPECT_NEAR(point_to_piece(clash.at, b), d, 1e-9);
    }
}

// A path and walls of many pieces: the index finds what measuring every pair
// finds, and the check names the first path piece that comes too close.
TEST(PathClearance, IndexedAgreesWithEveryPair) {
    std::mt19937 gen(7);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
    for (const double size : {0.02, 1.0, 400.0}) {
        // A random walk of lines and arcs, and walls spread over the same
        // field with a few long ones and one large circle.
        std::vector<tg_path_piece> path, walls;
        tg_pnt at = {0, 0};
        for (int i = 0; i < 500; ++i) {
            const double heading = u(-PI, PI), step = u(0.05, 0.6) * size;
            const tg_pnt next = {at.x + step * std::cos(heading), at.y + step * std::sin(heading)};
            if (i % 3 == 0) {
                const tg_pnt mid = {(at.x + next.x) / 2, (at.y + next.y) / 2};
                const double bulge = u(-0.4, 0.4);
                const tg_pnt centre = {mid.x - bulge * (next.y - at.y) * 3, mid.y + bulge * (next.x - at.x) * 3};
                const double r = std::hypot(at.x - centre.x, at.y - centre.y);
                const double end_angle = std::atan2(next.y - centre.y, next.x - centre.x);
                const tg_pnt end = {centre.x + r * std::cos(end_angle), centre.y + r * std::sin(end_angle)};
                path.push_back(arc(at.x, at.y, end.x, end.y, centre.x, centre.y, bulge > 0));
                at = end;
            } else {
                path.push_back(line(at.x, at.y, next.x, next.y));
                at = next;
            }
        }
        for (int i = 0; i < 240; ++i) {
            const double x = u(-8, 8) * size, y = u(-8, 8) * size;
            const double len = (i % 40 == 0 ? 12 : u(0.05, 0.8)) * size;
            const double heading = u(-PI, PI);
            if (i % 2 == 0)
                walls.push_back(line(x, y, x + len * std::cos(heading), y + len * std::sin(heading)));
            else
                walls.push_back(arc(x + len, y, x + len * std::cos(heading), y + len * std::sin(heading), x, y,
                                    i % 4 == 1));
        }
        walls.push_back(arc(9 * size, 0, 9 * size, 0, 0, 0, true));

        std::vector<double> piece_min(path.size(), 1e300);
        double overall = 1e300;
        for (size_t p = 0; p < path.size(); ++p)
            for (const tg_path_piece& w : walls)
                piece_min[p] = std::min(piece_min[p], exact(path[p], w));
        for (const double m : piece_min)
            overall = std::min(overall, m);

        SCOPED_TRACE(::testing::Message() << "size " << size);
        tg_clearance_clash nearest;
        EXPECT_DOUBLE_EQ(tg_path_wall_distance(path.data(), path.size(), walls.data(), walls.size(), &nearest),
                         overall);
        EXPECT_DOUBLE_EQ(piece_min[nearest.path_index], overall);
        EXPECT_DOUBLE_EQ(exact(path[nearest.path_index], walls[nearest.wall_index]), overall);
        // Each piece alone: the widening search and the check at the edge of
        // each piece's own distance; the same check through walls indexed
        // once, whose distance grid vouches for the pieces far off.
        const tg_wall_index_ptr index = tg_index_walls(walls.data(), walls.size(), 0.05 * size);
        ASSERT_EQ(tg_indexed_walls(index.get()), walls.size());
        for (size_t p = 0; p < path.size(); ++p) {
            SCOPED_TRACE(::testing::Message() << "piece " << p);
            const double m = piece_min[p], tolerance = 0.0005 * size;
            ASSERT_DOUBLE_EQ(tg_path_wall_distance(&path[p], 1, walls.data(), walls.size(), nullptr), m);
            ASSERT_FALSE(tg_path_clears_walls(&path[p], 1, walls.data(), walls.size(),
                                              m + tolerance + 1e-7 * size, tolerance, nullptr));
            ASSERT_TRUE(tg_path_clears_walls(&path[p], 1, walls.data(), walls.size(),
                                             m + tolerance - 1e-7 * size, tolerance, nullptr));
            ASSERT_FALSE(tg_indexed_path_clears(index.get(), &path[p], 1, m + tolerance + 1e-7 * size, tolerance,
                                                nullptr));
            ASSERT_TRUE(tg_indexed_path_clears(index.get(), &path[p], 1, m + tolerance - 1e-7 * size, tolerance,
                                               nullptr));
        }

        // Radii just above and just below the distances the pieces keep, so
        // that the first piece too close is found at the edge of its reach.
        std::vector<double> sorted = piece_min;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> radii = {0.001 * size, 30 * size};
        for (const double q : {0.1, 0.3, 0.5, 0.7, 0.9, 1.0}) {
            const double m = sorted[static_cast<size_t>(q * double(sorted.size() - 1))];
            radii.push_back(m + 0.0005 * size + 1e-7 * size);
            radii.push_back(m + 0.0005 * size - 1e-7 * size);
        }
        for (const double radius : radii) {
            const double tolerance = 0.0005 * size;
            size_t first = path.size();
            for (size_t p = 0; p < path.size() && first == path.size(); ++p)
                if (piece_min[p] < radius - tolerance) first = p;
            tg_clearance_clash clash{};
            const bool clears = tg_path_clears_walls(path.data(), path.size(), walls.data(), walls.size(),
                                                     radius, tolerance, &clash);
            SCOPED_TRACE(::testing::Message() << "radius " << radius);
            EXPECT_EQ(clears, first == path.size());
            tg_clearance_clash indexed{};
            EXPECT_EQ(tg_indexed_path_clears(index.get(), path.data(), path.size(), radius, tolerance, &indexed),
                      clears);
            if (clears) continue;
            EXPECT_EQ(indexed.path_index, first);
            EXPECT_EQ(clash.path_index, first);
            EXPECT_DOUBLE_EQ(clash.distance, piece_min[first]);
            EXPECT_DOUBLE_EQ(exact(path[first], walls[clash.wall_index]), piece_min[first]);
        }
    }
}

// The tolerance lets a path run at the radius less the tolerance, not closer;
// empty lists clear and are far away.
TEST(PathClearance, ToleranceAndEmptyLists) {
    for (const double deg : ORIENTATIONS) {
        const placement at = {deg * PI / 180, 1, -2, 5};
        const tg_path_piece walls[] = {at.apply(line(0, 0, 10, 0)), at.apply(arc(10, 0, 10, 10, 10, 5, true))};
        struct {
            double offset; // the path's distance from the walls
            bool clears;
        } const rows[] = {{0.25, true}, {0.2496, true}, {0.2494, false}, {0.1, false}, {0, false}};
        for (const auto& row : rows) {
            // A path along the line wall and round inside the arc wall.
            const tg_path_piece path[] = {
                at.apply(line(1, row.offset, 10, row.offset)),
                at.apply(arc(10, row.offset, 10, 10 - row.offset, 10, 5, true)),
            };
            tg_clearance_clash clash{};
            SCOPED_TRACE(::testing::Message() << deg << " deg, offset " << row.offset);
            EXPECT_EQ(tg_path_clears_walls(path, 2, walls, 2, 0.25, 0.0005, &clash), row.clears);
            if (!row.clears) {
                EXPECT_EQ(clash.path_index, 0u);
                EXPECT_NEAR(clash.distance, row.offset, 1e-9);
            }
        }
    }
    const tg_path_piece one = line(0, 0, 1, 0);
    EXPECT_TRUE(tg_path_clears_walls(&one, 1, nullptr, 0, 1, 0, nullptr));
    EXPECT_TRUE(tg_path_clears_walls(nullptr, 0, &one, 1, 1, 0, nullptr));
    EXPECT_GT(tg_path_wall_distance(&one, 1, nullptr, 0, nullptr), 1e300);
    EXPECT_GT(tg_path_wall_distance(nullptr, 0, &one, 1, nullptr), 1e300);
    EXPECT_TRUE(tg_indexed_path_clears(tg_index_walls(nullptr, 0, 1).get(), &one, 1, 1, 0, nullptr));
}

// One tolerance whatever the units: that of the units judged in (0.0005 in,
// 0.013 mm), in the units the coordinates are in.
TEST(PathClearance, TheToleranceOfTheUnitsJudgedInExpressedInAnyUnits) {
    struct {
        int judged, expressed;
        double tolerance;
    } const rows[] = {{20, 20, 0.0005}, {21, 21, 0.013}, {20, 21, 0.0005 * 25.4}, {21, 20, 0.013 / 25.4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.judged << " in " << row.expressed);
        EXPECT_DOUBLE_EQ(tg_clearance_tolerance_in(row.judged, row.expressed), row.tolerance);
    }
    // A path is built to one length in either units, within both judgements.
    EXPECT_DOUBLE_EQ(tg_build_tolerance(20), 0.0005);
    EXPECT_DOUBLE_EQ(tg_build_tolerance(21), 0.0005 * 25.4);
    for (const int units : {20, 21})
        for (const int judged : {20, 21}) EXPECT_LE(tg_build_tolerance(units), tg_clearance_tolerance_in(judged, units));
}

// A box held in floats is rounded outward: each bound is the float at or
// past the double, the nearest such, also past the float range.
TEST(PathClearance, FloatBoundsAreTheNearestOnTheirSide) {
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    for (const double v : {0.0, -0.0, 1.0, 0.1, -0.1, 40.0000001, -39.9999999, 1e-300, -1e-300, 3e38, 1e300, -1e300}) {
        const float lo = tg_float_below(v), hi = tg_float_above(v);
        EXPECT_LE(static_cast<double>(lo), v) << v;
        EXPECT_GE(static_cast<double>(hi), v) << v;
        if (std::fabs(v) <= max) {
            EXPECT_GT(static_cast<double>(std::nextafter(lo, inf)), v) << v;
            EXPECT_LT(static_cast<double>(std::nextafter(hi, -inf)), v) << v;
        }
        if (static_cast<double>(static_cast<float>(v)) == v) {
            EXPECT_EQ(lo, static_cast<float>(v)) << v;
            EXPECT_EQ(hi, static_cast<float>(v)) << v;
        }
    }
    EXPECT_EQ(tg_float_below(1e300), max);
    EXPECT_EQ(tg_float_above(1e300), inf);
    EXPECT_EQ(tg_float_below(-1e300), -inf);
    EXPECT_TRUE(std::isnan(tg_float_below(std::nan(""))));
}

// ---- What the tool can reach ----------------------------------------------

namespace {

// The walls of a closed outline through the points, in their order; the
// tool stands on the left (inside a counterclockwise pocket).
std::vector<tg_reach_wall> outline(const std::vector<tg_pnt>& pts, double radius) {
    std::vector<tg_reach_wall> walls;
    for (size_t i = 0; i < pts.size(); ++i) {
        const tg_pnt a = pts[i], b = pts[(i + 1) % pts.size()];
        walls.push_back({line(a.x, a.y, b.x, b.y), radius, true, false, 0, 0});
    }
    return walls;
}

std::vector<tg_reach_step> closed_path(const std::vector<tg_pnt>& pts) {
    std::vector<tg_reach_step> path;
    for (size_t i = 0; i < pts.size(); ++i) {
        const tg_pnt a = pts[i], b = pts[(i + 1) % pts.size()];
        path.push_back({line(a.x, a.y, b.x, b.y), 0, 0});
    }
    return path;
}

// A 2 x 1 pocket's walls at height 0, then the same walls again at -0.2
// (a lap below it).
std::vector<tg_reach_wall> two_laps(double radius) {
    std::vector<tg_reach_wall> walls = outline({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, radius);
    const size_t one_lap = walls.size();
    for (size_t i = 0; i < one_lap; ++i) {
        tg_reach_wall lower = walls[i];
        lower.z_low = lower.z_high = -0.2;
        walls.push_back(lower);
    }
    return walls;
}

bool reaches(const std::vector<tg_reach_step>& path, const std::vector<tg_reach_wall>& walls,
             tg_reach_fault* fault = nullptr) {
    tg_reach_fault f{};
    const bool ok = tg_path_reaches_walls(path.data(), path.size(), walls.data(), walls.size(),
                                          0.0005, &f);
    if (fault) *fault = f;
    return ok;
}

} // namespace

// A rectangle pocket cut round its offset: whole when its bottom is one wall
// or many collinear pieces shorter than the tool; a side of the path missing
// leaves the wall it should cut, and that wall is named.
TEST(PathReach, CoverageIsJudgedOnPoints) {
    const double r = 0.2;
    const std::vector<tg_pnt> square = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    std::vector<tg_pnt> pieces;
    for (int i = 0; i < 20; ++i)
        pieces.push_back({0.1 * i, 0});
    pieces.insert(pieces.end(), {{2, 0}, {2, 1}, {0, 1}});
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    EXPECT_TRUE(reaches(closed_path(offset), outline(square, r)));
    EXPECT_TRUE(reaches(closed_path(offset), outline(pieces, r)));
    std::vector<tg_reach_step> three_sides = closed_path(offset);
    three_sides.pop_back();
    tg_reach_fault fault{};
    EXPECT_FALSE(reaches(three_sides, outline(square, r), &fault));
    EXPECT_FALSE(fault.gouge);
    EXPECT_EQ(fault.wall, 3u);
    // A path that stops 0.3 short of where it began.
    std::vector<tg_reach_step> short_end = closed_path(offset);
    short_end.back().piece.end.y = 0.5;
    EXPECT_FALSE(reaches(short_end, outline(square, r), &fault));
    EXPECT_EQ(fault.wall, 3u);
}

// What no disc of the radius touches is not owed: a notch narrower than the
// tool and inside fillets smaller than its radius. A chamber behind a neck
// narrower than the tool is reachable and owed: a path that stays outside
// it leaves it standing.
TEST(PathReach, NotchesAndFilletsAreNotOwedAChamberIs) {
    const double r = 0.2;
    // A 2 x 1 pocket with a notch 0.3 wide and 0.4 deep in its bottom.
    const std::vector<tg_pnt> notched = {{0, 0},   {0.85, 0}, {0.85, -0.4}, {1.15, -0.4},
                                         {1.15, 0}, {2, 0},    {2, 1},       {0, 1}};
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    EXPECT_TRUE(reaches(closed_path(offset), outline(notched, r)));

    // Corner fillets of radius 0.03 (quarter arcs) on a tool of radius 0.05:
    // the path's sharp offset corners reach what the tool can.
    const double f = 0.03, rr = 0.05;
    std::vector<tg_reach_wall> filleted;
    const tg_pnt corners[4] = {{2, 0}, {2, 1}, {0, 1}, {0, 0}};
    const tg_pnt in[4] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const tg_pnt c = corners[i], n = corners[(i + 1) % 4];
        const tg_pnt fc = {c.x + f * in[i].x, c.y + f * in[i].y};
        const tg_pnt nc = {n.x + f * in[(i + 1) % 4].x, n.y + f * in[(i + 1) % 4].y};
        // Fillet about fc from the side before to the side after, then the side.
        const bool x_side = i % 2 == 1; // sides 1 and 3 run along X
        const tg_pnt a = x_side ? tg_pnt{c.x, fc.y} : tg_pnt{fc.x, c.y};
        const tg_pnt b = x_side ? tg_pnt{fc.x, c.y} : tg_pnt{c.x, fc.y};
        const tg_pnt s1 = b, s2 = x_side ? tg_pnt{nc.x, n.y} : tg_pnt{n.x, nc.y};
        filleted.push_back({arc(a.x, a.y, b.x, b.y, fc.x, fc.y, true), rr, true, false, 0, 0});
        filleted.push_back({line(s1.x, s1.y, s2.x, s2.y), rr, true, false, 0, 0});
    }
    const std::vector<tg_pnt> small = {{0.05, 0.05}, {1.95, 0.05}, {1.95, 0.95}, {0.05, 0.95}};
    EXPECT_TRUE(reaches(closed_path(small), filleted));

    // Two 1 x 1 chambers joined by a neck 0.3 wide: the tool (0.4) cannot
    // pass, the second chamber stands.
    const std::vector<tg_pnt> keyhole = {{0, 0},     {1, 0},   {1, 0.35},  {1.5, 0.35},
                                         {1.5, 0},   {2.5, 0}, {2.5, 1},   {1.5, 1},
                                         {1.5, 0.65}, {1, 0.65}, {1, 1},   {0, 1}};
    const std::vector<tg_pnt> first_chamber = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
    tg_reach_fault fault{};
    EXPECT_FALSE(reaches(closed_path(first_chamber), outline(keyhole, r), &fault));
    EXPECT_FALSE(fault.gouge);
    EXPECT_EQ(fault.wall, 3u); // from the neck down into the second chamber
}

// The measure's edge: a path exactly at the radius less the tolerance
// passes, a hair nearer gouges (numbers exact in binary). A wall alone
// stands to the top of the stock, so a step above it meets it; under a
// closed lap programmed higher that holds it on the lap's cutting side, it
// stands up to the lap's height, and a step there passes over it. The first
// gouging step in path order is named.
TEST(PathReach, GougeEdgeHeightsAndOrder) {
    const double r = 0.25, tol = 0.0625, edge = r - tol;
    const tg_reach_wall wall = {line(0, 0, 4, 0), r, true, false, 0, 0};
    for (const double y : {edge, std::nextafter(edge, 0.0)}) {
        const tg_reach_step step = {line(0, y, 4, y), 0, 0};
        tg_reach_fault fault{};
        SCOPED_TRACE(y);
        EXPECT_EQ(tg_path_reaches_walls(&step, 1, &wall, 1, tol, &fault), y == edge);
        const tg_path_piece p = step.piece;
        EXPECT_EQ(tg_path_clears_walls(&p, 1, &wall.piece, 1, r, tol, nullptr), y == edge);
        if (y != edge) {
            EXPECT_TRUE(fault.gouge);
            EXPECT_EQ(fault.step, 0u);
        }
    }
    // A step one height up meets the wall alone: the second step gouges.
    const tg_reach_step steps[] = {{line(0, 0.25, 4, 0.25), 0, 0}, {line(4, 0.25, 0, 0.1), 1, 1}};
    tg_reach_fault fault{};
    EXPECT_FALSE(tg_path_reaches_walls(steps, 2, &wall, 1, 0.0005, &fault));
    EXPECT_TRUE(fault.gouge);
    EXPECT_EQ(fault.step, 1u);
    EXPECT_TRUE(tg_path_reaches_walls(steps, 1, &wall, 1, 0.0005, &fault));
    // Under a lap at height 1 round it (counterclockwise, the tool inside):
    // a step at the lap's height less the tolerance passes over the wall,
    // one a hair lower gouges it. A lap that runs the other way (the tool
    // outside it) does not cover the wall.
    for (const bool inside : {true, false}) {
        std::vector<tg_reach_wall> walls = {wall};
        const tg_pnt sq[] = {{-1, -1}, {5, -1}, {5, 5}, {-1, 5}};
        for (int i = 0; i < 4; ++i) {
            const tg_pnt a = sq[inside ? i : 3 - i], b = sq[inside ? (i + 1) % 4 : (6 - i) % 4];
            walls.push_back({line(a.x, a.y, b.x, b.y), r, true, false, 1, 1});
        }
        for (const double z : {1.0 - 0.0005, std::nextafter(1.0 - 0.0005, 0.0)}) {
            SCOPED_TRACE(std::to_string(inside) + " " + std::to_string(z));
            const tg_reach_step over = {line(4, 0.25, 0, 0.1), z, z};
            EXPECT_FALSE(tg_path_reaches_walls(&over, 1, walls.data(), walls.size(), 0.0005, &fault));
            EXPECT_EQ(fault.gouge, !inside || z < 1.0 - 0.0005);
        }
    }
}

// An arc's end as written may lie a rounding off the circle through its
// start (an end written to four places): it is a point of the wall, and a
// step that passes nearer it than the limit gouges, though it keeps the
// limit from the arc's end on that circle.
TEST(PathReach, AnArcsEndAsWrittenIsMeasuredOffItsCircle) {
    const double r = 0.25, tol = 0.0005, limit = r - tol;
    for (const double off : {0.0, 0.0001}) {
        SCOPED_TRACE(off);
        // A quarter turn from (1, 0) about the origin, written to end at
        // (0, 1 + off); the step runs above that end, beyond the turn.
        const tg_reach_wall wall = {arc(1, 0, 0, 1 + off, 0, 0, true), r, true, false, 0, 0};
        const tg_reach_step step = {line(-0.3, 1 + limit, -0.0001, 1 + limit), 0, 0};
        // The step reaches little of the wall: the path fails either way,
        // for a gouge only where the end lies off the circle.
        tg_reach_fault fault{};
        EXPECT_FALSE(tg_path_reaches_walls(&step, 1, &wall, 1, tol, &fault));
        EXPECT_EQ(fault.gouge, off != 0.0);
        if (off != 0.0) {
            EXPECT_NEAR(fault.distance, limit - off, 1e-6);
        }
    }
}

// No pair of a step and a wall is passed over for how they stand in the
// run: a step that comes too near the wall it follows, the wall after its
// corner, or (the last step running on past where the path began, the first
// step coming in) the first and the last wall is a gouge, named by that
// step and that wall.
TEST(PathReach, EveryStepIsMeasuredAgainstEveryWall) {
    const double r = 0.2;
    const std::vector<tg_reach_wall> walls = outline({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, r);
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    ASSERT_TRUE(reaches(closed_path(offset), walls));
    struct row {
        const char* name;
        size_t step, wall;
        tg_path_piece moved; // the step as it runs
    };
    const row rows[] = {
        {"a step nearer its own wall", 1, 1, line(1.81, 0.2, 1.81, 0.8)},
        {"a step past its corner into the next wall", 0, 1, line(0.2, 0.2, 1.81, 0.2)},
        {"a step past the previous corner into the wall before", 2, 1, line(1.81, 0.8, 0.2, 0.8)},
        {"the last step past the start into the first wall", 3, 0, line(0.2, 0.8, 0.2, 0.19)},
        {"the first step coming in across the last wall", 0, 3, line(0.19, 0.5, 1.8, 0.2)},
    };
    for (const row& k : rows) {
        SCOPED_TRACE(k.name);
        std::vector<tg_reach_step> path = closed_path(offset);
        path[k.step].piece = k.moved;
        tg_reach_fault fault{};
        EXPECT_FALSE(reaches(path, walls, &fault));
        EXPECT_TRUE(fault.gouge);
        EXPECT_EQ(fault.step, k.step);
        EXPECT_EQ(fault.wall, k.wall);
    }
}

// Walls that repeat one another (a pocket cut in two laps at the same
// place) are met wherever any of them is met and owed where the lowest
// stands: a lap at the top alone leaves the lower walls, a lap at the bottom
// cuts both, and a step too near the walls gouges at either height.
TEST(PathReach, RepeatedWallsAreOwedAtTheLowest) {
    const double r = 0.2;
    const std::vector<tg_reach_wall> walls = two_laps(r);
    const size_t one_lap = walls.size() / 2;
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    auto at = [&](double z) {
        std::vector<tg_reach_step> path = closed_path(offset);
        for (tg_reach_step& s : path)
            s.z_low = s.z_high = z;
        return path;
    };
    tg_reach_fault fault{};
    EXPECT_FALSE(reaches(at(0.0), walls, &fault));
    EXPECT_FALSE(fault.gouge);
    EXPECT_GE(fault.wall, one_lap) << "a lower wall is named";
    EXPECT_TRUE(reaches(at(-0.2), walls, &fault)) << fault.wall;
    for (double z : {0.0, -0.2}) {
        std::vector<tg_reach_step> path = at(z);
        path[1].piece = line(1.81, 0.2, 1.81, 0.8);
        EXPECT_FALSE(reaches(path, walls, &fault)) << z;
        EXPECT_TRUE(fault.gouge) << z;
    }
}

// A step that falls to a wall's height cuts that wall only as far as its
// highest tip does: the foot of a ramp within the tolerance cuts it, a step
// rising past the tolerance above it does not, though its lowest tip stands
// on the wall's height.
TEST(PathReach, AStepCutsAWallOnlyWhereItsHighestTipDoes) {
    const double r = 0.2, tol = 0.0005;
    const std::vector<tg_reach_wall> walls = two_laps(r);
    const size_t one_lap = walls.size() / 2;
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    for (const auto& [rise, cuts] : {std::pair{0.0, true}, {tol, true}, {1.5 * tol, false}, {0.01, false}}) {
        std::vector<tg_reach_step> path = closed_path(offset);
        for (tg_reach_step& s : path)
            s.z_low = s.z_high = -0.2;
        path.back().z_high = -0.2 + rise; // the left side
        tg_reach_fault fault{};
        EXPECT_EQ(reaches(path, walls, &fault), cuts) << rise;
        if (!cuts) {
            EXPECT_FALSE(fault.gouge) << rise;
            EXPECT_EQ(fault.wall, one_lap + 3) << "the lower lap's left wall is named";
        }
    }
}

// A ramp's wall is cut at each point to the height it is programmed at
// there: its bottom side ramped down from 0 to -0.2 in the lower lap (the
// rest of it flat at -0.2) is cut by its copy ramped the same way, in
// steps no taller than the tolerance, and not by a step that keeps the
// ramp's top, though that lies within the tolerance of the wall's top.
TEST(PathReach, ARampsWallIsCutToItsHeightAtEachPoint) {
    const double r = 0.2;
    std::vector<tg_reach_wall> walls = two_laps(r);
    const size_t one_lap = walls.size() / 2;
    walls[one_lap].z_high = 0.0;
    walls[one_lap].falls = true;
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    auto lap = [&](bool ramped) {
        std::vector<tg_reach_step> path = closed_path(offset);
        for (tg_reach_step& s : path)
            s.z_low = s.z_high = -0.2;
        path.front().z_low = path.front().z_high = 0.0;
        if (!ramped) return path;
        // The bottom side as the wall beside it falls (0.1 a unit of
        // length), in steps one tolerance tall.
        const int n = 320;
        const tg_reach_step side = path.front();
        path.erase(path.begin());
        for (int i = n - 1; i >= 0; --i) {
            const double t0 = static_cast<double>(i) / n, t1 = static_cast<double>(i + 1) / n;
            tg_reach_step s = side;
            s.piece = line(0.2 + 1.6 * t0, 0.2, 0.2 + 1.6 * t1, 0.2);
            s.z_low = -0.1 * (0.2 + 1.6 * t1), s.z_high = -0.1 * (0.2 + 1.6 * t0);
            path.insert(path.begin(), s);
        }
        return path;
    };
    tg_reach_fault fault{};
    EXPECT_TRUE(reaches(lap(true), walls, &fault)) << fault.wall;
    EXPECT_FALSE(reaches(lap(false), walls, &fault));
    EXPECT_FALSE(fault.gouge);
    EXPECT_EQ(fault.wall % one_lap, 0u) << "a bottom wall is named";
    EXPECT_GT(fault.at.x, 0.1) << "its start is cut at the ramp's top";
    // The same ramped wall standing alone, written climbing the other way
    // (its foot at its start): a step along it at its top cuts its top end
    // alone, one at its foot cuts it all.
    std::vector<tg_reach_wall> alone = {walls[one_lap]};
    std::swap(alone[0].piece.start, alone[0].piece.end);
    alone[0].tool_left = false;
    alone[0].falls = false;
    std::vector<tg_reach_step> along = {{line(-0.1, 0.2, 2.1, 0.2), 0.0, 0.0}};
    EXPECT_FALSE(reaches(along, alone, &fault));
    EXPECT_GT(fault.at.x, 1.9) << "its foot is left";
    along[0].z_low = along[0].z_high = -0.2;
    EXPECT_TRUE(reaches(along, alone, &fault));
}

// Walls made ready once serve path after path, trimming and judging in
// any order, exactly as a fresh list does each time; each wall as given is
// read back (its heights those of its repeats together).
TEST(PathReach, WallsMadeReadyOnceJudgeEachPathAsAFreshList) {
    const double r = 0.2;
    const std::vector<tg_reach_wall> walls = two_laps(r);
    const std::vector<tg_pnt> offset = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}};
    std::vector<std::vector<tg_reach_step>> paths;
    for (const double z : {0.0, -0.2}) {
        std::vector<tg_reach_step> path = closed_path(offset);
        for (tg_reach_step& s : path)
            s.z_low = s.z_high = z;
        paths.push_back(path);
        path[1].piece = line(1.81, 0.2, 1.81, 0.8); // gouges
        paths.push_back(path);
        path.pop_back(); // leaves the left side
        paths.push_back(path);
    }
    tg_reach_walls_ptr ready = tg_prepare_reach_walls(lp_vector<tg_reach_wall>(walls.begin(), walls.end()), 0.0005);
    ASSERT_EQ(tg_reach_walls_given(ready.get()), walls.size());
    std::vector<tg_trim_move> moves;
    for (const tg_reach_step& s : closed_path(offset))
        moves.push_back({s.piece, -0.2, -0.2});
    for (int round = 0; round < 2; ++round)
        for (size_t k = 0; k < paths.size(); ++k) {
            tg_reach_fault fresh{}, again{};
            const bool fresh_ok = reaches(paths[k], walls, &fresh);
            const bool again_ok = tg_path_reaches_walls(
                lp_vector<tg_reach_step>(paths[k].begin(), paths[k].end()), ready.get(), 0.0005, &again);
            ASSERT_EQ(again_ok, fresh_ok) << round << " " << k;
            if (!fresh_ok) {
                EXPECT_EQ(again.gouge, fresh.gouge) << k;
                EXPECT_EQ(again.wall, fresh.wall) << k;
                EXPECT_EQ(again.step, fresh.step) << k;
            }
            lp_vector<tg_trim_piece> trimmed_fresh, trimmed_again;
            ASSERT_EQ(tg_reach_trim_path(moves.data(), moves.size(), walls.data(), walls.size(), 0.0005, &trimmed_fresh),
                      tg_reach_trim_path(moves.data(), moves.size(), ready.get(), 0.0005, &trimmed_again));
            ASSERT_EQ(trimmed_again.size(), trimmed_fresh.size());
            for (size_t i = 0; i < trimmed_fresh.size(); ++i) {
                EXPECT_EQ(trimmed_again[i].piece.start.x, trimmed_fresh[i].piece.start.x);
                EXPECT_EQ(trimmed_again[i].piece.end.y, trimmed_fresh[i].piece.end.y);
            }
        }
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [&](const std::vector<tg_reach_step>& p) { return reaches(p, walls); }),
              1)
        << "only the lower lap whole passes";
    for (size_t i = 0; i < walls.size(); ++i) {
        const tg_reach_wall w = tg_reach_wall_of(ready.get(), i);
        EXPECT_EQ(w.piece.start.x, walls[i].piece.start.x) << i;
        EXPECT_EQ(w.piece.start.y, walls[i].piece.start.y) << i;
        EXPECT_EQ(w.piece.end.x, walls[i].piece.end.x) << i;
        EXPECT_EQ(w.piece.end.y, walls[i].piece.end.y) << i;
        EXPECT_EQ(w.piece.is_arc, walls[i].piece.is_arc) << i;
        EXPECT_EQ(w.radius, walls[i].radius) << i;
        EXPECT_EQ(w.tool_left, walls[i].tool_left) << i;
        EXPECT_EQ(w.z_low, -0.2) << i;
        EXPECT_EQ(w.z_high, 0.0) << i;
    }
}

// Between two judged points of a wall, a step covers the wall when both lie
// within the radius plus the tolerance of it with room for what bulges away
// between them: an arc wall's sagitta and an arc step's. Each row's step
// keeps both ends of a short wall (one interval of samples) a third of that
// sagitta inside the reach, and the wall's middle lies beyond it.
TEST(PathReach, TheCoverBetweenSamplesCountsBothSagittas) {
    const double r = 0.25, tol = 0.0005;
    // An arc wall of radius 1 with the tool inside, spanning +-h; the step a
    // chord of the circle of radius rho at the wall's ends.
    const double h = 0.03125, sag_wall = 1.0 - std::cos(h);
    const double rho = 1.0 - (r + tol - sag_wall / 3.0);
    // A line wall of length 0.0346 with the tool above; the step an arc of
    // radius r bulging away from it, its ends at y_end.
    const double half = 0.0173, phi = std::asin(half / r), sag_step = r * (1.0 - std::cos(phi));
    const double y_end = r + tol - sag_step / 3.0;
    const double cy = y_end - r * std::cos(phi);
    struct row {
        const char* name;
        tg_reach_wall wall;
        tg_reach_step step;
        tg_pnt left;     // the wall's point left standing
        double sagitta; // what bulges away between the wall's ends
    };
    const row rows[] = {
        {"an arc wall and a line step",
         {arc(std::cos(h), -std::sin(h), std::cos(h), std::sin(h), 0, 0, true), r, true, false, 0, 0},
         {line(rho * std::cos(h), -rho * std::sin(h), rho * std::cos(h), rho * std::sin(h)), 0, 0},
         {1, 0},
         sag_wall},
        {"a line wall and an arc step",
         {line(-half, 0, half, 0), r, true, false, 0, 0},
         {arc(-half, y_end, half, y_end, 0, cy, false), 0, 0},
         {0, 0},
         sag_step},
    };
    for (const row& k : rows) {
        SCOPED_TRACE(k.name);
        tg_reach_fault fault{};
        EXPECT_FALSE(tg_path_reaches_walls(&k.step, 1, &k.wall, 1, tol, &fault));
        EXPECT_FALSE(fault.gouge);
        EXPECT_EQ(fault.wall, 0u);
        EXPECT_NEAR(fault.at.x, k.left.x, 0.01);
        EXPECT_NEAR(fault.at.y, k.left.y, 0.01);
        // The same step a sagitta nearer covers the wall.
        tg_reach_step nearer = k.step;
        const double in = k.sagitta;
        for (tg_pnt* p : {&nearer.piece.start, &nearer.piece.end, &nearer.piece.centre})
            *p = k.wall.piece.is_arc ? tg_pnt{p->x + in, p->y} : tg_pnt{p->x, p->y - in};
        EXPECT_TRUE(tg_path_reaches_walls(&nearer, 1, &k.wall, 1, tol, &fault));
    }
}

// An arc step whose ends lie far from a wall but whose middle bulges down
// to 0.2 from it gouges a tool of radius 0.25 and not one of radius 0.15
// (which leaves the wall uncut instead); the same for an arc wall above a
// line step.
TEST(PathReach, AnArcsBulgeIsMeasuredNotItsChord) {
    const double tol = 0.0005, sag = 0.3, half = 0.5;
    const double R = (half * half + sag * sag) / (2 * sag), cy = 0.2 + R;
    const tg_path_piece bulge = arc(-half, 0.5, half, 0.5, 0, cy, true);
    for (const double r : {0.25, 0.15}) {
        SCOPED_TRACE(r);
        const bool gouges = r - tol > 0.2;
        const tg_reach_wall wall = {line(-1, 0, 1, 0), r, true, false, 0, 0};
        const tg_reach_step step = {bulge, 0, 0};
        tg_reach_fault fault{};
        if (gouges) {
            EXPECT_FALSE(tg_path_reaches_walls(&step, 1, &wall, 1, tol, &fault));
            EXPECT_TRUE(fault.gouge);
            EXPECT_NEAR(fault.distance, 0.2, 1e-9);
        }
        // The wall as the arc above a line step 0.2 below its middle.
        const tg_reach_wall arc_wall = {arc(half, 0.5, -half, 0.5, 0, cy, false), r, true, false, 0, 0};
        const tg_reach_step under = {line(-1, 0, 1, 0), 0, 0};
        EXPECT_FALSE(tg_path_reaches_walls(&under, 1, &arc_wall, 1, tol, &fault));
        EXPECT_EQ(fault.gouge, gouges);
    }
}

// An arc wall and its copy round the same centre (or a hair off it, as
// compensation's copies are) keep the difference of their radii between
// every two samples the copy spans. What the copy does not span is owed:
// the copy stopping short of the wall's end, and a gap in a copy that runs
// round the far side, narrower than the samples' spacing and between two
// of them, both of whose directions the copy spans.
TEST(PathReach, AnArcsCopyCoversWhatItSpansAndNoMore) {
    const double r = 0.2, tol = 0.0005, rho = 1.0 - r;
    // Three quarters of the unit circle, the tool inside; samples every
    // r / 4 of its length, 95 of them.
    const tg_reach_wall wall = {arc(1, 0, 0, -1, 0, 0, true), r, true, false, 0, 0};
    const double step = 1.5 * M_PI / 95.0;
    auto on = [&](double a) { return tg_pnt{rho * std::cos(a), rho * std::sin(a)}; };
    const tg_pnt end = on(1.5 * M_PI), cut_short = on(1.3 * M_PI);
    // The gap's middle between samples 40 and 41, 0.04 wide: its middle
    // lies 0.2002 from the copy's ends there.
    const double mid = 40.5 * step, g0 = mid - 0.02, g1 = mid + 0.02;
    struct row {
        const char* name;
        std::vector<tg_reach_step> path;
        bool whole;
        double left_angle; // where the wall's point left lies
    };
    const double off = 1e-8;
    const row rows[] = {
        {"the whole copy", {{arc(rho, 0, end.x, end.y, 0, 0, true), 0, 0}}, true, 0},
        {"a copy a hair off the centre",
         {{arc(rho + off, -off, end.x + off, end.y - off, off, -off, true), 0, 0}},
         true,
         0},
        {"a copy stopping short", {{arc(rho, 0, cut_short.x, cut_short.y, 0, 0, true), 0, 0}}, false, 1.4 * M_PI},
        {"a copy round the far side of a gap",
         {{arc(on(g1).x, on(g1).y, on(g0).x, on(g0).y, 0, 0, true), 0, 0}},
         false,
         mid},
    };
    for (const row& k : rows) {
        SCOPED_TRACE(k.name);
        tg_reach_fault fault{};
        const bool ok = tg_path_reaches_walls(k.path.data(), k.path.size(), &wall, 1, tol, &fault);
        EXPECT_EQ(ok, k.whole);
        if (k.whole) continue;
        EXPECT_FALSE(fault.gouge);
        const double at = std::atan2(fault.at.y, fault.at.x);
        EXPECT_NEAR(at < 0 ? at + 2 * M_PI : at, k.left_angle, 0.1 * M_PI);
    }
}

// A wall the disc reaches only in a gap between two small pins (the tool
// stands outside them), the gap between the wall's first samples and, in the
// second row, narrower than half the tolerance: a path that never comes down
// into the gap leaves it standing; one that goes over the pins and down
// between them cuts it.
TEST(PathReach, AGapNarrowerThanTheSamplesIsOwed) {
    const double r = 0.1;
    // The second pin's centre and where the disc between them stands: the
    // disc touching the wall at x is free for x <= 0.29, between the pins in
    // 0.51..0.511 (0.51..0.5101 in the second row), and past the second pin.
    const struct {
        double pin, gap;
    } rows[] = {{0.621, 0.5105}, {0.6201, 0.51005}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pin);
        const std::vector<tg_reach_wall> walls = {
            {line(0, 0, 1, 0), r, true, false, 0, 0},
            {arc(0.41, 0.1, 0.41, 0.1, 0.40, 0.1, false), r, true, false, 0, 0},
            {arc(row.pin + 0.01, 0.1, row.pin + 0.01, 0.1, row.pin, 0.1, false), r, true, false, 0, 0},
        };
        const double over = 0.11; // the path's radius round the pins
        const double after = row.pin + over;
        std::vector<tg_reach_step> path = {{line(0, 0.1, 0.29, 0.1), 0, 0}, {line(after, 0.1, 1, 0.1), 0, 0}};
        tg_reach_fault fault{};
        EXPECT_FALSE(reaches(path, walls, &fault));
        EXPECT_FALSE(fault.gouge);
        EXPECT_EQ(fault.wall, 0u);
        EXPECT_NEAR(fault.at.x, row.gap, 0.001);
        EXPECT_NEAR(fault.at.y, 0.0, 1e-12);
        path = {{line(0, 0.1, 0.40 - over, 0.1), 0, 0},
                {arc(0.40 - over, 0.1, 0.40 + over, 0.1, 0.40, 0.1, false), 0, 0},
                {line(0.40 + over, 0.1, row.pin - over, 0.1), 0, 0},
                {arc(row.pin - over, 0.1, after, 0.1, row.pin, 0.1, false), 0, 0},
                {line(after, 0.1, 1, 0.1), 0, 0}};
        EXPECT_TRUE(reaches(path, walls, &fault)) << fault.wall << " " << fault.at.x << "," << fault.at.y;
    }
}

namespace {

// The unit direction of travel of a piece at its start or its end.
tg_pnt heading_of(const tg_path_piece& p, bool at_end) {
    if (p.is_arc) {
        const tg_pnt at = at_end ? p.end : p.start;
        const double rx = at.x - p.centre.x, ry = at.y - p.centre.y, len = std::hypot(rx, ry);
        return p.ccw ? tg_pnt{-ry / len, rx / len} : tg_pnt{ry / len, -rx / len};
    }
    const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y, len = std::hypot(dx, dy);
    return {dx / len, dy / len};
}

// The copies of a chain of line walls at their radii on the tool's side
// (the left), an arc round each convex corner: the moves the compensation
// builds before it trims them.
std::vector<tg_trim_move> raw_copies(const std::vector<tg_reach_wall>& walls) {
    std::vector<tg_trim_move> moves;
    for (size_t i = 0; i < walls.size(); ++i) {
        const tg_path_piece& w = walls[i].piece;
        const double r = walls[i].radius;
        const tg_pnt d = heading_of(w, false);
        const tg_pnt n1 = {-d.y, d.x};
        if (i > 0) {
            const tg_pnt d0 = heading_of(walls[i - 1].piece, true);
            const tg_pnt n0 = {-d0.y, d0.x};
            const double r0 = walls[i - 1].radius;
            if (d0.x * d.y - d0.y * d.x < -1e-9)
                moves.push_back({arc(w.start.x + r0 * n0.x, w.start.y + r0 * n0.y, w.start.x + r * n1.x,
                                     w.start.y + r * n1.y, w.start.x, w.start.y, false),
                                 0, 0});
        }
        moves.push_back({line(w.start.x + r * n1.x, w.start.y + r * n1.y, w.end.x + r * n1.x, w.end.y + r * n1.y), 0, 0});
    }
    return moves;
}

// The walls' copies trimmed into a path, as the steps of a path at height
// 0; false when there is no clean way.
bool offset_path(const std::vector<tg_reach_wall>& walls, std::vector<tg_reach_step>* steps) {
    const std::vector<tg_trim_move> moves = raw_copies(walls);
    lp_vector<tg_trim_piece> path;
    steps->clear();
    if (!tg_reach_trim_path(moves.data(), moves.size(), walls.data(), walls.size(), 0.0005, &path))
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        steps->push_back({path[i].piece, 0, 0});
        if (i > 0) {
            EXPECT_LE(path[i - 1].move, path[i].move);
            EXPECT_LT(std::hypot(path[i].piece.start.x - path[i - 1].piece.end.x,
                                 path[i].piece.start.y - path[i - 1].piece.end.y),
                      1e-9);
        }
    }
    return true;
}

} // namespace

// The walls' copies kept where they clear the walls and bridged straight
// across the rest: in a pocket whose corner fillets are three tolerances
// smaller than the tool, no disc touches the fillets' middles without
// crossing the sides, so the sharp corners of the offset's copies pass, and
// so does the kept path, which turns where the copies cross (each runs on a
// hair past it into the corner, and both are cut there). A
// neck narrower than the tool has no clean bridge. An entry inside a
// corner's reach starts where its copy is first clear; a contour that closes
// at a corner starts and ends where the copies cross there. Walls of two radii: each
// copy keeps every wall's own radius.
// An arc move whose written end lies off its circle (its radius is its
// start's) is kept only where that end, too, clears the walls: the walls
// the trimming lets go of without measuring are those plainly beyond the
// margin from the arc and from its written ends.
TEST(PathReach, AnArcMovesWrittenEndOffItsCircleIsTrimmedWhereItIs) {
    const double r = 0.1, tol = 0.0005;
    const std::vector<tg_reach_wall> wall = {{line(0, 0, 2, 0), r, true, false, 0, 0}};
    // Round (1, 0.5) at radius 0.3 from 240 degrees, counterclockwise; its
    // written end (1.15, 0.08) lies 0.146 off the circle, within the margin
    // of the wall, while the arc keeps 0.21 from it.
    const double sx = 1 + 0.3 * std::cos(4 * M_PI / 3), sy = 0.5 + 0.3 * std::sin(4 * M_PI / 3);
    const tg_trim_move move = {arc(sx, sy, 1.15, 0.08, 1, 0.5, true), 0, 0};
    lp_vector<tg_trim_piece> path;
    ASSERT_TRUE(tg_reach_trim_path(&move, 1, wall.data(), wall.size(), tol, &path));
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(path.front().piece.start.y, sy, 1e-12);
    for (const tg_trim_piece& p : path) {
        EXPECT_GE(p.piece.start.y, r - tol / 2);
        EXPECT_GE(p.piece.end.y, r - tol / 2) << p.piece.end.x;
    }
    EXPECT_LT(path.back().t1, 1.0);
}

// A stretch that runs a fifth of the tolerance inside the trimming's margin
// along a wall, clear on both sides across the joint of its two moves, is
// kept as it runs with the allowance and bridged without it. The same
// stretch leading into a move that goes deeper is a loop's edge: bridged
// either way, to the same path.
TEST(PathReach, AStretchARoundingInsideTheMarginIsKeptUnlessItLeadsDeeper) {
    const double r = 0.1, tol = 0.0005, near = r - 0.7 * tol;
    const std::vector<tg_reach_wall> wall = {{line(0, 0, 4, 0), r, true, false, 0, 0}};
    auto trimmed = [&](const std::vector<tg_trim_move>& moves, double allowance, bool* kept) {
        lp_vector<tg_trim_piece> path;
            EXPECT_TRUE(tg_reach_trim_path(moves.data(), moves.size(), wall.data(), wall.size(), tol, &path,
                                       allowance, kept));
        return std::vector<tg_trim_piece>(path.begin(), path.end());
    };
    auto bridges = [](const std::vector<tg_trim_piece>& path) {
        return std::count_if(path.begin(), path.end(), [](const tg_trim_piece& p) { return p.bridge; });
    };
    const std::vector<tg_trim_move> along = {{line(0.5, r, 2, near), 0, 0}, {line(2, near, 3.5, r), 0, 0}};
    bool kept = false;
    const std::vector<tg_trim_piece> with = trimmed(along, tol / 4, &kept);
    EXPECT_TRUE(kept);
    ASSERT_EQ(with.size(), 2u);
    EXPECT_EQ(bridges(with), 0);
    EXPECT_EQ(with[0].t1, 1.0);
    EXPECT_EQ(with[1].t0, 0.0);
    const std::vector<tg_trim_piece> without = trimmed(along, 0.0, &kept);
    EXPECT_FALSE(kept);
    EXPECT_EQ(bridges(without), 1);

    const std::vector<tg_trim_move> into = {{line(0.5, r, 2, near), 0, 0},
                                            {line(2, near, 2.5, r - 3 * tol), 0, 0},
                                            {line(2.5, r - 3 * tol, 3.5, r), 0, 0}};
    const std::vector<tg_trim_piece> a = trimmed(into, tol / 4, &kept), b = trimmed(into, 0.0, nullptr);
    EXPECT_FALSE(kept);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].move, b[i].move);
        EXPECT_EQ(a[i].t0, b[i].t0);
        EXPECT_EQ(a[i].t1, b[i].t1);
    }
    EXPECT_EQ(bridges(a), 1);
}

TEST(PathReach, TheTrimmedCopiesFindTheWayTheToolFits) {
    const double r = 0.1, tol = 0.0005, f = r - 3 * tol;
    // A 2 x 1 counterclockwise pocket entered in the middle of its bottom.
    std::vector<tg_reach_wall> pocket = {
        {line(1, 0, 2 - f, 0), r, true, false, 0, 0},
        {arc(2 - f, 0, 2, f, 2 - f, f, true), r, true, false, 0, 0},
        {line(2, f, 2, 1 - f), r, true, false, 0, 0},
        {arc(2, 1 - f, 2 - f, 1, 2 - f, 1 - f, true), r, true, false, 0, 0},
        {line(2 - f, 1, f, 1), r, true, false, 0, 0},
        {arc(f, 1, 0, 1 - f, f, 1 - f, true), r, true, false, 0, 0},
        {line(0, 1 - f, 0, f), r, true, false, 0, 0},
        {arc(0, f, f, 0, f, f, true), r, true, false, 0, 0},
        {line(f, 0, 1, 0), r, true, false, 0, 0},
    };
    const std::vector<tg_pnt> sharp = {{r, r}, {2 - r, r}, {2 - r, 1 - r}, {r, 1 - r}};
    tg_reach_fault fault{};
    EXPECT_TRUE(reaches(closed_path(sharp), pocket, &fault)) << fault.at.x << "," << fault.at.y;
    // The fillets' copies (arcs of radius f - r < 0) close to nothing: the
    // pocket's copies are its four sides'.
    std::vector<tg_reach_wall> sides;
    for (const tg_reach_wall& w : pocket)
        if (!w.piece.is_arc) sides.push_back(w);
    std::vector<tg_trim_move> moves = raw_copies(sides);
    lp_vector<tg_trim_piece> trimmed;
    ASSERT_TRUE(tg_reach_trim_path(moves.data(), moves.size(), pocket.data(), pocket.size(), tol, &trimmed));
    std::vector<tg_reach_step> steps;
    for (const tg_trim_piece& p : trimmed)
        steps.push_back({p.piece, 0, 0});
    EXPECT_TRUE(reaches(steps, pocket, &fault)) << fault.at.x << "," << fault.at.y;
    for (const tg_trim_piece& p : trimmed)
        EXPECT_FALSE(p.bridge) << "a step back at " << p.piece.start.x << "," << p.piece.start.y;
    for (const tg_pnt c : sharp) {
        const bool turns_there = std::any_of(trimmed.begin(), trimmed.end(), [&](const tg_trim_piece& p) {
            return std::hypot(p.piece.end.x - c.x, p.piece.end.y - c.y) < 1e-12;
        });
        EXPECT_TRUE(turns_there) << c.x << "," << c.y;
    }
    EXPECT_NEAR(steps.front().piece.start.x, 1, 1e-12);
    EXPECT_NEAR(steps.front().piece.start.y, r, 1e-12);
    EXPECT_NEAR(steps.back().piece.end.x, 1, 1e-12);

    // Two chambers joined by a neck 0.3 wide, for a tool of 0.4: the far
    // chamber, which no clean bridge reaches, is passed by, and the
    // measure finds its walls left (no gouge).
    const std::vector<tg_pnt> keyhole = {{0, 0},      {1, 0},    {1, 0.35}, {1.5, 0.35},
                                         {1.5, 0},    {2.5, 0},  {2.5, 1},  {1.5, 1},
                                         {1.5, 0.65}, {1, 0.65}, {1, 1},    {0, 1}};
    ASSERT_TRUE(offset_path(outline(keyhole, 0.2), &steps));
    for (const tg_reach_step& s : steps)
        EXPECT_LT(std::max(s.piece.start.x, s.piece.end.x), 1.0);
    EXPECT_FALSE(reaches(steps, outline(keyhole, 0.2), &fault));
    EXPECT_FALSE(fault.gouge);
    EXPECT_GT(fault.at.x, 1.0);

    // A 2 x 2 square entered 0.1 after a corner (inside its reach): the path
    // starts where the first copy is first clear, at x = 0.2 less a hair.
    const std::vector<tg_pnt> mid_side = {{0.1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    ASSERT_TRUE(offset_path(outline(mid_side, 0.2), &steps));
    EXPECT_NEAR(steps.front().piece.start.x, 0.2, tol);
    EXPECT_NEAR(steps.front().piece.start.y, 0.2, 1e-12);
    // Closed at the corner itself: the path starts and ends where the last
    // copy crosses the first, not a hair past it into the corner, and every
    // wall is cut.
    const std::vector<tg_pnt> at_corner = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    ASSERT_TRUE(offset_path(outline(at_corner, 0.2), &steps));
    for (const tg_pnt end : {steps.front().piece.start, steps.back().piece.end}) {
        EXPECT_NEAR(end.x, 0.2, 1e-12);
        EXPECT_NEAR(end.y, 0.2, 1e-12);
    }
    EXPECT_TRUE(reaches(steps, outline(at_corner, 0.2), &fault));

    // A larger radius on the third side: every copy keeps every wall's own
    // radius, and the path still goes round.
    std::vector<tg_reach_wall> two_radii = outline(at_corner, 0.2);
    two_radii[2].radius = 0.25;
    ASSERT_TRUE(offset_path(two_radii, &steps));
    tg_reach_fault gouge{};
    const bool whole = reaches(steps, two_radii, &gouge);
    EXPECT_TRUE(whole || !gouge.gouge) << gouge.at.x << "," << gouge.at.y;
}

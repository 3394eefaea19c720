#include "zph10/toolpath/floor_coverage.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// The polygons' integer grid: a millionth of the program's unit.
constexpr double SCALE = 1e6;

IntPoint grid_point(double x, double y) {
    return IntPoint(cInt(std::llround(x * SCALE)), cInt(std::llround(y * SCALE)));
}

// Appends the points of a piece after its start; an arc as chords that keep
// within `chord` of it.
void flatten(const tg_path_piece& p, double chord, Path* out) {
    if (!p.is_arc) {
        out->push_back(grid_point(p.end.x, p.end.y));
        return;
    }
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a1 = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x);
    double sweep = p.ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += 2 * M_PI;
    const double step = chord < r ? 2 * std::acos(1 - chord / r) : M_PI / 2;
    const int n = std::max(1, int(std::ceil(sweep / step)));
    for (int k = 1; k < n; ++k) {
        const double a = a0 + (p.ccw ? 1 : -1) * sweep * k / n;
        out->push_back(grid_point(p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)));
    }
    out->push_back(grid_point(p.end.x, p.end.y));
}

Paths united(const Paths& paths) {
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

Paths offset(const Paths& paths, double distance, double chord, ClipperLib::EndType ends) {
    ClipperLib::ClipperOffset o(2.0, chord * SCALE);
    o.AddPaths(paths, ClipperLib::jtRound, ends);
    Paths out;
    o.Execute(out, distance * SCALE);
    return out;
}

// The closed polygons offset one by one (a hole, turned, the other way)
// and put together again: offsetting them all at once costs far more when
// a large outline holds many holes (a pocket's floor shrunk by a tool).
Paths offset_each(const Paths& paths, double distance, double chord) {
    Paths all;
    for (const Path& q : paths) {
        if (q.size() < 3) continue;
        const bool outer = ClipperLib::Orientation(q);
        Path p = q;
        if (!outer) ClipperLib::ReversePath(p);
        Paths one = offset(Paths{p}, outer ? distance : -distance, chord, ClipperLib::etClosedPolygon);
        if (!outer) ClipperLib::ReversePaths(one);
        all.insert(all.end(), one.begin(), one.end());
    }
    ClipperLib::Clipper c;
    c.AddPaths(all, ClipperLib::ptSubject, true);
    Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
    return out;
}

// Each outline as a closed polygon turned counter-clockwise, and whether it
// ran clockwise as given.
struct flat_outline {
    Path polygon;
    bool island, turned;
};

std::vector<flat_outline> flat_outlines(const std::vector<floor_outline>& outlines, double chord) {
    std::vector<flat_outline> out;
    for (const floor_outline& o : outlines) {
        if (o.pieces.empty()) continue;
        Path p{grid_point(o.pieces.front().start.x, o.pieces.front().start.y)};
        for (const tg_path_piece& piece : o.pieces) flatten(piece, chord, &p);
        const bool turned = !ClipperLib::Orientation(p);
        if (turned) ClipperLib::ReversePath(p);
        out.push_back({std::move(p), o.island, turned});
    }
    return out;
}

// The floor inside the boundaries less the islands, each outline turned
// counter-clockwise so that overlapping outlines unite.
Paths floor_of(const std::vector<flat_outline>& flat) {
    Paths bounds, islands;
    for (const flat_outline& o : flat) (o.island ? islands : bounds).push_back(o.polygon);
    ClipperLib::Clipper c;
    c.AddPaths(united(bounds), ClipperLib::ptSubject, true);
    c.AddPaths(united(islands), ClipperLib::ptClip, true);
    Paths out;
    c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

Paths floor_of(const std::vector<floor_outline>& outlines, double chord) {
    return floor_of(flat_outlines(outlines, chord));
}

// The cuts as runs of joined cuts of one radius, each an open path of at
// most CHUNK points with its radius.
constexpr size_t CHUNK = 256;

std::vector<std::pair<Path, double>> runs_of(const std::vector<floor_cut>& cuts, double chord,
                                             size_t chunk = CHUNK) {
    std::vector<std::pair<Path, double>> runs;
    const floor_cut* last = nullptr;
    for (const floor_cut& c : cuts) {
        const bool joined = last && last->radius == c.radius && last->piece.end.x == c.piece.start.x &&
                            last->piece.end.y == c.piece.start.y && runs.back().first.size() < chunk;
        if (!joined) runs.push_back({Path{grid_point(c.piece.start.x, c.piece.start.y)}, c.radius});
        flatten(c.piece, chord, &runs.back().first);
        last = &c;
    }
    return runs;
}

Paths clipped(const Paths& a, const Paths& b, ClipperLib::ClipType how) {
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    Paths out;
    c.Execute(how, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

Paths difference(const Paths& a, const Paths& b) {
    return clipped(a, b, ClipperLib::ctDifference);
}

// What a disc of `radius` reaches of the region: the region opened by it.
Paths opened(const Paths& region, double radius, double chord) {
    return offset_each(offset(region, -radius, chord, ClipperLib::etClosedPolygon), radius, chord);
}

// What a tool of `radius` owes of the floor: what its disc reaches without
// crossing a wall. The disc is taken an eighth of the tolerance wider, a
// margin for the arcs' flattening and the polygons' round-off only (the
// tolerance belongs to the path, not to the floor owed): a passage a
// little wider than the tool is owed.
constexpr double OWED_MARGIN = 1.0 / 8;

Paths owed_reach(const Paths& floor, double radius, double tolerance) {
    return opened(floor, radius + tolerance * OWED_MARGIN, tolerance / 4);
}

// ---- The floor's reach from the walls' own lines and arcs ----
//
// Where the floor's outlines are mostly arcs, the polygon offset that
// erodes the floor by the disc turns back to every flattened point of an
// arc the disc cannot follow (a notch's round bottom, a rounded corner) and
// unites all those crossings: most of the measure's cost. The floor eroded
// is the floor less the region within the radius of its walls; that region
// is the union of one shape a wall piece (a band on the floor's side of a
// line, a ring's sector of an arc) and one a joint (the disc's sector from
// the one piece's normal to the next), each within the radius of its wall,
// so that what is left holds every centre whose disc keeps off the walls.

// The sectors of the joints reach this angle (radians) past the normals,
// so that neighbouring shapes overlap and leave no gap of round-off
// between them.
constexpr double JOINT_OVERLAP = 0.05;

// The shapes are drawn this many grid units inside the radius, and what
// is left of the floor they leave and holds less than FRAGMENT square grid
// units is a gap between shapes (near a joint, within round-off): a
// centre that fits holds at least a disc of SHAPE_INSET.
constexpr double SHAPE_INSET = 16.0;
constexpr double FRAGMENT = 400.0;

tg_pnt tangent_at(const tg_path_piece& p, bool at_end) {
    if (!p.is_arc) {
        const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y, len = std::hypot(dx, dy);
        return {dx / len, dy / len};
    }
    const tg_pnt q = at_end ? p.end : p.start;
    const double rx = q.x - p.centre.x, ry = q.y - p.centre.y, len = std::hypot(rx, ry);
    return p.ccw ? tg_pnt{-ry / len, rx / len} : tg_pnt{ry / len, -rx / len};
}

Path counter_clockwise(Path p) {
    if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
    return p;
}

void put_point(Path* p, double x, double y) {
    p->push_back(grid_point(x, y));
}

// The shape of a line within `depth` of it on the floor's side (`side` 1:
// left of its way), from `back` behind it (across the wall, so that the
// floor's flattened outline lies inside).
Path line_shape(const tg_path_piece& p, double side, double depth, double back) {
    const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y, len = std::hypot(dx, dy);
    const double nx = -dy / len * side, ny = dx / len * side;
    Path q;
    put_point(&q, p.start.x - nx * back, p.start.y - ny * back);
    put_point(&q, p.end.x - nx * back, p.end.y - ny * back);
    put_point(&q, p.end.x + nx * depth, p.end.y + ny * depth);
    put_point(&q, p.start.x + nx * depth, p.start.y + ny * depth);
    return counter_clockwise(q);
}

// The shape of an arc: its ring's sector from `back` behind the arc to
// `depth` on the floor's side, a sector to its centre where the depth
// passes it. The far side's chords keep within the depth of the arc:
// towards the centre they touch the circle at the depth from outside it,
// away from the centre their points lie on it.
Path arc_shape(const tg_path_piece& p, double side, double depth, double back, double chord) {
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a1 = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x);
    double sweep = p.ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += 2 * M_PI;
    const double dir = p.ccw ? 1.0 : -1.0;
    // The floor lies towards the centre where it is left of a
    // counter-clockwise arc's way.
    const bool inward = p.ccw == (side > 0);
    const double far = inward ? r - depth : r + depth, largest = std::max(r, far) + back;
    const double step = chord < largest ? 2 * std::acos(1 - chord / largest) : M_PI / 2;
    const int n = std::max(1, int(std::ceil(sweep / step)));
    const double half = std::cos(sweep / n / 2);
    Path q;
    auto arc_points = [&](double radius, bool forward) {
        for (int k = 0; k <= n; ++k) {
            const double a = a0 + dir * sweep * (forward ? k : n - k) / n;
            put_point(&q, p.centre.x + radius * std::cos(a), p.centre.y + radius * std::sin(a));
        }
    };
    arc_points(inward ? (r + back) / half : std::max(0.0, r - back), true);
    if (!inward)
        arc_points(far, false);
    else if (far > 0.0)
        arc_points(far / half, false);
    else
        put_point(&q, p.centre.x, p.centre.y);
    return counter_clockwise(q);
}

// The disc's sector about a joint from the floor's normal of the piece
// ending there (at `from`, radians) turning by `turn`, JOINT_OVERLAP past
// both normals, by chords within `chord` of its arc: on it, or where
// `outside`, touching it from outside.
Path joint_shape(tg_pnt at, double from, double turn, double depth, double chord, bool outside) {
    const double sign = turn >= 0.0 ? 1.0 : -1.0, start = from - sign * JOINT_OVERLAP;
    const double sweep = turn + sign * 2 * JOINT_OVERLAP;
    const double step = chord < depth ? std::min(M_PI / 2, 2 * std::acos(1 - chord / depth)) : M_PI / 2;
    const int n = std::max(1, int(std::ceil(std::fabs(sweep) / step)));
    const double radius = outside ? depth / std::cos(sweep / n / 2) : depth;
    Path q;
    put_point(&q, at.x, at.y);
    for (int k = 0; k <= n; ++k)
        put_point(&q, at.x + radius * std::cos(start + sweep * k / n), at.y + radius * std::sin(start + sweep * k / n));
    return counter_clockwise(q);
}

// The region within `depth` of the walls on the floor's side, as shapes
// (counter-clockwise, to be united): each piece's and each joint's, the
// joints' sectors flattened within `joint_chord`.
Paths wall_shapes(const std::vector<floor_outline>& outlines, const std::vector<flat_outline>& flat, double depth,
                  double back, double chord, double joint_chord) {
    Paths out;
    size_t f = 0;
    for (const floor_outline& o : outlines) {
        if (o.pieces.empty()) continue;
        // The floor lies left of a boundary's way as turned counter-clockwise,
        // right of an island's.
        const bool left = flat[f++].turned == o.island;
        const double side = left ? 1.0 : -1.0;
        const size_t n = o.pieces.size();
        for (size_t k = 0; k < n; ++k) {
            const tg_path_piece& p = o.pieces[k];
            out.push_back(p.is_arc ? arc_shape(p, side, depth, back, chord) : line_shape(p, side, depth, back));
            const tg_pnt t1 = tangent_at(p, true), t2 = tangent_at(o.pieces[(k + 1) % n], false);
            double turn = std::atan2(t1.x * t2.y - t1.y * t2.x, t1.x * t2.x + t1.y * t2.y);
            // A wall that doubles back: the floor goes round its end.
            if (std::fabs(turn) >= M_PI - 1e-9) turn = -side * M_PI;
            out.push_back(joint_shape(p.end, std::atan2(t1.y, t1.x) + side * M_PI / 2, turn, depth, joint_chord,
                                      joint_chord > chord));
        }
    }
    return out;
}

// Whether the walls bound the floor alone and as pieces that the shapes
// follow: each outline closed, its pieces joined end to end and long
// enough to have a direction; the outlines neither overlapping nor
// touching one another, every island within a boundary (the floor has one
// outline a polygon and the area they give), so that no wall lies inside
// the floor. Otherwise the polygon offset measures the floor.
bool walls_bound_floor(const std::vector<floor_outline>& outlines, const std::vector<flat_outline>& flat,
                       const Paths& floor) {
    const double joined = 1e-9;
    for (const floor_outline& o : outlines)
        for (size_t k = 0; k < o.pieces.size(); ++k) {
            const tg_path_piece &p = o.pieces[k], &next = o.pieces[(k + 1) % o.pieces.size()];
            if (std::hypot(p.end.x - next.start.x, p.end.y - next.start.y) > joined) return false;
            if (!p.is_arc && std::hypot(p.end.x - p.start.x, p.end.y - p.start.y) <= joined) return false;
            if (p.is_arc && std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y) <= joined) return false;
        }
    if (floor.size() != flat.size()) return false;
    double given = 0.0, points = 0.0, area = 0.0;
    for (const flat_outline& o : flat) {
        given += (o.island ? -1.0 : 1.0) * ClipperLib::Area(o.polygon);
        points += double(o.polygon.size());
    }
    for (const Path& p : floor) area += ClipperLib::Area(p);
    return std::fabs(area - given) <= points;
}

// The floor eroded by a disc of `radius`: from the walls' shapes where the
// outlines are mostly arcs (flattened to at least twice as many points as
// they have pieces) and the walls bound the floor alone, else by the
// polygon offset. Drawn SHAPE_INSET inside the radius and its gaps'
// fragments dropped, it holds the centres of the floor eroded by the
// radius, grown by SHAPE_INSET less their round-off.
Paths eroded(const std::vector<floor_outline>& outlines, const std::vector<flat_outline>& flat, const Paths& floor,
             double radius, double chord, double tolerance, double* inset) {
    size_t pieces = 0, points = 0;
    for (const floor_outline& o : outlines) pieces += o.pieces.size();
    for (const Path& p : floor) points += p.size();
    *inset = 0.0;
    if (points < 2 * pieces || !walls_bound_floor(outlines, flat, floor))
        return offset(floor, -radius, chord, ClipperLib::etClosedPolygon);
    *inset = SHAPE_INSET / SCALE;
    // The shapes' round sides within a quarter of the tolerance, as the
    // polygon offset's: the centres they leave reach no further than that
    // past the disc's. Where the slivers the measure drops are wider, the
    // joints' sectors are flattened within a quarter of them, by chords
    // that touch the arc from outside: each sector's point is a loop when
    // the eroded floor is grown back round its corner, the measure's
    // largest cost. The floor owed then falls short of a wall's corner by
    // no more than that quarter sliver, which the measure drops anyway;
    // chords on the arc would instead let centres through a passage that
    // much narrower than the tool, and owe the floor beyond it.
    const double joint_chord = std::max(chord, floor_sliver(radius, tolerance) / 4);
    const Paths left =
        difference(floor, wall_shapes(outlines, flat, radius - *inset, tolerance / 2, chord, joint_chord));
    Paths out;
    for (const Path& p : left)
        if (ClipperLib::Area(p) <= 0.0 || ClipperLib::Area(p) >= FRAGMENT) out.push_back(p);
    return out;
}

// The guard's floor owed: as owed_reach, the floor eroded from its walls'
// shapes where they bound it, and grown back by the radius less the
// shapes' inset (so that it reaches as far as the disc does, and no
// nearer the walls than the round-off).
Paths guard_reach(const std::vector<floor_outline>& outlines, const std::vector<flat_outline>& flat,
                  const Paths& floor, double radius, double tolerance) {
    const double chord = tolerance / 4, r = radius + tolerance * OWED_MARGIN;
    double inset = 0.0;
    const Paths e = eroded(outlines, flat, floor, r, chord, tolerance, &inset);
    return offset_each(e, r - inset, chord);
}

// A closed polygon started where it first crosses, from the left, the
// line across the middle of its box: a point of the outline, not one of
// its flattened points, so that an outline flattened on another grid (the
// other units) starts at the same place. As it was when it has no such
// crossing.
Path started_left_of_middle(const Path& p) {
    if (p.size() < 3) return p;
    cInt lo = p[0].Y, hi = p[0].Y;
    for (const IntPoint& q : p) lo = std::min(lo, q.Y), hi = std::max(hi, q.Y);
    const double mid = (double(lo) + double(hi)) / 2;
    size_t best = p.size();
    double best_x = 0.0;
    for (size_t k = 0; k < p.size(); ++k) {
        const IntPoint &a = p[k], &b = p[(k + 1) % p.size()];
        // Each crossing once: the edges with one end below the line, the
        // other on or above it.
        if ((double(a.Y) < mid) == (double(b.Y) < mid)) continue;
        const double x = double(a.X) + (double(b.X) - double(a.X)) * (mid - double(a.Y)) / (double(b.Y) - double(a.Y));
        if (best == p.size() || x < best_x) best = k, best_x = x;
    }
    if (best == p.size()) return p;
    Path out{IntPoint(cInt(std::llround(best_x)), cInt(std::llround(mid)))};
    for (size_t k = 1; k <= p.size(); ++k)
        if (p[(best + k) % p.size()] != out.back() && (k < p.size() || p[best] != out.front()))
            out.push_back(p[(best + k) % p.size()]);
    return out;
}

std::vector<tg_pnt> points_of(const Path& p) {
    std::vector<tg_pnt> out;
    for (const IntPoint& q : p) out.push_back({double(q.X) / SCALE, double(q.Y) / SCALE});
    return out;
}

} // namespace

double floor_sliver(double radius, double tolerance) {
    return std::max(tolerance, radius / 20);
}

namespace {

constexpr size_t THIN_WINDOW = 256;

// Drops the points of an open path that lie within `within` of the chord
// between the points kept about them (halving the path where the farthest
// lies); every point of the path kept then lies within `within` of the
// path given, and each of its points within `within` of the path kept.
Path thinned(const Path& path, double within) {
    if (path.size() < 3) return path;
    const double w = within * SCALE;
    std::vector<char> keep(path.size(), 0);
    keep.front() = keep.back() = 1;
    // Halved within windows of THIN_WINDOW points, whose ends are kept: a
    // long run whose farthest point lies near an end would be scanned
    // once for each point kept.
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t a = 0; a + 1 < path.size(); a += THIN_WINDOW) {
        const size_t b = std::min(a + THIN_WINDOW, path.size() - 1);
        keep[b] = 1;
        spans.push_back({a, b});
    }
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        if (b <= a + 1) continue;
        const double ax = double(path[a].X), ay = double(path[a].Y);
        const double dx = double(path[b].X) - ax, dy = double(path[b].Y) - ay, len2 = dx * dx + dy * dy;
        double worst = -1.0;
        size_t at = a;
        for (size_t k = a + 1; k < b; ++k) {
            const double px = double(path[k].X) - ax, py = double(path[k].Y) - ay;
            double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy, d2 = ex * ex + ey * ey;
            if (d2 > worst) worst = d2, at = k;
        }
        if (worst <= w * w) continue;
        keep[at] = 1;
        spans.push_back({a, at});
        spans.push_back({at, b});
    }
    Path out;
    for (size_t k = 0; k < path.size(); ++k)
        if (keep[k]) out.push_back(path[k]);
    return out;
}

// What the runs leave of the floor `reach`, their sweeps taken a few runs
// at a time (the sweep of all cuts at once overlaps itself so much that
// uniting it costs minutes on a large pocket).
Paths left_by(const Paths& reach, const std::vector<std::pair<Path, double>>& runs, double chord) {
    Paths left = reach, sweeps;
    for (size_t k = 0; k < runs.size() && !left.empty(); ++k) {
        const Paths one = offset(Paths{runs[k].first}, runs[k].second, chord, ClipperLib::etOpenRound);
        sweeps.insert(sweeps.end(), one.begin(), one.end());
        // A few runs at a time: their sweeps overlap little.
        if (sweeps.size() >= 16 || k + 1 == runs.size()) {
            left = difference(left, sweeps);
            sweeps.clear();
        }
    }
    return left;
}

// The points of a run, each repeat dropped.
std::vector<tg_pnt> unrepeated(const Path& run) {
    std::vector<tg_pnt> p;
    for (const IntPoint& q : run) {
        const tg_pnt at{double(q.X), double(q.Y)};
        if (p.empty() || at.x != p.back().x || at.y != p.back().y) p.push_back(at);
    }
    return p;
}

// A band inside a run's sweep of radius `d`, as one outline with no union
// to compute: along the run at d on its right, round its end, back at d on
// its left and round its start. Between two points each side is a copy of
// the piece at d, each end turned along some unit direction at its point
// (a quad of four points within d of the piece, so in its sweep). Where
// the run turns by more than a chord's angle, each side turns there from
// one piece's normal to the next's by chords of the disc about the point
// (a bow tie: the sector outside the turn, and the one inside it wound the
// other way), so that the round outside of the turn is in the band as it
// is in the sweep, within `turn_chord`; a smaller turn joins both pieces
// along the normals' mean. The ends are half circles by chords within
// `chord`. The outline
// winds round the sum of those quads, bow ties and half discs, so what it
// winds round, at any winding but none, lies in one of them and is swept.
Path band_of(const Path& run, double d, double chord, double turn_chord) {
    const std::vector<tg_pnt> p = unrepeated(run);
    const double r = d * SCALE;
    const double step = chord < d ? 2 * std::acos(1 - chord / d) : M_PI / 2;
    const int n = std::max(2, int(std::ceil(M_PI / step)));
    const double turn_step = turn_chord < d ? 2 * std::acos(1 - turn_chord / d) : M_PI / 2;
    Path out;
    auto put = [&](double x, double y) { out.push_back(IntPoint(cInt(std::llround(x)), cInt(std::llround(y)))); };
    auto at = [&](tg_pnt c, tg_pnt v) { put(c.x + r * v.x, c.y + r * v.y); };
    // The half circle about c from the direction `a0` counter-clockwise.
    auto half = [&](tg_pnt c, double a0) {
        for (int k = 1; k < n; ++k) put(c.x + r * std::cos(a0 + M_PI * k / n), c.y + r * std::sin(a0 + M_PI * k / n));
    };
    if (p.size() == 1) {
        for (int k = 0; k < 2 * n; ++k) put(p[0].x + r * std::cos(M_PI * k / n), p[0].y + r * std::sin(M_PI * k / n));
        return out;
    }
    std::vector<tg_pnt> normal; // the left normal of the piece from each point
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        const double dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y, len = std::hypot(dx, dy);
        normal.push_back({-dy / len, dx / len});
    }
    const size_t m = normal.size();
    // A side at point j (0 < j < m) turning from the direction `from`
    // (-)normal[j - 1] or normal[j]) to `to`, `sign` -1 on the right.
    auto join = [&](size_t j, tg_pnt from, tg_pnt to) {
        const double t = std::atan2(from.x * to.y - from.y * to.x, from.x * to.x + from.y * to.y);
        if (std::fabs(t) <= turn_step) {
            const double mx = from.x + to.x, my = from.y + to.y, len = std::hypot(mx, my);
            at(p[j], {mx / len, my / len});
            return;
        }
        const int count = int(std::ceil(std::fabs(t) / turn_step));
        const double a0 = std::atan2(from.y, from.x);
        for (int k = 0; k <= count; ++k) at(p[j], {std::cos(a0 + t * k / count), std::sin(a0 + t * k / count)});
    };
    auto neg = [](tg_pnt v) { return tg_pnt{-v.x, -v.y}; };
    at(p[0], neg(normal[0]));
    for (size_t j = 1; j < m; ++j) join(j, neg(normal[j - 1]), neg(normal[j]));
    at(p[m], neg(normal[m - 1]));
    half(p[m], std::atan2(-normal[m - 1].y, -normal[m - 1].x));
    at(p[m], normal[m - 1]);
    for (size_t j = m - 1; j > 0; --j) join(j, normal[j], normal[j - 1]);
    at(p[0], normal[0]);
    half(p[0], std::atan2(normal[0].y, normal[0].x));
    return out;
}

// An index of the floor the runs certainly sweep: a grid over the floor
// owed whose marked cells each lie wholly within a cut's sweep (a cell's
// centre within the radius less the thinning, half the tolerance and half
// the cell's diagonal of a thinned run, so that the whole cell lies where
// the Clipper sweep of the run, its joins within a quarter of the
// tolerance, lies too), and how many cells are not marked up to each cell
// (to ask of a box at once whether it holds one). Grid units.
struct cover_grid {
    double x0 = 0.0, y0 = 0.0, cell = 0.0;
    long nx = 0, ny = 0;
    std::vector<char> covered;
    // The cells not marked that hold some of the floor owed: those its
    // outline passes through and those with their centre inside it.
    std::vector<char> open;
    std::vector<long> open_below; // (nx + 1) x (ny + 1): open cells left of and below each corner
};

// At most this many cells: a larger floor takes larger cells.
constexpr double MAX_CELLS = 4e6;

long cell_at(double v, double origin, double cell, long n) {
    return std::clamp(long(std::floor((v - origin) / cell)), 0L, n - 1);
}

// Marks the cells whose centres lie within `d` of the piece from a to b.
void mark_near(cover_grid& g, tg_pnt a, tg_pnt b, double d) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const long i0 = cell_at(std::min(a.x, b.x) - d, g.x0, g.cell, g.nx);
    const long i1 = cell_at(std::max(a.x, b.x) + d, g.x0, g.cell, g.nx);
    const long j0 = cell_at(std::min(a.y, b.y) - d, g.y0, g.cell, g.ny);
    const long j1 = cell_at(std::max(a.y, b.y) + d, g.y0, g.cell, g.ny);
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) {
            char& c = g.covered[size_t(j * g.nx + i)];
            if (c) continue;
            const double px = g.x0 + (double(i) + 0.5) * g.cell - a.x, py = g.y0 + (double(j) + 0.5) * g.cell - a.y;
            const double t = len2 > 0.0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= d * d) c = 1;
        }
}

// How many open cells there are from cell (i0, j0) up to but not
// including (i1, j1).
long open_count(const cover_grid& g, long i0, long j0, long i1, long j1) {
    auto at = [&](long i, long j) { return g.open_below[size_t(j * (g.nx + 1) + i)]; };
    return at(i1, j1) - at(i0, j1) - at(i1, j0) + at(i0, j0);
}

// The distance from the piece from a to b to the box from (x0, y0) to
// (x1, y1): none where the piece enters it (the piece clipped to the box
// keeps some of it), else the least of its ends' distances to the box and
// the box's corners' distances to the piece.
double piece_to_box(tg_pnt a, tg_pnt b, double x0, double y0, double x1, double y1) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t0 = 0.0, t1 = 1.0;
    bool enters = true;
    for (const auto& [q, v] : {std::pair{a.x - x0, -dx}, {x1 - a.x, dx}, {a.y - y0, -dy}, {y1 - a.y, dy}}) {
        if (v == 0.0)
            enters = enters && q >= 0.0;
        else if (v < 0.0)
            t0 = std::max(t0, q / v);
        else
            t1 = std::min(t1, q / v);
    }
    if (enters && t0 <= t1) return 0.0;
    auto to_box = [&](tg_pnt p) {
        return std::hypot(std::max({x0 - p.x, 0.0, p.x - x1}), std::max({y0 - p.y, 0.0, p.y - y1}));
    };
    auto to_piece = [&](double px, double py) {
        const double t = len2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(px - a.x - t * dx, py - a.y - t * dy);
    };
    return std::min({to_box(a), to_box(b), to_piece(x0, y0), to_piece(x1, y0), to_piece(x0, y1), to_piece(x1, y1)});
}

// Whether the sweep of `d` about the piece from a to b meets an open cell.
bool open_near(const cover_grid& g, tg_pnt a, tg_pnt b, double d) {
    const long i0 = cell_at(std::min(a.x, b.x) - d, g.x0, g.cell, g.nx);
    const long i1 = cell_at(std::max(a.x, b.x) + d, g.x0, g.cell, g.nx);
    const long j0 = cell_at(std::min(a.y, b.y) - d, g.y0, g.cell, g.ny);
    const long j1 = cell_at(std::max(a.y, b.y) + d, g.y0, g.cell, g.ny);
    if (open_count(g, i0, j0, i1 + 1, j1 + 1) == 0) return false;
    for (long j = j0; j <= j1; ++j) {
        if (open_count(g, i0, j, i1 + 1, j + 1) == 0) continue;
        for (long i = i0; i <= i1; ++i)
            if (g.open[size_t(j * g.nx + i)] &&
                piece_to_box(a, b, g.x0 + double(i) * g.cell, g.y0 + double(j) * g.cell,
                             g.x0 + double(i + 1) * g.cell, g.y0 + double(j + 1) * g.cell) <= d)
                return true;
    }
    return false;
}

// Visits the cells of a grid (origin x0, y0, cells `cell` wide, nx by ny)
// that `wanted(i, j)` asks for and that hold some of `region`: those its
// outline passes through (each edge's box of cells) and those whose centre
// lies inside it (by the crossings of each row's middle); the rest lie
// wholly outside it. A row is asked `block` cells at a time (i a multiple
// of it).
template <class Wanted, class Visit>
void cells_holding(const Paths& region, double x0, double y0, double cell, long nx, long ny, long block,
                   Wanted wanted, Visit visit) {
    std::vector<std::vector<double>> crossings(static_cast<size_t>(ny));
    for (const Path& p : region)
        for (size_t k = 0; k < p.size(); ++k) {
            const IntPoint &a = p[k], &b = p[(k + 1) % p.size()];
            const double ax = double(a.X), ay = double(a.Y), bx = double(b.X), by = double(b.Y);
            const long i0 = cell_at(std::min(ax, bx), x0, cell, nx), i1 = cell_at(std::max(ax, bx), x0, cell, nx);
            const long j0 = cell_at(std::min(ay, by), y0, cell, ny), j1 = cell_at(std::max(ay, by), y0, cell, ny);
            for (long j = j0; j <= j1; ++j) {
                for (long i = i0; i <= i1; ++i)
                    if (wanted(i - i % block, j)) visit(i, j);
                const double mid = y0 + (double(j) + 0.5) * cell;
                if ((ay < mid) != (by < mid)) crossings[size_t(j)].push_back(ax + (bx - ax) * (mid - ay) / (by - ay));
            }
        }
    for (long j = 0; j < ny; ++j) {
        std::vector<double>& xs = crossings[size_t(j)];
        std::sort(xs.begin(), xs.end());
        size_t next = 0;
        bool inside = false;
        for (long start = 0; start < nx; start += block) {
            if (!wanted(start, j)) continue;
            for (long i = start; i < std::min(start + block, nx); ++i) {
                const double mid = x0 + (double(i) + 0.5) * cell;
                while (next < xs.size() && xs[next] <= mid) inside = !inside, ++next;
                if (inside) visit(i, j);
            }
        }
    }
}

// Marks open the cells not marked that hold some of `reach`; the rest owe
// nothing.
void open_in_reach(cover_grid& g, const Paths& reach) {
    g.open.assign(g.covered.size(), 0);
    cells_holding(
        reach, g.x0, g.y0, g.cell, g.nx, g.ny, 1, [&](long i, long j) { return !g.covered[size_t(j * g.nx + i)]; },
        [&](long i, long j) { g.open[size_t(j * g.nx + i)] = 1; });
}

// The open cells counted up to each corner (open_below).
void count_open(cover_grid& g) {
    g.open_below.assign(size_t((g.nx + 1) * (g.ny + 1)), 0);
    for (long j = 0; j < g.ny; ++j)
        for (long i = 0; i < g.nx; ++i)
            g.open_below[size_t((j + 1) * (g.nx + 1) + i + 1)] = g.open_below[size_t(j * (g.nx + 1) + i + 1)] +
                                                                 g.open_below[size_t((j + 1) * (g.nx + 1) + i)] -
                                                                 g.open_below[size_t(j * (g.nx + 1) + i)] +
                                                                 (g.open[size_t(j * g.nx + i)] ? 1 : 0);
}

// At most this many finer cells across a cell.
constexpr long MAX_FINE = 12;

// Settles the open cells on a grid `fine` times finer: an open cell each of
// whose finer cells lies wholly within a run's reach `d` (its centre within
// `d` less half its diagonal) or holds none of `reach` (not touched by its
// outline, its centre outside) holds no floor owed outside the runs' reach,
// and is marked. The open cells are mostly those the outline of the floor
// owed crosses; a cell a quarter of the radius wide leaves them all open
// along the walls.
void settle_finely(cover_grid& g, const Paths& reach, const std::vector<std::vector<tg_pnt>>& points,
                   const std::vector<double>& reach_of, long fine) {
    const double fc = g.cell / double(fine);
    std::vector<long> slot(g.open.size(), -1);
    long slots = 0;
    for (size_t c = 0; c < g.open.size(); ++c)
        if (g.open[c]) slot[c] = slots++;
    if (slots == 0) return;
    const size_t per = size_t(fine * fine);
    // 0: holds none of the reach, 1: touched by its outline or inside it, 2: within a run's reach.
    std::vector<char> state(size_t(slots) * per, 0);
    const long fnx = g.nx * fine, fny = g.ny * fine;
    auto state_of = [&](long fi, long fj) -> char& {
        return state[size_t(slot[size_t((fj / fine) * g.nx + fi / fine)]) * per + size_t((fj % fine) * fine + fi % fine)];
    };
    cells_holding(
        reach, g.x0, g.y0, fc, fnx, fny, fine,
        [&](long i, long j) { return slot[size_t((j / fine) * g.nx + i / fine)] >= 0; },
        [&](long i, long j) { state_of(i, j) = 1; });
    // How many finer cells of each open cell hold some of the reach and are
    // not yet within a run's.
    std::vector<long> unsettled(size_t(slots), 0);
    for (long c = 0; c < slots; ++c)
        unsettled[size_t(c)] = long(std::count(state.begin() + long(size_t(c) * per), state.begin() + long(size_t(c + 1) * per), 1));
    const double half = fc * M_SQRT1_2;
    for (size_t r = 0; r < points.size(); ++r) {
        const double d = reach_of[r] - half;
        if (d <= 0.0) continue;
        const std::vector<tg_pnt>& p = points[r];
        for (size_t k = 0; k < p.size(); ++k) {
            const tg_pnt a = p[k], b = p[std::min(k + 1, p.size() - 1)];
            const long ci0 = cell_at(std::min(a.x, b.x) - d, g.x0, g.cell, g.nx);
            const long ci1 = cell_at(std::max(a.x, b.x) + d, g.x0, g.cell, g.nx);
            const long cj0 = cell_at(std::min(a.y, b.y) - d, g.y0, g.cell, g.ny);
            const long cj1 = cell_at(std::max(a.y, b.y) + d, g.y0, g.cell, g.ny);
            if (open_count(g, ci0, cj0, ci1 + 1, cj1 + 1) == 0) continue;
            const long i0 = cell_at(std::min(a.x, b.x) - d, g.x0, fc, fnx), i1 = cell_at(std::max(a.x, b.x) + d, g.x0, fc, fnx);
            const long j0 = cell_at(std::min(a.y, b.y) - d, g.y0, fc, fny), j1 = cell_at(std::max(a.y, b.y) + d, g.y0, fc, fny);
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            for (long cj = cj0; cj <= cj1; ++cj)
                for (long ci = ci0; ci <= ci1; ++ci) {
                    const long c = slot[size_t(cj * g.nx + ci)];
                    if (c < 0 || unsettled[size_t(c)] == 0) continue;
                    // Past the reach of the cell's middle by more than half its diagonal.
                    const double mx = g.x0 + (double(ci) + 0.5) * g.cell - a.x, my = g.y0 + (double(cj) + 0.5) * g.cell - a.y;
                    const double tm = len2 > 0.0 ? std::clamp((mx * dx + my * dy) / len2, 0.0, 1.0) : 0.0;
                    const double reach_cell = d + g.cell * M_SQRT1_2;
                    if ((mx - tm * dx) * (mx - tm * dx) + (my - tm * dy) * (my - tm * dy) > reach_cell * reach_cell) continue;
                    for (long j = std::max(j0, cj * fine); j <= std::min(j1, cj * fine + fine - 1); ++j)
                        for (long i = std::max(i0, ci * fine); i <= std::min(i1, ci * fine + fine - 1); ++i) {
                            char& st = state[size_t(c) * per + size_t((j - cj * fine) * fine + i - ci * fine)];
                            if (st != 1) continue;
                            const double px = g.x0 + (double(i) + 0.5) * fc - a.x, py = g.y0 + (double(j) + 0.5) * fc - a.y;
                            const double t = len2 > 0.0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                            const double ex = px - t * dx, ey = py - t * dy;
                            if (ex * ex + ey * ey <= d * d) st = 2, --unsettled[size_t(c)];
                        }
                }
        }
    }
    for (size_t c = 0; c < g.open.size(); ++c)
        if (slot[c] >= 0 && unsettled[size_t(slot[c])] == 0) g.open[c] = 0, g.covered[c] = 1;
}

// The grid over `reach` of the thinned runs (each with its radius), its
// cells' centres `margin` more than half a diagonal inside their radii:
// none when the cells would be no smaller than a quarter of the smallest.
// Where `fine_within` is given, the open cells are settled on a finer grid
// whose cells' diagonals are no longer than it.
cover_grid covered_by(const Paths& reach, const std::vector<std::pair<Path, double>>& thin, double margin_units,
                      double fine_within = 0.0) {
    cover_grid g;
    if (reach.empty() || thin.empty()) return g;
    double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300, smallest = 1e300;
    for (const Path& p : reach)
        for (const IntPoint& q : p)
            lo_x = std::min(lo_x, double(q.X)), hi_x = std::max(hi_x, double(q.X)),
            lo_y = std::min(lo_y, double(q.Y)), hi_y = std::max(hi_y, double(q.Y));
    for (const auto& run : thin) smallest = std::min(smallest, run.second);
    const double margin = margin_units * SCALE;
    const double cell = std::max(smallest * SCALE / 4, std::sqrt((hi_x - lo_x) * (hi_y - lo_y) / MAX_CELLS));
    if (!(cell > 0.0) || smallest * SCALE - margin <= cell) return g;
    g.x0 = lo_x, g.y0 = lo_y, g.cell = cell;
    g.nx = long(std::ceil((hi_x - lo_x) / cell)) + 1, g.ny = long(std::ceil((hi_y - lo_y) / cell)) + 1;
    g.covered.assign(size_t(g.nx * g.ny), 0);
    std::vector<std::vector<tg_pnt>> points;
    std::vector<double> reach_of;
    for (const auto& run : thin) {
        points.push_back(unrepeated(run.first));
        reach_of.push_back(run.second * SCALE - margin);
        const double d = reach_of.back() - cell * M_SQRT1_2;
        if (d <= 0.0) continue;
        const std::vector<tg_pnt>& p = points.back();
        for (size_t k = 0; k < p.size(); ++k) mark_near(g, p[k], p[std::min(k + 1, p.size() - 1)], d);
    }
    open_in_reach(g, reach);
    count_open(g);
    const long fine = fine_within > 0.0 ? long(std::ceil(cell * M_SQRT2 / (fine_within * SCALE))) : 0;
    if (fine > 1 && fine <= MAX_FINE) {
        settle_finely(g, reach, points, reach_of, fine);
        count_open(g);
    }
    return g;
}

// The marked cells as rectangles, a row's neighbours in one, united.
Paths covered_cells(const cover_grid& g) {
    Paths out;
    for (long j = 0; j < g.ny; ++j)
        for (long i = 0; i < g.nx;) {
            if (!g.covered[size_t(j * g.nx + i)]) {
                ++i;
                continue;
            }
            long end = i;
            while (end < g.nx && g.covered[size_t(j * g.nx + end)]) ++end;
            // Rounded alike on both sides of a cell's edge, so that rows
            // meet: half a grid unit is well within the margin's spare.
            const cInt x0 = cInt(std::llround(g.x0 + double(i) * g.cell)),
                       x1 = cInt(std::llround(g.x0 + double(end) * g.cell));
            const cInt y0 = cInt(std::llround(g.y0 + double(j) * g.cell)),
                       y1 = cInt(std::llround(g.y0 + double(j + 1) * g.cell));
            out.push_back(Path{IntPoint(x0, y0), IntPoint(x1, y0), IntPoint(x1, y1), IntPoint(x0, y1)});
            i = end;
        }
    return united(out);
}

// A thinned run's points, its band's half width and its sweep's radius
// (grid units).
struct thin_run {
    std::vector<tg_pnt> p;
    double band, sweep;
};

// The bands of the stretches of a run whose sweep meets a cell the index
// leaves open within the floor owed (the rest sweep only marked cells and
// floor not owed); a run of one point is a plunge's disc. Leaving a band
// out only leaves more floor for the sweeps to measure.
void bands_near_open(const cover_grid& g, const thin_run& run, double chord, double turn_chord, Paths* out) {
    auto grid = [](tg_pnt a) { return IntPoint(cInt(std::llround(a.x)), cInt(std::llround(a.y))); };
    auto near = [&](tg_pnt a, tg_pnt c) { return g.covered.empty() || open_near(g, a, c, run.sweep); };
    const std::vector<tg_pnt>& p = run.p;
    if (p.size() == 1) {
        if (near(p[0], p[0])) out->push_back(band_of(Path{grid(p[0])}, run.band / SCALE, chord, turn_chord));
        return;
    }
    Path stretch;
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        if (near(p[k], p[k + 1])) {
            if (stretch.empty()) stretch.push_back(grid(p[k]));
            stretch.push_back(grid(p[k + 1]));
            if (k + 2 < p.size()) continue;
        }
        if (!stretch.empty()) out->push_back(band_of(stretch, run.band / SCALE, chord, turn_chord));
        stretch.clear();
    }
}

// Band points a difference takes at once.
constexpr size_t BAND_BATCH = 4096;

// What the runs' bands leave of the floor `reach`: each run thinned within
// `within` and banded at its radius and `grow` less that, so that the bands
// lie inside the cuts' sweeps grown by `grow`, their turns' outsides within
// `turn_chord`; taken in batches of a few thousand points (each difference
// then holds few bands that overlap one another). The cells the index
// marks are taken off first (those along the floor's outline settled on a
// finer grid), and only the stretches of the runs whose sweep meets a cell
// it leaves open within the floor owed are banded: a band elsewhere covers
// only marked cells or floor not owed. What is left is then no more than
// the bands leave, and still holds what the cuts' sweeps grown leave.
Paths left_by_bands(const Paths& reach, const std::vector<std::pair<Path, double>>& runs, double within,
                    double chord, double turn_chord, double tolerance, double grow) {
    std::vector<std::pair<Path, double>> thin;
    for (const auto& run : runs)
        if (run.second > within + chord) thin.push_back({thinned(run.first, within), run.second});
    // A marked cell lies within the radius and `grow` less half the
    // tolerance of the runs as flattened: a quarter inside their Clipper
    // sweeps grown, whose joins keep within a quarter, and inside the cuts'
    // grown, whose arcs' chords stand off them by no more.
    const cover_grid grid = covered_by(reach, thin, within + tolerance / 2 - grow, grow - within - tolerance / 2);
    // A cell the floor owed touches or holds is open unless marked: with
    // none open, the marked cells hold all of it.
    if (!grid.covered.empty() && open_count(grid, 0, 0, grid.nx, grid.ny) == 0) return {};
    Paths left = grid.covered.empty() ? reach : difference(reach, covered_cells(grid)), bands;
    size_t in_batch = 0;
    for (size_t k = 0; k < thin.size() && !left.empty(); ++k) {
        const size_t before = bands.size();
        bands_near_open(grid,
                        {unrepeated(thin[k].first), (thin[k].second - within + grow) * SCALE,
                         (thin[k].second + grow) * SCALE},
                        chord, turn_chord, &bands);
        for (size_t b = before; b < bands.size(); ++b) in_batch += bands[b].size();
        if (in_batch >= BAND_BATCH || k + 1 == thin.size()) {
            left = difference(left, bands);
            bands.clear();
            in_batch = 0;
        }
    }
    if (!bands.empty() && !left.empty()) left = difference(left, bands);
    return left;
}

// The area of what is left, and a point of its largest piece: none below
// a disc of the tolerance's radius (round-off).
floor_left area_left(const Paths& left, double tolerance) {
    floor_left f;
    double largest = 0.0;
    for (const Path& p : left) {
        const double a = ClipperLib::Area(p) / (SCALE * SCALE);
        f.area += a;
        if (a > largest && !p.empty()) largest = a, f.at = {double(p[0].X) / SCALE, double(p[0].Y) / SCALE};
    }
    if (f.area < tolerance * tolerance) f.area = 0.0;
    return f;
}

// The area of what is left once the slivers are dropped, and a point of
// its largest piece. Slivers go: along the walls (which may keep the
// tolerance more than the radius off), between flattened arcs, and the
// cusps where a ring's corner meets another's, narrower than a tenth of
// the radius.
floor_left measured(const Paths& left_raw, double reach_radius, double tolerance, double chord) {
    return area_left(offset(left_raw, -floor_sliver(reach_radius, tolerance), chord, ClipperLib::etClosedPolygon),
                     tolerance);
}

} // namespace

floor_left floor_uncut(const std::vector<floor_outline>& outlines, const std::vector<floor_cut>& cuts,
                       double reach_radius, double tolerance) {
    const double chord = tolerance / 4;
    const std::vector<flat_outline> flat = flat_outlines(outlines, chord);
    const Paths reach = guard_reach(outlines, flat, floor_of(flat), reach_radius, tolerance);
    // First with bands inside the cuts' sweeps, which need no union (their
    // runs long): what they leave holds what the cuts leave, so a floor
    // they clear the cuts clear. Only where they leave some is the floor
    // measured with the sweeps themselves. What the bands miss outside a
    // turn and round a run's ends is kept within a quarter of the slivers
    // the measure drops, and the runs are thinned within an eighth of them,
    // with the tolerance they keep inside the sweeps, so that a floor the
    // cuts clear is cleared by the bands too, with fewer points where the
    // runs turn, bend or end. The slivers are dropped before the bands are
    // taken off rather than after: what the cuts leave, eroded by the
    // slivers' width, is the floor owed eroded by it less the sweeps grown
    // by it, and a band or a marked cell within a sweep grown by it is
    // taken off. No sliver is then left along the walls to erode, and the
    // cells along them are mostly marked.
    const double sliver = floor_sliver(reach_radius, tolerance);
    const double turn_chord = std::max(tolerance / 2, sliver / 4);
    const floor_left quick =
        area_left(left_by_bands(offset(reach, -sliver, chord, ClipperLib::etClosedPolygon),
                                runs_of(cuts, chord, 16 * CHUNK), std::max(tolerance / 2, sliver / 8), turn_chord,
                                turn_chord, tolerance, sliver),
                  tolerance);
    if (quick.area == 0.0) return quick;
    return measured(left_by(reach, runs_of(cuts, chord), chord), reach_radius, tolerance, chord);
}

namespace {

// The polygons, each started at the left of its middle: a ring cut along
// one starts at the same place in either units.
std::vector<std::vector<tg_pnt>> polygons_of(const Paths& paths) {
    std::vector<std::vector<tg_pnt>> out;
    for (const Path& p : paths)
        if (p.size() >= 3) out.push_back(points_of(started_left_of_middle(p)));
    return out;
}

Paths paths_of(const std::vector<std::vector<tg_pnt>>& polygons) {
    Paths out;
    for (const std::vector<tg_pnt>& q : polygons) {
        Path p;
        for (const tg_pnt& at : q) p.push_back(grid_point(at.x, at.y));
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace

std::vector<std::vector<tg_pnt>> floor_fits(const std::vector<floor_outline>& outlines, double distance,
                                            double tolerance) {
    const double chord = tolerance / 4;
    return polygons_of(
        offset(floor_of(outlines, chord), -(distance + tolerance / 2), chord, ClipperLib::etClosedPolygon));
}

std::vector<std::vector<tg_pnt>> polygons_shrunk(const std::vector<std::vector<tg_pnt>>& polygons, double by,
                                                 double tolerance) {
    return polygons_of(offset(paths_of(polygons), -by, tolerance / 4, ClipperLib::etClosedPolygon));
}

floor_ring_steps floor_ring_start(const std::vector<floor_outline>& within, double step,
                                  const std::vector<std::vector<tg_pnt>>& fits, double tolerance) {
    const double chord = tolerance / 4;
    floor_ring_steps steps;
    steps.step = step;
    steps.tolerance = tolerance;
    steps.first = polygons_of(offset(floor_of(within, chord), -step, chord, ClipperLib::etClosedPolygon));
    steps.fits = fits;
    return steps;
}

std::vector<std::vector<tg_pnt>> floor_ring_level(const floor_ring_steps& steps, int level) {
    const double chord = steps.tolerance / 4;
    Paths in = paths_of(steps.first);
    if (level > 1) in = offset(in, -(level - 1) * steps.step, chord, ClipperLib::etClosedPolygon);
    ClipperLib::Clipper c;
    c.AddPaths(in, ClipperLib::ptSubject, true);
    c.AddPaths(paths_of(steps.fits), ClipperLib::ptClip, true);
    Paths region;
    c.Execute(ClipperLib::ctIntersection, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return polygons_of(region);
}

namespace {

// The narrow places of the floor where a tool centre of `radius` fits,
// but only nearer the walls than the radius and half the tolerance
// (`wide`, where it keeps that off): a passage the tool's width and a
// little more. Where the centre keeps the margin of the floor owed off,
// less a twentieth of the tolerance (the floor owed may be flattened on
// another grid), its joins within a quarter of the tolerance as the floor
// owed has them; less what lies within half the tolerance of `wide` (grown
// with mitred corners, so that the corners of both meet); what is thinner
// than a twenty-fifth of the tolerance is round-off and goes. Its outlines
// come no nearer the walls than the radius less a quarter of the
// tolerance.
Paths narrow_places(const Paths& floor, const Paths& wide, double radius, double tolerance) {
    const double fine = tolerance / 100;
    const Paths fit = offset(floor, -(radius + tolerance * (OWED_MARGIN - 1.0 / 20)), tolerance / 4,
                             ClipperLib::etClosedPolygon);
    ClipperLib::ClipperOffset grow(20.0, fine * SCALE);
    grow.AddPaths(wide, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    Paths grown;
    grow.Execute(grown, tolerance / 2 * SCALE);
    const Paths narrow = difference(fit, grown);
    if (narrow.empty()) return narrow;
    return offset(offset(narrow, -tolerance / 50, fine, ClipperLib::etClosedPolygon), tolerance / 50, fine,
                  ClipperLib::etClosedPolygon);
}

std::vector<std::vector<tg_pnt>> reach_paths(const std::vector<floor_outline>& outlines, double radius,
                                             double ring_radius, double finish_radius, double tolerance) {
    const double chord = tolerance / 4;
    const Paths floor = floor_of(outlines, chord);
    std::vector<std::vector<tg_pnt>> out;
    if (ring_radius <= 0.0) {
        // No ring at all: every outline of where the tool centre fits, the
        // chords of its arcs within the tolerance of the radius.
        for (const Path& p : offset(floor, -radius, chord, ClipperLib::etClosedPolygon)) {
            if (p.empty()) continue;
            out.push_back(points_of(started_left_of_middle(p)));
            out.back().push_back(out.back().front());
        }
        return out;
    }
    // What the rings (their centres kept `ring_radius` off the outlines)
    // and the finish band leave of the tool's reach.
    Paths covered = offset(offset(floor, -ring_radius, chord, ClipperLib::etClosedPolygon), radius, chord,
                           ClipperLib::etClosedPolygon);
    if (finish_radius > 0.0) {
        const Paths band = difference(opened(floor, finish_radius, chord),
                                      offset(floor, -(2 * finish_radius - tolerance), chord,
                                             ClipperLib::etClosedPolygon));
        covered = clipped(covered, band, ClipperLib::ctUnion);
    }
    // The allowance the finish tool does not take is left however narrow:
    // only what is within the tolerance goes.
    const double sliver = tolerance;
    const Paths left = offset(difference(owed_reach(floor, radius, tolerance), covered), -sliver, chord,
                              ClipperLib::etClosedPolygon);
    if (left.empty()) return out;
    // The outlines of where the centre keeps the radius and half the
    // tolerance off the floor's, and of the narrow places it gets into only
    // nearer than that, as far as its disc reaches into what is left.
    const Paths zone = offset(left, radius + sliver + tolerance, chord, ClipperLib::etClosedPolygon);
    const Paths wide = offset(floor, -(radius + tolerance / 2), chord, ClipperLib::etClosedPolygon);
    Paths wide_and_narrow = wide, narrow = narrow_places(floor, wide, radius, tolerance);
    wide_and_narrow.insert(wide_and_narrow.end(), narrow.begin(), narrow.end());
    Paths outlines_open;
    for (const Path& q : wide_and_narrow) {
        if (q.empty()) continue;
        Path p = started_left_of_middle(q);
        p.push_back(p.front());
        outlines_open.push_back(std::move(p));
    }
    ClipperLib::Clipper c;
    c.AddPaths(outlines_open, ClipperLib::ptSubject, false);
    c.AddPaths(zone, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    Paths pieces;
    ClipperLib::OpenPathsFromPolyTree(tree, pieces);
    // A stretch across an outline's start comes as two pieces: one path.
    for (size_t k = 0; k < pieces.size(); ++k)
        for (size_t j = 0; j < pieces.size(); ++j)
            if (j != k && !pieces[k].empty() && !pieces[j].empty() && pieces[k].back() == pieces[j].front()) {
                pieces[k].insert(pieces[k].end(), pieces[j].begin() + 1, pieces[j].end());
                pieces[j].clear();
            }
    for (const Path& p : pieces)
        if (!p.empty()) out.push_back(points_of(p));
    return out;
}

} // namespace

std::vector<std::vector<tg_pnt>> floor_reach_paths(const std::vector<floor_outline>& outlines, double radius,
                                                   double ring_radius, double finish_radius, double tolerance,
                                                   double inch) {
    if (inch == 1.0 || !(inch > 0.0)) return reach_paths(outlines, radius, ring_radius, finish_radius, tolerance);
    // Worked out in inches: the polygons' grid and their round-off are then
    // the same in either units.
    std::vector<floor_outline> in_inches = outlines;
    for (floor_outline& o : in_inches)
        for (tg_path_piece& p : o.pieces)
            for (tg_pnt* at : {&p.start, &p.end, &p.centre}) at->x /= inch, at->y /= inch;
    std::vector<std::vector<tg_pnt>> paths =
        reach_paths(in_inches, radius / inch, ring_radius / inch, finish_radius / inch, tolerance / inch);
    for (std::vector<tg_pnt>& path : paths)
        for (tg_pnt& at : path) at.x *= inch, at.y *= inch;
    return paths;
}

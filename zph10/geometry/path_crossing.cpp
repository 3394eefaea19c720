// Where a chain of lines and arcs crosses itself, found by sweeping the
// pieces' boxes along X: only pieces whose boxes overlap are measured.
#include "zph10/geometry/path_crossing.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr double TURN = 6.283185307179586;
// The least sine of the angle two pieces cross at: flatter, they touch.
constexpr double LEAST_SINE = 1e-3;

struct piece_box {
    double x0, y0, x1, y1;
};

double cross(tg_pnt a, tg_pnt b) {
    return a.x * b.y - a.y * b.x;
}
tg_pnt minus(tg_pnt a, tg_pnt b) {
    return {a.x - b.x, a.y - b.y};
}

// Measured from the start alone, so an end that lies a rounding off the circle does not alter the
// radius.
double radius_of(const tg_path_piece& p) {
    return std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
}
bool full_circle(const tg_path_piece& p) {
    return p.start.x == p.end.x && p.start.y == p.end.y;
}

double turned_to(const tg_path_piece& p, tg_pnt q) {
    return tg_arc_turned_to(p, q);
}

bool on_arc(const tg_path_piece& p, tg_pnt q) {
    if (full_circle(p)) return true;
    const double sweep = turned_to(p, p.end);
    // A sweep of 0 here means the ends differ but lie in the same direction from the centre; it
    // counts as a whole turn, so every q is on the arc.
    return turned_to(p, q) <= (sweep > 0.0 ? sweep : TURN);
}

// Whether q, a point of the piece's line or circle, lies on the piece.
bool on_piece(const tg_path_piece& p, tg_pnt q) {
    if (p.is_arc) return on_arc(p, q);
    const tg_pnt d = minus(p.end, p.start), f = minus(q, p.start);
    // The position of q along the piece, 0 at the start and 1 at the end. The division needs a
    // line of some length, which callers ensure through has_shape.
    const double t = (f.x * d.x + f.y * d.y) / (d.x * d.x + d.y * d.y);
    return t >= 0.0 && t <= 1.0;
}

// Starts from the box of the two ends and widens it by those extremes of the circle that the arc
// passes. A counterclockwise half circle from (1, 0) to (-1, 0) about the origin gains (0, 1),
// turned to at a quarter, but not (0, -1) at three quarters, so y runs from 0 to 1.
piece_box box_of(const tg_path_piece& p) {
    piece_box b{std::min(p.start.x, p.end.x), std::min(p.start.y, p.end.y), std::max(p.start.x, p.end.x),
                std::max(p.start.y, p.end.y)};
    if (!p.is_arc) return b;
    const double r = radius_of(p);
    const tg_pnt c = p.centre;
    for (const tg_pnt q : {tg_pnt{c.x + r, c.y}, tg_pnt{c.x, c.y + r}, tg_pnt{c.x - r, c.y}, tg_pnt{c.x, c.y - r}})
        if (on_arc(p, q)) {
            b.x0 = std::min(b.x0, q.x);
            b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x);
            b.y1 = std::max(b.y1, q.y);
        }
    return b;
}

// The unit direction of travel of the piece at q, a point of it.
tg_pnt direction_at(const tg_path_piece& p, tg_pnt q) {
    if (!p.is_arc) {
        const tg_pnt d = minus(p.end, p.start);
        const double len = std::hypot(d.x, d.y);
        return {d.x / len, d.y / len};
    }
    const tg_pnt r = minus(q, p.centre);
    const double len = std::hypot(r.x, r.y);
    return p.ccw ? tg_pnt{-r.y / len, r.x / len} : tg_pnt{r.y / len, -r.x / len};
}

// Whether a piece has a shape to cross: a line of some length, an arc of
// some radius.
bool has_shape(const tg_path_piece& p) {
    return p.is_arc ? radius_of(p) > 0.0 : p.start.x != p.end.x || p.start.y != p.end.y;
}

// Where the lines or circles of two pieces meet where they cut each other
// (a touch gives none): up to two points.
int meeting_points(const tg_path_piece& a, const tg_path_piece& b, tg_pnt out[2]) {
    if (!a.is_arc && !b.is_arc) {
        const tg_pnt d1 = minus(a.end, a.start), d2 = minus(b.end, b.start);
        const double den = cross(d1, d2);
        // Scaled by both lengths, the test is on the sine of the angle between the lines, whatever
        // their size. Written negated, it also turns away a NaN.
        if (!(std::fabs(den) > 1e-12 * std::hypot(d1.x, d1.y) * std::hypot(d2.x, d2.y))) return 0;
        // For a from (0, 0) to (4, 0) and b from (1, -1) to (1, 1), den is 8 and t is 2 / 8,
        // giving (1, 0). t may fall outside 0 to 1; callers test that with on_piece.
        const double t = cross(minus(b.start, a.start), d2) / den;
        out[0] = {a.start.x + t * d1.x, a.start.y + t * d1.y};
        return 1;
    }
    if (a.is_arc && b.is_arc) {
        const double r1 = radius_of(a), r2 = radius_of(b);
        const tg_pnt d = minus(b.centre, a.centre);
        const double dist = std::hypot(d.x, d.y);
        if (!(dist > 0.0) || dist >= r1 + r2 || dist <= std::fabs(r1 - r2)) return 0;
        // The distance from a's centre to the chord the circles share; h is half that chord. Two
        // radii of 5 with centres 6 apart give along 3 and h 4.
        const double along = (r1 * r1 - r2 * r2 + dist * dist) / (2.0 * dist);
        const double h2 = r1 * r1 - along * along;
        if (!(h2 > 0.0)) return 0;
        const double h = std::sqrt(h2);
        const tg_pnt mid{a.centre.x + d.x * along / dist, a.centre.y + d.y * along / dist};
        out[0] = {mid.x - d.y * h / dist, mid.y + d.x * h / dist};
        out[1] = {mid.x + d.y * h / dist, mid.y - d.x * h / dist};
        return 2;
    }
    const tg_path_piece& line = a.is_arc ? b : a;
    const tg_path_piece& arc = a.is_arc ? a : b;
    const tg_pnt d = minus(line.end, line.start), f = minus(line.start, arc.centre);
    const double dd = d.x * d.x + d.y * d.y;
    const double t0 = -(f.x * d.x + f.y * d.y) / dd;
    const tg_pnt foot{line.start.x + t0 * d.x, line.start.y + t0 * d.y};
    const double r = radius_of(arc);
    const double h2 = r * r - ((foot.x - arc.centre.x) * (foot.x - arc.centre.x) +
                               (foot.y - arc.centre.y) * (foot.y - arc.centre.y));
    if (!(h2 > 0.0)) return 0;
    const double k = std::sqrt(h2 / dd);
    out[0] = {foot.x - k * d.x, foot.y - k * d.y};
    out[1] = {foot.x + k * d.x, foot.y + k * d.y};
    return 2;
}

bool near_an_end(const tg_path_piece& p, tg_pnt q, double tolerance) {
    return std::hypot(q.x - p.start.x, q.y - p.start.y) <= tolerance ||
           std::hypot(q.x - p.end.x, q.y - p.end.y) <= tolerance;
}

bool pieces_cross(const tg_path_piece& a, const tg_path_piece& b, double tolerance) {
    if (!has_shape(a) || !has_shape(b)) return false;
    tg_pnt at[2];
    const int n = meeting_points(a, b, at);
    for (int i = 0; i < n; ++i) {
        const tg_pnt q = at[i];
        // Neighbours in the chain share an end, and without this a corner between them would count
        // as a crossing.
        if (near_an_end(a, q, tolerance) || near_an_end(b, q, tolerance)) continue;
        if (!on_piece(a, q) || !on_piece(b, q)) continue;
        // The cross product of two unit directions is the sine of the angle between them; its sign
        // only tells which side, so it is dropped.
        if (std::fabs(cross(direction_at(a, q), direction_at(b, q))) > LEAST_SINE) return true;
    }
    return false;
}

} // namespace

double tg_arc_turned_to(const tg_path_piece& p, tg_pnt q) {
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a = std::atan2(q.y - p.centre.y, q.x - p.centre.x);
    double t = p.ccw ? a - a0 : a0 - a;
    // The difference of two atan2 angles can be negative: clockwise from angle 0 to a quarter turn
    // gives -pi/2, which becomes 3 pi/2. A tiny negative can round up to TURN itself, which the
    // second loop brings back to 0.
    while (t < 0.0)
        t += TURN;
    while (t >= TURN)
        t -= TURN;
    return t;
}

// Unlike pieces_cross, this applies no end tolerance and no least angle, so a point at an end can
// be reported.
int tg_pieces_meet(const tg_path_piece& a, const tg_path_piece& b, tg_pnt out[2]) {
    if (!has_shape(a) || !has_shape(b)) return 0;
    tg_pnt at[2];
    const int n = meeting_points(a, b, at);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (on_piece(a, at[i]) && on_piece(b, at[i])) out[kept++] = at[i];
    return kept;
}

size_t tg_first_self_crossing(const tg_path_piece* pieces, size_t n, double tolerance, size_t budget) {
    std::vector<piece_box> boxes(n);
    for (size_t i = 0; i < n; ++i)
        boxes[i] = box_of(pieces[i]);
    std::vector<size_t> by_x(n);
    std::iota(by_x.begin(), by_x.end(), size_t{0});
    // With the boxes in order of their left edges, the inner loop can stop at the first one that
    // starts beyond bi.x1.
    std::sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; });
    size_t first = n, looked = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = by_x[k];
        const piece_box& bi = boxes[i];
        for (size_t m = k + 1; m < n && boxes[by_x[m]].x0 <= bi.x1; ++m) {
            // Pairs overlapping in X count even if their Y ranges are apart. Giving up also
            // discards a crossing already found, since an earlier one might remain unseen.
            if (++looked > budget) return n;
            const size_t j = by_x[m];
            const piece_box& bj = boxes[j];
            if (bj.y0 > bi.y1 || bi.y0 > bj.y1) continue;
            const size_t later = std::max(i, j);
            // Pairs come in X order, not chain order, so the search goes on after a hit and skips
            // pairs that cannot lower it: crossings of 2 with 7 and 3 with 5 give 5.
            if (later >= first) continue;
            if (pieces_cross(pieces[i], pieces[j], tolerance)) first = later;
        }
    }
    return first;
}

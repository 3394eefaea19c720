// Exact distances between lines and arcs, and a grid over the walls' boxes
// so that each path piece is measured only against the walls near it.
//
// Two pieces that do not cross come nearest either at an end of one of them
// or at a pair of inner points whose joining line is normal to both; for a
// line and an arc that pair lies on the normal through the arc's centre, for
// two arcs on the line through both centres. Measuring those few candidates
// exactly gives the exact distance.
#include "zph10/geometry/path_clearance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr double TWO_PI = 6.283185307179586476925;
constexpr double FAR_AWAY = std::numeric_limits<double>::max();

struct pc_box {
    double x0, y0, x1, y1;
};

// A piece in the form the measures use: a segment a-b, or an arc of radius r
// round c running counterclockwise from angle a0 through sweep (2 pi for a
// full circle), written from a to b. A long run holds hundreds of
// thousands of these, so what a few operations give back, always the same
// way, is not stored: the span's ends (pc_end0, pc_end1).
struct pc_shape {
    tg_pnt a, b;
    tg_pnt c;
    double r, a0, sweep;
    tg_pnt u0, u1; // arcs: the unit directions of the span's ends from the centre
    pc_box box;
    bool arc;
};

// The ends of the piece: a segment's a and b, an arc's span's ends on its
// circle (counterclockwise first).
tg_pnt pc_end0(const pc_shape& s) {
    return s.arc ? tg_pnt{s.c.x + s.r * s.u0.x, s.c.y + s.r * s.u0.y} : s.a;
}
tg_pnt pc_end1(const pc_shape& s) {
    return s.arc ? tg_pnt{s.c.x + s.r * s.u1.x, s.c.y + s.r * s.u1.y} : s.b;
}

// The length of (dx, dy). Along an axis it is the other component's size
// (exactly so). Elsewhere the square root of the sum of squares, within an
// ulp or two of hypot and several times as fast (the measures take tens of
// millions); hypot itself where a square would overflow or lose digits
// below the normal range.
double pc_hypot(double dx, double dy) {
    if (dx == 0.0) return std::fabs(dy);
    if (dy == 0.0) return std::fabs(dx);
    const double sum = dx * dx + dy * dy;
    if (sum > 1e-290 && sum < 1e290) return std::sqrt(sum);
    return std::hypot(dx, dy);
}

double pc_dist(tg_pnt p, tg_pnt q) {
    return pc_hypot(p.x - q.x, p.y - q.y);
}

double pc_cross(tg_pnt o, tg_pnt p, tg_pnt q) {
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

// Angle turned counterclockwise from `from` to `to`, in [0, 2 pi). Below
// a turn either way the remainder is the difference itself.
double pc_turn(double from, double to) {
    double t = to - from;
    if (!(std::fabs(t) < TWO_PI)) t = std::fmod(t, TWO_PI);
    if (t < 0.0) t += TWO_PI;
    return t;
}

bool pc_angle_in_span(const pc_shape& s, double angle) {
    return s.sweep >= TWO_PI || pc_turn(s.a0, angle) <= s.sweep;
}

// Whether the direction (vx, vy) from the arc's centre, of length d > 0,
// lies in the arc's span. Where it lies plainly in or out of it (farther
// than a billionth of a radian from the span's ends) the ends' directions
// say so; near an end its angle decides, as pc_angle_in_span does.
bool pc_direction_in_span(const pc_shape& s, double vx, double vy, double d) {
    if (s.sweep >= TWO_PI) return true;
    const double eps = 1e-9 * d;
    const double past_start = s.u0.x * vy - s.u0.y * vx; // > 0: counterclockwise of the start
    const double before_end = vx * s.u1.y - vy * s.u1.x; // > 0: clockwise of the end
    if (s.sweep <= TWO_PI / 2.0) {
        if (past_start > eps && before_end > eps) return true;
        if (past_start < -eps || before_end < -eps) return false;
    } else {
        if (past_start > eps || before_end > eps) return true;
        if (past_start < -eps && before_end < -eps) return false;
    }
    return pc_turn(s.a0, std::atan2(vy, vx)) <= s.sweep;
}

tg_pnt pc_on_circle(const pc_shape& s, double angle) {
    return {s.c.x + s.r * std::cos(angle), s.c.y + s.r * std::sin(angle)};
}

// The box of an arc: its ends and the circle's extremes inside its span.
pc_box pc_arc_box(const pc_shape* s) {
    const tg_pnt p0 = pc_end0(*s), p1 = pc_end1(*s);
    pc_box b = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
    for (int q = 0; q < 4; ++q) {
        const double angle = q * (TWO_PI / 4.0);
        if (!pc_angle_in_span(*s, angle)) continue;
        const tg_pnt e = pc_on_circle(*s, angle);
        b.x0 = std::min(b.x0, e.x);
        b.y0 = std::min(b.y0, e.y);
        b.x1 = std::max(b.x1, e.x);
        b.y1 = std::max(b.y1, e.y);
    }
    return b;
}

// The piece's box: a line's ends, or an arc's box grown to hold its end as
// written, which may lie a rounding off the circle.
pc_box pc_shape_box(const pc_shape& s) {
    if (!s.arc) return {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
    const pc_box b = pc_arc_box(&s);
    return {std::min(b.x0, s.b.x), std::min(b.y0, s.b.y), std::max(b.x1, s.b.x), std::max(b.y1, s.b.y)};
}

pc_shape pc_make_shape(const tg_path_piece& piece) {
    pc_shape s{};
    s.arc = piece.is_arc;
    s.a = piece.start;
    s.b = piece.end;
    if (s.arc) {
        s.c = piece.centre;
        s.r = pc_dist(piece.start, piece.centre);
        const double start_angle = std::atan2(piece.start.y - s.c.y, piece.start.x - s.c.x);
        const double end_angle = std::atan2(piece.end.y - s.c.y, piece.end.x - s.c.x);
        const bool full = piece.start.x == piece.end.x && piece.start.y == piece.end.y;
        if (s.r == 0.0) {
            // An arc of no radius is its centre.
            s.arc = false;
            s.a = s.b = s.c;
        } else if (full) {
            s.a0 = start_angle;
            s.sweep = TWO_PI;
        } else if (piece.ccw) {
            s.a0 = start_angle;
            s.sweep = pc_turn(start_angle, end_angle);
        } else {
            // Clockwise from start to end is counterclockwise from end to start.
            s.a0 = end_angle;
            s.sweep = pc_turn(end_angle, start_angle);
        }
    }
    if (s.arc) {
        s.u0 = {std::cos(s.a0), std::sin(s.a0)};
        s.u1 = {std::cos(s.a0 + s.sweep), std::sin(s.a0 + s.sweep)};
    }
    s.box = pc_shape_box(s);
    return s;
}

// Shapes held compactly: each piece's ends and box, and an arc's centre,
// radius, span and the span's directions apart, so that a line takes well
// under half an arc's room; a long run's path and walls hold hundreds of
// thousands. The box is held in floats rounded outward: the measures read
// it only to pass pieces over that lie plainly far, which a box a hair
// larger does as well; the index lays its cells by the exact box
// (exact_box), so that it visits pieces as it would. Read by value, each
// shape comes back as it was put in, its box that hair larger.
struct pc_line_part {
    tg_pnt a, b;
    float x0, y0, x1, y1;
    uint32_t arc; // PC_LINE, PC_POINT_ARC, or the arc's index in `arcs`
};
struct pc_arc_part {
    tg_pnt c;
    double r, a0, sweep;
    tg_pnt u0, u1;
};
constexpr uint32_t PC_LINE = UINT32_MAX;
// An arc of no radius, held as the point of its centre (pc_make_shape).
constexpr uint32_t PC_POINT_ARC = UINT32_MAX - 1;

struct pc_shape_list {
    lp_vector<pc_line_part> items;
    lp_vector<pc_arc_part> arcs;

    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    void reserve(size_t n, size_t n_arcs) {
        items.reserve(n);
        arcs.reserve(n_arcs);
    }
    void push_back(const pc_shape& s) {
        uint32_t arc = PC_LINE;
        if (s.arc) {
            arc = static_cast<uint32_t>(arcs.size());
            arcs.push_back({s.c, s.r, s.a0, s.sweep, s.u0, s.u1});
        } else if (s.c.x != 0.0 || s.c.y != 0.0 || std::signbit(s.c.x) || std::signbit(s.c.y)) {
            arc = PC_POINT_ARC;
        }
        items.push_back({s.a, s.b, tg_float_below(s.box.x0), tg_float_below(s.box.y0), tg_float_above(s.box.x1),
                         tg_float_above(s.box.y1), arc});
    }
    pc_box box(size_t i) const {
        const pc_line_part& l = items[i];
        return {l.x0, l.y0, l.x1, l.y1};
    }
    // The box as pc_make_shape gave it.
    pc_box exact_box(size_t i) const {
        const pc_line_part& l = items[i];
        if (l.arc >= PC_POINT_ARC)
            return {std::min(l.a.x, l.b.x), std::min(l.a.y, l.b.y), std::max(l.a.x, l.b.x), std::max(l.a.y, l.b.y)};
        return pc_shape_box((*this)[i]);
    }
    pc_shape operator[](size_t i) const {
        const pc_line_part& l = items[i];
        pc_shape s{};
        s.a = l.a;
        s.b = l.b;
        s.box = box(i);
        if (l.arc == PC_POINT_ARC) {
            s.c = l.a;
        } else if (l.arc != PC_LINE) {
            const pc_arc_part& x = arcs[l.arc];
            s.arc = true;
            s.c = x.c;
            s.r = x.r;
            s.a0 = x.a0;
            s.sweep = x.sweep;
            s.u0 = x.u0;
            s.u1 = x.u1;
        }
        return s;
    }
};

// Distance from p to the piece; *q gets the piece's point nearest p.
double pc_point_distance(const pc_shape& s, tg_pnt p, tg_pnt* q) {
    if (!s.arc) {
        const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        *q = {s.a.x + t * dx, s.a.y + t * dy};
        return pc_dist(p, *q);
    }
    const double d = pc_dist(p, s.c);
    if (d > 0.0) {
        if (pc_direction_in_span(s, p.x - s.c.x, p.y - s.c.y, d)) {
            *q = {s.c.x + (p.x - s.c.x) * s.r / d, s.c.y + (p.y - s.c.y) * s.r / d};
            return std::fabs(d - s.r);
        }
    } else {
        // At the centre every point of the arc is equally near.
        *q = pc_end0(s);
        return s.r;
    }
    const tg_pnt p0 = pc_end0(s), p1 = pc_end1(s);
    const double d0 = pc_dist(p, p0), d1 = pc_dist(p, p1);
    *q = d0 <= d1 ? p0 : p1;
    return std::min(d0, d1);
}

// The nearest pair found so far: its distance and the point on the first piece.
struct pc_best {
    double distance;
    tg_pnt at;
};

void pc_offer(pc_best* best, double distance, tg_pnt at) {
    if (distance < best->distance) *best = {distance, at};
}

// Offers the distance from p (a point of the first piece) to piece s.
void pc_offer_from_first(pc_best* best, tg_pnt p, const pc_shape& s) {
    tg_pnt q;
    pc_offer(best, pc_point_distance(s, p, &q), p);
}

// Offers the distance from q (a point of the second piece) to the first piece f.
void pc_offer_from_second(pc_best* best, tg_pnt q, const pc_shape& f) {
    tg_pnt p;
    const double d = pc_point_distance(f, q, &p);
    pc_offer(best, d, p);
}

// Points where the line through the segment meets the circle of the arc and
// that lie on both pieces: up to two, into `out`; how many.
int pc_line_arc_crossings(const pc_shape& seg, const pc_shape& arc, tg_pnt out[2]) {
    const double dx = seg.b.x - seg.a.x, dy = seg.b.y - seg.a.y;
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0.0) return 0;
    const double fx = seg.a.x - arc.c.x, fy = seg.a.y - arc.c.y;
    const double half_b = fx * dx + fy * dy;
    const double c = fx * fx + fy * fy - arc.r * arc.r;
    const double disc = half_b * half_b - len2 * c;
    if (disc < 0.0) return 0;
    const double root = std::sqrt(disc);
    int n = 0;
    for (const double t : {(-half_b - root) / len2, (-half_b + root) / len2}) {
        if (t < 0.0 || t > 1.0) continue;
        const tg_pnt p = {seg.a.x + t * dx, seg.a.y + t * dy};
        const double vx = p.x - arc.c.x, vy = p.y - arc.c.y, d = pc_hypot(vx, vy);
        if (d > 0.0 ? pc_direction_in_span(arc, vx, vy, d) : pc_angle_in_span(arc, std::atan2(vy, vx)))
            out[n++] = p;
    }
    return n;
}

// Crossing points of the two arcs' circles that lie on both arcs: up to
// two, into `out`; how many.
int pc_arc_arc_crossings(const pc_shape& f, const pc_shape& s, tg_pnt out[2]) {
    const double dx = s.c.x - f.c.x, dy = s.c.y - f.c.y;
    const double d = pc_hypot(dx, dy);
    if (d == 0.0 || d > f.r + s.r || d < std::fabs(f.r - s.r)) return 0;
    const double along = (d * d + f.r * f.r - s.r * s.r) / (2.0 * d);
    const double h = std::sqrt(std::max(0.0, f.r * f.r - along * along));
    const double mx = f.c.x + along * dx / d, my = f.c.y + along * dy / d;
    int n = 0;
    for (const double sign : {-1.0, 1.0}) {
        const tg_pnt p = {mx - sign * h * dy / d, my + sign * h * dx / d};
        if (pc_angle_in_span(f, std::atan2(p.y - f.c.y, p.x - f.c.x)) &&
            pc_angle_in_span(s, std::atan2(p.y - s.c.y, p.x - s.c.x)))
            out[n++] = p;
    }
    return n;
}

// Where two pieces cross: up to two points, into `out`; how many. Two
// segments along one line cross nowhere.
int pc_crossings(const pc_shape& f, const pc_shape& s, tg_pnt out[2]) {
    if (!f.arc && !s.arc) {
        const double c1 = pc_cross(f.a, f.b, s.a), c2 = pc_cross(f.a, f.b, s.b);
        const double c3 = pc_cross(s.a, s.b, f.a), c4 = pc_cross(s.a, s.b, f.b);
        if (!((c1 < 0.0 && c2 > 0.0) || (c1 > 0.0 && c2 < 0.0)) ||
            !((c3 < 0.0 && c4 > 0.0) || (c3 > 0.0 && c4 < 0.0)))
            return 0;
        const double t = c3 / (c3 - c4);
        out[0] = {f.a.x + t * (f.b.x - f.a.x), f.a.y + t * (f.b.y - f.a.y)};
        return 1;
    }
    if (!f.arc) return pc_line_arc_crossings(f, s, out);
    if (!s.arc) return pc_line_arc_crossings(s, f, out);
    return pc_arc_arc_crossings(f, s, out);
}

// Offers the arc's points on the normal to the segment's line through the
// arc's centre: where an arc's inner point comes nearest a line.
void pc_offer_arc_normal_points(pc_best* best, const pc_shape& arc, const pc_shape& seg,
                                bool arc_is_first) {
    const double dx = seg.b.x - seg.a.x, dy = seg.b.y - seg.a.y;
    const double len = pc_hypot(dx, dy);
    if (len == 0.0) return;
    const double nx = -dy / len, ny = dx / len;
    for (const double sign : {-1.0, 1.0}) {
        const tg_pnt p = {arc.c.x + sign * arc.r * nx, arc.c.y + sign * arc.r * ny};
        if (!pc_direction_in_span(arc, sign * nx, sign * ny, pc_hypot(nx, ny))) continue;
        if (arc_is_first)
            pc_offer_from_first(best, p, seg);
        else
            pc_offer_from_second(best, p, seg);
    }
}

// Offers the points of both arcs on the line through their centres.
void pc_offer_centre_line_points(pc_best* best, const pc_shape& f, const pc_shape& s) {
    const double dx = s.c.x - f.c.x, dy = s.c.y - f.c.y;
    const double d = pc_hypot(dx, dy);
    if (d == 0.0) return;
    const double ux = dx / d, uy = dy / d;
    for (const double sign : {-1.0, 1.0}) {
        const double angle = std::atan2(sign * uy, sign * ux);
        if (pc_angle_in_span(f, angle))
            pc_offer_from_first(best, {f.c.x + sign * f.r * ux, f.c.y + sign * f.r * uy}, s);
        if (pc_angle_in_span(s, angle))
            pc_offer_from_second(best, {s.c.x + sign * s.r * ux, s.c.y + sign * s.r * uy}, f);
    }
}

// Exact distance between two pieces; *at gets the point of f nearest s.
double pc_piece_distance(const pc_shape& f, const pc_shape& s, tg_pnt* at) {
    const tg_pnt f0 = pc_end0(f);
    pc_best best = {FAR_AWAY, f0};
    // Ends of each piece against the other (a full circle offers its start,
    // which settles two concentric circles).
    pc_offer_from_first(&best, f0, s);
    pc_offer_from_first(&best, pc_end1(f), s);
    pc_offer_from_second(&best, pc_end0(s), f);
    pc_offer_from_second(&best, pc_end1(s), f);
    // Where they cross, they are no distance apart.
    tg_pnt cross[2];
    if (pc_crossings(f, s, cross) > 0) pc_offer(&best, 0.0, cross[0]);
    if (!f.arc && s.arc)
        pc_offer_arc_normal_points(&best, s, f, false);
    else if (f.arc && !s.arc)
        pc_offer_arc_normal_points(&best, f, s, true);
    else if (f.arc && s.arc)
        pc_offer_centre_line_points(&best, f, s);
    *at = best.at;
    return best.distance;
}

double pc_box_gap(const pc_box& a, const pc_box& b) {
    const double gx = std::max({0.0, a.x0 - b.x1, b.x0 - a.x1});
    const double gy = std::max({0.0, a.y0 - b.y1, b.y0 - a.y1});
    return pc_hypot(gx, gy);
}

// Whether pc_box_gap(a, b) passes limit (or, with or_equal, reaches it). A
// gap plainly past it along one axis needs no hypot: the hypot is at least
// the larger component.
// Inlined: the index asks it of every run and wall near a query.
[[gnu::always_inline]] inline bool pc_box_gap_past(const pc_box& a, const pc_box& b, double limit,
                                                   bool or_equal) {
    const double gx = std::max({0.0, a.x0 - b.x1, b.x0 - a.x1});
    const double gy = std::max({0.0, a.y0 - b.y1, b.y0 - a.y1});
    if (std::max(gx, gy) > limit * (1.0 + 1e-9)) return true;
    if (gx == 0.0 || gy == 0.0) return or_equal ? gx + gy >= limit : gx + gy > limit;
    // The squares decide unless they lie within rounding of the limit's.
    const double sq = gx * gx + gy * gy, lim_sq = limit * limit;
    if (limit > 1e-100 && sq > lim_sq * (1.0 + 1e-9)) return true;
    if (limit > 1e-100 && sq < lim_sq * (1.0 - 1e-9)) return false;
    const double gap = pc_hypot(gx, gy);
    return or_equal ? gap >= limit : gap > limit;
}

// A disc holding a piece: its box's centre and half the box's diagonal.
struct pc_box_disc {
    tg_pnt mid;
    double half;
};

pc_box_disc pc_disc_of(const pc_box& b) {
    return {{0.5 * (b.x0 + b.x1), 0.5 * (b.y0 + b.y1)}, 0.5 * std::hypot(b.x1 - b.x0, b.y1 - b.y0)};
}

// A lower bound of the distance between a piece and the wall: the
// distance of the centre of the piece's box disc from the wall, less the
// disc's radius. Cheaper than the exact distance, and enough where a piece
// lies plainly far from a wall.
double pc_least_distance(const pc_box_disc& piece, const pc_shape& wall) {
    tg_pnt q;
    return pc_point_distance(wall, piece.mid, &q) - piece.half;
}

// Whether two pieces lie plainly farther apart than limit. An arc of at
// most a half turn lies within its sagitta of its chord, so each piece is
// read as its chord with the limit grown by the sagittas: the chords cross
// neither the other's line and each of the four candidates of their exact
// distance (an end of one against the other) is, by its square, past the
// grown limit's square with room for rounding. False when not plain: the
// exact distance decides then.
bool pc_plainly_apart(const pc_shape& f, const pc_shape& s, double limit) {
    if (!(limit > 1e-100)) return false;
    double grown = limit;
    for (const pc_shape* x : {&f, &s})
        if (x->arc) {
            if (!(x->sweep <= TWO_PI / 2.0)) return false;
            // The sagitta r (1 - cos(sweep / 2)) from the half chord h =
            // sin(sweep / 2) of the span's unit ends, as r h^2 / (1 + sqrt(1 - h^2)):
            // no cosine (this runs for every pair near an arc) and no
            // cancellation for a small sweep.
            const double hx = 0.5 * (x->u1.x - x->u0.x), hy = 0.5 * (x->u1.y - x->u0.y);
            const double h2 = std::min(1.0, hx * hx + hy * hy);
            grown += x->r * h2 / (1.0 + std::sqrt(1.0 - h2));
        }
    const tg_pnt fa = pc_end0(f), fb = pc_end1(f), sa = pc_end0(s), sb = pc_end1(s);
    const double c1 = pc_cross(fa, fb, sa), c2 = pc_cross(fa, fb, sb);
    const double c3 = pc_cross(sa, sb, fa), c4 = pc_cross(sa, sb, fb);
    if (!(c1 > 0.0 && c2 > 0.0) && !(c1 < 0.0 && c2 < 0.0) && !(c3 > 0.0 && c4 > 0.0) &&
        !(c3 < 0.0 && c4 < 0.0))
        return false;
    const double past = grown * grown * (1.0 + 1e-9);
    auto far_from = [&](tg_pnt p, tg_pnt a, tg_pnt b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
        return ex * ex + ey * ey > past;
    };
    return far_from(fa, sa, sb) && far_from(fb, sa, sb) && far_from(sa, fa, fb) && far_from(sb, fa, fb);
}

// Walls listed in one cell that follow one another in their order (up to
// PC_RUN_WALLS of them), with a box holding theirs: a query whose reach
// ends short of the run's box ends short of each of its walls' boxes, so
// the run is passed over whole. A contour's walls come in such runs, and a
// query near a contour then looks at a few runs instead of every wall of
// its cells.
struct pc_cell_run {
    float x0, y0, x1, y1; // the box, rounded outward: it only passes runs over
    uint32_t first, count;
};


constexpr uint32_t PC_RUN_WALLS = 8;

// No query yet has measured the wall.
constexpr uint32_t PC_NOT_SEEN = UINT32_MAX;

// A uniform grid over the walls' boxes: each cell lists the walls whose box
// touches it, in their order, as runs.
struct pc_wall_grid {
    pc_shape_list walls;
    lp_vector<double> z_low, z_high; // per wall, when heights are judged
    lp_vector<double> z_top;         // per wall: the height it stands to (none: the stock's top)
    double x0 = 0, y0 = 0, cell = 1;
    long nx = 1, ny = 1;
    lp_vector<uint32_t> first; // cell i's runs are runs[first[i] .. first[i+1])
    lp_vector<pc_cell_run> runs;
    lp_vector<uint32_t> seen; // per wall: the last query that measured it
    uint32_t query = 0;
};

// The cell column (or row) holding coordinate v, clamped to the grid.
long pc_cell_of(double v, double origin, double cell, long n) {
    // Between the ends the floor of a positive quotient is its integer part.
    const double q = (v - origin) / cell;
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<long>(q);
}

void pc_cell_range(const pc_wall_grid& g, const pc_box& b, long* i0, long* j0, long* i1,
                   long* j1) {
    *i0 = pc_cell_of(b.x0, g.x0, g.cell, g.nx);
    *i1 = pc_cell_of(b.x1, g.x0, g.cell, g.nx);
    *j0 = pc_cell_of(b.y0, g.y0, g.cell, g.ny);
    *j1 = pc_cell_of(b.y1, g.y0, g.cell, g.ny);
}

// Indexes the shapes already in g->walls; cells are at least min_cell wide.
void pc_index_walls(pc_wall_grid* g, double min_cell) {
    const size_t n_walls = g->walls.size();
    pc_box all = {FAR_AWAY, FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    double sizes = 0.0;
    for (size_t i = 0; i < n_walls; ++i) {
        const pc_box b = g->walls.exact_box(i);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
        sizes += std::max(b.x1 - b.x0, b.y1 - b.y0);
    }
    // Cells about as large as a typical wall, and about as many as walls.
    const double width = all.x1 - all.x0, height = all.y1 - all.y0;
    const double by_count = std::sqrt(std::max(width * height, 0.0) / static_cast<double>(n_walls));
    g->cell = std::max({sizes / static_cast<double>(n_walls), by_count, 1e-9, min_cell,
                        std::max(width, height) / 4096.0});
    g->x0 = all.x0;
    g->y0 = all.y0;
    g->nx = static_cast<long>(width / g->cell) + 1;
    g->ny = static_cast<long>(height / g->cell) + 1;
    const size_t n_cells = static_cast<size_t>(g->nx * g->ny);
    // Count each cell's walls, then place them in their order (a compressed
    // cell list), then gather each cell's into runs.
    lp_vector<uint32_t> at(n_cells + 1, 0), items;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> fill;
        if (pass == 1) {
            for (size_t c = 0; c < n_cells; ++c)
                at[c + 1] += at[c];
            items.resize(at[n_cells]);
            fill.assign(at.begin(), at.end() - 1);
        }
        for (size_t w = 0; w < n_walls; ++w) {
            long i0, j0, i1, j1;
            pc_cell_range(*g, g->walls.exact_box(w), &i0, &j0, &i1, &j1);
            for (long j = j0; j <= j1; ++j)
                for (long i = i0; i <= i1; ++i) {
                    const size_t c = static_cast<size_t>(j * g->nx + i);
                    if (pass == 0)
                        ++at[c + 1];
                    else
                        items[fill[c]++] = static_cast<uint32_t>(w);
                }
        }
    }
    g->first.assign(n_cells + 1, 0);
    g->runs.clear();
    g->runs.reserve(items.size() / 2 + 1);
    for (size_t c = 0; c < n_cells; ++c) {
        g->first[c] = static_cast<uint32_t>(g->runs.size());
        for (uint32_t k = at[c]; k < at[c + 1]; ++k) {
            const uint32_t w = items[k];
            const pc_box b = g->walls.box(w);
            if (g->runs.size() > g->first[c]) {
                pc_cell_run& run = g->runs.back();
                if (run.first + run.count == w && run.count < PC_RUN_WALLS) {
                    run.x0 = std::min(run.x0, tg_float_below(b.x0));
                    run.y0 = std::min(run.y0, tg_float_below(b.y0));
                    run.x1 = std::max(run.x1, tg_float_above(b.x1));
                    run.y1 = std::max(run.y1, tg_float_above(b.y1));
                    ++run.count;
                    continue;
                }
            }
            g->runs.push_back({tg_float_below(b.x0), tg_float_below(b.y0), tg_float_above(b.x1), tg_float_above(b.y1), w, 1});
        }
    }
    g->first[n_cells] = static_cast<uint32_t>(g->runs.size());
    g->seen.assign(n_walls, PC_NOT_SEEN);
}

void pc_build_grid(const tg_path_piece* walls, size_t n_walls, pc_wall_grid* g) {
    size_t n_arcs = 0;
    for (size_t i = 0; i < n_walls; ++i)
        n_arcs += walls[i].is_arc ? 1 : 0;
    g->walls.reserve(n_walls, n_arcs);
    for (size_t i = 0; i < n_walls; ++i)
        g->walls.push_back(pc_make_shape(walls[i]));
    pc_index_walls(g, 0.0);
}

// Visits once each wall listed in a cell that the box b grown by `reach`
// touches, in the cells' order and each cell's, but for the walls of runs
// whose box lies farther than `reach` from b (every visit passes those
// over); stops when visit returns true, and returns whether it did.
template <class Visit>
bool pc_walk_cells(pc_wall_grid* g, const pc_box& b, double reach, Visit&& visit) {
    const pc_box grown = {b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach};
    const double gx1 = g->x0 + g->cell * static_cast<double>(g->nx);
    const double gy1 = g->y0 + g->cell * static_cast<double>(g->ny);
    if (grown.x1 < g->x0 || grown.y1 < g->y0 || grown.x0 > gx1 || grown.y0 > gy1) return false;
    long i0, j0, i1, j1;
    pc_cell_range(*g, grown, &i0, &j0, &i1, &j1);
    // Before the count would reach the mark of a wall no query measured,
    // every mark is cleared and the count starts again.
    if (g->query == PC_NOT_SEEN - 1) {
        std::fill(g->seen.begin(), g->seen.end(), PC_NOT_SEEN);
        g->query = 0;
    }
    ++g->query;
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) {
            const size_t c = static_cast<size_t>(j * g->nx + i);
            for (uint32_t k = g->first[c]; k < g->first[c + 1]; ++k) {
                const pc_cell_run& run = g->runs[k];
                if (pc_box_gap_past(b, {run.x0, run.y0, run.x1, run.y1}, reach, false)) continue;
                for (uint32_t w = run.first; w < run.first + run.count; ++w) {
                    if (g->seen[w] == g->query) continue;
                    g->seen[w] = g->query;
                    if (visit(w)) return true;
                }
            }
        }
    return false;
}

// Measures the piece against every wall whose box lies within `reach` of the
// piece's box; keeps the nearest in *best and its wall in *wall.
void pc_measure_near(pc_wall_grid* g, const pc_shape& piece, double reach, pc_best* best,
                     size_t* wall) {
    pc_walk_cells(g, piece.box, reach, [&](uint32_t w) {
        if (pc_box_gap_past(piece.box, g->walls.box(w), std::min(reach, best->distance), false)) return false;
        tg_pnt at;
        const double d = pc_piece_distance(piece, g->walls[w], &at);
        if (d < best->distance) {
            *best = {d, at};
            *wall = w;
        }
        return false;
    });
}

// ---- what a tool can reach ----

// Heights are read as a cylinder tool meets them: a wall programmed at
// height h stands from h up to the top of the stock, or, where a closed lap
// of the run programmed higher (at h') covers it on the lap's cutting side,
// up to h' (pc_wall_tops). A tool whose tip lies lower than a wall's top
// less the tolerance meets it; one at or above passes over it. Laps, ramps
// and helices over the same walls need nothing of their own: each turn
// meets the walls below it, and a stepped pocket's upper lap passes over
// the lower walls.
//
// Visits every item whose box lies within `reach` of box b and that meets
// a tool or wall at heights [z_low, z_high] (within z_tol); stops when visit
// returns true. In a grid of walls a wall is passed over when the lowest tip
// of the query stands at or above its top less the tolerance (a step meets
// what its lowest tip meets); in a grid of steps, a step is credited with
// cutting the query's wall only when its highest tip lies within the
// tolerance of the height the wall is cut to, so that a ramp is not
// credited along a step with the depth of its foot.
template <class Visit>
bool pc_visit_near(pc_wall_grid* g, const pc_box& b, double reach, double z_low, double z_high,
                   double z_tol, bool items_are_walls, Visit&& visit) {
    return pc_walk_cells(g, b, reach, [&](uint32_t w) {
        if (items_are_walls ? !g->z_top.empty() && z_low >= g->z_top[w] - z_tol : g->z_high[w] > z_high + z_tol)
            return false;
        if (pc_box_gap_past(b, g->walls.box(w), reach, false)) return false;
        return visit(w);
    });
}

// What the measures read of a wall beside its shape and heights: its
// tool's radius, the side the tool stands on and, for an arc, its way.
struct pc_wall_info {
    double radius;
    bool tool_left, ccw, is_arc;
    bool falls; // its height falls from its start to its end
};

// A point of a wall and the unit normal toward the tool's side there.
struct pc_wall_point {
    tg_pnt at, normal;
};

// The point at fraction t of the wall's length, in its direction of travel.
pc_wall_point pc_wall_point_at(const pc_wall_info& w, const pc_shape& s, double t) {
    const double side = w.tool_left ? 1.0 : -1.0;
    tg_pnt at, dir;
    if (!s.arc) {
        const double len = pc_dist(s.a, s.b);
        at = {s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)};
        dir = {(s.b.x - s.a.x) / len, (s.b.y - s.a.y) / len};
    } else {
        // A clockwise piece runs back along its counterclockwise span (a full
        // circle from its start round).
        const bool ccw = w.ccw;
        const double angle = ccw ? s.a0 + t * s.sweep : s.a0 + (1.0 - t) * s.sweep;
        at = pc_on_circle(s, angle);
        dir = ccw ? tg_pnt{-std::sin(angle), std::cos(angle)} : tg_pnt{std::sin(angle), -std::cos(angle)};
        // An arc's written end may lie a rounding off its circle; the wall
        // ends where it was written, as the next wall starts there.
        if (t == 0.0) at = s.a;
        if (t == 1.0) at = s.b;
    }
    return {at, {-dir.y * side, dir.x * side}};
}

double pc_piece_length(const pc_shape& s) {
    return s.arc ? s.r * s.sweep : pc_dist(s.a, s.b);
}

// The first step, in path order, that comes nearer a wall of its height
// than the wall's radius less the tolerance.
// `smaller` lists, in path order, the steps whose tool is smaller than some
// wall's, with its radius.
bool pc_first_gouge(const pc_shape_list& steps, const lp_vector<double>& z_low,
                    const lp_vector<double>& z_high, pc_wall_grid* walls,
                    const pc_wall_info* wall_list, double max_radius, double tolerance,
                    const std::vector<std::pair<size_t, double>>& smaller, tg_reach_fault* fault) {
    const double guard = tolerance * 1e-3; // past any rounding of the exact distance
    size_t next_smaller = 0;
    for (size_t p = 0; p < steps.size(); ++p) {
        double worst = 0.0;
        bool found = false;
        const pc_shape step = steps[p];
        const pc_box_disc disc = pc_disc_of(step.box);
        double tool = max_radius;
        if (next_smaller < smaller.size() && smaller[next_smaller].first == p) tool = smaller[next_smaller++].second;
        pc_visit_near(walls, step.box, max_radius - tolerance, z_low[p], z_high[p],
                      tolerance, true, [&](uint32_t w) {
                          const double limit = std::min(wall_list[w].radius, tool) - tolerance;
                          const pc_shape& wall = walls->walls[w];
                          // An arc is measured on the circle through its start,
                          // about its centre; its end as written may lie a
                          // rounding off that circle, and is a point of the
                          // wall too.
                          tg_pnt at{};
                          double d = wall.arc ? pc_point_distance(step, wall.b, &at) : FAR_AWAY;
                          // Plainly farther than the limit: the exact distance could not be nearer.
                          if (!pc_box_gap_past(step.box, wall.box, limit, true) &&
                              !pc_plainly_apart(step, wall, limit) &&
                              !(pc_least_distance(disc, wall) > limit + guard)) {
                              tg_pnt on;
                              const double e = pc_piece_distance(step, wall, &on);
                              if (e < d) d = e, at = on;
                          }
                          if (d < limit && (!found || limit - d > worst)) {
                              worst = limit - d;
                              *fault = {true, p, w, at, d};
                              found = true;
                          }
                          return false;
                      });
        if (found) return true;
    }
    return false;
}

// How far a disc may cross a wall and still count as touching without
// crossing it: a rounding, not the cutting tolerance (that belongs to the
// path), so what only a disc crossing a wall reaches (a V the tool cannot
// enter, a notch a hair narrower than the tool) is not owed.
constexpr double PC_TOUCH_FRACTION = 1e-3;

// How far the disc of radius r about c keeps from crossing a wall it meets
// at the heights: the nearest wall's distance less r - epsilon, at most the
// epsilon (the disc's own wall lies at r). The disc is free when this is not
// negative; it changes no faster than c moves.
double pc_disc_slack(pc_wall_grid* walls, tg_pnt c, double r, double z_low, double z_high,
                     double tolerance) {
    const double epsilon = tolerance * PC_TOUCH_FRACTION;
    const pc_box at = {c.x, c.y, c.x, c.y};
    double nearest = r;
    pc_visit_near(walls, at, r, z_low, z_high, tolerance, true, [&](uint32_t w) {
        tg_pnt q;
        nearest = std::min(nearest, pc_point_distance(walls->walls[w], c, &q));
        return false;
    });
    return nearest - (r - epsilon);
}

// A step of the heights within `reach` of p (the first found: the search
// stops there), SIZE_MAX when none; *distance and *nearest get its distance
// from p and its point nearest p.
size_t pc_step_within(pc_wall_grid* path, tg_pnt p, double reach, double z_low, double z_high,
                      double tolerance, double* distance, tg_pnt* nearest) {
    const pc_box at = {p.x, p.y, p.x, p.y};
    size_t found = SIZE_MAX;
    pc_visit_near(path, at, reach, z_low, z_high, tolerance, false, [&](uint32_t s) {
        tg_pnt q;
        const double d = pc_point_distance(path->walls[s], p, &q);
        if (d > reach) return false;
        found = s;
        *distance = d;
        *nearest = q;
        return true;
    });
    return found;
}

// One judged point of a wall: where it lies, the slack of the disc that
// touches it there (measured when first asked for: a point a step covers
// rarely needs it), and a step of the path within reach of it.
struct pc_reach_sample {
    double t;
    pc_wall_point point;
    tg_pnt centre;
    bool slack_known;
    double slack;
    size_t step;
    double step_distance; // the step's distance from the point, and its point nearest it
    tg_pnt step_nearest;
};

// Judges the points of one wall. Samples a quarter radius apart, then
// refines every interval whose points could hold a reachable point left
// between its samples (down to a sixteenth of the tolerance): a narrow place
// the disc just fits into, or the ends of a stretch the path covers. An
// interval is settled when the slack, which changes no faster than the
// disc's centre moves, stays negative along it, or when one step of the path
// lies within reach of its whole chord (the distance to a line is convex;
// arcs add their sagitta).
struct pc_wall_judge {
    pc_wall_grid* walls;
    pc_wall_grid* path;
    const pc_wall_info* wall;
    double z_low, z_high; // the wall's heights
    const pc_shape* shape;
    double length, tolerance, min_step;
    // The height the wall is cut to at its start and at its end, along it
    // on the line between: a step whose tip stays above it there passes
    // over the wall.
    double cut_z0, cut_z1;

    double cut_at(double t) const {
        return cut_z0 + t * (cut_z1 - cut_z0);
    }

    pc_reach_sample sample(double t) const {
        pc_reach_sample s{};
        s.t = t;
        s.point = pc_wall_point_at(*wall, *shape, t);
        const double r = wall->radius;
        s.centre = {s.point.at.x + r * s.point.normal.x, s.point.at.y + r * s.point.normal.y};
        s.step = pc_step_within(path, s.point.at, r + tolerance, z_low, cut_at(t), tolerance,
                                &s.step_distance, &s.step_nearest);
        return s;
    }

    double slack(pc_reach_sample* s) const {
        if (!s->slack_known) {
            s->slack = pc_disc_slack(walls, s->centre, wall->radius, z_low, z_high, tolerance);
            s->slack_known = true;
        }
        return s->slack;
    }

    bool left(pc_reach_sample* s) const {
        return s->step == SIZE_MAX && slack(s) >= 0.0;
    }

    // Whether an arc step round (a hair off) the wall arc's own centre, as
    // an arc's copy is, keeps every point of the wall between a and b
    // within the radius plus the tolerance. Each point between them whose
    // direction from the step's centre lies in the step's span (or a hair
    // past an end of it) is no farther from the step than the difference
    // of the radii and the centres' distance (and what the hair adds). The wall
    // between a and b turns at most a third of a turn round its own centre, so
    // its directions from the step's centre, which lies inside its circle,
    // run the short way from a's to b's: where both lie in the span and
    // the span's own way between them is the short one, so do all.
    bool concentric_covers(const pc_shape& p, const pc_reach_sample& a, const pc_reach_sample& b,
                           double ends) const {
        if (!shape->arc || !p.arc || p.sweep >= TWO_PI) return false;
        // Bounds only: a plain square root does (the limit leaves room for
        // its rounding).
        const double ox = shape->c.x - p.c.x, oy = shape->c.y - p.c.y;
        const double off = std::sqrt(ox * ox + oy * oy);
        if (!(off <= 0.01 * shape->r) || (b.t - a.t) * shape->sweep > TWO_PI / 3.0) return false;
        // Directions past the span's ends by at most PAST radians (the
        // centres lie a hair apart) are nearer the step's end than its
        // distance along the circle that far.
        constexpr double PAST = 1e-5;
        const double limit = wall->radius + tolerance - tolerance * 1e-6; // past rounding
        if (std::max(ends, std::fabs(shape->r - p.r) + off + (shape->r + off) * PAST) > limit) return false;
        auto along = [&](tg_pnt at) {
            double t = pc_turn(p.a0, std::atan2(at.y - p.c.y, at.x - p.c.x));
            if (t > TWO_PI - PAST) t -= TWO_PI;
            return t;
        };
        const double ta = along(a.point.at), tb = along(b.point.at);
        if (ta < -PAST || ta > p.sweep + PAST || tb < -PAST || tb > p.sweep + PAST) return false;
        return std::fabs(tb - ta) < TWO_PI / 2.0;
    }

    // Whether the step keeps every point of the wall between a and b within
    // the radius plus the tolerance.
    bool step_covers(size_t step, const pc_reach_sample& a, const pc_reach_sample& b, double room = 0.0) const {
        if (step == SIZE_MAX) return false;
        // The step cuts the wall between them only where its highest tip
        // stays within the tolerance of the wall's height all along.
        if (path->z_high[step] > std::min(cut_at(a.t), cut_at(b.t)) + tolerance) return false;
        const pc_shape& p = path->walls[step];
        // A sample's own step was measured from it already.
        tg_pnt qa = a.step_nearest, qb = b.step_nearest;
        const double da = step == a.step ? a.step_distance : pc_point_distance(p, a.point.at, &qa);
        const double db = step == b.step ? b.step_distance : pc_point_distance(p, b.point.at, &qb);
        if (concentric_covers(p, a, b, std::max(da, db))) return true;
        double sag = 0.0;
        if (shape->arc) {
            const double half = 0.5 * (b.t - a.t) * shape->sweep;
            if (half > TWO_PI / 4.0) return false;
            sag += shape->r * (1.0 - std::cos(half));
        }
        if (p.arc) {
            const double turn = std::fabs(pc_turn(p.a0, std::atan2(qb.y - p.c.y, qb.x - p.c.x)) -
                                          pc_turn(p.a0, std::atan2(qa.y - p.c.y, qa.x - p.c.x)));
            if (turn > TWO_PI / 2.0) return false;
            sag += p.r * (1.0 - std::cos(turn / 2.0));
        }
        return std::max(da, db) + sag <= wall->radius + tolerance - room;
    }

    // Whether one step keeps every point of the wall between a and b within
    // reach with room for the rounding of any distance measured there: no
    // point between them can then be found left, however it is sampled.
    bool covered_whole(const pc_reach_sample& a, const pc_reach_sample& b) const {
        const double room = tolerance * 1e-6;
        return step_covers(a.step, a, b, room) || (b.step != a.step && step_covers(b.step, a, b, room));
    }

    bool settled(pc_reach_sample* a, pc_reach_sample* b) const {
        if (step_covers(a->step, *a, *b) || (b->step != a->step && step_covers(b->step, *a, *b))) return true;
        const double centre_travel =
            shape->arc ? pc_dist(a->centre, shape->c) * (b->t - a->t) * shape->sweep : (b->t - a->t) * length;
        return slack(a) + slack(b) + centre_travel < 0.0;
    }

    // Where to split [a, b]: at the wall's point nearest the end of a's step
    // when b's step follows it (or the start, when it comes before), so each
    // half lies along one step; else the middle.
    double split(const pc_reach_sample& a, const pc_reach_sample& b) const {
        const double mid = 0.5 * (a.t + b.t);
        if (a.step == SIZE_MAX || b.step == SIZE_MAX || a.step == b.step) return mid;
        const pc_shape& pa = path->walls[a.step];
        const pc_shape& pb = path->walls[b.step];
        tg_pnt joint;
        if (pc_dist(pa.b, pb.a) == 0.0 || pc_dist(pa.b, pb.b) == 0.0)
            joint = pa.b;
        else if (pc_dist(pa.a, pb.a) == 0.0 || pc_dist(pa.a, pb.b) == 0.0)
            joint = pa.a;
        else
            return mid;
        double t;
        if (!shape->arc) {
            const double dx = shape->b.x - shape->a.x, dy = shape->b.y - shape->a.y;
            t = ((joint.x - shape->a.x) * dx + (joint.y - shape->a.y) * dy) / (dx * dx + dy * dy);
        } else {
            const double along = pc_turn(shape->a0, std::atan2(joint.y - shape->c.y, joint.x - shape->c.x));
            const bool ccw = wall->ccw;
            t = ccw ? along / shape->sweep : 1.0 - along / shape->sweep;
        }
        const double margin = 0.1 * (b.t - a.t);
        return std::isfinite(t) ? std::clamp(t, a.t + margin, b.t - margin) : mid;
    }

    // Refines [a, b] (a and b already judged); true with *at set when a
    // reachable point is left.
    bool refine(pc_reach_sample* a, pc_reach_sample* b, tg_pnt* at) const {
        if (settled(a, b) || (b->t - a->t) * length <= min_step) return false;
        pc_reach_sample m = sample(split(*a, *b));
        if (left(&m)) {
            *at = m.point.at;
            return true;
        }
        return refine(a, &m, at) || refine(&m, b, at);
    }
};

// Walls that repeat one another exactly (a path retraced lap after lap, a
// spring pass) are judged as one: met wherever any of them is met (the
// highest top), and cut wherever the lowest is cut (a step that cuts the
// lowest cuts every one above it). The measures' time then grows with the
// places of the walls, not with their repeats.
// The set stands on the caller's walls as they are while none repeats
// (the usual run), and holds its own merged list only once one does.
struct pc_wall_set {
    const tg_reach_wall* walls = nullptr; // z_high: the highest top of the repeats
    size_t n = 0;
    std::vector<tg_reach_wall> merged; // the merged walls, when any repeats
    std::vector<double> cut_top;       // the lowest top of the repeats
    std::vector<double> cut_z0, cut_z1; // the lowest height of the repeats at the start, at the end
    std::vector<size_t> first;         // the first of the caller's walls it stands for
    std::vector<size_t> lowest;        // the one of them with the lowest top
    std::vector<uint32_t> of;          // per caller's wall, the set's wall standing for it
};

struct pc_wall_key {
    double v[7];
    bool is_arc, ccw, left;
    bool operator==(const pc_wall_key& o) const {
        for (int i = 0; i < 7; ++i)
            if (v[i] != o.v[i]) return false;
        return is_arc == o.is_arc && ccw == o.ccw && left == o.left;
    }
};

size_t pc_wall_key_hash(const pc_wall_key& k) {
    size_t h = (k.is_arc ? 1u : 0u) | (k.ccw ? 2u : 0u) | (k.left ? 4u : 0u);
    // The numbers' bits (0 and -0 alike, as == has them), mixed so that
    // the low bits the table's mask keeps depend on all of them.
    for (double d : k.v) {
        uint64_t bits = std::bit_cast<uint64_t>(d == 0.0 ? 0.0 : d);
        bits *= 0x9e3779b97f4a7c15ull;
        h = (h ^ (bits >> 32) ^ bits) * 0xff51afd7ed558ccdull;
    }
    return h ^ (h >> 33);
}

pc_wall_key pc_key_of(const tg_reach_wall& w) {
    const tg_path_piece& p = w.piece;
    return pc_wall_key{{p.start.x, p.start.y, p.end.x, p.end.y, p.is_arc ? p.centre.x : 0.0,
                        p.is_arc ? p.centre.y : 0.0, w.radius},
                       p.is_arc,
                       p.is_arc && p.ccw,
                       w.tool_left};
}

// The height at the start (or the end) of a wall running from z_low up
// to z_high, or down from z_high when it falls.
double pc_height_at(bool falls, double z_low, double z_high, bool at_end) {
    return falls != at_end ? z_high : z_low;
}
double pc_start_height(const tg_reach_wall& w) {
    return pc_height_at(w.falls, w.z_low, w.z_high, false);
}
double pc_end_height(const tg_reach_wall& w) {
    return pc_height_at(w.falls, w.z_low, w.z_high, true);
}

pc_wall_set pc_merge_repeats(const tg_reach_wall* walls, size_t n) {
    pc_wall_set set;
    set.walls = walls;
    set.n = n;
    bool own = false;
    size_t count = 0; // the set's walls so far
    auto entry = [&](size_t k) -> const tg_reach_wall& { return own ? set.merged[k] : walls[k]; };
    // The first repeat: from here the set holds its own list, the walls so
    // far each standing for itself.
    auto take_own = [&]() {
        set.merged.assign(walls, walls + count);
        set.merged.reserve(n);
        set.cut_top.reserve(n);
        set.cut_z0.reserve(n);
        set.cut_z1.reserve(n);
        set.first.reserve(n);
        set.lowest.reserve(n);
        set.of.reserve(n);
        for (size_t j = 0; j < count; ++j) {
            set.cut_top.push_back(walls[j].z_high);
            set.cut_z0.push_back(pc_start_height(walls[j]));
            set.cut_z1.push_back(pc_end_height(walls[j]));
            set.first.push_back(j);
            set.lowest.push_back(j);
            set.of.push_back(static_cast<uint32_t>(j));
        }
        own = true;
    };
    // A short run (a feature's few walls) is searched in place; a long one
    // through an open table of the set's indices (0: empty; k + 1: wall k).
    constexpr size_t SHORT_RUN = 24;
    std::vector<uint32_t> table;
    size_t mask = 0;
    if (n > SHORT_RUN) {
        size_t size = 64;
        while (size < 2 * n)
            size *= 2;
        table.assign(size, 0);
        mask = size - 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const tg_reach_wall& w = walls[i];
        const pc_wall_key key = pc_key_of(w);
        size_t k = count;
        bool fresh = true;
        if (n > SHORT_RUN) {
            size_t slot = pc_wall_key_hash(key) & mask;
            for (; table[slot] != 0; slot = (slot + 1) & mask)
                if (pc_key_of(entry(table[slot] - 1)) == key) {
                    k = table[slot] - 1;
                    fresh = false;
                    break;
                }
            if (fresh) table[slot] = static_cast<uint32_t>(count + 1);
        } else {
            for (size_t j = 0; j < count && fresh; ++j)
                if (pc_key_of(entry(j)) == key) {
                    k = j;
                    fresh = false;
                }
        }
        if (fresh) {
            ++count;
            if (own) {
                set.merged.push_back(w);
                set.cut_top.push_back(w.z_high);
                set.cut_z0.push_back(pc_start_height(w));
                set.cut_z1.push_back(pc_end_height(w));
                set.first.push_back(i);
                set.lowest.push_back(i);
                set.of.push_back(static_cast<uint32_t>(count - 1));
            }
            continue;
        }
        if (!own) take_own();
        set.of.push_back(static_cast<uint32_t>(k));
        tg_reach_wall& m = set.merged[k];
        m.z_low = std::min(m.z_low, w.z_low);
        m.z_high = std::max(m.z_high, w.z_high);
        set.cut_z0[k] = std::min(set.cut_z0[k], pc_start_height(w));
        set.cut_z1[k] = std::min(set.cut_z1[k], pc_end_height(w));
        if (w.z_high < set.cut_top[k]) {
            set.cut_top[k] = w.z_high;
            set.lowest[k] = i;
        }
    }
    if (own) {
        set.walls = set.merged.data();
        set.n = set.merged.size();
    }
    return set;
}


// ---- the height each wall stands to ----

// A closed lap of the run: walls first..last of the caller's list, one after
// another at one height z, whose path comes back in the plane (within the
// tolerance) to where wall `first` starts.
struct pc_lap {
    size_t first, last;
    double z;
};

// The closed laps of the walls: in each stretch of walls at one height, the
// first wall whose end comes back to the start of one before it (the
// earliest such) closes a lap, and the search goes on after it.
std::vector<pc_lap> pc_closed_laps(const tg_reach_wall* walls, size_t n, double tolerance) {
    std::vector<pc_lap> laps;
    const double cell = std::max(tolerance, 1e-12);
    auto key = [&](double x, double y) {
        const auto ix = static_cast<int64_t>(std::floor(std::clamp(x / cell, -4e18, 4e18)));
        const auto iy = static_cast<int64_t>(std::floor(std::clamp(y / cell, -4e18, 4e18)));
        return std::pair<int64_t, int64_t>{ix, iy};
    };
    struct pair_hash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const {
            return static_cast<size_t>(static_cast<uint64_t>(k.first) * 0x9e3779b97f4a7c15ull ^
                                       static_cast<uint64_t>(k.second) * 0xff51afd7ed558ccdull);
        }
    };
    std::unordered_multimap<std::pair<int64_t, int64_t>, size_t, pair_hash> starts;
    size_t i = 0;
    while (i < n) {
        const double z = walls[i].z_low;
        size_t end = i;
        while (end < n && walls[end].z_low == z && walls[end].z_high == z)
            ++end;
        if (end == i) {
            ++i;
            continue;
        }
        starts.clear();
        for (size_t j = i; j < end; ++j) {
            const tg_path_piece& p = walls[j].piece;
            starts.emplace(key(p.start.x, p.start.y), j);
            const auto [kx, ky] = key(p.end.x, p.end.y);
            size_t closes = SIZE_MAX;
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    const auto range = starts.equal_range({kx + dx, ky + dy});
                    for (auto it = range.first; it != range.second; ++it)
                        if (it->second < closes && pc_dist(walls[it->second].piece.start, p.end) <= tolerance &&
                            (it->second < j || p.is_arc))
                            closes = it->second;
                }
            if (closes != SIZE_MAX) {
                laps.push_back({closes, j, z});
                starts.clear();
            }
        }
        i = end;
    }
    return laps;
}

// A lap's pieces, closed by a chord from the last one's end to the first
// one's start where they lie a rounding apart, indexed in bands of Y for
// the questions of one point (on which side of the lap it lies) and of one
// piece (whether it crosses the lap).
struct pc_lap_index {
    std::vector<pc_shape> pieces;
    std::vector<char> ccw; // per piece: an arc's way
    double y0 = 0.0, band = 1.0;
    std::vector<std::vector<uint32_t>> bands;
    bool cutting_inside = true; // the tool's side is the lap's inside
    bool usable = false;        // the lap encloses room

    size_t band_of(double y) const {
        const double k = std::floor((y - y0) / band);
        return static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(bands.size() - 1)));
    }
};

pc_lap_index pc_index_lap(const tg_reach_wall* walls, const pc_lap& lap) {
    pc_lap_index x;
    double area2 = 0.0; // twice the signed area
    for (size_t w = lap.first; w <= lap.last; ++w) {
        const pc_shape s = pc_make_shape(walls[w].piece);
        x.pieces.push_back(s);
        x.ccw.push_back(walls[w].piece.ccw);
        area2 += s.a.x * s.b.y - s.b.x * s.a.y;
        // An arc bulges off its chord by its segment, to the right of the
        // chord when it runs counterclockwise.
        if (s.arc) area2 += (walls[w].piece.ccw ? 1.0 : -1.0) * s.r * s.r * (s.sweep - std::sin(s.sweep));
    }
    const tg_pnt from = walls[lap.last].piece.end, to = walls[lap.first].piece.start;
    if (from.x != to.x || from.y != to.y) {
        x.pieces.push_back(pc_make_shape({from, to, false, {}, false, 0}));
        x.ccw.push_back(false);
        area2 += from.x * to.y - to.x * from.y;
    }
    x.cutting_inside = (area2 > 0.0) == walls[lap.first].tool_left;
    x.usable = std::fabs(area2) > 0.0;
    double y1 = -FAR_AWAY;
    x.y0 = FAR_AWAY;
    for (const pc_shape& s : x.pieces) {
        x.y0 = std::min(x.y0, s.box.y0);
        y1 = std::max(y1, s.box.y1);
    }
    // About a band a piece, fewer where the pieces span many bands.
    size_t n_bands = x.pieces.size();
    for (;;) {
        x.band = std::max((y1 - x.y0) / static_cast<double>(n_bands), 1e-12);
        size_t listed = 0;
        for (const pc_shape& s : x.pieces)
            listed += static_cast<size_t>((s.box.y1 - s.box.y0) / x.band) + 2;
        if (n_bands == 1 || listed <= 8 * x.pieces.size() + 64) break;
        n_bands = std::max<size_t>(1, n_bands / 2);
    }
    x.bands.assign(n_bands, {});
    for (size_t i = 0; i < x.pieces.size(); ++i)
        for (size_t b = x.band_of(x.pieces[i].box.y0), e = x.band_of(x.pieces[i].box.y1); b <= e; ++b)
            x.bands[b].push_back(static_cast<uint32_t>(i));
    return x;
}

// Whether p lies on the lap's cutting side: its winding number about the
// pieces' chords, with each arc's segment between chord and arc added
// (counterclockwise arcs +1, clockwise -1), is not 0 on the inside.
bool pc_on_cutting_side(const pc_lap_index& x, tg_pnt p) {
    int winding = 0;
    if (p.y >= x.y0 && p.y <= x.y0 + x.band * static_cast<double>(x.bands.size()))
        for (const uint32_t i : x.bands[x.band_of(p.y)]) {
            const pc_shape& s = x.pieces[i];
            if (s.a.y <= p.y && p.y < s.b.y && pc_cross(s.a, s.b, p) > 0.0) ++winding;
            if (s.b.y <= p.y && p.y < s.a.y && pc_cross(s.a, s.b, p) < 0.0) --winding;
            if (!s.arc || pc_dist(p, s.c) >= s.r) continue;
            const tg_pnt mid = pc_on_circle(s, s.a0 + s.sweep / 2.0);
            const bool full = s.sweep >= TWO_PI;
            const double side = pc_cross(s.a, s.b, p), mid_side = pc_cross(s.a, s.b, mid);
            if (full || (side > 0.0) == (mid_side > 0.0)) winding += x.ccw[i] ? 1 : -1;
        }
    return (winding != 0) == x.cutting_inside;
}

// Whether the wall lies wholly on the lap's cutting side: it crosses none
// of the lap's pieces (but at its own ends), and its ends and middle, moved
// a hair to its own tool's side, lie on the lap's cutting side (a wall along
// the lap's own, on the same side, lies on it). The ends are read a hair
// along the wall as well: a wall that ends on the lap's own line (a step
// sharing a side with the lap) would otherwise be read on that line, on
// one side or the other by which way the lap runs.
bool pc_wall_on_cutting_side(const pc_lap_index& x, const tg_reach_wall& w, double tolerance) {
    const pc_shape s = pc_make_shape(w.piece);
    const double hair = tolerance / 4.0;
    const pc_wall_info info = {w.radius, w.tool_left, w.piece.ccw, s.arc, w.falls};
    const double length = s.arc ? s.r * s.sweep : pc_dist(s.a, s.b);
    const double in = length > 4.0 * hair ? hair / length : 0.0;
    for (const double t : {in, 0.5, 1.0 - in}) {
        const pc_wall_point q = pc_wall_point_at(info, s, t);
        if (!pc_on_cutting_side(x, {q.at.x + hair * q.normal.x, q.at.y + hair * q.normal.y})) return false;
    }
    for (size_t b = x.band_of(s.box.y0), e = x.band_of(s.box.y1); b <= e; ++b)
        for (const uint32_t i : x.bands[b]) {
            const pc_shape& l = x.pieces[i];
            if (pc_box_gap(s.box, l.box) > 0.0) continue;
            tg_pnt cross[2];
            const int k = pc_crossings(s, l, cross);
            for (int j = 0; j < k; ++j)
                if (pc_dist(cross[j], w.piece.start) > hair && pc_dist(cross[j], w.piece.end) > hair) return false;
        }
    return true;
}

// The height each wall stands to: the top of the stock (FAR_AWAY), or
// where it lies wholly on the cutting side of a closed lap of the run
// programmed higher than its own top by more than the tolerance, the
// lowest such lap's height. Empty when every wall stands to the top.
std::vector<double> pc_wall_tops(const tg_reach_wall* walls, size_t n, double tolerance) {
    // No wall below the highest flat wall: no lap covers any.
    double highest_flat = -FAR_AWAY;
    for (size_t w = 0; w < n; ++w)
        if (walls[w].z_low == walls[w].z_high) highest_flat = std::max(highest_flat, walls[w].z_high);
    bool any_below = false;
    for (size_t w = 0; w < n && !any_below; ++w)
        any_below = walls[w].z_high < highest_flat - tolerance;
    if (!any_below) return {};
    std::vector<double> top(n, FAR_AWAY);
    bool any_covered = false;
    for (const pc_lap& lap : pc_closed_laps(walls, n, tolerance)) {
        bool covers_any = false;
        for (size_t w = 0; w < n && !covers_any; ++w)
            covers_any = walls[w].z_high < lap.z - tolerance && lap.z < top[w];
        if (!covers_any) continue;
        const pc_lap_index x = pc_index_lap(walls, lap);
        if (!x.usable) continue;
        for (size_t w = 0; w < n; ++w)
            if (walls[w].z_high < lap.z - tolerance && lap.z < top[w] &&
                pc_wall_on_cutting_side(x, walls[w], tolerance)) {
                top[w] = lap.z;
                any_covered = true;
            }
    }
    if (!any_covered) return {};
    return top;
}

} // namespace

// A run's walls made ready once: the set of them (repeats merged), their
// shapes indexed by their boxes, and what the measures read of each.
struct tg_reach_walls {
    pc_wall_grid grid; // z_high: the highest top of a wall's repeats
    lp_vector<pc_wall_info> info;
    std::vector<double> cut_z0, cut_z1; // as pc_wall_set's, when any repeats
    std::vector<size_t> first, lowest;
    std::vector<uint32_t> of;
    size_t given = 0;
    double max_radius = 0.0, min_radius = FAR_AWAY;
};

namespace {

// The height wall w is cut to at its start and at its end: its own, or
// the lowest of its repeats' (on the line between them, which lies at or
// below the lowest of theirs all along).
void pc_cut_heights(const tg_reach_walls& x, size_t w, double* z0, double* z1) {
    if (!x.cut_z0.empty()) {
        *z0 = x.cut_z0[w], *z1 = x.cut_z1[w];
        return;
    }
    *z0 = pc_height_at(x.info[w].falls, x.grid.z_low[w], x.grid.z_high[w], false);
    *z1 = pc_height_at(x.info[w].falls, x.grid.z_low[w], x.grid.z_high[w], true);
}
size_t pc_first_of(const tg_reach_walls& x, size_t w) {
    return x.first.empty() ? w : x.first[w];
}
size_t pc_lowest_of(const tg_reach_walls& x, size_t w) {
    return x.lowest.empty() ? w : x.lowest[w];
}

// The first wall, in its order, with a reachable point farther than its
// radius plus the tolerance from the path.
bool pc_first_left(tg_reach_walls* x, pc_wall_grid* path, double tolerance, tg_reach_fault* fault) {
    pc_wall_grid* walls = &x->grid;
    for (size_t w = 0; w < walls->walls.size(); ++w) {
        const pc_wall_info& wall = x->info[w];
        const pc_shape s = walls->walls[w];
        const double length = pc_piece_length(s);
        if (length <= 0.0) continue;
        double cut_z0 = 0.0, cut_z1 = 0.0;
        pc_cut_heights(*x, w, &cut_z0, &cut_z1);
        const pc_wall_judge judge = {walls,     path,   &wall,     walls->z_low[w],  walls->z_high[w], &s,
                                     length,    tolerance, tolerance / 16.0, cut_z0, cut_z1};
        const double spacing = std::max(wall.radius / 4.0, 4.0 * tolerance);
        const size_t n = static_cast<size_t>(std::ceil(length / spacing));
        pc_reach_sample prev = judge.sample(0.0);
        // A wall one step covers end to end has nothing left, as every
        // sample of it would find a step within reach.
        if (judge.covered_whole(prev, judge.sample(1.0))) continue;
        tg_pnt at = prev.point.at;
        bool found = judge.left(&prev);
        for (size_t i = 1; i <= n && !found; ++i) {
            pc_reach_sample next = judge.sample(static_cast<double>(i) / static_cast<double>(n));
            if (judge.left(&next)) {
                found = true;
                at = next.point.at;
            } else {
                found = judge.refine(&prev, &next, &at);
            }
            prev = next;
        }
        if (found) {
            *fault = {false, 0, w, at, FAR_AWAY};
            return true;
        }
    }
    return false;
}

} // namespace

double tg_path_wall_distance(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                             size_t n_walls, tg_clearance_clash* nearest) {
    if (n_path == 0 || n_walls == 0) return FAR_AWAY;
    pc_wall_grid grid;
    pc_build_grid(walls, n_walls, &grid);
    const pc_box grid_box = {grid.x0, grid.y0, grid.x0 + grid.cell * static_cast<double>(grid.nx),
                             grid.y0 + grid.cell * static_cast<double>(grid.ny)};
    const double span = std::hypot(grid_box.x1 - grid_box.x0, grid_box.y1 - grid_box.y0);
    pc_best overall = {FAR_AWAY, path[0].start};
    size_t overall_path = 0, overall_wall = 0;
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        // Widen the search until a wall within reach is found or the reach
        // passes the nearest distance already known.
        pc_best best = overall;
        size_t wall = overall_wall;
        for (double reach = grid.cell;; reach *= 2.0) {
            const double limit = std::min(reach, overall.distance);
            pc_measure_near(&grid, piece, limit, &best, &wall);
            // Done when a wall within the reach was found (none nearer lies
            // outside it), when the reach passes what is already known, or
            // when it holds the whole grid.
            if (best.distance <= limit || limit >= overall.distance ||
                reach > span + pc_box_gap(piece.box, grid_box))
                break;
        }
        if (best.distance < overall.distance) {
            overall = best;
            overall_path = p;
            overall_wall = wall;
        }
    }
    if (nearest) *nearest = {overall_path, overall_wall, overall.distance, overall.at};
    return overall.distance;
}

bool tg_path_clears_walls(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                          size_t n_walls, double radius, double tolerance,
                          tg_clearance_clash* clash) {
    if (n_path == 0 || n_walls == 0) return true;
    const double limit = radius - tolerance;
    pc_wall_grid grid;
    pc_build_grid(walls, n_walls, &grid);
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        pc_best best = {FAR_AWAY, pc_end0(piece)};
        size_t wall = 0;
        pc_measure_near(&grid, piece, std::max(limit, 0.0), &best, &wall);
        if (best.distance < limit) {
            if (clash) *clash = {p, wall, best.distance, best.at};
            return false;
        }
    }
    return true;
}

// ---- walls indexed for a stream of pieces ----

struct tg_wall_index {
    pc_wall_grid grid;
    // The finer grid over the walls' box: per cell, how many cells (in the
    // larger of the two directions) it lies from a cell that a wall's box
    // touches; a point of the cell then keeps (k - 1) cells from every wall.
    double x0 = 0, y0 = 0, cell = 1;
    long nx = 0, ny = 0;
    std::vector<uint32_t> cells_off;
};

void tg_wall_index_free::operator()(tg_wall_index* index) const {
    delete index;
}

tg_wall_index_ptr tg_index_walls(const tg_path_piece* walls, size_t n_walls, double fine_cell) {
    tg_wall_index_ptr index(new tg_wall_index);
    if (n_walls == 0) return index;
    pc_build_grid(walls, n_walls, &index->grid);
    const pc_wall_grid& g = index->grid;
    pc_box all = {FAR_AWAY, FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    for (size_t i = 0; i < g.walls.size(); ++i) {
        const pc_box b = g.walls.exact_box(i);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
    }
    const double width = all.x1 - all.x0, height = all.y1 - all.y0;
    // At most 1024 cells a side.
    index->cell = std::max({fine_cell, std::max(width, height) / 1024.0, 1e-9});
    index->x0 = all.x0;
    index->y0 = all.y0;
    index->nx = static_cast<long>(width / index->cell) + 1;
    index->ny = static_cast<long>(height / index->cell) + 1;
    const long nx = index->nx, ny = index->ny;
    constexpr uint32_t FAR_CELLS = UINT32_MAX / 2;
    std::vector<uint32_t>& k = index->cells_off;
    k.assign(static_cast<size_t>(nx * ny), FAR_CELLS);
    for (size_t w = 0; w < g.walls.size(); ++w) {
        const pc_box b = g.walls.exact_box(w);
        const long i0 = pc_cell_of(b.x0, index->x0, index->cell, nx);
        const long i1 = pc_cell_of(b.x1, index->x0, index->cell, nx);
        const long j0 = pc_cell_of(b.y0, index->y0, index->cell, ny);
        const long j1 = pc_cell_of(b.y1, index->y0, index->cell, ny);
        for (long j = j0; j <= j1; ++j)
            for (long i = i0; i <= i1; ++i) k[static_cast<size_t>(j * nx + i)] = 0;
    }
    // The cells' distance in the larger direction, in two sweeps.
    auto relax = [&](long i, long j, long di, long dj) {
        const long a = i + di, b = j + dj;
        if (a < 0 || b < 0 || a >= nx || b >= ny) return;
        uint32_t& here = k[static_cast<size_t>(j * nx + i)];
        here = std::min(here, k[static_cast<size_t>(b * nx + a)] + 1);
    };
    for (long j = 0; j < ny; ++j)
        for (long i = 0; i < nx; ++i) {
            relax(i, j, -1, 0);
            relax(i, j, -1, -1);
            relax(i, j, 0, -1);
            relax(i, j, 1, -1);
        }
    for (long j = ny - 1; j >= 0; --j)
        for (long i = nx - 1; i >= 0; --i) {
            relax(i, j, 1, 0);
            relax(i, j, 1, 1);
            relax(i, j, 0, 1);
            relax(i, j, -1, 1);
        }
    return index;
}

size_t tg_indexed_walls(const tg_wall_index* index) {
    return index ? index->grid.walls.size() : 0;
}

namespace {

// The least distance from any point of the box to the walls that the finer
// grid vouches for: 0 when the box leaves the grid or lies near a wall.
double pc_vouched_clearance(const tg_wall_index& x, const pc_box& b) {
    if (x.cells_off.empty()) return FAR_AWAY;
    if (b.x0 < x.x0 || b.y0 < x.y0 || b.x1 > x.x0 + x.cell * static_cast<double>(x.nx) ||
        b.y1 > x.y0 + x.cell * static_cast<double>(x.ny))
        return 0.0;
    const long i0 = pc_cell_of(b.x0, x.x0, x.cell, x.nx), i1 = pc_cell_of(b.x1, x.x0, x.cell, x.nx);
    const long j0 = pc_cell_of(b.y0, x.y0, x.cell, x.ny), j1 = pc_cell_of(b.y1, x.y0, x.cell, x.ny);
    // A long piece's box holds too many cells to read: it is measured.
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > 4096) return 0.0;
    uint32_t least = UINT32_MAX;
    for (long j = j0; j <= j1 && least > 1; ++j)
        for (long i = i0; i <= i1; ++i) least = std::min(least, x.cells_off[static_cast<size_t>(j * x.nx + i)]);
    return least <= 1 ? 0.0 : static_cast<double>(least - 1) * x.cell;
}

} // namespace

bool tg_indexed_path_clears(tg_wall_index* index, const tg_path_piece* path, size_t n_path, double radius,
                            double tolerance, tg_clearance_clash* clash) {
    if (n_path == 0 || !index || index->grid.walls.empty()) return true;
    const double limit = radius - tolerance;
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        if (pc_vouched_clearance(*index, piece.box) >= limit) continue;
        pc_best best = {FAR_AWAY, pc_end0(piece)};
        size_t wall = 0;
        pc_measure_near(&index->grid, piece, std::max(limit, 0.0), &best, &wall);
        if (best.distance < limit) {
            if (clash) *clash = {p, wall, best.distance, best.at};
            return false;
        }
    }
    return true;
}

float tg_float_below(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float tg_float_above(double v) {
    return -tg_float_below(-v);
}

double tg_clearance_tolerance(bool millimetres) {
    return millimetres ? TG_CLEARANCE_TOLERANCE_MM : TG_CLEARANCE_TOLERANCE_INCH;
}

double tg_clearance_tolerance_in(int judged_units, int expressed_units) {
    const bool judged_mm = judged_units == 21, expressed_mm = expressed_units == 21;
    const double tolerance = tg_clearance_tolerance(judged_mm);
    if (judged_mm == expressed_mm) return tolerance;
    return judged_mm ? tolerance / 25.4 : tolerance * 25.4;
}

double tg_build_tolerance(int units) {
    const double inch = TG_CLEARANCE_TOLERANCE_INCH, mm = TG_CLEARANCE_TOLERANCE_MM / 25.4;
    const double finer = std::min(inch, mm);
    return units == 21 ? finer * 25.4 : finer;
}

namespace {

// tg_path_reaches_walls; the path, once read into its shapes, is given back
// to the caller's `release` (may be null) to free while the judging runs.
bool pc_path_reaches_walls(const tg_reach_step* path, size_t n_path, lp_vector<tg_reach_step>* release,
                           tg_reach_walls* x, double tolerance, tg_reach_fault* fault) {
    if (x->given == 0) return true;
    tg_reach_fault found{};
    pc_shape_list steps;
    size_t n_arcs = 0;
    for (size_t p = 0; p < n_path; ++p)
        n_arcs += path[p].piece.is_arc ? 1 : 0;
    steps.reserve(n_path, n_arcs);
    pc_wall_grid path_grid;
    path_grid.z_low.reserve(n_path);
    path_grid.z_high.reserve(n_path);
    std::vector<std::pair<size_t, double>> smaller;
    // What has been read of a path handed over goes back as the shapes
    // grow, so that the two are not held whole at once.
    size_t given_back = 0;
    for (size_t p = 0; p < n_path; ++p) {
        if (release && p % 4096 == 0)
            given_back = lp_release_front(release->data(), release->capacity() * sizeof(tg_reach_step),
                                          p * sizeof(tg_reach_step), given_back);
        steps.push_back(pc_make_shape(path[p].piece));
        if (path[p].radius > 0.0 && path[p].radius < x->max_radius) smaller.push_back({p, path[p].radius});
        path_grid.z_low.push_back(path[p].z_low);
        path_grid.z_high.push_back(path[p].z_high);
    }
    if (release) {
        lp_vector<tg_reach_step>().swap(*release);
        path = nullptr;
    }
    bool failed = pc_first_gouge(steps, path_grid.z_low, path_grid.z_high, &x->grid, x->info.data(),
                                 x->max_radius, tolerance, smaller, &found);
    if (!failed) {
        path_grid.walls = std::move(steps);
        if (!path_grid.walls.empty()) pc_index_walls(&path_grid, x->max_radius);
        failed = path_grid.walls.empty() ? true : pc_first_left(x, &path_grid, tolerance, &found);
        if (failed && path_grid.walls.empty()) found = {false, 0, 0, x->grid.walls[0].a, FAR_AWAY};
    }
    // A gouge names the first of the repeats, a wall left the lowest.
    found.wall = found.gouge ? pc_first_of(*x, found.wall) : pc_lowest_of(*x, found.wall);
    if (failed && fault) *fault = found;
    return !failed;
}

// Walls ready for the measures from a copy of the caller's.
tg_reach_walls_ptr pc_ready_copy(const tg_reach_wall* walls, size_t n_walls, double tolerance) {
    return tg_prepare_reach_walls(lp_vector<tg_reach_wall>(walls, walls + n_walls), tolerance);
}

} // namespace

void tg_reach_walls_free::operator()(tg_reach_walls* walls) const {
    delete walls;
}

tg_reach_walls_ptr tg_prepare_reach_walls(lp_vector<tg_reach_wall>&& given, double tolerance) {
    lp_vector<tg_reach_wall> walls = std::move(given);
    tg_reach_walls_ptr x(new tg_reach_walls);
    x->given = walls.size();
    if (walls.empty()) return x;
    // The height each stands to, read before repeats merge: a repeat stands
    // as high as the highest of its walls.
    const std::vector<double> tops = pc_wall_tops(walls.data(), walls.size(), tolerance);
    pc_wall_set set = pc_merge_repeats(walls.data(), walls.size());
    size_t n_arcs = 0;
    for (size_t w = 0; w < set.n; ++w)
        n_arcs += set.walls[w].piece.is_arc ? 1 : 0;
    pc_wall_grid& g = x->grid;
    g.walls.reserve(set.n, n_arcs);
    g.z_low.reserve(set.n);
    g.z_high.reserve(set.n);
    x->info.reserve(set.n);
    for (size_t w = 0; w < set.n; ++w) {
        const tg_reach_wall& wall = set.walls[w];
        g.walls.push_back(pc_make_shape(wall.piece));
        g.z_low.push_back(wall.z_low);
        g.z_high.push_back(wall.z_high);
        x->info.push_back({wall.radius, wall.tool_left, wall.piece.ccw, wall.piece.is_arc, wall.falls});
        x->max_radius = std::max(x->max_radius, wall.radius);
        x->min_radius = std::min(x->min_radius, wall.radius);
    }
    if (!tops.empty()) {
        g.z_top.assign(set.n, -FAR_AWAY);
        for (size_t w = 0; w < walls.size(); ++w) {
            double& top = g.z_top[set.of.empty() ? w : set.of[w]];
            top = std::max(top, tops[w]);
        }
    }
    x->cut_z0 = std::move(set.cut_z0);
    x->cut_z1 = std::move(set.cut_z1);
    x->first = std::move(set.first);
    x->lowest = std::move(set.lowest);
    x->of = std::move(set.of);
    // What the measures read is held here now: the walls as given go back.
    std::vector<tg_reach_wall>().swap(set.merged);
    lp_vector<tg_reach_wall>().swap(walls);
    // Cells about a tool wide: a query then looks at a few cells.
    pc_index_walls(&g, x->max_radius);
    return x;
}

size_t tg_reach_walls_given(const tg_reach_walls* walls) {
    return walls ? walls->given : 0;
}

tg_reach_wall tg_reach_wall_of(const tg_reach_walls* walls, size_t i) {
    const size_t w = walls->of.empty() ? i : walls->of[i];
    const pc_shape s = walls->grid.walls[w];
    const pc_wall_info& info = walls->info[w];
    tg_reach_wall r{};
    r.piece.start = s.a;
    r.piece.end = s.b;
    r.piece.is_arc = info.is_arc;
    r.piece.centre = s.c;
    r.piece.ccw = info.ccw;
    r.radius = info.radius;
    r.tool_left = info.tool_left;
    r.z_low = walls->grid.z_low[w];
    r.z_high = walls->grid.z_high[w];
    r.falls = info.falls;
    return r;
}

bool tg_path_reaches_walls(const tg_reach_step* path, size_t n_path, const tg_reach_wall* walls,
                           size_t n_walls, double tolerance, tg_reach_fault* fault) {
    const tg_reach_walls_ptr x = pc_ready_copy(walls, n_walls, tolerance);
    return pc_path_reaches_walls(path, n_path, nullptr, x.get(), tolerance, fault);
}

bool tg_path_reaches_walls(lp_vector<tg_reach_step>&& path, tg_reach_walls* walls, double tolerance,
                           tg_reach_fault* fault) {
    lp_vector<tg_reach_step> held = std::move(path);
    return pc_path_reaches_walls(held.data(), held.size(), &held, walls, tolerance, fault);
}

// ---- one construction of a compensated path ----

namespace {

// The point at fraction t of a path piece, from its start.
tg_pnt pc_piece_point(const tg_path_piece& p, const pc_shape& s, double t) {
    if (!s.arc) return {p.start.x + t * (p.end.x - p.start.x), p.start.y + t * (p.end.y - p.start.y)};
    const double angle = p.ccw ? s.a0 + t * s.sweep : s.a0 + (1.0 - t) * s.sweep;
    return pc_on_circle(s, angle);
}

// A sample of a move at fraction t: its written ends at 0 and 1 (an arc's
// may lie a rounding off its circle), pc_piece_point between.
tg_pnt pc_sample_point(const tg_path_piece& p, const pc_shape& s, double t) {
    return t <= 0.0 ? p.start : t >= 1.0 ? p.end : pc_piece_point(p, s, t);
}

// The part of a path piece from fraction t0 to t1.
tg_path_piece pc_sub_piece(const tg_path_piece& p, const pc_shape& s, double t0, double t1) {
    tg_path_piece q = p;
    q.start = t0 <= 0.0 ? p.start : pc_piece_point(p, s, t0);
    q.end = t1 >= 1.0 ? p.end : pc_piece_point(p, s, t1);
    // A full circle cut short is an arc whose ends differ.
    if (q.is_arc && q.start.x == q.end.x && q.start.y == q.end.y && t1 - t0 < 1.0) q.is_arc = false;
    return q;
}

bool pc_is_point(const tg_path_piece& p) {
    return !p.is_arc && p.start.x == p.end.x && p.start.y == p.end.y;
}

// The fraction of a piece at a point of it (an arc's by its angle), held
// to the piece.
double pc_piece_fraction(const tg_path_piece& p, const pc_shape& s, tg_pnt at) {
    double t = 0.0;
    if (s.arc) {
        const double turned = pc_turn(s.a0, std::atan2(at.y - s.c.y, at.x - s.c.x)) / s.sweep;
        t = p.ccw ? turned : 1.0 - turned;
    } else {
        const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y, len2 = dx * dx + dy * dy;
        if (len2 > 0.0) t = ((at.x - p.start.x) * dx + (at.y - p.start.y) * dy) / len2;
    }
    return std::clamp(t, 0.0, 1.0);
}

// Two pieces of the path that each run on into a corner up to the margin,
// the first past where they cross and the second from before it, each end
// within the tolerance of the other piece: both are cut at the crossing,
// so that the path turns there instead of stepping back by a hair (and,
// where the contour closes, the leads join it there rather than inside the
// corner). Each piece is cut within its kept part, so the path stays
// clear.
void pc_meet_at_crossing(tg_trim_piece* p, tg_trim_piece* q, double tolerance) {
    if (p->bridge || q->bridge || p->move == q->move || pc_is_point(p->piece) || pc_is_point(q->piece))
        return;
    const pc_shape sp = pc_make_shape(p->piece), sq = pc_make_shape(q->piece);
    tg_pnt near;
    if (pc_point_distance(sp, q->piece.start, &near) > tolerance ||
        pc_point_distance(sq, p->piece.end, &near) > tolerance)
        return;
    tg_pnt cross[2];
    const int n = pc_crossings(sp, sq, cross);
    if (n == 0) return;
    const bool second_nearer = n == 2 && pc_dist(cross[1], p->piece.end) < pc_dist(cross[0], p->piece.end);
    const tg_pnt x = second_nearer ? cross[1] : cross[0];
    const double tp = pc_piece_fraction(p->piece, sp, x), tq = pc_piece_fraction(q->piece, sq, x);
    // A hair: less than half of either piece.
    if (!(tp > 0.5 && tp < 1.0 && tq > 0.0 && tq < 0.5)) return;
    p->piece = pc_sub_piece(p->piece, sp, 0.0, tp);
    p->piece.end = x;
    p->t1 = p->t0 + tp * (p->t1 - p->t0);
    q->piece = pc_sub_piece(q->piece, sq, tq, 1.0);
    q->piece.start = x;
    q->t0 += tq * (q->t1 - q->t0);
}

// The walls a run's path is trimmed against, indexed, with their radii.
struct pc_trim_walls {
    pc_wall_grid* grid;
    const pc_wall_info* walls;
    double max_radius, tolerance;
    double tool = 0.0; // the radius of the move being trimmed where it is smaller (0: none)

    // What the move keeps from wall w, less half the tolerance.
    double keep(uint32_t w) const {
        const double r = tool > 0.0 ? std::min(walls[w].radius, tool) : walls[w].radius;
        return r - tolerance / 2.0;
    }
};

// How far p, with the tool's tip at z, keeps beyond each wall's radius less
// half the tolerance from the walls it meets there (the least of them; the
// largest radius when no wall is near). Not negative: p is clear.
double pc_trim_margin(pc_trim_walls* t, tg_pnt p, double z) {
    double margin = t->max_radius;
    pc_visit_near(t->grid, {p.x, p.y, p.x, p.y}, t->max_radius, z, z, t->tolerance, true, [&](uint32_t w) {
        tg_pnt q;
        const double d = pc_point_distance(t->grid->walls[w], p, &q);
        margin = std::min(margin, d - t->keep(w));
        return false;
    });
    return margin;
}

// The walls that can leave a point of the move unclear at the height z:
// those pc_trim_margin visits from some point of the move (its box holds
// its written ends too, which may lie a rounding off an arc's circle), less
// those the whole move keeps beyond their radius less half the tolerance by
// its exact distance, and its written ends by theirs, with a margin for the
// rounding of its sampled points. Every point of the move is then clear
// exactly when pc_trim_watched_margin is not negative there.
void pc_trim_watch(pc_trim_walls* t, const tg_path_piece& piece, const pc_shape& s, double z,
                   std::vector<uint32_t>* watch) {
    watch->clear();
    const double guard = t->tolerance * 1e-3;
    const pc_box box = {std::min({s.box.x0, piece.start.x, piece.end.x}), std::min({s.box.y0, piece.start.y, piece.end.y}),
                        std::max({s.box.x1, piece.start.x, piece.end.x}), std::max({s.box.y1, piece.start.y, piece.end.y})};
    const pc_box_disc disc = pc_disc_of(box);
    // A line's written ends are its own; an arc's may lie a rounding off its
    // circle, at most `off` from an end of the arc.
    double off = 0.0;
    if (s.arc) {
        const tg_pnt e0 = pc_end0(s), e1 = pc_end1(s);
        for (const tg_pnt p : {piece.start, piece.end})
            off = std::max(off, std::min(pc_dist(p, e0), pc_dist(p, e1)));
    }
    pc_visit_near(t->grid, box, t->max_radius, z, z, t->tolerance, true, [&](uint32_t w) {
        const pc_shape& ws = t->grid->walls[w];
        const double keep = t->keep(w) + guard;
        tg_pnt q;
        // The piece plainly beyond the margin and the written ends by `off`
        // (each lies within `off` of the piece): nothing to watch.
        if (pc_plainly_apart(s, ws, keep + off)) return false;
        if (pc_least_distance(disc, ws) > keep) return false;
        if (pc_piece_distance(s, ws, &q) <= keep || pc_point_distance(ws, piece.start, &q) <= keep ||
            pc_point_distance(ws, piece.end, &q) <= keep)
            watch->push_back(w);
        return false;
    });
}

// pc_trim_margin of a point of a move, from the move's watched walls: the
// walls it leaves out keep a positive margin there, so the sign is the same.
double pc_trim_watched_margin(const pc_trim_walls* t, const std::vector<uint32_t>& watch, tg_pnt p) {
    double margin = t->max_radius;
    const pc_box at = {p.x, p.y, p.x, p.y};
    for (const uint32_t w : watch) {
        if (pc_box_gap_past(at, t->grid->walls.box(w), t->max_radius, false)) continue;
        tg_pnt q;
        const double d = pc_point_distance(t->grid->walls[w], p, &q);
        margin = std::min(margin, d - t->keep(w));
    }
    return margin;
}

} // namespace

bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, const tg_reach_wall* walls,
                        size_t n_walls, double tolerance, lp_vector<tg_trim_piece>* path,
                        double near_allowance, bool* kept_near, const tg_trim_leads* leads) {
    const tg_reach_walls_ptr x = pc_ready_copy(walls, n_walls, tolerance);
    return tg_reach_trim_path(moves, n_moves, x.get(), tolerance, path, near_allowance, kept_near, leads);
}

bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, tg_reach_walls* walls, double tolerance,
                        lp_vector<tg_trim_piece>* path, double near_allowance, bool* kept_near,
                        const tg_trim_leads* leads) {
    path->clear();
    if (kept_near) *kept_near = false;
    if (n_moves == 0) return false;
    pc_trim_walls tw;
    tw.grid = &walls->grid;
    tw.walls = walls->info.data();
    tw.tolerance = tolerance;
    tw.max_radius = walls->max_radius;
    const double min_radius = walls->min_radius;
    if (walls->given == 0 || !(min_radius > tolerance)) return false;

    const double step = std::min(min_radius / 20.0, 20.0 * tolerance);
    auto z_at = [&](size_t m, double t) { return moves[m].z0 + t * (moves[m].z1 - moves[m].z0); };
    // A move meets the walls its lowest point meets, as the check reads a
    // step, so that what is kept here the check keeps too.
    auto z_low = [&](size_t m) { return std::min(moves[m].z0, moves[m].z1); };
    auto clear = [&](tg_pnt p, double z) { return pc_trim_margin(&tw, p, z) >= 0.0; };
    lp_vector<double> z_end; // per piece of the path: the tip's height at its end
    // About a piece a move, and a few bridges: reserved so that a long run's
    // path does not pass through copies twice its size as it grows.
    const size_t expected = n_moves + n_moves / 32 + 16;
    path->reserve(expected);
    z_end.reserve(expected);
    // A straight bridge keeps the margin along its whole length (judged
    // finer than the tolerance) from the walls its lower end meets.
    auto clean_bridge = [&](tg_pnt a, double za, tg_pnt b, double zb) {
        const double len = pc_dist(a, b);
        const double fine = std::min(tolerance, min_radius / 16.0);
        const long k = static_cast<long>(std::ceil(len / fine));
        if (k > 10'000'000) return false;
        for (long j = 0; j <= k; ++j) {
            const double t = k > 0 ? static_cast<double>(j) / static_cast<double>(k) : 0.0;
            if (!clear({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, std::min(za, zb))) return false;
        }
        return true;
    };
    // Where the straight way from the end of the path to the next piece
    // passes too near a wall, both ends back off along their pieces (an
    // eighth of a step, then twice as far, up to sixteen steps) until it
    // does not; then each end comes forward again, by halving, as far as
    // the way stays clean, so that no more of the pieces is given up than
    // the bridge needs. A point move at the end of the path stays where it
    // is.
    auto bridge_to = [&](tg_trim_piece* q) {
        tg_trim_piece& p = path->back();
        const bool p_fixed = pc_is_point(p.piece) || p.bridge;
        const pc_shape sp = pc_make_shape(p.piece), sq = pc_make_shape(q->piece);
        const double lp = pc_piece_length(sp), lq = pc_piece_length(sq);
        const tg_trim_move& mp = moves[p.move];
        const tg_trim_move& mq = moves[q->move];
        // The way with p's end backed off by bp steps and q's start by bq.
        struct way {
            double tp, tq, fp, fq, zp, zq;
            tg_pnt from, to;
        };
        auto way_at = [&](double bp, double bq, way* w) {
            w->tp = 1.0 - bp * step / lp;
            w->tq = bq * step / lq;
            if ((bp > 0.0 && !(w->tp > 0.0)) || (bq > 0.0 && !(w->tq < 1.0))) return false;
            w->from = bp > 0.0 ? pc_piece_point(p.piece, sp, w->tp) : p.piece.end;
            w->to = bq > 0.0 ? pc_piece_point(q->piece, sq, w->tq) : q->piece.start;
            // Fractions of the pieces are fractions of their moves.
            w->fp = bp > 0.0 ? p.t0 + w->tp * (p.t1 - p.t0) : p.t1;
            w->fq = bq > 0.0 ? q->t0 + w->tq * (q->t1 - q->t0) : q->t0;
            w->zp = bp > 0.0 ? mp.z0 + w->fp * (mp.z1 - mp.z0) : z_end.back();
            w->zq = mq.z0 + w->fq * (mq.z1 - mq.z0);
            return clean_bridge(w->from, w->zp, w->to, w->zq);
        };
        static const double STEPS[] = {0.0, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
        constexpr int N = 9;
        for (int sum = 0; sum <= 2 * (N - 1); ++sum)
            for (int i = std::max(0, sum - (N - 1)); i <= std::min(sum, N - 1); ++i) {
                if (i > 0 && p_fixed) continue;
                const int j = sum - i;
                way w{};
                if (!way_at(STEPS[i], STEPS[j], &w)) continue;
                // Each end forward again between the step that failed and
                // the one that held, the way kept clean at every halving.
                double bp = STEPS[i], bq = STEPS[j];
                auto forward = [&](double lo, double* b, bool of_q) {
                    double hi = *b;
                    for (int h = 0; h < 10; ++h) {
                        const double mid = (lo + hi) / 2.0;
                        way m{};
                        if (of_q ? way_at(bp, mid, &m) : way_at(mid, bq, &m))
                            hi = mid, w = m;
                        else
                            lo = mid;
                    }
                    *b = hi;
                };
                if (j > 0) forward(STEPS[j - 1], &bq, true);
                if (i > 0) forward(STEPS[i - 1], &bp, false);
                if (i > 0) {
                    p.piece = pc_sub_piece(p.piece, sp, 0.0, w.tp);
                    p.t1 = w.fp;
                    z_end.back() = w.zp;
                }
                if (j > 0) {
                    q->piece = pc_sub_piece(q->piece, sq, w.tq, 1.0);
                    q->t0 = w.fq;
                }
                return true;
            }
        return false;
    };
    auto short_piece = [&](const tg_trim_piece& p) {
        return !pc_is_point(p.piece) && !p.bridge && pc_piece_length(pc_make_shape(p.piece)) <= 2.0 * step;
    };
    auto push = [&](const tg_trim_piece& q) {
        path->push_back(q);
        z_end.push_back(z_at(q.move, q.t1));
    };
    // Point moves that come before the first kept stretch stand at its start.
    std::vector<size_t> waiting;
    auto add = [&](tg_trim_piece q) {
        if (path->empty()) {
            for (size_t m : waiting) {
                tg_trim_piece w{};
                w.piece.start = w.piece.end = q.piece.start;
                w.move = m;
                w.t0 = 0.0;
                w.t1 = 1.0;
                push(w);
            }
            waiting.clear();
        }
        // Pieces that cross a hair from their ends at one height meet there.
        if (!path->empty() && pc_dist(path->back().piece.end, q.piece.start) > 1e-9 &&
            z_end.back() == z_at(q.move, q.t0))
            pc_meet_at_crossing(&path->back(), &q, tolerance);
        for (;;) {
            if (path->empty() || pc_dist(path->back().piece.end, q.piece.start) <= 1e-9) break;
            if (bridge_to(&q)) {
                tg_trim_piece chord{};
                chord.piece.start = path->back().piece.end;
                chord.piece.end = q.piece.start;
                chord.piece.tag = q.piece.tag;
                chord.move = q.move;
                chord.bridge = true;
                path->push_back(chord);
                z_end.push_back(z_at(q.move, q.t0));
                break;
            }
            // A stretch no clean bridge reaches (beyond a neck the tool does
            // not pass, or one it could enter only by a gouge) is passed
            // by; the check says whether a wall owed is then left.
            if (short_piece(q) || path->size() < 2 || !short_piece(path->back())) return;
            path->pop_back();
            z_end.pop_back();
        }
        push(q);
    };

    // Whether the moves joined to move m at its end (forward) or its start
    // come clear before they come more than the allowance inside the margin,
    // sampled outward from the joint; false where the path is not joined,
    // ends, or runs on near for many moves.
    std::vector<uint32_t> joined_watch;
    auto comes_clear_near = [&](size_t m, bool forward) {
        tg_pnt joint = forward ? moves[m].piece.end : moves[m].piece.start;
        for (int hops = 0; hops < 64; ++hops) {
            if (forward ? m + 1 >= n_moves : m == 0) return false;
            m = forward ? m + 1 : m - 1;
            const tg_trim_move& mv = moves[m];
            if (pc_dist(forward ? mv.piece.start : mv.piece.end, joint) > 1e-9) return false;
            if (pc_is_point(mv.piece)) continue;
            const pc_shape s = pc_make_shape(mv.piece);
            const long k = std::max(1L, static_cast<long>(std::ceil(pc_piece_length(s) / step)));
            pc_trim_watch(&tw, mv.piece, s, z_low(m), &joined_watch);
            for (long j = 0; j <= k; ++j) {
                const double t = static_cast<double>(forward ? j : k - j) / static_cast<double>(k);
                const double margin = pc_trim_watched_margin(&tw, joined_watch, pc_sample_point(mv.piece, s, t));
                if (margin >= 0.0) return true;
                if (margin < -near_allowance) return false;
            }
            joint = forward ? mv.piece.end : mv.piece.start;
        }
        return false;
    };
    std::vector<uint32_t> watch; // the walls the move being sampled is measured against
    std::vector<double> margins; // the margin of each sample of the move
    std::vector<unsigned char> clear_at; // whether each sample counts as clear
    for (size_t m = 0; m < n_moves; ++m) {
        const tg_trim_move& mv = moves[m];
        tw.tool = mv.radius;
        if (pc_is_point(mv.piece)) {
            if (path->empty()) {
                waiting.push_back(m);
                continue;
            }
            tg_trim_piece w{};
            w.piece = mv.piece;
            w.piece.start = w.piece.end = path->back().piece.end;
            w.move = m;
            w.t0 = 0.0;
            w.t1 = 1.0;
            push(w);
            continue;
        }
        const pc_shape s = pc_make_shape(mv.piece);
        const double len = pc_piece_length(s);
        const long k = std::max(1L, static_cast<long>(std::ceil(len / step)));
        auto at = [&](double t) { return pc_sample_point(mv.piece, s, t); };
        pc_trim_watch(&tw, mv.piece, s, z_low(m), &watch);
        auto clear_here = [&](tg_pnt p) { return pc_trim_watched_margin(&tw, watch, p) >= 0.0; };
        // The edge between a clear and an unclear fraction, found by halving.
        auto edge = [&](double in, double out) {
            for (int i = 0; i < 30; ++i) {
                const double mid = (in + out) / 2.0;
                (clear_here(at(mid)) ? in : out) = mid;
            }
            return in;
        };
        auto kept = [&](double t0, double t1) {
            tg_trim_piece q{};
            q.piece = pc_sub_piece(mv.piece, s, t0, t1);
            q.move = m;
            q.t0 = t0;
            q.t1 = t1;
            add(q);
        };
        // A move no wall can leave unclear is kept whole, as its samples
        // would all find it clear.
        if (watch.empty()) {
            kept(0.0, 1.0);
            continue;
        }
        auto t_of = [&](long j) { return static_cast<double>(j) / static_cast<double>(k); };
        margins.resize(static_cast<size_t>(k) + 1);
        clear_at.resize(static_cast<size_t>(k) + 1);
        for (long j = 0; j <= k; ++j) {
            const size_t u = static_cast<size_t>(j);
            margins[u] = pc_trim_watched_margin(&tw, watch, at(t_of(j)));
            clear_at[u] = margins[u] >= 0.0;
        }
        // A run of unclear samples no deeper than the allowance, with clear
        // samples on both sides, counts as clear: the copy runs along its
        // wall a rounding inside the margin. One that reaches an end of the
        // move goes on into the moves joined there, which must come clear
        // before they come deeper: else it leads into a crossing.
        for (size_t j = 0; near_allowance > 0.0 && j < clear_at.size();) {
            if (clear_at[j]) {
                ++j;
                continue;
            }
            size_t end = j;
            double deepest = 0.0;
            for (; end < clear_at.size() && !clear_at[end]; ++end)
                deepest = std::min(deepest, margins[end]);
            if (deepest >= -near_allowance && (j > 0 || comes_clear_near(m, false)) &&
                (end < clear_at.size() || comes_clear_near(m, true))) {
                std::fill(clear_at.begin() + static_cast<long>(j), clear_at.begin() + static_cast<long>(end), 1);
                if (kept_near) *kept_near = true;
            }
            j = end;
        }
        double from = -1.0; // start of the clear stretch being followed
        bool was_clear = false;
        double t_before = 0.0;
        for (long j = 0; j <= k; ++j) {
            const double t = t_of(j);
            const bool c = clear_at[static_cast<size_t>(j)] != 0;
            if (c && !was_clear) from = j == 0 ? 0.0 : edge(t, t_before);
            if (!c && was_clear) {
                const double to = edge(t_before, t);
                if (to > from) kept(from, to);
            }
            was_clear = c;
            t_before = t;
        }
        if (was_clear && 1.0 > from) kept(from, 1.0);
    }
    tw.tool = 0.0;
    // Where the contour closes at one height, its last piece and its first.
    if (path->size() >= 2 && z_at(path->front().move, path->front().t0) == z_end.back())
        pc_meet_at_crossing(&path->back(), &path->front(), tolerance);
    if (leads && !path->empty()) {
        // Whether the straight line from a to b, its tip at z, comes nearer
        // a wall than the check lets it (half the tolerance past the margin).
        // Measured exactly against the walls near the line.
        auto cuts_in = [&](tg_pnt a, tg_pnt b, double z) {
            tg_path_piece line{};
            line.start = a;
            line.end = b;
            const pc_shape ls = pc_make_shape(line);
            bool cut = false;
            pc_visit_near(tw.grid, ls.box, tw.max_radius, z, z, tolerance, true, [&](uint32_t w) {
                // An arc's end as written, which may lie a rounding off its
                // circle, is a point of the wall too, as the check has it.
                const pc_shape& wall = tw.grid->walls[w];
                tg_pnt at;
                double d = pc_piece_distance(ls, wall, &at);
                if (wall.arc) d = std::min(d, pc_point_distance(ls, wall.b, &at));
                cut = d < tw.walls[w].radius - tolerance;
                return cut;
            });
            return cut;
        };
        // The pieces of the path in the plane run from lo to hi: moves that
        // stand still (a plunge after the lead-in, a retract before the
        // lead-out) stand where the path's end in the plane is, and go with
        // it when it moves.
        struct plane_ends {
            size_t lo, hi;
        };
        auto ends_in_plane = [&]() {
            plane_ends e{0, path->size()};
            auto still = [&](size_t k) { return !(*path)[k].bridge && pc_is_point((*path)[k].piece); };
            while (e.lo < e.hi && still(e.lo))
                ++e.lo;
            while (e.hi > e.lo && still(e.hi - 1))
                --e.hi;
            return e;
        };
        auto stand_at = [&](bool at_end, const plane_ends& e, tg_pnt at) {
            const size_t from = at_end ? e.hi : 0, to = at_end ? path->size() : e.lo;
            for (size_t k = from; k < to; ++k)
                (*path)[k].piece.start = (*path)[k].piece.end = at;
        };
        static const double BACK[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
        // The path's end backs along its last piece, or its start moves on
        // along its first, until the lead's line keeps the margin, then
        // comes back by halving as far as the line stays clear: what it
        // gives up of the piece is left uncut. Past a move that stands
        // still (a retract), the lead runs at its own height only.
        auto leave_clear = [&](bool at_end, tg_pnt other, double z) {
            const plane_ends e = ends_in_plane();
            if (e.lo == e.hi) return;
            tg_trim_piece* p = &(*path)[at_end ? e.hi - 1 : e.lo];
            const bool standing = at_end ? e.hi < path->size() : e.lo > 0;
            if (p->bridge) return;
            const tg_pnt at = at_end ? p->piece.end : p->piece.start;
            if (!cuts_in(at, other, z)) return;
            const pc_shape s = pc_make_shape(p->piece);
            const double len = pc_piece_length(s);
            const tg_trim_move& mv = moves[p->move];
            // The lead's line from b steps along the piece: clear or not.
            auto clear_from = [&](double b) {
                const double t = at_end ? 1.0 - b * step / len : b * step / len;
                const double fm = p->t0 + t * (p->t1 - p->t0);
                return clean_bridge(pc_piece_point(p->piece, s, t), standing ? z : mv.z0 + fm * (mv.z1 - mv.z0),
                                    other, z);
            };
            double lo = 0.0;
            for (const double b : BACK) {
                if (!(b * step / len < 1.0)) return;
                if (!clear_from(b)) {
                    lo = b;
                    continue;
                }
                double hi = b;
                for (int h = 0; h < 10; ++h) {
                    const double mid = (lo + hi) / 2.0;
                    (clear_from(mid) ? hi : lo) = mid;
                }
                const double t = at_end ? 1.0 - hi * step / len : hi * step / len;
                const tg_pnt q = pc_piece_point(p->piece, s, t);
                const double fm = p->t0 + t * (p->t1 - p->t0);
                if (at_end) {
                    p->piece = pc_sub_piece(p->piece, s, 0.0, t);
                    p->t1 = fm;
                    z_end[e.hi - 1] = mv.z0 + fm * (mv.z1 - mv.z0);
                } else {
                    p->piece = pc_sub_piece(p->piece, s, t, 1.0);
                    p->t0 = fm;
                }
                stand_at(at_end, e, q);
                return;
            }
        };
        // Where the contour closes and backing off did not clear the lead
        // (a lead leaving a copy that bends toward its wall: going back
        // along it only steepens the line), the path runs on a hair over
        // its own first piece and the lead-out leaves from there (the
        // lead-in arrives a hair back along the last piece): the tool goes
        // again over what it cut. Where the copies do not meet there (a
        // convex corner), the path first goes round the corner on the
        // tool's radius, as a join would, and the lead may leave from that
        // arc. What is added belongs to the move it joins, at that move's
        // end height (a lap's last height), so the path keeps its order;
        // the check judges it with the rest.
        static const double ROUND[] = {0.25, 0.5, 0.75, 1.0};
        static const double ON[] = {1.0 / 64.0, 1.0 / 32.0, 1.0 / 16.0, 0.125, 0.25, 0.5, 1.0, 2.0};
        auto run_on = [&](bool at_end, tg_pnt other, double z) {
            const plane_ends e = ends_in_plane();
            if (e.hi - e.lo < 2) return;
            const tg_trim_piece first = (*path)[e.lo], last = (*path)[e.hi - 1];
            if (first.bridge || last.bridge) return;
            const bool standing = at_end ? e.hi < path->size() : e.lo > 0;
            if (!standing && z_at(first.move, first.t0) != z_end[e.hi - 1]) return;
            if (!cuts_in(at_end ? last.piece.end : first.piece.start, other, z)) return;
            // The corner's arc, from the last copy's end round the corner to
            // the first's start: on the last copy's radius, up to where the
            // first copy starts (a copy cut where it keeps the corner starts
            // a hair inside that circle, and a hair's line goes on to it).
            tg_path_piece round{}, hair{};
            const bool gap = pc_dist(last.piece.end, first.piece.start) != 0.0;
            if (gap) {
                if (!leads->closes) return;
                const tg_pnt c = leads->corner;
                const double ra = pc_dist(last.piece.end, c), rb = pc_dist(first.piece.start, c);
                const double turn = pc_cross(c, last.piece.end, first.piece.start);
                if (!(ra > 0.0) || !(rb > 0.0) || !(std::fabs(ra - rb) <= tolerance) || turn == 0.0) return;
                round.start = last.piece.end;
                round.end = {c.x + (first.piece.start.x - c.x) * ra / rb, c.y + (first.piece.start.y - c.y) * ra / rb};
                round.is_arc = true;
                round.centre = c;
                round.ccw = turn > 0.0;
                hair.start = round.end;
                hair.end = first.piece.start;
            }
            const pc_shape rs = gap ? pc_make_shape(round) : pc_shape{};
            const tg_trim_piece& along = at_end ? first : last;
            const pc_shape s = pc_make_shape(along.piece);
            const double len = pc_piece_length(s);
            // The pieces added: owned by the last move at its end when the
            // path runs on, by the first at its start when it starts early.
            tg_trim_piece extra = at_end ? last : first;
            extra.t0 = extra.t1 = at_end ? last.t1 : first.t0;
            const double z_extra = at_end ? z_end[e.hi - 1] : z_at(first.move, first.t0);
            size_t put = at_end ? e.hi : e.lo;
            auto add = [&](const tg_path_piece& piece) {
                extra.piece = piece;
                path->insert(path->begin() + static_cast<long>(put), extra);
                z_end.insert(z_end.begin() + static_cast<long>(put), z_extra);
                if (at_end) ++put;
            };
            auto added = [&]() {
                const plane_ends now = ends_in_plane();
                stand_at(at_end, now, at_end ? (*path)[now.hi - 1].piece.end : (*path)[now.lo].piece.start);
            };
            if (gap)
                for (const double o : ROUND) {
                    const double t = at_end ? o : 1.0 - o;
                    if (cuts_in(pc_piece_point(round, rs, t), other, z)) continue;
                    if (!at_end && !pc_is_point(hair)) add(hair);
                    add(at_end ? pc_sub_piece(round, rs, 0.0, t) : pc_sub_piece(round, rs, t, 1.0));
                    added();
                    return;
                }
            for (const double o : ON) {
                const double f = o * step / len;
                if (!(f < 1.0)) return;
                const double t = at_end ? f : 1.0 - f;
                if (cuts_in(pc_piece_point(along.piece, s, t), other, z)) continue;
                if (at_end) {
                    if (gap) add(round);
                    if (gap && !pc_is_point(hair)) add(hair);
                    add(pc_sub_piece(along.piece, s, 0.0, t));
                } else {
                    if (gap && !pc_is_point(hair)) add(hair);
                    if (gap) add(round);
                    add(pc_sub_piece(along.piece, s, t, 1.0));
                }
                added();
                return;
            }
        };
        if (leads->out_given) {
            leave_clear(true, leads->out_to, leads->out_z);
            run_on(true, leads->out_to, leads->out_z);
        }
        if (leads->in_given) {
            leave_clear(false, leads->in_from, leads->in_z);
            run_on(false, leads->in_from, leads->in_z);
        }
    }
    return !path->empty() && waiting.empty();
}

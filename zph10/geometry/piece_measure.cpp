#include "zph10/geometry/piece_measure.h"

#include <algorithm>
#include <cmath>

namespace {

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

} // namespace

double pc_turn(double from, double to) {
    double t = to - from;
    if (!(std::fabs(t) < TWO_PI)) t = std::fmod(t, TWO_PI);
    if (t < 0.0) t += TWO_PI;
    return t;
}

tg_pnt pc_on_circle(const pc_shape& s, double angle) {
    return {s.c.x + s.r * std::cos(angle), s.c.y + s.r * std::sin(angle)};
}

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

pc_box_disc pc_disc_of(const pc_box& b) {
    return {{0.5 * (b.x0 + b.x1), 0.5 * (b.y0 + b.y1)}, 0.5 * std::hypot(b.x1 - b.x0, b.y1 - b.y0)};
}

double pc_least_distance(const pc_box_disc& piece, const pc_shape& wall) {
    tg_pnt q;
    return pc_point_distance(wall, piece.mid, &q) - piece.half;
}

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

double pc_piece_length(const pc_shape& s) {
    return s.arc ? s.r * s.sweep : pc_dist(s.a, s.b);
}

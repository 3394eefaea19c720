#include "zph10/toolpath/path_fitting.h"

#include <algorithm>
#include <cmath>

namespace {

// Angles (radians) that differ by no more than the round-off of summing a
// path's turns: a limit met within it counts as met, so that a path and
// the same path moved are joined alike.
constexpr double ANGLE_ROUND_OFF = 1e-9;

double distance_to_segment(tg_pnt p, tg_pnt a, tg_pnt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether the line from p[i] to p[j] follows the points between within
// `tol`. The path between them then also keeps within it of the line
// (distance to a segment is convex along an edge), and every point of the
// line has a point of the path within it (the path's projection onto the
// line runs continuously from end to end).
bool line_follows(const std::vector<tg_pnt>& p, size_t i, size_t j, double tol) {
    for (size_t k = i + 1; k < j; ++k)
        if (distance_to_segment(p[k], p[i], p[j]) > tol) return false;
    return true;
}

// The centre of the circle through three points; false when they lie on a
// line.
bool circle_through(tg_pnt a, tg_pnt b, tg_pnt c, tg_pnt* centre) {
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2.0 * (bx * cy - by * cx);
    if (d == 0.0) return false;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    *centre = {a.x + (cy * b2 - by * c2) / d, a.y + (bx * c2 - cx * b2) / d};
    return std::isfinite(centre->x) && std::isfinite(centre->y);
}

// The angle turned about c from u to v, positive in the arc's direction.
double turn(tg_pnt c, tg_pnt u, tg_pnt v, bool ccw) {
    const double ux = u.x - c.x, uy = u.y - c.y, vx = v.x - c.x, vy = v.y - c.y;
    const double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return ccw ? a : -a;
}

// Whether the arc through p[i], the middle point and p[j] follows the path
// between them within `tol`: every point within it of the circle, every
// edge no nearer the centre than the radius less it, and the points
// running round the centre one way, less than half a turn in all. Each
// point of the path then lies within `tol` of the arc, and each point of
// the arc has a point of the path at its angle within it.
bool arc_follows(const std::vector<tg_pnt>& p, size_t i, size_t j, double tol, tg_path_piece* piece) {
    if (j < i + 2) return false;
    tg_pnt c{};
    if (!circle_through(p[i], p[(i + j) / 2], p[j], &c)) return false;
    const double r = std::hypot(p[i].x - c.x, p[i].y - c.y);
    if (!(r >= 2.0 * tol) || r > 1e6 * tol) return false;
    const tg_pnt &a = p[i], &m = p[(i + j) / 2], &b = p[j];
    const bool ccw = (m.x - a.x) * (b.y - m.y) - (m.y - a.y) * (b.x - m.x) > 0.0;
    double swept = 0.0;
    for (size_t k = i; k < j; ++k) {
        const double step = turn(c, p[k], p[k + 1], ccw);
        if (step < 0.0) return false;
        swept += step;
        // Clear of a half turn by more than the round-off of the sum: a
        // half circle given as its own piece is kept as it is, whatever
        // the last bits of its ends.
        if (swept >= M_PI - ANGLE_ROUND_OFF) return false;
        if (k > i && std::fabs(std::hypot(p[k].x - c.x, p[k].y - c.y) - r) > tol) return false;
        if (r - distance_to_segment(c, p[k], p[k + 1]) > tol) return false;
    }
    *piece = tg_path_piece{};
    piece->start = a, piece->end = b, piece->is_arc = true, piece->centre = c, piece->ccw = ccw;
    return true;
}

// The farthest j from `first` on for which `follows(j)` holds, found by
// doubling the run and then halving between the last run that follows and
// the first that does not; `first` less one when `follows(first)` fails.
template <typename F> size_t farthest(size_t i, size_t first, size_t last, F follows) {
    if (first > last || !follows(first)) return first - 1;
    size_t good = first, bad = last + 1;
    for (size_t probe = i + 2 * (first - i); good < last;) {
        probe = std::min(probe, last);
        if (!follows(probe)) {
            bad = probe;
            break;
        }
        good = probe;
        probe = i + 2 * (probe - i);
    }
    while (bad - good > 1) {
        const size_t mid = good + (bad - good) / 2;
        if (follows(mid))
            good = mid;
        else
            bad = mid;
    }
    return good;
}

} // namespace

std::vector<tg_path_piece> fit_lines_and_arcs(const std::vector<tg_pnt>& points, bool closed, double tolerance) {
    std::vector<tg_pnt> p;
    for (const tg_pnt& at : points)
        if (p.empty() || at.x != p.back().x || at.y != p.back().y) p.push_back(at);
    if (closed && p.size() > 1 && (p.back().x != p.front().x || p.back().y != p.front().y)) p.push_back(p.front());
    std::vector<tg_path_piece> out;
    for (size_t i = 0; i + 1 < p.size();) {
        const size_t last = p.size() - 1;
        const size_t line_end = farthest(i, i + 1, last, [&](size_t j) { return line_follows(p, i, j, tolerance); });
        tg_path_piece arc{};
        // An arc is sought only past where the line reaches (three points
        // on one line make no circle).
        const size_t arc_end = farthest(i, std::max(i + 2, line_end + 1), last,
                                        [&](size_t j) { return arc_follows(p, i, j, tolerance, &arc); });
        tg_path_piece piece{};
        if (arc_end > line_end && arc_follows(p, i, arc_end, tolerance, &arc)) {
            piece = arc;
            i = arc_end;
        } else {
            piece.start = p[i], piece.end = p[line_end];
            i = line_end;
        }
        out.push_back(piece);
    }
    return out;
}

namespace {

// The angle an arc piece turns along its way, in (0, 2 pi]: a whole turn
// when it ends where it starts.
double piece_sweep(const tg_path_piece& p) {
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a1 = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x);
    double sweep = p.ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 0.0) sweep += 2.0 * M_PI;
    return sweep;
}

} // namespace

std::vector<joined_piece> join_pieces(const std::vector<tg_path_piece>& pieces, double tolerance) {
    // The path as points: every piece's start and, along an arc, points
    // close enough that its chords keep within a thirty-second of the
    // tolerance of it; `ends[k]` is the point where piece k - 1 ends.
    const double sag = tolerance / 32.0, within = tolerance - sag;
    std::vector<tg_pnt> p;
    std::vector<size_t> ends;
    if (pieces.empty()) return {};
    p.push_back(pieces.front().start);
    ends.push_back(0);
    for (const tg_path_piece& q : pieces) {
        if (q.is_arc) {
            const double r = std::hypot(q.start.x - q.centre.x, q.start.y - q.centre.y);
            const double sweep = piece_sweep(q);
            const double step = r > sag ? 2.0 * std::acos(1.0 - sag / r) : sweep;
            const int inner = std::min(int(std::ceil(sweep / step - ANGLE_ROUND_OFF)) - 1, 1024);
            const double a0 = std::atan2(q.start.y - q.centre.y, q.start.x - q.centre.x);
            for (int k = 1; k <= inner; ++k) {
                const double a = a0 + (q.ccw ? 1.0 : -1.0) * sweep * k / (inner + 1);
                p.push_back({q.centre.x + r * std::cos(a), q.centre.y + r * std::sin(a)});
            }
        }
        p.push_back(q.end);
        ends.push_back(p.size() - 1);
    }
    std::vector<joined_piece> out;
    const size_t last = pieces.size();
    for (size_t b = 0; b < last;) {
        // Runs that end where a piece ends; a point repeated (a piece
        // without length) ends no run of its own.
        auto line = [&](size_t e) {
            return std::hypot(p[ends[e]].x - p[ends[b]].x, p[ends[e]].y - p[ends[b]].y) > 0.0 &&
                   line_follows(p, ends[b], ends[e], within);
        };
        tg_path_piece arc{};
        auto arc_to = [&](size_t e) { return arc_follows(p, ends[b], ends[e], within, &arc); };
        const size_t line_end = farthest(b, b + 1, last, line);
        const size_t arc_end = farthest(b, std::max(b + 1, line_end + 1), last, arc_to);
        joined_piece j{};
        if (std::max(line_end, arc_end) <= b + 1) {
            j.piece = pieces[b];
        } else if (arc_end > line_end && arc_to(arc_end)) {
            j.piece = arc, j.run = arc_end - b;
        } else {
            j.piece.start = p[ends[b]], j.piece.end = p[ends[line_end]], j.run = line_end - b;
        }
        b += j.run;
        out.push_back(j);
    }
    return out;
}

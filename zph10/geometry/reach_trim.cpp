#include "zph10/geometry/reach_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zph10/geometry/piece_measure.h"
#include "zph10/geometry/reach_trim_steps.h"
#include "zph10/geometry/reach_walls.h"
#include "zph10/geometry/wall_grid.h"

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
    const double guard = t->tolerance * PC_ROUNDING_GUARD_FRACTION;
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


// The tip's height at fraction t of move m.
double pc_z_at(const pc_trim_run& run, size_t m, double t) {
    return run.moves[m].z0 + t * (run.moves[m].z1 - run.moves[m].z0);
}

// A move meets the walls its lowest point meets, as the check reads a
// step, so that what is kept here the check keeps too.
double pc_z_low(const pc_trim_run& run, size_t m) {
    return std::min(run.moves[m].z0, run.moves[m].z1);
}

// Whether the straight line from a to b keeps the margin along its whole
// length (judged finer than the tolerance) from the walls its lower end
// meets.
bool pc_clean_line(pc_trim_run* run, tg_pnt a, double za, tg_pnt b, double zb) {
    const double len = pc_dist(a, b);
    const double fine = std::min(run->tolerance, run->min_radius / 16.0);
    const long k = static_cast<long>(std::ceil(len / fine));
    if (k > 10'000'000) return false;
    for (long j = 0; j <= k; ++j) {
        const double t = k > 0 ? static_cast<double>(j) / static_cast<double>(k) : 0.0;
        if (!(pc_trim_margin(&run->walls, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, std::min(za, zb)) >= 0.0))
            return false;
    }
    return true;
}

void pc_push(pc_trim_run* run, const tg_trim_piece& q) {
    run->path->push_back(q);
    run->z_end.push_back(pc_z_at(*run, q.move, q.t1));
}

// A point move stands where the path stands when it comes; before the
// first kept stretch it waits to stand at that stretch's start.
void pc_place_point(pc_trim_run* run, size_t m) {
    if (run->path->empty()) {
        run->waiting.push_back(m);
        return;
    }
    tg_trim_piece w{};
    w.piece = run->moves[m].piece;
    w.piece.start = w.piece.end = run->path->back().piece.end;
    w.move = m;
    w.t0 = 0.0;
    w.t1 = 1.0;
    pc_push(run, w);
}

// Whether the moves joined to move m at its end (forward) or its start
// come clear before they come more than the allowance inside the margin,
// sampled outward from the joint; false where the path is not joined,
// ends, or runs on near for many moves.
bool pc_comes_clear_near(pc_trim_run* run, size_t m, bool forward) {
    const tg_trim_move* moves = run->moves;
    tg_pnt joint = forward ? moves[m].piece.end : moves[m].piece.start;
    for (int hops = 0; hops < 64; ++hops) {
        if (forward ? m + 1 >= run->n_moves : m == 0) return false;
        m = forward ? m + 1 : m - 1;
        const tg_trim_move& mv = moves[m];
        if (pc_dist(forward ? mv.piece.start : mv.piece.end, joint) > 1e-9) return false;
        if (pc_is_point(mv.piece)) continue;
        const pc_shape s = pc_make_shape(mv.piece);
        const long k = std::max(1L, static_cast<long>(std::ceil(pc_piece_length(s) / run->step)));
        pc_trim_watch(&run->walls, mv.piece, s, pc_z_low(*run, m), &run->joined_watch);
        for (long j = 0; j <= k; ++j) {
            const double t = static_cast<double>(forward ? j : k - j) / static_cast<double>(k);
            const double margin =
                pc_trim_watched_margin(&run->walls, run->joined_watch, pc_sample_point(mv.piece, s, t));
            if (margin >= 0.0) return true;
            if (margin < -run->near_allowance) return false;
        }
        joint = forward ? mv.piece.end : mv.piece.start;
    }
    return false;
}

bool pc_short_piece(const pc_trim_run& run, const tg_trim_piece& p) {
    return !pc_is_point(p.piece) && !p.bridge && pc_piece_length(pc_make_shape(p.piece)) <= 2.0 * run.step;
}

// ---- the leads ----

// Whether the straight line from a to b, its tip at z, comes nearer a wall
// than the check lets it (half the tolerance past the margin). Measured
// exactly against the walls near the line.
bool pc_lead_cuts_in(pc_trim_run* run, tg_pnt a, tg_pnt b, double z) {
    const pc_trim_walls& tw = run->walls;
    tg_path_piece line{};
    line.start = a;
    line.end = b;
    const pc_shape ls = pc_make_shape(line);
    bool cut = false;
    pc_visit_near(tw.grid, ls.box, tw.max_radius, z, z, run->tolerance, true, [&](uint32_t w) {
        // An arc's end as written, which may lie a rounding off its
        // circle, is a point of the wall too, as the check has it.
        const pc_shape& wall = tw.grid->walls[w];
        tg_pnt at;
        double d = pc_piece_distance(ls, wall, &at);
        if (wall.arc) d = std::min(d, pc_point_distance(ls, wall.b, &at));
        cut = d < tw.walls[w].radius - TG_GOUGE_FRACTION * run->tolerance;
        return cut;
    });
    return cut;
}

// The pieces of the path in the plane run from lo to hi: moves that stand
// still (a plunge after the lead-in, a retract before the lead-out) stand
// where the path's end in the plane is, and go with it when it moves.
struct pc_plane_ends {
    size_t lo, hi;
};

pc_plane_ends pc_ends_in_plane(const lp_vector<tg_trim_piece>& path) {
    pc_plane_ends e{0, path.size()};
    auto still = [&](size_t k) { return !path[k].bridge && pc_is_point(path[k].piece); };
    while (e.lo < e.hi && still(e.lo))
        ++e.lo;
    while (e.hi > e.lo && still(e.hi - 1))
        --e.hi;
    return e;
}

void pc_stand_at(lp_vector<tg_trim_piece>* path, bool at_end, const pc_plane_ends& e, tg_pnt at) {
    const size_t from = at_end ? e.hi : 0, to = at_end ? path->size() : e.lo;
    for (size_t k = from; k < to; ++k)
        (*path)[k].piece.start = (*path)[k].piece.end = at;
}

// How far, in sampling steps, the path's end backs along its last piece
// (or its start moves on along its first) for a lead: each tried in turn.
constexpr double LEAD_BACK_STEPS[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};

// The path's end backs along its last piece, or its start moves on along
// its first, until the lead's line keeps the margin, then comes back by
// halving as far as the line stays clear: what it gives up of the piece is
// left uncut. Past a move that stands still (a retract), the lead runs at
// its own height only.
void pc_leave_clear(pc_trim_run* run, bool at_end, tg_pnt other, double z) {
    lp_vector<tg_trim_piece>* path = run->path;
    const pc_plane_ends e = pc_ends_in_plane(*path);
    if (e.lo == e.hi) return;
    tg_trim_piece* p = &(*path)[at_end ? e.hi - 1 : e.lo];
    const bool standing = at_end ? e.hi < path->size() : e.lo > 0;
    if (p->bridge) return;
    const tg_pnt at = at_end ? p->piece.end : p->piece.start;
    if (!pc_lead_cuts_in(run, at, other, z)) return;
    const pc_shape s = pc_make_shape(p->piece);
    const double len = pc_piece_length(s);
    const double step = run->step;
    const tg_trim_move& mv = run->moves[p->move];
    // The lead's line from b steps along the piece: clear or not.
    auto clear_from = [&](double b) {
        const double t = at_end ? 1.0 - b * step / len : b * step / len;
        const double fm = p->t0 + t * (p->t1 - p->t0);
        return pc_clean_line(run, pc_piece_point(p->piece, s, t), standing ? z : mv.z0 + fm * (mv.z1 - mv.z0),
                             other, z);
    };
    double lo = 0.0;
    for (const double b : LEAD_BACK_STEPS) {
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
            run->z_end[e.hi - 1] = mv.z0 + fm * (mv.z1 - mv.z0);
        } else {
            p->piece = pc_sub_piece(p->piece, s, t, 1.0);
            p->t0 = fm;
        }
        pc_stand_at(path, at_end, e, q);
        return;
    }
}

// Where the lead may leave the corner's arc, as fractions of it from the
// path's end; and where it may leave the first piece (the lead-in arrive
// on the last), in sampling steps along it.
constexpr double LEAD_ROUND_FRACTIONS[] = {0.25, 0.5, 0.75, 1.0};
constexpr double LEAD_ON_STEPS[] = {1.0 / 64.0, 1.0 / 32.0, 1.0 / 16.0, 0.125, 0.25, 0.5, 1.0, 2.0};

// Where the contour closes and backing off did not clear the lead (a lead
// leaving a copy that bends toward its wall: going back along it only
// steepens the line), the path runs on a hair over its own first piece and
// the lead-out leaves from there (the lead-in arrives a hair back along
// the last piece): the tool goes again over what it cut. Where the copies
// do not meet there (a convex corner), the path first goes round the
// corner on the tool's radius, as a join would, and the lead may leave
// from that arc. What is added belongs to the move it joins, at that
// move's end height (a lap's last height), so the path keeps its order;
// the check judges it with the rest.
void pc_run_on(pc_trim_run* run, const tg_trim_leads& leads, bool at_end, tg_pnt other, double z) {
    lp_vector<tg_trim_piece>* path = run->path;
    lp_vector<double>& z_end = run->z_end;
    const pc_plane_ends e = pc_ends_in_plane(*path);
    if (e.hi - e.lo < 2) return;
    tg_trim_piece first = (*path)[e.lo], last = (*path)[e.hi - 1];
    // Where the contour is entered (or left) along a lead arc, the arc's
    // copy ends the path there: the corner is gone round to the first
    // wall's copy (or from the last's), the first piece of the next few
    // that starts (or ends) as far from the corner as the path's other end.
    if (leads.closes) {
        const double ra = pc_dist(at_end ? last.piece.end : first.piece.start, leads.corner);
        for (size_t k = 0; k < 4 && k + 1 < e.hi - e.lo; ++k) {
            const tg_trim_piece& q = (*path)[at_end ? e.lo + k : e.hi - 1 - k];
            const double rq = pc_dist(at_end ? q.piece.start : q.piece.end, leads.corner);
            if (q.bridge || !(std::fabs(rq - ra) <= run->tolerance)) continue;
            (at_end ? first : last) = q;
            break;
        }
    }
    if (first.bridge || last.bridge) return;
    const bool standing = at_end ? e.hi < path->size() : e.lo > 0;
    if (!standing && pc_z_at(*run, first.move, first.t0) != z_end[e.hi - 1]) return;
    if (!pc_lead_cuts_in(run, at_end ? last.piece.end : first.piece.start, other, z)) return;
    // The corner's arc, from the last copy's end round the corner to the
    // first's start: on the last copy's radius, up to where the first copy
    // starts (a copy cut where it keeps the corner starts a hair inside
    // that circle, and a hair's line goes on to it).
    tg_path_piece round{}, hair{};
    const bool gap = pc_dist(last.piece.end, first.piece.start) != 0.0;
    if (gap) {
        if (!leads.closes) return;
        const tg_pnt c = leads.corner;
        const double ra = pc_dist(last.piece.end, c), rb = pc_dist(first.piece.start, c);
        const double turn = pc_cross(c, last.piece.end, first.piece.start);
        if (!(ra > 0.0) || !(rb > 0.0) || !(std::fabs(ra - rb) <= run->tolerance) || turn == 0.0) return;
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
    // The pieces added: owned by the last move at its end when the path
    // runs on, by the first at its start when it starts early.
    tg_trim_piece extra = at_end ? last : first;
    extra.t0 = extra.t1 = at_end ? last.t1 : first.t0;
    const double z_extra = at_end ? z_end[e.hi - 1] : pc_z_at(*run, first.move, first.t0);
    size_t put = at_end ? e.hi : e.lo;
    auto add = [&](const tg_path_piece& piece) {
        extra.piece = piece;
        path->insert(path->begin() + static_cast<long>(put), extra);
        z_end.insert(z_end.begin() + static_cast<long>(put), z_extra);
        if (at_end) ++put;
    };
    auto added = [&]() {
        const pc_plane_ends now = pc_ends_in_plane(*path);
        pc_stand_at(path, at_end, now, at_end ? (*path)[now.hi - 1].piece.end : (*path)[now.lo].piece.start);
    };
    if (gap)
        for (const double o : LEAD_ROUND_FRACTIONS) {
            const double t = at_end ? o : 1.0 - o;
            if (pc_lead_cuts_in(run, pc_piece_point(round, rs, t), other, z)) continue;
            if (!at_end && !pc_is_point(hair)) add(hair);
            add(at_end ? pc_sub_piece(round, rs, 0.0, t) : pc_sub_piece(round, rs, t, 1.0));
            added();
            return;
        }
    for (const double o : LEAD_ON_STEPS) {
        const double f = o * run->step / len;
        if (!(f < 1.0)) return;
        const double t = at_end ? f : 1.0 - f;
        if (pc_lead_cuts_in(run, pc_piece_point(along.piece, s, t), other, z)) continue;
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
}

// How far, in sampling steps, the ends of a bridge back off along their
// pieces: every pair is tried, fewest steps in all first.
constexpr double BRIDGE_BACK_STEPS[] = {0.0, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};

} // namespace

bool pc_start_trim(pc_trim_run* run, const tg_trim_move* moves, size_t n_moves, tg_reach_walls* walls,
                   double tolerance, double near_allowance, lp_vector<tg_trim_piece>* path) {
    path->clear();
    run->moves = moves;
    run->n_moves = n_moves;
    run->path = path;
    run->tolerance = tolerance;
    run->near_allowance = near_allowance;
    run->kept_near = false;
    run->z_end.clear();
    run->waiting.clear();
    if (n_moves == 0) return false;
    run->walls.grid = &walls->grid;
    run->walls.walls = walls->info.data();
    run->walls.tolerance = tolerance;
    run->walls.max_radius = walls->max_radius;
    run->walls.tool = 0.0;
    run->min_radius = walls->min_radius;
    if (walls->given == 0 || !(run->min_radius > tolerance)) return false;
    run->step = std::min(run->min_radius / 20.0, 20.0 * tolerance);
    // About a piece a move, and a few bridges: reserved so that a long run's
    // path does not pass through copies twice its size as it grows.
    const size_t expected = n_moves + n_moves / 32 + 16;
    path->reserve(expected);
    run->z_end.reserve(expected);
    return true;
}

void pc_clear_stretches(pc_trim_run* run, size_t m, std::vector<pc_stretch>* out) {
    out->clear();
    const tg_trim_move& mv = run->moves[m];
    pc_trim_walls* tw = &run->walls;
    tw->tool = mv.radius;
    const pc_shape s = pc_make_shape(mv.piece);
    const double len = pc_piece_length(s);
    const long k = std::max(1L, static_cast<long>(std::ceil(len / run->step)));
    auto at = [&](double t) { return pc_sample_point(mv.piece, s, t); };
    std::vector<uint32_t>& watch = run->watch;
    pc_trim_watch(tw, mv.piece, s, pc_z_low(*run, m), &watch);
    // A move no wall can leave unclear is kept whole, as its samples would
    // all find it clear.
    if (watch.empty()) {
        out->push_back({0.0, 1.0});
        return;
    }
    auto clear_here = [&](tg_pnt p) { return pc_trim_watched_margin(tw, watch, p) >= 0.0; };
    // The edge between a clear and an unclear fraction, found by halving.
    auto edge = [&](double in, double out_t) {
        for (int i = 0; i < 30; ++i) {
            const double mid = (in + out_t) / 2.0;
            (clear_here(at(mid)) ? in : out_t) = mid;
        }
        return in;
    };
    auto t_of = [&](long j) { return static_cast<double>(j) / static_cast<double>(k); };
    std::vector<double>& margins = run->margins;
    std::vector<unsigned char>& clear_at = run->clear_at;
    margins.resize(static_cast<size_t>(k) + 1);
    clear_at.resize(static_cast<size_t>(k) + 1);
    for (long j = 0; j <= k; ++j) {
        const size_t u = static_cast<size_t>(j);
        margins[u] = pc_trim_watched_margin(tw, watch, at(t_of(j)));
        clear_at[u] = margins[u] >= 0.0;
    }
    // A run of unclear samples no deeper than the allowance, with clear
    // samples on both sides, counts as clear: the copy runs along its wall
    // a rounding inside the margin. One that reaches an end of the move
    // goes on into the moves joined there, which must come clear before
    // they come deeper: else it leads into a crossing.
    const double allowance = run->near_allowance;
    for (size_t j = 0; allowance > 0.0 && j < clear_at.size();) {
        if (clear_at[j]) {
            ++j;
            continue;
        }
        size_t end = j;
        double deepest = 0.0;
        for (; end < clear_at.size() && !clear_at[end]; ++end)
            deepest = std::min(deepest, margins[end]);
        if (deepest >= -allowance && (j > 0 || pc_comes_clear_near(run, m, false)) &&
            (end < clear_at.size() || pc_comes_clear_near(run, m, true))) {
            std::fill(clear_at.begin() + static_cast<long>(j), clear_at.begin() + static_cast<long>(end), 1);
            run->kept_near = true;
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
            if (to > from) out->push_back({from, to});
        }
        was_clear = c;
        t_before = t;
    }
    if (was_clear && 1.0 > from) out->push_back({from, 1.0});
}

// Where the straight way from the end of the path to the next piece passes
// too near a wall, both ends back off along their pieces (an eighth of a
// step, then twice as far, up to sixteen steps) until it does not; then
// each end comes forward again, by halving, as far as the way stays clean,
// so that no more of the pieces is given up than the bridge needs. A point
// move or a bridge at the end of the path stays where it is.
bool pc_bridge_to(pc_trim_run* run, tg_trim_piece* q) {
    tg_trim_piece& p = run->path->back();
    const double step = run->step;
    const bool p_fixed = pc_is_point(p.piece) || p.bridge;
    const pc_shape sp = pc_make_shape(p.piece), sq = pc_make_shape(q->piece);
    const double lp = pc_piece_length(sp), lq = pc_piece_length(sq);
    const tg_trim_move& mp = run->moves[p.move];
    const tg_trim_move& mq = run->moves[q->move];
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
        w->zp = bp > 0.0 ? mp.z0 + w->fp * (mp.z1 - mp.z0) : run->z_end.back();
        w->zq = mq.z0 + w->fq * (mq.z1 - mq.z0);
        return pc_clean_line(run, w->from, w->zp, w->to, w->zq);
    };
    const double* STEPS = BRIDGE_BACK_STEPS;
    constexpr int N = static_cast<int>(std::size(BRIDGE_BACK_STEPS));
    for (int sum = 0; sum <= 2 * (N - 1); ++sum)
        for (int i = std::max(0, sum - (N - 1)); i <= std::min(sum, N - 1); ++i) {
            if (i > 0 && p_fixed) continue;
            const int j = sum - i;
            way w{};
            if (!way_at(STEPS[i], STEPS[j], &w)) continue;
            // Each end forward again between the step that failed and the
            // one that held, the way kept clean at every halving.
            double bp = STEPS[i], bq = STEPS[j];
            auto forward = [&](double lo, double* b, bool of_q) {
                double hi = *b;
                for (int h = 0; h < 10; ++h) {
                    const double mid = (lo + hi) / 2.0;
                    way mw{};
                    if (of_q ? way_at(bp, mid, &mw) : way_at(mid, bq, &mw))
                        hi = mid, w = mw;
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
                run->z_end.back() = w.zp;
            }
            if (j > 0) {
                q->piece = pc_sub_piece(q->piece, sq, w.tq, 1.0);
                q->t0 = w.fq;
            }
            return true;
        }
    return false;
}

void pc_add_kept(pc_trim_run* run, tg_trim_piece q) {
    lp_vector<tg_trim_piece>* path = run->path;
    // Point moves that come before the first kept stretch stand at its start.
    if (path->empty()) {
        for (size_t m : run->waiting) {
            tg_trim_piece w{};
            w.piece.start = w.piece.end = q.piece.start;
            w.move = m;
            w.t0 = 0.0;
            w.t1 = 1.0;
            pc_push(run, w);
        }
        run->waiting.clear();
    }
    // Pieces that cross a hair from their ends at one height meet there.
    if (!path->empty() && pc_dist(path->back().piece.end, q.piece.start) > 1e-9 &&
        run->z_end.back() == pc_z_at(*run, q.move, q.t0))
        pc_meet_at_crossing(&path->back(), &q, run->tolerance);
    for (;;) {
        if (path->empty() || pc_dist(path->back().piece.end, q.piece.start) <= 1e-9) break;
        if (pc_bridge_to(run, &q)) {
            tg_trim_piece chord{};
            chord.piece.start = path->back().piece.end;
            chord.piece.end = q.piece.start;
            chord.piece.tag = q.piece.tag;
            chord.move = q.move;
            chord.bridge = true;
            path->push_back(chord);
            run->z_end.push_back(pc_z_at(*run, q.move, q.t0));
            break;
        }
        // A stretch no clean bridge reaches (beyond a neck the tool does not
        // pass, or one it could enter only by a gouge) is passed by; the
        // check says whether a wall owed is then left.
        if (pc_short_piece(*run, q) || path->size() < 2 || !pc_short_piece(*run, path->back())) return;
        path->pop_back();
        run->z_end.pop_back();
    }
    pc_push(run, q);
}

void pc_fit_leads(pc_trim_run* run, const tg_trim_leads& leads) {
    if (run->path->empty()) return;
    run->walls.tool = 0.0;
    if (leads.out_given) {
        pc_leave_clear(run, true, leads.out_to, leads.out_z);
        pc_run_on(run, leads, true, leads.out_to, leads.out_z);
    }
    if (leads.in_given) {
        pc_leave_clear(run, false, leads.in_from, leads.in_z);
        pc_run_on(run, leads, false, leads.in_from, leads.in_z);
    }
}

bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, const tg_reach_wall* walls,
                        size_t n_walls, double tolerance, lp_vector<tg_trim_piece>* path,
                        double near_allowance, bool* kept_near, const tg_trim_leads* leads) {
    const tg_reach_walls_ptr x = pc_ready_copy(walls, n_walls, tolerance);
    return tg_reach_trim_path(moves, n_moves, x.get(), tolerance, path, near_allowance, kept_near, leads);
}

bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, tg_reach_walls* walls, double tolerance,
                        lp_vector<tg_trim_piece>* path, double near_allowance, bool* kept_near,
                        const tg_trim_leads* leads) {
    if (kept_near) *kept_near = false;
    pc_trim_run run;
    if (!pc_start_trim(&run, moves, n_moves, walls, tolerance, near_allowance, path)) return false;
    std::vector<pc_stretch> stretches;
    for (size_t m = 0; m < n_moves; ++m) {
        const tg_trim_move& mv = moves[m];
        run.walls.tool = mv.radius;
        if (pc_is_point(mv.piece)) {
            pc_place_point(&run, m);
            continue;
        }
        pc_clear_stretches(&run, m, &stretches);
        const pc_shape s = pc_make_shape(mv.piece);
        for (const pc_stretch& c : stretches) {
            tg_trim_piece q{};
            q.piece = pc_sub_piece(mv.piece, s, c.t0, c.t1);
            q.move = m;
            q.t0 = c.t0;
            q.t1 = c.t1;
            pc_add_kept(&run, q);
        }
    }
    if (kept_near) *kept_near = run.kept_near;
    run.walls.tool = 0.0;
    // Where the contour closes at one height, its last piece and its first.
    if (path->size() >= 2 && pc_z_at(run, path->front().move, path->front().t0) == run.z_end.back())
        pc_meet_at_crossing(&path->back(), &path->front(), tolerance);
    if (leads) pc_fit_leads(&run, *leads);
    return !path->empty() && run.waiting.empty();
}

// The check of a compensated run before its moves go to the card: the tool's
// path as it will run, judged against the run's programmed walls by what the
// tool can reach. A path that comes nearer a wall than the tool's radius
// would cut into the part, and a wall the tool could reach but does not would
// be left standing; either refuses the run while none of its moves has been
// sent. The run is held whole, so the check sees it whole.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"

using namespace cc;

double cc::check_tolerance() {
    const int program = parse_info->program_units;
    return tg_clearance_tolerance(program == 21) * units_factor(program, machine_default_units());
}

tg_path_piece cc::path_piece_of(const segment_record* s) {
    tg_path_piece p{};
    p.start = position_xy(s->seg_start);
    p.end = position_xy(s->seg_end);
    p.is_arc = is_arc(s) && s->seg_radius > 0.0;
    p.centre = position_xy(s->seg_center);
    p.ccw = s->seg_kind == 3;
    return p;
}

bool cc_note_walls(const op_node* first, cc_run_record* run, cc_refusal* refusal) {
    run->walls.clear();
    run->sources.clear();
    bool has_lead_in = false;
    int side = 0;
    for (const op_node* n = first; n; n = n->next) {
        const segment_record* s = seg(n);
        if (!follows_wall(s)) continue;
        // A side switched without G40 in between would swing the tool across
        // the wall where the sides meet.
        if (side != 0 && s->comp_mode != side) {
            *refusal = {cc_refusal::SIDE_SWITCH, n->line_number, n->program_number,
                        n->block_number};
            return false;
        }
        side = s->comp_mode;
        // The run's first move in the plane is its lead-in (the G41/G42
        // block's move, or the first after a G41/G42 block without one), a
        // line or an arc: it brings the tool from the programmed point onto
        // the contour. Every other move of the run is a wall, an entry arc or
        // a wall onto the point where the contour closes included; the
        // lead-out (the G40 block's move) follows no wall.
        if (run->walls.empty() && !has_lead_in) {
            has_lead_in = true;
            continue;
        }
        run->walls.push_back({path_piece_of(s), std::fabs(s->comp_radius) + CC_RADIUS_INSET, tool_on_left(s),
                              std::min(s->seg_start[2], s->seg_end[2]),
                              std::max(s->seg_start[2], s->seg_end[2])});
        run->sources.push_back({n->line_number, n->program_number, n->block_number});
    }
    return true;
}

namespace {

void add_step(std::vector<tg_reach_step>* path, const tg_path_piece& piece, double z0, double z1) {
    path->push_back({piece, std::min(z0, z1), std::max(z0, z1)});
}

// The moves the executor will make of the chain: each copy in turn, with a
// line to a copy's start wherever the tool does not stand there already.
// The tool stands at the first copy's start; the moves that bring
// compensation on and off (the lead-in line, the move onto a first arc, the
// lead-out) are measured along their whole length from where the tool
// stands.
std::vector<tg_reach_step> tool_path(const op_node* first) {
    std::vector<tg_reach_step> path;
    double at[3] = {};
    bool started = false;
    for (const op_node* n = first; n; n = n->next) {
        const op_node* copy = copy_of(n);
        if (!copy) continue;
        const segment_record* s = seg(n);
        const segment_record* c = seg(copy);
        if (!started) {
            std::copy(c->seg_start, c->seg_start + 3, at);
            started = true;
        }
        // A lead-in line runs from where the tool stands; a first arc is cut
        // from its copy's start, which the tool reaches in a straight line.
        const bool from_tool = s->lead_in_line || (s->starts_at_tool && !(is_arc(c) && c->seg_radius > 0.0));
        if (!from_tool && !positions_xy_equal(c->seg_start, at, 0.0)) {
            tg_path_piece link{};
            link.start = {at[0], at[1]};
            link.end = position_xy(c->seg_start);
            add_step(&path, link, at[2], c->seg_start[2]);
        }
        tg_path_piece p = path_piece_of(c);
        if (from_tool) p.start = {at[0], at[1]};
        add_step(&path, p, from_tool ? at[2] : c->seg_start[2], c->seg_end[2]);
        at[0] = c->seg_end[0];
        at[1] = c->seg_end[1];
        at[2] = c->seg_end[2];
    }
    return path;
}

// The way a copy runs at its start or its end: a line's direction, an arc's
// tangent.
tg_pnt heading(const segment_record* c, bool at_end) {
    const double* p = at_end ? c->seg_end : c->seg_start;
    if (is_arc(c) && c->seg_radius > 0.0) {
        const double rx = p[0] - c->seg_center[0], ry = p[1] - c->seg_center[1];
        const double k = (c->seg_kind == 3 ? 1.0 : -1.0) / std::hypot(rx, ry);
        return {-ry * k, rx * k};
    }
    const double dx = c->seg_end[0] - c->seg_start[0], dy = c->seg_end[1] - c->seg_start[1];
    const double len = std::hypot(dx, dy);
    return {dx / len, dy / len};
}

// The point of the copy's line or circle `length` beyond its end (or before
// its start, `backwards`).
tg_pnt beyond(const segment_record* c, bool backwards, double length) {
    const double* p = backwards ? c->seg_start : c->seg_end;
    const tg_pnt from = position_xy(p);
    if (is_arc(c) && c->seg_radius > 0.0) {
        const double turn = length / c->seg_radius * (c->seg_kind == 3 ? 1.0 : -1.0);
        return segment_point_advanced(c, &from, backwards ? -turn : turn);
    }
    const tg_pnt d = heading(c, false);
    const double k = backwards ? -length : length;
    return {from.x + d.x * k, from.y + d.y * k};
}

// The piece of the copy's line or circle from its end on, or up to its start.
tg_path_piece run_on_piece(const segment_record* c, bool backwards, double length) {
    tg_path_piece p = path_piece_of(c);
    const tg_pnt at = beyond(c, backwards, length);
    if (backwards) {
        p.end = p.start;
        p.start = at;
    } else {
        p.start = p.end;
        p.end = at;
    }
    return p;
}

// A bound the distance from p to the piece is never less than: to a line
// piece, to an arc's whole circle.
double no_nearer_than(const tg_path_piece& w, tg_pnt p) {
    if (w.is_arc)
        return std::fabs(std::hypot(p.x - w.centre.x, p.y - w.centre.y) -
                         std::hypot(w.start.x - w.centre.x, w.start.y - w.centre.y));
    const double dx = w.end.x - w.start.x, dy = w.end.y - w.start.y;
    const double len2 = dx * dx + dy * dy;
    const double t =
        len2 > 0.0 ? std::clamp(((p.x - w.start.x) * dx + (p.y - w.start.y) * dy) / len2, 0.0, 1.0)
                   : 0.0;
    return std::hypot(p.x - w.start.x - t * dx, p.y - w.start.y - t * dy);
}

double nearest_wall(const tg_path_piece& p, const std::vector<tg_path_piece>& walls) {
    return tg_path_wall_distance(&p, 1, walls.data(), walls.size(), nullptr);
}

// The longest run-on of the copy, up to `most`, that keeps `keep` from the
// walls (found by halving; the walls come nearer the deeper it runs).
double run_on_length(const segment_record* c, bool backwards, double most, double keep,
                     const std::vector<tg_path_piece>& walls) {
    double lo = 0.0, hi = is_arc(c) && c->seg_radius > 0.0 ? std::min(most, c->seg_radius) : most;
    if (nearest_wall(run_on_piece(c, backwards, hi), walls) >= keep) return hi;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2.0;
        (nearest_wall(run_on_piece(c, backwards, mid), walls) >= keep ? lo : hi) = mid;
    }
    return lo;
}

} // namespace

void cc_reach_past_shallow_crossings(op_node* first, const cc_run_record& run) {
    if (run.walls.empty()) return;
    const double tol = check_tolerance();
    for (op_node* n = first; n && n->next; n = n->next) {
        op_node* m = n->next;
        if (!copy_of(n) || !copy_of(m)) continue;
        const segment_record *s = seg(n), *t = seg(m);
        segment_record *a = seg(copy_of(n)), *b = seg(copy_of(m));
        if (!follows_wall(s) || !follows_wall(t) || s->lead_in_line || t->starts_at_tool) continue;
        if (s->comp_radius != t->comp_radius || segment_is_null(a) || segment_is_null(b)) continue;
        if (!positions_xy_equal(a->seg_end, b->seg_start, 1e-9) || a->seg_end[2] != b->seg_start[2])
            continue;
        // Copies that cross at a shallow angle where the path turns back
        // towards the tool: the walls beyond the crossing come nearer each
        // other so slowly that the points the tool still reaches within the
        // tolerance lie out of reach of the crossing itself.
        const double r = std::fabs(s->comp_radius) + CC_RADIUS_INSET;
        const tg_pnt da = heading(a, true), db = heading(b, false);
        const bool left = tool_on_left(s);
        const double turn = da.x * db.y - da.y * db.x;
        const double apart = std::fabs(turn);
        if (da.x * db.x + da.y * db.y >= 0.0 || (turn > 0.0) != left || apart == 0.0) continue;
        if (tol / apart <= std::sqrt(2.0 * r * tol)) continue;
        // Both copies run on into the loop as far as they keep r less half
        // the tolerance from every wall; a line joins their ends there.
        const double most = std::min(2.0 * tol / apart, 4.0 * r);
        const tg_pnt x = position_xy(b->seg_start);
        std::vector<tg_path_piece> walls;
        for (const tg_reach_wall& w : run.walls)
            if (no_nearer_than(w.piece, x) <= most + 2.0 * r) walls.push_back(w.piece);
        const double keep = r - tol / 2.0;
        double la = run_on_length(a, false, most, keep, walls);
        double lb = run_on_length(b, true, most, keep, walls);
        bool joined = false;
        for (int i = 0; i < 8 && !joined; ++i) {
            tg_path_piece join{};
            join.start = beyond(a, false, la);
            join.end = beyond(b, true, lb);
            joined = nearest_wall(join, walls) >= keep;
            if (!joined) la /= 2.0, lb /= 2.0;
        }
        if (!joined || (la <= 0.0 && lb <= 0.0)) continue;
        const tg_pnt ea = beyond(a, false, la), sb = beyond(b, true, lb);
        a->seg_end[0] = ea.x, a->seg_end[1] = ea.y;
        b->seg_start[0] = sb.x, b->seg_start[1] = sb.y;
    }
}

bool cc_check_run(const op_node* first, const cc_run_record& run, cc_refusal* refusal) {
    if (run.walls.empty()) return true;
    const std::vector<tg_reach_step> path = tool_path(first);
    tg_reach_fault fault{};
    if (tg_path_reaches_walls(path.data(), path.size(), run.walls.data(), run.walls.size(),
                              check_tolerance(), &fault))
        return true;
    const cc_run_record::source& at = run.sources[fault.wall];
    cc_refusal::kind_t kind = fault.gouge ? cc_refusal::GOUGE : cc_refusal::WALL_LEFT;
    // A gouged wall that meets another of a different tool radius (end to
    // start, the last and the first where the contour closes): the radius
    // changes at a corner the tool cannot follow.
    if (fault.gouge) {
        const tg_reach_wall& w = run.walls[fault.wall];
        for (const size_t v : {fault.wall - 1, fault.wall + 1, size_t{0}, run.walls.size() - 1}) {
            if (v >= run.walls.size() || v == fault.wall || run.walls[v].radius == w.radius) continue;
            const tg_path_piece& o = run.walls[v].piece;
            if ((o.end.x == w.piece.start.x && o.end.y == w.piece.start.y) ||
                (o.start.x == w.piece.end.x && o.start.y == w.piece.end.y))
                kind = cc_refusal::RADIUS_CHANGE;
        }
    }
    *refusal = {kind, at.line, at.program, at.block};
    return false;
}

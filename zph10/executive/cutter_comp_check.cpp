// The check of a compensated run before its moves go to the card: the tool's
// path as it will run, judged against the run's programmed walls by what the
// tool can reach. A path that comes nearer a wall than the tool's radius
// would cut into the part, and a wall the tool could reach but does not would
// be left standing; either refuses the run while none of its moves has been
// sent. The run is held whole, so the check sees it whole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/setup_files.h"

using namespace cc;

double cc::check_tolerance() {
    return tg_clearance_tolerance_in(parse_info->program_units, machine_default_units());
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
    // Every move that follows a wall but the first (the lead-in) is a wall:
    // counted first, so that a long run's walls are held at their size.
    size_t count = 0;
    for (const op_node* n = first; n; n = n->next)
        if (follows_wall(seg(n))) ++count;
    if (count > 1) {
        run->walls.reserve(count - 1);
        run->sources.reserve(count - 1);
    }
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
                              s->seg_end[2] < s->seg_start[2], std::min(s->seg_start[2], s->seg_end[2]),
                              std::max(s->seg_start[2], s->seg_end[2])});
        run->sources.push_back({n->line_number, n->program_number, n->block_number});
    }
    return true;
}

cc_move cc::move_of_shape(const op_node* n, const double start[3], const double end[3], const double centre[2],
                          double radius, int kind) {
    const segment_record* s = seg(n);
    cc_move m{};
    m.node = const_cast<op_node*>(n);
    std::copy(start, start + 3, m.start);
    std::copy(end, end + 3, m.end);
    // The other axes stay in the copy, at its start and at its end.
    m.t0 = 0.0;
    m.t1 = 1.0;
    m.start_axes = m.end_axes = cc_move::AXES_OF_COPY;
    // An arc copy closed to a point (its centre at its ends) is a point.
    m.is_arc = (kind == 2 || kind == 3) && radius > 0.0 && (centre[0] != start[0] || centre[1] != start[1]);
    m.ccw = kind == 3;
    m.centre[0] = centre[0];
    m.centre[1] = centre[1];
    // A lead-in line runs from where the tool stands; a first arc is cut
    // from its copy's start, which the tool reaches in a straight line.
    m.from_tool = s->lead_in_line || (s->starts_at_tool && !m.is_arc);
    return m;
}

cc_move cc::move_of_copy(const op_node* n) {
    const segment_record* c = seg(copy_of(n));
    return move_of_shape(n, c->seg_start, c->seg_end, c->seg_center, c->seg_radius, c->seg_kind);
}

lp_vector<cc_move> cc_moves_of_chain(const op_node* first) {
    // Counted first, so that a long run's moves are held once at their size.
    size_t count = 0;
    for (const op_node* n = first; n; n = n->next)
        if (copy_of(n)) ++count;
    lp_vector<cc_move> moves;
    moves.reserve(count);
    for (const op_node* n = first; n; n = n->next)
        if (copy_of(n)) moves.push_back(move_of_copy(n));
    return moves;
}

namespace {

// How many steps a piece is judged in: a step meets the walls its lowest
// point meets along its whole length, and is credited with cutting only
// what its highest point cuts, so a piece in the plane that climbs or falls
// more than `span` is cut into steps whose heights each span no more than
// it (the upper end of a ramp is not taken for its foot, nor its foot left
// uncredited). A piece without length in the plane stands where the tool
// plunges: one step.
size_t steps_of(const tg_path_piece& piece, double z0, double z1, double span) {
    const bool in_plane = piece.is_arc || piece.start.x != piece.end.x || piece.start.y != piece.end.y;
    const double rise = std::fabs(z1 - z0);
    if (!in_plane || !(rise > span)) return 1;
    return static_cast<size_t>(std::ceil(rise / span));
}

// The point at fraction t of a piece: a line's, or an arc's about its centre
// in its direction (a whole circle when it ends where it starts).
tg_pnt piece_point(const tg_path_piece& p, double t) {
    if (t <= 0.0) return p.start;
    if (t >= 1.0) return p.end;
    if (!p.is_arc) return {p.start.x + t * (p.end.x - p.start.x), p.start.y + t * (p.end.y - p.start.y)};
    const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a1 = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x);
    constexpr double TURN = 6.283185307179586;
    double sweep = p.ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 0.0)
        sweep += TURN;
    const double a = p.ccw ? a0 + t * sweep : a0 - t * sweep;
    return {p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)};
}

// Adds the steps of a piece of move `move`, from height z0 to z1.
void add_steps(lp_vector<tg_reach_step>* path, std::vector<uint32_t>* move_of_step, size_t move,
               const tg_path_piece& piece, double z0, double z1, double span) {
    const size_t k = steps_of(piece, z0, z1, span);
    for (size_t j = 0; j < k; ++j) {
        const double t0 = static_cast<double>(j) / static_cast<double>(k);
        const double t1 = static_cast<double>(j + 1) / static_cast<double>(k);
        tg_path_piece sub = piece;
        if (k > 1) {
            sub.start = piece_point(piece, t0);
            sub.end = piece_point(piece, t1);
        }
        const double za = z0 + t0 * (z1 - z0), zb = j + 1 == k ? z1 : z0 + t1 * (z1 - z0);
        path->push_back({sub, std::min(za, zb), std::max(za, zb)});
        if (move_of_step) move_of_step->push_back(static_cast<uint32_t>(move));
    }
}

tg_path_piece piece_of(const cc_move& m) {
    tg_path_piece p{};
    p.start = {m.start[0], m.start[1]};
    p.end = {m.end[0], m.end[1]};
    p.is_arc = m.is_arc;
    p.centre = {m.centre[0], m.centre[1]};
    p.ccw = m.ccw;
    return p;
}

// The most steps the splitting of climbing and falling pieces may add.
constexpr size_t EXTRA_STEPS = 250000;

// The moves the executor will make: each in turn, with a line to a move's
// start wherever the tool does not stand there already. The tool stands at
// the first move's start; the moves that bring compensation on and off are
// measured along their whole length from where the tool stands. Each piece
// is judged in steps whose heights span no more than `span`. The move of
// each step goes to *move_of_step (may be null).
lp_vector<tg_reach_step> tool_path(const lp_vector<cc_move>& moves, double span, std::vector<uint32_t>* move_of_step) {
    // Every piece in turn, with its move and heights: walked once to count
    // the steps, so that each list is made once at its size, then to make them.
    auto walk = [&](auto&& piece_at) {
        double at[3] = {};
        bool started = false;
        for (size_t i = 0; i < moves.size(); ++i) {
            const cc_move& m = moves[i];
            if (!started) {
                std::copy(m.start, m.start + 3, at);
                started = true;
            }
            if (!m.from_tool && !(m.start[0] == at[0] && m.start[1] == at[1])) {
                tg_path_piece link{};
                link.start = {at[0], at[1]};
                link.end = {m.start[0], m.start[1]};
                piece_at(i, link, at[2], m.start[2]);
            }
            tg_path_piece p = piece_of(m);
            if (m.from_tool) p.start = {at[0], at[1]};
            piece_at(i, p, m.from_tool ? at[2] : m.start[2], m.end[2]);
            std::copy(m.end, m.end + 3, at);
        }
    };
    // A run that climbs and falls in the plane by more than the steps'
    // allowance (over a hundred inches at the inch tolerance) is read in
    // coarser steps, so that no input holds the check's memory unbounded.
    double rise = 0.0;
    walk([&](size_t, const tg_path_piece& p, double z0, double z1) {
        if (steps_of(p, z0, z1, span) > 1) rise += std::fabs(z1 - z0);
    });
    span = std::max(span, rise / static_cast<double>(EXTRA_STEPS));
    size_t count = 0;
    walk([&](size_t, const tg_path_piece& p, double z0, double z1) { count += steps_of(p, z0, z1, span); });
    lp_vector<tg_reach_step> path;
    path.reserve(count);
    if (move_of_step) move_of_step->reserve(count);
    walk([&](size_t i, const tg_path_piece& p, double z0, double z1) {
        add_steps(&path, move_of_step, i, p, z0, z1, span);
    });
    return path;
}

} // namespace

bool cc_check_moves(const lp_vector<cc_move>& moves, const cc_run_record& run, cc_refusal* refusal) {
    // The walls as made ready for the run, or else as noted.
    tg_reach_walls_ptr own;
    tg_reach_walls* ready = run.ready.get();
    if (!ready) {
        own = tg_prepare_reach_walls(lp_vector<tg_reach_wall>(run.walls.begin(), run.walls.end()), check_tolerance());
        ready = own.get();
    }
    const size_t n_walls = tg_reach_walls_given(ready);
    if (n_walls == 0) return true;
    // Handed over whole: freed once read, so the run is not held twice.
    tg_reach_fault fault{};
    if (tg_path_reaches_walls(tool_path(moves, check_tolerance(), nullptr), ready, check_tolerance(), &fault))
        return true;
    const cc_run_record::source& at = run.sources[fault.wall];
    cc_refusal::kind_t kind = fault.gouge ? cc_refusal::GOUGE : cc_refusal::WALL_LEFT;
    // A wall gouged or left that meets another of a different tool radius
    // (end to start, the last and the first where the contour closes): the
    // radius changes at a corner the tool cannot follow.
    {
        const tg_reach_wall w = tg_reach_wall_of(ready, fault.wall);
        for (const size_t v : {fault.wall - 1, fault.wall + 1, size_t{0}, n_walls - 1}) {
            if (v >= n_walls || v == fault.wall) continue;
            const tg_reach_wall other = tg_reach_wall_of(ready, v);
            if (other.radius == w.radius) continue;
            const tg_path_piece& o = other.piece;
            if ((o.end.x == w.piece.start.x && o.end.y == w.piece.start.y) ||
                (o.start.x == w.piece.end.x && o.start.y == w.piece.end.y))
                kind = cc_refusal::RADIUS_CHANGE;
        }
    }
    // A wall gouged by the lead-in or the lead-out, not by the contour.
    if (fault.gouge && kind == cc_refusal::GOUGE) {
        // The steps' moves, read again only for a refusal: the same path
        // made the same way.
        std::vector<uint32_t> move_of_step;
        tool_path(moves, check_tolerance(), &move_of_step);
        const segment_record* s = seg(moves[move_of_step[fault.step]].node);
        if (s->lead_in_line || s->starts_at_tool || s->comp_mode == 40) kind = cc_refusal::LEAD_GOUGE;
    }
    *refusal = {kind, at.line, at.program, at.block};
    return false;
}

// The check of a compensated run before its moves go to the card: the tool's
// path as it will run, judged against the run's programmed walls by what the
// tool can reach. A path that comes nearer a wall than the tool's radius
// would cut into the part, and a wall the tool could reach but does not would
// be left standing; either refuses the run while none of its moves has been
// sent. The run is held whole, so the check sees it whole.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/path_crossing.h"
#include "zph10/setup/setup_files.h"

using namespace cc;

double cc::check_tolerance() {
    return tg_clearance_tolerance_in(parse_info->program_units, machine_default_units());
}

double cc::run_tolerance(const cc_run_record& run) {
    return run.tolerance > 0 ? run.tolerance : check_tolerance();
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

namespace {

// The unit direction of travel of a move in the plane at its start or end.
tg_pnt travel_at(const segment_record* s, bool at_end) {
    const tg_path_piece p = path_piece_of(s);
    if (!p.is_arc) {
        const double dx = p.end.x - p.start.x, dy = p.end.y - p.start.y, len = std::hypot(dx, dy);
        return len > 0.0 ? tg_pnt{dx / len, dy / len} : tg_pnt{0.0, 0.0};
    }
    const tg_pnt q = at_end ? p.end : p.start;
    const double rx = q.x - p.centre.x, ry = q.y - p.centre.y, len = std::hypot(rx, ry);
    if (!(len > 0.0)) return {0.0, 0.0};
    return p.ccw ? tg_pnt{-ry / len, rx / len} : tg_pnt{ry / len, -rx / len};
}

// Whether an arc joins the move after it (or before it) tangentially: their
// directions where they meet differ by less than a thousandth of a radian.
bool joins_tangentially(const segment_record* arc, const segment_record* other, bool other_after) {
    if (!is_arc(arc) || !(arc->seg_radius > 0.0)) return false;
    const tg_pnt a = travel_at(arc, other_after), b = travel_at(other, !other_after);
    return a.x * b.x + a.y * b.y > 0.0 && std::fabs(a.x * b.y - a.y * b.x) < 1e-3;
}

} // namespace

bool cc_note_walls(const op_node* first, cc_run_record* run, cc_refusal* refusal) {
    run->walls.clear();
    run->sources.clear();
    run->first_wall = run->first_lead_out = nullptr;
    run->steps_over.clear();
    // The run's compensated moves in the plane, in order.
    std::vector<const op_node*> moves;
    int side = 0;
    for (const op_node* n = first; n; n = n->next) {
        const segment_record* s = seg(n);
        if (!follows_wall(s)) continue;
        // A side switched without G40 in between would swing the tool across
        // the wall where the sides meet.
        if (side != 0 && s->comp_mode != side) {
            *refusal = {cc_refusal::SIDE_SWITCH, n->line_number, n->program_number, n->block_number};
            return false;
        }
        side = s->comp_mode;
        moves.push_back(n);
    }
    if (moves.size() < 2) return true;
    // The leads are moves through waste, not walls. Where the path comes
    // back in the plane to the end of a move before (within the tolerance),
    // the first such point is where the contour closes: the lead-in is
    // every move up to the first that reaches it, the lead-out every move
    // after the last that does (but for step-overs to further contours,
    // below). Else the lead-in is the first move, and an
    // arc right after it that joins the next move tangentially, and an arc
    // right before the G40 block that joins the move before it
    // tangentially, are leads too.
    const double tol = run_tolerance(*run);
    auto end_of = [&](size_t i) { return position_xy(seg(moves[i])->seg_end); };
    auto near = [&](tg_pnt a, tg_pnt b) { return std::hypot(a.x - b.x, a.y - b.y) <= tol; };
    // The first move from `from` on whose end comes back to the end of a
    // move before it (from `from` on), with that move; none (SIZE_MAX) when
    // none does. A return counts where the path between went farther than
    // twice the tolerance from the point, or ran round a whole circle.
    struct cell_hash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const {
            return static_cast<size_t>(static_cast<uint64_t>(k.first) * 0x9e3779b97f4a7c15ull ^
                                       static_cast<uint64_t>(k.second) * 0xff51afd7ed558ccdull);
        }
    };
    auto cell = [&](tg_pnt p) {
        return std::pair<int64_t, int64_t>{static_cast<int64_t>(std::floor(std::clamp(p.x / tol, -4e18, 4e18))),
                                           static_cast<int64_t>(std::floor(std::clamp(p.y / tol, -4e18, 4e18)))};
    };
    auto first_return = [&](size_t from, size_t* earlier) {
        std::unordered_multimap<std::pair<int64_t, int64_t>, size_t, cell_hash> reached;
        for (size_t j = from; j < moves.size(); ++j) {
            const tg_pnt p = end_of(j);
            const auto [cx, cy] = cell(p);
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    const auto range = reached.equal_range({cx + dx, cy + dy});
                    for (auto it = range.first; it != range.second; ++it) {
                        const size_t i = it->second;
                        if (!near(end_of(i), p)) continue;
                        bool went_off = i + 1 == j && is_arc(seg(moves[j])) && seg(moves[j])->seg_radius > tol;
                        for (size_t k = i + 1; k < j && !went_off; ++k)
                            went_off = std::hypot(end_of(k).x - p.x, end_of(k).y - p.y) > 2.0 * tol;
                        if (went_off) {
                            *earlier = i;
                            return j;
                        }
                    }
                }
            reached.emplace(cell(p), j);
        }
        return SIZE_MAX;
    };
    size_t first_wall = 1, last_wall = moves.size() - 1;
    // The walls as spans of moves, first to last.
    std::vector<std::pair<size_t, size_t>> contours;
    size_t closing = 0;
    const bool closes = first_return(0, &closing) != SIZE_MAX;
    // Every move's end by its cell, to find the last that comes back to a
    // point without walking the run again for each contour.
    std::unordered_multimap<std::pair<int64_t, int64_t>, size_t, cell_hash> ends;
    if (closes)
        for (size_t j = closing + 1; j < moves.size(); ++j)
            ends.emplace(cell(end_of(j)), j);
    // The last move of a contour closing at the end of move `closing` (the
    // move after it when none comes back).
    auto last_return = [&](size_t closing_at) {
        const tg_pnt q = end_of(closing_at);
        const auto [cx, cy] = cell(q);
        size_t last = closing_at + 1;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto range = ends.equal_range({cx + dx, cy + dy});
                for (auto it = range.first; it != range.second; ++it)
                    if (it->second > last && near(end_of(it->second), q)) last = it->second;
            }
        return std::min(last, moves.size() - 1);
    };
    // Of the moves before the one onto where the contour closes, and of those
    // after the one that leaves it last, only the way in and out go through
    // waste: the G41/G42 block's move and an arc right after it that joins
    // the next move tangentially, the move onto that point; the move off
    // it, and an arc right before the G40 block that joins the move before
    // it tangentially. The moves between are an open contour cut on the
    // way in or out (a profile): its walls are walls, though the path is
    // built round the closed contours as it is for leads.
    const op_node* after = moves.back()->next;
    const bool g40_next = after && seg(after)->comp_mode == 40;
    std::pair<size_t, size_t> profile_in{1, 0}, profile_out{1, 0};
    if (closes) {
        first_wall = closing + 1;
        last_wall = last_return(closing);
        contours.push_back({first_wall, last_wall});
        // Moves after that close a contour of their own (another outline
        // cut after this one, a lap at another depth): the moves up to where
        // it closes step over to it through waste, and its walls are walls.
        for (size_t again = 0; last_wall + 1 < moves.size() && first_return(last_wall, &again) != SIZE_MAX;) {
            run->steps_over.push_back({moves[last_wall + 1], moves[again], 0, 0, 0.0});
            last_wall = last_return(again);
            contours.push_back({again + 1, last_wall});
        }
        if (closing >= 2)
            profile_in = {joins_tangentially(seg(moves[1]), seg(moves[2]), true) ? 2 : 1, closing - 1};
        size_t out_to = moves.size() - 1;
        // A chain that ends at its last move ends the run there (G40 on a
        // block of its own queues no move after it).
        if (last_wall + 1 < out_to && (g40_next || !after) &&
            joins_tangentially(seg(moves[out_to]), seg(moves[out_to - 1]), false))
            --out_to;
        profile_out = {last_wall + 2, out_to};
    }
    if (!closes) {
        if (moves.size() >= 3 && joins_tangentially(seg(moves[1]), seg(moves[2]), true)) first_wall = 2;
        if (last_wall > first_wall && g40_next &&
            joins_tangentially(seg(moves[last_wall]), seg(moves[last_wall - 1]), false))
            --last_wall;
    }
    if (!closes) contours.push_back({first_wall, last_wall});
    run->first_wall = moves[first_wall];
    run->first_lead_out = last_wall + 1 < moves.size() ? moves[last_wall + 1] : nullptr;
    // The walls: the profile cut on the way in, the contours, the profile
    // cut on the way out.
    const size_t in_walls = profile_in.first <= profile_in.second ? profile_in.second - profile_in.first + 1 : 0;
    if (in_walls > 0) contours.insert(contours.begin(), profile_in);
    if (profile_out.first <= profile_out.second) contours.push_back(profile_out);
    size_t count = 0;
    for (const auto& [from, to] : contours)
        count += to - from + 1;
    run->walls.reserve(count);
    run->sources.reserve(count);
    for (const auto& [from, to] : contours)
        for (size_t i = from; i <= to; ++i) {
            const op_node* n = moves[i];
            const segment_record* s = seg(n);
            run->walls.push_back({path_piece_of(s), std::fabs(s->comp_radius) + CC_RADIUS_INSET, tool_on_left(s),
                                  s->seg_end[2] < s->seg_start[2], std::min(s->seg_start[2], s->seg_end[2]),
                                  std::max(s->seg_start[2], s->seg_end[2])});
            run->sources.push_back({n->line_number, n->program_number, n->block_number});
        }
    // Each step-over's next contour: its walls, and the lowest flat wall
    // above them all, the lowest a lap that covers one of them could lie.
    std::vector<double> flat;
    if (!run->steps_over.empty())
        for (const tg_reach_wall& w : run->walls)
            if (w.z_low == w.z_high) flat.push_back(w.z_low);
    std::sort(flat.begin(), flat.end());
    const size_t first_closed = in_walls > 0 ? 1 : 0;
    for (size_t k = 0, from = in_walls + contours[first_closed].second - contours[first_closed].first + 1;
         k < run->steps_over.size(); ++k) {
        cc_run_record::step_over& step = run->steps_over[k];
        const std::pair<size_t, size_t>& next = contours[first_closed + k + 1];
        const size_t to = from + next.second - next.first + 1;
        double highest = -HUGE_VAL;
        for (size_t w = from; w < to; ++w)
            highest = std::max(highest, run->walls[w].z_high);
        const auto above = std::upper_bound(flat.begin(), flat.end(), highest + tol);
        step = {step.first_move, step.last_move, from, to, above == flat.end() ? HUGE_VAL : *above};
        from = to;
    }
    return true;
}

// The most pairs of wall boxes the search for a crossing looks at: a run
// whose walls overlap past that is refused for what the check found.
constexpr size_t CROSSING_BUDGET = 20000000;

bool cc::cc_refuse_crossing(const cc_run_record& run, cc_refusal* refusal) {
    const tg_reach_walls* ready = run.ready.get();
    const size_t n = ready ? tg_reach_walls_given(ready) : run.walls.size();
    if (n < 2 || run.sources.size() < n) return false;
    std::vector<tg_path_piece> pieces(n);
    for (size_t i = 0; i < n; ++i)
        pieces[i] = ready ? tg_reach_wall_of(ready, i).piece : run.walls[i].piece;
    const size_t at = tg_first_self_crossing(pieces.data(), n, run_tolerance(run), CROSSING_BUDGET);
    if (at >= n) return false;
    const cc_run_record::source& s = run.sources[at];
    *refusal = {cc_refusal::CROSSES_ITSELF, s.line, s.program, s.block};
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
               const tg_path_piece& piece, double z0, double z1, double span, double radius) {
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
        path->push_back({sub, std::min(za, zb), std::max(za, zb), radius});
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
        add_steps(&path, move_of_step, i, p, z0, z1, span, tool_radius_of(seg(moves[i].node)));
    });
    return path;
}

} // namespace

bool cc_check_moves(const lp_vector<cc_move>& moves, const cc_run_record& run, cc_refusal* refusal) {
    // The walls as made ready for the run, or else as noted.
    tg_reach_walls_ptr own;
    tg_reach_walls* ready = run.ready.get();
    if (!ready) {
        own = tg_prepare_reach_walls(lp_vector<tg_reach_wall>(run.walls.begin(), run.walls.end()), run_tolerance(run));
        ready = own.get();
    }
    const size_t n_walls = tg_reach_walls_given(ready);
    if (n_walls == 0) return true;
    // Handed over whole: freed once read, so the run is not held twice.
    tg_reach_fault fault{};
    if (tg_path_reaches_walls(tool_path(moves, run_tolerance(run), nullptr), ready, run_tolerance(run), &fault))
        return true;
    cc_refusal::kind_t kind = fault.gouge ? cc_refusal::GOUGE : cc_refusal::WALL_LEFT;
    // A wall gouged or left that meets another of a different tool radius
    // (end to start, the last and the first where the contour closes): the
    // tool cannot follow the D change, named at the later of the two, where
    // the new radius takes effect.
    size_t named = fault.wall;
    {
        const tg_reach_wall w = tg_reach_wall_of(ready, fault.wall);
        for (const size_t v : {fault.wall - 1, fault.wall + 1, size_t{0}, n_walls - 1}) {
            if (v >= n_walls || v == fault.wall) continue;
            const tg_reach_wall other = tg_reach_wall_of(ready, v);
            if (other.radius == w.radius) continue;
            const tg_path_piece& o = other.piece;
            if ((o.end.x == w.piece.start.x && o.end.y == w.piece.start.y) ||
                (o.start.x == w.piece.end.x && o.start.y == w.piece.end.y)) {
                kind = cc_refusal::RADIUS_CHANGE;
                named = std::max(named, v);
            }
        }
    }
    const cc_run_record::source& at = run.sources[named];
    *refusal = {kind, at.line, at.program, at.block};
    // A wall gouged by a lead, not by the contour: the lead's line is named.
    if (fault.gouge && kind == cc_refusal::GOUGE) {
        // The steps' moves, read again only for a refusal: the same path
        // made the same way.
        std::vector<uint32_t> move_of_step;
        tool_path(moves, run_tolerance(run), &move_of_step);
        const size_t gouging = move_of_step[fault.step];
        const op_node* node = moves[gouging].node;
        const segment_record* s = seg(node);
        // Before the first wall's first move, or from the first lead-out's.
        bool lead = s->lead_in_line || s->starts_at_tool || s->comp_mode == 40;
        if (!lead && run.first_wall) {
            bool wall_before = false;
            for (size_t i = 0; i <= gouging; ++i) {
                if (moves[i].node == run.first_wall) wall_before = true;
                if (moves[i].node == run.first_lead_out) lead = true;
            }
            lead = lead || !wall_before;
        }
        if (lead) *refusal = {cc_refusal::LEAD_GOUGE, node->line_number, node->program_number, node->block_number};
    }
    return false;
}

namespace {

// Twice the area a closed chain of pieces encloses, counterclockwise
// positive (an arc adds the segment between its chord and itself).
double enclosed_area2(const std::vector<tg_path_piece>& ring) {
    double area2 = 0.0;
    for (const tg_path_piece& p : ring) {
        area2 += p.start.x * p.end.y - p.end.x * p.start.y;
        if (!p.is_arc) continue;
        const double r = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
        const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
        const double a1 = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x);
        double sweep = p.ccw ? a1 - a0 : a0 - a1;
        while (sweep <= 0.0)
            sweep += TWO_PI;
        area2 += (p.ccw ? 1.0 : -1.0) * r * r * (sweep - std::sin(sweep));
    }
    return area2;
}

// How many times a closed chain of pieces winds round p, counterclockwise
// positive: its chords' turning about p, and each arc's segment between
// chord and arc where it holds p. p lies off every piece.
int winding_about(const std::vector<tg_path_piece>& ring, tg_pnt p) {
    double turning = 0.0;
    int segments = 0;
    for (const tg_path_piece& s : ring) {
        const double ax = s.start.x - p.x, ay = s.start.y - p.y, bx = s.end.x - p.x, by = s.end.y - p.y;
        turning += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
        if (!s.is_arc) continue;
        const double r = std::hypot(s.start.x - s.centre.x, s.start.y - s.centre.y);
        if (!(std::hypot(p.x - s.centre.x, p.y - s.centre.y) < r)) continue;
        // Inside the circle: in the segment when on the arc's side of its
        // chord (a whole circle has no chord).
        const tg_pnt mid = piece_point(s, 0.5);
        const double cx = s.end.x - s.start.x, cy = s.end.y - s.start.y;
        const double side_p = cx * (p.y - s.start.y) - cy * (p.x - s.start.x);
        const double side_mid = cx * (mid.y - s.start.y) - cy * (mid.x - s.start.x);
        const bool whole = s.start.x == s.end.x && s.start.y == s.end.y;
        if (whole || side_p * side_mid > 0.0) segments += s.ccw ? 1 : -1;
    }
    return static_cast<int>(std::lround(turning / TWO_PI)) + segments;
}

} // namespace

bool cc::cc_refuse_step_over(const cc_run_record& run, cc_refusal* refusal) {
    const tg_reach_walls* ready = run.ready.get();
    const size_t n = tg_reach_walls_given(ready);
    const double tol = run_tolerance(run);
    for (const cc_run_record::step_over& step : run.steps_over) {
        if (step.walls_from >= step.walls_to || step.walls_to > n) continue;
        std::vector<tg_path_piece> ring;
        ring.reserve(step.walls_to - step.walls_from);
        for (size_t w = step.walls_from; w < step.walls_to; ++w)
            ring.push_back(tg_reach_wall_of(ready, w).piece);
        // The tool's side of the contour is its inside where it runs round
        // counterclockwise with the tool on the left, or clockwise on the
        // right.
        const bool cutting_inside = (enclosed_area2(ring) > 0.0) == tg_reach_wall_of(ready, step.walls_from).tool_left;
        auto off_cutting_side = [&](tg_pnt p) {
            const tg_path_piece at{p, p, false, {}, false, 0};
            if (!(tg_path_wall_distance(&at, 1, ring.data(), ring.size(), nullptr) > tol)) return false;
            return (winding_about(ring, p) != 0) != cutting_inside;
        };
        // The step-over's moves in the plane, from the last back while the
        // tool runs where it meets the contour's walls: one with a point off
        // the contour's side there reaches the contour through a wall.
        std::vector<const op_node*> span;
        for (const op_node* m = step.first_move; m; m = m->next) {
            if (moves_in_plane(seg(m))) span.push_back(m);
            if (m == step.last_move) break;
        }
        const double met = step.walls_met_below - tol;
        for (size_t k = span.size(); k-- > 0;) {
            const segment_record* s = seg(span[k]);
            const double z0 = s->seg_start[2], z1 = s->seg_end[2];
            if (!(z1 < met)) break;
            const double t_from = z0 < met ? 0.0 : (z0 - met) / (z0 - z1);
            const tg_path_piece piece = path_piece_of(s);
            for (int j = 0; j < 16; ++j) {
                if (!off_cutting_side(piece_point(piece, t_from + (1.0 - t_from) * (j + 0.5) / 16.0))) continue;
                const op_node* at = span[k];
                *refusal = {cc_refusal::STEP_OVER_CROSSES, at->line_number, at->program_number, at->block_number};
                return true;
            }
            if (!(z0 < met)) break;
        }
    }
    return false;
}

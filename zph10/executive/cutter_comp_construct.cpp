// The path of a compensated run, built one way: the copies and corner joins
// of the run's moves, kept wherever they keep the walls the tool meets at
// their height and bridged straight where they cross (a loop the tool
// cannot follow, a notch it cannot enter). The path is built and judged
// apart from the chain; only a path the check passes replaces the copies,
// all at once, so a half-built path never reaches the card.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/geometry/path_crossing.h"

using namespace cc;

namespace {

// The run's moves in the chain (the nodes with a copy, in order): the
// lead-in (the first move in the plane),
// the lead-out (the first move in the plane after the last wall; none when
// the run has not ended) and the moves between, which the path is built of.
struct run_span {
    size_t lead_in, lead_out; // indices into the chain's moves; lead_out may be moves.size()
    // The run's first and last walls (cc_note_walls); the moves between the
    // lead-in and the first, and between the last and the lead-out, are
    // leads built with the path.
    size_t first_wall, last_wall;
};

bool find_span(const std::vector<op_node*>& nodes, const cc_run_record& run, run_span* span) {
    size_t lead_in = nodes.size(), last_move = nodes.size();
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!follows_wall(seg(nodes[i]))) continue;
        if (lead_in == nodes.size())
            lead_in = i;
        else
            last_move = i;
    }
    if (last_move == nodes.size()) return false;
    size_t lead_out = last_move + 1;
    while (lead_out < nodes.size() && !moves_in_plane(seg(nodes[lead_out])))
        ++lead_out;
    // The last wall: the last move that follows a wall before the first
    // lead-out (a wall split by the building passes ends in its last part).
    size_t first_wall = lead_out, lead_out_from = lead_out;
    for (size_t i = lead_in; i < lead_out; ++i) {
        if (nodes[i] == run.first_wall) first_wall = i;
        if (nodes[i] == run.first_lead_out && lead_out_from == lead_out) lead_out_from = i;
    }
    size_t last_wall = lead_out;
    for (size_t i = lead_out_from; i-- > first_wall && last_wall == lead_out && first_wall < lead_out;)
        if (follows_wall(seg(nodes[i]))) last_wall = i;
    if (first_wall <= lead_in || last_wall >= lead_out || last_wall < first_wall) return false;
    *span = {lead_in, lead_out, first_wall, last_wall};
    return true;
}

// The point a wall's copy at its radius on the tool's side has at the
// wall's start or end; false for an arc that the radius closes up.
bool offset_end(const segment_record* s, bool at_end, double out[2]) {
    const tg_path_piece w = path_piece_of(s);
    const double r = std::fabs(s->comp_radius);
    const bool left = tool_on_left(s);
    const tg_pnt p = at_end ? w.end : w.start;
    if (w.is_arc) {
        const double rx = p.x - w.centre.x, ry = p.y - w.centre.y, len = std::hypot(rx, ry);
        // The centre lies left of a counterclockwise arc.
        const double k = w.ccw == left ? len - r : len + r;
        if (!(len > 0.0) || !(k > 1e-9)) return false;
        out[0] = w.centre.x + rx * k / len;
        out[1] = w.centre.y + ry * k / len;
        return true;
    }
    const double dx = w.end.x - w.start.x, dy = w.end.y - w.start.y, len = std::hypot(dx, dy);
    if (!(len > 0.0)) return false;
    const double nx = left ? -dy / len : dy / len, ny = left ? dx / len : -dx / len;
    out[0] = p.x + r * nx;
    out[1] = p.y + r * ny;
    return true;
}

// The fraction of the way along wall w at which the point of it nearest
// (x, y) lies: along a line, or by the angle about an arc's centre (past
// its end, the nearer end).
double fraction_along(const tg_path_piece& w, double x, double y) {
    if (!w.is_arc) {
        const double dx = w.end.x - w.start.x, dy = w.end.y - w.start.y, len2 = dx * dx + dy * dy;
        return len2 > 0.0 ? std::clamp(((x - w.start.x) * dx + (y - w.start.y) * dy) / len2, 0.0, 1.0) : 0.0;
    }
    const double turn = 2.0 * std::numbers::pi;
    double sweep = tg_arc_turned_to(w, w.end);
    if (sweep <= 1e-12) sweep = turn;
    const double at = tg_arc_turned_to(w, tg_pnt{x, y});
    if (at <= sweep) return at / sweep;
    return at - sweep < turn - at ? 1.0 : 0.0;
}

// Whether a move is (a piece of) the copy of a wall that climbs or falls.
bool on_ramp(const cc_move& m) {
    const segment_record* s = seg(m.node);
    return m.start_axes == cc_move::AXES_OF_COPY && s->seg_start[2] != s->seg_end[2] && follows_wall(s);
}

// A built move from a piece of the trimmed path of a move of the chain: the
// axes beyond the plane run with the piece's fraction of its move (the
// axes past Z stay in the move's copy, at the same fractions). A wall that
// climbs or falls (a ramp) is cut at each point to the height it is
// programmed at there: the copy's ends take the heights of the wall's
// points beside them, so that a copy shortened in a concave corner does
// not reach the next wall's points higher than they are programmed.
cc_move built_move(const cc_move& from, const tg_trim_piece& p) {
    cc_move m = from;
    m.from_tool = false;
    m.start[0] = p.piece.start.x;
    m.start[1] = p.piece.start.y;
    m.start[2] = lerp(from.start[2], from.end[2], p.t0);
    m.end[0] = p.piece.end.x;
    m.end[1] = p.piece.end.y;
    m.end[2] = lerp(from.start[2], from.end[2], p.t1);
    if (on_ramp(from)) {
        const segment_record* s = seg(from.node);
        const tg_path_piece w = path_piece_of(s);
        m.start[2] = lerp(s->seg_start[2], s->seg_end[2], fraction_along(w, m.start[0], m.start[1]));
        m.end[2] = lerp(s->seg_start[2], s->seg_end[2], fraction_along(w, m.end[0], m.end[1]));
    }
    m.t0 = p.t0;
    m.t1 = p.t1;
    m.start_axes = m.end_axes = cc_move::AXES_OF_COPY;
    m.is_arc = p.piece.is_arc;
    m.ccw = p.piece.ccw;
    m.centre[0] = p.piece.centre.x;
    m.centre[1] = p.piece.centre.y;
    return m;
}

// A straight move, belonging to `node`, from a position (the end of the
// move before it) to another (the start of the move after it).
cc_move straight_move(op_node* node, const double a[3], const double b[3]) {
    cc_move m{};
    m.node = node;
    std::copy(a, a + 3, m.start);
    std::copy(b, b + 3, m.end);
    m.start_axes = cc_move::AXES_OF_MOVE_BEFORE;
    m.end_axes = cc_move::AXES_OF_MOVE_AFTER;
    return m;
}

// Every axis of a move's start and end, as the card receives them.
struct move_position {
    double start[SEG_AXES], end[SEG_AXES];
};

// The axes past Z of one end of a move of nodes[i], from where `held`
// says they are.
void axes_held(cc_move::axes_t held, const cc_held_copies& hc, size_t i, double t, const double before_end[SEG_AXES],
               const double* after_start, double out[SEG_AXES]) {
    switch (held) {
    case cc_move::AXES_OF_COPY:
        cc_held_axes(hc, i, t, out);
        break;
    case cc_move::AXES_OF_MOVE_BEFORE:
        std::copy(before_end + 3, before_end + SEG_AXES, out + 3);
        break;
    case cc_move::AXES_OF_MOVE_AFTER:
        std::copy(after_start + 3, after_start + SEG_AXES, out + 3);
        break;
    }
}

// The whole position of move m of nodes[i]: X, Y and Z as the move has
// them, the axes past Z from where they are held: `before_end` is the whole
// end of the move before it, `after_start` the axes past Z of the start of
// the move after it (read when m ends there). The copies read must be as
// built.
move_position position_of(const cc_held_copies& hc, size_t i, const cc_move& m, const double before_end[SEG_AXES],
                          const double* after_start) {
    move_position p{};
    axes_held(m.start_axes, hc, i, m.t0, before_end, after_start, p.start);
    axes_held(m.end_axes, hc, i, m.t1, before_end, after_start, p.end);
    std::copy(m.start, m.start + 3, p.start);
    std::copy(m.end, m.end + 3, p.end);
    return p;
}

// Gives a copy the shape of a move and the position.
void shape_copy(op_node* copy, const cc_move& m, const move_position& at) {
    segment_record* c = seg(copy);
    free_records(copy);
    std::copy(at.start, at.start + SEG_AXES, c->seg_start);
    std::copy(at.end, at.end + SEG_AXES, c->seg_end);
    if (m.is_arc) {
        c->seg_kind = m.ccw ? 3 : 2;
        std::copy(at.start, at.start + SEG_AXES, c->seg_center);
        c->seg_center[0] = m.centre[0];
        c->seg_center[1] = m.centre[1];
        c->seg_center[2] = 0.5 * (at.start[2] + at.end[2]);
        c->seg_radius = std::hypot(at.start[0] - m.centre[0], at.start[1] - m.centre[1]);
    } else {
        c->seg_kind = 1;
        c->seg_radius = 0.0;
    }
    cc_seg_extents(copy);
}

// What the swap-in takes, made before the chain changes: every copy set
// aside between the leads made again, and a node like its own (with a
// copy) for each built move past a node's first, in the order of the
// moves. Once the chain starts to change nothing can fail, so a run out of
// memory leaves it whole, as built. The noted copies made again give their
// pages back as they go (*held_given, as lp_release_front counts). 0 or 210
// (the nodes made go back).
int stock_for_swap(cc_held_copies* hc, size_t base, size_t end, const cc_move* built, size_t n_built,
                   std::vector<op_node*>* spare, size_t* held_given) {
    const std::vector<op_node*>& nodes = *hc->nodes;
    size_t b = 0;
    for (size_t i = base; i < end; ++i) {
        if ((i - base) % 4096 == 0)
            *held_given = lp_release_front(hc->held.data(), hc->held.capacity() * sizeof(cc_held_copy),
                                           (i - hc->first) * sizeof(cc_held_copy), *held_given);
        int st = cc_remake_copy(hc, i);
        size_t moves = 0;
        while (b < n_built && built[b].node == nodes[i])
            ++b, ++moves;
        for (size_t j = 1; st == 0 && j < moves; ++j) {
            op_node* more = node_like(nodes[i]);
            if (more && !segment_make_comp_copy(more)) {
                segment_node_free(more);
                more = nullptr;
            }
            if (!more) {
                st = STATUS_NO_MEMORY;
                break;
            }
            seg(more)->lead_in_line = 0;
            seg(more)->starts_at_tool = 0;
            spare->push_back(more);
        }
        if (st != 0) {
            for (op_node* more : *spare)
                segment_node_free(more);
            spare->clear();
            return st;
        }
    }
    return 0;
}

// Puts the built moves (at least one) of nodes[i] and their positions in
// place of its copy (made again before): the copy takes the first, nodes
// from the stock, after it, the rest.
void swap_in(cc_held_copies* hc, size_t i, const cc_move* built, const move_position* at, size_t count,
             op_node* const** spare) {
    op_node* n = (*hc->nodes)[i];
    shape_copy(copy_of(n), built[0], at[0]);
    op_node* after = n;
    for (size_t j = 1; j < count; ++j) {
        op_node* more = *(*spare)++;
        segment_copy_data(copy_of(more), seg(copy_of(n)));
        seg(copy_of(more))->seg_plane = seg(copy_of(n))->seg_plane;
        shape_copy(copy_of(more), built[j], at[j]);
        segchain_insert_after(more, after);
        after = more;
    }
}

// A lead arc whose end lies within this much of the tolerance of where the
// path starts (or ends) is met by moving the path's end onto it, a shift
// the check's margin takes; farther, a straight move joins them.
constexpr double LEAD_ARC_JOIN_FRACTION = 0.25;

// The near allowance's share of the tolerance (see construct_any).
constexpr double NEAR_ALLOWANCE_FRACTION = 3.0 / 16.0;

// How the path is built: the trimming's allowance for copies a rounding
// inside its margin (tg_reach_trim_path); whether it reads every move at
// the run's lowest height, so that each meets every wall (the built moves
// keep their own heights); whether its ends move for straight leads that
// would cut a corner (tg_trim_leads); and whether the leads between a
// straight lead line and the walls are given up for that line
// (give_up_leads).
struct trimming_way {
    double near_allowance = 0.0;
    bool flat_heights = false;
    bool leads_keep_clear = false;
    bool straight_leads = false;
};

// Gives up the leads between the lead-in line and the first wall, and
// between the last wall and the lead-out line: read as moves that stand
// still, they stand where the path starts (or ends), so the lead line runs
// straight from where the tool stands to where the path starts (from where
// it ends to the lead-out's end). Leads owe nothing, so a lead arc whose
// copy cuts a corner where the contour is entered need not be followed. A
// side is given up only when its lead line is straight and its leads in the
// plane run at one height (a lead that climbs or falls is not made a
// plunge; one that stands still, a plunge, goes with the path's end).
// Whether any lead was given up.
bool give_up_leads(const cc_held_copies& hc, const run_span& span, size_t first_wall, size_t last_wall,
                   tg_trim_move* trim) {
    const std::vector<op_node*>& nodes = *hc.nodes;
    const size_t base = span.lead_in + 1;
    auto flat = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const tg_trim_move& t = trim[i - base];
            const bool still = !t.piece.is_arc && t.piece.start.x == t.piece.end.x && t.piece.start.y == t.piece.end.y;
            const segment_record* s = seg(nodes[i]);
            if (!still && (s->seg_start[2] != s->seg_end[2] || t.z0 != t.z1)) return false;
        }
        return true;
    };
    auto stand = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            tg_path_piece& p = trim[i - base].piece;
            p.end = p.start;
            p.is_arc = false;
        }
        return from < to;
    };
    bool given = false;
    if (!cc_held_move(hc, span.lead_in).is_arc && flat(base, first_wall)) given = stand(base, first_wall);
    if (last_wall < span.lead_out && span.lead_out < nodes.size() && !cc_held_move(hc, span.lead_out).is_arc &&
        flat(last_wall + 1, span.lead_out))
        given = stand(last_wall + 1, span.lead_out) || given;
    return given;
}

// Builds the path the trimming gives `how`, judges it and, when it passes,
// puts it in place of the copies; the chain is left as built otherwise.
// With an allowance, *kept_near says whether the trimming kept a copy a
// rounding inside its margin, and a path that kept none is not judged again
// (false).
bool construct_with(op_node* first, cc_held_copies* hc, const run_span& span, cc_run_record& run,
                    const trimming_way& how, bool* kept_near, cc_refusal* refusal, int* status) {
    const std::vector<op_node*>& nodes = *hc->nodes;
    // The moves between the leads, as the trimming reads them.
    const size_t base = span.lead_in + 1;
    const size_t path_end = span.lead_out;
    const size_t n_between = path_end - base;
    lp_vector<tg_trim_move> trim;
    trim.reserve(n_between);
    bool any_in_plane = false;
    for (size_t i = base; i < path_end; ++i) {
        const cc_move m = cc_held_move(*hc, i);
        tg_trim_move t{};
        t.piece.start = {m.start[0], m.start[1]};
        t.piece.end = {m.end[0], m.end[1]};
        t.piece.is_arc = m.is_arc;
        t.piece.centre = {m.centre[0], m.centre[1]};
        t.piece.ccw = m.ccw;
        t.piece.tag = static_cast<long>(i);
        t.z0 = m.start[2];
        t.z1 = m.end[2];
        t.radius = tool_radius_of(seg(m.node));
        any_in_plane = any_in_plane || m.is_arc || m.start[0] != m.end[0] || m.start[1] != m.end[1];
        trim.push_back(t);
    }
    if (how.flat_heights) {
        double lowest = trim.empty() ? 0.0 : trim.front().z0;
        for (const tg_trim_move& t : trim)
            lowest = std::min({lowest, t.z0, t.z1});
        for (tg_trim_move& t : trim)
            t.z0 = t.z1 = lowest;
    }
    // The first wall's copy starts, and the last wall's ends, at the offset
    // of the wall's own end, whatever the lead joined it to: where the
    // contour closes they meet each other there, and the trimming decides
    // how far each runs.
    // The last wall before where the path ends.
    const size_t first_wall = span.first_wall < path_end ? span.first_wall : path_end;
    size_t last_wall = path_end;
    for (size_t i = std::min(span.last_wall + 1, path_end); i-- > first_wall && last_wall == path_end;)
        if (follows_wall(seg(nodes[i]))) last_wall = i;
    double offset[2];
    if (first_wall < path_end && offset_end(seg(nodes[first_wall]), false, offset))
        trim[first_wall - base].piece.start = {offset[0], offset[1]};
    if (last_wall < path_end && offset_end(seg(nodes[last_wall]), true, offset))
        trim[last_wall - base].piece.end = {offset[0], offset[1]};
    // So does each contour's last wall where the run steps over to another
    // (at the offset of the point where the contour closes, which the tool
    // must reach), and the step-over starts there: it runs through what the
    // contour cleared, not beside its own line.
    for (size_t i = first_wall, k = 0; i < path_end && k < run.steps_over.size(); ++i) {
        if (nodes[i] != run.steps_over[k].first_move) continue;
        ++k;
        size_t wall = i;
        while (wall > first_wall && !follows_wall(seg(nodes[wall - 1])))
            --wall;
        if (wall == first_wall || !offset_end(seg(nodes[wall - 1]), true, offset)) continue;
        trim[wall - 1 - base].piece.end = {offset[0], offset[1]};
        for (size_t j = wall; j < path_end; ++j) {
            tg_path_piece& p = trim[j - base].piece;
            if (p.is_arc || p.start.x != p.end.x || p.start.y != p.end.y) {
                p.start = {offset[0], offset[1]};
                break;
            }
        }
    }
    // The leads given up for the lead lines; a way that gives up none is the
    // first way again.
    if (how.straight_leads && !give_up_leads(*hc, span, first_wall, last_wall, trim.data())) return false;
    // Sized by the trimming itself, which knows how many bridges to allow
    // for: sized here as well, it would be made twice.
    // Straight leads: where one would cut into a wall from where the path
    // starts or ends, the path's end may move along it to where the lead
    // keeps clear.
    tg_trim_leads leads{};
    if (how.leads_keep_clear) {
        const cc_move in = cc_held_move(*hc, span.lead_in);
        if (!in.is_arc) {
            leads.in_given = true;
            leads.in_from = {in.start[0], in.start[1]};
            leads.in_z = std::min(in.start[2], in.end[2]);
        }
        if (span.lead_out < nodes.size()) {
            const cc_move out = cc_held_move(*hc, span.lead_out);
            if (!out.is_arc) {
                leads.out_given = true;
                leads.out_to = {out.end[0], out.end[1]};
                leads.out_z = std::min(out.start[2], out.end[2]);
            }
        }
        // Where the first wall starts where the last ends, the corner the
        // path may go round before a lead.
        if (first_wall < last_wall && last_wall < path_end) {
            const tg_path_piece a = path_piece_of(seg(nodes[first_wall]));
            const tg_path_piece b = path_piece_of(seg(nodes[last_wall]));
            leads.closes = a.start.x == b.end.x && a.start.y == b.end.y;
            leads.corner = a.start;
        }
    }
    lp_vector<tg_trim_piece> path;
    const bool trimmed = any_in_plane &&
                         tg_reach_trim_path(trim.data(), trim.size(), run.ready.get(), run_tolerance(run), &path,
                                            how.near_allowance, kept_near,
                                            how.leads_keep_clear ? &leads : nullptr) &&
                         !path.empty();
    // With the allowance, a path that kept nothing near is the one already
    // judged.
    if (how.near_allowance > 0.0 && !*kept_near) return false;
    // The built moves are read from the copies, not from the trimming's input.
    lp_vector<tg_trim_move>().swap(trim);
    if (!trimmed) {
        // No move in the plane, or nothing of the copies keeps clear (a
        // radius within the tolerance): the copies as built are judged as
        // they stand.
        lp_vector<tg_trim_piece>().swap(path);
        if ((*status = cc_remake_copies(hc)) != 0) return false;
        return cc_check_moves(cc_moves_of_chain(first), run, refusal);
    }

    // The run as the executor will make it, judged whole apart from the
    // chain: the chain's moves before the lead-in, the lead-in, the built
    // moves (the kept pieces, bridges running straight between the
    // positions they join), the lead-out and the moves after it. Made once
    // at its size: at most one join at either end of the built moves.
    const bool has_lead_out = span.lead_out < nodes.size();
    const size_t after = has_lead_out ? nodes.size() - span.lead_out - 1 : 0;
    lp_vector<cc_move> whole;
    whole.reserve(span.lead_in + 1 + path.size() + 2 + (has_lead_out ? 1 : 0) + after);
    for (size_t i = 0; i < span.lead_in; ++i)
        whole.push_back(cc_held_move(*hc, i));
    // A piece of the trimmed path as a move; a bridge runs from the end of
    // the move before to the start of the piece after (always a kept piece
    // of its own move).
    auto built_at = [&](size_t k, const cc_move& before) {
        const tg_trim_piece& p = path[k];
        if (!p.bridge) return built_move(cc_held_move(*hc, base + p.move), p);
        const cc_move next = built_move(cc_held_move(*hc, base + path[k + 1].move), path[k + 1]);
        return straight_move(nodes[base + p.move], before.end, next.start);
    };

    // The leads: a lead-in line ends, and a lead-out line starts, where the
    // path does, in the plane only (every other axis as programmed); a lead
    // arc stays as it is, joined to the path by a straight move.
    cc_move lead_in = cc_held_move(*hc, span.lead_in);
    whole.push_back(lead_in);
    const size_t first_built = whole.size();
    const double near = run_tolerance(run) * LEAD_ARC_JOIN_FRACTION;
    {
        cc_move front = built_at(0, lead_in);
        if (!lead_in.is_arc) {
            lead_in.end[0] = front.start[0];
            lead_in.end[1] = front.start[1];
            whole.back() = lead_in;
        } else if (std::hypot(lead_in.end[0] - front.start[0], lead_in.end[1] - front.start[1]) > near) {
            whole.push_back(straight_move(front.node, lead_in.end, front.start));
        } else {
            front.start[0] = lead_in.end[0];
            front.start[1] = lead_in.end[1];
        }
        whole.push_back(front);
    }
    for (size_t k = 1; k < path.size(); ++k)
        whole.push_back(built_at(k, whole.back()));
    // What the trimming gave is in the built moves now.
    lp_vector<tg_trim_piece>().swap(path);
    cc_move lead_out{};
    if (has_lead_out) {
        lead_out = cc_held_move(*hc, span.lead_out);
        cc_move& last = whole.back();
        if (!lead_out.is_arc) {
            lead_out.start[0] = last.end[0];
            lead_out.start[1] = last.end[1];
        } else if (std::hypot(lead_out.start[0] - last.end[0], lead_out.start[1] - last.end[1]) > near) {
            whole.push_back(straight_move(last.node, last.end, lead_out.start));
        } else {
            last.end[0] = lead_out.start[0];
            last.end[1] = lead_out.start[1];
        }
    }
    const size_t n_built = whole.size() - first_built;
    // Where two ramps' copies meet at different heights (in a concave
    // corner, each at its own wall's height there), both take the lower:
    // neither wall is then reached higher than programmed.
    for (size_t k = first_built + 1; k < first_built + n_built; ++k) {
        cc_move& a = whole[k - 1];
        cc_move& b = whole[k];
        if (a.end[2] != b.start[2] && on_ramp(a) && on_ramp(b) &&
            std::hypot(a.end[0] - b.start[0], a.end[1] - b.start[1]) <= near)
            a.end[2] = b.start[2] = std::min(a.end[2], b.start[2]);
    }
    if (has_lead_out) whole.push_back(lead_out);
    for (size_t i = span.lead_out + 1; i < nodes.size(); ++i)
        whole.push_back(cc_held_move(*hc, i));
    if (!cc_check_moves(whole, run, refusal)) return false;
    const cc_move* built = whole.data() + first_built;
    // Every built move belongs to a node between the leads, in their order.
    {
        size_t b = 0;
        for (size_t i = base; i < span.lead_out; ++i)
            while (b < n_built && built[b].node == nodes[i])
                ++b;
        if (b != n_built) {
            const op_node* at = built[b].node;
            *refusal = {cc_refusal::GOUGE, at->line_number, at->program_number, at->block_number};
            return false;
        }
    }
    // Judged: the walls are read no more, and go back before the copies
    // are made again, which would otherwise be held beside them.
    run.ready.reset();
    std::vector<cc_run_record::source>().swap(run.sources);
    std::vector<op_node*> spare;
    size_t held_given = 0;
    *status = stock_for_swap(hc, base, span.lead_out, built, n_built, &spare, &held_given);
    if (*status != 0) return false;
    op_node* const* next_spare = spare.data();
    // Passed: into the chain, all at once. The positions of the leads, and
    // of each node's moves before its copy takes them, are read from the
    // copies as built; a lead keeps its own axes past Z.
    const double none[SEG_AXES] = {};
    const move_position lead_in_at = position_of(*hc, span.lead_in, lead_in, none, nullptr);
    const move_position lead_out_at =
        has_lead_out ? position_of(*hc, span.lead_out, lead_out, none, nullptr) : move_position{};
    shape_copy(copy_of(nodes[span.lead_in]), lead_in, lead_in_at);
    if (has_lead_out) shape_copy(copy_of(nodes[span.lead_out]), lead_out, lead_out_at);
    // Every node between the leads gets its moves, or stands still where
    // the path stands.
    size_t b = 0;
    double at[SEG_AXES];
    std::copy(lead_in_at.end, lead_in_at.end + SEG_AXES, at);
    std::vector<move_position> group;
    // The built moves are read once, in order, while the nodes take the
    // path: what has been read goes back to the system as it goes.
    size_t whole_given = 0;
    for (size_t i = base; i < span.lead_out; ++i) {
        op_node* n = nodes[i];
        const size_t from = b;
        if ((i - base) % 4096 == 0)
            whole_given = lp_release_front(whole.data(), whole.capacity() * sizeof(cc_move),
                                           (first_built + from) * sizeof(cc_move), whole_given);
        while (b < n_built && built[b].node == n)
            ++b;
        group.clear();
        if (b > from) {
            for (size_t k = from; k < b; ++k) {
                // The move after a built move is a built move of the same
                // node or the lead-out.
                double after_start[SEG_AXES] = {};
                if (built[k].end_axes == cc_move::AXES_OF_MOVE_AFTER) {
                    if (k + 1 < n_built)
                        cc_held_axes(*hc, cc_held_index(*hc, built[k + 1].node, i), built[k + 1].t0, after_start);
                    else
                        std::copy(lead_out_at.start, lead_out_at.start + SEG_AXES, after_start);
                }
                group.push_back(position_of(*hc, i, built[k], at, after_start));
                std::copy(group.back().end, group.back().end + SEG_AXES, at);
            }
            swap_in(hc, i, built + from, group.data(), group.size(), &next_spare);
        } else {
            cc_move still{};
            still.node = n;
            move_position still_at{};
            std::copy(at, at + SEG_AXES, still_at.start);
            std::copy(at, at + SEG_AXES, still_at.end);
            swap_in(hc, i, &still, &still_at, 1, &next_spare);
        }
    }
    return true;
}

// Whether the moves between the leads run at more than one height.
bool heights_differ(const cc_held_copies& hc, const run_span& span) {
    double z = 0.0;
    for (size_t i = span.lead_in + 1; i < span.lead_out; ++i) {
        const cc_move m = cc_held_move(hc, i);
        if (i == span.lead_in + 1) z = m.start[2];
        if (m.start[2] != z || m.end[2] != z) return true;
    }
    return false;
}

} // namespace

namespace {

// The ways of building the run's path, in turn, until one passes.
bool construct_any(op_node* first, cc_held_copies* hc, const run_span& span, cc_run_record& run,
                   cc_refusal* refusal, int* status) {
    if (construct_with(first, hc, span, run, {}, nullptr, refusal, status)) return true;
    if (*status != 0) return false;
    // Refused: a copy that runs a rounding inside the trimming's margin (an
    // arc put on a circle through its written ends lies off the written
    // circle by about that much) may have been bridged across, leaving the
    // wall the chord passes by. The path that keeps such stretches as they
    // run is built and judged instead; the first refusal stands when it
    // keeps none or fails too. The margin is half the tolerance; the card's
    // chords and counts take up to a quarter of it (half a count each way,
    // 0.00012 in at 10,000 counts per inch), so the stretches may take three
    // sixteenths and a sixteenth stays spare.
    const cc_refusal first_refusal = *refusal;
    bool kept_near = false;
    if (construct_with(first, hc, span, run, {.near_allowance = run_tolerance(run) * NEAR_ALLOWANCE_FRACTION}, &kept_near,
                       refusal, status))
        return true;
    if (*status != 0) return false;
    // Refused for a lead that cuts a corner from where the path starts or
    // ends (the corner where the contour closes, its lead-out leaving back
    // over it, also where a loop spans the closing point beside a notch
    // narrower than the tool): the path whose ends move along it to where
    // the straight leads keep clear is built and judged instead.
    if (first_refusal.kind == cc_refusal::LEAD_GOUGE) {
        if (construct_with(first, hc, span, run, {.leads_keep_clear = true}, nullptr, refusal, status)) return true;
        if (*status != 0) return false;
    }
    // Refused, on walls at more than one height (a ramp, laps): a move that
    // passes over the lower walls after it may keep its copy up to where
    // the tool, going on down, cannot leave it without a gouge. The path
    // trimmed as if every move met every wall, as on one height, is built
    // and judged at the moves' own heights instead, its ends moved as above
    // where a straight lead would cut a corner from them (trimmed so, the
    // lead-out after a retract may cut the corner where the contour closes;
    // where the leads keep clear, the ends stay where they are).
    if (heights_differ(*hc, span) &&
        construct_with(first, hc, span, run, {.flat_heights = true, .leads_keep_clear = true}, nullptr, refusal,
                       status))
        return true;
    if (*status != 0) return false;
    // Refused where the path is entered or left along lead moves between
    // the lead line and the walls (a lead arc whose copy cuts the corner
    // beside where the contour closes, leaving the path to bridge past the
    // walls there): the path whose leads are its straight lead lines alone,
    // moved as above where they would cut a corner, is built and judged
    // instead.
    if (construct_with(first, hc, span, run, {.leads_keep_clear = true, .straight_leads = true}, nullptr, refusal,
                       status))
        return true;
    if (*status == 0) *refusal = first_refusal;
    return false;
}

} // namespace

namespace {

bool construct_run(op_node* first, cc_run_record* run_record, cc_refusal* refusal, int* status) {
    cc_run_record& run = *run_record;
    *status = 0;
    // The nodes whose copies make the moves. Gathered in one walk of the
    // chain: a list of pointers grown as it goes costs less than a second
    // walk to count them.
    std::vector<op_node*> nodes;
    for (op_node* n = first; n; n = n->next)
        if (copy_of(n)) nodes.push_back(n);
    run_span span{};
    if (run.walls.empty() || !find_span(nodes, run, &span) || span.lead_in + 1 >= span.lead_out) {
        run.ready = tg_prepare_reach_walls(std::move(run.walls), run_tolerance(run));
        return cc_check_moves(cc_moves_of_chain(first), run, refusal);
    }
    // The copies between the leads are held compactly while the path is
    // trimmed and judged, so that the run is not held twice over; they are
    // made again as their nodes take the path, or as built when no path
    // passes.
    cc_held_copies hc;
    cc_hold_copies(nodes, span.lead_in + 1, span.lead_out, &hc);
    // The walls made ready once for every way's trimming and check, once
    // the copies are held compactly: the list as noted goes back.
    run.ready = tg_prepare_reach_walls(std::move(run.walls), run_tolerance(run));
    if (construct_any(first, &hc, span, run, refusal, status)) return true;
    if (int st = cc_remake_copies(&hc); st != 0 && *status == 0) *status = st;
    return false;
}

} // namespace

bool cc_construct_run(op_node* first, cc_run_record* run, cc_refusal* refusal, int* status) {
    if (construct_run(first, run, refusal, status)) return true;
    // No clean path: where the walls cut into each other, or a step-over
    // crosses a wall of the contour it steps to, that is what the refusal
    // says.
    if (*status == 0 && !cc_refuse_crossing(*run, refusal)) cc_refuse_step_over(*run, refusal);
    return false;
}

// The path of a compensated run, built one way: the copies and corner joins
// of the run's moves, kept wherever they keep the walls the tool meets at
// their height and bridged straight where they cross (a loop the tool
// cannot follow, a notch it cannot enter). The path is built and judged
// apart from the chain; only a path the check passes replaces the copies,
// all at once, so a half-built path never reaches the card.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"

using namespace cc;

namespace {

// The run's moves in the chain: the lead-in (the first move in the plane),
// the lead-out (the first move in the plane after the last wall; none when
// the run has not ended) and the moves between, which the path is built of.
struct run_span {
    size_t lead_in, lead_out; // indices into the chain's moves; lead_out may be moves.size()
};

bool find_span(const std::vector<cc_move>& moves, run_span* span) {
    size_t lead_in = moves.size(), last_wall = moves.size();
    for (size_t i = 0; i < moves.size(); ++i) {
        if (!follows_wall(seg(moves[i].node))) continue;
        if (lead_in == moves.size())
            lead_in = i;
        else
            last_wall = i;
    }
    if (last_wall == moves.size()) return false;
    size_t lead_out = last_wall + 1;
    while (lead_out < moves.size() && !moves_in_plane(seg(moves[lead_out].node)))
        ++lead_out;
    *span = {lead_in, lead_out};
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

void lerp_position(const double a[8], const double b[8], double t, double out[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = t <= 0.0 ? a[i] : t >= 1.0 ? b[i] : a[i] + t * (b[i] - a[i]);
}

// A built move from a piece of the trimmed path: the axes beyond the plane
// run with the piece's fraction of its move (bridges are set afterwards).
cc_move built_move(const cc_move& from, const tg_trim_piece& p) {
    cc_move m = from;
    m.from_tool = false;
    lerp_position(from.start, from.end, p.t0, m.start);
    lerp_position(from.start, from.end, p.t1, m.end);
    m.start[0] = p.piece.start.x;
    m.start[1] = p.piece.start.y;
    m.end[0] = p.piece.end.x;
    m.end[1] = p.piece.end.y;
    m.is_arc = p.piece.is_arc;
    m.ccw = p.piece.ccw;
    m.centre[0] = p.piece.centre.x;
    m.centre[1] = p.piece.centre.y;
    return m;
}

// A straight move from one position to another, belonging to `node`.
cc_move straight_move(op_node* node, const double a[8], const double b[8]) {
    cc_move m{};
    m.node = node;
    std::copy(a, a + 8, m.start);
    std::copy(b, b + 8, m.end);
    return m;
}

// Gives a copy the shape and positions of a built move.
void shape_copy(op_node* copy, const cc_move& m) {
    segment_record* c = seg(copy);
    free_records(copy);
    std::copy(m.start, m.start + 8, c->seg_start);
    std::copy(m.end, m.end + 8, c->seg_end);
    if (m.is_arc) {
        c->seg_kind = m.ccw ? 3 : 2;
        std::copy(m.start, m.start + 8, c->seg_center);
        c->seg_center[0] = m.centre[0];
        c->seg_center[1] = m.centre[1];
        c->seg_center[2] = 0.5 * (m.start[2] + m.end[2]);
        c->seg_radius = std::hypot(m.start[0] - m.centre[0], m.start[1] - m.centre[1]);
    } else {
        c->seg_kind = 1;
        c->seg_radius = 0.0;
    }
    cc_seg_extents(copy);
}

// Puts the built moves (in chain order, every node between the leads with
// at least one) in place of the copies: each node's copy takes the first of
// its moves, new nodes like it, after it, the rest. 0 or 210.
int swap_in(const std::vector<cc_move>& built) {
    size_t i = 0;
    while (i < built.size()) {
        op_node* n = built[i].node;
        shape_copy(copy_of(n), built[i]);
        op_node* after = n;
        size_t j = i + 1;
        for (; j < built.size() && built[j].node == n; ++j) {
            op_node* more = node_like(n);
            if (!more) return STATUS_NO_MEMORY;
            seg(more)->lead_in_line = 0;
            seg(more)->starts_at_tool = 0;
            if (!segment_make_comp_copy(more)) {
                segment_node_free(more);
                return STATUS_NO_MEMORY;
            }
            segment_copy_data(copy_of(more), seg(copy_of(n)));
            seg(copy_of(more))->seg_plane = seg(copy_of(n))->seg_plane;
            shape_copy(copy_of(more), built[j]);
            segchain_insert_after(more, after);
            after = more;
        }
        i = j;
    }
    return 0;
}

} // namespace

bool cc_construct_run(op_node* first, const cc_run_record& run, cc_refusal* refusal, int* status) {
    *status = 0;
    std::vector<cc_move> moves = cc_moves_of_chain(first);
    run_span span{};
    if (run.walls.empty() || !find_span(moves, &span) || span.lead_in + 1 >= span.lead_out)
        return cc_check_moves(moves, run, refusal);

    // The moves between the leads, as the trimming reads them.
    std::vector<tg_trim_move> trim;
    trim.reserve(span.lead_out - span.lead_in - 1);
    bool any_in_plane = false;
    for (size_t i = span.lead_in + 1; i < span.lead_out; ++i) {
        const cc_move& m = moves[i];
        tg_trim_move t{};
        t.piece.start = {m.start[0], m.start[1]};
        t.piece.end = {m.end[0], m.end[1]};
        t.piece.is_arc = m.is_arc;
        t.piece.centre = {m.centre[0], m.centre[1]};
        t.piece.ccw = m.ccw;
        t.piece.tag = static_cast<long>(i);
        t.z0 = m.start[2];
        t.z1 = m.end[2];
        any_in_plane = any_in_plane || m.is_arc || m.start[0] != m.end[0] || m.start[1] != m.end[1];
        trim.push_back(t);
    }
    // The first wall's copy starts, and the last wall's ends, at the offset
    // of the wall's own end, whatever the lead joined it to: where the
    // contour closes they meet each other there, and the trimming decides
    // how far each runs.
    for (size_t i = span.lead_in + 1; i < span.lead_out; ++i)
        if (follows_wall(seg(moves[i].node))) {
            double at[2];
            if (offset_end(seg(moves[i].node), false, at)) trim[i - span.lead_in - 1].piece.start = {at[0], at[1]};
            break;
        }
    for (size_t i = span.lead_out; i-- > span.lead_in + 1;)
        if (follows_wall(seg(moves[i].node))) {
            double at[2];
            if (offset_end(seg(moves[i].node), true, at)) trim[i - span.lead_in - 1].piece.end = {at[0], at[1]};
            break;
        }
    std::vector<tg_trim_piece> path;
    size_t stuck = 0;
    if (!any_in_plane ||
        !tg_reach_trim_path(trim.data(), trim.size(), run.walls.data(), run.walls.size(), check_tolerance(),
                            &path, &stuck)) {
        // No clean way round (a radius within the tolerance, a neck the tool
        // does not pass): the copies as built are judged as they stand. Where
        // they fail only past the move no clean bridge reaches, that move's
        // wall is the one left uncut (the far side of a neck), and the
        // refusal names it; an earlier fault is named as found.
        size_t fault_move = 0;
        if (cc_check_moves(moves, run, refusal, &fault_move)) return true;
        const size_t stuck_move = span.lead_in + 1 + stuck;
        if (any_in_plane && refusal->kind != cc_refusal::RADIUS_CHANGE && fault_move > stuck_move) {
            const op_node* at = moves[stuck_move].node;
            *refusal = {cc_refusal::WALL_LEFT, at->line_number, at->program_number, at->block_number};
        }
        return false;
    }

    // The built moves: the kept pieces, bridges running straight between
    // the positions they join.
    const size_t base = span.lead_in + 1;
    std::vector<cc_move> between;
    between.reserve(path.size() + 2);
    for (size_t k = 0; k < path.size(); ++k) {
        const tg_trim_piece& p = path[k];
        const cc_move& from = moves[base + p.move];
        if (!p.bridge) {
            between.push_back(built_move(from, p));
            continue;
        }
        // A bridge runs from the end of the piece before to the start of the
        // piece after (always a kept piece of its own move).
        const cc_move next = built_move(moves[base + path[k + 1].move], path[k + 1]);
        between.push_back(straight_move(from.node, between.back().end, next.start));
    }
    // What the trimming gave is in the built moves now.
    const size_t n_between = span.lead_out - span.lead_in - 1;
    std::vector<tg_trim_piece>().swap(path);
    std::vector<tg_trim_move>().swap(trim);

    // The leads: a lead-in line ends, and a lead-out line starts, where the
    // path does, in the plane only (every other axis as programmed); a lead
    // arc stays as it is, joined to the path by a straight move.
    cc_move lead_in = moves[span.lead_in];
    const double near = check_tolerance() / 4.0;
    const bool in_line = !lead_in.is_arc;
    if (in_line) {
        lead_in.end[0] = between.front().start[0];
        lead_in.end[1] = between.front().start[1];
    } else if (std::hypot(lead_in.end[0] - between.front().start[0], lead_in.end[1] - between.front().start[1]) >
               near) {
        cc_move join = straight_move(between.front().node, lead_in.end, between.front().start);
        between.insert(between.begin(), join);
    } else {
        between.front().start[0] = lead_in.end[0];
        between.front().start[1] = lead_in.end[1];
    }
    const bool has_lead_out = span.lead_out < moves.size();
    cc_move lead_out{};
    if (has_lead_out) {
        lead_out = moves[span.lead_out];
        if (!lead_out.is_arc) {
            lead_out.start[0] = between.back().end[0];
            lead_out.start[1] = between.back().end[1];
        } else if (std::hypot(lead_out.start[0] - between.back().end[0],
                              lead_out.start[1] - between.back().end[1]) > near) {
            between.push_back(straight_move(between.back().node, between.back().end, lead_out.start));
        } else {
            between.back().end[0] = lead_out.start[0];
            between.back().end[1] = lead_out.start[1];
        }
    }

    // The nodes of the leads and of the moves between them, which the built
    // moves go to.
    op_node* const lead_in_node = moves[span.lead_in].node;
    op_node* const lead_out_node = has_lead_out ? moves[span.lead_out].node : nullptr;
    std::vector<op_node*> nodes_between;
    nodes_between.reserve(n_between);
    for (size_t i = span.lead_in + 1; i < span.lead_out; ++i)
        nodes_between.push_back(moves[i].node);

    // Judged whole, apart from the chain: the chain's moves with the leads
    // and the built moves in place of the leads and the copies between them
    // (made in place, so the run is not held twice).
    std::vector<cc_move> whole = std::move(moves);
    const auto replaced = whole.begin() + static_cast<long>(span.lead_in);
    const auto replaced_end = has_lead_out ? replaced + static_cast<long>(n_between) + 2 : whole.end();
    const size_t after = static_cast<size_t>(whole.end() - replaced_end);
    whole.erase(replaced, replaced_end);
    whole.reserve(whole.size() + between.size() + 2);
    whole.insert(whole.begin() + static_cast<long>(span.lead_in), between.begin(), between.end());
    whole.insert(whole.begin() + static_cast<long>(span.lead_in), lead_in);
    if (has_lead_out) whole.insert(whole.end() - static_cast<long>(after), lead_out);
    // The built moves are read from the whole run from here on.
    const size_t n_built = between.size();
    std::vector<cc_move>().swap(between);
    if (!cc_check_moves(whole, run, refusal)) return false;
    const cc_move* built = whole.data() + span.lead_in + 1;

    // Passed: into the chain, all at once.
    shape_copy(copy_of(lead_in_node), lead_in);
    if (has_lead_out) shape_copy(copy_of(lead_out_node), lead_out);
    // Every node between the leads gets its moves (or stands still).
    std::vector<cc_move> grouped;
    grouped.reserve(n_built + n_between);
    size_t b = 0;
    for (op_node* n : nodes_between) {
        const size_t before = grouped.size();
        while (b < n_built && built[b].node == n)
            grouped.push_back(built[b++]);
        if (grouped.size() == before) {
            const double* at = grouped.empty() ? lead_in.end : grouped.back().end;
            grouped.push_back(straight_move(n, at, at));
        }
    }
    // Every built move belongs to a node between the leads, in their order.
    if (b != n_built) {
        const op_node* at = built[b].node;
        *refusal = {cc_refusal::GOUGE, at->line_number, at->program_number, at->block_number};
        return false;
    }
    std::vector<cc_move>().swap(whole);
    *status = swap_in(grouped);
    return *status == 0;
}

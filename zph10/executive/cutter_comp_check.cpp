// The check of a compensated run before its moves go to the card: the tool's
// path as it will run, measured against the run's programmed walls. A path
// that comes nearer a wall than the tool's radius would cut into the part,
// and a wall the tool never reaches would be left standing; either refuses
// the run while none of its moves has been sent.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/geometry/path_clearance.h"

using namespace cc;

namespace {

// A programmed wall of the run with what the check needs of its node: its
// tool radius, compensation side, the height range it cuts and the line
// that a refusal names.
struct run_wall {
    tg_path_piece piece;
    double radius;
    int mode;
    double z_low, z_high;
    int line, program, block;
};

// The walls of the run read so far, from the first batch of a run that did
// not fit in one: the moves of later batches are measured against them too,
// since a contour closes at its start.
std::vector<run_wall> early_walls;
constexpr size_t EARLY_WALLS_KEPT = 2 * CC_RUN_READ_AHEAD;

bool comp_mode_on(const segment_record* s) {
    return s->comp_mode == 41 || s->comp_mode == 42;
}

bool moves_in_plane(const segment_record* s) {
    return !positions_xy_equal(s->seg_start, s->seg_end, -1.0) ||
           (is_arc(s) && s->seg_radius > 0.0);
}

tg_path_piece piece_of(const segment_record* s, long tag) {
    tg_path_piece p{};
    p.start = position_xy(s->seg_start);
    p.end = position_xy(s->seg_end);
    p.is_arc = is_arc(s) && s->seg_radius > 0.0;
    p.centre = position_xy(s->seg_center);
    p.ccw = s->seg_kind == 3;
    p.tag = tag;
    return p;
}

// A programmed move of the run that the tool's edge follows: compensated and
// moving in the plane (a move in Z alone or in place has no side).
bool follows_wall(const segment_record* s) {
    return comp_mode_on(s) && moves_in_plane(s);
}

bool same_point(tg_pnt a, tg_pnt b);

// The walls of the chain as programmed, read before compensation changes
// the nodes. A run's first line with a move in the plane is its lead-in (it
// brings the tool from the programmed point onto the contour); an arc that
// starts the run is a wall. A contour comes back to the point where it
// starts: the moves that bring the tool to that point (a tangent arc after
// the lead-in line) and those after it came back for the last time (an arc
// lead-out) are leads, not walls of the part. A chain that does not start its
// run has no leads.
std::vector<run_wall> programmed_walls(const op_node* first, bool run_starts) {
    std::vector<run_wall> moves;
    tg_pnt lead_in_end{};
    bool has_lead_in = false;
    for (const op_node* n = first; n; n = n->next) {
        const segment_record* s = seg(n);
        if (!follows_wall(s)) continue;
        if (run_starts && moves.empty() && !has_lead_in && !is_arc(s) && !copy_of(n)) {
            has_lead_in = true;
            lead_in_end = position_xy(s->seg_end);
            continue;
        }
        moves.push_back({piece_of(s, 0), std::fabs(s->comp_radius), s->comp_mode,
                         std::min(s->seg_start[2], s->seg_end[2]),
                         std::max(s->seg_start[2], s->seg_end[2]), n->line_number,
                         n->program_number, n->block_number});
    }
    size_t lead_in = 0, lead_out = moves.size();
    if (run_starts && !moves.empty()) {
        // The contour's points: where the lead-in line ends, then each move's end.
        std::vector<tg_pnt> points = {has_lead_in ? lead_in_end : moves.front().piece.start};
        for (const run_wall& m : moves)
            points.push_back(m.piece.end);
        // The first point the path comes back to, and the last one it
        // comes back to (a run may cut several contours).
        bool found = false;
        for (size_t i = 0; i < points.size(); ++i)
            for (size_t j = i + 1; j < points.size(); ++j)
                if (same_point(points[i], points[j])) {
                    if (!found) lead_in = i;
                    lead_out = found ? std::max(lead_out, j) : j;
                    found = true;
                }
    }
    return std::vector<run_wall>(moves.begin() + static_cast<long>(lead_in),
                                 moves.begin() + static_cast<long>(lead_out));
}

// The walls of the chain the next check measures against.
std::vector<run_wall> chain_walls;

// A piece of the tool's path and the height range it runs through.
struct path_step {
    tg_path_piece piece;
    double z_low, z_high;
};

void add_step(std::vector<path_step>* path, const tg_path_piece& piece, double z0, double z1) {
    path->push_back({piece, std::min(z0, z1), std::max(z0, z1)});
}

// The moves the executor will make of the chain: each copy in turn, with a
// line to a copy's start wherever the tool does not stand there already (the
// tool stands at the first copy's start: the lead-in starts where it is, and
// a later batch where the last one left it). The moves that bring compensation on and off (the
// lead-in line, the move onto a first arc, the lead-out) go where the
// program sends them; they are measured where they meet the contour, which
// is where the neighbouring moves start or end.
std::vector<path_step> tool_path(const op_node* first) {
    std::vector<path_step> path;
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
        const bool from_tool = s->starts_at_tool || s->lead_in_line;
        if (!from_tool && !positions_xy_equal(c->seg_start, at, 0.0)) {
            tg_path_piece link{};
            link.start = {at[0], at[1]};
            link.end = position_xy(c->seg_start);
            add_step(&path, link, at[2], c->seg_start[2]);
        }
        const bool lead = s->lead_in_line || (s->comp_mode == 40 && moves_in_plane(c));
        tg_path_piece p = piece_of(c, 0);
        if (from_tool) p.start = {at[0], at[1]};
        if (lead) {
            // Only the lead's end on the contour side.
            const bool lead_out = s->comp_mode == 40 && n->prev && comp_mode_on(seg(n->prev));
            p.is_arc = false;
            p.start = p.end = lead_out ? p.start : p.end;
            const double z = lead_out ? c->seg_start[2] : c->seg_end[2];
            add_step(&path, p, z, z);
        } else {
            add_step(&path, p, from_tool ? at[2] : c->seg_start[2], c->seg_end[2]);
        }
        at[0] = c->seg_end[0];
        at[1] = c->seg_end[1];
        at[2] = c->seg_end[2];
    }
    return path;
}

bool heights_meet(const path_step& p, const run_wall& w) {
    const double tol = unit_tolerance();
    return p.z_high >= w.z_low - tol && p.z_low <= w.z_high + tol;
}

// The tolerance of the measure: 0.0005 inch in the configured units.
double clearance_tolerance() {
    return 5.0 * unit_tolerance();
}

// The first path step (in path order) that comes too near a wall of its
// height, and that wall; false when none does.
bool first_gouge(const std::vector<path_step>& path, const std::vector<run_wall>& walls,
                 size_t* step, size_t* wall) {
    bool found = false;
    // Walls of one radius and height range are measured together.
    std::vector<bool> done(walls.size(), false);
    for (size_t g = 0; g < walls.size(); ++g) {
        if (done[g]) continue;
        std::vector<tg_path_piece> group;
        std::vector<size_t> group_index;
        for (size_t w = g; w < walls.size(); ++w) {
            if (done[w] || walls[w].radius != walls[g].radius || walls[w].z_low != walls[g].z_low ||
                walls[w].z_high != walls[g].z_high)
                continue;
            done[w] = true;
            group.push_back(walls[w].piece);
            group_index.push_back(w);
        }
        std::vector<tg_path_piece> near;
        std::vector<size_t> near_index;
        for (size_t p = 0; p < path.size(); ++p)
            if (heights_meet(path[p], walls[g])) {
                near.push_back(path[p].piece);
                near_index.push_back(p);
            }
        tg_clearance_clash clash;
        if (tg_path_clears_walls(near.data(), near.size(), group.data(), group.size(), walls[g].radius,
                                 clearance_tolerance(), &clash))
            continue;
        if (!found || near_index[clash.path_index] < *step) {
            *step = near_index[clash.path_index];
            *wall = group_index[clash.wall_index];
            found = true;
        }
    }
    return found;
}

// Unit direction of a wall at its start (at_end false) or end.
tg_pnt direction_at(const tg_path_piece& w, bool at_end) {
    double dx, dy;
    if (!w.is_arc) {
        dx = w.end.x - w.start.x;
        dy = w.end.y - w.start.y;
    } else {
        const tg_pnt p = at_end ? w.end : w.start;
        const double rx = p.x - w.centre.x, ry = p.y - w.centre.y;
        dx = w.ccw ? -ry : ry;
        dy = w.ccw ? rx : -rx;
    }
    const double len = std::hypot(dx, dy);
    return len > 0.0 ? tg_pnt{dx / len, dy / len} : tg_pnt{0.0, 0.0};
}

bool same_point(tg_pnt a, tg_pnt b) {
    return std::hypot(a.x - b.x, a.y - b.y) <= clearance_tolerance();
}

// How far along a wall its concave corner with the neighbour keeps the tool
// (0 when the corner is not concave for the tool's side). The tool keeps
// left of the path with 41: a turn to the left is a concave corner there.
double corner_reach(const run_wall& w, const run_wall& other, bool at_end) {
    const tg_pnt in = at_end ? direction_at(w.piece, true) : direction_at(other.piece, true);
    const tg_pnt out = at_end ? direction_at(other.piece, false) : direction_at(w.piece, false);
    double turn = in.x * out.y - in.y * out.x;
    if (w.mode == 42) turn = -turn;
    if (turn <= 0.0) return 0.0;
    const double inside = std::acos(std::clamp(-(in.x * out.x + in.y * out.y), -1.0, 1.0));
    return w.radius / std::tan(inside / 2.0);
}

// A wall the tool cannot reach because its offset vanishes between two
// concave corners: too short for the tool between them.
bool offset_vanishes(const run_wall& w, const std::vector<run_wall>& walls) {
    double before = 0.0, after = 0.0;
    bool has_before = false, has_after = false;
    for (const run_wall& o : walls) {
        if (&o == &w) continue;
        if (!has_before && same_point(o.piece.end, w.piece.start)) {
            before = corner_reach(w, o, false);
            has_before = before > 0.0;
        }
        if (!has_after && same_point(o.piece.start, w.piece.end)) {
            after = corner_reach(w, o, true);
            has_after = after > 0.0;
        }
    }
    if (!has_before || !has_after) return false;
    if (w.piece.is_arc) return true;
    const double length = std::hypot(w.piece.end.x - w.piece.start.x, w.piece.end.y - w.piece.start.y);
    return length <= before + after + clearance_tolerance();
}

// The first wall (in program order) that the path never reaches.
bool first_uncut(const std::vector<path_step>& path, const std::vector<run_wall>& walls,
                 size_t* wall) {
    for (size_t w = 0; w < walls.size(); ++w) {
        std::vector<tg_path_piece> at_height;
        for (const path_step& p : path)
            if (heights_meet(p, walls[w])) at_height.push_back(p.piece);
        const double d = tg_path_wall_distance(at_height.data(), at_height.size(), &walls[w].piece, 1,
                                               nullptr);
        if (d <= walls[w].radius + clearance_tolerance()) continue;
        if (offset_vanishes(walls[w], walls)) continue;
        *wall = w;
        return true;
    }
    return false;
}

} // namespace

void cc_note_walls(const op_node* first, bool run_starts) {
    chain_walls = programmed_walls(first, run_starts);
}

bool cc_check_run(const op_node* first, bool run_starts, bool run_ends, cc_refusal* refusal) {
    const std::vector<run_wall> walls = std::move(chain_walls);
    chain_walls.clear();
    if (run_starts) early_walls.clear();
    std::vector<run_wall> measured = walls;
    if (!run_starts) measured.insert(measured.end(), early_walls.begin(), early_walls.end());
    // A run that goes on past this batch keeps its first walls for the rest.
    if (!run_ends)
        for (const run_wall& w : walls)
            if (early_walls.size() < EARLY_WALLS_KEPT) early_walls.push_back(w);
    if (run_ends) early_walls.clear();

    const std::vector<path_step> path = tool_path(first);
    size_t step = 0, wall = 0;
    bool gouge = first_gouge(path, measured, &step, &wall);
    bool uncut = false;
    // Every wall is reached only when the whole run was read at once.
    if (!gouge && run_starts && run_ends) uncut = first_uncut(path, measured, &wall);
    if (!gouge && !uncut) return true;
    refusal->gouge = gouge;
    refusal->line = measured[wall].line;
    refusal->program = measured[wall].program;
    refusal->block = measured[wall].block;
    return false;
}

// A second way to a clean path for a run whose own path the check refuses:
// the offset built from the walls alone (tg_reach_offset_path) takes the
// place of the copies between the run's leads. The copies' loop removal
// decides crossing by crossing and can miss a clean path where the tool
// only just fits (a fillet a few tolerances smaller than the tool, a notch
// at the entry); the offset judged by clearance finds it. The check judges
// the new path as it judged the first.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"

using namespace cc;

namespace {

bool same_place(const op_node* n, const cc_run_record::source& s) {
    return n->line_number == s.line && n->program_number == s.program && n->block_number == s.block;
}

// Whether the axes beyond X and Y of a position are those of `fixed`.
bool same_height(const double p[8], const double fixed[8]) {
    for (int i = 2; i < 8; ++i)
        if (p[i] != fixed[i]) return false;
    return true;
}

// Gives a copy the shape of a path piece at the run's height.
void shape_copy(op_node* copy, const tg_path_piece& p, const double fixed[8]) {
    segment_record* c = seg(copy);
    free_records(copy);
    std::copy(fixed, fixed + 8, c->seg_start);
    std::copy(fixed, fixed + 8, c->seg_end);
    c->seg_start[0] = p.start.x;
    c->seg_start[1] = p.start.y;
    c->seg_end[0] = p.end.x;
    c->seg_end[1] = p.end.y;
    if (p.is_arc) {
        c->seg_kind = p.ccw ? 3 : 2;
        c->seg_center[0] = p.centre.x;
        c->seg_center[1] = p.centre.y;
        c->seg_radius = std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y);
    } else {
        c->seg_kind = 1;
        c->seg_radius = 0.0;
    }
    cc_seg_extents(copy);
}

// A copy that the new path does not use: a point where the tool stands.
void empty_copy(op_node* copy, tg_pnt at, const double fixed[8]) {
    tg_path_piece p{};
    p.start = p.end = at;
    shape_copy(copy, p, fixed);
}

} // namespace

bool cc_rebuild_from_walls(op_node* first, const cc_run_record& run) {
    if (run.walls.empty()) return false;
    op_node* in = first;
    while (in && !copy_of(in))
        in = in->next;
    if (!in || !seg(in)->lead_in_line || !acts_as_line(seg(copy_of(in)))) return false;

    // The nodes of the walls, matched to the walls noted before compensation
    // by their place in the program. The nodes of walls that loop removal
    // cut out are no longer in the chain, and a wall split in pieces keeps
    // its place in each. A tangent arc after the lead-in line and an arc
    // lead-out are moves of the leads, not walls.
    std::vector<op_node*> wall_node(run.walls.size(), nullptr);
    size_t k = 0;
    op_node* entry = in;
    op_node* last_wall = nullptr;
    for (op_node* n = in->next; n && k < run.walls.size(); n = n->next) {
        if (!follows_wall(seg(n))) continue;
        if (k > 0 && same_place(n, run.sources[k - 1])) continue;
        size_t j = k;
        while (j < run.sources.size() && !same_place(n, run.sources[j]))
            ++j;
        if (j == run.sources.size() && !last_wall) {
            entry = n;
            continue;
        }
        if (j == run.sources.size()) return false;
        wall_node[j] = n;
        k = j + 1;
        last_wall = n;
    }
    if (!last_wall) return false;
    // The lead-out: the first move in the plane after the last wall (and
    // after the pieces and corner of the last wall, which keep its place).
    op_node* out = last_wall->next;
    while (out && !(copy_of(out) && moves_in_plane(seg(out)) && !same_place(out, run.sources[k - 1])))
        out = out->next;
    if (!out || !copy_of(entry)) return false;
    const bool lead_in_line = entry == in, lead_out_line = !follows_wall(seg(out));
    if (lead_out_line && !acts_as_line(seg(copy_of(out)))) return false;

    // One height for the whole path between the leads.
    double fixed[8];
    std::copy(seg(copy_of(in))->seg_end, seg(copy_of(in))->seg_end + 8, fixed);
    for (op_node* n = entry->next; n != out; n = n->next)
        if (copy_of(n) && !(same_height(seg(copy_of(n))->seg_start, fixed) &&
                            same_height(seg(copy_of(n))->seg_end, fixed)))
            return false;
    if (!same_height(seg(copy_of(out))->seg_start, fixed)) return false;

    std::vector<tg_path_piece> path;
    std::vector<size_t> owner;
    if (!tg_reach_offset_path(run.walls.data(), run.walls.size(), check_tolerance(), &path, &owner))
        return false;
    // A lead arc stays as it is: the path is drawn to its end (within a
    // quarter of the tolerance), or joined to it by a straight move (a
    // contour closed at a corner, where the path starts where its offset is
    // first clear); the check judges that move with the rest.
    const double near = check_tolerance() / 4.0;
    if (!lead_in_line) {
        const tg_pnt e = position_xy(seg(copy_of(entry))->seg_end);
        if (std::hypot(e.x - path.front().start.x, e.y - path.front().start.y) > near) {
            tg_path_piece join{};
            join.start = e;
            join.end = path.front().start;
            path.insert(path.begin(), join);
            owner.insert(owner.begin(), owner.front());
        }
        path.front().start = e;
    }
    if (!lead_out_line) {
        const tg_pnt e = position_xy(seg(copy_of(out))->seg_start);
        if (std::hypot(e.x - path.back().end.x, e.y - path.back().end.y) > near) {
            tg_path_piece join{};
            join.start = path.back().end;
            join.end = e;
            path.push_back(join);
            owner.push_back(owner.back());
        }
        path.back().end = e;
    }

    // A wall's node carries the first of the pieces up to its wall, new
    // nodes like it (at their own walls' lines) the rest; every other copy
    // between the leads becomes a point on the path.
    tg_pnt at = path.front().start;
    size_t next = 0, wall = 0;
    for (op_node* n = entry->next; n != out; n = n->next) {
        while (wall < wall_node.size() && !wall_node[wall])
            ++wall;
        const bool is_wall = wall < wall_node.size() && n == wall_node[wall];
        if (!copy_of(n)) {
            wall += is_wall;
            continue;
        }
        const auto mine = [&](size_t i) { return n == last_wall || owner[i] <= wall; };
        if (!is_wall || next == path.size() || !mine(next)) {
            empty_copy(copy_of(n), at, fixed);
            wall += is_wall;
            continue;
        }
        ++wall;
        shape_copy(copy_of(n), path[next], fixed);
        at = path[next++].end;
        op_node* after = n;
        while (next < path.size() && mine(next)) {
            op_node* more = node_like(n);
            if (!more) return false;
            const cc_run_record::source& from = run.sources[owner[next]];
            more->line_number = from.line;
            more->program_number = from.program;
            more->block_number = from.block;
            seg(more)->lead_in_line = 0;
            seg(more)->starts_at_tool = 0;
            if (!segment_make_comp_copy(more)) {
                segment_node_free(more);
                return false;
            }
            segment_copy_data(copy_of(more), seg(copy_of(n)));
            seg(copy_of(more))->seg_plane = seg(copy_of(n))->seg_plane;
            shape_copy(copy_of(more), path[next], fixed);
            at = path[next++].end;
            segchain_insert_after(more, after);
            after = more;
        }
        n = after;
    }
    if (next != path.size()) return false;
    if (lead_in_line) {
        segment_record* lead_in = seg(copy_of(in));
        lead_in->seg_end[0] = path.front().start.x;
        lead_in->seg_end[1] = path.front().start.y;
        cc_seg_extents(copy_of(in));
    }
    if (lead_out_line) {
        segment_record* lead_out = seg(copy_of(out));
        lead_out->seg_start[0] = path.back().end.x;
        lead_out->seg_start[1] = path.back().end.y;
        cc_seg_extents(copy_of(out));
    }
    return true;
}

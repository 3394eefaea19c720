#include "zph10/toolpath/post_clearance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/geometry/path_clearance.h"
#include "zph10/toolpath/floor_coverage.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/operation_lists.h"

namespace {

tg_path_piece line_piece(double x0, double y0, double x1, double y1) {
    tg_path_piece p{};
    p.start = {x0, y0};
    p.end = {x1, y1};
    return p;
}

tg_path_piece arc_piece(double x0, double y0, double x1, double y1, double cx, double cy, int direction) {
    tg_path_piece p = line_piece(x0, y0, x1, y1);
    p.is_arc = true;
    p.centre = {cx, cy};
    p.ccw = direction == 3;
    return p;
}

} // namespace

double vm_guard_tolerance() {
    return tg_clearance_tolerance(vtx_units_index() != 0);
}

void vm_guard_start(vm_guard_state& guard, double surface_z, double radius) {
    guard = vm_guard_state{};
    guard.active = true;
    guard.surface = surface_z;
    guard.radius = guard.first_radius = radius;
}

void vm_guard_set_radius(vm_guard_state& guard, double radius) {
    guard.radius = radius;
}

void vm_guard_tool_changed(vm_guard_state& guard, double radius) {
    guard.radius = radius;
    // The change takes the spindle up to Z home: the new tool's first move
    // only places it.
    guard.placed = false;
}

void vm_guard_floor_outline(vm_guard_state& guard, bool island) {
    guard.floor.push_back(floor_outline{{}, island});
}

namespace {

void add_wall(vm_guard_state& guard, const tg_path_piece& p) {
    guard.walls.push_back(p);
    if (!guard.floor.empty()) guard.floor.back().pieces.push_back(p);
}

} // namespace

void vm_guard_wall_line(vm_guard_state& guard, double x0, double y0, double x1, double y1) {
    add_wall(guard, line_piece(x0, y0, x1, y1));
}

void vm_guard_wall_arc(vm_guard_state& guard, double x0, double y0, double x1, double y1, double cx, double cy,
                       int direction) {
    add_wall(guard, arc_piece(x0, y0, x1, y1, cx, cy, direction));
}

bool vm_guard_recording(const vm_guard_state& guard) {
    return guard.active;
}

void vm_guard_note_move(vm_guard_state& guard, int kind, const double end[3], const double centre[3]) {
    if (!guard.active) return;
    const double* from = guard.at;
    // A move from above the surface to above it cuts nothing; the first move
    // only places the tool.
    const double below = guard.surface - 1e-9;
    // Nor does a move straight up: the tool leaves by the way it came in.
    const bool rises = end[0] == from[0] && end[1] == from[1] && end[2] >= from[2];
    const bool cuts = guard.placed && !rises && (from[2] < below || end[2] < below);
    if (cuts) {
        tg_path_piece p = line_piece(from[0], from[1], end[0], end[1]);
        const double r = std::hypot(from[0] - centre[0], from[1] - centre[1]);
        if ((kind == 2 || kind == 3) && r > 0.0) {
            // The arc the control runs: its centre on the chord's bisector,
            // as the arc writer puts it.
            const double dx = end[0] - from[0], dy = end[1] - from[1], chord2 = dx * dx + dy * dy;
            double cx = centre[0], cy = centre[1];
            if (chord2 > 0.0) {
                const double along =
                    ((cx - (from[0] + end[0]) / 2) * dx + (cy - (from[1] + end[1]) / 2) * dy) / chord2;
                cx -= along * dx, cy -= along * dy;
            }
            p = arc_piece(from[0], from[1], end[0], end[1], cx, cy, kind);
        }
        p.tag = long(guard.cuts.size());
        guard.cuts.push_back({p, guard.radius, from[2], end[2]});
    }
    guard.placed = true;
    for (int axis = 0; axis < 3; ++axis) guard.at[axis] = end[axis];
}

bool vm_guard_clears(const vm_guard_state& guard, int kind, const double start[2], const double end[2],
                     const double centre[2], double radius) {
    const tg_path_piece p = kind == 2 || kind == 3
                                ? arc_piece(start[0], start[1], end[0], end[1], centre[0], centre[1], kind)
                                : line_piece(start[0], start[1], end[0], end[1]);
    return tg_path_clears_walls(&p, 1, guard.walls.data(), guard.walls.size(), radius, vm_guard_tolerance(),
                                nullptr);
}

bool vm_guard_path_clears(const vm_guard_state& guard, const tg_path_piece* path, size_t count, double radius) {
    return tg_path_clears_walls(path, count, guard.walls.data(), guard.walls.size(), radius, vm_guard_tolerance(),
                                nullptr);
}

void vm_guard_cancel(vm_guard_state& guard) {
    guard = vm_guard_state{};
}

vm_guard_scope::vm_guard_scope(vm_guard_state& g) : guard(g), handed_from(vm_move_guard) {
    vm_move_guard = &guard;
}

vm_guard_scope::~vm_guard_scope() {
    vm_guard_cancel(guard);
    vm_move_guard = handed_from;
}

namespace {

// The cuts at the bottom, a plunge to it as the point where it ends.
std::vector<floor_cut> bottom_cuts(const std::vector<vm_guard_cut>& cuts) {
    double bottom = 0.0;
    for (size_t k = 0; k < cuts.size(); ++k) bottom = k ? std::min(bottom, cuts[k].z1) : cuts[k].z1;
    const double level = 1e-6 * vm_guard_tolerance();
    std::vector<floor_cut> out;
    for (const vm_guard_cut& c : cuts) {
        if (std::fabs(c.z1 - bottom) > level) continue;
        tg_path_piece p = c.piece;
        if (std::fabs(c.z0 - bottom) > level) p = line_piece(p.end.x, p.end.y, p.end.x, p.end.y);
        out.push_back({p, c.radius});
    }
    return out;
}

// The floor the first tool (a pocket's rough tool) reaches is swept by the
// cuts at the bottom, whichever tool made them; a pocket with no cut at all
// owes it as much as one with many.
int measure_floor(const vm_guard_state& done) {
    // A tool of no size (none in the library) gives no floor to measure.
    if (done.floor.empty() || done.first_radius <= 0.0) return 0;
    const std::vector<floor_cut> cuts = bottom_cuts(done.cuts);
    if (floor_uncut(done.floor, cuts, done.first_radius, vm_guard_tolerance()).area > 0.0)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("@FLOOR_LEFT_UNCUT"));
    return 0;
}

} // namespace

int vm_guard_finish(vm_guard_state& guard) {
    vm_guard_state done = std::move(guard);
    guard = vm_guard_state{};
    if (done.walls.empty()) return 0;
    // The cuts of each tool against the walls, with that tool's radius.
    std::vector<tg_path_piece> path;
    for (size_t first = 0; first < done.cuts.size();) {
        const double radius = done.cuts[first].radius;
        path.clear();
        size_t next = first;
        while (next < done.cuts.size() && done.cuts[next].radius == radius) path.push_back(done.cuts[next++].piece);
        if (!tg_path_clears_walls(path.data(), path.size(), done.walls.data(), done.walls.size(), radius,
                                  vm_guard_tolerance(), nullptr))
            return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("@TOOL_PATH_CUTS_WALL"));
        first = next;
    }
    return measure_floor(done);
}

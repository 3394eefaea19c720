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
    // Judged in the program's units, in which the guard gets every move.
    return tg_clearance_tolerance_in(vtx_units_code(), vtx_units_code());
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
    if (guard.cuts) guard.late_wall = true;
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

namespace {

// The index of the walls, built once the walls are all given: cells of the
// distance grid an eighth of the tool radius wide.
tg_wall_index* index_of(const vm_guard_state& guard) {
    if (!guard.index || tg_indexed_walls(guard.index.get()) != guard.walls.size())
        guard.index =
            tg_index_walls(guard.walls.data(), guard.walls.size(), std::max(guard.radius, guard.first_radius) / 8.0);
    return guard.index.get();
}

// Keeps a cut ending at the lowest level reached for the floor's measure;
// a lower one drops those above it.
void keep_if_lowest(vm_guard_state& guard, const tg_path_piece& p, double z0, double z1) {
    const double level = 1e-6 * vm_guard_tolerance();
    if (guard.bottom.empty() || z1 < guard.lowest - level) {
        guard.bottom.clear();
        guard.lowest = z1;
    } else if (z1 > guard.lowest + level) {
        return;
    }
    floor_cut c{p, guard.radius};
    if (std::fabs(z0 - z1) > level) c.piece = line_piece(p.end.x, p.end.y, p.end.x, p.end.y);
    guard.bottom.push_back(c);
}

} // namespace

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
        // Measured now, with the tool in the spindle.
        ++guard.cuts;
        if (!guard.clash && !guard.walls.empty() &&
            !tg_indexed_path_clears(index_of(guard), &p, 1, guard.radius, vm_guard_tolerance(), nullptr))
            guard.clash = true;
        if (!guard.floor.empty()) keep_if_lowest(guard, p, from[2], end[2]);
    }
    guard.placed = true;
    for (int axis = 0; axis < 3; ++axis) guard.at[axis] = end[axis];
}

bool vm_guard_clears(const vm_guard_state& guard, int kind, const double start[2], const double end[2],
                     const double centre[2], double radius) {
    const tg_path_piece p = kind == 2 || kind == 3
                                ? arc_piece(start[0], start[1], end[0], end[1], centre[0], centre[1], kind)
                                : line_piece(start[0], start[1], end[0], end[1]);
    return vm_guard_path_clears(guard, &p, 1, radius);
}

bool vm_guard_path_clears(const vm_guard_state& guard, const tg_path_piece* path, size_t count, double radius) {
    if (guard.walls.empty()) return true;
    return tg_indexed_path_clears(index_of(guard), path, count, radius, vm_guard_tolerance(), nullptr);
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

// The floor the first tool (a pocket's rough tool) reaches is swept by the
// cuts at the bottom, whichever tool made them; a pocket with no cut at all
// owes it as much as one with many.
int measure_floor(const vm_guard_state& done) {
    // A tool of no size (none in the library) gives no floor to measure.
    if (done.floor.empty() || done.first_radius <= 0.0) return 0;
    if (floor_uncut(done.floor, done.bottom, done.first_radius, vm_guard_tolerance()).area > 0.0)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("@FLOOR_LEFT_UNCUT"));
    return 0;
}

} // namespace

int vm_guard_finish(vm_guard_state& guard) {
    vm_guard_state done = std::move(guard);
    guard = vm_guard_state{};
    if (done.walls.empty()) return 0;
    // Each cut was measured against the walls with its tool's radius.
    if (done.clash || done.late_wall) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("@TOOL_PATH_CUTS_WALL"));
    return measure_floor(done);
}

#include "zph10/toolpath/post_clearance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zph10/geometry/path_clearance.h"
#include "zph10/vantorix/operation_lists.h"

tg_path_piece vm_line_piece(double x0, double y0, double x1, double y1) {
    tg_path_piece p{};
    p.start = {x0, y0};
    p.end = {x1, y1};
    return p;
}

tg_path_piece vm_arc_piece(double x0, double y0, double x1, double y1, double cx, double cy, int direction) {
    tg_path_piece p = vm_line_piece(x0, y0, x1, y1);
    p.is_arc = true;
    p.centre = {cx, cy};
    p.ccw = direction == 3;
    return p;
}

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
    add_wall(guard, vm_line_piece(x0, y0, x1, y1));
}

void vm_guard_wall_arc(vm_guard_state& guard, double x0, double y0, double x1, double y1, double cx, double cy,
                       int direction) {
    add_wall(guard, vm_arc_piece(x0, y0, x1, y1, cx, cy, direction));
}

bool vm_guard_recording(const vm_guard_state& guard) {
    return guard.active;
}

// The index of the walls, built once the walls are all given: cells of the
// distance grid half the tool radius wide (finer cells clear more moves
// without measuring them, but building their grid costs more than the
// measuring they save on a post).
tg_wall_index* vm_guard_index(const vm_guard_state& guard) {
    if (!guard.index || tg_indexed_walls(guard.index.get()) != guard.walls.size())
        guard.index =
            tg_index_walls(guard.walls.data(), guard.walls.size(), std::max(guard.radius, guard.first_radius) / 2.0);
    return guard.index.get();
}

bool vm_guard_clears(const vm_guard_state& guard, int kind, const double start[2], const double end[2],
                     const double centre[2], double radius) {
    const tg_path_piece p = kind == 2 || kind == 3
                                ? vm_arc_piece(start[0], start[1], end[0], end[1], centre[0], centre[1], kind)
                                : vm_line_piece(start[0], start[1], end[0], end[1]);
    return vm_guard_path_clears(guard, &p, 1, radius);
}

bool vm_guard_path_clears(const vm_guard_state& guard, const tg_path_piece* path, size_t count, double radius) {
    if (guard.walls.empty()) return true;
    return tg_indexed_path_clears(vm_guard_index(guard), path, count, radius, vm_guard_tolerance(), nullptr);
}

void vm_guard_cancel(vm_guard_state& guard) {
    guard = vm_guard_state{};
}

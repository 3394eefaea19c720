// The guard's measure: each cut handed over judged against the walls, the
// cuts at the bottom kept, and the floor they leave measured at the finish.
#include <cmath>
#include <utility>

#include "zph10/base/messages.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_output.h"

namespace {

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
    if (std::fabs(z0 - z1) > level) c.piece = vm_line_piece(p.end.x, p.end.y, p.end.x, p.end.y);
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
        tg_path_piece p = vm_line_piece(from[0], from[1], end[0], end[1]);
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
            p = vm_arc_piece(from[0], from[1], end[0], end[1], cx, cy, kind);
        }
        // Measured now, with the tool in the spindle.
        ++guard.cuts;
        if (!guard.clash && !guard.walls.empty() &&
            !tg_indexed_path_clears(vm_guard_index(guard), &p, 1, guard.radius, vm_guard_tolerance(), nullptr))
            guard.clash = true;
        if (!guard.floor.empty()) keep_if_lowest(guard, p, from[2], end[2]);
    }
    guard.placed = true;
    for (int axis = 0; axis < 3; ++axis) guard.at[axis] = end[axis];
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

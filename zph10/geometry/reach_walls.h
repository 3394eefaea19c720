// A run's walls made ready, as the reach judge and the trimming read them.
// Inside the geometry library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zph10/geometry/reach_judge.h"
#include "zph10/geometry/wall_grid.h"

// The room left past a measured distance for its rounding, as a fraction
// of the tolerance: a pair passed over as plainly apart is farther than its
// limit by at least this much.
constexpr double PC_ROUNDING_GUARD_FRACTION = 1e-3;

// What the measures read of a wall beside its shape and heights: its
// tool's radius, the side the tool stands on and, for an arc, its way.
struct pc_wall_info {
    double radius;
    bool tool_left, ccw, is_arc;
    bool falls; // its height falls from its start to its end
};

// A run's walls made ready once: the set of them (repeats merged), their
// shapes indexed by their boxes, and what the measures read of each.
struct tg_reach_walls {
    pc_wall_grid grid; // z_high: the highest top of a wall's repeats
    lp_vector<pc_wall_info> info;
    std::vector<double> cut_z0, cut_z1; // as pc_wall_set's, when any repeats
    std::vector<size_t> first, lowest;
    std::vector<uint32_t> of;
    size_t given = 0;
    double max_radius = 0.0, min_radius = FAR_AWAY;
};

// Walls ready for the measures from a copy of the caller's.
tg_reach_walls_ptr pc_ready_copy(const tg_reach_wall* walls, size_t n_walls, double tolerance);

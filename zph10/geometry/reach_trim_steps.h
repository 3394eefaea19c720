// The steps of one construction of a compensated path (tg_reach_trim_path),
// each on the record of one run's trimming: find the clear stretches of a
// move, bridge the gap from the path's end to the next kept piece, fit the
// leads. Inside the geometry library and its tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zph10/base/large_pages.h"
#include "zph10/geometry/reach_trim.h"
#include "zph10/geometry/reach_walls.h"

// The walls a run's path is trimmed against, indexed, with their radii.
struct pc_trim_walls {
    pc_wall_grid* grid;
    const pc_wall_info* walls;
    double max_radius, tolerance;
    double tool = 0.0; // the radius of the move being trimmed where it is smaller (0: none)

    // What the move keeps from wall w: its radius less the trimming's margin.
    double keep(uint32_t w) const {
        const double r = tool > 0.0 ? std::min(walls[w].radius, tool) : walls[w].radius;
        return r - TG_TRIM_MARGIN_FRACTION * tolerance;
    }
};

// One run's trimming: its moves and walls, the sampling step along a move,
// and the path as built so far with the tip's height at each piece's end.
struct pc_trim_run {
    const tg_trim_move* moves = nullptr;
    size_t n_moves = 0;
    pc_trim_walls walls{};
    double tolerance = 0.0, min_radius = 0.0;
    // The sampling step along a move: a twentieth of the smallest radius,
    // at most twenty tolerances.
    double step = 0.0;
    double near_allowance = 0.0;
    lp_vector<tg_trim_piece>* path = nullptr;
    lp_vector<double> z_end;     // per piece of the path: the tip's height at its end
    std::vector<size_t> waiting; // point moves before the first kept stretch
    bool kept_near = false;      // a stretch was kept within the allowance
    // The sampling's lists, kept from move to move.
    std::vector<uint32_t> watch, joined_watch;
    std::vector<double> margins;
    std::vector<unsigned char> clear_at;
};

// Makes the run ready to trim the moves into *path (emptied) against the
// walls; false where no path can be trimmed (no moves, no walls, a radius
// within the tolerance).
bool pc_start_trim(pc_trim_run* run, const tg_trim_move* moves, size_t n_moves, tg_reach_walls* walls,
                   double tolerance, double near_allowance, lp_vector<tg_trim_piece>* path);

// A stretch of a move, from fraction t0 to t1 of it.
struct pc_stretch {
    double t0, t1;
};

// Find the clear stretches: the stretches of move m (one in the plane)
// that keep every wall they meet at their height at least its radius less
// half the tolerance, in order, each edge found by halving between a clear
// sample and an unclear one; with the run's near allowance, a run of
// samples no deeper than it that comes clear on both sides (along the moves
// joined to it) counts as clear, and run->kept_near is set.
void pc_clear_stretches(pc_trim_run* run, size_t m, std::vector<pc_stretch>* out);

// Bridge the gap: a straight bridge from the path's end to the start of q
// that keeps the margin along its whole length, its ends backed off along
// their pieces no farther than it needs; true with the pieces cut back (not
// the bridge itself added), false where none is clean.
bool pc_bridge_to(pc_trim_run* run, tg_trim_piece* q);

// Adds the kept piece q to the path: joined where it meets the path's end,
// cut at a crossing a hair from their ends, else bridged; where no clean
// bridge reaches it, short pieces at the path's end are given up for one,
// or q is passed by.
void pc_add_kept(pc_trim_run* run, tg_trim_piece q);

// Fit the leads: the path's end moved back, or its start on, along its last
// or first piece to where the straight lead keeps the check's limit, or,
// where the contour closes, run on past where it closes (tg_trim_leads).
void pc_fit_leads(pc_trim_run* run, const tg_trim_leads& leads);

// One construction of a compensated path: the copies of a run's moves at the
// tool's radius, trimmed to what keeps the walls, the gaps bridged and the
// leads fitted, for the reach judge to judge.
#pragma once

#include <cstddef>

#include "zph10/base/large_pages.h"
#include "zph10/geometry/path_clearance.h" // tg_path_piece
#include "zph10/geometry/reach_judge.h"    // tg_reach_wall, tg_reach_walls

// A move of a compensated chain before it is trimmed: the copy of a
// programmed move or of a corner join at the tool's radius (a point for a
// move in Z alone or in place), and the heights its tip runs through from
// its start to its end.
struct tg_trim_move {
    tg_path_piece piece;
    double z0, z1;
    double radius = 0.0; // the tool's along it, as tg_reach_step's
};

// A piece of the trimmed path: the part of move `move` from fraction t0 to
// t1 of its length (a point move: where the path stands, t 0 to 1), or a
// straight bridge (t0 = t1 = 0) into the kept part of move `move`.
struct tg_trim_piece {
    tg_path_piece piece;
    size_t move;
    double t0, t1;
    bool bridge;
};

// The path of a compensated run, built one way: the moves are kept wherever
// they keep every wall the tool meets at their height (as
// tg_path_reaches_walls reads heights) at least its radius less half the tolerance (the
// margin the check's limit leaves), so the copies run a hair past their
// crossings into the corners; two kept pieces that cross a hair from their
// ends at one height are cut at the crossing, so that the path turns there
// (the last and the first too, where the contour closes: the leads join
// the path there). Each other gap, a loop or a place the tool does not
// fit, is bridged by a straight piece that keeps that much from the walls
// along its whole length; where its ends must back off along their pieces
// for that, they back off no farther than it needs (found by halving). Laps, ramps, helices and passes that retrace
// the walls keep their whole length. A point move stays where the path
// stands when it comes (before the first kept stretch: at that stretch's
// start). A clear stretch that no clean bridge reaches is passed by (one
// beyond a neck the tool does not pass), and so is one shorter than two
// sampling steps that none leaves: whether a wall owed is then left is the
// check's to say. False when nothing of the moves is clear.
// A stretch that comes nearer than the margin, but at every sample by no
// more than `near_allowance`, and comes clear on both sides (along the
// moves joined to it) before it comes nearer, is no loop but a copy a
// rounding off its wall's offset (an arc put on a circle through its
// written ends): it is kept as it runs rather than bridged, and *kept_near
// (may be null) is set. Whether it then keeps the check's limit is the check's to
// say; 0 bridges every such stretch.
// The straight leads that join the path (may be null, or either not given):
// the lead-in from `in_from` to the path's start, the lead-out from its end
// to `out_to`, each with its tip at its height `z`. Where such a line would
// come nearer a wall it meets than the wall's radius less the tolerance
// (the check's limit: a lead that cuts a convex corner where the contour
// closes), the path's start moves on, or its end back, along its first or
// last kept piece by up to sixteen sampling steps, to where the line keeps
// the margin along its whole length (no farther, found by halving); a move standing still between the
// path and the lead (a plunge, a retract) goes with it. Where the contour
// closes (`closes`, its walls meeting at `corner`) at one height, or with
// such a move beside the lead, and that does not clear the lead, the path
// runs on past where it closes, round the corner on the tool's radius
// where the copies do not meet there and then over its first piece by up
// to two sampling steps (the lead-in: it starts as far back; past a lead
// arc's copy at the other end, to or from the wall's copy that starts or
// ends on that circle); it stays
// where none of this clears the lead. A lead the check lets pass is left
// as it is.
struct tg_trim_leads {
    bool in_given, out_given;
    tg_pnt in_from, out_to;
    double in_z, out_z;
    bool closes;
    tg_pnt corner;
};
bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, const tg_reach_wall* walls,
                        size_t n_walls, double tolerance, lp_vector<tg_trim_piece>* path,
                        double near_allowance = 0.0, bool* kept_near = nullptr,
                        const tg_trim_leads* leads = nullptr);
// The same against walls made ready.
bool tg_reach_trim_path(const tg_trim_move* moves, size_t n_moves, tg_reach_walls* walls, double tolerance,
                        lp_vector<tg_trim_piece>* path, double near_allowance = 0.0, bool* kept_near = nullptr,
                        const tg_trim_leads* leads = nullptr);

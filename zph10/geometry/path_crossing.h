// Where a chain of lines and arcs crosses itself: two of its pieces pass
// through each other at a point inside both, at an angle. Pieces that meet
// end to end, touch, or run along one another do not cross.
#pragma once

#include <cstddef>

#include "zph10/geometry/path_clearance.h" // tg_path_piece

// The first piece that crosses an earlier one (the least j with a piece
// i < j crossing it), or n when none does. A point within `tolerance` of an
// end of either piece is no crossing: the chain meets itself there (where a
// contour closes or a lap comes round). Pairs are found through the pieces'
// boxes, and at most `budget` pairs of boxes are looked at: past that the
// search gives up and answers n.
size_t tg_first_self_crossing(const tg_path_piece* pieces, size_t n, double tolerance, size_t budget);

// The points where two pieces cut through each other, each lying on both
// (pieces that touch, or a piece of no length or radius, give none): up to
// two, into out; how many.
int tg_pieces_meet(const tg_path_piece& a, const tg_path_piece& b, tg_pnt out[2]);

// The angle an arc turns through from its start to the direction of q about
// its centre, along its travel, in [0, 2 pi).
double tg_arc_turned_to(const tg_path_piece& p, tg_pnt q);

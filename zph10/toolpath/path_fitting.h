// A path given as points (a polygon's outline, a flattened offset) joined
// back into lines and arcs: runs of points that a line or an arc follows
// within a tolerance are written as that one piece.
#pragma once

#include <vector>

#include "zph10/geometry/path_clearance.h"

// The pieces, in order from the first point, that follow the path through
// `points` (closed: back to the first) within `tolerance` both ways: every
// point of a piece lies within it of the path it replaces, and every point
// of that path within it of the piece. Each piece starts and ends on a
// point of the path; an arc turns less than half a circle and its radius
// is at least twice the tolerance. Repeated points are passed over.
std::vector<tg_path_piece> fit_lines_and_arcs(const std::vector<tg_pnt>& points, bool closed, double tolerance);

// A path of lines and arcs joined where runs of its pieces follow one line
// or one arc within `tolerance` both ways (the finely divided offset of a
// finely divided wall): each piece of the result stands for `run` pieces of
// the path from the last one's end on, starts and ends where those do, and
// is the path's own piece where it stands for one. Arcs are measured at
// points a thirty-second of the tolerance off them.
struct joined_piece {
    tg_path_piece piece;
    size_t run = 1;
};
std::vector<joined_piece> join_pieces(const std::vector<tg_path_piece>& pieces, double tolerance);

// The distance of a tool path of lines and arcs from a set of walls, and the
// check that the path keeps a tool's radius from every wall. Exact distances
// (closed form, no sampling); the walls are indexed by their boxes so long
// paths against many walls stay fast.
#pragma once

#include <cstddef>

#include "zph10/geometry/geometry.h" // tg_pnt

// One piece of a tool path or of a wall: a line from start to end, or an arc
// round centre from start to end (radius |start - centre|). An arc whose end
// equals its start is a full circle.
struct tg_path_piece {
    tg_pnt start, end;
    bool is_arc;
    tg_pnt centre; // arcs only
    bool ccw;      // arcs only: counterclockwise from start to end
    long tag;      // the caller's line or block number of the piece
};

// Where a path comes nearest to the walls.
struct tg_clearance_clash {
    size_t path_index, wall_index; // the two pieces concerned
    double distance;               // their distance
    tg_pnt at;                     // point of the path nearest that wall
};

// Smallest distance between any point of the path and any point of the
// walls; a very large number when either list is empty. nearest may be null.
double tg_path_wall_distance(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                             size_t n_walls, tg_clearance_clash* nearest);

// True when no point of the path comes closer than radius - tolerance to any
// wall. On false, clash (may be null) names the first path piece, in path
// order, that comes too close, with its nearest wall.
bool tg_path_clears_walls(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                          size_t n_walls, double radius, double tolerance,
                          tg_clearance_clash* clash);

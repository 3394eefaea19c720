// The distance of a tool path of lines and arcs from a set of walls, and the
// check that the path keeps a tool's radius from every wall. Exact distances
// (closed form, no sampling); the walls are indexed by their boxes so long
// paths against many walls stay fast.
#pragma once

#include <cstddef>
#include <memory>

#include "zph10/geometry/geometry.h" // tg_pnt

// The float at or below v, and the float at or above it (a box held in
// floats, rounded outward, still holds what it held).
float tg_float_below(double v);
float tg_float_above(double v);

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

// The tolerance of every clearance judgement of a tool path: 0.0005 in,
// or 0.013 mm.
constexpr double TG_CLEARANCE_TOLERANCE_INCH = 0.0005;
constexpr double TG_CLEARANCE_TOLERANCE_MM = 0.013;
double tg_clearance_tolerance(bool millimetres);
// The tolerance of a judgement made in `judged_units` (20 inches, 21
// millimetres: the program's, whose tolerance holds) for coordinates in
// `expressed_units` (where the judging code works: the program's, the
// machine's). Any other code is taken for inches.
double tg_clearance_tolerance_in(int judged_units, int expressed_units);
// The tolerance a path is built to, one length in either units: the finer
// of the two judgements' (0.0005 in, 0.0127 mm), in `units` (21
// millimetres, any other code inches). A layout built in inches and in
// millimetres comes out the same, and each is within its own judgement.
double tg_build_tolerance(int units);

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

// Walls indexed once for a stream of pieces judged one by one (a post's
// every move): the grid of their boxes, and a finer grid holding for each
// cell a least distance to the walls, which clears a piece far from every
// wall without measuring it; the others are measured exactly. Cells of
// the finer grid are `fine_cell` wide, or coarser on a large layout.
struct tg_wall_index;
struct tg_wall_index_free {
    void operator()(tg_wall_index* index) const;
};
using tg_wall_index_ptr = std::unique_ptr<tg_wall_index, tg_wall_index_free>;
tg_wall_index_ptr tg_index_walls(const tg_path_piece* walls, size_t n_walls, double fine_cell);
// How many walls the index holds.
size_t tg_indexed_walls(const tg_wall_index* index);
// As tg_path_clears_walls, against the indexed walls.
bool tg_indexed_path_clears(tg_wall_index* index, const tg_path_piece* path, size_t n_path, double radius,
                            double tolerance, tg_clearance_clash* clash);

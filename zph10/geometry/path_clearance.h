// The distance of a tool path of lines and arcs from a set of walls, and the
// check that the path keeps a tool's radius from every wall. Exact distances
// (closed form, no sampling); the walls are indexed by their boxes so long
// paths against many walls stay fast.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "zph10/base/large_pages.h"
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

// ---- What a tool can reach ----
//
// A programmed wall: its tool radius, the side the tool stands on (left of
// the direction of travel, or right) and the heights it is cut at, from its
// start to its end: from z_low up to z_high, or down from z_high when it
// falls.
struct tg_reach_wall {
    tg_path_piece piece;
    double radius;
    bool tool_left;
    bool falls; // beside tool_left, where it takes no room of its own
    double z_low, z_high;
};

// A piece of the tool centre's path and the heights it runs through, and
// the tool's radius along it where that is below a wall's (a move after a
// D change to a smaller tool; 0: none): it gouges a wall only nearer than
// the smaller of the two, less the tolerance.
struct tg_reach_step {
    tg_path_piece piece;
    double z_low, z_high;
    double radius = 0.0;
};

// Why a path fails: a gouge (a point of the path nearer a wall it meets
// than the wall's radius less the tolerance), or a reachable point
// of a wall farther than the radius plus the tolerance from the path.
struct tg_reach_fault {
    bool gouge;
    size_t step; // the first gouging step, in path order (gouge)
    size_t wall; // the wall gouged, or the first wall with a point left
    tg_pnt at;   // the gouging point of the path, or the wall's point left
    double distance;
};

// Judges a path by what a tool's disc can reach. A point of a wall is
// reachable when a disc of the wall's radius on the tool's side touches it
// without crossing any wall (a rounding aside) that a tool at its height
// meets. A wall programmed at height h stands from h up to the top of the
// stock, but where it lies wholly on the tool's side of a closed lap of
// the walls (one after another at one height, coming back in the plane to
// where they started) programmed higher than its top by more than the
// tolerance, at h': there the lap has cleared what stood above h', and the
// wall stands up to h' (the lowest such lap's). A tool whose tip is lower
// than a wall's top less the tolerance meets it, for the gouge and for the
// cut; one at or above passes over it. So every turn of a helix or a ramp
// meets the walls below it at the same place and a lead at the entry's
// height meets the wall that closes below it, while a stepped pocket's
// upper lap passes over the lower outline. A ramp's wall is cut at each point
// to the height it is programmed at there (where walls repeat, the lowest
// of theirs, read on the line between their lowest ends); what
// no such disc touches (inside fillets smaller than the radius, slots and
// notches narrower than the tool, the parts of a wall inside a concave
// corner's reach) is not owed. Coverage is judged on points, so collinear
// pieces and tangent joins act as one wall; where a disc only just fits,
// or the path's reach ends, points are judged down to a sixteenth of the
// tolerance. Walls and path are indexed: the time grows with their length.
// A step meets the walls its lowest tip meets, along its whole length (the
// gouge), and cuts a wall only where its highest tip does (the cut): a
// caller whose path climbs or falls hands it in steps whose heights span
// no more than the tolerance, so that neither reading strays far.
// True when nothing gouges and nothing reachable is left; else the fault
// (may be null) says what.
bool tg_path_reaches_walls(const tg_reach_step* path, size_t n_path, const tg_reach_wall* walls,
                           size_t n_walls, double tolerance, tg_reach_fault* fault);

// A run's walls made ready once for every trimming and judging of its
// paths: the height each stands to found (its laps read within the
// tolerance), walls that repeat one another merged (standing as high as the
// highest of them), their shapes indexed, and of each only what the
// measures read. A run judged way after way then neither holds its walls
// twice nor makes them ready again.
struct tg_reach_walls;
struct tg_reach_walls_free {
    void operator()(tg_reach_walls* walls) const;
};
using tg_reach_walls_ptr = std::unique_ptr<tg_reach_walls, tg_reach_walls_free>;
// Takes the walls over: the list goes back once read.
tg_reach_walls_ptr tg_prepare_reach_walls(lp_vector<tg_reach_wall>&& walls, double tolerance);
// How many walls were given (0 for null).
size_t tg_reach_walls_given(const tg_reach_walls* walls);
// Wall i as given: its piece (no tag), radius and side; its heights are
// those of it and its repeats together.
tg_reach_wall tg_reach_wall_of(const tg_reach_walls* walls, size_t i);
// As tg_path_reaches_walls, against walls made ready, taking the path
// over: it is freed once read, so a long run is not held twice while it is
// judged.
bool tg_path_reaches_walls(lp_vector<tg_reach_step>&& path, tg_reach_walls* walls, double tolerance,
                           tg_reach_fault* fault);

// ---- One construction of a compensated path ----
//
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
// to two sampling steps (the lead-in: it starts as far back); it stays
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

// The judge of a compensated path: whether a tool's disc along it reaches
// every point of the programmed walls it owes and gouges none, at the
// heights the path and the walls are cut at.
#pragma once

#include <cstddef>
#include <memory>

#include "zph10/base/large_pages.h"
#include "zph10/geometry/path_clearance.h" // tg_path_piece

// The fractions of the tolerance that the judging and the construction of
// a compensated path work to.
//
// The check's limit: a path nearer a wall than the wall's radius less this
// much of the tolerance gouges it.
constexpr double TG_GOUGE_FRACTION = 1.0;
// The trimming keeps its copies the radius less this much of the tolerance
// from the walls: of the check's limit, the card's chords and counts take
// up to a quarter (half a count each way), and a quarter stays spare.
constexpr double TG_TRIM_MARGIN_FRACTION = 0.5;
// Where a disc only just fits, or the path's reach ends, the judge refines
// a wall's points down to this much of the tolerance apart: a stretch left
// wider than that is found wherever it lies between the samples.
constexpr double TG_REACH_REFINE_FRACTION = 1.0 / 16.0;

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


// The floor a pocket's cuts leave: the region a tool of a radius can reach
// (the floor inside the boundaries less the islands that its disc reaches
// without crossing a wall, the disc an eighth of the tolerance wider for
// the round-off alone: a passage a little wider than the tool is owed)
// less the region the cuts at the bottom sweep, measured as polygons with
// arcs flattened within a fraction of the tolerance. What is narrower
// than twice the tolerance, or than a tenth of the radius, is not counted:
// the walls may keep up to the tolerance more than the radius off, and the
// corners of rings leave cusps. Also the outlines of where a tool centre
// keeps a distance off the floor's outlines, for rings cut as polygons.
#pragma once

#include <cstddef>
#include <vector>

#include "zph10/geometry/path_clearance.h"

// A closed outline of the floor: its pieces in order, and whether it is an
// island standing on it.
struct floor_outline {
    std::vector<tg_path_piece> pieces;
    bool island = false;
};

// A cut at the bottom made with a tool of `radius`; one whose start is its
// end is a plunge (its disc).
struct floor_cut {
    tg_path_piece piece;
    double radius;
};

struct floor_left {
    double area = 0.0; // of what is left, after the slivers are dropped
    tg_pnt at{};       // a point of the largest piece left
};

// The floor that `reach_radius` reaches and the cuts leave, as area and a
// point; `tolerance` in the program's units.
floor_left floor_uncut(const std::vector<floor_outline>& outlines, const std::vector<floor_cut>& cuts,
                       double reach_radius, double tolerance);

// How narrow a piece of floor left may be and still not count: the
// tolerance, or a twentieth of the radius (the cusps of rings' corners).
double floor_sliver(double radius, double tolerance);

// The centre paths along which a tool of `radius` sweeps the floor it
// reaches (as `floor_uncut` owes it) that its rings, their centres kept
// `ring_radius` off the outlines, and a finish contour of `finish_radius` (0: none) round every outline leave:
// the stretches of the outlines of where its centre keeps the radius and
// half the tolerance off the floor's outlines, and of the narrow places it
// enters only nearer than that (never nearer than the radius), as far as
// its disc reaches into what is left. With no rings (`ring_radius` 0) every outline of
// where the centre fits, at the radius, closed. A closed outline starts
// where it first crosses, from the left, the middle of its box, wherever
// its flattening put its points.
// They are worked out in inches (`inch` the length of an inch in the
// outlines' units: 25.4 in a millimetre program), so that a layout gets the
// same paths in either units.
std::vector<std::vector<tg_pnt>> floor_reach_paths(const std::vector<floor_outline>& outlines, double radius,
                                                   double ring_radius, double finish_radius, double tolerance,
                                                   double inch = 1.0);

// Where a tool centre keeps `distance` and half the tolerance off the
// floor's `outlines`, as closed polygons: those round a region's outside
// counter-clockwise, those round what stands in it clockwise. Arcs are
// flattened within a quarter of the tolerance, so that no point comes
// nearer than the distance.
std::vector<std::vector<tg_pnt>> floor_fits(const std::vector<floor_outline>& outlines, double distance,
                                            double tolerance);
// Closed polygons (outsides counter-clockwise, holes clockwise) shrunk by
// `by`, their round joins within a quarter of the tolerance.
std::vector<std::vector<tg_pnt>> polygons_shrunk(const std::vector<std::vector<tg_pnt>>& polygons, double by,
                                                 double tolerance);

// The levels of rings stepping in from the floor that `within` bounds (its
// boundaries less its islands), a step apart, each clipped to `fits`
// (floor_fits of the outlines the rings keep off): level k is the outlines
// of that floor shrunk by k steps, within the fits, as closed polygons. The
// region one step in is computed once, and each later level from it
// (shrinking by two distances in turn is shrinking by their sum): a long
// notched outline costs most.
struct floor_ring_steps {
    std::vector<std::vector<tg_pnt>> fits, first; // as closed polygons
    double step = 0.0, tolerance = 0.0;
};
floor_ring_steps floor_ring_start(const std::vector<floor_outline>& within, double step,
                                  const std::vector<std::vector<tg_pnt>>& fits, double tolerance);
// The rings of level `level` (1 the first step in).
std::vector<std::vector<tg_pnt>> floor_ring_level(const floor_ring_steps& steps, int level);

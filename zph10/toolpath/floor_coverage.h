// The floor a pocket's cuts leave: the region a tool of a radius can reach
// (the floor inside the boundaries less the islands, opened by the tool's
// disc) less the region the cuts at the bottom sweep, measured as polygons
// with arcs flattened within a fraction of the tolerance. What is narrower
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

// The outlines of the region `step` inside the floor that `within` bounds
// (its boundaries less its islands) whose every point keeps at least
// `distance` from the floor's `outlines` (where a tool of that radius
// fits), as closed polygons: those round the region's outside
// counter-clockwise, those round what stands in it clockwise. Arcs are
// flattened within a quarter of `tolerance` and the region kept half of it
// further in from the outlines, so that no point comes nearer than the
// distance.
std::vector<std::vector<tg_pnt>> floor_rings(const std::vector<floor_outline>& within, double step,
                                             const std::vector<floor_outline>& outlines, double distance,
                                             double tolerance);

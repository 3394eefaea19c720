// The region a disc's centre may take among closed outlines of lines and
// arcs, kept a distance off each, bounded exactly: its rings are the
// outlines' offsets (lines, arcs, and arcs round the corners the region
// turns away from), cut where they cross and kept where they keep every
// distance.
#pragma once

#include <vector>

#include "zph10/geometry/path_clearance.h" // tg_path_piece

// A closed outline (its pieces end to end, the last back to the first) and
// how the region keeps off it: inside it (a boundary) or outside it (an
// island), at least `distance` from every point of it.
struct tg_offset_outline {
    std::vector<tg_path_piece> pieces;
    bool region_inside = true;
    double distance = 0.0;
};

// The rings bounding the points that lie inside every boundary and outside
// every island, each at least its distance off: closed chains of lines and
// arcs, the region on their left (an outside counter-clockwise, a hole
// clockwise). `tolerance` is the length below which two points are one.
// False, and no rings, where the pieces kept do not close into rings (a
// case the exact offset cannot build: the caller builds that region
// another way); an empty region gives true and none.
bool tg_offset_region(const std::vector<tg_offset_outline>& outlines, double tolerance,
                      std::vector<std::vector<tg_path_piece>>* rings);

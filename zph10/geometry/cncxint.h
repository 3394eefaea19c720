// Vector helpers: intersection of two plane lines at the standard tolerance
// and the point of a five-axis segment nearest to a point.
#pragma once

#include "zph10/geometry/geometry.h"

// Line p1-p2 against line p3-p4. found = 0 for parallel lines, with out the
// midpoint of p2 and p3. The caller's tolerance is left as it was.
void intersect_lines_2d(const tg_pnt* p1, const tg_pnt* p2, const tg_pnt* p3, const tg_pnt* p4,
                        tg_pnt* out, int* found);

// Point of the segment start-end (five coordinates) nearest to point.
void closest_point_on_segment(const double start[5], const double end[5], const double point[5],
                              double out[5]);

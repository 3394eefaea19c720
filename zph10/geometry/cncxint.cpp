/*
 * Finds where two infinite plane lines cross and the nearest point on a five-coordinate segment.
 * Both answers are a start point plus a multiple of a direction; the crossing may lie beyond the
 * given points, while the nearest point is held between the ends.
 */
#include "zph10/geometry/cncxint.h"

#include <cmath>

#include "zph10/geometry/tolerance_scope.h"

void intersect_lines_2d(const tg_pnt* p1, const tg_pnt* p2, const tg_pnt* p3, const tg_pnt* p4,
                        tg_pnt* out, int* found) {
    const tg_tolerance_scope standard(tg_standard_tolerance());
    const double det = (p4->x - p3->x) * (p2->y - p1->y) - (p4->y - p3->y) * (p2->x - p1->x);
    if (tg_parallel(det, std::hypot(p2->x - p1->x, p2->y - p1->y), std::hypot(p4->x - p3->x, p4->y - p3->y))) {
        *found = 0;
        out->x = (p2->x + p3->x) / 2.0;
        out->y = (p2->y + p3->y) / 2.0;
    } else {
        *found = 1;
        // t counts in lengths of p1-p2 and is not clamped. For (0,0)-(2,0) against (1,-1)-(1,1),
        // det is -4 and t is -2 / -4 = 0.5, giving (1,0).
        const double t =
            ((p4->x - p3->x) * (p3->y - p1->y) - (p4->y - p3->y) * (p3->x - p1->x)) / det;
        out->x = p1->x + t * (p2->x - p1->x);
        out->y = p1->y + t * (p2->y - p1->y);
    }
}

void closest_point_on_segment(const double start[5], const double end[5], const double point[5],
                              double out[5]) {
    double d[5];
    double len2 = 0.0;
    for (int i = 0; i < 5; ++i) {
        d[i] = end[i] - start[i];
        len2 += d[i] * d[i];
    }
    const double len = std::sqrt(len2);
    // An exact compare, because only a zero length would spoil the division below.
    if (len == 0.0) {
        for (int i = 0; i < 5; ++i)
            out[i] = start[i];
        return;
    }
    double s = 0.0;
    for (int i = 0; i < 5; ++i) {
        d[i] /= len;
        s += (point[i] - start[i]) * d[i];
    }
    const double* pick = nullptr;
    // d has unit length by now, so s is a distance along the segment and compares directly with
    // len.
    if (s < 0.0)
        pick = start;
    else if (s > len)
        pick = end;
    if (pick) {
        for (int i = 0; i < 5; ++i)
            out[i] = pick[i];
        return;
    }
    for (int i = 0; i < 5; ++i)
        out[i] = start[i] + s * d[i];
}

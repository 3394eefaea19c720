// Arc builders, arc end points, arc bounding boxes and distances to arcs.
#include "zph10/geometry/circles.h"

#include <cmath>
#include <cstring>

namespace {

// Routine name and error code are shared state. Clearing the error on entry keeps an earlier
// failure from being taken for this call's.
void begin(const char* routine) {
    tg_set_routine(routine);
    tg_set_error(TG_OK);
}

// pntangledist's unit code for an arc record's unit.
int arc_unit_for_pntangledist(int16_t unit) {
    // The two helpers number the units differently: degrees are 0 here but 1 for pntangle, so the
    // codes must not be exchanged.
    if (unit == TG_ARC_DEGREES) return 0;
    if (unit == TG_ARC_PSEUDO) return 2;
    return 1;
}

// pntangle's mode code for an arc record's unit.
int arc_unit_for_pntangle(int16_t unit) {
    if (unit == TG_ARC_DEGREES) return 1;
    if (unit == TG_ARC_PSEUDO) return 0;
    return 2;
}

// Compares with the limits already present, so the box must be seeded with a real point first.
void box_add(tg_box* box, double x, double y) {
    box->xmin = tolmin(x, box->xmin);
    box->xmax = tolmax(x, box->xmax);
    box->ymin = tolmin(y, box->ymin);
    box->ymax = tolmax(y, box->ymax);
}

} // namespace

// Finds the circumcentre relative to p1, then takes the end angles from p1 and p3. For (0,0),
// (1,1), (2,0): det is -2, k is -0.25, the offset is (1,0) and the radius 1. On refusal arc is
// left unwritten. If p1 equals p3, both sides of the test are 0 and the points count as collinear.
int tg_arc_3pnts(const tg_pnt* p1, const tg_pnt* p2, const tg_pnt* p3, tg_arc* arc) {
    begin("tg_arc_3pnts");
    const tg_pnt u = {p2->x - p1->x, p2->y - p1->y};
    const tg_pnt v = {p3->x - p1->x, p3->y - p1->y};
    const double det = v.y * u.x - v.x * u.y;
    // The middle point's distance from the chord p1-p3, a length.
    if (std::fabs(det) <= georoundoff * std::hypot(v.x, v.y)) return tg_set_error(TG_ERR_COLLINEAR);
    const double k = recip_tol(2.0 * det);
    const double uu = sumsq(u.x, u.y), vv = sumsq(v.x, v.y);
    const double ox = (v.y * uu - u.y * vv) * k;
    const double oy = (u.x * vv - v.x * uu) * k;
    const tg_pnt centre = {p1->x + ox, p1->y + oy};
    const double start = pntangle(2, &centre, p1);
    const double end = pntangle(2, &centre, p3);
    tg_make_arc(centre.x, centre.y, std::sqrt(sumsq(ox, oy)), TG_ARC_RADIANS, start, end, arc);
    tg_set_routine("tg_arc_3pnts");
    return tg_set_error(TG_OK);
}

// The radius comes from the start alone; the end supplies just a direction. With centre (0,0),
// start (2,0) and end (0,5), the arc has radius 2 and ends at (0,2).
void tg_arc_sce(const tg_pnt* start, const tg_pnt* centre, const tg_pnt* end, tg_arc* arc) {
    const double a1 = pntangle(2, centre, start);
    // Kept because the second pntangle call may overwrite it; the first failure is put back below.
    const int err = tg_get_error();
    const double a2 = pntangle(2, centre, end);
    if (err != TG_OK) tg_set_error(err);
    tg_make_arc(centre->x, centre->y, distpntpnt(centre, start), TG_ARC_RADIANS, a1, a2, arc);
}

int tg_arc_ser(const tg_pnt* start, const tg_pnt* end, double radius, tg_arc* arc) {
    begin("tg_arc_ser");
    const double d = distpntpnt(start, end);
    if (2.0 * radius + georoundoff < d) return tg_set_error(TG_ERR_NO_SOLUTION);
    // Past the check above, a zero radius means the two points practically coincide, and the
    // result is an all-zero arc.
    if (parmzero(radius)) {
        std::memset(arc, 0, sizeof *arc);
        return TG_OK;
    }
    tg_pnt centre;
    // With the chord equal to the diameter the triangle is flat, so the midpoint is used instead
    // of solving it.
    if (parmeq(d, 2.0 * radius)) {
        midpnt(start, end, &centre);
    } else {
        // Isosceles triangle chord, radius, radius: the base angle at the
        // start turns the chord direction toward the centre (to the left).
        double apex, base_start, base_end;
        const int err = sssoblique(d, radius, radius, &apex, &base_start, &base_end);
        if (err != TG_OK) {
            tg_set_routine("tg_arc_ser");
            return err;
        }
        const double chord = pntangle(2, start, end);
        pntangledist(1, start, radius, chord + base_start, &centre);
    }
    const double a1 = pntangle(2, &centre, start);
    const double a2 = pntangle(2, &centre, end);
    tg_make_arc(centre.x, centre.y, radius, TG_ARC_RADIANS, a1, a2, arc);
    tg_set_routine("tg_arc_ser");
    return tg_set_error(TG_OK);
}

// If the start point fails, end is not written. Callers find out through tg_get_error, as
// distpntarcend does.
void arcpnts(const tg_arc* arc, tg_pnt* start, tg_pnt* end) {
    const tg_pnt centre = {arc->cx, arc->cy};
    const int unit = arc_unit_for_pntangledist(arc->unit);
    if (pntangledist(unit, &centre, arc->r, arc->start_angle, start) != TG_OK) return;
    pntangledist(unit, &centre, arc->r, arc->end_angle, end);
}

// Treats the arc as counterclockwise. The box begins with both end points and gains the axis
// extreme at each quadrant boundary crossed. On a unit circle at the origin, (0.8,0.6) to
// (-0.6,-0.8) adds the top and the left extreme, giving x from -1 to 0.8 and y from -0.8 to 1.
void arcextents(const tg_circle* circle, const tg_pnt* start, const tg_pnt* end, tg_box* box) {
    const double t = georoundoff;
    const double cx = circle->cx, cy = circle->cy, r = circle->r;
    const tg_pnt s = {start->x - cx, start->y - cy};
    const tg_pnt e = {end->x - cx, end->y - cy};
    const int qs = quadrant(0, &s);
    const int qe = quadrant(0, &e);

    *box = {start->x, start->y, start->x, start->y};
    box_add(box, end->x, end->y);

    if (qs == qe) {
        // Counterclockwise, x falls in the upper two quadrants and rises in the lower two. An end
        // not clearly past the start means the arc goes all the way round, so (0.6,0.8) to
        // (0.8,0.6) gets the full circle's box.
        const bool e_after_s = qs <= 2 ? !(s.x <= e.x + t) : !(e.x <= s.x + t);
        if (!e_after_s) *box = {cx - r, cy - r, cx + r, cy + r};
        return;
    }
    // The axis extreme passed when leaving quadrant q counterclockwise.
    for (int q = qs; q != qe; q = q % 4 + 1) {
        switch (q) {
        case 1:
            box_add(box, cx, cy + r);
            break;
        case 2:
            box_add(box, cx - r, cy);
            break;
        case 3:
            box_add(box, cx, cy - r);
            break;
        default:
            box_add(box, cx + r, cy);
            break;
        }
    }
}

// Returns 0.0 on failure too, so the error code must be read to tell that from a point lying on an
// end.
double distpntarcend(const tg_arc* arc, const tg_pnt* p) {
    tg_pnt s, e;
    arcpnts(arc, &s, &e);
    if (tg_get_error() != TG_OK) return 0.0;
    return std::fmin(distpntpnt(p, &s), distpntpnt(p, &e));
}

double distpntarc(const tg_arc* arc, const tg_pnt* p) {
    const double t = georoundoff;
    const tg_pnt centre = {arc->cx, arc->cy};
    // Measured in the arc's own unit, so it compares directly with the stored angles.
    const double a = pntangle(arc_unit_for_pntangle(arc->unit), &centre, p);
    if (tg_get_error() != TG_OK) return 0.0;
    const double s = arc->start_angle, e = arc->end_angle;
    double lo, hi;
    if (s - t <= e) {
        lo = s - t;
        hi = e + t;
    } else {
        lo = e - t;
        hi = s + t;
    }
    // The radial gap, valid inside and outside the circle: with radius 5, a point 3 from the
    // centre is 2 away.
    if (a >= lo && a <= hi) return std::fabs(distpntpnt(p, &centre) - arc->r);
    return std::fabs(distpntarcend(arc, p));
}

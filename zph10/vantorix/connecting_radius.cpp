/*
 * Rounds a corner by building circles of the wanted radius that touch both elements, finding where
 * each one touches, and dropping those whose tangent points fall outside the elements' extents.
 * The line-line case accepts the first circle that passes; the arc cases collect candidates, sort
 * them by distance from the corner and take the first whose travel agrees with both elements. An
 * arc-line corner is solved as a line-arc corner run backwards. Directions are compared in
 * radians, while sweep tests on arcs use degrees. Whenever a fillet routine returns nonzero, the
 * result holds the corner itself.
 */
#include "zph10/vantorix/connecting_radius.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "zph10/geometry/circles.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/geometry/tolerance_scope.h"

namespace {

// Used by finish when the tolerance passed in is not positive; the arc routines pass 0.0 and so
// get this value.
constexpr double COINCIDENCE = 0.003;

// Same direction: a difference of 0 or a full turn, within tolerance.
bool same_direction(double a, double b) {
    // Both angles may lie either side of zero, so 0.0 against almost a full turn has to count as
    // equal.
    const double d = std::fabs(a - b);
    return parmzero(d) || parmeq(d, TG_FULL);
}

// Perpendicular foot of p on the infinite line through a and b. The fraction t is not clamped, so
// the foot may lie beyond either end and callers test the extents themselves. With a (0,0), b
// (10,0) and p (4,3), t is 40 / 100 = 0.4 and the foot is (4,0). A zero-length line gives a.
tg_pnt foot_on_line(const tg_pnt& a, const tg_pnt& b, const tg_pnt& p) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    return {a.x + t * dx, a.y + t * dy};
}

// Travel direction (radians) at a point of a circle about c.
double travel(const tg_pnt& c, const tg_pnt& p, int direction) {
    // The tangent is the radius direction turned a quarter: at angle 0 a counterclockwise arc
    // heads for 90 degrees, a clockwise one for -90, brought back to 270.
    double a = vm_point_angle(2, c, p) + (direction == 3 ? TG_QUARTER : -TG_QUARTER);
    if (a < 0.0) a += TG_FULL;
    if (a >= TG_FULL) a -= TG_FULL;
    return a;
}

// The point where a circle of radius r about f touches the circle of radius
// R about c.
tg_pnt touching_point(const tg_pnt& c, double R, const tg_pnt& f, double r) {
    const double dx = f.x - c.x, dy = f.y - c.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Concentric circles have no line of centres to follow, and dividing by d would fail, so the
    // point at angle 0 stands in.
    if (d == 0.0) return {c.x + R, c.y};
    const tg_pnt near = {c.x + R * dx / d, c.y + R * dy / d};
    const tg_pnt far = {c.x - R * dx / d, c.y - R * dy / d};
    // The line of centres cuts the circle twice, and the contact is the point whose distance from
    // f is nearest to r. With R 10, d 12 and r 2 the near point fits exactly. With R 2, d 8 and r
    // 10 the fillet encloses the circle: near is 6 away, far is 10, so far wins.
    const double en = std::fabs(distpntpnt(&near, &f) - r);
    const double ef = std::fabs(distpntpnt(&far, &f) - r);
    return en <= ef ? near : far;
}

// Direction of the fillet from t1 to t2 about f: the shorter way round, or
// the one that leaves t1 along first_travel when they are opposite.
int fillet_direction(const tg_pnt& f, const tg_pnt& t1, const tg_pnt& t2, double first_travel) {
    // The loops bring the difference into the range above -180 up to 180 degrees, so its sign
    // gives the shorter way round.
    double delta = vm_point_angle(2, f, t2) - vm_point_angle(2, f, t1);
    while (delta > TG_HALF)
        delta -= TG_FULL;
    while (delta <= -TG_HALF)
        delta += TG_FULL;
    if (parmeq(std::fabs(delta), TG_HALF))
        return same_direction(travel(f, t1, 3), first_travel) ? 3 : 2;
    return delta > 0.0 ? 3 : 2;
}

void no_fillet(const tg_pnt& corner, vm_fillet* out) {
    out->direction = 2;
    out->t1 = out->centre = out->t2 = corner;
}

// The final test: tangent points that coincide need no fillet.
int finish(vm_fillet* out, const tg_pnt& corner, double tolerance) {
    bool same = false;
    {
        // The inner braces end this object's life straight after the one comparison.
        const tg_tolerance_scope coincidence(tolerance > 0.0 ? tolerance : COINCIDENCE);
        same = pnteq(&out->t1, &out->t2);
    }
    if (same) {
        no_fillet(corner, out);
        return -2;
    }
    return 0;
}

struct candidate {
    tg_pnt centre, t1, t2;
};

// Nearest candidate to the corner whose travel directions agree with the
// line's at the first tangent point and the arc's at the second; -1 when
// none does.
int choose(std::vector<candidate>& cands, const tg_pnt& corner, double first_travel,
           const tg_pnt& second_centre, int second_direction, vm_fillet* out) {
    // Sorting reorders the caller's vector; it lets the loop stop at the first candidate that
    // passes.
    std::sort(cands.begin(), cands.end(), [&](const candidate& a, const candidate& b) {
        return distpntpnt(&a.centre, &corner) < distpntpnt(&b.centre, &corner);
    });
    for (const candidate& c : cands) {
        const int dir = fillet_direction(c.centre, c.t1, c.t2, first_travel);
        // Tangency alone would also admit an arc that meets the line pointing backwards, which
        // would make the path reverse on itself.
        if (!same_direction(travel(c.centre, c.t1, dir), first_travel)) continue;
        // The arc's direction turns along its length, so it is taken at the tangent point and not
        // at the corner.
        const double second = travel(second_centre, c.t2, second_direction);
        if (!same_direction(travel(c.centre, c.t2, dir), second)) continue;
        out->direction = dir;
        out->t1 = c.t1;
        out->centre = c.centre;
        out->t2 = c.t2;
        return 0;
    }
    return -1;
}

} // namespace

double vm_point_angle(int mode, const tg_pnt& from, const tg_pnt& to) {
    assert(mode == 1 || mode == 2);
    if (pnteq(&from, &to)) return 0.0;
    double a = std::atan2(to.y - from.y, to.x - from.x);
    if (a < 0.0) a += TG_FULL;
    // A tiny negative angle plus a full turn can round to exactly a full turn; this keeps the
    // range half open.
    if (a >= TG_FULL) a = 0.0;
    if (mode == 1) {
        a *= TG_RAD_TO_DEG;
        if (a >= 360.0) a = 0.0;
    }
    return a;
}

// A sweep that passes through 0 needs either condition instead of both: counterclockwise from 350
// to 20 accepts 355 and 10 but not 180. Equal start and end mean that single angle, not a full
// circle.
bool vm_angle_on_arc(double start, double end, double angle, int direction) {
    if (direction == 3) {
        if (start <= end) return parmge(angle, start) && parmle(angle, end);
        return parmge(angle, start) || parmle(angle, end);
    }
    if (start >= end) return parmge(angle, end) && parmle(angle, start);
    return parmle(angle, start) || parmge(angle, end);
}

int fillet_between_lines(const tg_pnt& p1, const tg_pnt& p2, const tg_pnt& p3, double radius,
                         double tolerance, vm_fillet* out) {
    no_fillet(p2, out);
    if (pnteq(&p1, &p2) || pnteq(&p2, &p3)) return -1;
    const double a1 = vm_point_angle(2, p1, p2), a2 = vm_point_angle(2, p2, p3);
    if (same_direction(a1, a2)) return -2;
    const tg_ls ls1 = {p1, p2}, ls2 = {p2, p3};
    tg_circle c[4];
    int16_t count = 0;
    circlestan2lines(&ls1, &ls2, radius, &count, &c[0], &c[1], &c[2], &c[3]);
    for (int i = 0; i < count && i < 4; ++i) {
        const tg_pnt f = {c[i].cx, c[i].cy};
        const tg_pnt t1 = foot_on_line(p1, p2, f), t2 = foot_on_line(p2, p3, f);
        if (!pntinbox_ls(&ls1, &t1) || !pntinbox_ls(&ls2, &t2)) continue;
        out->t1 = t1;
        out->t2 = t2;
        out->centre = f;
        // The quarter turn may carry the sum past a full turn, which same_direction absorbs. For
        // the corner (0,0), (10,0), (10,10) with radius 2, the centre is (8,2) and t1 is (8,0):
        // 270 + 90 = 360 agrees with a1 = 0, so the fillet runs counterclockwise.
        out->direction = same_direction(vm_point_angle(2, f, t1) + TG_QUARTER, a1) ? 3 : 2;
        return finish(out, p2, tolerance);
    }
    no_fillet(p2, out);
    return -1;
}

int vm_fillet_line_arc(const tg_pnt& p1, const tg_pnt& p2, const tg_pnt& arc_end,
                       const tg_pnt& arc_centre, double arc_radius, int arc_direction,
                       double radius, vm_fillet* out) {
    no_fillet(p2, out);
    if (pnteq(&p1, &p2) || pnteq(&p2, &arc_centre)) return -1;
    const double line_dir = vm_point_angle(2, p1, p2);
    if (same_direction(travel(arc_centre, p2, arc_direction), line_dir)) return -2;
    const tg_ls ls = {p1, p2};
    const tg_circle arc_circle = {arc_centre.x, arc_centre.y, arc_radius};
    const double sweep_start = vm_point_angle(1, arc_centre, p2);
    const double sweep_end = vm_point_angle(1, arc_centre, arc_end);
    std::vector<candidate> cands;
    // Each mode of the tangent-circle routine is tried, and one that reports failure is skipped
    // without ending the search.
    for (int mode = 1; mode <= 4; ++mode) {
        tg_circle o[2];
        int16_t count = 0;
        if (circletanlncircle(mode, &ls, &arc_circle, radius, &count, &o[0], &o[1]) != 0) continue;
        for (int i = 0; i < count && i < 2; ++i) {
            const tg_pnt f = {o[i].cx, o[i].cy};
            const tg_pnt t1 = foot_on_line(p1, p2, f);
            const tg_pnt t2 = touching_point(arc_centre, arc_radius, f, radius);
            if (!pntinbox_ls(&ls, &t1)) continue;
            if (!vm_angle_on_arc(sweep_start, sweep_end, vm_point_angle(1, arc_centre, t2),
                                 arc_direction))
                continue;
            cands.push_back({f, t1, t2});
        }
    }
    if (choose(cands, p2, line_dir, arc_centre, arc_direction, out) != 0) {
        no_fillet(p2, out);
        return -1;
    }
    return finish(out, p2, 0.0);
}

int vm_fillet_arc_line(const tg_pnt& arc_start, const tg_pnt& p2, const tg_pnt& arc_centre,
                       double arc_radius, int arc_direction, const tg_pnt& line_end,
                       double radius, vm_fillet* out) {
    // The line-arc fillet of the reversed elements, turned round again.
    vm_fillet reversed;
    // Walking the path backwards swaps the arc's ends and flips its direction; the line then runs
    // from line_end to the corner.
    const int swapped = arc_direction == 2 ? 3 : 2;
    const int status = vm_fillet_line_arc(line_end, p2, arc_start, arc_centre, arc_radius,
                                          swapped, radius, &reversed);
    if (status != 0) {
        no_fillet(p2, out);
        return status;
    }
    // Turning the result round again flips the direction and exchanges the tangent points, while
    // the centre stays where it is.
    out->direction = reversed.direction == 2 ? 3 : 2;
    out->t1 = reversed.t2;
    out->centre = reversed.centre;
    out->t2 = reversed.t1;
    return 0;
}

int vm_fillet_arc_arc(const tg_pnt& arc1_start, const tg_pnt& p2, const tg_pnt& centre1,
                      int direction1, const tg_pnt& arc2_end, const tg_pnt& centre2,
                      double radius2, int direction2, double radius, vm_fillet* out) {
    no_fillet(p2, out);
    const double radius1 = distpntpnt(&centre1, &p2);
    if (parmzero(radius1) || pnteq(&p2, &centre2)) return -1;
    const double first_travel = travel(centre1, p2, direction1);
    if (same_direction(first_travel, travel(centre2, p2, direction2))) return -2;
    const double s1 = vm_point_angle(1, centre1, arc1_start), e1 = vm_point_angle(1, centre1, p2);
    const double s2 = vm_point_angle(1, centre2, p2), e2 = vm_point_angle(1, centre2, arc2_end);
    std::vector<candidate> cands;
    // A fillet centre lies radius1 + radius from the first centre when it touches from outside, or
    // the absolute difference when one circle lies inside the other: 12 or 8 for radii 10 and 2.
    // Crossing both choices for both arcs gives four circle pairs and up to eight candidates.
    const double r1s[2] = {radius1 + radius, std::fabs(radius1 - radius)};
    const double r2s[2] = {radius2 + radius, std::fabs(radius2 - radius)};
    for (double ra : r1s)
        for (double rb : r2s) {
            const tg_circle ca = {centre1.x, centre1.y, ra}, cb = {centre2.x, centre2.y, rb};
            tg_pnt q[2];
            int16_t count = 0;
            intcircles(&ca, &cb, &q[0], &q[1], &count);
            for (int i = 0; i < count && i < 2; ++i) {
                const tg_pnt t1 = touching_point(centre1, radius1, q[i], radius);
                const tg_pnt t2 = touching_point(centre2, radius2, q[i], radius);
                if (!vm_angle_on_arc(s1, e1, vm_point_angle(1, centre1, t1), direction1)) continue;
                if (!vm_angle_on_arc(s2, e2, vm_point_angle(1, centre2, t2), direction2)) continue;
                cands.push_back({q[i], t1, t2});
            }
        }
    // The fillet leaves the first arc along its travel at the first tangent
    // point, not at the corner.
    std::sort(cands.begin(), cands.end(), [&](const candidate& a, const candidate& b) {
        return distpntpnt(&a.centre, &p2) < distpntpnt(&b.centre, &p2);
    });
    for (const candidate& c : cands) {
        // choose takes one fixed first direction, which suits a line; here it differs for each
        // candidate, so the selection is done in this loop.
        const double leave = travel(centre1, c.t1, direction1);
        const int dir = fillet_direction(c.centre, c.t1, c.t2, leave);
        if (!same_direction(travel(c.centre, c.t1, dir), leave)) continue;
        if (!same_direction(travel(c.centre, c.t2, dir), travel(centre2, c.t2, direction2)))
            continue;
        out->direction = dir;
        out->t1 = c.t1;
        out->centre = c.centre;
        out->t2 = c.t2;
        return finish(out, p2, 0.0);
    }
    no_fillet(p2, out);
    return -1;
}

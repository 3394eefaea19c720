/*
 * Measures and places points, converts between directions and angles, and builds, evaluates and
 * intersects straight lines. Routines with an error code start with begin, which clears the
 * library's error state before they set their own; the intersection functions report through their
 * return values alone. pntangle picks a quadrant, gets a pseudo-angle from halftan and, if asked,
 * hands it to pseudo_to_angle; pntangledist goes the other way, from angle to point. One file-wide
 * flag, normalize_lines, decides whether line coefficients carry the length between the two
 * defining points.
 */
#include "zph10/geometry/points_lines.h"

#include "zph10/geometry/test_hooks.h"

#include <algorithm>
#include <cmath>

namespace {

// Read through line_scale by the two-point line equations and by distpntln_ls, so switching it
// changes the size of their results.
bool normalize_lines = false;

// The scale of line equations through p1 and p2.
double line_scale(const tg_pnt* p1, const tg_pnt* p2) {
    if (!normalize_lines) return 1.0;
    // Callers rule out coinciding points first, so the root is not zero. Points (0,0) and (3,4)
    // give 0.2.
    return 1.0 / std::sqrt(sumsq(p1->x - p2->x, p1->y - p2->y));
}

bool points_coincide(const tg_pnt* p1, const tg_pnt* p2) {
    return parmzero(p1->x - p2->x) && parmzero(p1->y - p2->y);
}

// Must run before a routine's first tg_set_error, or it would wipe that error. A nested call
// replaces the routine name as well.
int begin(const char* routine) {
    tg_set_routine(routine);
    return tg_set_error(TG_OK);
}

// Slope as the library defines it, without touching the error state: 0 for
// a rise within tolerance, the infinite slope for a run within tolerance.
double slope_value(double dx, double dy) {
    // The run is tested first, so a segment shrunk to a point gets the infinite slope, not 0.
    if (std::fabs(dx) > georoundoff) return std::fabs(dy) <= georoundoff ? 0.0 : dy / dx;
    return TG_SLOPE_INFINITE;
}

// (x, y) turned counterclockwise by `quarters` quarter turns.
tg_pnt turn_quarters(double x, double y, int quarters) {
    // Masking wraps any count into 0..3, so -1 is one quarter clockwise. Swapping and negating
    // coordinates adds no rounding.
    switch (quarters & 3) {
    case 1:
        return {-y, x};
    case 2:
        return {-x, -y};
    case 3:
        return {y, -x};
    default:
        return {x, y};
    }
}

} // namespace

namespace geometry_test {
// tg_set_normalize only switches the flag on; this is the way back to unscaled coefficients.
void clear_normalize() {
    normalize_lines = false;
}
bool normalize_on() {
    return normalize_lines;
}
} // namespace geometry_test

// ---- Points -------------------------------------------------------------------

double distpntpnt(const tg_pnt* p, const tg_pnt* q) {
    return std::sqrt(sumsq(p->x - q->x, p->y - q->y));
}

double distpnt3d(const tg_pnt3d* p, const tg_pnt3d* q) {
    const double dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
    if (parmzero(dx) && parmzero(dy) && parmzero(dz)) return 0.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Works from p by half the difference: where snap_zero clears a half step, m takes p's coordinate
// unchanged. Both halves are computed before m is written, so m may be p or q.
void midpnt(const tg_pnt* p, const tg_pnt* q, tg_pnt* m) {
    double hx = (q->x - p->x) / 2.0;
    double hy = (q->y - p->y) / 2.0;
    snap_zero(&hx);
    snap_zero(&hy);
    m->x = p->x + hx;
    m->y = p->y + hy;
}

bool pnteq(const tg_pnt* p, const tg_pnt* q) {
    return parmeq(p->x, q->x) && parmeq(p->y, q->y);
}

bool pntinbox_ls(const tg_ls* ls, const tg_pnt* p) {
    const double t = georoundoff;
    const double xmin = tolmin(ls->start.x, ls->end.x) - t;
    const double xmax = tolmax(ls->start.x, ls->end.x) + t;
    const double ymin = tolmin(ls->start.y, ls->end.y) - t;
    const double ymax = tolmax(ls->start.y, ls->end.y) + t;
    return p->x >= xmin && p->x <= xmax && p->y >= ymin && p->y <= ymax;
}

bool pntinbox_or_eq_ls(const tg_ls* ls, const tg_pnt* p) {
    // A segment with coinciding ends has no real box, so point equality decides.
    if (pnteq(&ls->start, &ls->end)) return pnteq(p, &ls->start);
    return pntinbox_ls(ls, p);
}

bool pntonseg(const tg_ls* ls, const tg_pnt* p) {
    const double t = georoundoff;
    const double x1 = ls->start.x, y1 = ls->start.y, x2 = ls->end.x, y2 = ls->end.y;
    const double dx = x2 - x1, dy = y2 - y1;
    if (pnteq(&ls->start, &ls->end)) return pnteq(p, &ls->start);
    // Near-vertical and near-horizontal segments are settled by range and offset, which leaves the
    // slope comparison below with a usable run and rise.
    if (std::fabs(dx) <= t) {
        if (p->y < std::fmin(y1, y2) - t || p->y > std::fmax(y1, y2) + t) return false;
        return std::fabs(p->x - x1) <= t;
    }
    if (std::fabs(dy) <= t) {
        if (p->x < std::fmin(x1, x2) - t || p->x > std::fmax(x1, x2) + t) return false;
        return std::fabs(p->y - y1) <= t;
    }
    if (!pntinbox_ls(ls, p)) return false;
    // Ends are accepted before slopes are compared, as a slope taken over a tiny run from the
    // start would be mostly rounding.
    if (pnteq(p, &ls->start) || pnteq(p, &ls->end)) return true;
    // Straight above or below the start, yet not at it, p cannot lie on a segment that is not
    // vertical.
    if (std::fabs(p->x - x1) <= t) return false;
    // The tolerance bounds a difference of slopes here, not a distance. For (0,0)-(4,2) and p
    // (2,1) both slopes are 0.5.
    return std::fabs(slope_value(dx, dy) - slope_value(p->x - x1, p->y - y1)) <= t;
}

// Splits the angle into whole quarters and a remainder, builds the offset in the first quarter,
// then turns it. An unknown unit leaves q untouched; q may be p itself.
int pntangledist(int unit, const tg_pnt* p, double distance, double angle, tg_pnt* q) {
    begin("pntangledist");
    const double t = georoundoff;
    tg_pnt off;
    if (unit == 0 || unit == 1) {
        double a = unit == 0 ? deg2rad(angle) : angle;
        a = std::fmod(a, TG_FULL);
        // fmod keeps the sign: -450 degrees becomes -90 and then 270. Angles within the tolerance
        // of a full turn drop to about 0.
        if (a < -t) a += TG_FULL;
        if (a >= TG_FULL - t) a -= TG_FULL;
        int quarter;
        double start;
        // Each upper bound includes the tolerance, so 90 degrees stays in quarter 0 with a
        // remainder of a full quarter.
        if (a < TG_QUARTER + t) {
            quarter = 0;
            start = 0.0;
        } else if (a < TG_HALF + t) {
            quarter = 1;
            start = TG_QUARTER;
        } else if (a < TG_THREE_QUARTERS + t) {
            quarter = 2;
            start = TG_HALF;
        } else {
            quarter = 3;
            start = TG_THREE_QUARTERS;
        }
        const double phi = a - start;
        off = turn_quarters(distance * std::cos(phi), distance * std::sin(phi), quarter);
    } else if (unit == 2) {
        double a = std::fmod(angle, 4.0);
        if (a < -t) a += 4.0;
        if (a >= 4.0 - t) a -= 4.0;
        // Truncation sends a value a hair below 0 to quarter 0 as well, with a tiny negative f.
        const int quarter = static_cast<int>(a);
        const double f = a - quarter;
        // The distance loses its sign in this unit, while units 0 and 1 keep it.
        const double d = std::fabs(distance);
        // f is the tangent of half the remaining angle, so cosine and sine follow without
        // trigonometry. Distance 5 at pseudo-angle 0.5 gives k = 4 and the offset (3, 4); at 1.5
        // that turns to (-4, 3).
        const double k = d / (1.0 + f * f);
        off = turn_quarters(k * (1.0 - f * f), k * 2.0 * f, quarter);
    } else {
        return tg_set_error(TG_ERR_RANGE);
    }
    q->x = p->x + off.x;
    q->y = p->y + off.y;
    snap_zero(&q->x);
    snap_zero(&q->y);
    return TG_OK;
}

// ---- Angles -------------------------------------------------------------------

double halftan(double t) {
    // Half-angle identity: a tangent of 4/3 gives (5/3 - 1) / (4/3) = 0.5. Zero is taken out first
    // because the formula divides by t.
    if (std::fabs(t) <= georoundoff) return 0.0;
    return (std::sqrt(t * t + 1.0) - 1.0) / t;
}

// Returns 1 to 4, ignoring the first argument. Each axis but the positive x one belongs to the
// quadrant it closes, and the origin counts as 1; pntangle relies on this to choose its axis
// cases.
int quadrant(int /*form*/, const tg_pnt* v) {
    const double t = georoundoff;
    if (v->x >= -t && v->y >= -t) return 1;
    if (v->x < -t && v->y >= -t) return 2;
    if (v->x <= t && v->y < -t) return 3;
    return 4;
}

// Whole part gives the quarter, fraction the half-angle tangent: 1.5 becomes 90 + 53.13 degrees.
// Failures return 0, also a valid angle, so callers must look at the error state.
double pseudo_to_angle(int unit, double p) {
    begin("pseudo_to_angle");
    const double t = georoundoff;
    if (unit != 0 && unit != 1) {
        tg_set_error(TG_ERR_RANGE);
        return 0.0;
    }
    // A pseudo-angle of no number (from an infinite or undefined vector)
    // has no quadrant to take.
    if (!std::isfinite(p)) {
        tg_set_error(TG_ERR_RANGE);
        return 0.0;
    }
    if (p <= t) {
        if (p < -t) tg_set_error(TG_ERR_NEG_PSEUDO);
        return 0.0;
    }
    p = std::fmod(p, 4.0);
    // Just under a full turn becomes a hair below 0, which truncates to quarter 0 instead of
    // reading as nearly 360 degrees.
    if (p >= 4.0 - t) p -= 4.0;
    const int q = static_cast<int>(p);
    const double half = 2.0 * std::atan(p - q);
    if (unit == 0) return q * 90.0 + rad2deg(half);
    return q * TG_QUARTER + half;
}

double pntangle(int mode, const tg_pnt* centre, const tg_pnt* p) {
    begin("pntangle");
    const double t = georoundoff;
    if (mode < 0 || mode > 2) {
        tg_set_error(TG_ERR_RANGE);
        return 0.0;
    }
    const tg_pnt d = {p->x - centre->x, p->y - centre->y};
    if (std::fabs(d.x) <= t && std::fabs(d.y) <= t) {
        tg_set_error(TG_ERR_SAME_POINTS);
        return 0.0;
    }
    double pa;
    // Each ratio is measured from the axis that opens the quadrant, so halftan gets a non-negative
    // value. The axis checks keep the divisors away from zero; in quadrant 4, y is already below
    // -t. For (-4, 3) the result is 1 + 0.5.
    switch (quadrant(0, &d)) {
    case 1:
        pa = d.x <= t ? 1.0 : halftan(d.y / d.x);
        break;
    case 2:
        pa = d.y <= t ? 2.0 : 1.0 + halftan(-d.x / d.y);
        break;
    case 3:
        pa = d.x >= -t ? 3.0 : 2.0 + halftan(d.y / d.x);
        break;
    default:
        pa = 3.0 + halftan(-d.x / d.y);
        break;
    }
    if (mode == 0) return pa;
    // Modes 1 and 2 are units 0 and 1 there. That call starts with its own begin, so it must come
    // after the checks here.
    return pseudo_to_angle(mode == 1 ? 0 : 1, pa);
}

// Takes x before y, the reverse of std::atan2, and gives degrees from 0 to 360. The origin gives 0
// without an error.
double atan2deg(double x, double y) {
    const double t = georoundoff;
    if (std::fabs(x) <= t) {
        if (y > t) return 90.0;
        if (y < -t) return 270.0;
        return 0.0;
    }
    if (std::fabs(y) <= t) return x > 0.0 ? 0.0 : 180.0;
    // The acute angle to the x axis is mirrored into the right quadrant by the signs: (1, -1)
    // gives 360 - 45 = 315.
    const double alpha = std::atan(std::fabs(y / x)) * TG_RAD_TO_DEG;
    const bool xpos = x > t, ypos = y > t;
    if (xpos && ypos) return alpha;
    if (xpos) return 360.0 - alpha;
    if (ypos) return 180.0 - alpha;
    return 180.0 + alpha;
}

double asindeg(double s) {
    if (parmzero(s)) return 0.0;
    if (parmeq(s, 1.0)) return 90.0;
    if (parmeq(s, -1.0)) return -90.0;
    // Uses tangent = s / sqrt(1 - s*s). Values near 1 and -1 were answered above, since the root
    // vanishes there; values clearly beyond them yield NaN.
    const double a = atan2deg(1.0, s / std::sqrt(1.0 - s * s));
    // Negative sines come back in the fourth quadrant and are folded below zero: -0.5 gives 330,
    // then -30.
    if (a > 270.0) return parmeq(a, 360.0) ? 0.0 : a - 360.0;
    return a;
}

double acosdeg(double c) {
    if (parmzero(c)) return 90.0;
    if (parmeq(c, 1.0)) return 0.0;
    if (parmeq(c, -1.0)) return 180.0;
    // The cotangent goes in as x with y fixed at 1, which keeps the result between 0 and 180: -0.5
    // gives 120.
    return atan2deg(c / std::sqrt(1.0 - c * c), 1.0);
}

// ---- Lines ----------------------------------------------------------------------

int lineeq_ile(const tg_pnt* p1, const tg_pnt* p2, tg_ile* ile) {
    begin("lineeq_ile");
    if (points_coincide(p1, p2)) return tg_set_error(TG_ERR_SAME_POINTS);
    const double h = line_scale(p1, p2);
    // Points left of the way from p1 to p2 make a*x + b*y + c negative: for (0,0) to (4,0), the
    // point (1,2) gives -8.
    ile->a = (p2->y - p1->y) * h;
    ile->b = (p1->x - p2->x) * h;
    ile->c = (p2->x * p1->y - p1->x * p2->y) * h;
    return TG_OK;
}

int lineeq_ple(const tg_pnt* p1, const tg_pnt* p2, tg_ple* ple) {
    begin("lineeq_ple");
    if (points_coincide(p1, p2)) return tg_set_error(TG_ERR_SAME_POINTS);
    const double h = line_scale(p1, p2);
    ple->x0 = p1->x;
    ple->y0 = p1->y;
    // The direction runs from p2 towards p1, so without scaling p2 lies at parameter -1.
    ple->dx = (p1->x - p2->x) * h;
    ple->dy = (p1->y - p2->y) * h;
    return TG_OK;
}

int lineequation(int mode, const tg_pnt* p1, const tg_pnt* p2, tg_ile* ile, tg_ple* ple) {
    // Delegates before its own begin, so errors carry the other routine's name. Only the output
    // belonging to the mode is written.
    if (mode == 1) return lineeq_ple(p1, p2, ple);
    begin("lineequation");
    if (mode != 0) return tg_set_error(TG_ERR_RANGE);
    if (points_coincide(p1, p2)) return tg_set_error(TG_ERR_SAME_POINTS);
    const double h = line_scale(p1, p2);
    // These coefficients are the negatives of those from lineeq_ile: the same line, with the
    // opposite sign for each side.
    ile->a = (p1->y - p2->y) * h;
    ile->b = (p2->x - p1->x) * h;
    ile->c = (p1->x * p2->y - p2->x * p1->y) * h;
    return TG_OK;
}

void lineeq_dir_ile(const tg_pnt* direction, const tg_pnt* p, tg_ile* ile) {
    // Same orientation as lineeq_ile with the direction as p2 - p1, but the normalize flag has no
    // effect.
    ile->a = direction->y;
    ile->b = -direction->x;
    ile->c = direction->x * p->y - direction->y * p->x;
}

int normal_PLE(tg_ple* ple) {
    begin("normal_PLE");
    const double len2 = sumsq(ple->dx, ple->dy);
    // The squared length is tested, and a rejected direction stays unchanged.
    if (parmzero(len2)) return tg_set_error(TG_ERR_ZERO_DIRECTION);
    const double h = 1.0 / std::sqrt(len2);
    ple->dx *= h;
    ple->dy *= h;
    return TG_OK;
}

void tg_set_normalize() {
    normalize_lines = true;
}

double ile_x_at_y(const tg_ile* ile, double y) {
    // A horizontal line has no single x. The 0 returned is also an ordinary answer, so callers
    // must check a themselves; ile_y_at_x does the same with b.
    if (parmzero(ile->a)) return 0.0;
    return -(ile->b * y + ile->c) / ile->a;
}

double ile_y_at_x(const tg_ile* ile, double x) {
    if (parmzero(ile->b)) return 0.0;
    return -(ile->a * x + ile->c) / ile->b;
}

int slope(const tg_ls* ls, double* m) {
    begin("slope");
    const double dx = ls->end.x - ls->start.x, dy = ls->end.y - ls->start.y;
    *m = slope_value(dx, dy);
    // The slope is already stored, so vertical and point segments deliver the infinite value along
    // with their error.
    if (std::fabs(dx) > georoundoff) return TG_OK;
    return tg_set_error(std::fabs(dy) <= georoundoff ? TG_ERR_SLOPE_POINT : TG_ERR_SLOPE_VERTICAL);
}

// Signed, negative to the left of the segment's direction, and multiplied by the segment's length
// unless normalizing is on: (0,0)-(4,0) with (1,2) gives -8, or -2 normalized. Coinciding ends
// give the plain distance to the start.
double distpntln_ls(const tg_pnt* p, const tg_ls* ls) {
    const tg_pnt* p1 = &ls->start;
    const tg_pnt* p2 = &ls->end;
    if (points_coincide(p1, p2)) return distpntpnt(p, p1);
    const double h = line_scale(p1, p2);
    const double a = (p2->y - p1->y) * h;
    const double b = (p1->x - p2->x) * h;
    const double c = (p2->x * p1->y - p1->x * p2->y) * h;
    return a * p->x + b * p->y + c;
}

bool tg_parallel(double cross, double len1, double len2) {
    // The cross product divided by the shorter length is the longer one's sideways reach. A zero
    // length always counts as parallel.
    return std::fabs(cross) <= georoundoff * std::min(len1, len2);
}

int intlines_ile(const tg_ile* l1, const tg_ile* l2, tg_pnt* p) {
    // Identical and parallel lines both return 0 and leave p as it was.
    if (parmeq(l1->a, l2->a) && parmeq(l1->b, l2->b) && parmeq(l1->c, l2->c)) return 0;
    const double det = l1->a * l2->b - l2->a * l1->b;
    if (tg_parallel(det, std::hypot(l1->a, l1->b), std::hypot(l2->a, l2->b))) return 0;
    const double k = recip_tol(det);
    p->x = (l1->b * l2->c - l2->b * l1->c) * k;
    p->y = (l2->a * l1->c - l1->a * l2->c) * k;
    return 1;
}

bool intlines_ple(const tg_ple* l1, const tg_ple* l2, tg_pnt* p) {
    const double det = l2->dx * l1->dy - l1->dx * l2->dy;
    if (tg_parallel(det, std::hypot(l1->dx, l1->dy), std::hypot(l2->dx, l2->dy))) return false;
    // u is the crossing's parameter along l1; nothing limits it, as both lines are endless.
    const double u = (l2->dx * (l2->y0 - l1->y0) - l2->dy * (l2->x0 - l1->x0)) / det;
    p->x = l1->x0 + u * l1->dx;
    p->y = l1->y0 + u * l1->dy;
    return true;
}

int intsegments_status(const tg_ls* s1, const tg_ls* s2, tg_pnt* p, int* status) {
    const double t = georoundoff;
    const tg_pnt a = {s1->end.x - s1->start.x, s1->end.y - s1->start.y};
    const tg_pnt b = {s2->end.x - s2->start.x, s2->end.y - s2->start.y};
    const tg_pnt w = {s2->start.x - s1->start.x, s2->start.y - s1->start.y};
    const double det = b.x * a.y - b.y * a.x;
    const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
    // Also catches collinear, overlapping and zero-length segments, and keeps the divisions below
    // from a vanishing det.
    if (tg_parallel(det, la, lb)) {
        *status = 1;
        return 0;
    }
    // Fractions along s1 and s2. For (0,0)-(4,0) and (2,-1)-(2,3), det is -16, u is 0.5 and v is
    // 0.25, giving (2, 0).
    const double u = (b.x * w.y - b.y * w.x) / det;
    const double v = (a.x * w.y - a.y * w.x) / det;
    // How far the crossing lies before or beyond each segment, as a length.
    const auto outside = [t](double f, double length) { return f * length < -t || (f - 1.0) * length > t; };
    if (outside(u, la) || outside(v, lb)) {
        *status = 2;
        return 0;
    }
    p->x = s1->start.x + u * a.x;
    p->y = s1->start.y + u * a.y;
    snap_zero(&p->x);
    snap_zero(&p->y);
    *status = 0;
    return 1;
}

bool intsegments(const tg_ls* s1, const tg_ls* s2, tg_pnt* p) {
    int status;
    // Parallel segments and crossings outside them both come back as false; intsegments_status
    // tells them apart.
    return intsegments_status(s1, s2, p, &status) == 1;
}

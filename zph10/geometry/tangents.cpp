// Tangency constructions: circles of a radius tangent to lines and circles,
// common tangents of two circles and tangents from a point.
#include "zph10/geometry/circles.h"

#include <cmath>

namespace {

void begin(const char* routine) {
    tg_set_routine(routine);
    tg_set_error(TG_OK);
}

} // namespace

int circlestan2lines(const tg_ls* ls1, const tg_ls* ls2, double radius, int16_t* count,
                     tg_circle* c1, tg_circle* c2, tg_circle* c3, tg_circle* c4) {
    begin("circlestan2lines");
    *count = 0;
    const double x1 = ls1->start.x, y1 = ls1->start.y, x2 = ls1->end.x, y2 = ls1->end.y;
    const double x3 = ls2->start.x, y3 = ls2->start.y, x4 = ls2->end.x, y4 = ls2->end.y;
    if (pnteq(&ls1->start, &ls1->end) || pnteq(&ls2->start, &ls2->end))
        return tg_set_error(TG_ERR_SAME_POINTS);
    const double D = (y4 - y3) * (x1 - x2) - (y2 - y1) * (x3 - x4);
    if (tg_parallel(D, std::hypot(x2 - x1, y2 - y1), std::hypot(x4 - x3, y4 - y3)))
        return tg_set_error(TG_ERR_PARALLEL);

    // Line i: N_i . p + k_i = side * r * |N_i|, N_i pointing right of the segment.
    const double n1x = y2 - y1, n1y = x1 - x2, k1 = x2 * y1 - x1 * y2;
    const double n2x = y4 - y3, n2y = x3 - x4, k2 = x4 * y3 - x3 * y4;
    const double len1 = std::sqrt(sumsq(n1x, n1y)), len2 = std::sqrt(sumsq(n2x, n2y));
    const double det = n1x * n2y - n1y * n2x;
    auto centre = [&](double side1, double side2, tg_circle* out) {
        const double r1 = side1 * radius * len1 - k1;
        const double r2 = side2 * radius * len2 - k2;
        out->cx = (r1 * n2y - n1y * r2) / det;
        out->cy = (n1x * r2 - r1 * n2x) / det;
        out->r = radius;
    };
    centre(-1, -1, c1);
    centre(-1, +1, c2);
    centre(+1, +1, c3);
    centre(+1, -1, c4);
    *count = 4;
    return TG_OK;
}

int circletan2circles(int mode, const tg_circle* c1, const tg_circle* c2, double radius,
                      tg_circle* o1, tg_circle* o2, int16_t* count) {
    begin("circletan2circles");
    const double t = georoundoff;
    *count = 0;
    double R1, R2;
    if (mode == 0) {
        R1 = c1->r + radius;
        R2 = c2->r + radius;
    } else if (mode == 1) {
        R1 = radius - c1->r;
        R2 = radius - c2->r;
    } else {
        return tg_set_error(TG_ERR_RANGE);
    }
    if (!(R1 > t) || !(R2 > t)) return tg_set_error(TG_ERR_NO_SOLUTION);
    const double dx = c2->cx - c1->cx, dy = c2->cy - c1->cy;
    const double d2 = dx * dx + dy * dy;
    const double d = std::sqrt(d2);
    if (d <= t) return tg_set_error(TG_ERR_SAME_CENTRE);
    // The centre distance against the sum and the difference of the two
    // distances wanted: lengths against the tolerance.
    const double outer = R1 + R2 - d, inner = d - std::fabs(R1 - R2);
    if (outer < -t || inner < -t) return tg_set_error(TG_ERR_NO_SOLUTION);
    const double diff = R2 * R2 - R1 * R1;
    const double f = 0.5 - diff / (2.0 * d2);
    const double bx = c1->cx + f * dx, by = c1->cy + f * dy;
    if (outer > t && inner > t) {
        const double A = outer * (R1 + R2 + d) * inner * (d + std::fabs(R1 - R2));
        const double k = std::sqrt(A) / (2.0 * d2);
        *o1 = {bx - k * dy, by + k * dx, radius};
        *o2 = {bx + k * dy, by - k * dx, radius};
        *count = 2;
    } else {
        *o1 = {bx, by, radius};
        *count = 1;
    }
    return TG_OK;
}

int circletanlncircle(int mode, const tg_ls* ls, const tg_circle* circle, double radius,
                      int16_t* count, tg_circle* o1, tg_circle* o2) {
    begin("circletanlncircle");
    const double t = georoundoff;
    *count = 0;
    if (mode < 0 || mode > 4) return tg_set_error(TG_ERR_RANGE);
    // A is the end with the larger X (the second for equal X), B the other.
    const tg_pnt* A = &ls->end;
    const tg_pnt* B = &ls->start;
    if (ls->start.x > ls->end.x) {
        A = &ls->start;
        B = &ls->end;
    }
    if (pnteq(A, B)) return tg_set_error(TG_ERR_SAME_POINTS);
    const double len = distpntpnt(A, B);
    const double ux = (A->x - B->x) / len, uy = (A->y - B->y) / len;
    double nx = -uy, ny = ux;
    double s = nx * (circle->cx - B->x) + ny * (circle->cy - B->y);
    // Orient the normal so that the new circle lies on the chosen side.
    const bool flip = ((mode == 1 || mode == 2) && s >= -t) || ((mode == 3 || mode == 4) && s < -t);
    if (flip) {
        nx = -nx;
        ny = -ny;
        s = -s;
    }
    // Distance R between the centres; the centres lie on the line moved by
    // the radius along -n.
    double R = 0.0;
    if (mode == 1 || mode == 3)
        R = circle->r + radius;
    else if (mode == 2 || mode == 4)
        R = radius - circle->r;
    const double q = s + radius;
    // The distance from the line against the distance of the centres:
    // lengths against the tolerance.
    const double gap = std::fabs(R) - std::fabs(q);
    if (gap < -t) return tg_set_error(TG_ERR_NO_SOLUTION);
    const double fx = circle->cx - q * nx, fy = circle->cy - q * ny;
    if (gap > t) {
        const double root = std::sqrt(gap * (std::fabs(R) + std::fabs(q)));
        *o1 = {fx - root * ux, fy - root * uy, radius};
        *o2 = {fx + root * ux, fy + root * uy, radius};
        *count = 2;
    } else {
        *o1 = {fx, fy, radius};
        *count = 1;
    }
    return TG_OK;
}

int linestan2circles(const tg_circle* c1, const tg_circle* c2, int16_t* count, tg_ls* t1, tg_ls* t2,
                     tg_ls* t3, tg_ls* t4) {
    const double t = georoundoff;
    tg_pnt i1, i2;
    int16_t crossings;
    intcircles(c1, c2, &i1, &i2, &crossings);
    begin("linestan2circles");
    *count = 0;
    // The number of common tangents follows from the crossings.
    const tg_pnt centre1 = {c1->cx, c1->cy}, centre2 = {c2->cx, c2->cy};
    int16_t n;
    if (crossings == 0) {
        if (pnteq(&centre1, &centre2)) return tg_set_error(TG_ERR_SAME_CENTRE);
        const double d = distpntpnt(&centre1, &centre2);
        n = d > c1->r && d > c2->r ? 4 : 0;
    } else {
        n = crossings == 1 ? 3 : 2;
    }
    // A is the circle with the smaller centre X (then the smaller Y).
    const tg_circle* A = c1;
    const tg_circle* B = c2;
    if (parmeq(c1->cx, c2->cx) ? c2->cy < c1->cy : c2->cx < c1->cx) {
        A = c2;
        B = c1;
    }
    const double vx = B->cx - A->cx, vy = B->cy - A->cy;
    const double v2 = vx * vx + vy * vy;
    if (parmzero(std::sqrt(v2))) return tg_set_error(TG_ERR_SAME_CENTRE);
    // Signed radii: two outer tangents, then the two inner ones.
    const double signs[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    tg_ls* out[4] = {t1, t2, t3, t4};
    int16_t written = 0;
    for (int i = 0; i < n; ++i) {
        const double ra = signs[i][0] * A->r, rb = signs[i][1] * B->r;
        const double delta = rb - ra;
        // The tolerance is a length: the gap between the centre distance and
        // the radii's difference is held against it, never its square.
        const double d = std::sqrt(v2);
        const double gap = d - std::fabs(delta);
        double w = std::fabs(gap) <= t ? 0.0 : gap * (d + std::fabs(delta));
        // No such tangent (the inner ones of circles touching from inside).
        if (w < 0.0) continue;
        // With w at 0 the second of a pair is the first again: circles
        // touching from inside have a single common tangent.
        if (w == 0.0 && i % 2 == 1 && written > 0) continue;
        const double root = std::sqrt(w);
        // The tangent's unit normal n: the line n . p = n . A + ra touches
        // A at A + ra n and B at B + rb n. The points are written straight
        // from it, each solution its own, never found again by intersecting.
        const double nx = (-delta * vx - root * vy) / v2;
        const double ny = (-delta * vy + root * vx) / v2;
        out[written]->start = {A->cx + ra * nx, A->cy + ra * ny};
        out[written]->end = {B->cx + rb * nx, B->cy + rb * ny};
        ++written;
    }
    *count = written;
    tg_set_routine("linestan2circles");
    return tg_set_error(TG_OK);
}

int tanpntcircle(const tg_circle* circle, const tg_pnt* p, tg_ls* t1, tg_ls* t2, int16_t* count) {
    begin("tanpntcircle");
    const double t = georoundoff;
    const double r = circle->r;
    *count = 0;
    const double dx = circle->cx - p->x, dy = circle->cy - p->y;
    const double D2 = dx * dx + dy * dy;
    const double D = std::sqrt(D2);
    if (D <= t) return tg_set_error(TG_ERR_AT_CENTRE);
    // The point's distance from the centre against the radius: lengths
    // against the tolerance.
    const double gap = D - r;
    if (gap < -t) return tg_set_error(TG_ERR_INSIDE);
    if (gap > t) {
        const double h = std::sqrt(gap * (D + r));
        t1->start = *p;
        t1->end = {circle->cx + r * (-dy * h - r * dx) / D2,
                   circle->cy + r * (dx * h - r * dy) / D2};
        t2->start = *p;
        t2->end = {circle->cx - r * (-dy * h + r * dx) / D2,
                   circle->cy - r * (dx * h + r * dy) / D2};
        *count = 2;
    } else {
        t1->start = *p;
        t1->end = {circle->cx - r * r * dx / D2, circle->cy - r * r * dy / D2};
        *count = 1;
    }
    return TG_OK;
}

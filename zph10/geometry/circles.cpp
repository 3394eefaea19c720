// Circles from their general equation and the intersections of circles with
// circles and lines.
#include "zph10/geometry/circles.h"

#include <algorithm>
#include <cmath>

namespace {

void begin(const char* routine) {
    tg_set_routine(routine);
    tg_set_error(TG_OK);
}

// Intersections of a circle and a parametric line whose direction is of unit
// length; with `box` only points inside the segment's box count.
void circle_line_points(double cx, double cy, double r, const tg_ple* line, const tg_ls* box,
                        tg_pnt* p1, tg_pnt* p2, int16_t* count) {
    const double t = georoundoff;
    *count = 0;
    const double wx = cx - line->x0, wy = cy - line->y0;
    // The centre's distance from the line, held against the radius: lengths
    // against the tolerance, never their squares.
    const double q = std::fabs(line->dx * wy - line->dy * wx);
    const double gap = r - q;
    if (gap < -t) return;
    const double s = line->dx * wx + line->dy * wy;
    if (gap > t) {
        const double root = std::sqrt(gap * (r + q));
        const tg_pnt a = {line->x0 + (s - root) * line->dx, line->y0 + (s - root) * line->dy};
        const tg_pnt b = {line->x0 + (s + root) * line->dx, line->y0 + (s + root) * line->dy};
        if (!box) {
            *p1 = a;
            *p2 = b;
            *count = 2;
            return;
        }
        const bool a_in = pntinbox_ls(box, &a);
        const bool b_in = pntinbox_ls(box, &b);
        if (a_in) {
            *p1 = a;
            *count = 1;
            if (b_in) {
                *p2 = b;
                *count = 2;
            }
        } else if (b_in) {
            *p1 = b;
            *count = 1;
        }
        return;
    }
    const tg_pnt a = {line->x0 + s * line->dx, line->y0 + s * line->dy};
    if (box && !pntinbox_ls(box, &a)) return;
    *p1 = a;
    *count = 1;
}

} // namespace

int cpradcircle(tg_circle_eq* circle) {
    begin("cpradcircle");
    const double t = georoundoff;
    circle->cx = -circle->d / 2.0;
    circle->cy = -circle->e / 2.0;
    const double disc = circle->d * circle->d + circle->e * circle->e - 4.0 * circle->f;
    // disc is four times the radius squared: the radius (or the imaginary
    // one) is held against the tolerance.
    const double radius = std::sqrt(std::fabs(disc)) / 2.0;
    if (radius <= t) {
        circle->r = 0.0;
        return tg_set_error(TG_ERR_ZERO_RADIUS);
    }
    if (disc < 0) return tg_set_error(TG_ERR_IMAGINARY);
    circle->r = radius;
    return TG_OK;
}

void intcircles(const tg_circle* c1, const tg_circle* c2, tg_pnt* p1, tg_pnt* p2, int16_t* count) {
    const double t = georoundoff;
    const double r1 = c1->r, r2 = c2->r;
    const double dx = c1->cx - c2->cx, dy = c1->cy - c2->cy;
    const double d2 = dx * dx + dy * dy;
    const double d = std::sqrt(d2);
    *count = 0;
    if (d <= t || d - t > r1 + r2 || r1 > d + r2 + t || r2 > d + r1 + t) return;
    const double f = 0.5 - (r2 * r2 - r1 * r1) / (2.0 * d2);
    const tg_pnt b = {c1->cx + f * (c2->cx - c1->cx), c1->cy + f * (c2->cy - c1->cy)};
    if (parmeq(d, r1 + r2) || parmeq(d, r1 - r2) || parmeq(d, r2 - r1)) {
        *p1 = b;
        *count = 1;
        return;
    }
    // 16 times the squared area of the triangle of the centres and a
    // crossing, as a product of its differences (no cancellation of squares).
    const double area16 = (r1 + r2 - d) * (r1 + r2 + d) * (d - r1 + r2) * (d + r1 - r2);
    const double k = std::sqrt(std::max(0.0, area16)) / (2.0 * d2);
    *p1 = {b.x - k * dy, b.y + k * dx};
    *p2 = {b.x + k * dy, b.y - k * dx};
    *count = 2;
}

bool intcircleline(int mode, const tg_circle_eq* circle, const tg_ls* ls, const tg_ple* ple,
                   tg_pnt* p1, tg_pnt* p2, int16_t* count) {
    begin("intcircleline");
    *count = 0;
    if (mode < 0 || mode > 3) {
        tg_set_error(TG_ERR_RANGE);
        return false;
    }
    tg_circle_eq c = *circle;
    tg_ple line = {};
    int err;
    if (mode <= 1) {
        tg_set_normalize();
        err = lineequation(1, &ls->start, &ls->end, nullptr, &line);
    } else {
        line = *ple;
        err = normal_PLE(&line);
    }
    if (err == TG_OK && (mode == 1 || mode == 3)) err = cpradcircle(&c);
    if (err != TG_OK) return false;
    circle_line_points(c.cx, c.cy, c.r, &line, mode <= 1 ? ls : nullptr, p1, p2, count);
    return *count > 0;
}

bool intcircleln_ple(const tg_circle* circle, const tg_ple* ple, tg_pnt* p1, tg_pnt* p2,
                     int16_t* count) {
    *count = 0;
    tg_ple line = *ple;
    if (normal_PLE(&line) != TG_OK) return false;
    circle_line_points(circle->cx, circle->cy, circle->r, &line, nullptr, p1, p2, count);
    return *count > 0;
}

bool intcircleln_ls(const tg_circle* circle, const tg_ls* ls, tg_pnt* p1, tg_pnt* p2,
                    int16_t* count) {
    *count = 0;
    tg_set_normalize();
    tg_ple line;
    if (lineeq_ple(&ls->start, &ls->end, &line) != TG_OK) return false;
    circle_line_points(circle->cx, circle->cy, circle->r, &line, ls, p1, p2, count);
    return *count > 0;
}

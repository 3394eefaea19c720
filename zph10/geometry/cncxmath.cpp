/*
 * Small numeric helpers and point copies that keep no state of their own; safe_sqrt and
 * ccw_sweep_angle depend on the library's current tolerance through the parm compares.
 */
#include "zph10/geometry/cncxmath.h"

#include <cassert>
#include <cmath>

namespace {
constexpr double TWO_PI = 6.283185307179586;
} // namespace

int32_t iabs(int32_t n) {
    // The negation of INT32_MIN does not fit in int32_t and would overflow.
    if (n == INT32_MIN) return INT32_MAX;
    return n < 0 ? -n : n;
}

int32_t imin(int32_t a, int32_t b) {
    return a < b ? a : b;
}

double sign_of(double x) {
    if (x < 0.0) return -1.0;
    if (x > 0.0) return 1.0;
    return 0.0;
}

double dmax(double a, double b) {
    return a > b ? a : b;
}

double dmin(double a, double b) {
    return a >= b ? b : a;
}

double square(double x) {
    return x * x;
}

double safe_sqrt(double x) {
    if (parmzero(x)) return 0.0;
    return std::sqrt(std::fabs(x));
}

double ccw_sweep_angle(double a, double b) {
    if (parmlt(a, b)) return b - a;
    // One turn is added once, with no further reduction: a = 6, b = 1 gives about 1.283.
    return b + TWO_PI - a;
}

void point3_set(const tg_pnt* src, tg_pnt3d* dst, double z) {
    dst->x = src->x;
    dst->y = src->y;
    dst->z = z;
}

double point3_get(const tg_pnt3d* src, tg_pnt* dst) {
    dst->x = src->x;
    dst->y = src->y;
    return src->z;
}

void point3_copy(const tg_pnt3d* p, tg_pnt3d* a) {
    assert(p != 0 && a != 0);
    *a = *p;
}

void point3_copy_back(const tg_pnt3d* p, tg_pnt3d* a) {
    assert(p != 0 && a != 0);
    *a = *p;
}

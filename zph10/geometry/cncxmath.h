// Numeric helpers: saturating rounding, signs, minimum and maximum, guarded
// square root, counterclockwise sweep, copies of three-coordinate points.
#pragma once

#include "zph10/geometry/geometry.h"

#include <cmath>
#include <cstdint>

// Half away from zero to int32, saturating at +/-2147483647. NaN saturates
// toward its sign bit. Inline: every move and chord rounds its counts here.
inline int32_t round_to_int(double x) {
    constexpr double INT_LIMIT = 2147483647.0;
    if (std::isnan(x)) return std::signbit(x) ? -2147483647 : 2147483647;
    if (x >= 0.0) {
        if (x > INT_LIMIT) return 2147483647;
        return static_cast<int32_t>(x + 0.5);
    }
    if (x < -INT_LIMIT) return -2147483647;
    return static_cast<int32_t>(x - 0.5);
}
inline int32_t round_to_long(double x) {
    return round_to_int(x);
}

int32_t iabs(int32_t n);            // -2147483648 gives 2147483647
int32_t imin(int32_t a, int32_t b); // b when equal
double sign_of(double x);           // -1, 0 or 1, exact compares

double dmax(double a, double b);
double dmin(double a, double b);
double square(double x);
double safe_sqrt(double x); // sqrt(|x|), 0 when x is zero within tolerance

// Counterclockwise sweep in radians from a to b; equal angles (within the
// tolerance) give a full turn.
double ccw_sweep_angle(double a, double b);

void point3_set(const tg_pnt* src, tg_pnt3d* dst, double z);
double point3_get(const tg_pnt3d* src, tg_pnt* dst);
void point3_copy(const tg_pnt3d* p, tg_pnt3d* a);
void point3_copy_back(const tg_pnt3d* p, tg_pnt3d* a);

// Plane-geometry library: records, the one tolerance, the library error code,
// tolerance compares and record fillers. Including this header gives the
// whole library (points and lines, numeric helpers, circles and arcs,
// triangles).
#pragma once

#include <cmath>
#include <cstdint>

// ---- Records (plain doubles, owned by the caller) -------------------------

struct tg_pnt {
    double x, y;
};

struct tg_pnt3d {
    double x, y, z;
};

struct tg_ls {
    tg_pnt start, end;
};

// a*x + b*y + c = 0
struct tg_ile {
    double a, b, c;
};

// (x0 + t*dx, y0 + t*dy)
struct tg_ple {
    double x0, y0, dx, dy;
};

struct tg_circle {
    double cx, cy, r;
};

// Starts with the fields of a tg_circle; d, e, f are the coefficients of
// x*x + y*y + d*x + e*y + f = 0.
struct tg_circle_eq {
    double cx, cy, r;
    double d, e, f;
};

// Angle unit codes of the arc record.
enum : int16_t { TG_ARC_RADIANS = 0, TG_ARC_DEGREES = 1, TG_ARC_PSEUDO = 2 };

// Starts with the fields of a tg_circle; angles counterclockwise from +X.
struct tg_arc {
    double cx, cy, r;
    int16_t unit;
    double start_angle, end_angle;
};

// ---- Library error codes ----------------------------------------------------

enum : int {
    TG_OK = 0,
    TG_ERR_RANGE = 1,          // mode or unit argument out of range
    TG_ERR_SAME_POINTS = 2,    // points that must differ coincide
    TG_ERR_ZERO_DIRECTION = 4, // parametric line with zero direction
    TG_ERR_COLLINEAR = 5,      // three points on one line
    TG_ERR_PARALLEL = 6,
    TG_ERR_SLOPE_POINT = 7, // slope of a point segment
    TG_ERR_SLOPE_VERTICAL = 8,
    TG_ERR_ZERO_RADIUS = 13,
    TG_ERR_IMAGINARY = 14,
    TG_ERR_SAME_CENTRE = 16,
    TG_ERR_NEG_PSEUDO = 20,
    TG_ERR_NO_TRIANGLE = 34,
    TG_ERR_NO_RIGHT_ANGLE = 35,
    TG_ERR_SSA = 36,
    TG_ERR_RIGHT_ANGLE = 37,
    TG_ERR_ANGLE_SUM = 38,
    TG_ERR_NOT_POSITIVE = 39,
    TG_ERR_AT_CENTRE = 68,
    TG_ERR_INSIDE = 69,
    TG_ERR_NO_SOLUTION = 72,
};

// ---- Constants ----------------------------------------------------------------

constexpr double TG_RAD_TO_DEG = 57.2957795131;
constexpr double TG_DEG_TO_RAD = 0.01745329252;
constexpr double TG_QUARTER = 1.5707963268;
constexpr double TG_HALF = 3.1415926536;
constexpr double TG_THREE_QUARTERS = 4.7123889804;
constexpr double TG_FULL = 6.2831853072;

// Standard tolerance: 0.0001 inch, expressed in the configured default units.
constexpr int TG_UNITS_INCH = 20;
constexpr double TG_TOL_INCH = 0.0001;
constexpr double TG_TOL_MM = 0.00254;

// ---- Tolerance and error state -------------------------------------------

// The tolerance of every library compare; zero until a caller sets it.
inline double georoundoff = 0.0;

void tg_set_tolerance(double tol);
double tg_get_tolerance();

// The configured default units of measure (20 inch, else millimetre) and the
// standard tolerance they give. Whoever loads the configuration passes its
// units here; routines that must work at the standard tolerance read it.
void tg_set_default_units(int units_code);
double tg_standard_tolerance();

int tg_set_error(int code); // records the low 8 bits, returns them
int16_t tg_get_error();
void tg_set_routine(const char* name); // name of the routine that records
const char* tg_get_routine();

// ---- Tolerance compares (t = georoundoff) ----------------------------------

inline bool parmeq(double a, double b) {
    return std::fabs(a - b) <= georoundoff;
}
inline bool parmne(double a, double b) {
    return std::fabs(a - b) > georoundoff;
}
inline bool parmge(double a, double b) {
    return a >= b - georoundoff;
}
inline bool parmgt(double a, double b) {
    return a > b + georoundoff;
}
inline bool parmle(double a, double b) {
    return a <= b + georoundoff;
}
inline bool parmlt(double a, double b) {
    return a < b - georoundoff;
}
inline bool parmzero(double x) {
    return std::fabs(x) <= georoundoff;
}
inline bool parmnonzero(double x) {
    return std::fabs(x) > georoundoff;
}
inline bool parmpos(double x) {
    return x > georoundoff;
}
inline bool parmneg(double x) {
    return x < -georoundoff;
}

// Ties within tolerance keep b.
inline double tolmax(double a, double b) {
    return a > b + georoundoff ? a : b;
}
inline double tolmin(double a, double b) {
    return a < b - georoundoff ? a : b;
}

inline void snap_zero(double* x) {
    if (std::fabs(*x) <= georoundoff) *x = 0.0;
}

// Guarded division: 0 for a divisor within tolerance of zero.
inline double recip_tol(double x) {
    return std::fabs(x) <= georoundoff ? 0.0 : 1.0 / x;
}

inline double sumsq(double x, double y) {
    return x * x + y * y;
}
inline double rad2deg(double x) {
    return x * TG_RAD_TO_DEG;
}
inline double deg2rad(double x) {
    return x * TG_DEG_TO_RAD;
}

// ---- Record fillers -----------------------------------------------------------

void tg_make_pnt(double x, double y, tg_pnt* pnt);
void tg_make_pnt3d(double x, double y, double z, tg_pnt3d* pnt);
void tg_make_segment(double x1, double y1, double x2, double y2, tg_ls* ls);
void tg_make_circle(double cx, double cy, double r, tg_circle* circle);
void tg_make_arc(double cx, double cy, double r, int8_t unit, double start, double end,
                 tg_arc* arc);
// Arguments in the order x0, dx, y0, dy.
void tg_make_ple(double x0, double dx, double y0, double dy, tg_ple* ple);

// ---- Allocation ---------------------------------------------------------------

// A character array of `size` bytes with its first byte 0, released with
// free(). Ends the process through tg_memory_abort when memory runs out.
char* tg_create_char_array(int16_t size);
[[noreturn]] void tg_memory_abort(const char* routine);

#include "zph10/geometry/circles.h"
#include "zph10/geometry/cncxint.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/geometry/triangles.h"

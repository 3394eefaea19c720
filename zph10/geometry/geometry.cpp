/*
 * Holds the library's shared state (tolerance, last error, routine name, default units) and fills
 * records that the caller owns. Setting the default units leaves the tolerance in force unchanged:
 * tg_standard_tolerance only derives a value from them, which takes effect once it is installed as
 * the current tolerance.
 */
#include "zph10/geometry/geometry.h"

#include <cstdio>
#include <cstdlib>

namespace {

uint8_t last_error = 0;
const char* last_routine = "";
int default_units = 0;

} // namespace

void tg_set_tolerance(double tol) {
    georoundoff = tol;
}

double tg_get_tolerance() {
    return georoundoff;
}

void tg_set_default_units(int units_code) {
    default_units = units_code;
}

double tg_standard_tolerance() {
    // Any code other than TG_UNITS_INCH, including the initial 0, gives the millimetre value.
    return default_units == TG_UNITS_INCH ? TG_TOL_INCH : TG_TOL_MM;
}

int tg_set_error(int code) {
    // Only the low byte survives: 258 is recorded and returned as 2. Returning it lets a routine
    // record and report an error in one statement.
    last_error = static_cast<uint8_t>(code & 0xFF);
    return last_error;
}

int16_t tg_get_error() {
    return last_error;
}

void tg_set_routine(const char* name) {
    // Only the pointer is kept, so the name must outlive its use, as a string literal does. Null
    // becomes an empty string, so tg_get_routine never returns null.
    last_routine = name ? name : "";
}

const char* tg_get_routine() {
    return last_routine;
}

void tg_make_pnt(double x, double y, tg_pnt* pnt) {
    *pnt = {x, y};
}

void tg_make_pnt3d(double x, double y, double z, tg_pnt3d* pnt) {
    *pnt = {x, y, z};
}

void tg_make_segment(double x1, double y1, double x2, double y2, tg_ls* ls) {
    *ls = {{x1, y1}, {x2, y2}};
}

void tg_make_circle(double cx, double cy, double r, tg_circle* circle) {
    *circle = {cx, cy, r};
}

void tg_make_arc(double cx, double cy, double r, int8_t unit, double start, double end,
                 tg_arc* arc) {
    arc->cx = cx;
    arc->cy = cy;
    arc->r = r;
    arc->unit = unit; // sign-extended
    arc->start_angle = start;
    arc->end_angle = end;
}

void tg_make_ple(double x0, double dx, double y0, double dy, tg_ple* ple) {
    *ple = {x0, y0, dx, dy};
}

char* tg_create_char_array(int16_t size) {
    // A negative size cannot be allocated; a zero size still needs the byte
    // that is cleared.
    char* p = nullptr;
    if (size >= 0) p = static_cast<char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    // tg_memory_abort does not return, so p is valid at the write below.
    if (!p) tg_memory_abort("tg_create_char_array");
    p[0] = 0;
    return p;
}

void tg_memory_abort(const char* routine) {
    static const char STARS[] = "***********************************\n";
    std::fputs(STARS, stdout);
    std::fputs("Memory Allocation Error      \n\n", stdout);
    std::printf("Aborted Program in Routine: %s\n\n", routine ? routine : "");
    std::fputs(STARS, stdout);
    std::fflush(stdout);
    std::exit(1);
}

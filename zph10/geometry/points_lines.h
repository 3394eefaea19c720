// Points, directions, pseudo-angles and straight lines.
//
// Angle unit codes differ by routine:
//   pntangle mode:         0 pseudo-angle, 1 degrees, 2 radians
//   pntangledist unit:     0 degrees, 1 radians, 2 pseudo-angle
//   pseudo_to_angle unit:  0 degrees, 1 radians
// The pseudo-angle of a direction in quadrant q (0..3) is
// q + tan((theta - 90deg*q) / 2): monotonic in [0, 4), exact on the axes.
#pragma once

#include "zph10/geometry/geometry.h"

// ---- Points -------------------------------------------------------------------

double distpntpnt(const tg_pnt* p, const tg_pnt* q);
double distpnt3d(const tg_pnt3d* p, const tg_pnt3d* q);
void midpnt(const tg_pnt* p, const tg_pnt* q, tg_pnt* m);
bool pnteq(const tg_pnt* p, const tg_pnt* q);
bool pntinbox_ls(const tg_ls* ls, const tg_pnt* p);
bool pntinbox_or_eq_ls(const tg_ls* ls, const tg_pnt* p);
bool pntonseg(const tg_ls* ls, const tg_pnt* p);
// q = p moved by distance in direction angle; returns the error code.
int pntangledist(int unit, const tg_pnt* p, double distance, double angle, tg_pnt* q);

// ---- Angles -------------------------------------------------------------------

double pntangle(int mode, const tg_pnt* centre, const tg_pnt* p);
double pseudo_to_angle(int unit, double p);
double halftan(double t);
int quadrant(int form, const tg_pnt* v);
double atan2deg(double x, double y);
double asindeg(double s);
double acosdeg(double c);

// ---- Lines ----------------------------------------------------------------------

int lineeq_ile(const tg_pnt* p1, const tg_pnt* p2, tg_ile* ile);
int lineeq_ple(const tg_pnt* p1, const tg_pnt* p2, tg_ple* ple);
int lineequation(int mode, const tg_pnt* p1, const tg_pnt* p2, tg_ile* ile, tg_ple* ple);
void lineeq_dir_ile(const tg_pnt* direction, const tg_pnt* p, tg_ile* ile);
int normal_PLE(tg_ple* ple);
void tg_set_normalize();
double ile_x_at_y(const tg_ile* ile, double y);
double ile_y_at_x(const tg_ile* ile, double x);
int slope(const tg_ls* ls, double* m);
double distpntln_ls(const tg_pnt* p, const tg_ls* ls);
// Whether two directions of lengths len1 and len2 with the cross product
// `cross` are parallel within the tolerance: the longer one's end leaves the
// other's direction by no more than it (a length against a length, however
// long the lines are).
bool tg_parallel(double cross, double len1, double len2);
int intlines_ile(const tg_ile* l1, const tg_ile* l2, tg_pnt* p);
bool intlines_ple(const tg_ple* l1, const tg_ple* l2, tg_pnt* p);
bool intsegments(const tg_ls* s1, const tg_ls* s2, tg_pnt* p);
// status: 0 found, 1 parallel, 2 the lines cross outside a segment.
int intsegments_status(const tg_ls* s1, const tg_ls* s2, tg_pnt* p, int* status);

// Slope value given to vertical and point segments.
constexpr double TG_SLOPE_INFINITE = 1.7e200;

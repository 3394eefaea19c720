// Circles, arcs and tangency constructions.
//
// An arc record carries no direction of travel: it spans the angular
// interval between its start and end angles. Routines that build arcs put the
// start angle at the first point they are given (radians, unit 0).
// Counts are 16-bit; only the solutions counted are written.
#pragma once

#include "zph10/geometry/geometry.h"

#include <cstdint>

// Bounding box of an arc.
struct tg_box {
    double xmin, ymin, xmax, ymax;
};

// ---- Arcs ---------------------------------------------------------------------

int tg_arc_3pnts(const tg_pnt* p1, const tg_pnt* p2, const tg_pnt* p3, tg_arc* arc);
void tg_arc_sce(const tg_pnt* start, const tg_pnt* centre, const tg_pnt* end, tg_arc* arc);
// The arc of `radius` whose centre lies left of the chord start -> end.
int tg_arc_ser(const tg_pnt* start, const tg_pnt* end, double radius, tg_arc* arc);
void arcpnts(const tg_arc* arc, tg_pnt* start, tg_pnt* end);
// Box of the counterclockwise arc from start to end on the circle.
void arcextents(const tg_circle* circle, const tg_pnt* start, const tg_pnt* end, tg_box* box);
double distpntarcend(const tg_arc* arc, const tg_pnt* p);
double distpntarc(const tg_arc* arc, const tg_pnt* p);

// ---- Circles --------------------------------------------------------------------

int cpradcircle(tg_circle_eq* circle);
void intcircles(const tg_circle* c1, const tg_circle* c2, tg_pnt* p1, tg_pnt* p2, int16_t* count);
// mode 0: segment and centre/radius, 1: segment and general equation,
// 2: parametric line and centre/radius, 3: parametric line and equation.
bool intcircleline(int mode, const tg_circle_eq* circle, const tg_ls* ls, const tg_ple* ple,
                   tg_pnt* p1, tg_pnt* p2, int16_t* count);
bool intcircleln_ple(const tg_circle* circle, const tg_ple* ple, tg_pnt* p1, tg_pnt* p2,
                     int16_t* count);
bool intcircleln_ls(const tg_circle* circle, const tg_ls* ls, tg_pnt* p1, tg_pnt* p2,
                    int16_t* count);

// ---- Tangency -------------------------------------------------------------------

// c1 left of both lines, c2 left of ls1 and right of ls2, c3 right of both,
// c4 right of ls1 and left of ls2 (sides seen along each segment).
int circlestan2lines(const tg_ls* ls1, const tg_ls* ls2, double radius, int16_t* count,
                     tg_circle* c1, tg_circle* c2, tg_circle* c3, tg_circle* c4);
// mode 0 touching both from outside, 1 enclosing both.
int circletan2circles(int mode, const tg_circle* c1, const tg_circle* c2, double radius,
                      tg_circle* o1, tg_circle* o2, int16_t* count);
// mode 1, 2 on the side of the line where the circle's centre lies, 3, 4 on
// the other side; 1, 3 touch the circle from outside, 2, 4 enclose it.
int circletanlncircle(int mode, const tg_ls* ls, const tg_circle* circle, double radius,
                      int16_t* count, tg_circle* o1, tg_circle* o2);
// Common tangents as segments between their touching points: two outer
// tangents (left, right of the direction between the centres), then the two
// inner ones.
int linestan2circles(const tg_circle* c1, const tg_circle* c2, int16_t* count, tg_ls* t1, tg_ls* t2,
                     tg_ls* t3, tg_ls* t4);
// Tangents from p, each as the segment from p to its touching point.
int tanpntcircle(const tg_circle* circle, const tg_pnt* p, tg_ls* t1, tg_ls* t2, int16_t* count);

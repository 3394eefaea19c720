// Connecting radius: the tangent fillet arc that rounds the corner between a
// Linear or Arc and the next one in the XY plane, for line-line, line-arc,
// arc-line and arc-arc corners; the angle of a direction and the test
// whether an angle lies on an arc's sweep.
//
// Arcs are given by centre, radius and direction (2 clockwise, 3
// counterclockwise). Every fillet routine returns 0 with the fillet's
// direction, first tangent point (on the first element), centre and second
// tangent point; -1 when an element has zero length or no fillet of the
// radius touches both elements within their extents; -2 when no fillet is
// needed (no corner, or tangent points within 0.003 of each other), with all
// three points the corner and direction 2.
#pragma once

#include "zph10/geometry/geometry.h"

struct vm_fillet {
    int direction;
    tg_pnt t1, centre, t2;
};

// Corner P2 between the lines P1-P2 and P2-P3; tolerance 0 means 0.003 for
// the final coincidence test.
int fillet_between_lines(const tg_pnt& p1, const tg_pnt& p2, const tg_pnt& p3, double radius,
                         double tolerance, vm_fillet* out);
// The line P1-P2 followed by an arc that starts at P2.
int vm_fillet_line_arc(const tg_pnt& p1, const tg_pnt& p2, const tg_pnt& arc_end,
                       const tg_pnt& arc_centre, double arc_radius, int arc_direction,
                       double radius, vm_fillet* out);
// An arc ending at P2 followed by the line P2-line_end.
int vm_fillet_arc_line(const tg_pnt& arc_start, const tg_pnt& p2, const tg_pnt& arc_centre,
                       double arc_radius, int arc_direction, const tg_pnt& line_end,
                       double radius, vm_fillet* out);
// An arc ending at P2 followed by an arc starting there.
int vm_fillet_arc_arc(const tg_pnt& arc1_start, const tg_pnt& p2, const tg_pnt& centre1,
                      int direction1, const tg_pnt& arc2_end, const tg_pnt& centre2,
                      double radius2, int direction2, double radius, vm_fillet* out);

// Angle of the direction from -> to: mode 1 degrees in [0, 360), mode 2
// radians in [0, 2 pi); 0 when the points coincide.
double vm_point_angle(int mode, const tg_pnt& from, const tg_pnt& to);
// True when angle lies on the sweep start -> end in the direction, ends
// included (degrees).
bool vm_angle_on_arc(double start_angle, double end_angle, double angle, int direction);

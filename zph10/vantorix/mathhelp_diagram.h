// Math help's diagrams: the current calculator's geometry (or a fixed
// example while it has no solution) drawn into a box of the screen.
#pragma once

#include "zph10/geometry/geometry.h"

struct mh_transform {
    double scale = 1, x0 = 0, y0 = 0;
    int h = 0;
};

// Fits the world box into the screen box with a 10 per cent margin; an
// extent of no size is widened so that the scale stays finite.
mh_transform mh_fit(double xmin, double ymin, double xmax, double ymax, int left, int top, int right, int bottom);
int mh_sx(const mh_transform& t, double x);
int mh_sy(const mh_transform& t, double y);
// Draws the page's diagram into the box (design units of the current
// viewport); true when the operator's values were drawn.
bool mh_draw_diagram(int page, int left, int top, int right, int bottom);
// The right-angle mark at A of triangle ABC: the points p1 on AB and p2 on
// AC at the mark's size from A and the square's far corner q; false for a
// degenerate triangle.
bool mh_right_angle_mark(const tg_pnt& a, const tg_pnt& b, const tg_pnt& c, tg_pnt* p1, tg_pnt* q, tg_pnt* p2);
// Pixel offset of a triangle vertex's label from the vertex (the label's
// top left): left of the box's leftmost vertices, right of the rightmost,
// above the highest and below the lowest.
void mh_label_offset(double x, double y, double xmin, double ymin, double xmax, double ymax, int* dx, int* dy);

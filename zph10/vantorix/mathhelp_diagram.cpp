/*
 * Draws the diagram of one math help page into a pixel rectangle. mh_draw_diagram has build fill a
 * scene in world units, from the page's own values when enough of them are known and from a
 * built-in example otherwise. It then measures the scene's box, lets mh_fit choose scale and
 * origin, and paints circles, lines, dots, texts and markers in that order. The scene must be
 * complete before the fit, because its lines and markers can widen the box. The flag build returns
 * also picks the colours and is handed back to the caller.
 */
#include "zph10/vantorix/mathhelp_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"
#include "zph10/vantorix/mathhelp_data.h"

namespace {

// Screen coordinates stay well inside the integer range.
int clamp_int(double v) {
    // Infinity and NaN become 0, and the rest is limited before the cast, because converting a
    // double outside the range of int is undefined in C++.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -1e6, 1e6));
}

// What a diagram draws, in world units. Colours by role: the geometry
// colour (ink for the operator's values, the example colour otherwise), the
// result colour, and the example colour for construction lines.
enum role_t { GEOMETRY, RESULT, CONSTRUCTION };

struct circle_t {
    double x, y, r;
    role_t role;
};
struct point_t {
    double x, y;
    // Null when the point carries no name; a number of 0 means the label is drawn without a digit.
    const char* label;
    int number;
};
struct line_t {
    double x1, y1, x2, y2;
    role_t role;
};
// A text beside a world point, moved by pixels; justify -1 puts its left
// edge there, 0 its middle, 1 its right edge. min_length: drawn only when
// that world length covers at least 16 pixels (the "r" of a radius).
struct text_t {
    double x, y;
    const char* text;
    int dx, dy;
    int justify;
    double min_length;
};

// A circle's outline as a polygon of short chords in the pen's colour
// (the canvas's ellipse would fill it).
void outline_circle(int x, int y, double r, TColor c) {
    r = std::min(r, 1e5);
    // About one chord per pixel of radius: a marker of radius 2 still gets 16 chords, and a huge
    // circle stops at 720.
    const int n = std::clamp(static_cast<int>(r), 16, 720);
    int px = x + clamp_int(r), py = y;
    for (int i = 1; i <= n; ++i) {
        const double a = 2 * M_PI * i / n;
        // The sine is subtracted because screen y grows downwards. The last step, i equal to n,
        // comes back to the starting angle and closes the outline.
        const int qx = x + clamp_int(r * std::cos(a)), qy = y - clamp_int(r * std::sin(a));
        gr_line_color(px, py, qx, qy, c);
        px = qx;
        py = qy;
    }
}

struct scene {
    std::vector<circle_t> circles;
    std::vector<line_t> lines;
    std::vector<point_t> dots;    // filled dots of radius 2 in the geometry colour
    std::vector<point_t> markers; // result points (mh_point_marker)
    std::vector<text_t> texts;
    // The point of a triangle's labels: their offsets come from the box.
    bool triangle = false;
};

double v(int row) {
    return mh_value[row];
}
bool k(int row) {
    return mh_known(row);
}

// A circle's centre, its label below it, the radius line straight up and
// its "r" beside the line's middle.
void circle_details(scene* s, const circle_t& c, const char* label, bool dot) {
    if (dot) s->dots.push_back({c.x, c.y, nullptr, 0});
    s->lines.push_back({c.x, c.y, c.x, c.y + c.r, CONSTRUCTION});
    s->texts.push_back({c.x, c.y, label, 0, 5, 0, 0});
    // The shortest length is half the radius, so the letter appears once the radius covers 32
    // pixels.
    s->texts.push_back({c.x, c.y + c.r / 2, "r", 3, 0, -1, c.r / 2});
}

// The extension of segment a-b to a point p on its line that lies beyond
// it: from the nearer end to p (none when p lies on the segment).
void extension(scene* s, double ax, double ay, double bx, double by, double px, double py) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return;
    // The position of p along the segment, 0 at a and 1 at b. For a segment from (0,0) to (4,0)
    // and p at (6,0) it is 24 / 16 = 1.5, so the extra line runs from b to p.
    const double t = ((px - ax) * dx + (py - ay) * dy) / len2;
    if (t < 0) s->lines.push_back({ax, ay, px, py, RESULT});
    if (t > 1) s->lines.push_back({bx, by, px, py, RESULT});
}

// The page's own geometry when it is complete, else its example.
bool build(int page, scene* s) {
    switch (page) {
    case 2:
    case 3: {
        const int b = page * 100;
        // Only the six coordinates count; the angle rows between them are not needed. If one
        // coordinate is unknown the whole example is drawn, never a mixture of both.
        const bool real = k(b) && k(b + 1) && k(b + 3) && k(b + 4) && k(b + 6) && k(b + 7);
        const double ax = real ? v(b) : 0, ay = real ? v(b + 1) : 0;
        const double bx = real ? v(b + 3) : page == 2 ? 0 : 5, by = real ? v(b + 4) : 10;
        const double cx = real ? v(b + 6) : page == 2 ? 8 : 10, cy = real ? v(b + 7) : 0;
        s->triangle = true;
        s->lines = {{ax, ay, bx, by, GEOMETRY}, {bx, by, cx, cy, GEOMETRY}, {ax, ay, cx, cy, GEOMETRY}};
        s->dots = {{ax, ay, "A", 0}, {bx, by, "B", 0}, {cx, cy, "C", 0}};
        tg_pnt p1, q, p2;
        if (page == 2 && mh_right_angle_mark({ax, ay}, {bx, by}, {cx, cy}, &p1, &q, &p2)) {
            s->lines.push_back({p1.x, p1.y, q.x, q.y, CONSTRUCTION});
            s->lines.push_back({p2.x, p2.y, q.x, q.y, CONSTRUCTION});
        }
        return real;
    }
    case 4: {
        // The tangent point is a result, so a solution must exist as well; typed values alone
        // still show the example.
        const bool real = mh_solution_count[4] > 0 && k(405);
        const circle_t c = real ? circle_t{v(400), v(401), v(402), GEOMETRY} : circle_t{0, 0, 2, GEOMETRY};
        const double px = real ? v(403) : 1, py = real ? v(404) : 5;
        double tx = real ? v(405) : 0, ty = real ? v(406) : 0;
        if (!real) {
            tg_circle tc{c.x, c.y, c.r};
            tg_pnt p{px, py};
            tg_ls t1, t2;
            int16_t n = 0;
            // The example has no stored result, so its tangent point is computed here from the
            // circle and the point (1,5).
            tanpntcircle(&tc, &p, &t1, &t2, &n);
            tx = t1.end.x, ty = t1.end.y;
        }
        s->circles = {c};
        s->dots = {{px, py, nullptr, 0}};
        s->lines = {{px, py, tx, ty, RESULT}};
        s->markers = {{tx, ty, "T", 1}};
        if (real) {
            circle_details(s, c, "C1", true);
            // "LP" on the side of the line point away from the middle.
            s->texts.push_back({px, py, "LP", px > 0 ? -5 : 5, -6, px > 0 ? 1 : -1, 0});
        }
        return real;
    }
    case 5:
    case 6:
    case 10: {
        const int b = page * 100;
        // Page 10 needs just its two circles, which can be drawn even when they do not meet. Pages
        // 5 and 6 wait for a solution.
        const bool real = page == 10 ? (k(1000) && k(1001) && k(1002) && k(1003) && k(1004) && k(1005))
                                     : mh_solution_count[page] > 0;
        const circle_t ex1 = page == 10 ? circle_t{0, 0, 2.25, GEOMETRY} : circle_t{0, 0, 2, GEOMETRY};
        const circle_t ex2 = page == 5   ? circle_t{3, 0, 1, GEOMETRY}
                             : page == 6 ? circle_t{3, -2, 1, GEOMETRY}
                                         : circle_t{3, 2, 1.675, GEOMETRY};
        const circle_t c1 = real ? circle_t{v(b), v(b + 1), v(b + 2), GEOMETRY} : ex1;
        const circle_t c2 = real ? circle_t{v(b + 3), v(b + 4), v(b + 5), GEOMETRY} : ex2;
        s->circles = {c1, c2};
        tg_circle t1{c1.x, c1.y, c1.r}, t2{c2.x, c2.y, c2.r};
        if (page == 6) {
            tg_ls l[4];
            int16_t n = 0;
            linestan2circles(&t1, &t2, &n, &l[0], &l[1], &l[2], &l[3]);
            // The tangents are computed afresh, so the chosen index is held to the number found
            // now: index 3 with two tangents shows the second one.
            const int i = real ? std::min<int>(mh_solution_index[6], n - 1) : 0;
            if (n > 0) {
                s->lines.push_back({l[i].start.x, l[i].start.y, l[i].end.x, l[i].end.y, RESULT});
                s->markers.push_back({l[i].start.x, l[i].start.y, "T", 1});
                s->markers.push_back({l[i].end.x, l[i].end.y, "T", 2});
            }
        } else {
            tg_pnt p1, p2;
            int16_t n = 0;
            intcircles(&t1, &t2, &p1, &p2, &n);
            // The example circles of page 5 have radii 2 and 1 with centres 3 apart, so they touch
            // in one point. That page marks the first point only, while page 10 marks both
            // crossings.
            const char* label = page == 5 ? "T" : "I";
            if (n > 0) s->markers.push_back({p1.x, p1.y, label, 1});
            if (n > 1 && page == 10) s->markers.push_back({p2.x, p2.y, label, 2});
        }
        if (real) {
            circle_details(s, c1, "C1", page != 5);
            circle_details(s, c2, "C2", page != 5);
        }
        return real;
    }
    case 7: {
        const bool real = mh_solution_count[7] > 0 && k(711);
        const circle_t c1 = real ? circle_t{v(700), v(701), v(702), GEOMETRY} : circle_t{0, 0, 1.25, GEOMETRY};
        const circle_t c2 = real ? circle_t{v(703), v(704), v(705), GEOMETRY} : circle_t{4, 0, 0.675, GEOMETRY};
        // These numbers remain only if the example's tangent circle cannot be computed below.
        circle_t c3{2, 2.5, 3.0, RESULT};
        if (real) {
            c3 = {v(711), v(712), v(706), RESULT};
        } else {
            tg_circle t1{c1.x, c1.y, c1.r}, t2{c2.x, c2.y, c2.r}, o1, o2;
            int16_t n = 0;
            circletan2circles(0, &t1, &t2, 3.0, &o1, &o2, &n);
            if (n > 0) c3 = {o1.cx, o1.cy, o1.r, RESULT};
        }
        s->circles = {c1, c2, c3};
        // The touching points are found by intersecting the third circle with each given circle;
        // the first point found is marked T1 on circle 1 and T2 on circle 2.
        for (int i = 0; i < 2; ++i) {
            const circle_t& o = i ? c2 : c1;
            tg_circle a{c3.x, c3.y, c3.r}, b{o.x, o.y, o.r};
            tg_pnt p1, p2;
            int16_t n = 0;
            intcircles(&a, &b, &p1, &p2, &n);
            if (n > 0) s->markers.push_back({p1.x, p1.y, "T", i + 1});
        }
        if (real) {
            circle_details(s, c1, "C1", false);
            circle_details(s, c2, "C2", false);
        }
        return real;
    }
    case 8: {
        bool real = true;
        // The angle rows 804 and 809 are left out, since four end points are enough to draw both
        // lines.
        for (int r : {800, 801, 802, 803, 805, 806, 807, 808})
            real = real && k(r);
        const double l1[4] = {real ? v(800) : 2.3, real ? v(801) : 2.5, real ? v(802) : -6.2, real ? v(803) : -1.4};
        const double l2[4] = {real ? v(805) : -6, real ? v(806) : 4, real ? v(807) : 5, real ? v(808) : -4};
        s->lines = {{l1[0], l1[1], l1[2], l1[3], GEOMETRY}, {l2[0], l2[1], l2[2], l2[3], GEOMETRY}};
        s->dots = {{l1[0], l1[1], nullptr, 0}, {l1[2], l1[3], nullptr, 0}, {l2[0], l2[1], nullptr, 0},
                   {l2[2], l2[3], nullptr, 0}};
        // The names follow the order of s->dots just above, which the loop uses by index; change
        // both together.
        const char* names[4] = {"L1P1", "L1P2", "L2P1", "L2P2"};
        for (int i = 0; i < 4; ++i)
            s->texts.push_back({s->dots[i].x, s->dots[i].y, names[i], 6, -14, -1, 0});
        tg_ile e1, e2;
        tg_pnt a{l1[0], l1[1]}, b{l1[2], l1[3]}, c{l2[0], l2[1]}, d{l2[2], l2[3]}, p;
        // Without a single crossing, as with parallel lines, the two segments are drawn with
        // neither marker nor extension.
        if (lineeq_ile(&a, &b, &e1) == 0 && lineeq_ile(&c, &d, &e2) == 0 && intlines_ile(&e1, &e2, &p) == 1) {
            // Segments that do not reach the crossing are drawn on to it.
            extension(s, l1[0], l1[1], l1[2], l1[3], p.x, p.y);
            extension(s, l2[0], l2[1], l2[2], l2[3], p.x, p.y);
            s->markers.push_back({p.x, p.y, "I", 0});
        }
        return real;
    }
    case 9: {
        const bool real = k(900) && k(901) && k(902) && k(903) && k(904) && k(905) && k(906);
        const circle_t c = real ? circle_t{v(900), v(901), v(902), GEOMETRY} : circle_t{0, 0, 2.25, GEOMETRY};
        const double l[4] = {real ? v(903) : 2.3, real ? v(904) : 2.5, real ? v(905) : -6.2, real ? v(906) : -1.4};
        s->circles = {c};
        s->lines = {{l[0], l[1], l[2], l[3], GEOMETRY}};
        tg_circle tc{c.x, c.y, c.r};
        tg_ls ls{{l[0], l[1]}, {l[2], l[3]}};
        tg_pnt p1, p2;
        int16_t n = 0;
        intcircleln_ls(&tc, &ls, &p1, &p2, &n);
        if (n > 0) s->markers.push_back({p1.x, p1.y, "I", 1});
        if (n > 1) s->markers.push_back({p2.x, p2.y, "I", 2});
        if (real) {
            circle_details(s, c, "C1", true);
            s->dots.push_back({l[0], l[1], nullptr, 0});
            s->dots.push_back({l[2], l[3], nullptr, 0});
            s->texts.push_back({l[0], l[1], "P1", 6, -14, -1, 0});
            s->texts.push_back({l[2], l[3], "P2", 6, -14, -1, 0});
            // Each crossing is tested on its own, since one may lie on the segment and the other
            // beyond its end.
            if (n > 0) extension(s, l[0], l[1], l[2], l[3], p1.x, p1.y);
            if (n > 1) extension(s, l[0], l[1], l[2], l[3], p2.x, p2.y);
        }
        return real;
    }
    // The scene stays empty here, which mh_draw_diagram recognises by its untouched box.
    default: return false;
    }
}

} // namespace

mh_transform mh_fit(double xmin, double ymin, double xmax, double ymax, int left, int top, int right, int bottom) {
    mh_transform t;
    // Five pixels are kept free on each side; mh_draw_diagram adds the same five to its origin, so
    // the two numbers belong together.
    const double w = right - left - 10, h = bottom - top - 10;
    t.h = bottom - top - 10;
    // A box of no size in one direction (a point, a level line) is fitted
    // by the other direction; with no size at all, one unit around it.
    double dx = xmax - xmin, dy = ymax - ymin;
    if (!(dx > 0) && !(dy > 0)) {
        xmin -= 0.5, xmax += 0.5, ymin -= 0.5, ymax += 0.5;
        dx = dy = 1;
    }
    // A direction without size gets an infinite scale, so the minimum picks the other one.
    double sx = dx > 0 ? w / dx : INFINITY, sy = dy > 0 ? h / dy : INFINITY;
    // One scale serves both directions, so circles stay round. A box 8 wide and 10 high in 200 by
    // 200 usable pixels gives 25 and 20; the smaller, times 0.9, is 18.
    t.scale = 0.9 * std::min(sx, sy);
    // A rectangle too small for its margins would give a scale of zero or less, which must not
    // reach the divisions below.
    if (!std::isfinite(t.scale) || t.scale <= 0) t.scale = 1;
    // The spare width is split evenly to centre the box. In the same case 200 / 18 is about 11.11,
    // so x0 is about -1.56 and the box starts some 28 pixels from the left.
    t.x0 = xmin - (w / t.scale - dx) / 2;
    t.y0 = ymin - (h / t.scale - dy) / 2;
    return t;
}

int mh_sx(const mh_transform& t, double x) {
    return clamp_int((x - t.x0) * t.scale);
}

int mh_sy(const mh_transform& t, double y) {
    // World y grows upwards and screen y downwards, so the result is measured from the bottom of
    // the usable height.
    return clamp_int(t.h - (y - t.y0) * t.scale);
}

bool mh_right_angle_mark(const tg_pnt& a, const tg_pnt& b, const tg_pnt& c, tg_pnt* p1, tg_pnt* q, tg_pnt* p2) {
    const double ab = std::hypot(b.x - a.x, b.y - a.y), ac = std::hypot(c.x - a.x, c.y - a.y);
    // For the example triangle AB is 10 and AC is 8, so the size is the smaller of 4 and 1. The
    // mark then has its corners at (0,1), (1,1) and (1,0).
    const double size = std::min(0.5 * ac, 0.1 * std::max(ab, ac));
    // A positive size also proves that AC is not zero, so both divisions below are defined.
    if (!(size > 0) || !(ab > 0) || !std::isfinite(size)) return false;
    // The points at that distance from A on AB and AC; lines through each
    // parallel to the other side meet at the square's far corner.
    *p1 = {a.x + size * (b.x - a.x) / ab, a.y + size * (b.y - a.y) / ab};
    *p2 = {a.x + size * (c.x - a.x) / ac, a.y + size * (c.y - a.y) / ac};
    *q = {p1->x + p2->x - a.x, p1->y + p2->y - a.y};
    return true;
}

void mh_label_offset(double x, double y, double xmin, double ymin, double xmax, double ymax, int* dx, int* dy) {
    // The named object lives until the function returns, so it covers all four comparisons below.
    const tg_tolerance_scope half(mh_half_unit_tolerance());
    *dx = 0;
    *dy = 0;
    // Each box edge the point lies on pushes the label outwards, and the shifts add up. A vertex
    // at the lower left gets -12 and 2; one on no edge keeps 0 and 0.
    if (parmeq(x, xmin)) *dx += -12;
    if (parmeq(x, xmax)) *dx += 8;
    if (parmeq(y, ymin)) *dy += 2;
    if (parmeq(y, ymax)) *dy += -16;
}

bool mh_draw_diagram(int page, int left, int top, int right, int bottom) {
    scene s;
    const bool real = build(page, &s);
    // The box starts inside out, so the first point sets all four sides.
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    auto grow = [&](double x, double y) {
        xmin = std::min(xmin, x), ymin = std::min(ymin, y), xmax = std::max(xmax, x), ymax = std::max(ymax, y);
    };
    for (const circle_t& c : s.circles)
        grow(c.x - c.r, c.y - c.r), grow(c.x + c.r, c.y + c.r);
    for (const point_t& p : s.dots)
        grow(p.x, p.y);
    for (const point_t& p : s.markers)
        grow(p.x, p.y);
    for (const line_t& l : s.lines)
        grow(l.x1, l.y1), grow(l.x2, l.y2);
    // Nothing was added to the box: the page has no diagram, and the rectangle is left unpainted.
    if (xmin > xmax) return false;
    const mh_transform t = mh_fit(xmin, ymin, xmax, ymax, left, top, right, bottom);
    const TColor bg = scr_colors[33], ink = scr_colors[34], example = scr_colors[35];
    // In an example the roles swap: the result takes the ink and the geometry the paler role of
    // example colour, so the answer stands out from sample values.
    const TColor result = real ? scr_colors[37] : ink, outline = scr_colors[38];
    const TColor geometry = real ? ink : example;
    auto colour = [&](role_t r) { return r == RESULT ? result : r == CONSTRUCTION ? example : geometry; };
    // The drawing primitives draw in the pen's colour.
    auto pen = [](TColor c) {
        SetDrawColor(c);
        SetFillColor(c);
    };
    pen(bg);
    // The background must come first, as it covers the whole rectangle.
    gr_rect_color(left, top, right, bottom, bg, 1);
    const int ox = left + 5, oy = top + 5;
    auto sx = [&](double x) { return ox + mh_sx(t, x); };
    auto sy = [&](double y) { return oy + mh_sy(t, y); };
    for (const circle_t& c : s.circles) {
        pen(colour(c.role));
        outline_circle(sx(c.x), sy(c.y), c.r * t.scale, colour(c.role));
    }
    for (const line_t& l : s.lines) {
        pen(colour(l.role));
        gr_line_color(sx(l.x1), sy(l.y1), sx(l.x2), sy(l.y2), colour(l.role));
    }
    pen(geometry);
    for (const point_t& p : s.dots)
        gr_circle_color(sx(p.x), sy(p.y), 2, geometry, 1);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(geometry, bg);
    auto text_at = [&](const char* text, int x, int y, int justify) {
        pen(geometry);
        mlgt_set_colors(geometry, bg);
        mlgt_set_text_justify(justify, 0);
        mlgt_draw_text(text, x, y, 1);
        mlgt_set_text_justify(-1, 0);
    };
    // Triangle vertices carry their names outside the triangle.
    if (s.triangle)
        for (const point_t& p : s.dots) {
            int dx = 0, dy = 0;
            mh_label_offset(p.x, p.y, xmin, ymin, xmax, ymax, &dx, &dy);
            text_at(p.label, sx(p.x) + dx, sy(p.y) + dy, -1);
        }
    // Texts do not take part in the box, so they never change the scale. With a scale of 18, the r
    // of a circle of radius 2 has 18 pixels and is drawn; at radius 1.5 it has 13.5 and is
    // dropped.
    for (const text_t& x : s.texts)
        if (x.min_length <= 0 || x.min_length * t.scale >= 16) text_at(x.text, sx(x.x) + x.dx, sy(x.y) + x.dy, x.justify);
    // Markers come last so that their filled centres cover the ends of lines and outlines beneath
    // them. Labels and rings appear only with the page's own values; the example gets plain dots.
    for (const point_t& p : s.markers) {
        const int x = sx(p.x), y = sy(p.y);
        if (real) {
            pen(bg);
            gr_circle_color(x, y, 2, bg, 1);
            pen(outline);
            outline_circle(x, y, 2, outline);
            if (p.label) {
                char text[16];
                if (p.number) std::snprintf(text, sizeof text, "%s%d", p.label, p.number);
                else std::snprintf(text, sizeof text, "%s", p.label);
                text_at(text, x + 10, y - 5, -1);
            }
        } else {
            pen(ink);
            gr_circle_color(x, y, 2, ink, 1);
        }
    }
    return real;
}

#include "zph10/vantorix/mathhelp_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "zph10/geometry/geometry.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"
#include "zph10/vantorix/mathhelp_data.h"

namespace {

// Screen coordinates stay well inside the integer range.
int clamp_int(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -1e6, 1e6));
}

struct circle_t {
    double x, y, r;
};
struct point_t {
    double x, y;
    const char* label;
    int number;
};
struct line_t {
    double x1, y1, x2, y2;
    bool result;
};

struct scene {
    std::vector<circle_t> circles;
    std::vector<line_t> lines;
    std::vector<point_t> points;
};

double v(int row) {
    return mh_value[row];
}
bool k(int row) {
    return mh_known(row);
}

// The page's own geometry when it is complete, else its example.
bool build(int page, scene* s) {
    switch (page) {
    case 2:
    case 3: {
        const int b = page * 100;
        const bool real = k(b) && k(b + 1) && k(b + 3) && k(b + 4) && k(b + 6) && k(b + 7);
        const double ax = real ? v(b) : 0, ay = real ? v(b + 1) : 0;
        const double bx = real ? v(b + 3) : page == 2 ? 0 : 5, by = real ? v(b + 4) : 10;
        const double cx = real ? v(b + 6) : page == 2 ? 8 : 10, cy = real ? v(b + 7) : 0;
        s->lines = {{ax, ay, bx, by, false}, {bx, by, cx, cy, false}, {ax, ay, cx, cy, false}};
        s->points = {{ax, ay, "A", 0}, {bx, by, "B", 0}, {cx, cy, "C", 0}};
        return real;
    }
    case 4: {
        const bool real = mh_solution_count[4] > 0 && k(405);
        const circle_t c = real ? circle_t{v(400), v(401), v(402)} : circle_t{0, 0, 2};
        const double px = real ? v(403) : 1, py = real ? v(404) : 5;
        double tx = real ? v(405) : 0, ty = real ? v(406) : 0;
        if (!real) {
            tg_circle tc{c.x, c.y, c.r};
            tg_pnt p{px, py};
            tg_ls t1, t2;
            int16_t n = 0;
            tanpntcircle(&tc, &p, &t1, &t2, &n);
            tx = t1.end.x, ty = t1.end.y;
        }
        s->circles = {c};
        s->lines = {{px, py, tx, ty, true}};
        s->points = {{px, py, real ? "LP" : nullptr, 0}, {tx, ty, "T", 1}};
        return real;
    }
    case 5:
    case 6:
    case 10: {
        const int b = page * 100;
        const bool real = page == 10 ? (k(1000) && k(1001) && k(1002) && k(1003) && k(1004) && k(1005))
                                     : mh_solution_count[page] > 0;
        const circle_t ex1 = page == 10 ? circle_t{0, 0, 2.25} : circle_t{0, 0, 2};
        const circle_t ex2 = page == 5 ? circle_t{3, 0, 1} : page == 6 ? circle_t{3, -2, 1} : circle_t{3, 2, 1.675};
        const circle_t c1 = real ? circle_t{v(b), v(b + 1), v(b + 2)} : ex1;
        const circle_t c2 = real ? circle_t{v(b + 3), v(b + 4), v(b + 5)} : ex2;
        s->circles = {c1, c2};
        tg_circle t1{c1.x, c1.y, c1.r}, t2{c2.x, c2.y, c2.r};
        if (page == 6) {
            tg_ls l[4];
            int16_t n = 0;
            linestan2circles(&t1, &t2, &n, &l[0], &l[1], &l[2], &l[3]);
            const int i = real ? std::min<int>(mh_solution_index[6], n - 1) : 0;
            if (n > 0) {
                s->lines.push_back({l[i].start.x, l[i].start.y, l[i].end.x, l[i].end.y, true});
                s->points.push_back({l[i].start.x, l[i].start.y, "T", 1});
                s->points.push_back({l[i].end.x, l[i].end.y, "T", 2});
            }
        } else {
            tg_pnt p1, p2;
            int16_t n = 0;
            intcircles(&t1, &t2, &p1, &p2, &n);
            const char* label = page == 5 ? "T" : "I";
            if (n > 0) s->points.push_back({p1.x, p1.y, label, 1});
            if (n > 1 && page == 10) s->points.push_back({p2.x, p2.y, label, 2});
        }
        return real;
    }
    case 7: {
        const bool real = mh_solution_count[7] > 0 && k(711);
        const circle_t c1 = real ? circle_t{v(700), v(701), v(702)} : circle_t{0, 0, 1.25};
        const circle_t c2 = real ? circle_t{v(703), v(704), v(705)} : circle_t{4, 0, 0.675};
        circle_t c3{2, 2.5, 3.0};
        if (real) {
            c3 = {v(711), v(712), v(706)};
        } else {
            tg_circle t1{c1.x, c1.y, c1.r}, t2{c2.x, c2.y, c2.r}, o1, o2;
            int16_t n = 0;
            circletan2circles(0, &t1, &t2, 3.0, &o1, &o2, &n);
            if (n > 0) c3 = {o1.cx, o1.cy, o1.r};
        }
        s->circles = {c1, c2, c3};
        for (int i = 0; i < 2; ++i) {
            const circle_t& o = i ? c2 : c1;
            tg_circle a{c3.x, c3.y, c3.r}, b{o.x, o.y, o.r};
            tg_pnt p1, p2;
            int16_t n = 0;
            intcircles(&a, &b, &p1, &p2, &n);
            if (n > 0) s->points.push_back({p1.x, p1.y, "T", i + 1});
        }
        return real;
    }
    case 8: {
        bool real = true;
        for (int r : {800, 801, 802, 803, 805, 806, 807, 808})
            real = real && k(r);
        const double l1[4] = {real ? v(800) : 2.3, real ? v(801) : 2.5, real ? v(802) : -6.2, real ? v(803) : -1.4};
        const double l2[4] = {real ? v(805) : -6, real ? v(806) : 4, real ? v(807) : 5, real ? v(808) : -4};
        s->lines = {{l1[0], l1[1], l1[2], l1[3], false}, {l2[0], l2[1], l2[2], l2[3], false}};
        s->points = {{l1[0], l1[1], "L1P", 1}, {l1[2], l1[3], "L1P", 2}, {l2[0], l2[1], "L2P", 1},
                     {l2[2], l2[3], "L2P", 2}};
        tg_ile e1, e2;
        tg_pnt a{l1[0], l1[1]}, b{l1[2], l1[3]}, c{l2[0], l2[1]}, d{l2[2], l2[3]}, p;
        if (lineeq_ile(&a, &b, &e1) == 0 && lineeq_ile(&c, &d, &e2) == 0 && intlines_ile(&e1, &e2, &p) == 1)
            s->points.push_back({p.x, p.y, "I", 0});
        return real;
    }
    case 9: {
        const bool real = k(900) && k(901) && k(902) && k(903) && k(904) && k(905) && k(906);
        const circle_t c = real ? circle_t{v(900), v(901), v(902)} : circle_t{0, 0, 2.25};
        const double l[4] = {real ? v(903) : 2.3, real ? v(904) : 2.5, real ? v(905) : -6.2, real ? v(906) : -1.4};
        s->circles = {c};
        s->lines = {{l[0], l[1], l[2], l[3], false}};
        tg_circle tc{c.x, c.y, c.r};
        tg_ls ls{{l[0], l[1]}, {l[2], l[3]}};
        tg_pnt p1, p2;
        int16_t n = 0;
        intcircleln_ls(&tc, &ls, &p1, &p2, &n);
        if (n > 0) s->points.push_back({p1.x, p1.y, "I", 1});
        if (n > 1) s->points.push_back({p2.x, p2.y, "I", 2});
        return real;
    }
    default: return false;
    }
}

} // namespace

mh_transform mh_fit(double xmin, double ymin, double xmax, double ymax, int left, int top, int right, int bottom) {
    mh_transform t;
    const double w = right - left - 10, h = bottom - top - 10;
    t.h = bottom - top - 10;
    // A box of no size in one direction (a point, a level line) is fitted
    // by the other direction; with no size at all, one unit around it.
    double dx = xmax - xmin, dy = ymax - ymin;
    if (!(dx > 0) && !(dy > 0)) {
        xmin -= 0.5, xmax += 0.5, ymin -= 0.5, ymax += 0.5;
        dx = dy = 1;
    }
    double sx = dx > 0 ? w / dx : INFINITY, sy = dy > 0 ? h / dy : INFINITY;
    t.scale = 0.9 * std::min(sx, sy);
    if (!std::isfinite(t.scale) || t.scale <= 0) t.scale = 1;
    t.x0 = xmin - (w / t.scale - dx) / 2;
    t.y0 = ymin - (h / t.scale - dy) / 2;
    return t;
}

int mh_sx(const mh_transform& t, double x) {
    return clamp_int((x - t.x0) * t.scale);
}

int mh_sy(const mh_transform& t, double y) {
    return clamp_int(t.h - (y - t.y0) * t.scale);
}

bool mh_draw_diagram(int page, int left, int top, int right, int bottom) {
    scene s;
    const bool real = build(page, &s);
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    auto grow = [&](double x, double y) {
        xmin = std::min(xmin, x), ymin = std::min(ymin, y), xmax = std::max(xmax, x), ymax = std::max(ymax, y);
    };
    for (const circle_t& c : s.circles)
        grow(c.x - c.r, c.y - c.r), grow(c.x + c.r, c.y + c.r);
    for (const point_t& p : s.points)
        grow(p.x, p.y);
    for (const line_t& l : s.lines)
        grow(l.x1, l.y1), grow(l.x2, l.y2);
    if (xmin > xmax) return false;
    const mh_transform t = mh_fit(xmin, ymin, xmax, ymax, left, top, right, bottom);
    const TColor bg = scr_colors[33], ink = scr_colors[34], example = scr_colors[35];
    const TColor result = real ? scr_colors[37] : ink, outline = scr_colors[38];
    const TColor geometry = real ? ink : example;
    gr_rect_color(left, top, right, bottom, bg, 1);
    const int ox = left + 5, oy = top + 5;
    for (const circle_t& c : s.circles)
        gr_circle_color(ox + mh_sx(t, c.x), oy + mh_sy(t, c.y), clamp_int(c.r * t.scale), geometry, 0);
    for (const line_t& l : s.lines)
        gr_line_color(ox + mh_sx(t, l.x1), oy + mh_sy(t, l.y1), ox + mh_sx(t, l.x2), oy + mh_sy(t, l.y2),
                      l.result ? result : geometry);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(geometry, bg);
    for (const point_t& p : s.points) {
        const int x = ox + mh_sx(t, p.x), y = oy + mh_sy(t, p.y);
        if (real) {
            gr_circle_color(x, y, 2, bg, 1);
            gr_circle_color(x, y, 2, outline, 0);
            if (p.label) {
                char text[16];
                if (p.number) std::snprintf(text, sizeof text, "%s%d", p.label, p.number);
                else std::snprintf(text, sizeof text, "%s", p.label);
                mlgt_draw_text(text, x + 10, y - 5, 1);
            }
        } else {
            gr_circle_color(x, y, 2, ink, 1);
        }
    }
    return real;
}

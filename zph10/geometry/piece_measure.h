// Shapes of lines and arcs as the clearance measures read them, and exact
// distances between them (closed form, no sampling): the ground the wall
// grid, the reach judge and the trimming stand on. Inside the geometry
// library only.
//
// Two pieces that do not cross come nearest either at an end of one of them
// or at a pair of inner points whose joining line is normal to both; for a
// line and an arc that pair lies on the normal through the arc's centre, for
// two arcs on the line through both centres. Measuring those few candidates
// exactly gives the exact distance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "zph10/base/large_pages.h"
#include "zph10/geometry/path_clearance.h"

// A full turn; a distance beyond any measured.
constexpr double TWO_PI = 6.283185307179586476925;
constexpr double FAR_AWAY = std::numeric_limits<double>::max();

struct pc_box {
    double x0, y0, x1, y1;
};

// A piece in the form the measures use: a segment a-b, or an arc of radius r
// round c running counterclockwise from angle a0 through sweep (2 pi for a
// full circle), written from a to b. A long run holds hundreds of
// thousands of these, so what a few operations give back, always the same
// way, is not stored: the span's ends (pc_end0, pc_end1).
struct pc_shape {
    tg_pnt a, b;
    tg_pnt c;
    double r, a0, sweep;
    tg_pnt u0, u1; // arcs: the unit directions of the span's ends from the centre
    pc_box box;
    bool arc;
};

// The ends of the piece: a segment's a and b, an arc's span's ends on its
// circle (counterclockwise first).
inline tg_pnt pc_end0(const pc_shape& s) {
    return s.arc ? tg_pnt{s.c.x + s.r * s.u0.x, s.c.y + s.r * s.u0.y} : s.a;
}
inline tg_pnt pc_end1(const pc_shape& s) {
    return s.arc ? tg_pnt{s.c.x + s.r * s.u1.x, s.c.y + s.r * s.u1.y} : s.b;
}

// The length of (dx, dy). Along an axis it is the other component's size
// (exactly so). Elsewhere the square root of the sum of squares, within an
// ulp or two of hypot and several times as fast (the measures take tens of
// millions); hypot itself where a square would overflow or lose digits
// below the normal range.
inline double pc_hypot(double dx, double dy) {
    if (dx == 0.0) return std::fabs(dy);
    if (dy == 0.0) return std::fabs(dx);
    const double sum = dx * dx + dy * dy;
    if (sum > 1e-290 && sum < 1e290) return std::sqrt(sum);
    return std::hypot(dx, dy);
}

inline double pc_dist(tg_pnt p, tg_pnt q) {
    return pc_hypot(p.x - q.x, p.y - q.y);
}

inline double pc_cross(tg_pnt o, tg_pnt p, tg_pnt q) {
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

// Angle turned counterclockwise from `from` to `to`, in [0, 2 pi). Below
// a turn either way the remainder is the difference itself.
double pc_turn(double from, double to);

// The point of the arc's circle at `angle`.
tg_pnt pc_on_circle(const pc_shape& s, double angle);

// The piece's box: a line's ends, or an arc's box grown to hold its end as
// written, which may lie a rounding off the circle.
pc_box pc_shape_box(const pc_shape& s);

// The piece as the measures read it; an arc of no radius is the point of
// its centre.
pc_shape pc_make_shape(const tg_path_piece& piece);

// Shapes held compactly: each piece's ends and box, and an arc's centre,
// radius, span and the span's directions apart, so that a line takes well
// under half an arc's room; a long run's path and walls hold hundreds of
// thousands. The box is held in floats rounded outward: the measures read
// it only to pass pieces over that lie plainly far, which a box a hair
// larger does as well; the index lays its cells by the exact box
// (exact_box), so that it visits pieces as it would. Read by value, each
// shape comes back as it was put in, its box that hair larger.
struct pc_line_part {
    tg_pnt a, b;
    float x0, y0, x1, y1;
    uint32_t arc; // PC_LINE, PC_POINT_ARC, or the arc's index in `arcs`
};
struct pc_arc_part {
    tg_pnt c;
    double r, a0, sweep;
    tg_pnt u0, u1;
};
constexpr uint32_t PC_LINE = UINT32_MAX;
// An arc of no radius, held as the point of its centre (pc_make_shape).
constexpr uint32_t PC_POINT_ARC = UINT32_MAX - 1;

struct pc_shape_list {
    lp_vector<pc_line_part> items;
    lp_vector<pc_arc_part> arcs;

    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    void reserve(size_t n, size_t n_arcs) {
        items.reserve(n);
        arcs.reserve(n_arcs);
    }
    void push_back(const pc_shape& s) {
        uint32_t arc = PC_LINE;
        if (s.arc) {
            arc = static_cast<uint32_t>(arcs.size());
            arcs.push_back({s.c, s.r, s.a0, s.sweep, s.u0, s.u1});
        } else if (s.c.x != 0.0 || s.c.y != 0.0 || std::signbit(s.c.x) || std::signbit(s.c.y)) {
            arc = PC_POINT_ARC;
        }
        items.push_back({s.a, s.b, tg_float_below(s.box.x0), tg_float_below(s.box.y0), tg_float_above(s.box.x1),
                         tg_float_above(s.box.y1), arc});
    }
    pc_box box(size_t i) const {
        const pc_line_part& l = items[i];
        return {l.x0, l.y0, l.x1, l.y1};
    }
    // The box as pc_make_shape gave it.
    pc_box exact_box(size_t i) const {
        const pc_line_part& l = items[i];
        if (l.arc >= PC_POINT_ARC)
            return {std::min(l.a.x, l.b.x), std::min(l.a.y, l.b.y), std::max(l.a.x, l.b.x), std::max(l.a.y, l.b.y)};
        return pc_shape_box((*this)[i]);
    }
    pc_shape operator[](size_t i) const {
        const pc_line_part& l = items[i];
        pc_shape s{};
        s.a = l.a;
        s.b = l.b;
        s.box = box(i);
        if (l.arc == PC_POINT_ARC) {
            s.c = l.a;
        } else if (l.arc != PC_LINE) {
            const pc_arc_part& x = arcs[l.arc];
            s.arc = true;
            s.c = x.c;
            s.r = x.r;
            s.a0 = x.a0;
            s.sweep = x.sweep;
            s.u0 = x.u0;
            s.u1 = x.u1;
        }
        return s;
    }
};

// Distance from p to the piece; *q gets the piece's point nearest p.
double pc_point_distance(const pc_shape& s, tg_pnt p, tg_pnt* q);

// The nearest pair found so far: its distance and the point on the first piece.
struct pc_best {
    double distance;
    tg_pnt at;
};

// Where two pieces cross: up to two points, into `out`; how many. Two
// segments along one line cross nowhere.
int pc_crossings(const pc_shape& f, const pc_shape& s, tg_pnt out[2]);

// Exact distance between two pieces; *at gets the point of f nearest s.
double pc_piece_distance(const pc_shape& f, const pc_shape& s, tg_pnt* at);

// The distance between two boxes (0 where they touch).
double pc_box_gap(const pc_box& a, const pc_box& b);

// Whether pc_box_gap(a, b) passes limit (or, with or_equal, reaches it). A
// gap plainly past it along one axis needs no hypot: the hypot is at least
// the larger component.
// Inlined: the index asks it of every run and wall near a query.
[[gnu::always_inline]] inline bool pc_box_gap_past(const pc_box& a, const pc_box& b, double limit,
                                                   bool or_equal) {
    const double gx = std::max({0.0, a.x0 - b.x1, b.x0 - a.x1});
    const double gy = std::max({0.0, a.y0 - b.y1, b.y0 - a.y1});
    if (std::max(gx, gy) > limit * (1.0 + 1e-9)) return true;
    if (gx == 0.0 || gy == 0.0) return or_equal ? gx + gy >= limit : gx + gy > limit;
    // The squares decide unless they lie within rounding of the limit's.
    const double sq = gx * gx + gy * gy, lim_sq = limit * limit;
    if (limit > 1e-100 && sq > lim_sq * (1.0 + 1e-9)) return true;
    if (limit > 1e-100 && sq < lim_sq * (1.0 - 1e-9)) return false;
    const double gap = pc_hypot(gx, gy);
    return or_equal ? gap >= limit : gap > limit;
}

// A disc holding a piece: its box's centre and half the box's diagonal.
struct pc_box_disc {
    tg_pnt mid;
    double half;
};

// The disc holding the box.
pc_box_disc pc_disc_of(const pc_box& b);

// A lower bound of the distance between a piece and the wall: the
// distance of the centre of the piece's box disc from the wall, less the
// disc's radius. Cheaper than the exact distance, and enough where a piece
// lies plainly far from a wall.
double pc_least_distance(const pc_box_disc& piece, const pc_shape& wall);

// Whether two pieces lie plainly farther apart than limit. An arc of at
// most a half turn lies within its sagitta of its chord, so each piece is
// read as its chord with the limit grown by the sagittas: the chords cross
// neither the other's line and each of the four candidates of their exact
// distance (an end of one against the other) is, by its square, past the
// grown limit's square with room for rounding. False when not plain: the
// exact distance decides then.
bool pc_plainly_apart(const pc_shape& f, const pc_shape& s, double limit);

// The piece's length (an arc's along its circle).
double pc_piece_length(const pc_shape& s);

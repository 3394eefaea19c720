// Glyph outlines as CAM writes a letter's or a digit's outline for a
// contour pass: lines and arcs, convex and concave corners, narrow stems,
// arc strokes of up to 270 degrees, and each counter (the hole of an A, a
// D, a 4) a run of its own. 25 glyphs 1 in tall, strokes of 0.15 to 0.27
// in, a tool of r 1/16 in; one counter narrower than the tool. Each loop is
// cut with the letter on the left of its walls (G41: the tool in the
// strokes, the glyph sunk) and on the right (G42: the tool in the waste,
// the glyph cut out), flat, ramped down along one lap to its depth, and
// ramped down three laps with a flat lap at the bottom.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "comp_reach_random_runs.h"

namespace comp_reach {

// A glyph loop's corner and how it goes on to the next: a line (bulge 0)
// or an arc whose bulge is the tangent of a quarter of its sweep, positive
// counter-clockwise. In tenths of an inch.
struct glyph_corner {
    double x, y, bulge = 0;
};

struct glyph {
    const char* name;
    std::vector<std::vector<glyph_corner>> loops; // the outline, then its counters
};

inline const std::vector<glyph>& glyphs() {
    static const double T = 2.414213562373095; // a 270 degree arc
    static const double R_BOWL = 0.8390996311772800; // 160 degrees
    static const std::vector<glyph> all = {
        {"I", {{{0, 0}, {2, 0}, {2, 10}, {0, 10}}}},
        {"L", {{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 10}, {0, 10}}}},
        {"T", {{{2, 0}, {4, 0}, {4, 8}, {6, 8}, {6, 10}, {0, 10}, {0, 8}, {2, 8}}}},
        {"E", {{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 4}, {5, 4}, {5, 6}, {2, 6}, {2, 8}, {6, 8}, {6, 10}, {0, 10}}}},
        {"F", {{{0, 0}, {2, 0}, {2, 4}, {5, 4}, {5, 6}, {2, 6}, {2, 8}, {6, 8}, {6, 10}, {0, 10}}}},
        {"H", {{{0, 0}, {2, 0}, {2, 4}, {4, 4}, {4, 0}, {6, 0}, {6, 10}, {4, 10}, {4, 6}, {2, 6}, {2, 10}, {0, 10}}}},
        {"Z", {{{0, 0}, {7, 0}, {7, 2}, {3.2, 2}, {7, 8}, {7, 10}, {0, 10}, {0, 8}, {3.8, 8}, {0, 2}}}},
        {"N", {{{0, 0}, {2, 0}, {2, 6}, {5, 0}, {7, 0}, {7, 10}, {5, 10}, {5, 4}, {2, 10}, {0, 10}}}},
        {"V", {{{0, 10}, {3, 0}, {5, 0}, {8, 10}, {6, 10}, {4, 3.3}, {2, 10}}}},
        {"W",
         {{{0, 10}, {1.5, 0}, {3.3, 0}, {4.5, 5.5}, {5.7, 0}, {7.5, 0}, {9, 10}, {7.2, 10}, {6.5, 4.5}, {5.4, 10},
           {3.6, 10}, {2.5, 4.5}, {1.8, 10}}}},
        {"Y", {{{3, 0}, {5, 0}, {5, 5}, {8, 10}, {5.7, 10}, {4, 7.2}, {2.3, 10}, {0, 10}, {3, 5}}}},
        {"K",
         {{{0, 0}, {2, 0}, {2, 3.5}, {3.2, 4.7}, {5.6, 0}, {8, 0}, {4.6, 6.1}, {8, 10}, {5.4, 10}, {2, 6.2}, {2, 10},
           {0, 10}}}},
        {"M",
         {{{0, 0}, {2, 0}, {2, 6}, {4, 2.5}, {6, 6}, {6, 0}, {8, 0}, {8, 10}, {6, 10}, {4, 6.5}, {2, 10}, {0, 10}}}},
        {"A", {{{0, 0}, {2, 0}, {2.6, 2}, {5.4, 2}, {6, 0}, {8, 0}, {5, 10}, {3, 10}}, {{3, 4}, {5, 4}, {4, 7.5}}}},
        {"O", {{{0, 5, 1}, {8, 5, 1}}, {{2, 5, -1}, {6, 5, -1}}}},
        {"D", {{{0, 0}, {4, 0, 1}, {4, 10}, {0, 10}}, {{2, 2}, {2, 8}, {4, 8, -1}, {4, 2}}}},
        {"P", {{{0, 0}, {2, 0}, {2, 4}, {5, 4, 1}, {5, 10}, {0, 10}}, {{2, 6}, {2, 8}, {5, 8, -1}, {5, 6}}}},
        {"R",
         {{{0, 0}, {2, 0}, {2, 4}, {3.3, 4}, {5.6, 0}, {7.9, 0}, {6.02606, 4.18092, R_BOWL}, {5, 10}, {0, 10}},
          {{2, 6}, {2, 8}, {5, 8, -1}, {5, 6}}}},
        {"U", {{{0, 10}, {0, 4, 1}, {8, 4}, {8, 10}, {6, 10}, {6, 4, -1}, {2, 4}, {2, 10}}}},
        {"C", {{{8.53553, 8.53553, T}, {8.53553, 1.46447}, {7.12132, 2.87868, -T}, {7.12132, 7.12132}}}},
        {"J", {{{4, 10}, {6, 10}, {6, 3, -1}, {0, 3}, {2, 3, 1}, {4, 3}}}},
        {"0", {{{0, 3, 1}, {6, 3}, {6, 7, 1}, {0, 7}}, {{2, 3.5}, {2, 6.5, -1}, {4, 6.5}, {4, 3.5, -1}}}},
        {"1",
         {{{1, 0}, {6, 0}, {6, 1.5}, {4.5, 1.5}, {4.5, 10}, {3, 10}, {0.5, 7.5}, {1.5, 6.5}, {3, 8}, {3, 1.5},
           {1, 1.5}}}},
        {"7", {{{0, 10}, {7, 10}, {7, 8.5}, {3, 0}, {1, 0}, {5, 8}, {0, 8}}}},
        {"4",
         {{{4, 0}, {6, 0}, {6, 2}, {7, 2}, {7, 4}, {6, 4}, {6, 10}, {4, 10}, {0, 4}, {0, 2}, {4, 2}},
          {{2.4, 4}, {4, 4}, {4, 6.4}}}},
    };
    return all;
}

// A loop's pieces in inches, counter-clockwise (`ccw`) or clockwise.
inline std::vector<piece> glyph_loop(const std::vector<glyph_corner>& corners, bool ccw) {
    std::vector<piece> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const glyph_corner& k = corners[i];
        const glyph_corner& next = corners[(i + 1) % corners.size()];
        const pt a{k.x / 10, k.y / 10}, b{next.x / 10, next.y / 10};
        if (k.bulge == 0) {
            out.push_back({LINE, a, b, {}});
            continue;
        }
        // The centre lies off the chord's middle by half the chord over
        // the tangent of half the sweep, to the left of a counter-clockwise arc.
        const double sweep = 4 * std::atan(std::fabs(k.bulge)), chord = norm(b - a);
        const pt across = left_of(b - a) * (1 / chord) * (k.bulge > 0 ? 1.0 : -1.0);
        out.push_back({k.bulge > 0 ? CCW : CW, a, b, (a + b) * 0.5 + across * (chord / 2 / std::tan(sweep / 2))});
    }
    double area2 = 0;
    const std::vector<pt> ring = lap_ring(out);
    for (size_t i = 0; i < ring.size(); ++i)
        area2 += cross(ring[i], ring[(i + 1) % ring.size()]);
    return (area2 > 0) == ccw ? out : turned_round(out);
}

// A glyph loop as a run with the glyph on the left of its walls (the
// outline counter-clockwise, a counter clockwise), the tool on `side`:
// entered square to the middle of its longest wall from 1.2 tool radii
// away and led back out there.
inline contour_run glyph_run(const glyph& g, size_t loop, int side) {
    const double r = 0.0625;
    const std::vector<piece> walls = glyph_loop(g.loops[loop], loop == 0);
    size_t k = 0;
    for (size_t i = 1; i < walls.size(); ++i)
        if (length_of(walls[i]) > length_of(walls[k]) + 1e-9) k = i;
    const piece& w = walls[k];
    const pt entry = point_at(w, 0.5);
    piece first = w, last = w;
    first.a = entry, last.b = entry;
    contour_run c;
    c.name = std::string(g.name) + (loop == 0 ? " outline" : " counter") + (side > 0 ? ", G41" : ", G42");
    c.r = r;
    c.run.side = side;
    c.run.walls.push_back(first);
    for (size_t i = 1; i < walls.size(); ++i)
        c.run.walls.push_back(walls[(k + i) % walls.size()]);
    c.run.walls.push_back(last);
    c.from = c.to = entry + cutting_normal(w, 0.5, side) * (1.2 * r);
    round_as_written(c);
    return c;
}

// The ways a glyph loop is cut: flat, ramped down one lap to its depth,
// and ramped down three laps with a flat lap at the bottom.
struct glyph_cut {
    const char* name;
    bool flat;
    layering l;
};
inline std::vector<glyph_cut> glyph_cuts() {
    layering ramp_one, ramp_three;
    ramp_one.laps = 1, ramp_one.ramp = true, ramp_one.flat_bottom = false;
    ramp_three.laps = 3, ramp_three.ramp = true;
    return {{"flat", true, {}}, {"ramped", false, ramp_one}, {"ramped in 3 laps", false, ramp_three}};
}

inline std::string glyph_program(const contour_run& c, const glyph_cut& cut) {
    return cut.flat ? program_text(c) : layered_program_text(c, cut.l);
}

// Every glyph loop at both sides.
inline std::vector<contour_run> glyph_runs() {
    std::vector<contour_run> out;
    for (const glyph& g : glyphs())
        for (size_t loop = 0; loop < g.loops.size(); ++loop)
            for (int side : {1, -1})
                out.push_back(glyph_run(g, loop, side));
    return out;
}

} // namespace comp_reach

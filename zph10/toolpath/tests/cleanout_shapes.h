// Pocket outlines for the clean-out tests and the fixture that posts them:
// closed outlines as corners or circles, placed at any turn, scale and
// offset; the distance of a point from an outline and whether it lies
// inside; the posting of a clean-out block made of them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "zph10/toolpath/tests/cleanout_support.h"

// A piece of an outline written with arcs: its end, and an arc's centre
// and direction (2 clockwise, 3 counter-clockwise; 1 a line).
struct outline_piece {
    double x, y, cx, cy;
    int kind;
};

// A closed outline as its corners; a circle is also given as its centre and
// radius so that it is posted as two half arcs, an outline with arcs as its
// pieces (the corners then follow its arcs closely enough to measure by).
struct shape {
    std::vector<std::array<double, 2>> corners;
    bool round = false;
    double cx = 0, cy = 0, radius = 0;
    std::vector<outline_piece> pieces;
};

inline shape polygon(std::vector<std::array<double, 2>> corners) {
    shape s;
    s.corners = std::move(corners);
    return s;
}

inline shape circle(double x, double y, double r) {
    shape s;
    s.round = true, s.cx = x, s.cy = y, s.radius = r;
    for (int k = 0; k < 256; ++k)
        s.corners.push_back({x + r * std::cos(2 * M_PI * k / 256), y + r * std::sin(2 * M_PI * k / 256)});
    return s;
}

inline shape square(double x, double y, double half) {
    return polygon({{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}});
}

// A star of `points` tips at radius `outer` about the origin, its inner
// corners at `ratio` * outer, the first tip at `turn`.
inline shape star(int points, double outer, double ratio, double turn = 0) {
    std::vector<std::array<double, 2>> c;
    for (int k = 0; k < 2 * points; ++k) {
        const double a = turn + k * M_PI / points, r = k % 2 ? ratio * outer : outer;
        c.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return polygon(c);
}

// A rectangle of that width and height about (x, y) whose corners are
// quarter arcs of radius `round`, written as arcs.
inline shape rounded_rectangle(double x, double y, double width, double height, double round) {
    shape s;
    const double hx = width / 2 - round, hy = height / 2 - round;
    const double centres[4][2] = {{x + hx, y - hy}, {x + hx, y + hy}, {x - hx, y + hy}, {x - hx, y - hy}};
    for (int k = 0; k < 4; ++k) {
        const double a0 = -M_PI / 2 + k * M_PI / 2, cx = centres[k][0], cy = centres[k][1];
        for (int i = 0; i <= 64; ++i)
            s.corners.push_back({cx + round * std::cos(a0 + i * M_PI / 128), cy + round * std::sin(a0 + i * M_PI / 128)});
        const double a1 = a0 + M_PI / 2;
        s.pieces.push_back({cx + round * std::cos(a0), cy + round * std::sin(a0), 0, 0, 1});
        s.pieces.push_back({cx + round * std::cos(a1), cy + round * std::sin(a1), cx, cy, 3});
    }
    return s;
}

// The shape turned by `angle` about the origin and scaled, then moved.
inline shape placed(const shape& s, double angle, double scale, double dx, double dy) {
    const double c = std::cos(angle), n = std::sin(angle);
    auto move = [&](double& x, double& y) {
        const double px = x * scale, py = y * scale;
        x = c * px - n * py + dx, y = n * px + c * py + dy;
    };
    shape out = s;
    for (auto& p : out.corners) move(p[0], p[1]);
    move(out.cx, out.cy);
    out.radius *= scale;
    for (auto& p : out.pieces) move(p.x, p.y), move(p.cx, p.cy);
    return out;
}

inline double segment_distance(const std::array<double, 2>& a, const std::array<double, 2>& b, double x,
                               double y) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - a[0] - t * dx, y - a[1] - t * dy);
}

inline double outline_distance(const shape& s, double x, double y) {
    if (s.round) return std::fabs(std::hypot(x - s.cx, y - s.cy) - s.radius);
    double best = 1e300;
    for (size_t i = 0, j = s.corners.size() - 1; i < s.corners.size(); j = i++)
        best = std::min(best, segment_distance(s.corners[j], s.corners[i], x, y));
    return best;
}

inline bool inside(const shape& s, double x, double y) {
    if (s.round) return std::hypot(x - s.cx, y - s.cy) < s.radius;
    bool in = false;
    for (size_t i = 0, j = s.corners.size() - 1; i < s.corners.size(); j = i++) {
        const auto& a = s.corners[i];
        const auto& b = s.corners[j];
        if ((a[1] <= y && y < b[1]) || (b[1] <= y && y < a[1]))
            if (a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) > x) in = !in;
    }
    return in;
}

// The clean-out block built from shapes and posted.
struct ShapePocketFixture : CleanoutFixture {
    void linear(double x, double y) {
        vtx_operation* l = append(VTX_LINEAR);
        vp_set_f64(l, line_p::END, x);
        vp_set_f64(l, line_p::END + 8, y);
        vp_set_f64(l, line_p::FEEDRATE, 10.0);
    }
    void half_circle(double x, double y, double cx, double cy, int direction = 3) {
        vtx_operation* a = append(VTX_ARC);
        vp_set_u8(a, arc_p::ARC_TYPE, ARC_CP_EP);
        vp_set_f64(a, arc_p::END, x);
        vp_set_f64(a, arc_p::END + 8, y);
        vp_set_f64(a, arc_p::CENTER, cx);
        vp_set_f64(a, arc_p::CENTER + 8, cy);
        vp_set_u8(a, arc_p::PLANE_DIR, arc_plane_dir(17, direction));
        vp_set_f64(a, arc_p::FEEDRATE, 10.0);
    }
    // The boundary starts with a Linear to its first point, an island with
    // an Island Start rapid to it.
    void add_outline(const shape& s, bool island) {
        const bool pieces = !s.pieces.empty();
        const double x0 = s.round ? s.cx + s.radius : pieces ? s.pieces.back().x : s.corners[0][0];
        const double y0 = s.round ? s.cy : pieces ? s.pieces.back().y : s.corners[0][1];
        vtx_operation* first = append(island ? VTX_ISLAND_START : VTX_LINEAR);
        const int end = island ? rapid_p::END : line_p::END;
        vp_set_f64(first, end, x0);
        vp_set_f64(first, end + 8, y0);
        vp_set_f64(first, end + 16, 0.0);
        if (s.round) {
            half_circle(s.cx - s.radius, s.cy, s.cx, s.cy);
            half_circle(x0, y0, s.cx, s.cy);
            return;
        }
        if (pieces) {
            for (const outline_piece& p : s.pieces)
                if (p.kind == 1)
                    linear(p.x, p.y);
                else
                    half_circle(p.x, p.y, p.cx, p.cy, p.kind);
            return;
        }
        for (size_t i = 1; i <= s.corners.size(); ++i)
            linear(s.corners[i % s.corners.size()][0], s.corners[i % s.corners.size()][1]);
    }
    // Makes the program of Header, a change to tool 1, the clean-out block
    // (N0003) of the boundary and islands and End of Program.
    void make_cleanout(const shape& boundary, const std::vector<shape>& islands, const cleanout_params& settings) {
        for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        set_cleanout_block(append(VTX_CLEANOUT), settings);
        add_outline(boundary, false);
        for (const shape& i : islands) add_outline(i, true);
        append(VTX_END_CLEANOUT);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        for (vtx_operation* op = at(4); op->operation_type != VTX_END_PROGRAM; op = op->next_operation)
            op->in_cleanout = 1;
    }
    // Posts that program to c/posted.cnc; the post's status.
    int post_cleanout(const shape& boundary, const std::vector<shape>& islands, const cleanout_params& settings) {
        make_cleanout(boundary, islands, settings);
        return vtx_post_to_file(root.path("c/posted.cnc").c_str());
    }
};

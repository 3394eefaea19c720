// The pocket clean-out over seeded shapes at many orientations and sizes:
// the posted G-code is run through jobsim and the tool path it executes is
// checked against the pocket's walls and islands.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/cleanout_contour.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/toolpath/tests/cleanout_support.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace fs = std::filesystem;

namespace {

// A piece of an outline: a line to (x, y), or an arc to it around (cx, cy)
// (kind 2 clockwise, 3 counter-clockwise).
struct piece {
    int kind;
    double x, y, cx, cy;
};
using outline = std::vector<piece>; // starts at the last piece's end

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Distance from a point to an outline's walls.
double angle_in(double a0, double a, int kind, double sweep) {
    double along = kind == 3 ? a - a0 : a0 - a;
    while (along < 0) along += 2 * M_PI;
    while (along >= 2 * M_PI) along -= 2 * M_PI;
    return along <= sweep ? 0.0 : 1.0;
}

// Distance from a point to one piece that starts at (px, py).
double piece_distance(double px, double py, const piece& p, double x, double y) {
    if (p.kind == 1) {
        const double dx = p.x - px, dy = p.y - py, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - px) * dx + (y - py) * dy) / l2 : 0;
        t = std::max(0.0, std::min(1.0, t));
        return std::hypot(x - px - t * dx, y - py - t * dy);
    }
    const double r = std::hypot(px - p.cx, py - p.cy);
    const double a0 = std::atan2(py - p.cy, px - p.cx), a1 = std::atan2(p.y - p.cy, p.x - p.cx);
    double sweep = p.kind == 3 ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += 2 * M_PI;
    const double a = std::atan2(y - p.cy, x - p.cx);
    double best = std::min(std::hypot(x - px, y - py), std::hypot(x - p.x, y - p.y));
    if (angle_in(a0, a, p.kind, sweep) == 0.0)
        best = std::min(best, std::fabs(std::hypot(x - p.cx, y - p.cy) - r));
    return best;
}

// An outline as a fine polygon (arcs in 64 chords) whose edges are listed
// by the bands of height they span, so that whether a point lies inside
// looks only at the edges of its band.
struct fine_polygon {
    std::vector<std::pair<double, double>> corners;
    double y0 = 0, band = 1;
    std::vector<std::vector<size_t>> bands; // the edges (by their first corner) spanning each band

    explicit fine_polygon(const outline& o) {
        double px = o.back().x, py = o.back().y;
        for (const piece& p : o) {
            if (p.kind == 1) {
                corners.emplace_back(px, py);
            } else {
                const double a0 = std::atan2(py - p.cy, px - p.cx), a1 = std::atan2(p.y - p.cy, p.x - p.cx);
                double sweep = p.kind == 3 ? a1 - a0 : a0 - a1;
                while (sweep <= 1e-12) sweep += 2 * M_PI;
                const double r = std::hypot(px - p.cx, py - p.cy);
                for (int k = 0; k < 64; ++k) {
                    const double a = a0 + (p.kind == 3 ? 1 : -1) * sweep * k / 64;
                    corners.emplace_back(p.cx + r * std::cos(a), p.cy + r * std::sin(a));
                }
            }
            px = p.x, py = p.y;
        }
        double lo = 1e300, hi = -1e300;
        for (const auto& c : corners) lo = std::min(lo, c.second), hi = std::max(hi, c.second);
        const size_t n = std::max<size_t>(1, corners.size() / 8);
        y0 = lo, band = std::max((hi - lo) / double(n), 1e-12);
        bands.resize(n);
        for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
            const double a = std::min(corners[i].second, corners[j].second);
            const double b = std::max(corners[i].second, corners[j].second);
            for (size_t k = band_of(a); k <= band_of(b); ++k) bands[k].push_back(i);
        }
    }
    size_t band_of(double y) const {
        const double k = std::floor((y - y0) / band);
        return size_t(std::clamp(k, 0.0, double(bands.size() - 1)));
    }
    // The crossing count of the edges whose span holds y, as over all edges.
    bool contains(double x, double y) const {
        bool in = false;
        for (const size_t i : bands[band_of(y)]) {
            const size_t j = i == 0 ? corners.size() - 1 : i - 1;
            const auto [ax, ay] = corners[i];
            const auto [bx, by] = corners[j];
            if ((ay <= y && y < by) || (by <= y && y < ay))
                if (ax + (bx - ax) * (y - ay) / (by - ay) > x) in = !in;
        }
        return in;
    }
};

// Points along an executed segment.
std::vector<std::array<double, 3>> samples(const seg& s, int n = 12) {
    std::vector<std::array<double, 3>> out;
    if (s.kind == "cw" || s.kind == "ccw") {
        const double r = std::hypot(s.s[0] - s.c[0], s.s[1] - s.c[1]);
        const double a0 = std::atan2(s.s[1] - s.c[1], s.s[0] - s.c[0]);
        const double a1 = std::atan2(s.e[1] - s.c[1], s.e[0] - s.c[0]);
        double sweep = s.kind == "ccw" ? a1 - a0 : a0 - a1;
        while (sweep <= 1e-9) sweep += 2 * M_PI;
        for (int k = 0; k <= n; ++k) {
            const double a = a0 + (s.kind == "ccw" ? 1 : -1) * sweep * k / n;
            out.push_back({s.c[0] + r * std::cos(a), s.c[1] + r * std::sin(a), s.s[2]});
        }
    } else {
        for (int k = 0; k <= n; ++k) {
            const double t = double(k) / n;
            out.push_back({s.s[0] + t * (s.e[0] - s.s[0]), s.s[1] + t * (s.e[1] - s.s[1]),
                           s.s[2] + t * (s.e[2] - s.s[2])});
        }
    }
    return out;
}

// Points along an executed segment no further apart than `spacing` (at
// least 40 of them): a point swept by a long arc lies near one of them.
std::vector<std::array<double, 3>> samples_every(const seg& s, double spacing) {
    const std::vector<std::array<double, 3>> coarse = samples(s, 64);
    double length = 0;
    for (size_t k = 1; k < coarse.size(); ++k)
        length += std::hypot(coarse[k][0] - coarse[k - 1][0], coarse[k][1] - coarse[k - 1][1]);
    return samples(s, std::max(40, int(std::ceil(length / spacing))));
}

// ---- seeded shapes ------------------------------------------------------------

outline moved(outline o, double angle, double scale, double dx, double dy) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (piece& p : o) {
        const double x = p.x * scale, y = p.y * scale, cx = p.cx * scale, cy = p.cy * scale;
        p.x = c * x - s * y + dx, p.y = s * x + c * y + dy;
        p.cx = c * cx - s * cy + dx, p.cy = s * cx + c * cy + dy;
    }
    return o;
}

outline polygon(const std::vector<std::pair<double, double>>& pts) {
    outline o;
    for (auto [x, y] : pts) o.push_back({1, x, y, 0, 0});
    return o;
}

outline rectangle(double w, double h) {
    return polygon({{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}});
}

outline circle(double r) {
    // Two half circles: a full-circle arc alone would need its start point.
    return {{3, -r, 0, 0, 0}, {3, r, 0, 0, 0}};
}

// A star whose points are joined by arcs bulging outwards.
outline star(int points, double outer, double inner) {
    outline o;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * i / points, b = a + M_PI / points;
        o.push_back({1, outer * std::cos(a), outer * std::sin(a), 0, 0});
        const double ix = inner * std::cos(b), iy = inner * std::sin(b);
        // An arc from the point to the inner corner, centred beside the chord.
        const double mx = (o.back().x + ix) / 2, my = (o.back().y + iy) / 2;
        o.push_back({1, ix, iy, mx, my});
    }
    // Every second piece becomes a counter-clockwise arc through its chord's
    // midpoint pushed outwards by a little.
    for (size_t i = 1; i < o.size(); i += 2) {
        const piece& from = o[i - 1];
        const double mx = (from.x + o[i].x) / 2, my = (from.y + o[i].y) / 2;
        const double chord = std::hypot(o[i].x - from.x, o[i].y - from.y);
        const double nx = -(o[i].y - from.y) / chord, ny = (o[i].x - from.x) / chord;
        // Centre on the inner side: a shallow arc bulging outwards.
        o[i].kind = 3;
        o[i].cx = mx + nx * chord, o[i].cy = my + ny * chord;
    }
    return o;
}

outline l_shape(double s) {
    return polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

outline c_shape(double s) {
    return polygon({{0, 0}, {s, 0}, {s, s / 4}, {s / 4, s / 4}, {s / 4, 3 * s / 4}, {s, 3 * s / 4},
                    {s, s}, {0, s}});
}

struct shape_case {
    std::string name;
    outline boundary;
    std::vector<outline> islands;
};

constexpr double SURFACE = CLEANOUT_SURFACE;

struct CleanoutTest : CleanoutFixture {
    double tool_d = 0.25;
    void add_outline(const outline& o, bool island) {
        // The start: a rapid for an island, a Linear for the boundary.
        const piece& start = o.back();
        vtx_operation* first = append(island ? VTX_ISLAND_START : VTX_LINEAR);
        const int end = island ? rapid_p::END : line_p::END;
        vp_set_f64(first, end, start.x);
        vp_set_f64(first, end + 8, start.y);
        vp_set_f64(first, end + 16, 0.0);
        first->in_cleanout = 1;
        for (const piece& p : o) {
            if (p.kind == 1) {
                vtx_operation* l = append(VTX_LINEAR);
                vp_set_f64(l, line_p::END, p.x);
                vp_set_f64(l, line_p::END + 8, p.y);
                vp_set_f64(l, line_p::FEEDRATE, 10.0);
                l->in_cleanout = 1;
            } else {
                vtx_operation* a = append(VTX_ARC);
                vp_set_u8(a, arc_p::ARC_TYPE, ARC_CP_EP);
                vp_set_f64(a, arc_p::END, p.x);
                vp_set_f64(a, arc_p::END + 8, p.y);
                vp_set_f64(a, arc_p::CENTER, p.cx);
                vp_set_f64(a, arc_p::CENTER + 8, p.cy);
                vp_set_u8(a, arc_p::PLANE_DIR, arc_plane_dir(17, p.kind));
                vp_set_f64(a, arc_p::FEEDRATE, 10.0);
                a->in_cleanout = 1;
            }
        }
    }
    using params = cleanout_params;
    // Builds and posts a clean-out; the status, the text in `text`.
    int post(const outline& boundary, const std::vector<outline>& isl, const params& p,
             std::string* text) {
        for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        vtx_operation* c = append(VTX_CLEANOUT);
        set_cleanout_block(c, p);
        c->in_cleanout = 1;
        add_outline(boundary, false);
        for (const outline& o : isl) add_outline(o, true);
        append(VTX_END_CLEANOUT)->in_cleanout = 1;
        if (p.next_tool) {
            vtx_operation* next = append(VTX_TOOL_CHANGE);
            vp_set_u8(next, tool_p::TOOL_NUMBER, uint8_t(p.next_tool));
            vp_set_u8(next, tool_p::ACTUAL_CHANGE, 'Y');
        }
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        for (vtx_operation* op = at(4); op->operation_type != VTX_END_PROGRAM; op = op->next_operation)
            op->in_cleanout = 1;
        const std::string out = root.path("c/posted.cnc");
        const int status = vtx_post_to_file(out.c_str());
        *text = status ? std::string(vtx_post_error_msg) : read_text(out);
        return status;
    }
};

std::vector<shape_case> seeded_shapes() {
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), scale(0.8, 2.5), shift(-20, 20);
    std::vector<shape_case> out;
    for (int k = 0; k < 3; ++k) {
        const double a = angle(rng), s = scale(rng), dx = shift(rng), dy = shift(rng);
        out.push_back({"rectangle", moved(rectangle(2.0, 1.2), a, s, dx, dy), {}});
        out.push_back({"circle", moved(circle(1.0), a, s, dx, dy), {}});
        out.push_back({"star", moved(star(5, 1.6, 0.9), a, s, dx, dy), {}});
        out.push_back({"rectangle, round island", moved(rectangle(3.0, 2.0), a, s, dx, dy),
                       {moved(circle(0.3), a, s, dx, dy)}});
        out.push_back({"circle, rectangular island", moved(circle(1.5), a, s, dx, dy),
                       {moved(rectangle(0.6, 0.4), a + 0.3, s, dx, dy)}});
        out.push_back({"rectangle, L island", moved(rectangle(3.0, 3.0), a, s, dx, dy),
                       {moved(l_shape(1.2), a, s, dx - 0.5 * s, dy - 0.5 * s)}});
        out.push_back({"rectangle, C island", moved(rectangle(3.2, 3.2), a, s, dx, dy),
                       {moved(c_shape(1.4), a, s, dx - 0.7 * s, dy - 0.7 * s)}});
        out.push_back({"island touching the wall", moved(rectangle(3.0, 2.0), a, s, dx, dy),
                       {moved(polygon({{1.0, -0.3}, {1.5, -0.3}, {1.5, 0.3}, {1.0, 0.3}}), a, s, dx, dy)}});
        out.push_back({"two islands", moved(rectangle(4.0, 2.0), a, s, dx, dy),
                       {moved(circle(0.3), a, s, dx - 1.0 * s, dy), moved(rectangle(0.5, 0.5), a, s, dx + 1.0 * s, dy)}});
        out.push_back({"round island near the wall", moved(rectangle(3.0, 2.0), a, s, dx, dy),
                       {moved(circle(0.1), a, s, dx + 1.3 * s, dy + 0.1 * s)}});
        std::vector<outline> ring;
        for (int i = 0; i < 6; ++i)
            ring.push_back(moved(circle(0.05), a, s, dx + s * 1.3 * std::cos(i * 1.047),
                                 dy + s * 1.3 * std::sin(i * 1.047)));
        out.push_back({"six islands on a ring", moved(circle(2.5), a, s, dx, dy), ring});
        out.push_back({"channel narrower than the tool", moved(c_shape(2.0), a, s, dx, dy), {}});
        out.push_back({"star of 75 points narrower than the tool", moved(star(75, 1.6, 1.5), a, s, dx, dy), {}});
    }
    return out;
}

// A square grid over the plane whose cells list the items whose boxes reach
// into them, so that distance queries look at nearby walls and tool path
// points only.
struct grid_index {
    double x0 = 0, y0 = 0, h = 1;
    int nx = 1, ny = 1;
    std::vector<std::vector<int>> cells;
    grid_index(double lo_x, double lo_y, double hi_x, double hi_y, double cell) {
        h = cell, x0 = lo_x - cell, y0 = lo_y - cell;
        nx = int((hi_x - x0) / h) + 2, ny = int((hi_y - y0) / h) + 2;
        cells.resize(size_t(nx) * size_t(ny));
    }
    int cx(double x) const { return std::max(0, std::min(nx - 1, int(std::floor((x - x0) / h)))); }
    int cy(double y) const { return std::max(0, std::min(ny - 1, int(std::floor((y - y0) / h)))); }
    void add(double lx, double ly, double hx, double hy, int id) {
        for (int i = cx(lx); i <= cx(hx); ++i)
            for (int j = cy(ly); j <= cy(hy); ++j) cells[size_t(i) * ny + j].push_back(id);
    }
    template <typename F> void visit(double x, double y, double reach, F f) const {
        for (int i = cx(x - reach); i <= cx(x + reach); ++i)
            for (int j = cy(y - reach); j <= cy(y + reach); ++j)
                for (int id : cells[size_t(i) * ny + j]) f(id);
    }
};

// The walls and islands of a pocket as single pieces, each with its start,
// for distances up to a reach.
struct wall_set {
    struct wall {
        double x, y; // where the piece starts
        piece p;
        double box[4]; // the piece's own box
        // An arc's radius, its ends about its centre counter-clockwise
        // (from s to e), whether it turns more than half round or whole.
        double r = 0, sx = 0, sy = 0, ex = 0, ey = 0;
        bool major = false, full = false;
    };
    // The distance from (x, y) to a piece, as piece_distance measures it,
    // an arc's span judged by the ends' cross products.
    static double wall_distance(const wall& w, double x, double y) {
        if (w.p.kind == 1) return piece_distance(w.x, w.y, w.p, x, y);
        const double vx = x - w.p.cx, vy = y - w.p.cy;
        const auto left_of = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx >= 0; };
        const bool within = w.full || (w.major ? !(!left_of(w.sx, w.sy, vx, vy) && !left_of(vx, vy, w.ex, w.ey))
                                               : left_of(w.sx, w.sy, vx, vy) && left_of(vx, vy, w.ex, w.ey));
        const double ends = std::min(std::hypot(x - w.x, y - w.y), std::hypot(x - w.p.x, y - w.p.y));
        return within ? std::min(ends, std::fabs(std::hypot(vx, vy) - w.r)) : ends;
    }
    std::vector<wall> pieces;
    grid_index grid;
    double reach;
    wall_set(const shape_case& c, double reach_)
        : grid(box_of(c.boundary)[0], box_of(c.boundary)[1], box_of(c.boundary)[2],
               box_of(c.boundary)[3], std::max(reach_, 0.05)),
          reach(reach_) {
        std::vector<const outline*> all{&c.boundary};
        for (const outline& i : c.islands) all.push_back(&i);
        for (const outline* o : all) {
            piece from = o->back();
            for (const piece& p : *o) {
                double lx = std::min(from.x, p.x), ly = std::min(from.y, p.y);
                double hx = std::max(from.x, p.x), hy = std::max(from.y, p.y);
                if (p.kind != 1) {
                    const double r = std::hypot(p.x - p.cx, p.y - p.cy);
                    lx = p.cx - r, ly = p.cy - r, hx = p.cx + r, hy = p.cy + r;
                }
                wall w{from.x, from.y, p, {lx, ly, hx, hy}};
                if (p.kind != 1) {
                    const double a0 = std::atan2(from.y - p.cy, from.x - p.cx), a1 = std::atan2(p.y - p.cy, p.x - p.cx);
                    double sweep = p.kind == 3 ? a1 - a0 : a0 - a1;
                    while (sweep <= 1e-12) sweep += 2 * M_PI;
                    w.r = std::hypot(from.x - p.cx, from.y - p.cy);
                    // Counter-clockwise from s to e: a clockwise arc from its end.
                    const bool ccw = p.kind == 3;
                    w.sx = (ccw ? from.x : p.x) - p.cx, w.sy = (ccw ? from.y : p.y) - p.cy;
                    w.ex = (ccw ? p.x : from.x) - p.cx, w.ey = (ccw ? p.y : from.y) - p.cy;
                    w.major = sweep > M_PI, w.full = sweep >= 2 * M_PI - 1e-12;
                }
                pieces.push_back(w);
                grid.add(lx - reach, ly - reach, hx + reach, hy + reach, int(pieces.size() - 1));
                from = p;
            }
        }
    }
    static std::array<double, 4> box_of(const outline& o) {
        std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
        for (const piece& p : o) {
            const double r = p.kind == 1 ? 0.0 : std::hypot(p.x - p.cx, p.y - p.cy);
            const double px = p.kind == 1 ? p.x : p.cx, py = p.kind == 1 ? p.y : p.cy;
            b[0] = std::min(b[0], px - r), b[1] = std::min(b[1], py - r);
            b[2] = std::max(b[2], px + r), b[3] = std::max(b[3], py + r);
        }
        return b;
    }
    // The distance to the nearest wall, or the reach when none is nearer;
    // a piece whose box lies no nearer than the nearest found is passed by.
    double distance(double x, double y) const {
        double best = reach;
        grid.visit(x, y, 0.0, [&](int id) {
            const wall& w = pieces[size_t(id)];
            const double gx = std::max({0.0, w.box[0] - x, x - w.box[2]});
            const double gy = std::max({0.0, w.box[1] - y, y - w.box[3]});
            if (gx >= best || gy >= best || gx * gx + gy * gy >= best * best) return;
            best = std::min(best, wall_distance(w, x, y));
        });
        return best;
    }
};

// The pocket less its islands, as fine polygons built once.
struct pocket_area {
    std::vector<fine_polygon> outlines; // the boundary, then the islands
    explicit pocket_area(const shape_case& c) {
        outlines.emplace_back(c.boundary);
        for (const outline& i : c.islands) outlines.emplace_back(i);
    }
};

bool in_pocket(const pocket_area& c, double x, double y) {
    if (!c.outlines[0].contains(x, y)) return false;
    for (size_t k = 1; k < c.outlines.size(); ++k)
        if (c.outlines[k].contains(x, y)) return false;
    return true;
}

// Posts the clean-out with a finish pass, runs it through jobsim and checks
// the tool path: deterministic bytes; no feed at depth nearer a wall than
// the tool radius; the rough rings a finish amount off the walls and the
// finish pass at the radius; the three levels; rapids above the retract
// height or straight up and down; and every point of the pocket at least
// radius + finish from the walls swept at each rough level.
void check_cleanout(CleanoutTest& t, const shape_case& c, CleanoutTest::params p) {
    SCOPED_TRACE(c.name);
    const double r = t.tool_d / 2, quantum = 0.0002;
    p.finish = 0.01;
    p.finish_dir = 2;
    std::string text;
    ASSERT_EQ(t.post(c.boundary, c.islands, p, &text), 0) << text;
    std::string again;
    ASSERT_EQ(t.post(c.boundary, c.islands, p, &again), 0);
    EXPECT_EQ(text, again) << "output bytes differ between two posts";
    int exit_status = 0;
    const std::string run = run_cleanout(t.root.path("c/posted.cnc"), &exit_status);
    ASSERT_EQ(exit_status, 0) << run.substr(run.size() > 2000 ? run.size() - 2000 : 0);
    const std::vector<seg> segs = segments_of(run);
    const wall_set walls(c, r + 0.05);
    const pocket_area area(c);
    std::set<long> levels;
    double rough_min = 1e9, finish_min = 1e9;
    int too_near = 0;
    for (const seg& s : segs) {
        const bool xy = std::hypot(s.e[0] - s.s[0], s.e[1] - s.s[1]) > 1e-6;
        const bool below = s.s[2] < SURFACE - 1e-6 || s.e[2] < SURFACE - 1e-6;
        if (s.kind == "rapid") {
            // Rapids travel above the retract height or straight up and down.
            EXPECT_TRUE(!xy || (s.s[2] >= SURFACE + 0.05 - 1e-4 && s.e[2] >= SURFACE + 0.05 - 1e-4))
                << "rapid " << s.s[0] << "," << s.s[1] << "," << s.s[2] << " -> " << s.e[0] << ","
                << s.e[1] << "," << s.e[2];
            continue;
        }
        if (!below || !xy) continue;
        levels.insert(std::lround(s.s[2] * 10000));
        for (const auto& pt : samples(s)) {
            const double d = walls.distance(pt[0], pt[1]);
            if (d < r - quantum && ++too_near <= 5)
                ADD_FAILURE() << "feed point " << pt[0] << "," << pt[1] << " at " << pt[2] << " is "
                              << d << " from a wall";
            if (std::fabs(pt[2] - SURFACE + p.depth) < 1e-6)
                finish_min = std::min(finish_min, d);
            else
                rough_min = std::min(rough_min, d);
        }
    }
    EXPECT_EQ(too_near, 0) << "feed points nearer a wall than the tool radius";
    EXPECT_EQ(levels, (std::set<long>{-11000, -12000, -12500}));
    // Rough rings at the levels above the bottom stay a finish amount off
    // the walls; the finish pass runs at the tool radius.
    if (rough_min < 1e8) {
        EXPECT_GE(rough_min, r + 0.01 - quantum);
    }
    if (finish_min < 1e8) {
        EXPECT_NEAR(finish_min, r, 2 * quantum);
    }
    // Every point of the pocket far enough from the walls is swept by the
    // tool at each level.
    const std::array<double, 4> box = wall_set::box_of(c.boundary);
    for (long level : {-11000L, -12000L}) {
        std::vector<std::array<double, 3>> path;
        for (const seg& s : segs)
            if (s.kind != "rapid" && std::lround(s.s[2] * 10000) == level &&
                std::lround(s.e[2] * 10000) == level)
                for (const auto& pt : samples_every(s, 0.005)) path.push_back(pt);
        grid_index near(box[0], box[1], box[2], box[3], r);
        for (size_t i = 0; i < path.size(); ++i)
            near.add(path[i][0], path[i][1], path[i][0], path[i][1], int(i));
        int uncovered = 0;
        for (int i = 0; i <= 30; ++i)
            for (int j = 0; j <= 30; ++j) {
                const double x = box[0] + (box[2] - box[0]) * i / 30.0;
                const double y = box[1] + (box[3] - box[1]) * j / 30.0;
                if (!in_pocket(area, x, y) || walls.distance(x, y) < r + 0.01 + 1e-3) continue;
                double best = 1e9;
                near.visit(x, y, r + 1e-3, [&](int k) {
                    best = std::min(best, std::hypot(path[size_t(k)][0] - x, path[size_t(k)][1] - y));
                });
                if (best > r + 1e-3 && ++uncovered <= 5)
                    ADD_FAILURE() << "level " << level << ": " << x << "," << y << " not swept";
            }
        EXPECT_EQ(uncovered, 0) << "level " << level;
    }
}

// The seeded tests run in parts, every third case each, so that none runs
// long.
constexpr int CASE_PARTS = 3;
struct CleanoutTestPart : CleanoutTest, ::testing::WithParamInterface<int> {
    bool mine(size_t k) const { return int(k % CASE_PARTS) == GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Cases, CleanoutTestPart, ::testing::Range(0, CASE_PARTS));

TEST_P(CleanoutTestPart, SeededShapesKeepOffTheWallsAndClearThePocket) {
    set_tool(1, tool_d);
    const std::vector<shape_case> cases = seeded_shapes();
    for (size_t k = 0; k < cases.size(); ++k)
        if (mine(k)) check_cleanout(*this, cases[k], params{});
}

// The stock a rough pass without a finish pass leaves on the walls: every
// wall point that a tool disc inside the pocket can touch (the disc centred
// a radius along the wall's normal keeps off every wall) must be swept to
// within `allowance` by the tool at each level; sharp inside corners, which
// no disc reaches, are left out.
void check_wall_stock(CleanoutTest& t, const shape_case& c, CleanoutTest::params p) {
    SCOPED_TRACE(c.name + ", no finish pass");
    const double r = t.tool_d / 2, allowance = 0.002;
    p.finish = 0.0;
    p.finish_dir = 0;
    std::string text;
    ASSERT_EQ(t.post(c.boundary, c.islands, p, &text), 0) << text;
    int exit_status = 0;
    const std::string run = run_cleanout(t.root.path("c/posted.cnc"), &exit_status);
    ASSERT_EQ(exit_status, 0) << run.substr(run.size() > 2000 ? run.size() - 2000 : 0);
    const std::vector<seg> segs = segments_of(run);
    const wall_set walls(c, 2 * r);
    const pocket_area area(c);
    const std::array<double, 4> box = wall_set::box_of(c.boundary);
    std::vector<const outline*> all{&c.boundary};
    for (const outline& i : c.islands) all.push_back(&i);
    for (long level : {-11000L, -12000L, -12500L}) {
        // The cutting moves at this level as pieces, indexed by their boxes.
        std::vector<std::pair<std::array<double, 2>, piece>> path;
        grid_index near(box[0], box[1], box[2], box[3], r);
        for (const seg& s : segs) {
            if (s.kind == "rapid" || std::lround(s.s[2] * 10000) != level ||
                std::lround(s.e[2] * 10000) != level)
                continue;
            const int kind = s.kind == "cw" ? 2 : s.kind == "ccw" ? 3 : 1;
            path.push_back({{s.s[0], s.s[1]}, piece{kind, s.e[0], s.e[1], s.c[0], s.c[1]}});
            double lx = std::min(s.s[0], s.e[0]), ly = std::min(s.s[1], s.e[1]);
            double hx = std::max(s.s[0], s.e[0]), hy = std::max(s.s[1], s.e[1]);
            if (kind != 1) {
                const double rr = std::hypot(s.s[0] - s.c[0], s.s[1] - s.c[1]);
                lx = s.c[0] - rr, ly = s.c[1] - rr, hx = s.c[0] + rr, hy = s.c[1] + rr;
            }
            near.add(lx, ly, hx, hy, int(path.size() - 1));
        }
        ASSERT_FALSE(path.empty()) << "level " << level;
        // The distance from a point to the nearest cutting move, up to a reach.
        auto swept = [&](double x, double y, double reach) {
            double best = 1e9;
            near.visit(x, y, reach, [&](int id) {
                const auto& m = path[size_t(id)];
                best = std::min(best, piece_distance(m.first[0], m.first[1], m.second, x, y));
            });
            return best;
        };
        // The floor: every point a tool disc can reach is swept.
        int bare = 0;
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                const double x = box[0] + (box[2] - box[0]) * i / 60.0;
                const double y = box[1] + (box[3] - box[1]) * j / 60.0;
                if (!in_pocket(area, x, y) || walls.distance(x, y) < r + 1e-3) continue;
                if (swept(x, y, r + 1e-3) > r + 1e-3 && ++bare <= 5)
                    ADD_FAILURE() << "level " << level << ": " << x << "," << y << " not swept";
            }
        EXPECT_EQ(bare, 0) << "level " << level;
        int left = 0;
        for (const outline* o : all) {
            piece from = o->back();
            for (const piece& pc : *o) {
                // Points along the piece with its direction there.
                for (int k = 1; k < 20; ++k) {
                    double x, y, dx, dy;
                    if (pc.kind == 1) {
                        x = from.x + (pc.x - from.x) * k / 20.0, y = from.y + (pc.y - from.y) * k / 20.0;
                        dx = pc.x - from.x, dy = pc.y - from.y;
                    } else {
                        const double rr = std::hypot(pc.x - pc.cx, pc.y - pc.cy);
                        const double a0 = std::atan2(from.y - pc.cy, from.x - pc.cx);
                        double sweep = std::atan2(pc.y - pc.cy, pc.x - pc.cx) - a0;
                        if (pc.kind == 3 && sweep <= 1e-12) sweep += 2 * M_PI;
                        if (pc.kind == 2 && sweep >= -1e-12) sweep -= 2 * M_PI;
                        const double a = a0 + sweep * k / 20.0;
                        x = pc.cx + rr * std::cos(a), y = pc.cy + rr * std::sin(a);
                        dx = -std::sin(a) * (pc.kind == 3 ? 1 : -1);
                        dy = std::cos(a) * (pc.kind == 3 ? 1 : -1);
                    }
                    const double len = std::hypot(dx, dy);
                    if (len < 1e-12) continue;
                    // The pocket's side of the wall, whichever way the outline runs.
                    for (double side : {1.0, -1.0}) {
                        const double nx = -dy / len * side, ny = dx / len * side;
                        const double cx = x + nx * (r + 1e-3), cy = y + ny * (r + 1e-3);
                        if (!in_pocket(area, x + nx * 1e-3, y + ny * 1e-3)) continue;
                        if (walls.distance(cx, cy) < r + 1e-3 - 1e-6) continue; // no disc fits
                        const double best = swept(x, y, r + allowance + 1e-3);
                        if (best > r + allowance + 1e-3 && ++left <= 5)
                            ADD_FAILURE() << "level " << level << ": wall point " << x << "," << y
                                          << " left " << best - r;
                    }
                }
                from = pc;
            }
        }
        EXPECT_EQ(left, 0) << "level " << level;
    }
}

// Islands at seeded random places, not in rows: the rough rings clear the
// whole floor at every level, and without a finish pass they leave no stock
// on the island walls. The first case is a rectangle with two small stars
// one above the other near its middle.
TEST_F(CleanoutTest, SeveralIslandsAtRandomPlacesClearTheFloorAndTheirWalls) {
    set_tool(1, tool_d);
    std::vector<shape_case> cases;
    cases.push_back({"two stars, one above the other", rectangle(6.0, 5.0),
                     {moved(star(5, 0.3, 0.15), 0.2, 1.0, -0.2, -0.7),
                      moved(star(5, 0.3, 0.15), 0.5, 1.0, -0.12, 0.44)}});
    std::mt19937 rng(5511);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 5; ++k) {
        const double a = 2 * M_PI * unit(rng), s = 0.8 + 0.7 * unit(rng);
        const double dx = 40 * unit(rng) - 20, dy = 40 * unit(rng) - 20;
        const bool round = k % 2 == 1;
        const int count = 2 + k;
        // Islands of radius up to 0.4 at free places at least a tool and a
        // little off the wall and off each other.
        std::vector<std::array<double, 3>> placed;
        std::vector<outline> isl;
        for (int tries = 0; tries < 2000 && int(isl.size()) < count; ++tries) {
            const double ir = 0.15 + 0.25 * unit(rng);
            const double x = (unit(rng) - 0.5) * 5.0, y = (unit(rng) - 0.5) * 4.0;
            const double room = round ? 2.5 - std::hypot(x, y) : std::min(3.0 - std::fabs(x), 2.5 - std::fabs(y));
            if (room < ir + 0.4) continue;
            bool free = true;
            for (const auto& q : placed)
                if (std::hypot(q[0] - x, q[1] - y) < q[2] + ir + 0.4) free = false;
            if (!free) continue;
            placed.push_back({x, y, ir});
            const int kind = int(isl.size()) % 3;
            const outline shape = kind == 0 ? circle(ir) : kind == 1 ? rectangle(1.4 * ir, 1.2 * ir)
                                                                     : star(5, ir, ir / 2);
            isl.push_back(moved(shape, 2 * M_PI * unit(rng), 1.0, x, y));
        }
        for (outline& o : isl) o = moved(o, a, s, dx, dy);
        cases.push_back({std::to_string(isl.size()) + " islands at random places, case " +
                             std::to_string(k),
                         moved(round ? circle(2.5) : rectangle(6.0, 5.0), a, s, dx, dy), isl});
    }
    params p;
    p.stepover = 0.094;
    for (const shape_case& c : cases) {
        check_cleanout(*this, c, p);
        check_wall_stock(*this, c, p);
    }
}

// Five-point star islands 0.3 to 0.6 across, at seeded random places and
// rotations in a 6 x 5 rectangle with a quarter-inch tool: first the two
// stars near (-0.2, -0.7) and (-0.12, 0.44) turned to several angles each,
// then two to ten stars anywhere, 0.15 apart or more; stepovers from
// 0.05 to 0.13.
TEST_P(CleanoutTestPart, StarIslandsAtRandomPlacesAndTurnsClearTheFloor) {
    set_tool(1, tool_d);
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto a_star = [&](double x, double y) {
        const double outer = 0.15 + 0.15 * unit(rng);
        return moved(star(5, outer, outer * (0.4 + 0.2 * unit(rng))), 2 * M_PI * unit(rng), 1.0, x, y);
    };
    std::vector<shape_case> cases;
    const int turns = 3, layouts = 5;
    for (int k = 0; k < turns; ++k)
        cases.push_back({"two stars one above the other, turn " + std::to_string(k), rectangle(6.0, 5.0),
                         {a_star(-0.2, -0.7), a_star(-0.12, 0.44)}});
    for (int k = 0; k < layouts; ++k) {
        const int count = 2 + 2 * k;
        std::vector<std::array<double, 2>> placed;
        std::vector<outline> isl;
        for (int tries = 0; tries < 2000 && int(isl.size()) < count; ++tries) {
            const double x = (unit(rng) - 0.5) * 4.6, y = (unit(rng) - 0.5) * 3.6;
            bool free = true;
            for (const auto& q : placed)
                if (std::hypot(q[0] - x, q[1] - y) < 0.75) free = false;
            if (!free) continue;
            placed.push_back({x, y});
            isl.push_back(a_star(x, y));
        }
        const double a = 2 * M_PI * unit(rng), dx = 40 * unit(rng) - 20, dy = 40 * unit(rng) - 20;
        for (outline& o : isl) o = moved(o, a, 1.0, dx, dy);
        cases.push_back({std::to_string(isl.size()) + " stars, layout " + std::to_string(k),
                         moved(rectangle(6.0, 5.0), a, 1.0, dx, dy), isl});
    }
    params p;
    for (size_t k = 0; k < cases.size(); ++k) {
        const shape_case& c = cases[k];
        // Every case draws its stepover, whichever part it is in.
        p.stepover = c.name.rfind("two stars", 0) == 0 ? 0.094 : 0.05 + 0.08 * unit(rng);
        if (!mine(k)) continue;
        SCOPED_TRACE("stepover " + std::to_string(p.stepover));
        check_cleanout(*this, c, p);
        check_wall_stock(*this, c, p);
    }
}

// With the pre-fetch parameter at 2 every tool call names the next tool: the
// first names the clean-out's finish tool, the finish tool's call the Tool
// Change after the clean-out, and that one none.
TEST_F(CleanoutTest, ToolCallsPrefetchTheNextTool) {
    set_tool(1, tool_d);
    set_tool(2, tool_d);
    set_tool(5, tool_d);
    machine_info->p[160] = 2.0;
    params p;
    p.finish = 0.01;
    p.finish_dir = 1;
    p.finish_tool = 2;
    p.next_tool = 5;
    std::string text;
    ASSERT_EQ(post(rectangle(2.0, 1.0), {}, p, &text), 0) << text;
    const size_t first_call = text.find("T1 M6"), finish_call = text.find("T2 M6"),
                 next_call = text.find("T5 M6");
    ASSERT_NE(first_call, std::string::npos) << text;
    ASSERT_NE(finish_call, std::string::npos) << text;
    ASSERT_NE(next_call, std::string::npos) << text;
    // Comments are off (parameter 100), so the lines carry no text.
    const size_t first_fetch = text.find("T2 M107");
    const size_t second_fetch = text.find("T5 M107");
    EXPECT_GT(first_fetch, first_call) << text;
    EXPECT_LT(first_fetch, finish_call) << text;
    EXPECT_GT(second_fetch, finish_call) << text;
    EXPECT_LT(second_fetch, next_call) << text;
    EXPECT_EQ(text.find("M107", next_call), std::string::npos) << text;
    // Without the parameter nothing is fetched ahead.
    machine_info->p[160] = 0.0;
    ASSERT_EQ(post(rectangle(2.0, 1.0), {}, p, &text), 0) << text;
    EXPECT_EQ(text.find("M107"), std::string::npos) << text;
}

// A round outline divided into many pieces, every fourth an arc of the
// circle itself, as a finely divided drawing gives it.
outline many_sided(int pieces, double radius) {
    outline o;
    for (int i = 1; i <= pieces; ++i) {
        const double a = 2 * M_PI * i / pieces;
        o.push_back({i % 4 == 0 ? 3 : 1, radius * std::cos(a), radius * std::sin(a), 0, 0});
    }
    return o;
}

// Outlines of hundreds of pieces: every ring down to the middle must come
// out, at any orientation and size.
struct CleanoutTestHalf : CleanoutTest, ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Cases, CleanoutTestHalf, ::testing::Range(0, 2));

// In two parts, an outline each.
TEST_P(CleanoutTestHalf, ManyPieceOutlinesClearThePocket) {
    set_tool(1, tool_d);
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), scale(0.8, 2.0), shift(-20, 20);
    std::vector<shape_case> cases;
    for (int pieces : {400, 1000}) {
        const double a = angle(rng), s = scale(rng), dx = shift(rng), dy = shift(rng);
        cases.push_back({"many-sided, " + std::to_string(pieces) + " pieces",
                         moved(many_sided(pieces, 1.6), a, s, dx, dy), {}});
    }
    params p;
    p.stepover = 0.05;
    check_cleanout(*this, cases[size_t(GetParam())], p);
}

// Round islands on a finely divided outline: the rings cross the islands'
// offsets and must go round them, down to the middle, whatever the number
// and size of the islands and the outline's orientation and size.
TEST_P(CleanoutTestPart, ManyPieceOutlinesWithRoundIslandsClearThePocket) {
    set_tool(1, tool_d);
    std::mt19937 rng(73);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), scale(0.8, 2.0), shift(-20, 20);
    struct layout {
        int count;         // islands on a circle about the middle
        double radius;     // of each island
        double distance;   // of their centres from the middle
    };
    // Five small islands at three orientations and sizes; two large ones
    // whose offsets merge into one before the rings reach them; seven close
    // to the wall; three round the middle.
    const layout layouts[] = {{5, 0.15, 0.8}, {5, 0.15, 0.8}, {5, 0.15, 0.8},
                              {2, 0.3, 0.33}, {7, 0.1, 1.1},  {3, 0.2, 0.5}};
    std::vector<shape_case> cases;
    for (const layout& l : layouts) {
        const double a = angle(rng), s = scale(rng), dx = shift(rng), dy = shift(rng);
        std::vector<outline> isl;
        for (int i = 0; i < l.count; ++i) {
            const double b = a + 2 * M_PI * i / l.count;
            isl.push_back(moved(circle(l.radius), 0, s, dx + l.distance * s * std::cos(b),
                                dy + l.distance * s * std::sin(b)));
        }
        cases.push_back({"many-sided, " + std::to_string(l.count) + " round islands, scale " +
                             std::to_string(s) + ", turn " + std::to_string(a),
                         moved(many_sided(400, 1.6), a, s, dx, dy), isl});
    }
    params p;
    p.stepover = 0.05;
    for (size_t k = 0; k < cases.size(); ++k)
        if (mine(k)) check_cleanout(*this, cases[k], p);
}

} // namespace

namespace {

std::vector<seg> cutting_moves(const std::string& program, int* exit_status) {
    std::vector<seg> out;
    for (const seg& s : segments_of(run_cleanout(program, exit_status)))
        if (s.kind != "rapid") out.push_back(s);
    return out;
}

TEST_F(CleanoutTest, TranslatedPocketGivesTranslatedPath) {
    set_tool(1, tool_d);
    params p;
    p.finish = 0.01;
    p.finish_dir = 1;
    const outline boundary = moved(star(6, 1.5, 0.9), 0.4, 1.0, 0, 0);
    const std::vector<outline> isl{moved(circle(0.25), 0, 1.0, 0.1, -0.05)};
    std::string text;
    int exit_status = 0;
    ASSERT_EQ(post(boundary, isl, p, &text), 0) << text;
    const std::vector<seg> plain = cutting_moves(root.path("c/posted.cnc"), &exit_status);
    ASSERT_EQ(exit_status, 0);
    for (auto [dx, dy] : {std::pair{3.25, -1.5}, std::pair{-12.0, 7.75}}) {
        std::vector<outline> moved_islands;
        for (const outline& o : isl) moved_islands.push_back(moved(o, 0, 1.0, dx, dy));
        ASSERT_EQ(post(moved(boundary, 0, 1.0, dx, dy), moved_islands, p, &text), 0) << text;
        const std::vector<seg> shifted = cutting_moves(root.path("c/posted.cnc"), &exit_status);
        ASSERT_EQ(shifted.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(shifted[i].kind, plain[i].kind) << i;
            EXPECT_NEAR(shifted[i].e[0], plain[i].e[0] + dx, 2e-4) << i;
            EXPECT_NEAR(shifted[i].e[1], plain[i].e[1] + dy, 2e-4) << i;
            EXPECT_NEAR(shifted[i].e[2], plain[i].e[2], 1e-6) << i;
        }
    }
}

TEST_F(CleanoutTest, LevelsDirectionsAndRefusals) {
    set_tool(1, tool_d);
    set_tool(2, tool_d, 4); // a counter-clockwise tool
    const outline box = moved(rectangle(2.0, 1.5), 0.3, 1.0, 1.0, 2.0);
    auto levels_of = [&](const params& p) {
        std::string text;
        EXPECT_EQ(post(box, {}, p, &text), 0) << text;
        int exit_status = 0;
        std::set<long> levels;
        for (const seg& s : cutting_moves(root.path("c/posted.cnc"), &exit_status))
            if (std::hypot(s.e[0] - s.s[0], s.e[1] - s.s[1]) > 1e-6)
                levels.insert(std::lround((s.e[2] - SURFACE) * 10000));
        EXPECT_EQ(exit_status, 0);
        return levels;
    };
    params p;
    EXPECT_EQ(levels_of(p), (std::set<long>{-1000, -2000, -2500}));
    p.depth = 0.2;
    EXPECT_EQ(levels_of(p), (std::set<long>{-1000, -2000}));

    // Climb with a counter-clockwise tool cuts as conventional with a
    // clockwise one: the same moves.
    std::string conventional, climb;
    p = params{};
    ASSERT_EQ(post(box, {}, p, &conventional), 0);
    p.rough_dir = 2;
    std::string text;
    ASSERT_EQ(post(box, {}, p, &climb), 0);
    EXPECT_NE(climb, conventional); // climb with the clockwise tool runs the other way
    tool_library->tools[1].spindle = 4;
    ASSERT_EQ(post(box, {}, p, &climb), 0);
    auto body = [](const std::string& t) { return t.substr(t.find("N0003")); };
    EXPECT_EQ(body(climb), body(conventional));
    tool_library->tools[1].spindle = 3;

    // A pocket smaller than the tool posts without cutting.
    p = params{};
    ASSERT_EQ(post(moved(rectangle(0.2, 0.2), 0.7, 1.0, 5, 5), {}, p, &text), 0) << text;
    int exit_status = 0;
    for (const seg& s : cutting_moves(root.path("c/posted.cnc"), &exit_status))
        EXPECT_GE(s.e[2], SURFACE - 1e-6) << "a cut in a pocket smaller than the tool";

    // Outlines without area are refused with their block.
    EXPECT_EQ(post(polygon({{0, 0}, {1, 0}, {2, 0}}), {}, p, &text), 320);
    EXPECT_NE(text.find("Invalid pocket path, block N"), std::string::npos) << text;
    EXPECT_EQ(post(box, {polygon({{1, 2}, {1.2, 2}, {1.4, 2}})}, p, &text), 320);
    EXPECT_NE(text.find("Invalid island path, block N"), std::string::npos) << text;

    // Depths and stepovers that are no numbers or give more levels or rings
    // than can run (a post without the entry checks) are refused, never
    // counted.
    struct bad_case {
        double depth, per_pass, stepover;
        const char* message;
    };
    const char* const depth_message = "Depth increment must be more than 0 and cannot exceed total depth";
    const char* const stepover_message = "Rough cut stepover must be greater than 0";
    for (const bad_case& b : {bad_case{std::nan(""), 0.1, 0.1, depth_message},
                              bad_case{1e300, 0.1, 0.1, depth_message},
                              bad_case{0.25, 0.0, 0.1, depth_message},
                              bad_case{0.25, 1e-300, 0.1, depth_message},
                              bad_case{0.25, std::nan(""), 0.1, depth_message},
                              bad_case{0.25, 0.1, 0.0, stepover_message},
                              bad_case{0.25, 0.1, 1e-300, stepover_message},
                              bad_case{0.25, 0.1, std::nan(""), stepover_message}}) {
        p = params{};
        p.depth = b.depth, p.per_pass = b.per_pass, p.stepover = b.stepover;
        EXPECT_EQ(post(box, {}, p, &text), 320) << b.depth << " " << b.per_pass << " " << b.stepover;
        // Named by the clean-out's own block (3), not its End.
        EXPECT_NE(text.find(std::string(b.message) + ", block N0003"), std::string::npos) << text;
    }
}

// A ray along +X from the test point that runs through a vertex counts the
// vertex once where the outline crosses it and not at all where it only
// touches: a diamond's centre is inside, points level with its side corners
// or grazing its top and bottom corners are outside, and a notch whose
// corner lies on the ray leaves the point inside. At several sizes and
// places, both ways round and from every starting corner.
TEST(CleanoutContour, RayThroughAVertexCountsOnlyCrossings) {
    struct probe {
        double x, y; // in the shape's own units
        bool inside;
    };
    struct shape {
        const char* name;
        std::vector<std::array<double, 2>> corners;
        std::vector<probe> probes;
    };
    const shape shapes[] = {
        {"diamond",
         {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
         {{0, 0, true}, {0.5, 0, true}, {-0.5, 0, true}, {-2, 0, false}, {2, 0, false},
          {-0.5, 1, false}, {-0.5, -1, false}, {-2, 1, false}}},
        {"notch",
         {{0, 0}, {4, 0}, {4, 2}, {2, 1}, {0, 2}},
         {{1, 1, true}, {3, 1, true}, {-1, 1, false}, {5, 1, false}, {2, 1.5, false},
          {-1, 2, false}, {1, 0.5, true}}},
    };
    for (const shape& sh : shapes)
        for (const double size : {0.01, 1.0, 37.5})
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{-3.25, 12.5}, std::pair{250.0, -0.75}})
                for (const bool reversed : {false, true})
                    for (size_t first = 0; first < sh.corners.size(); ++first) {
                        const size_t n = sh.corners.size();
                        auto corner = [&](size_t i) {
                            const size_t k = (first + i) % n;
                            const auto& c = sh.corners[reversed ? n - 1 - k : k];
                            return std::array<double, 2>{dx + size * c[0], dy + size * c[1]};
                        };
                        op_node* chain = nullptr;
                        for (size_t i = 0; i < n; ++i) {
                            op_node* node = segment_node_create(OP_SEGMENT, int(i) + 1, 0, int(i) + 1, -1, 0);
                            ASSERT_NE(node, nullptr);
                            segment_record* r = node->u.segment;
                            r->seg_kind = 1;
                            const auto a = corner(i), b = corner(i + 1);
                            r->seg_start[0] = a[0], r->seg_start[1] = a[1];
                            r->seg_end[0] = b[0], r->seg_end[1] = b[1];
                            segchain_append(&chain, node);
                        }
                        cleanout_contour_list list;
                        cleanout_list_init(&list);
                        const cleanout_contour* contour = cleanout_list_add(&list, chain);
                        ASSERT_NE(contour, nullptr);
                        for (const probe& p : sh.probes)
                            EXPECT_EQ(cleanout_point_in_polygon(dx + size * p.x, dy + size * p.y, contour),
                                      p.inside)
                                << sh.name << " size " << size << " at " << dx << "," << dy
                                << (reversed ? " reversed" : "") << " from corner " << first << ": point "
                                << p.x << "," << p.y;
                        cleanout_list_empty(&list);
                    }
}

} // namespace

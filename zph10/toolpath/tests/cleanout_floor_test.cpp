// The pocket clean-out clears the floor its tool can reach: every point of
// the pocket (less its islands) that a disc of the tool's radius can cover
// without cutting a wall or an island is swept by a cut at the bottom. The
// posted G-code is read back and judged on a raster of the floor, by its own
// measure: pockets with arcs and with circle islands written as two half
// arcs, inch and millimetre programs, regions that islands close off, and
// random layouts of one to six islands of many kinds.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "zph10/base/messages.h"
#include "zph10/geometry/path_clearance.h"
#include "zph10/toolpath/tests/cleanout_measure.h"

namespace {

// The floor a clean-out leaves: the raster points that the tool can reach
// and no cut at the bottom swept, out of those it can reach.
struct floor_left {
    long reachable = 0, uncut = 0;
    double x = 0, y = 0; // one uncut point
    double fraction() const { return reachable ? double(uncut) / double(reachable) : 0.0; }
};

// Whether each point of a row at height y lies inside the outline: the
// outline's crossings of the row, in order.
std::vector<double> crossings(const shape& s, double y) {
    std::vector<double> xs;
    if (s.round) {
        const double d = s.radius * s.radius - (y - s.cy) * (y - s.cy);
        if (d > 0) xs = {s.cx - std::sqrt(d), s.cx + std::sqrt(d)};
        return xs;
    }
    for (size_t i = 0, j = s.corners.size() - 1; i < s.corners.size(); j = i++) {
        const auto& a = s.corners[i];
        const auto& b = s.corners[j];
        if ((a[1] <= y && y < b[1]) || (b[1] <= y && y < a[1]))
            xs.push_back(a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

bool inside_row(const std::vector<double>& xs, double x) {
    return (std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) % 2 == 1;
}

// Where a tool centre keeps r off every wall and island, and the
// program's resolution (0.0001 in) more, below which its numbers cannot
// tell a passage from the tool: the floor (the boundary's corners, which
// lie within it, less the islands, a circle by a polygon round it) shrunk
// by that, its round joins within a millionth of the unit of the arcs
// about the corners, as polygons.
std::vector<std::vector<std::array<double, 2>>> centres_fit(const pocket& p, double r, double unit) {
    using ClipperLib::Path;
    constexpr double S = 1e6;
    auto path_of_shape = [&](const shape& o, bool island) {
        Path q;
        // A circle's corners lie on it: an island's are pushed out to a
        // polygon round it.
        const double out = o.round && island ? 1 / std::cos(M_PI / double(o.corners.size())) : 1.0;
        for (const auto& c : o.corners)
            q.push_back(ClipperLib::IntPoint(std::llround((o.cx + (c[0] - o.cx) * out) * S),
                                             std::llround((o.cy + (c[1] - o.cy) * out) * S)));
        if (!ClipperLib::Orientation(q)) ClipperLib::ReversePath(q);
        return q;
    };
    ClipperLib::Clipper floor;
    floor.AddPath(path_of_shape(p.boundary, false), ClipperLib::ptSubject, true);
    for (const shape& i : p.islands) floor.AddPath(path_of_shape(i, true), ClipperLib::ptClip, true);
    ClipperLib::Paths region, fit;
    floor.Execute(ClipperLib::ctDifference, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::ClipperOffset o(2.0, 1e-6 * unit * S);
    o.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    o.Execute(fit, -(r + 0.0001 * unit) * S);
    std::vector<std::vector<std::array<double, 2>>> out;
    for (const Path& q : fit) {
        out.emplace_back();
        for (const ClipperLib::IntPoint& at : q) out.back().push_back({double(at.X) / S, double(at.Y) / S});
    }
    return out;
}

// The raster measure, on points h apart. A point is free when it lies in
// the pocket, outside the islands, and no sample of a wall (h / 2 apart)
// lies within r + h of it: a disc of radius r about it cuts no wall; so is
// each point (h / 2 apart) of the outlines of where a centre keeps r off
// the walls (a passage only a little wider than the tool has no raster
// point that is free, yet the tool passes). A point
// is reachable when a free point lies within r less `margin` of it, and
// swept when a sample of a bottom cut (h / 4 apart) lies within the radius
// of that cut's tool (`tool_radius` of its T number; r when not given) plus
// h / 2. A `band` owes only the reachable points within that distance less
// `margin` of a wall (what a contour round the walls sweeps). Both sides
// lean towards "cleared": a point found uncut lies more than h / 4 outside
// every cut's reach.
floor_left measure_floor(const pocket& p, const std::vector<move>& moves, double r, double unit,
                         const std::function<double(int)>& tool_radius = nullptr, double band = 0.0) {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& c : p.boundary.corners)
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    const double h = std::max(std::max(hi[0] - lo[0], hi[1] - lo[1]) / 300.0, r / 8.0);
    const double margin = 2 * h + 0.001 * unit;
    const long nx = long((hi[0] - lo[0]) / h) + 1, ny = long((hi[1] - lo[1]) / h) + 1;
    auto x_of = [&](long i) { return lo[0] + double(i) * h; };
    auto y_of = [&](long j) { return lo[1] + double(j) * h; };
    std::vector<char> free(size_t(nx * ny)), near(size_t(nx * ny)), reach(size_t(nx * ny)), swept(size_t(nx * ny)),
        by_wall(size_t(nx * ny));
    // Marks the points within `radius` of (x, y).
    auto mark = [&](std::vector<char>& grid, double x, double y, double radius) {
        const long i0 = std::max(0L, long(std::floor((x - radius - lo[0]) / h)));
        const long i1 = std::min(nx - 1, long(std::ceil((x + radius - lo[0]) / h)));
        const long j0 = std::max(0L, long(std::floor((y - radius - lo[1]) / h)));
        const long j1 = std::min(ny - 1, long(std::ceil((y + radius - lo[1]) / h)));
        for (long i = i0; i <= i1; ++i)
            for (long j = j0; j <= j1; ++j)
                if (std::hypot(x_of(i) - x, y_of(j) - y) <= radius) grid[size_t(i * ny + j)] = 1;
    };
    std::vector<const shape*> outlines{&p.boundary};
    for (const shape& i : p.islands) outlines.push_back(&i);
    for (const shape* o : outlines) {
        const size_t n = o->corners.size();
        for (size_t k = 0; k < n; ++k) {
            const auto& a = o->corners[k];
            const auto& b = o->corners[(k + 1) % n];
            const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
            for (double t = 0; t <= length; t += h / 2) {
                const double x = a[0] + (b[0] - a[0]) * t / length, y = a[1] + (b[1] - a[1]) * t / length;
                mark(near, x, y, r + h);
                if (band > 0) mark(by_wall, x, y, band - margin);
            }
        }
    }
    for (long j = 0; j < ny; ++j) {
        std::vector<std::vector<double>> rows;
        for (const shape* o : outlines) rows.push_back(crossings(*o, y_of(j)));
        for (long i = 0; i < nx; ++i) {
            bool in = inside_row(rows[0], x_of(i));
            for (size_t k = 1; k < rows.size() && in; ++k) in = !inside_row(rows[k], x_of(i));
            free[size_t(i * ny + j)] = in && !near[size_t(i * ny + j)];
        }
    }
    for (long i = 0; i < nx; ++i)
        for (long j = 0; j < ny; ++j)
            if (free[size_t(i * ny + j)]) mark(reach, x_of(i), y_of(j), r - margin);
    for (const auto& q : centres_fit(p, r, unit)) {
        double to_next = 0.0;
        for (size_t k = 0; k < q.size(); ++k) {
            const auto &a = q[k], &b = q[(k + 1) % q.size()];
            const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
            if (length <= 0) continue;
            for (; to_next <= length; to_next += h / 2)
                mark(reach, a[0] + (b[0] - a[0]) * to_next / length, a[1] + (b[1] - a[1]) * to_next / length,
                     r - margin);
            to_next -= length;
        }
    }
    double bottom = 1e300;
    for (const move& m : moves) bottom = std::min(bottom, m.to[2]);
    for (const move& m : moves) {
        if (std::fabs(m.to[2] - bottom) > 1e-6) continue;
        const bool along = std::fabs(m.from[2] - bottom) <= 1e-6;
        const path_of path(m);
        const double cut_radius = tool_radius ? tool_radius(m.tool) : r;
        for (double t = along ? 0.0 : path.length;; t = std::min(path.length, t + h / 4)) {
            const std::array<double, 3> s = path.at(t);
            mark(swept, s[0], s[1], cut_radius + h / 2);
            if (t >= path.length) break;
        }
    }
    floor_left f;
    for (long k = 0; k < nx * ny; ++k) {
        if (!reach[size_t(k)] || (band > 0 && !by_wall[size_t(k)])) continue;
        ++f.reachable;
        if (swept[size_t(k)]) continue;
        if (!f.uncut++) f.x = x_of(k / ny), f.y = y_of(k % ny);
    }
    return f;
}

// A cross of two bars, each `length` long and `width` wide, about the origin.
shape cross(double length, double width) {
    const double a = length / 2, b = width / 2;
    return polygon({{a, -b}, {a, b}, {b, b}, {b, a}, {-b, a}, {-b, b}, {-a, b}, {-a, -b}, {-b, -b}, {-b, -a},
                    {b, -a}, {b, -b}});
}

// An L of two legs `size` long and `width` wide, and a U of three.
shape l_shape(double size, double width) {
    return polygon({{0, 0}, {size, 0}, {size, width}, {width, width}, {width, size}, {0, size}});
}
shape u_shape(double size, double width) {
    return polygon({{0, 0}, {size, 0}, {size, size}, {size - width, size}, {size - width, width}, {width, width},
                    {width, size}, {0, size}});
}

shape scaled(const shape& s, double unit) {
    return placed(s, 0, unit, 0, 0);
}

// One clean-out to post: the pocket in inches, the program's units (20 or
// 21), the tool's diameter and the stepover in inches.
struct layout {
    std::string name;
    pocket p;
    int units = 20;
    double tool = 0.25, stepover = 0.1, finish = 0.0;
    double finish_tool = 0.0; // a finish pass with tool 2 of this diameter
    int type = 0;             // 0 Collapse, 1 Expand
};

struct CleanoutFloor : ShapePocketFixture {
    void TearDown() override {
        control_info.default_units_of_measure = 20;
        vtx_post_settings_from_setup();
        ShapePocketFixture::TearDown();
    }
    // Posts the layout in its units (one level, a finish pass with the same
    // tool when it has an allowance); the status, the posted text or the
    // refusal in `text`, the pocket in the program's units in `as_posted`.
    int post(const layout& l, std::string* text, pocket* as_posted) {
        const double u = l.units == 21 ? 25.4 : 1.0;
        control_info.default_units_of_measure = int16_t(l.units);
        vtx_post_settings_from_setup();
        tg_set_default_units(l.units);
        set_tool(1, l.tool * u);
        *as_posted = pocket{l.name, scaled(l.p.boundary, u), {}};
        for (const shape& i : l.p.islands) as_posted->islands.push_back(scaled(i, u));
        cleanout_params settings;
        settings.stepover = l.stepover * u, settings.depth = 0.1 * u, settings.per_pass = 0.1 * u;
        if (l.finish > 0) settings.finish = l.finish * u, settings.finish_dir = 2;
        if (l.finish_tool > 0) set_tool(2, l.finish_tool * u), settings.finish_tool = 2;
        settings.type = l.type;
        const std::string out = root.path("c/posted.cnc");
        std::remove(out.c_str());
        const int status = post_cleanout(as_posted->boundary, as_posted->islands, settings);
        *text = status ? std::string(vtx_post_error_msg) : read_text(out);
        return status;
    }
    // The layout posted with no reachable floor left and no cut nearer the
    // walls than the radius.
    void expect_cleared(const layout& l) {
        SCOPED_TRACE(l.name);
        std::string text;
        pocket as_posted;
        ASSERT_EQ(post(l, &text, &as_posted), 0) << text;
        expect_clear_floor(l, text, as_posted);
    }
    // Each tool owes its own floor and keeps its own radius from the walls:
    // the rough tool (T1) all the floor it reaches, a finish tool (T2) the
    // band along the walls that its contour sweeps where it fits; each cut
    // is measured with the tool that made it.
    void expect_clear_floor(const layout& l, const std::string& text, const pocket& as_posted) {
        const double u = l.units == 21 ? 25.4 : 1.0, r = radius_of(l.tool * u);
        const double fr = l.finish_tool > 0 ? radius_of(l.finish_tool * u) : r;
        const auto radius_of_tool = [&](int tool) { return tool == 2 ? fr : r; };
        const std::vector<move> moves = moves_of(text);
        const floor_left f = measure_floor(as_posted, moves, r, u, radius_of_tool);
        EXPECT_GT(f.reachable, 0);
        EXPECT_EQ(f.uncut, 0) << f.fraction() * 100 << " % of the rough tool's floor uncut, at " << f.x << ","
                              << f.y;
        if (l.finish > 0 && fr < r) {
            const floor_left band = measure_floor(as_posted, moves, fr, u, radius_of_tool, 2 * fr);
            EXPECT_EQ(band.uncut, 0) << band.fraction() * 100 << " % of the finish tool's band uncut, at " << band.x
                                     << "," << band.y;
        }
        for (const int tool : {1, 2}) {
            std::vector<move> own;
            for (const move& m : moves)
                if (m.tool == tool) own.push_back(m);
            const double limit = radius_of_tool(tool) - ALLOWANCE * u;
            const nearest_cut n = measure(as_posted, own, limit);
            EXPECT_GE(n.clearance, limit) << "T" << tool << " at " << n.x << "," << n.y << ", line " << n.line;
        }
    }
};

// The two clean-outs seen stopping after a few rings: a rounded rectangle
// with a cross turned 2 degrees 0.133 in from its wall (four rings, then the
// finish), and a millimetre program of a square with a circle written as
// two half arcs 0.045 in from its wall (one ring), at the tools seen.
TEST_F(CleanoutFloor, RingsGoOnPastAnIslandNearTheWall) {
    const shape box = rounded_rectangle(0, 0, 2.25, 1.93, 0.25);
    // The cross's arm reaches 0.133 from the right-hand wall.
    const layout crossed{"turned cross by a rounded rectangle",
                         {"", box, {placed(cross(1.0, 0.24), 2 * M_PI / 180, 1, 1.125 - 0.133 - 0.5, 0.1)}},
                         20,
                         0.06,
                         0.027};
    expect_cleared(crossed);
    for (const double tool : {0.2, 0.25, 0.31, 0.18}) {
        layout circled{"mm square, circle 0.045 from its wall, tool " + std::to_string(tool),
                       {"", square(0, 0, 1.45), {circle(1.45 - 0.045 - 0.4, 0.2, 0.4)}},
                       21,
                       tool,
                       tool * 0.4};
        expect_cleared(circled);
        circled.units = 20;
        circled.name += ", inch";
        expect_cleared(circled);
    }
}

} // namespace
namespace {

// The layouts of the property test, from a seeded generator: a square or a
// rounded rectangle of 1.6 to 3.2 in, one to six islands (circles written
// as two half arcs, crosses, L and U shapes, stars, each turned at random)
// placed apart from each other and from the wall by 0.01 to 0.3 in, half
// of them near a wall; inch and millimetre programs; tools of 0.1 to 0.4 in
// with stepovers of 0.3 to 1 times the radius, a third with a finish pass.
struct layout_maker {
    std::mt19937 random;
    explicit layout_maker(unsigned seed = 20261214) : random(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    shape island(double size) {
        switch (pick(5)) {
        case 0: return circle(0, 0, size / 2);
        case 1: return cross(size, size * uniform(0.2, 0.4));
        case 2: return placed(l_shape(size * 0.8, size * uniform(0.2, 0.35)), 0, 1, -size * 0.4, -size * 0.4);
        case 3: return placed(u_shape(size * 0.8, size * uniform(0.15, 0.3)), 0, 1, -size * 0.4, -size * 0.4);
        default: return star(3 + pick(5), size / 2, uniform(0.35, 0.6), 0);
        }
    }

    layout next(int index) {
        layout l;
        l.units = index % 2 ? 21 : 20;
        const double w = uniform(1.6, 3.2), h = uniform(1.6, 3.0);
        l.p.boundary = pick(2) ? rounded_rectangle(0, 0, w, h, uniform(0.1, 0.4)) : polygon({{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}});
        l.tool = uniform(0.1, 0.4);
        l.stepover = l.tool / 2 * uniform(0.3, 1.0);
        if (pick(3) == 0) l.finish = uniform(0.005, 0.02);
        const int count = 1 + pick(6);
        std::vector<std::array<double, 3>> placed_circles;
        for (int k = 0, tries = 0; k < count && tries < 200; ++tries) {
            const double size = uniform(0.25, 0.7);
            const shape base = island(size);
            const std::array<double, 3> c0 = bounding_circle(base);
            const double turn = uniform(0, 2 * M_PI);
            const double gap = uniform(0.01, 0.3);
            double x = uniform(-w / 2, w / 2), y = uniform(-h / 2, h / 2);
            if (pick(2)) {
                // Near a wall: the gap from one side.
                const int side = pick(4);
                const double reach = c0[2] + gap;
                if (side == 0) x = w / 2 - reach;
                if (side == 1) x = -w / 2 + reach;
                if (side == 2) y = h / 2 - reach;
                if (side == 3) y = -h / 2 + reach;
            }
            const shape at = placed(placed(base, 0, 1, -c0[0], -c0[1]), turn, 1, x, y);
            const double rr = c0[2];
            bool fits = std::fabs(x) + rr <= w / 2 - 0.01 && std::fabs(y) + rr <= h / 2 - 0.01;
            // The rounded corners: the island's circle inside them too.
            for (const auto& q : placed_circles) fits = fits && std::hypot(q[0] - x, q[1] - y) >= q[2] + rr + 0.01;
            for (const auto& q : l.p.boundary.corners) fits = fits && std::hypot(q[0] - x, q[1] - y) >= rr + 0.01;
            if (!fits || !inside(l.p.boundary, x, y)) continue;
            placed_circles.push_back({x, y, rr});
            l.p.islands.push_back(at);
            ++k;
        }
        l.name = "layout " + std::to_string(index) + (l.units == 21 ? " (mm)" : " (inch)") + ", " +
                 std::to_string(l.p.islands.size()) + " islands, tool " + std::to_string(l.tool) + ", stepover " +
                 std::to_string(l.stepover) + ", finish " + std::to_string(l.finish);
        return l;
    }
};

// Whether a clean path of our own exists for the layout as posted: an
// offset pocket (the floor, the pocket less its islands as polygons of
// their corners, shrunk by the radius, then by the stepover again and
// again, every outline of every shrunk region cut at the bottom) leaves
// none of the floor the tool reaches by the raster measure. Its cuts keep
// the radius less the round joins' chords (a hundredth of the tolerance).
bool offset_pocket_clears(const pocket& p, double r, double step, double unit) {
    using ClipperLib::Path;
    using ClipperLib::Paths;
    constexpr double S = 1e6;
    auto path_of_shape = [&](const shape& o) {
        Path q;
        for (const auto& c : o.corners) q.push_back(ClipperLib::IntPoint(std::llround(c[0] * S), std::llround(c[1] * S)));
        if (!ClipperLib::Orientation(q)) ClipperLib::ReversePath(q);
        return q;
    };
    ClipperLib::Clipper floor;
    floor.AddPath(path_of_shape(p.boundary), ClipperLib::ptSubject, true);
    for (const shape& i : p.islands) floor.AddPath(path_of_shape(i), ClipperLib::ptClip, true);
    Paths region;
    floor.Execute(ClipperLib::ctDifference, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    auto shrunk = [&](const Paths& from, double by) {
        ClipperLib::ClipperOffset o(2.0, 0.000005 * unit * S);
        o.AddPaths(from, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        Paths out;
        o.Execute(out, -by * S);
        return out;
    };
    std::vector<move> cuts;
    const double z = CLEANOUT_SURFACE - 0.1 * unit;
    for (Paths ring = shrunk(region, r); !ring.empty(); ring = shrunk(ring, step))
        for (const Path& q : ring)
            for (size_t k = 0; k < q.size(); ++k) {
                const ClipperLib::IntPoint &a = q[k], &b = q[(k + 1) % q.size()];
                cuts.push_back(move{1, {double(a.X) / S, double(a.Y) / S, z}, {double(b.X) / S, double(b.Y) / S, z}, {0, 0}, 0, 1});
            }
    return measure_floor(p, cuts, r, unit).uncut == 0;
}

// Each random test runs in parts, a range of its layouts each (the
// generator still makes those before it), so that none runs long.
constexpr int PARTS = 4;
struct CleanoutFloorPart : CleanoutFloor, ::testing::WithParamInterface<int> {
    // The layouts of this part of `count`.
    int first(int count) const { return count * GetParam() / PARTS; }
    int end(int count) const { return count * (GetParam() + 1) / PARTS; }
};
INSTANTIATE_TEST_SUITE_P(Layouts, CleanoutFloorPart, ::testing::Range(0, PARTS));

// Every random layout is posted with no reachable floor left and no cut
// nearer a wall or island than the radius, or refused with its block where
// our own offset pocket finds no clean path either. Only the layouts listed
// are refused though it finds one, each of a kind the README says the
// clean-out does not cut yet. (Layout 10 lost its rings past islands whose
// offsets overlap, and its finish contour, which runs through them and is
// not cut, was counted on; layout 40's rings ran back through an island.
// Layout 36, with no finish pass, leaves floor its rings do not get to
// that the floor measure now owes, a disc of the tool reaching it without
// crossing a wall: refused rather than posted with it left.)
TEST_P(CleanoutFloorPart, RandomLayoutsClearTheirFloorOrAreRefused) {
    const std::vector<int> known_refusals{36};
    layout_maker maker;
    std::vector<int> refused;
    constexpr int LAYOUTS = 48;
    for (int k = 0; k < end(LAYOUTS); ++k) {
        const layout l = maker.next(k);
        if (k < first(LAYOUTS)) continue;
        SCOPED_TRACE(l.name);
        std::string text;
        pocket as_posted;
        const int status = post(l, &text, &as_posted);
        if (status != 0) {
            refused.push_back(k);
            const double u = l.units == 21 ? 25.4 : 1.0;
            if (offset_pocket_clears(as_posted, radius_of(l.tool * u), l.stepover * u, u)) {
                EXPECT_NE(std::find(known_refusals.begin(), known_refusals.end(), k), known_refusals.end())
                    << "refused though an offset pocket clears it: " << text;
            }
            EXPECT_EQ(status, VTX_POST_PROGRAM_ERROR);
            EXPECT_NE(text.find(", block N0003"), std::string::npos) << text;
            EXPECT_FALSE(fs_exists(root.path("c/posted.cnc")));
            continue;
        }
        expect_clear_floor(l, text, as_posted);
    }
    std::string list;
    for (const int k : refused) list += " " + std::to_string(k);
    std::printf("%zu of %d layouts refused:%s\n", refused.size(), LAYOUTS, list.c_str());
}

// What the layouts above lack: finish passes with a tool larger or smaller
// than the rough tool, or none, at allowances from none to half the stepover;
// islands a tool's width off the wall or each other within the tolerance
// (pinch points); round pockets the rough tool fits nowhere or at one spot
// only; square channels round an island that the tool fits only a little.
struct two_tool_maker : layout_maker {
    two_tool_maker() { random.seed(20261215); }

    layout pinched(int index) {
        layout l;
        const double w = uniform(1.6, 2.4), h = uniform(1.4, 2.0);
        l.p.boundary = polygon({{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}});
        l.tool = uniform(0.1, 0.4);
        const double gap = l.tool + uniform(-0.0006, 0.0006), side = uniform(0.3, 0.6);
        // A square its tool's width off the right wall, a circle as far off it.
        const double x = w / 2 - gap - side / 2, y = uniform(-h / 4, h / 4);
        l.p.islands.push_back(square(x, y, side / 2));
        const double d = uniform(0.15, 0.4);
        l.p.islands.push_back(circle(x - side / 2 - gap - d / 2, y, d / 2));
        l.name = "pinch points " + std::to_string(index);
        return l;
    }
    layout tiny(int index) {
        layout l;
        l.tool = uniform(0.1, 0.5);
        l.p.boundary = circle(uniform(-1, 1), uniform(-1, 1), (l.tool + uniform(-0.006, 0.004)) / 2);
        l.name = "round pocket for the tool " + std::to_string(index);
        return l;
    }
    layout channel(int index) {
        layout l;
        l.tool = uniform(0.1, 0.3);
        const double width = l.tool + uniform(0.0012, 0.3 * l.tool), half = uniform(0.4, 0.8);
        l.p.boundary = square(0, 0, half);
        l.p.islands.push_back(square(0, 0, half - width));
        l.name = "channel " + std::to_string(width) + " wide " + std::to_string(index);
        return l;
    }
    layout next_two(int index) {
        const int kind = index % 5;
        layout l = kind == 2 ? pinched(index) : kind == 3 ? tiny(index) : kind == 4 ? channel(index) : next(index);
        l.units = index % 2 ? 21 : 20;
        l.stepover = l.tool / 2 * uniform(0.3, 1.0);
        l.type = pick(2);
        l.finish = l.finish_tool = 0.0;
        switch (pick(3)) {
        case 1: l.finish_tool = l.tool * uniform(1.2, 2.0); break;
        case 2: l.finish_tool = l.tool * uniform(0.4, 0.9); break;
        default: break;
        }
        if (l.finish_tool > 0) l.finish = uniform(0.0005, 0.5) * l.stepover;
        // A finish tool with no allowance left to it: no finish pass.
        if (index % 8 == 6) l.finish = 0.0;
        l.name += (l.units == 21 ? " (mm)" : " (inch)") + std::string(", tool ") + std::to_string(l.tool) +
                  ", stepover " + std::to_string(l.stepover) + ", finish " + std::to_string(l.finish) + " with " +
                  std::to_string(l.finish_tool) + (l.type ? ", expand" : ", collapse");
        return l;
    }
};

// What the generators above lack: passages to a wall and slots between
// islands from 0.0006 in narrower than the rough tool to 0.002 in wider;
// gaps to a wall between the tool's width and that with twice the
// allowance; 6 to 30 small islands along the walls, a tool's radius to
// three off them and each other; finish tools smaller, as large, larger,
// the rough tool itself, or no finish pass.
struct passage_maker : layout_maker {
    passage_maker() { random.seed(20261218); }

    layout next_passage(int index) {
        layout l;
        const int kind = index % 3;
        l.units = index / 3 % 2 ? 21 : 20;
        l.tool = uniform(0.1, 0.4);
        l.stepover = l.tool / 2 * uniform(0.3, 1.0);
        l.type = pick(2);
        const int finish = pick(5);
        const double allowance = uniform(0.002, 0.03);
        l.finish = finish ? allowance : 0.0;
        l.finish_tool = finish == 2 ? l.tool * uniform(0.4, 0.9)
                        : finish == 3 ? l.tool
                        : finish == 4 ? l.tool * uniform(1.1, 2.0)
                                      : 0.0;
        const double w = uniform(2.0, 3.0), h = uniform(1.4, 2.0);
        const shape plain = polygon({{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}});
        l.p.boundary = kind < 2 && pick(2) ? rounded_rectangle(0, 0, w, h, uniform(0.1, 0.3)) : plain;
        auto box = [](double x0, double y0, double x1, double y1) {
            return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        };
        const double y0 = -h / 2 + 0.5, y1 = h / 2 - 0.5;
        std::string what;
        if (kind < 2) {
            const double gap = l.tool + (kind == 0 ? uniform(-0.0006, 0.002) : uniform(0.0, 2 * allowance));
            if (pick(2)) {
                what = "slot " + std::to_string(gap);
                l.p.islands = {box(-w / 2 + 0.5, y0, -gap / 2, y1), box(gap / 2, y0, w / 2 - 0.5, y1)};
            } else {
                what = "passage " + std::to_string(gap);
                l.p.islands = {box(-w / 2 + 0.5, y0, w / 2 - gap, y1)};
            }
        } else {
            // Along the bottom wall, then the top, from the left.
            const int count = 6 + pick(25);
            const double r = l.tool / 2;
            what = std::to_string(count) + " islands along the walls";
            double x = -w / 2 + uniform(r, 3 * r);
            for (int k = 0, side = 0; k < count && side < 2;) {
                const double size = uniform(0.05, 0.2), off = uniform(r, 3 * r);
                if (x + size > w / 2 - r) {
                    ++side, x = -w / 2 + uniform(r, 3 * r);
                    continue;
                }
                const double y = side ? h / 2 - off - size : -h / 2 + off;
                l.p.islands.push_back(pick(2) ? box(x, y, x + size, y + size)
                                              : circle(x + size / 2, y + size / 2, size / 2));
                x += size + uniform(r, 3 * r);
                ++k;
            }
        }
        l.name = "passage layout " + std::to_string(index) + (l.units == 21 ? " (mm), " : " (inch), ") + what +
                 ", tool " + std::to_string(l.tool) + ", stepover " + std::to_string(l.stepover) + ", finish " +
                 std::to_string(l.finish) + " with " + std::to_string(l.finish_tool) +
                 (l.type ? ", expand" : ", collapse");
        return l;
    }
};

// Whether the point lies within `r` of a cut at the bottom.
bool swept_at(const std::vector<move>& moves, double x, double y, double r) {
    double bottom = 1e300;
    for (const move& m : moves) bottom = std::min(bottom, m.to[2]);
    for (const move& m : moves) {
        if (std::fabs(m.to[2] - bottom) > 1e-6 || bottom >= CLEANOUT_SURFACE) continue;
        const path_of path(m);
        const bool along = std::fabs(m.from[2] - bottom) <= 1e-6;
        for (double t = along ? 0.0 : path.length;; t = std::min(path.length, t + r / 8)) {
            const std::array<double, 3> at = path.at(t);
            if (std::hypot(at[0] - x, at[1] - y) <= r) return true;
            if (t >= path.length) break;
        }
    }
    return false;
}

// Every layout is posted with each tool's floor cleared and each cut its
// own tool's radius off the walls, or refused with its block. A pocket too
// small for a ring is cut at its middle where the tool fits it by more than
// the tolerance; a channel down its middle. Only the layouts listed are
// refused.
TEST_P(CleanoutFloorPart, LayoutsWithTwoToolsClearEachToolsFloorOrAreRefused) {
    const std::vector<int> known_refusals{};
    two_tool_maker maker;
    std::vector<int> refused;
    constexpr int LAYOUTS = 40;
    for (int k = 0; k < end(LAYOUTS); ++k) {
        const layout l = maker.next_two(k);
        if (k < first(LAYOUTS)) continue;
        SCOPED_TRACE(l.name);
        std::string text;
        pocket as_posted;
        const int status = post(l, &text, &as_posted);
        if (status != 0) {
            refused.push_back(k);
            const double u = l.units == 21 ? 25.4 : 1.0;
            if (offset_pocket_clears(as_posted, radius_of(l.tool * u), l.stepover * u, u)) {
                EXPECT_NE(std::find(known_refusals.begin(), known_refusals.end(), k), known_refusals.end())
                    << "refused though an offset pocket clears it: " << text;
            }
            EXPECT_NE(text.find(", block N0003"), std::string::npos) << text;
            continue;
        }
        const double u = l.units == 21 ? 25.4 : 1.0, r = radius_of(l.tool * u), tol = ALLOWANCE * u;
        const std::vector<move> moves = moves_of(text);
        if (k % 5 < 3) {
            expect_clear_floor(l, text, as_posted);
            continue;
        }
        // The clearance of each tool's cuts.
        for (const int tool : {1, 2}) {
            std::vector<move> own;
            for (const move& m : moves)
                if (m.tool == tool) own.push_back(m);
            const double limit = (tool == 2 ? radius_of(l.finish_tool * u) : r) - tol;
            const nearest_cut n = measure(as_posted, own, limit);
            EXPECT_GE(n.clearance, limit) << "T" << tool << " at " << n.x << "," << n.y << ", line " << n.line;
        }
        if (k % 5 == 3) {
            const shape& b = as_posted.boundary;
            if (b.radius - r > 2 * tol) {
                EXPECT_TRUE(swept_at(moves, b.cx, b.cy, r)) << text;
            }
            continue;
        }
        // The channel's middle, where the tool fits with room to spare.
        const double outer = as_posted.boundary.corners[1][0], inner = as_posted.islands[0].corners[1][0];
        const double middle = (outer + inner) / 2;
        for (double t = -middle; t <= middle; t += r / 2)
            for (const std::array<double, 2>& at :
                 {std::array<double, 2>{t, middle}, {t, -middle}, {middle, t}, {-middle, t}})
                EXPECT_TRUE(swept_at(moves, at[0], at[1], r - tol))
                    << "the channel's middle at " << at[0] << "," << at[1];
    }
    std::string list;
    for (const int k : refused) list += " " + std::to_string(k);
    std::printf("%zu of %d layouts refused:%s\n", refused.size(), LAYOUTS, list.c_str());
}

// The passage layouts are posted with each tool's floor cleared (a
// passage the rough tool enters is cut whatever the finish tool) and each
// cut its own tool's radius off the walls, or refused with its block,
// naming the tool, where our own offset pocket finds no clean path either.
TEST_P(CleanoutFloorPart, PassagesAndIslandsAlongTheWallClearEachToolsFloorOrAreRefused) {
    passage_maker maker;
    constexpr int LAYOUTS = 48;
    for (int k = 0; k < end(LAYOUTS); ++k) {
        const layout l = maker.next_passage(k);
        if (k < first(LAYOUTS)) continue;
        SCOPED_TRACE(l.name);
        std::string text;
        pocket as_posted;
        const int status = post(l, &text, &as_posted);
        if (status == 0) {
            expect_clear_floor(l, text, as_posted);
            continue;
        }
        const double u = l.units == 21 ? 25.4 : 1.0;
        EXPECT_FALSE(offset_pocket_clears(as_posted, radius_of(l.tool * u), l.stepover * u, u))
            << "refused though an offset pocket clears it: " << text;
        EXPECT_NE(text.find(", block N0003"), std::string::npos) << text;
        EXPECT_TRUE(text.find("rough tool") != std::string::npos || text.find("finish tool") != std::string::npos)
            << "names no tool: " << text;
    }
}

// The verdict of a slice of every generator's layouts, and of the layouts
// refused below, is in data/cleanout_verdicts.txt:
// posted with its line count, or refused with the refusal. A layout whose
// verdict differs fails, named, so that a change that turns a post into a
// refusal or back (or changes what a post costs) is seen and the table is
// changed with it (ZPH_UPDATE_GOLDEN=1 rewrites it from the posts; the
// commit says why each verdict changed).
layout strips_between_rings();
layout closed_off_round_an_island();
layout closed_off_to_the_rough_tool();

TEST_F(CleanoutFloor, EveryLayoutsVerdictIsTheTables) {
    std::vector<layout> table;
    layout_maker one_tool;
    two_tool_maker two_tools;
    passage_maker passages;
    for (int k = 0; k < 6; ++k) table.push_back(one_tool.next(k));
    for (int k = 0; k < 10; ++k) table.push_back(two_tools.next_two(k));
    for (int k = 0; k < 18; ++k) table.push_back(passages.next_passage(k));
    table.push_back(strips_between_rings());
    table.push_back(closed_off_round_an_island());
    table.push_back(closed_off_to_the_rough_tool());
    std::string verdicts;
    for (const layout& l : table) {
        std::string text;
        pocket as_posted;
        const int status = post(l, &text, &as_posted);
        verdicts += l.name + ": ";
        if (status) {
            verdicts += "refused: " + text + "\n";
            continue;
        }
        verdicts += "posted, " + std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines\n";
    }
    const std::string path = std::string(TEST_DATA_DIR) + "/cleanout_verdicts.txt";
    const std::string header =
        "# Verdicts of clean-outs: \"<layout>: posted, N lines\" or \"<layout>: refused: <refusal>\".\n"
        "# Written by CleanoutFloor.EveryLayoutsVerdictIsTheTables with ZPH_UPDATE_GOLDEN=1; a\n"
        "# changed verdict goes with the commit that changes it, and its reason.\n";
    if (std::getenv("ZPH_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << header << verdicts;
        return;
    }
    // The table's lines, less its comments, against the posts'.
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') out.push_back(line);
        return out;
    };
    const std::vector<std::string> want = lines_of(read_text(path)), got = lines_of(verdicts);
    ASSERT_FALSE(want.empty()) << path;
    for (size_t k = 0; k < std::max(want.size(), got.size()); ++k)
        EXPECT_EQ(k < got.size() ? got[k] : "", k < want.size() ? want[k] : "");
}

// The points of a program's moves in order, arcs flattened within a
// hundredth of `within`, the second program's scaled by `scale`: X, Y and
// the depth below the surface (0 above it), with the length travelled to
// each.
struct traced_point {
    double p[3];
    double travelled;
};
std::vector<traced_point> traced(const std::vector<move>& moves, double scale, double within) {
    std::vector<traced_point> out;
    auto put = [&](const std::array<double, 3>& at) {
        traced_point q{{at[0] * scale, at[1] * scale, std::min(0.0, at[2] - CLEANOUT_SURFACE) * scale}, 0.0};
        if (!out.empty()) {
            const traced_point& b = out.back();
            q.travelled = b.travelled + std::hypot(std::hypot(q.p[0] - b.p[0], q.p[1] - b.p[1]), q.p[2] - b.p[2]);
        }
        out.push_back(q);
    };
    for (const move& m : moves) {
        if (out.empty()) put({m.from[0], m.from[1], m.from[2]});
        const path_of path(m);
        int n = 1;
        if (m.kind >= 2 && path.r0 * scale > within / 100)
            n = std::max(1, int(std::ceil(path.sweep / (2 * std::acos(1 - within / 100 / (path.r0 * scale))))));
        for (int k = 1; k <= n; ++k) put(path.at(path.length * k / n));
    }
    return out;
}

// Where a point of `a` comes farther than `within` from `b`, `b` followed
// in order: each point is sought on b's pieces from where the last one was
// found, no farther on than the length a travelled since plus `slack`, and
// found where b has travelled nearest that length (a plunge and the rise
// after it share their points). "" when every point is found.
std::string strays(const std::vector<traced_point>& a, const std::vector<traced_point>& b, double within,
                   double slack) {
    if (a.empty() || b.empty()) return a.size() == b.size() ? "" : "one program has no moves";
    size_t j = 0;
    double found_at = 0.0, a_from = 0.0;
    for (const traced_point& q : a) {
        const double expected = found_at + (q.travelled - a_from);
        bool found = false;
        double best_off = 0.0, best_at = 0.0;
        size_t best = j;
        for (size_t k = j; k < b.size() && b[k].travelled <= expected + slack + within; ++k) {
            const traced_point& s = b[k];
            const traced_point& e = k + 1 < b.size() ? b[k + 1] : b[k];
            double d[3], v[3], len2 = 0, t = 0;
            for (int axis = 0; axis < 3; ++axis) v[axis] = e.p[axis] - s.p[axis], len2 += v[axis] * v[axis];
            for (int axis = 0; axis < 3; ++axis) t += (q.p[axis] - s.p[axis]) * v[axis];
            t = len2 > 0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
            for (int axis = 0; axis < 3; ++axis) d[axis] = q.p[axis] - s.p[axis] - t * v[axis];
            if (std::hypot(std::hypot(d[0], d[1]), d[2]) > within) continue;
            const double at = s.travelled + t * (e.travelled - s.travelled);
            if (found && std::fabs(at - expected) >= best_off) continue;
            found = true, best = k, best_at = at, best_off = std::fabs(at - expected);
        }
        if (!found)
            return "the path at " + std::to_string(q.p[0]) + "," + std::to_string(q.p[1]) + " depth " +
                   std::to_string(q.p[2]) + ", " + std::to_string(q.travelled) + " along, is not on the other's";
        j = best, found_at = best_at, a_from = q.travelled;
    }
    return "";
}

// Two posts of one layout, the second's scaled by `scale`, run along one
// path in one order within `within`, however each writes it in pieces:
// each point of either lies that near the other's path, where it has got
// to.
std::string along_same_path(const std::vector<move>& a, const std::vector<move>& b, double scale, double within) {
    const std::vector<traced_point> ta = traced(a, 1.0, within), tb = traced(b, scale, within);
    const std::string ab = strays(ta, tb, within, 50 * within);
    return ab.empty() ? strays(tb, ta, within, 50 * within) : ab;
}

// A layout gets the same verdict and the same path in either units: each
// of the random layouts above posted in inches and in millimetres posts in
// both, along the same path within the round-off, or is refused in both,
// with the same message.
TEST_P(CleanoutFloorPart, LayoutsGetTheSameVerdictInEitherUnits) {
    layout_maker one_tool;
    two_tool_maker two_tools;
    for (int k = 0; k < end(88); ++k) {
        layout l = k < 48 ? one_tool.next(k) : two_tools.next_two(k - 48);
        if (k < first(88)) continue;
        SCOPED_TRACE(l.name);
        std::string text[2];
        pocket as_posted;
        int status[2];
        for (const int units : {20, 21}) {
            l.units = units;
            status[units - 20] = post(l, &text[units - 20], &as_posted);
        }
        EXPECT_EQ(status[0], status[1]) << text[0].substr(0, 200) << "\n" << text[1].substr(0, 200);
        if (status[0] && status[1]) {
            EXPECT_EQ(text[0], text[1]);
        }
        if (!status[0] && !status[1]) {
            EXPECT_EQ(along_same_path(moves_of(text[0]), moves_of(text[1]), 1 / 25.4, ALLOWANCE), "");
        }
    }
}

// Layouts of the generator beyond those above whose islands' ring, merged
// where the offsets of a U and its neighbours overlap, ran through the U's
// arm: the guard refused them. Such a ring is not cut, and the floor is
// still cleared.
TEST_F(CleanoutFloor, AnIslandsRingThatRunsThroughAnIslandIsNotCut) {
    layout_maker maker;
    for (int k = 0; k <= 96; ++k) {
        const layout l = maker.next(k);
        if (k == 73 || k == 96) expect_cleared(l);
    }
}

// Layouts of the generators beyond those above that were cut along other
// paths in inches and in millimetres: the rough tool's reach paths ended
// their stretches up to 0.0013 in apart (a stretch's end where the floor
// left tapers off moves far for the polygons' round-off, which was a
// millionth of either unit), and rings built as polygons started 0.0007 in
// apart (where each unit's round-off put the polygon's first corner).
// Layout 13 of the generator seeded otherwise: the first rings inside the
// outside ring were exact offsets in millimetres and polygons in inches
// (started at -1.069, 0 in, the others at 0.963, 0.327 in), since a part of
// the bottom wall's offset, outside that ring and on the line of its
// bottom, was taken for inside it where the ring's corner arc ends on that
// line: in inches the arc's circle only touched the line, in millimetres it
// crossed it by round-off.
TEST_F(CleanoutFloor, LayoutsBeyondThoseAboveAreCutAlikeInEitherUnits) {
    two_tool_maker two_tools;
    layout_maker one_tool, seeded_otherwise(20269214);
    std::vector<layout> table;
    for (int k = 0; k <= 251; ++k) {
        const layout l = one_tool.next(k);
        if (k == 251) table.push_back(l);
    }
    for (int k = 0; k <= 13; ++k) {
        layout l = seeded_otherwise.next(k);
        l.name += ", generator seeded otherwise";
        if (k == 13) table.push_back(l);
    }
    for (int k = 0; k <= 192; ++k) {
        const layout l = two_tools.next_two(k);
        if (k == 45 || k == 92 || k == 111 || k == 192) table.push_back(l);
    }
    for (layout& l : table) {
        SCOPED_TRACE(l.name);
        std::string text[2];
        pocket as_posted;
        int status[2];
        for (const int units : {20, 21}) {
            l.units = units;
            status[units - 20] = post(l, &text[units - 20], &as_posted);
        }
        ASSERT_EQ(status[0], 0) << text[0];
        ASSERT_EQ(status[1], 0) << text[1];
        EXPECT_EQ(along_same_path(moves_of(text[0]), moves_of(text[1]), 1 / 25.4, ALLOWANCE), "");
    }
}

} // namespace
namespace {

// Corners rounded tighter than the tool: the rings and the finish pass go
// as far into each corner as the tool fits (offset as the arc's chord they
// stopped short and left the corner's floor).
TEST_F(CleanoutFloor, TheToolGoesIntoCornersRoundedTighterThanItself) {
    for (const double round : {0.11, 0.14})
        for (const int units : {20, 21}) {
            layout l{"corners rounded " + std::to_string(round),
                     {"", rounded_rectangle(0.5, -0.25, 2.2, 1.7, round), {}}, units, 0.33, 0.12, 0.015};
            expect_cleared(l);
        }
}

// A clean-out finished with a smaller tool than its rough rings: the finish
// pass, nearer the walls than the rough tool's radius, is measured with its
// own tool's and posted, in inches and millimetres.
TEST_F(CleanoutFloor, ASmallerFinishToolIsMeasuredWithItsOwnRadius) {
    for (const int units : {20, 21}) {
        layout l{"finished with a 0.1 tool after a 0.25", {"", square(0, 0, 1.0), {square(0.3, 0.2, 0.25)}}, units, 0.25,
                 0.1, 0.02, 0.1};
        expect_cleared(l);
    }
}

// A round pocket a little wider than the tool, no finish pass: no ring of
// the stepover fits, yet the tool does. The pocket is cut (every cut at
// the bottom within the pocket's slack of its middle, no nearer the wall
// than the radius) or refused, never posted with no cut; in inches and
// millimetres, with a 0.1 and a 0.5 in tool.
TEST_F(CleanoutFloor, APocketTheToolJustFitsIsCutOrRefused) {
    for (const double tool : {0.1, 0.5})
        for (const double wider : {0.0006, 0.001, 0.0012, 0.0015, 0.004})
            for (const int units : {20, 21}) {
                const layout l{"round pocket " + std::to_string(wider) + " wider than a " + std::to_string(tool) +
                                   " tool",
                               {"", circle(0.3, -0.2, (tool + wider) / 2), {}},
                               units,
                               tool,
                               tool * 0.4};
                SCOPED_TRACE(l.name + (units == 21 ? " (mm)" : " (inch)"));
                std::string text;
                pocket as_posted;
                const int status = post(l, &text, &as_posted);
                if (status != 0) {
                    EXPECT_NE(text.find(", block N0003"), std::string::npos) << text;
                    continue;
                }
                const double u = units == 21 ? 25.4 : 1.0, r = radius_of(tool * u);
                const std::vector<move> moves = moves_of(text);
                double bottom = 1e300;
                for (const move& m : moves) bottom = std::min(bottom, m.to[2]);
                int at_bottom = 0;
                for (const move& m : moves)
                    if (std::fabs(m.to[2] - bottom) < 1e-6 && bottom < CLEANOUT_SURFACE) ++at_bottom;
                EXPECT_GT(at_bottom, 0) << "no cut at the bottom:\n" << text;
                const nearest_cut n = measure(as_posted, moves, r - ALLOWANCE * u);
                EXPECT_GE(n.clearance, r - ALLOWANCE * u) << "at " << n.x << "," << n.y << ", line " << n.line;
            }
}

// Finish tools that do not follow the rough tool everywhere: larger than
// it (a plain rectangle, a slot narrower than the finish tool, a rectangle
// with an island whose gap to the wall only the rough tool gets through),
// with allowances up to half the stepover. The floor the rough tool
// reaches is cleared, each cut keeps its own tool's radius off the walls;
// the rise out of the pocket before the change is not taken for a cut of
// the new tool.
TEST_F(CleanoutFloor, FloorOnlyTheRoughToolReachesIsCleared) {
    const shape rectangle = polygon({{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}});
    const layout cases[] = {
        {"2 x 1.5 rectangle, finish tool twice the rough", {"", rectangle, {}}, 20, 0.25, 0.1, 0.02, 0.5},
        {"2 x 1.5 rectangle, finish tool 1.5 times the rough", {"", rectangle, {}}, 20, 0.25, 0.1, 0.05, 0.375},
        {"mm slot narrower than the finish tool", {"", polygon({{0, 0}, {0.5, 0}, {0.5, 0.16}, {0, 0.16}}), {}}, 21,
         0.125, 0.05, 0.02, 0.2},
        {"island 0.3 off the wall, finish tool 0.4",
         {"", rectangle, {polygon({{0.5, 0.3}, {1.5, 0.3}, {1.5, 1.2}, {0.5, 1.2}})}},
         20,
         0.2,
         0.08,
         0.04,
         0.4},
    };
    for (const layout& base : cases)
        for (const int type : {0, 1}) {
            layout l = base;
            l.name += type ? ", expand" : ", collapse";
            l.type = type;
            expect_cleared(l);
        }
}

// A passage the rough tool enters only a little wider than itself (an
// island 0.0003 to 0.0009 in more than the tool's width off the wall, a
// slot between two islands 0.0003 more): with a finish allowance the rough
// rings do not get in, and it is cut whether the finish tool is larger
// (it does not get in either), as large, smaller, or there is no finish
// pass. It was left whole, and the floor measure owed it to no tool.
TEST_F(CleanoutFloor, APassageALittleWiderThanTheToolIsCutWhateverTheFinishTool) {
    const double tool = 0.25;
    const shape rectangle = polygon({{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}});
    std::vector<std::pair<std::string, pocket>> pockets;
    for (const double more : {0.0003, 0.0006, 0.0009}) {
        const double x = 2 - tool - more;
        pockets.push_back({"island " + std::to_string(more) + " more than the tool off the wall",
                           {"", rectangle, {polygon({{0.4, 0.4}, {x, 0.4}, {x, 1.1}, {0.4, 1.1}})}}});
    }
    const double slot = tool + 0.0003;
    pockets.push_back({"slot between two islands 0.0003 wider than the tool",
                       {"", rectangle,
                        {polygon({{0.4, 0.4}, {1.0, 0.4}, {1.0, 1.1}, {0.4, 1.1}}),
                         polygon({{1.0 + slot, 0.4}, {1.6, 0.4}, {1.6, 1.1}, {1.0 + slot, 1.1}})}}});
    // Finish tools larger, as large, smaller, the rough tool itself (0),
    // and no finish pass.
    const std::array<double, 2> finishes[] = {{0.5, 0.01}, {0.25, 0.01}, {0.125, 0.01}, {0.0, 0.01}, {0.0, 0.0}};
    for (const auto& [name, p] : pockets)
        for (const auto& [finish_tool, allowance] : finishes)
            for (const int units : {20, 21}) {
                layout l{name + ", finish tool " + std::to_string(finish_tool) + ", allowance " +
                             std::to_string(allowance),
                         p, units, tool, 0.1, allowance, finish_tool};
                expect_cleared(l);
            }
}

// Round islands in a ring, 0.33 in apart: the rough tool (0.25 with 0.01
// allowance) passes between them into the region they ring, the finish tool
// (0.4) does not, though it fits in the region. The region's walls are
// finished from above and its floor is the rough tool's; it was refused as
// a region the tool cannot enter.
TEST_F(CleanoutFloor, ARegionOnlyTheLargerFinishToolIsClosedOutOfIsCut) {
    pocket p{"", square(0, 0, 1.6), {}};
    const double ring = 0.93;
    for (int k = 0; k < 6; ++k)
        p.islands.push_back(circle(ring * std::cos(k * M_PI / 3), ring * std::sin(k * M_PI / 3), 0.3));
    for (const int units : {20, 21})
        for (const int type : {0, 1}) {
            layout l{"six round islands in a ring", p, units, 0.25, 0.1, 0.01, 0.4, type};
            expect_cleared(l);
        }
}

// A turned cross in the middle, an L near the wall: the ring that runs
// round both fell apart into loops taken for gouging when offset, and the
// rings stopped there, leaving half the floor the tool reaches.
layout stopping_early() {
    return layout{"rings stopping by an L near the wall",
                   {"",
                    rounded_rectangle(0, 0, 2.48508, 2.13486, 0.19021),
                    {polygon({{0.0815, 0.4987}, {0.1588, 0.3860}, {0.3493, 0.5167}, {0.4800, 0.3262}, {0.5926, 0.4035},
                              {0.4620, 0.5940}, {0.6525, 0.7246}, {0.5752, 0.8373}, {0.3847, 0.7067}, {0.2540, 0.8972},
                              {0.1413, 0.8199}, {0.2720, 0.6294}}),
                     polygon({{-0.9946, 0.5676}, {-1.0122, 0.1839}, {-0.6285, 0.1664}, {-0.6245, 0.2541},
                              {-0.9205, 0.2676}, {-0.9110, 0.4759}, {-0.6150, 0.4624}, {-0.6110, 0.5501}})}},
                   20,
                   0.224397,
                   0.109785,
                   0.009137};
}

TEST_F(CleanoutFloor, RingsGoOnWhereTheRingRoundTheIslandsFallsApart) {
    expect_cleared(stopping_early());
    layout mm = stopping_early();
    mm.units = 21;
    expect_cleared(mm);
}

// The same layout written in inches and in millimetres: the same verdict,
// and when posted the same path within the round-off of the two programs'
// resolutions and of their tolerances, and each cleared. Rough rings near
// an island (a circle 0.045 off the wall, a cross 0.133 off it, an L near
// the wall), a finish tool larger and one smaller than the rough tool, a
// pocket the tool just fits.
TEST_F(CleanoutFloor, ALayoutInInchesAndInMillimetresGetsTheSameVerdictAndPath) {
    const shape box = rounded_rectangle(0, 0, 2.25, 1.93, 0.25);
    const shape rectangle = polygon({{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}});
    std::vector<layout> table = {
        {"square, circle 0.045 from its wall", {"", square(0, 0, 1.45), {circle(1.45 - 0.045 - 0.4, 0.23, 0.4)}},
         20, 0.25, 0.1},
        {"square, circle 0.02 from its wall", {"", square(0, 0, 1.45), {circle(1.45 - 0.02 - 0.4, -0.13, 0.4)}}, 20,
         0.25, 0.1},
        {"square, circle 0.045 from its wall, tool 0.2",
         {"", square(0, 0, 1.45), {circle(1.45 - 0.045 - 0.4, 0.2, 0.4)}},
         20,
         0.2,
         0.08,
         0.01},
        {"turned cross 0.133 from a rounded rectangle's wall",
         {"", box, {placed(cross(1.0, 0.24), 2 * M_PI / 180, 1, 1.125 - 0.133 - 0.5, 0.1)}},
         20,
         0.06,
         0.027},
        stopping_early(),
        {"rectangle, finish tool twice the rough", {"", rectangle, {}}, 20, 0.25, 0.1, 0.02, 0.5, 1},
        {"island 0.3 off the wall, finish tool 0.1",
         {"", rectangle, {polygon({{0.5, 0.3}, {1.5, 0.3}, {1.5, 1.2}, {0.5, 1.2}})}},
         20,
         0.2,
         0.08,
         0.04,
         0.1},
        {"round pocket 0.004 wider than the tool", {"", circle(0.3, -0.2, 0.252), {}}, 20, 0.5, 0.2},
    };
    for (const layout& base : table) {
        SCOPED_TRACE(base.name);
        std::string text[2];
        pocket as_posted[2];
        int status[2];
        for (const int units : {20, 21}) {
            layout l = base;
            l.units = units;
            status[units - 20] = post(l, &text[units - 20], &as_posted[units - 20]);
        }
        ASSERT_EQ(status[0], status[1]) << text[0].substr(0, 300) << "\n" << text[1].substr(0, 300);
        if (status[0]) {
            EXPECT_EQ(text[0], text[1]);
            continue;
        }
        // The inch program's fourth decimal and the tolerances' difference;
        // rings built as polygons are joined into lines and arcs in each
        // units within a quarter of the build tolerance of their polygons,
        // and may end their pieces elsewhere.
        EXPECT_EQ(along_same_path(moves_of(text[0]), moves_of(text[1]), 1 / 25.4,
                                  0.0002 + 2 * tg_build_tolerance(20) / 4),
                  "");
        // (The raster measure is too coarse for a pocket the tool just fits.)
        for (const int units : {20, 21}) {
            if (base.p.boundary.round) continue;
            layout l = base;
            l.units = units;
            expect_clear_floor(l, text[units - 20], as_posted[units - 20]);
        }
    }
}

// Three round islands 0.1 apart round a region 0.8 across, a square island
// standing in its middle: the region is closed off to the tool (0.25).
layout closed_off_round_an_island() {
    const double hole = 0.4, gap = 0.1, d = (2 * hole - gap) / (2 - std::sqrt(3.0)), r = d - hole;
    layout l{"three round islands round a square one", {"", square(0, 0, d + r + 0.6), {square(0, 0, 0.1)}}, 20,
             0.25, 0.1};
    for (double a : {M_PI / 2, M_PI / 2 + 2 * M_PI / 3, M_PI / 2 + 4 * M_PI / 3})
        l.p.islands.push_back(circle(d * std::cos(a), d * std::sin(a), r));
    return l;
}

// The region the round islands close off is cleared, its rings going round
// the square island standing in it (it was refused: the region's rings were
// offset from the islands' merged ones alone).
TEST_F(CleanoutFloor, ARegionClosedOffRoundAnIslandIsCleared) {
    expect_cleared(closed_off_round_an_island());
}

// The same region with a rough tool too large for it, and a finish tool
// that fits in it: only the finish pass would reach its floor.
layout closed_off_to_the_rough_tool() {
    layout l = closed_off_round_an_island();
    l.name += ", tool 0.7, finish tool 0.2";
    l.tool = 0.7, l.finish = 0.005, l.finish_tool = 0.2;
    return l;
}

// Random layout 112, a region that its islands close off to the rough
// tool with its allowance but not without it, is cleared by the rough tool
// at its own radius (it was refused as a region the tool cannot enter).
TEST_F(CleanoutFloor, ARegionClosedOffOnlyByTheAllowanceIsCleared) {
    layout_maker maker;
    layout l;
    for (int k = 0; k <= 112; ++k) l = maker.next(k);
    expect_cleared(l);
}

// A pocket of 4 x 3 in with corners rounded 0.25, notches 0.09 wide (a
// quarter of the tool) and 0.3 deep with round bottoms 0.19 apart along
// every side, and eight islands: round ones and squares, one square with a
// notch of its own. Its rings, once the tree's offsets run back through the
// islands, are built as polygons.
pocket notched_pocket() {
    pocket p;
    const double W = 2.0, H = 1.5, R = 0.25, NW = 0.09, ND = 0.3, PITCH = 0.19;
    auto put = [&](double x, double y, double cx, double cy, int kind) {
        const double x0 = p.boundary.pieces.empty() ? -W + R : p.boundary.pieces.back().x;
        const double y0 = p.boundary.pieces.empty() ? -H : p.boundary.pieces.back().y;
        p.boundary.pieces.push_back({x, y, cx, cy, kind});
        const int n = kind == 1 ? 1 : 32;
        const double r = std::hypot(x0 - cx, y0 - cy), a0 = std::atan2(y0 - cy, x0 - cx);
        double sweep = std::atan2(y - cy, x - cx) - a0;
        while (sweep <= 0) sweep += 2 * M_PI;
        for (int k = 1; k <= n; ++k)
            p.boundary.corners.push_back(kind == 1 ? std::array<double, 2>{x, y}
                                                   : std::array<double, 2>{cx + r * std::cos(a0 + sweep * k / n),
                                                                           cy + r * std::sin(a0 + sweep * k / n)});
    };
    struct side {
        double x0, y0, dx, dy, length, cx, cy, ex, ey;
    };
    const side sides[4] = {{-W + R, -H, 1, 0, 2 * (W - R), W - R, -H + R, W, -H + R},
                           {W, -H + R, 0, 1, 2 * (H - R), W - R, H - R, W - R, H},
                           {W - R, H, -1, 0, 2 * (W - R), -W + R, H - R, -W, H - R},
                           {-W, H - R, 0, -1, 2 * (H - R), -W + R, -H + R, -W + R, -H}};
    for (const side& sd : sides) {
        const double nx = -sd.dy, ny = sd.dx; // into the pocket
        for (int k = 0; k < int((sd.length - 0.2) / PITCH); ++k) {
            const double t = 0.15 + k * PITCH, ax = sd.x0 + sd.dx * t, ay = sd.y0 + sd.dy * t;
            const double bx = ax + sd.dx * NW, by = ay + sd.dy * NW, d = ND - NW / 2;
            put(ax, ay, 0, 0, 1);
            put(ax - nx * d, ay - ny * d, 0, 0, 1);
            put(bx - nx * d, by - ny * d, (ax + bx) / 2 - nx * d, (ay + by) / 2 - ny * d, 3);
            put(bx, by, 0, 0, 1);
        }
        put(sd.x0 + sd.dx * sd.length, sd.y0 + sd.dy * sd.length, 0, 0, 1);
        put(sd.ex, sd.ey, sd.cx, sd.cy, 3);
    }
    for (const auto& at : {std::array<double, 2>{-1.2, -0.6}, {-1.2, 0.6}, {0.0, 0.0}, {1.2, 0.55}})
        p.islands.push_back(circle(at[0], at[1], 0.15));
    const double squares[4][2] = {{-0.55, -0.75}, {0.6, -0.7}, {-0.5, 0.75}, {1.2, -0.35}};
    for (int k = 0; k < 4; ++k) {
        const double x = squares[k][0], y = squares[k][1], h = 0.16;
        std::vector<std::array<double, 2>> c{{x - h, y - h}, {x + h, y - h}};
        if (k == 1) c.insert(c.end(), {{x + h, y - 0.04}, {x + h - 0.12, y - 0.04}, {x + h - 0.12, y + 0.04}, {x + h, y + 0.04}});
        c.insert(c.end(), {{x + h, y + h}, {x - h, y + h}});
        p.islands.push_back(polygon(c));
    }
    return p;
}

// Where the rings that run round islands near the wall fall apart, the
// tree is built as the walls' offsets, lines and arcs: the notched pocket
// above with a 0.375 in tool at a quarter of its diameter was written in
// 20,692 lines as polygons, nearly all moves of a hundredth of an inch
// along their flattened arcs, and in about 2,700 with the polygons joined
// back into lines and arcs; as offsets it takes fewer than 2,000, and still
// clears its floor, keeps off its walls and runs in either units.
TEST_F(CleanoutFloor, RingsThatFallApartAreBuiltAsTheWallsOffsets) {
    for (const int units : {20, 21}) {
        layout l{"notched pocket, tool 0.375", notched_pocket(), units, 0.375, 0.375 / 4, 0.01};
        SCOPED_TRACE(units);
        std::string text;
        pocket as_posted;
        ASSERT_EQ(post(l, &text, &as_posted), 0) << text;
        EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 2000);
        expect_clear_floor(l, text, as_posted);
        // The control runs it: every arc ends on its circle as written.
        int exit_status = -1;
        const std::string run = run_cleanout(root.path("c/posted.cnc"), &exit_status);
        EXPECT_EQ(exit_status, 0) << run.substr(run.size() > 2000 ? run.size() - 2000 : 0);
    }
}

// The outline given as pieces about `length` long: each line as lines, each
// arc as arcs of its circle, a circle as two half arcs so divided; the
// corners it is measured by are kept.
shape divided(const shape& s, double length) {
    shape out = s;
    out.round = false;
    std::vector<outline_piece> pieces = s.pieces;
    if (s.round)
        pieces = {{s.cx - s.radius, s.cy, s.cx, s.cy, 3}, {s.cx + s.radius, s.cy, s.cx, s.cy, 3}};
    else if (pieces.empty())
        for (size_t k = 1; k <= s.corners.size(); ++k)
            pieces.push_back({s.corners[k % s.corners.size()][0], s.corners[k % s.corners.size()][1], 0, 0, 1});
    out.pieces.clear();
    double x = pieces.back().x, y = pieces.back().y;
    for (const outline_piece& p : pieces) {
        if (p.kind == 1) {
            const int n = std::max(1, int(std::hypot(p.x - x, p.y - y) / length));
            for (int k = 1; k <= n; ++k) out.pieces.push_back({x + (p.x - x) * k / n, y + (p.y - y) * k / n, 0, 0, 1});
        } else {
            const double r = std::hypot(x - p.cx, y - p.cy), a0 = std::atan2(y - p.cy, x - p.cx);
            double sweep = std::atan2(p.y - p.cy, p.x - p.cx) - a0;
            if (p.kind == 2) sweep = -sweep;
            while (sweep <= 1e-9) sweep += 2 * M_PI;
            const int n = std::max(1, int(r * sweep / length));
            for (int k = 1; k <= n; ++k) {
                const double a = a0 + (p.kind == 3 ? 1 : -1) * sweep * k / n;
                out.pieces.push_back({k == n ? p.x : p.cx + r * std::cos(a), k == n ? p.y : p.cy + r * std::sin(a),
                                      p.cx, p.cy, p.kind});
            }
        }
        x = p.x, y = p.y;
    }
    return out;
}

// A pocket whose walls are given as pieces a hundredth of an inch long is
// cut in lines and arcs, not in moves as short as its pieces: the notched
// pocket above with every line and arc so divided (over twenty times its
// pieces as drawn), cleared by a quarter-inch tool at a quarter of its
// diameter with a finish pass, posts fewer lines than its pieces as drawn
// (268) times its passes (the rings a stepover apart across its half
// height, and the finish pass: 25), and its moves are mostly longer than
// its pieces. Its offsets, each as finely divided as the walls, were
// written piece for piece: 18,040 lines, the median move 0.01 in.
TEST_F(CleanoutFloor, WallsGivenAsShortPiecesAreCutInLinesAndArcs) {
    const pocket drawn = notched_pocket();
    pocket fine{"", divided(drawn.boundary, 0.01), {}};
    size_t pieces = drawn.boundary.pieces.size(), fine_pieces = fine.boundary.pieces.size();
    for (const shape& i : drawn.islands) {
        fine.islands.push_back(divided(i, 0.01));
        pieces += i.round ? 2 : i.corners.size();
        fine_pieces += fine.islands.back().pieces.size();
    }
    EXPECT_GT(fine_pieces, 20 * pieces);
    const layout l{"notched pocket drawn in short pieces", fine, 20, 0.25, 0.25 / 4, 0.01};
    std::string text;
    pocket as_posted;
    ASSERT_EQ(post(l, &text, &as_posted), 0) << text;
    const size_t passes = size_t(std::ceil(1.5 / l.stepover)) + 1;
    EXPECT_LT(size_t(std::count(text.begin(), text.end(), '\n')), pieces * passes);
    std::vector<double> lengths;
    for (const move& m : moves_of(text)) {
        const double chord = std::hypot(m.to[0] - m.from[0], m.to[1] - m.from[1]);
        if (m.kind != 0 && chord > 0) lengths.push_back(chord);
    }
    ASSERT_FALSE(lengths.empty());
    std::nth_element(lengths.begin(), lengths.begin() + long(lengths.size() / 2), lengths.end());
    EXPECT_GT(lengths[lengths.size() / 2], 0.03);
    expect_clear_floor(l, text, as_posted);
}

// Rings a stepover wider than the tool apart leave strips of floor standing
// between them, which the post refuses (posted straight: the Post command's
// check refuses a stepover beyond the radius first).
layout strips_between_rings() {
    return layout{"stepover wider than the tool", {"", square(0, 0, 1.0), {}}, 20, 0.25, 0.4};
}

// A layout whose rings leave floor: the post is refused with the
// clean-out's block and the floor's message, and nothing is written.
TEST_F(CleanoutFloor, FloorLeftStandingIsRefusedWithItsBlock) {
    const layout l = strips_between_rings();
    std::string text;
    pocket as_posted;
    EXPECT_EQ(post(l, &text, &as_posted), VTX_POST_PROGRAM_ERROR);
    EXPECT_EQ(text, std::string(tr("@FLOOR_LEFT_UNCUT")) + ", block N0003");
    EXPECT_FALSE(fs_exists(root.path("c/posted.cnc")));
}

} // namespace

#include "zph10/base/base_ports.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/message_log.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/tests/english_texts.h"
#include "zph10/toolpath/post_commands.h"

namespace {

// The log's parameters at their defaults: level 1 keeps numbered messages
// only.
bool log_params(int number, double* value) {
    *value = number == 140 ? 1 : 1000;
    return number == 140 || number == 141 || number == 142;
}

// The control's Post command with a clean-out the guard refuses: the
// refusal waits for a key (the key queued here ends it), is written to the
// message log at the default log level and counted, and names its block for
// the editor to open, as a refusal of the check does; nothing is posted.
TEST_F(CleanoutFloor, ThePostCommandsRefusalWaitsIsLoggedAndNamesItsBlock) {
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s/", root.path("c/posts").c_str());
    std::filesystem::create_directories(root.path("c/posts"));
    std::filesystem::create_directories(root.path("c/zph10"));
    cncreg_set_home_directory("c:\\zph10\\");
    const base_ports before = installed_base_ports();
    base_ports ports = before;
    ports.log_param = log_params;
    install_base_ports(ports);
    msg_log_reset_state();
    // The log line is the language file's text, as the control has it.
    load_english_texts(root);
    std::string text;
    pocket as_posted;
    // Three round islands close off a region only the finish tool fits in.
    const layout l = closed_off_to_the_rough_tool();
    ASSERT_NE(post(l, &text, &as_posted), 0);
    EXPECT_NE(text.find("rough tool T1"), std::string::npos) << text;
    key_queue_init();
    key_queue_flush();
    key_queue_unget(KEY_ENTER);
    EXPECT_EQ(vtx_post_program(), VTX_POST_PROGRAM_ERROR);
    EXPECT_EQ(key_queue_get(), 0); // the key was taken
    EXPECT_EQ(vtx_checked_block, 3);
    EXPECT_FALSE(fs_exists(root.path("c/posts/part.cnc")));
    const std::string log = read_text(root.path("c/zph10/msg_log.txt"));
    EXPECT_NE(log.find("320 Program not posted: " + text.substr(0, text.find(','))), std::string::npos) << log;
    ASSERT_NE(msg_counters(), nullptr);
    EXPECT_EQ(msg_counters()[MSG_COUNT_OTHER], 1);
    tmsg_entries_free(&main_tmsgs);
    install_base_ports(before);
    msg_log_reset_state();
    cncreg_set_home_directory("");
}

} // namespace

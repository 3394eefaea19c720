// The pocket clean-out round islands that crowd each other: a small island
// inside the band a tool radius wide round a large one, an island in the
// hollow of a horseshoe island, an island wholly inside another, islands
// whose offsets close off a region of the floor. The posted program is run
// through jobsim; no feed at depth may come nearer an island or the wall
// than the tool radius, and the floor between the islands is cleared
// wherever the tool fits, at several orientations and sizes.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/toolpath/tests/cleanout_shapes.h"

namespace {

// A horseshoe round (x, y): outer half-size `outer`, a hollow `inner` half
// wide, open towards +X.
shape horseshoe(double x, double y, double outer, double inner) {
    return polygon({{x - outer, y - outer}, {x + outer, y - outer}, {x + outer, y - inner},
                    {x - inner, y - inner}, {x - inner, y + inner}, {x + outer, y + inner},
                    {x + outer, y + outer}, {x - outer, y + outer}});
}

struct pocket {
    std::string name;
    shape boundary;
    std::vector<shape> islands;
    // A square (centre, half-size) round a region that the islands close
    // off, whose floor is sampled densely; half-size 0 for none.
    std::array<double, 3> enclosed{};

    double wall_distance(double x, double y) const {
        double best = outline_distance(boundary, x, y);
        for (const shape& i : islands) best = std::min(best, outline_distance(i, x, y));
        return best;
    }
    bool floor(double x, double y) const {
        if (!inside(boundary, x, y)) return false;
        for (const shape& i : islands)
            if (inside(i, x, y)) return false;
        return true;
    }
};

// Points along a move, at most `step` apart.
std::vector<std::array<double, 3>> points_of(const seg& m, double step) {
    std::vector<std::array<double, 3>> out;
    if (m.arc()) {
        const bool ccw = m.kind == "ccw";
        const double r = std::hypot(m.s[0] - m.c[0], m.s[1] - m.c[1]);
        const double a0 = std::atan2(m.s[1] - m.c[1], m.s[0] - m.c[0]);
        double sweep = std::atan2(m.e[1] - m.c[1], m.e[0] - m.c[0]) - a0;
        if (!ccw) sweep = -sweep;
        while (sweep <= 1e-9) sweep += 2 * M_PI;
        const int n = std::max(2, int(std::ceil(sweep * r / step)));
        for (int k = 0; k <= n; ++k) {
            const double a = a0 + (ccw ? 1 : -1) * sweep * k / n;
            out.push_back({m.c[0] + r * std::cos(a), m.c[1] + r * std::sin(a), m.s[2]});
        }
        return out;
    }
    const int n = std::max(2, int(std::ceil(std::hypot(m.e[0] - m.s[0], m.e[1] - m.s[1]) / step)));
    for (int k = 0; k <= n; ++k) {
        const double t = double(k) / n;
        out.push_back({m.s[0] + t * (m.e[0] - m.s[0]), m.s[1] + t * (m.e[1] - m.s[1]),
                       m.s[2] + t * (m.e[2] - m.s[2])});
    }
    return out;
}

// The stock's surface, below the machine's Z home at 0; three levels down
// to 0.25 below it, the last the finish pass's.
constexpr double SURFACE = CLEANOUT_SURFACE;
constexpr double TOOL_D = 0.25;
constexpr double FINISH = 0.01;
const long LEVELS[] = {-11000, -12000, -12500};

struct NestedIslands : ShapePocketFixture {
    int finish_tool = 1;
    int cleanout_type = 0; // 0 outside in, 1 inside out
    void SetUp() override {
        ShapePocketFixture::SetUp();
        set_tool(1, TOOL_D);
        set_tool(2, 0.1);
    }
    // Posts the clean-out (rough rings a finish amount off the walls, the
    // finish pass at the bottom) to c/posted.cnc; the post's status.
    int post(const pocket& p, double stepover) {
        cleanout_params settings;
        settings.stepover = stepover, settings.finish = FINISH, settings.finish_dir = 2;
        settings.finish_tool = finish_tool, settings.type = cleanout_type;
        return post_cleanout(p.boundary, p.islands, settings);
    }
    // Posts the clean-out and runs it; the executed moves.
    std::vector<seg> run(const pocket& p, double stepover) {
        const int status = post(p, stepover);
        const std::string out = root.path("c/posted.cnc");
        EXPECT_EQ(status, 0) << vtx_post_error_msg;
        if (status) return {};
        int exit_status = 0;
        const std::string trace = run_cleanout(out, &exit_status);
        EXPECT_EQ(exit_status, 0) << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
        return segments_of(trace);
    }
};

// Every feed point below the surface keeps a tool radius off the walls and
// islands; every floor point a tool radius and the finish amount off them is
// swept at each rough level (the floor is counted only where a disc of the
// tool fits, so the hollows the cases make are open wide enough for it).
void check(NestedIslands& t, const pocket& p, double stepover) {
    SCOPED_TRACE(p.name + ", stepover " + std::to_string(stepover));
    const double r = TOOL_D / 2, quantum = 0.0002;
    const std::vector<seg> moves = t.run(p, stepover);
    ASSERT_FALSE(moves.empty());
    int gouges = 0;
    std::vector<std::vector<std::array<double, 2>>> at_level(std::size(LEVELS));
    for (const seg& m : moves) {
        if (m.rapid() || std::hypot(m.e[0] - m.s[0], m.e[1] - m.s[1]) < 1e-6) continue;
        if (m.s[2] >= SURFACE - 1e-6 && m.e[2] >= SURFACE - 1e-6) continue;
        for (const auto& pt : points_of(m, 0.01)) {
            const double d = p.wall_distance(pt[0], pt[1]);
            if ((d < r - quantum || !p.floor(pt[0], pt[1])) && ++gouges <= 5)
                ADD_FAILURE() << "feed point " << pt[0] << "," << pt[1] << " at " << pt[2] << " is " << d
                              << " from a wall" << (p.floor(pt[0], pt[1]) ? "" : ", inside an island");
            for (size_t l = 0; l < std::size(LEVELS); ++l)
                if (std::lround(pt[2] * 10000) == LEVELS[l]) at_level[l].push_back({pt[0], pt[1]});
        }
    }
    EXPECT_EQ(gouges, 0) << "feed points cutting into the walls or islands";
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& c : p.boundary.corners)
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    for (size_t l = 0; l + 1 < std::size(LEVELS); ++l) {
        // The path points in cells a tool radius wide.
        const int n = int(std::ceil(std::max(hi[0] - lo[0], hi[1] - lo[1]) / r)) + 1;
        std::vector<std::vector<std::array<double, 2>>> cells(size_t(n) * size_t(n));
        auto cell = [&](double v, int a) { return std::clamp(int((v - lo[a]) / r), 0, n - 1); };
        for (const auto& pt : at_level[l]) cells[size_t(cell(pt[0], 0)) * n + cell(pt[1], 1)].push_back(pt);
        // Whether a floor point the tool fits over is swept; true for the
        // others.
        auto swept = [&](double x, double y) {
            if (!p.floor(x, y) || p.wall_distance(x, y) < r + FINISH + 1e-3) return true;
            double best = 1e300;
            for (int ci = cell(x, 0) - 1; ci <= cell(x, 0) + 1; ++ci)
                for (int cj = cell(y, 1) - 1; cj <= cell(y, 1) + 1; ++cj) {
                    if (ci < 0 || cj < 0 || ci >= n || cj >= n) continue;
                    for (const auto& pt : cells[size_t(ci) * n + cj])
                        best = std::min(best, std::hypot(pt[0] - x, pt[1] - y));
                }
            return best <= r + 1e-3;
        };
        int bare = 0;
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 60; ++j) {
                const double x = lo[0] + (hi[0] - lo[0]) * i / 60, y = lo[1] + (hi[1] - lo[1]) * j / 60;
                if (!swept(x, y) && ++bare <= 5)
                    ADD_FAILURE() << "level " << LEVELS[l] << ": floor at " << x << "," << y << " not swept";
            }
        // The closed-off region, on a grid of its own: it may be too small
        // for the one above to see.
        const auto& [ex, ey, eh] = p.enclosed;
        int tool_fits = 0;
        for (int i = 0; eh > 0 && i <= 24; ++i)
            for (int j = 0; j <= 24; ++j) {
                const double x = ex + eh * (i / 12.0 - 1), y = ey + eh * (j / 12.0 - 1);
                if (p.floor(x, y) && p.wall_distance(x, y) >= r + FINISH + 1e-3) ++tool_fits;
                if (!swept(x, y) && ++bare <= 5)
                    ADD_FAILURE() << "level " << LEVELS[l] << ": enclosed floor at " << x << "," << y
                                  << " not swept";
            }
        if (eh > 0) {
            EXPECT_GT(tool_fits, 0) << "the enclosed region has no floor the tool fits over";
        }
        EXPECT_EQ(bare, 0) << "level " << LEVELS[l];
    }
    // The finish pass at the bottom takes the stock the rough rings left on
    // the island walls round the closed-off region: points half the finish
    // allowance off those walls are swept where the tool fits against them.
    const auto& [ex, ey, eh] = p.enclosed;
    if (eh <= 0) return;
    const auto& bottom = at_level.back();
    const double d = FINISH / 2;
    int stock = 0, walls = 0;
    for (const shape& i : p.islands)
        for (size_t k = 0; k < i.corners.size(); ++k) {
            const auto& a = i.corners[k];
            const auto& b = i.corners[(k + 1) % i.corners.size()];
            const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
            for (int m = 0, n = std::max(1, int(len / 0.01)); m < n && len > 0; ++m) {
                const double t = (m + 0.5) / n, nx = (a[1] - b[1]) / len, ny = (b[0] - a[0]) / len;
                for (double side : {-1.0, 1.0}) {
                    const double x = a[0] + t * (b[0] - a[0]) + side * d * nx;
                    const double y = a[1] + t * (b[1] - a[1]) + side * d * ny;
                    // Only where the tool fits against the wall there.
                    const double tx = x + side * (r - d) * nx, ty = y + side * (r - d) * ny;
                    if (std::fabs(x - ex) > eh || std::fabs(y - ey) > eh || !p.floor(x, y) ||
                        std::fabs(p.wall_distance(x, y) - d) > 1e-3 || p.wall_distance(tx, ty) < r - 1e-3)
                        continue;
                    ++walls;
                    double best = 1e300;
                    for (const auto& pt : bottom) best = std::min(best, std::hypot(pt[0] - x, pt[1] - y));
                    if (best > r + 1e-3 && ++stock <= 5)
                        ADD_FAILURE() << "wall stock at " << x << "," << y << " left by the finish pass";
                }
            }
        }
    EXPECT_GT(walls, 0);
    EXPECT_EQ(stock, 0) << "wall stock left round the closed-off region";
}

// The layouts in their own units; each is turned, scaled and moved.
std::vector<pocket> layouts() {
    std::vector<pocket> out;
    // A small round island whose gap to a large one is narrower than the
    // tool, so that it lies inside the large one's offset ring.
    for (double gap : {0.03, 0.12})
        out.push_back({"small round island " + std::to_string(gap) + " off a large one", square(0, 0, 1.6),
                       {circle(0, 0, 0.6), circle(0.6 + gap + 0.08, 0.1, 0.08)}});
    // A square island in the ring of a square one, beside its corner.
    out.push_back({"square island in another's ring", square(0, 0, 1.6),
                   {square(-0.2, 0, 0.5), square(0.45, 0.45, 0.07)}});
    // Two small islands in the ring on opposite sides.
    out.push_back({"two islands in a round island's ring", square(0, 0, 1.7),
                   {circle(0, 0, 0.5), square(0.63, 0, 0.05), circle(-0.6, 0.05, 0.04)}});
    // An island in the open hollow of a horseshoe island: the hollow is wide
    // enough for the tool on every side of it.
    out.push_back({"island in a horseshoe's hollow", square(0, 0, 1.8),
                   {horseshoe(0, 0, 1.1, 0.65), square(-0.05, 0, 0.12)}});
    // An island wholly inside another one.
    out.push_back({"island inside an island", square(0, 0, 1.6),
                   {circle(0, 0, 0.7), square(0.1, 0, 0.2)}});
    return out;
}

const struct placement {
    double angle, scale, dx, dy, stepover;
} PLACEMENTS[] = {{0.0, 1.0, 0.0, 0.0, 0.1},
                  {0.61, 1.35, 7.25, -3.5, 0.08},
                  {2.3, 0.85, -12.0, 4.75, 0.12},
                  {4.05, 1.7, 1.5, 18.0, 0.094}};

pocket placed(const pocket& p, const placement& at) {
    pocket q{p.name + ", turned " + std::to_string(at.angle) + ", scale " + std::to_string(at.scale),
             placed(p.boundary, at.angle, at.scale, at.dx, at.dy), {}, {}};
    shape centre = circle(p.enclosed[0], p.enclosed[1], p.enclosed[2]);
    centre = placed(centre, at.angle, at.scale, at.dx, at.dy);
    q.enclosed = {centre.cx, centre.cy, centre.radius};
    for (const shape& i : p.islands) q.islands.push_back(placed(i, at.angle, at.scale, at.dx, at.dy));
    return q;
}

TEST_F(NestedIslands, IslandsInsideAnotherIslandsRingKeepTheToolOffAndTheFloorClear) {
    for (const placement& at : PLACEMENTS)
        for (const pocket& p : layouts()) check(*this, placed(p, at), at.stepover);
}

// Islands whose offsets merge round a region of the floor the tool fits
// in: two or three islands with gaps between them narrower than the tool
// and its finish allowance. `size` scales the enclosed region, not the gaps.
pocket horseshoe_and_round(double size) {
    const double arm = 0.5 * size, reach = 1.0 * size;
    return {"round island in a horseshoe's mouth, size " + std::to_string(size), square(0, 0, reach + 0.8),
            {horseshoe(-0.2, 0, reach, arm), circle(reach - 0.28, 0, arm - 0.2)},
            {-0.2, 0, reach}};
}

// Two L-shaped islands, corner to corner round a square floor of half-size
// `half`, the gaps 0.1 wide.
pocket two_ells(double half) {
    const double h = half, w = 0.3, g = 0.1;
    const shape low = polygon({{-h - w, -h - w}, {h + w - g, -h - w}, {h + w - g, -h}, {-h, -h},
                               {-h, h + w - g}, {-h - w, h + w - g}});
    const shape high = polygon({{h + w, h + w}, {-h - w + g + w, h + w}, {-h - w + g + w, h}, {h, h},
                                {h, -h - w + g + w}, {h + w, -h - w + g + w}});
    return {"two L islands round a floor " + std::to_string(2 * half) + " across", square(0, 0, h + w + 0.7),
            {low, high}, {0, 0, h}};
}

// Three round islands round a floor whose nearest wall is `hole` from the
// middle, `gap` between them.
pocket three_rounds(double hole, double gap) {
    const double d = (2 * hole - gap) / (2 - std::sqrt(3.0)), r = d - hole;
    pocket p{"three round islands round a floor " + std::to_string(hole) + " from them",
             square(0, 0, d + r + 0.6), {}, {0, 0, hole}};
    for (double a : {M_PI / 2, M_PI / 2 + 2 * M_PI / 3, M_PI / 2 + 4 * M_PI / 3})
        p.islands.push_back(circle(d * std::cos(a), d * std::sin(a), r));
    return p;
}

// Three round islands with a thin peninsula of the wall reaching between
// two of them into the middle of the floor they close off.
pocket peninsula() {
    pocket p = three_rounds(0.3, 0.26);
    const double h = p.boundary.corners[1][0];
    p.name = "a wall's peninsula into " + p.name;
    p.boundary = polygon({{-h, -h}, {-0.03, -h}, {-0.03, 0.0}, {0.03, 0.0}, {0.03, -h}, {h, -h}, {h, h}, {-h, h}});
    return p;
}

const placement TURNS[] = {{0.0, 1.0, 0.0, 0.0, 0.1},
                           {M_PI / 6, 0.85, 7.25, -3.5, 0.08},
                           {M_PI / 4, 1.2, -12.0, 4.75, 0.12},
                           {3 * M_PI / 4, 1.05, 1.5, 18.0, 0.094}};

// Each such region is cleared as a pocket of its own: no feed comes nearer a
// wall or an island than the tool radius, and its floor is swept at every
// rough level.
TEST_F(NestedIslands, RegionsTheIslandsCloseOffAreCleared) {
    const pocket layouts[] = {horseshoe_and_round(1.0), horseshoe_and_round(1.6), two_ells(0.45),
                              two_ells(1.0),            three_rounds(0.25, 0.2), three_rounds(0.35, 0.2)};
    for (const placement& at : TURNS)
        for (const pocket& p : layouts) check(*this, placed(p, at), at.stepover);
    // Inside out, each region's rings are entered from the innermost.
    cleanout_type = 1;
    for (const pocket& p : {layouts[1], layouts[4]}) check(*this, placed(p, TURNS[2]), TURNS[2].stepover);
}

// A small star between the islands and the wall joins their offsets to the
// wall's: the region the islands close off is still bordered by islands
// alone and is cleared as it is without the star.
TEST_F(NestedIslands, ARegionClosedOffIsClearedWhenAnotherIslandJoinsItsIslandsToTheWall) {
    for (const pocket& alone : {two_ells(0.45), three_rounds(0.35, 0.2)}) {
        pocket joined = alone;
        // Midway between the islands' outermost point on +X and the wall,
        // its tips 0.15 from each: nearer than the tool with its allowance.
        std::array<double, 2> edge{-1e300, 0};
        for (const shape& i : alone.islands)
            for (const auto& c : i.corners)
                if (c[0] > edge[0]) edge = c;
        const double wall = alone.boundary.corners[1][0], across = wall - edge[0] - 0.3;
        ASSERT_GT(across, 0.1);
        joined.name += ", a star joining them to the wall";
        joined.islands.push_back(placed(star(5, across / 2, 0.45), 0, 1, (edge[0] + wall) / 2, edge[1]));
        for (const placement& at : {TURNS[0], TURNS[2]})
            for (const pocket& p : {alone, joined}) check(*this, placed(p, at), at.stepover);
    }
}

// A closed-off region with an island standing in it, or a wall reaching
// into it, is cleared as any other part of the floor the tool reaches: its
// rings step in from its outside and go round what stands in it (they were
// refused, the region's rings offset alone from the islands' merged ones).
TEST_F(NestedIslands, RegionsClosedOffWithAnIslandOrAWallInsideAreCleared) {
    pocket with_island = two_ells(0.6);
    with_island.islands.push_back(square(0.05, -0.1, 0.1));
    for (const pocket& p : {with_island, peninsula()})
        for (const placement& at : TURNS) check(*this, placed(p, at), at.stepover);
}

// A closed-off region that the rough tool cannot get into and only the
// finish tool fits is refused, naming the clean-out's own block as its
// other refusals do, rather than posted with its floor left standing.
TEST_F(NestedIslands, RegionsTheIslandsCloseOffThatCannotBeClearedAreRefused) {
    // Header, tool change, then the clean-out's own block; the rough tool
    // is T1.
    char text[256];
    std::snprintf(text, sizeof text, tr("@REGION_CLOSED_OFF"), 1);
    const std::string refusal = std::string(text) + ", block N0003";
    // A quarter the size the horseshoe's hollow is too narrow for the rough
    // tool, but the smaller finish tool fits in it.
    for (const placement& at : TURNS) {
        const pocket q = placed(horseshoe_and_round(1.0), {at.angle, 0.25, at.dx, at.dy, at.stepover});
        SCOPED_TRACE(q.name);
        finish_tool = 2;
        EXPECT_EQ(post(q, at.stepover), 320);
        EXPECT_NE(std::string(vtx_post_error_msg).find(refusal), std::string::npos) << vtx_post_error_msg;
    }
}

} // namespace

namespace {

// A region the islands close off that the rough tool gets into and a
// larger finish tool does not (or only just): the rough tool clears its
// floor at its own radius, the finish tool keeps out of it, and the program
// posts (it was refused, the finish contour taken into the region).
// A region whose middle is further from the islands than the rough tool's
// radius and nearer than that with its allowance: the rough rings do not
// get in, the rough tool clears it at its own radius (it was refused, as
// though only the finish pass reached it).
TEST_F(NestedIslands, ARegionOnlyTheAllowanceClosesOffIsClearedByTheRoughTool) {
    const pocket p = three_rounds(0.132, 0.2);
    const double r = TOOL_D / 2;
    for (const double stepover : {0.1, 0.06}) {
        SCOPED_TRACE(stepover);
        const std::vector<seg> moves = run(p, stepover);
        ASSERT_FALSE(moves.empty());
        // The tool fits only within 0.007 of the middle: a cut there at the
        // bottom level sweeps the region; no feed comes nearer a wall than
        // the radius.
        double nearest = 1e300, least = 1e300;
        for (const seg& m : moves) {
            if (m.rapid() || (m.s[2] >= SURFACE - 1e-6 && m.e[2] >= SURFACE - 1e-6)) continue;
            for (const auto& pt : points_of(m, 0.001)) {
                least = std::min(least, p.wall_distance(pt[0], pt[1]));
                if (std::lround(pt[2] * 10000) == LEVELS[std::size(LEVELS) - 1])
                    nearest = std::min(nearest, std::hypot(pt[0], pt[1]));
            }
        }
        EXPECT_LE(nearest, 0.007 + 0.0005);
        EXPECT_GE(least, r - 0.0005);
    }
}

TEST_F(NestedIslands, ARegionTheLargerFinishToolCannotEnterIsClearedByTheRoughTool) {
    for (const double d : {0.69, 0.72}) {
        SCOPED_TRACE(d);
        set_tool(3, d);
        finish_tool = 3;
        check(*this, three_rounds(0.35, 0.2), 0.1);
    }
}

} // namespace

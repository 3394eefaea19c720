// One compensated run over the same walls more than once: laps at several
// depths with Z steps between them, ramps and helices written as lines, a
// last side that overlaps past the start. A wall stands from its height
// upward, so a lower lap cuts the walls above it: each run is cut as
// written, whole by the outside measure (which reads the walls in the
// plane), at parameter 99 of 1, 5 and 50. A stepped pocket, whose upper lap
// passes over the lower walls, the measure in the plane cannot read: the
// stepped runs of comp_run_families.h are judged layer by layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"

namespace {

using namespace comp_reach;

std::string num(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
    return out;
}

// A square pocket 2 x 1.5 cut counterclockwise (G41) from (1, 0) at each
// depth in turn, with a Z step between laps.
std::string square_laps(const std::vector<double>& depths) {
    std::string p = "G90 G17 G40 G20\nG0 X1 Y0.75 Z0.1\nG41 D61 G1 X1 Y0 F20\n";
    for (const double z : depths) {
        p += "G1 Z" + num(z) + "\n";
        p += "G1 X2 Y0\nG1 X2 Y1.5\nG1 X0 Y1.5\nG1 X0 Y0\nG1 X1 Y0\n";
    }
    return p + "G40 G1 X1 Y0.75\nM2\n";
}

// An outside triangle entered mid-side, cut at each depth (G42, clockwise
// round the outside is G41; counterclockwise with G42).
std::string outside_laps(const std::vector<double>& depths) {
    std::string p = "G90 G17 G40 G20\nG0 X1 Y-1 Z0.1\nG42 D61 G1 X1 Y0 F20\n";
    for (const double z : depths) {
        p += "G1 Z" + num(z) + "\n";
        p += "G1 X2 Y0\nG1 X1 Y1.6\nG1 X0 Y0\nG1 X1 Y0\n";
    }
    return p + "G40 G1 X1 Y-1\nM2\n";
}

// A round pocket of radius 0.75 written as `facets` lines a turn, entered
// in the middle of a facet and ramped down over `turns` turns; with
// `bottom_lap`, then cut once round at the bottom.
std::string faceted_helix(int facets, double turns, bool bottom_lap) {
    const double half = M_PI / facets, mid = 0.75 * std::cos(half);
    std::string p = "G90 G17 G40 G20\nG0 X0 Y0 Z0.1\nG41 D61 G1 X0 Y" + num(-mid) + " F20\nG1 Z0\n";
    const int ramp = static_cast<int>(std::lround(turns * facets));
    const double bottom = -0.1 * turns;
    for (int i = 0; i < ramp + (bottom_lap ? facets : 0); ++i) {
        const double a = -M_PI / 2 + half + 2 * M_PI * i / facets;
        const double z = i < ramp ? bottom * (i + 1) / ramp : bottom;
        p += "G1 X" + num(0.75 * std::cos(a)) + " Y" + num(0.75 * std::sin(a)) + " Z" + num(z) + "\n";
    }
    p += "G1 X0 Y" + num(-mid) + " Z" + num(bottom) + "\n";
    return p + "G40 G1 X0 Y0\nM2\n";
}

// want: 'w' cut whole; 0 the rule alone (the measure in the plane sees the
// upper lap's walls in the way of the lower one).
struct laps_case {
    std::string name;
    double r;
    std::string text;
    char want = 'w';
};

std::vector<laps_case> laps_cases() {
    return {
        {"square pocket at two depths", 0.25, square_laps({-0.1, -0.2})},
        {"square pocket at five depths", 0.25, square_laps({-0.05, -0.1, -0.15, -0.2, -0.25})},
        {"outside triangle entered mid-side at three depths", 0.125, outside_laps({-0.1, -0.2, -0.3})},
        {"round pocket ramped down in 36 lines a turn", 0.25, faceted_helix(36, 1.0, false)},
        {"round pocket ramped down three turns in 72 lines a turn", 0.25, faceted_helix(72, 3.0, false)},
        {"round pocket ramped down a turn, then a lap round the bottom", 0.25, faceted_helix(36, 1.0, true)},
        {"square pocket whose last side runs on past the start and round the corner", 0.25,
         "G90 G17 G40 G20\nG0 X1 Y0.75 Z0.1\nG41 D61 G1 X1 Y0 F20\nG1 Z-0.1\n"
         "G1 X2 Y0\nG1 X2 Y1.5\nG1 X0 Y1.5\nG1 X0 Y0\nG1 X2 Y0\nG1 X2 Y0.6\n"
         "G40 G1 X1 Y0.75\nM2\n"},
    };
}

class CompReachLaps : public CompReachTest {};

TEST_F(CompReachLaps, LapsRampsAndStepsOverTheSameWallsAreCutAsWritten) {
    for (const laps_case& k : laps_cases()) {
        const program_run p = read_program_run(k.text);
        tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * k.r);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(k.name + ", P99 " + std::to_string(hold));
            const run_result got = run_text(k.text, false, hold, p.first_line, p.walls_line, p.last_line);
            if (k.want == 'w') {
                EXPECT_TRUE(got.finished()) << got.where();
            }
            EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(k.r, false), tolerance(false), p.first_line,
                                   p.last_line, got));
        }
    }
}

} // namespace

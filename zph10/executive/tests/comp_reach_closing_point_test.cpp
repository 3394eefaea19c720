// Runs whose first move runs onto the contour at the point where it later
// closes, or whose last move leaves from it: the entry and exit moves of
// hand-written programs. They are leads, moves through waste, not walls
// (the measure finds them as the control does: every move before the
// contour first reaches the point where it closes, every move after it
// last leaves it), so the tool may cross them; each run is cut whole by the
// outside measure or refused before any move, at parameter 99 of 1, 5 and
// 50.
#include <gtest/gtest.h>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"

namespace {

using namespace comp_reach;

struct closing_program {
    const char* name;
    double r;
    const char* text;
};

// A 3 x 2 in square outside (G42) and as a pocket (G41), tool r 0.25 unless
// the case says otherwise.
const closing_program CLOSING_POINT_CASES[] = {
    {"outside, line entry wall onto the closing point", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X-1.5 Y1.9 Z0\n"
     "G42 D61 G1 X-0.75 Y1.15 F20\n"
     "G1 X0 Y0.4\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X-1.2 Y-0.2\n"
     "M2\n"},
    {"outside, line entry wall, small tool", 0.05,
     "G90 G17 G40 G20\n"
     "G0 X-1.5 Y1.9 Z0\n"
     "G42 D61 G1 X-0.75 Y1.15 F20\n"
     "G1 X0 Y0.4\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X-1.2 Y-0.2\n"
     "M2\n"},
    {"outside, quarter-arc entry wall tangent at the closing point", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X-1.5 Y1.5 Z0\n"
     "G42 D61 G1 X-0.5 Y0.9 F20\n"
     "G2 X0 Y0.4 I0 J-0.5\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X-1.2 Y-0.2\n"
     "M2\n"},
    {"outside, quarter-arc entry wall smaller than the tool", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X-1.5 Y1.5 Z0\n"
     "G42 D61 G1 X-0.15 Y0.55 F20\n"
     "G2 X0 Y0.4 I0 J-0.15\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X-1.2 Y-0.2\n"
     "M2\n"},
    {"outside, exit wall leaving the closing point", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X-1.2 Y0.4 Z0\n"
     "G42 D61 G1 X0 Y0.4 F20\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G1 X-0.75 Y-0.35\n"
     "G40 G1 X-1.5 Y-0.35\n"
     "M2\n"},
    {"pocket, line entry wall from inside onto the closing point", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X1.5 Y1.2 Z0\n"
     "G41 D61 G1 X0.75 Y1.15 F20\n"
     "G1 X0 Y0.4\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X1.5 Y1\n"
     "M2\n"},
    {"pocket, arc entry wall from inside onto the closing point", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X1.5 Y1.2 Z0\n"
     "G41 D61 G1 X0.5 Y0.9 F20\n"
     "G3 X0 Y0.4 I0 J-0.5\n"
     "G1 X0 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0.4\n"
     "G40 G1 X1.5 Y1\n"
     "M2\n"},
    {"pocket finish, approach block perpendicular to the wall", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X1.5 Y1 Z0\n"
     "G41 D61 G1 X1.5 Y0.6 F20\n"
     "G1 X1.5 Y0\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0\n"
     "G1 X1.5 Y0\n"
     "G40 G1 X1.5 Y1\n"
     "M2\n"},
    {"pocket finish, perpendicular exit block", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X1.5 Y1 Z0\n"
     "G41 D61 G1 X1.5 Y0 F20\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0\n"
     "G1 X1.5 Y0\n"
     "G1 X1.5 Y0.6\n"
     "G40 G1 X1.5 Y1\n"
     "M2\n"},
    {"pocket finish, tangent arc out before G40", 0.25,
     "G90 G17 G40 G20\n"
     "G0 X1.5 Y1 Z0\n"
     "G41 D61 G1 X1.5 Y0 F20\n"
     "G1 X3 Y0\n"
     "G1 X3 Y2\n"
     "G1 X0 Y2\n"
     "G1 X0 Y0\n"
     "G1 X1.5 Y0\n"
     "G3 X2 Y0.5 I0 J0.5\n"
     "G40 G1 X1.5 Y1\n"
     "M2\n"},
};

class CompReachClosingPoint : public CompReachTest {};

TEST_F(CompReachClosingPoint, EntryAndExitWallsAtTheClosingPointAreNeverCutThrough) {
    for (const closing_program& k : CLOSING_POINT_CASES) {
        const program_run p = read_program_run(k.text);
        EXPECT_FALSE(p.run.lead_in.empty() && p.run.lead_out.empty()) << k.name << ": no move is a lead";
        tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * k.r);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(k.name) + ", P99 " + std::to_string(hold));
            const run_result got = run_text(k.text, false, hold, p.first_line, p.walls_line, p.last_line);
            EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(k.r, false), tolerance(false), p.first_line,
                                   p.last_line, got));
        }
    }
}

} // namespace

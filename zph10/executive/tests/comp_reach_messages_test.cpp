// What a refused compensated run says: the message names what the check
// found (a lead that cuts into a wall, with the lead's line, an arc lead's
// too; a tool radius that changes at a corner, with the wall's; a contour
// that crosses itself, with the first wall that crosses one before it), and
// nothing of the run moves.
#include <gtest/gtest.h>

#include <string>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"

namespace {

using namespace comp_reach;

struct message_case {
    const char* name;
    const char* text;
    const char* key;
    int line;
};

const message_case MESSAGE_CASES[] = {
    // A lead-out leaving the pocket through its right side: the lead's line
    // is named.
    {"a lead-out through a side of the pocket", // D61: r 0.25
     "G90 G17 G40 G20\nG0 X1.5 Y1 Z0\nG41 D61 G1 X1.5 Y0 F20\nG1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\n"
     "G1 X1.5 Y0\nG40 G1 X4 Y1\nM2\n",
     "@COMP_LEAD_GOUGE_MESSAGE", 9},
    // Leads that pass the ends of the only wall nearer than the radius: the
    // first, the lead-in, is named.
    {"leads that nick the convex ends of the only wall", // D61: r 0.25
     "G90 G17 G40 G20\nG0 X-1 Y-1 Z0\nG41 D61 G1 X0 Y0 F20\nG1 X2 Y0\nG40 G1 X3 Y-1\nM2\n",
     "@COMP_LEAD_GOUGE_MESSAGE", 3},
    // An arc on the G40 block that turns into the part: its copy runs
    // through the bottom side; the arc's line is named.
    {"an arc out on the G40 block into the part", // D61: r 0.25
     "G90 G17 G40 G20\nG0 X1.5 Y-0.6 Z0\nG42 D61 G1 X1.5 Y0 F20\nG1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\nG1 X0 Y0\n"
     "G1 X1.5 Y0\nG40 G3 X2 Y0.5 R0.5\nM2\n",
     "@COMP_LEAD_GOUGE_MESSAGE", 9},
    // An arc on the G41 block that comes up through the bottom side: named.
    {"an arc in on the G41 block through a side", // D61: r 0.25
     "G90 G17 G40 G20\nG0 X2.25 Y-0.5 Z0\nG41 D61 G2 X2.75 Y0 R0.5 F20\nG1 X3 Y0\nG1 X3 Y2\nG1 X0 Y2\n"
     "G1 X0 Y0\nG1 X2.75 Y0\nG40 G1 X2.75 Y0.5\nM2\n",
     "@COMP_LEAD_GOUGE_MESSAGE", 3},
    // A figure eight: its last side crosses the side two before it.
    {"a figure eight", // D62: r 0.1
     "G90 G17 G40 G20\nG0 X0.5 Y-1.5 Z0\nG41 D62 G1 X0.5 Y0.5 F20\nG1 X1 Y1\nG1 X1 Y-1\nG1 X-1 Y1\n"
     "G1 X-1 Y-1\nG1 X1 Y-0.5\nG40 G1 X2 Y-0.5\nM2\n",
     "@COMP_CROSSES_ITSELF_MESSAGE", 8},
    {"a D change at a corner of a pocket, back at the closing point",
     "G90 G17 G40 G20\nG0 X1 Y0.5 Z0\nG41 D62 G1 X1 Y0 F20\nG1 X2 Y0\nG1 D61 X2 Y1\nG1 X0 Y1\nG1 X0 Y0\n"
     "G1 X1 Y0\nG40 G1 X1 Y0.5\nM2\n",
     "@COMP_RADIUS_CHANGE_MESSAGE", 8},
};

class CompReachMessages : public CompReachTest {};

TEST_F(CompReachMessages, ARefusalSaysWhatItFoundAndNamesTheWall) {
    tool_library->diameter_offsets[61] = 0.5f;
    tool_library->diameter_offsets[62] = 0.2f;
    for (const message_case& k : MESSAGE_CASES) {
        const program_run p = read_program_run(k.text);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(k.name) + ", P99 " + std::to_string(hold));
            const run_result got = run_text(k.text, false, hold, p.first_line, p.walls_line, p.last_line);
            ASSERT_EQ(got.status, 30) << got.where();
            EXPECT_TRUE(got.moves.empty()) << got.where();
            ASSERT_FALSE(got.messages.empty());
            EXPECT_EQ(got.messages.back().rfind(k.key, 0), 0u) << got.where();
            const int line = got.named_line();
            if (k.line > 0)
                EXPECT_EQ(line, k.line) << got.where();
            else
                EXPECT_TRUE(line > p.first_line && line < p.last_line) << got.where();
        }
    }
}

} // namespace

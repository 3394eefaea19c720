// Heights through a compensated run: the leads keep the heights they are
// written with (compensation moves them in the plane alone), and the moves
// carried out keep the program's order of heights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "traced_flow_fixture.h"
#include "zph10/executive/cutter_comp.h"

namespace {

// A move carried out: its line and its ends in X, Y and Z.
struct moved {
    int line;
    double a[3], b[3];
};
std::vector<moved> carried_3d;

void catch_3d(const op_node* node, const segment_record* s) {
    carried_3d.push_back({node ? node->line_number : 0,
                          {s->seg_start[0], s->seg_start[1], s->seg_start[2]},
                          {s->seg_end[0], s->seg_end[1], s->seg_end[2]}});
}

class CompHeights : public TracedFlowTest {
  protected:
    CompHeights() : TracedFlowTest(catch_3d) {}

    std::vector<moved> run_at(const std::string& text, int hold, double r) {
        tool_library->diameter_offsets[61] = static_cast<float>(2 * r);
        carried_3d.clear();
        status = run_new_job(text, hold);
        return carried_3d;
    }
    int status = 0;
};

// A lead-in written without Z, then a move in Z alone: the lead-in runs at
// its own height onto the contour and the plunge goes straight down there.
// Each program's line 3 is the lead-in and line 4 the move in Z.
TEST_F(CompHeights, ALeadInWithoutZKeepsItsHeightAndThePlungeGoesStraightDown) {
    struct height_case {
        const char* name;
        double r;
        const char* text;
    };
    static const height_case cases[] = {
        {"outside square, lead-in above the part then a feed plunge", 0.25,
         "G90 G17 G40 G20\n"
         "G0 X-1 Y1 Z0.5\n"
         "G41 D61 G1 X0 Y1 F20\n"
         "G1 Z-0.2 F5\n"
         "G1 X0 Y2 F20\n"
         "G1 X2 Y2\n"
         "G1 X2 Y0\n"
         "G1 X0 Y0\n"
         "G1 X0 Y1\n"
         "G40 G1 X-1 Y1\n"
         "M2\n"},
        {"pocket, lead-in kept high over an island then a plunge", 0.125,
         "G90 G17 G40 G20\n"
         "G0 X1 Y1 Z0.3\n"
         "G41 D61 G1 X1 Y0 F20\n"
         "G1 Z-0.25 F5\n"
         "G1 X2 Y0 F20\n"
         "G1 X2 Y2\n"
         "G1 X0 Y2\n"
         "G1 X0 Y0\n"
         "G1 X1 Y0\n"
         "G40 G1 X1 Y1\n"
         "M2\n"},
    };
    for (const height_case& k : cases)
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(k.name) + ", P99 " + std::to_string(hold));
            const std::vector<moved> moves = run_at(k.text, hold, k.r);
            ASSERT_TRUE(status == 310 || status == 54) << "status " << status;
            bool saw_lead_in = false, saw_plunge = false;
            double lead_in_end[3] = {};
            for (const moved& m : moves) {
                // The trace also carries points where the tool stands.
                if (m.a[0] == m.b[0] && m.a[1] == m.b[1] && m.a[2] == m.b[2]) continue;
                if (m.line == 3) {
                    saw_lead_in = true;
                    EXPECT_DOUBLE_EQ(m.a[2], m.b[2]) << "the lead-in changes height";
                    for (int i = 0; i < 3; ++i)
                        lead_in_end[i] = m.b[i];
                }
                if (m.line == 4) {
                    saw_plunge = true;
                    EXPECT_NEAR(m.a[0], m.b[0], 1e-9) << "the plunge moves in X";
                    EXPECT_NEAR(m.a[1], m.b[1], 1e-9) << "the plunge moves in Y";
                    EXPECT_NEAR(m.a[0], lead_in_end[0], 1e-9);
                    EXPECT_NEAR(m.a[1], lead_in_end[1], 1e-9);
                    EXPECT_DOUBLE_EQ(m.a[2], lead_in_end[2]);
                    EXPECT_LT(m.b[2], m.a[2]);
                }
                if (m.line > 4 && m.line < 10) {
                    EXPECT_LT(m.a[2], 0.0) << "a wall of line " << m.line << " above the cut";
                }
            }
            EXPECT_TRUE(saw_lead_in);
            EXPECT_TRUE(saw_plunge);
        }
}


// The check credits a move with cutting what its tip reaches, where it
// reaches it: a move that falls along a wall from above it to the wall's
// height cuts only its lower end, not the wall along the whole move (it was
// read at its lowest point throughout). One wall at height 0 and one move
// along its offset, a line and an arc, each flat, falling onto the wall's
// height from above, and falling below it.
TEST_F(CompHeights, AMoveFallingOntoAWallCutsItOnlyWhereItsTipReachesIt) {
    run_at("G20\nG0 X0 Y0\nM2\n", 5, 0.1); // the units the check reads
    op_node* node = segment_node_create(OP_SEGMENT, 1, 0, 9, 9, 0);
    ASSERT_NE(node, nullptr);
    struct shape {
        const char* name;
        bool arc;
    };
    struct heights {
        double z0, z1;
        bool cut;
    };
    for (const shape sh : {shape{"line", false}, shape{"arc", true}})
        for (const heights h : {heights{0.0, 0.0, true}, heights{0.5, 0.0, false}, heights{0.0, -0.5, true}}) {
            SCOPED_TRACE(std::string(sh.name) + " from z " + std::to_string(h.z0) + " to " + std::to_string(h.z1));
            cc_run_record run;
            tg_reach_wall wall{};
            // A line along X, or a quarter circle of radius 1 counter-clockwise
            // round the origin; the tool on its left (inside the circle).
            wall.piece.start = {1, 0};
            wall.piece.end = sh.arc ? tg_pnt{0, 1} : tg_pnt{2, 0};
            wall.piece.is_arc = sh.arc;
            wall.piece.ccw = true;
            wall.radius = 0.1;
            wall.tool_left = true;
            run.walls.push_back(wall);
            run.sources.push_back({9, 0, 9});
            lp_vector<cc_move> moves;
            cc_move m{};
            m.node = node;
            m.start[0] = sh.arc ? 0.9 : 1.0;
            m.start[1] = sh.arc ? 0.0 : 0.1;
            m.end[0] = sh.arc ? 0.0 : 2.0;
            m.end[1] = sh.arc ? 0.9 : 0.1;
            m.start[2] = h.z0;
            m.end[2] = h.z1;
            m.is_arc = sh.arc;
            m.ccw = true;
            m.t1 = 1.0;
            moves.push_back(m);
            cc_refusal refusal{};
            EXPECT_EQ(cc_check_moves(moves, run, &refusal), h.cut);
            if (!h.cut) {
                EXPECT_EQ(refusal.kind, cc_refusal::WALL_LEFT);
                EXPECT_EQ(refusal.line, 9);
            }
        }
    segment_node_free(node);
}

} // namespace

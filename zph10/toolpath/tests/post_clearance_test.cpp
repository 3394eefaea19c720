// The post refuses a program whose cuts come nearer a wall than the tool's
// radius (less 0.0005 in, 0.013 mm), naming the operation's block, and
// leaves no file: frames whose entry or size would cut into their own wall,
// posted straight (the entry checks would have refused them first), next to
// the same frames a hair clear of the wall, which post.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/tests/program_fixture.h"

namespace fs = std::filesystem;

namespace {

struct PostClearance : VtxFixture, ::testing::WithParamInterface<int> {
    bool was_inch = false;
    double u = 1.0; // inches or millimetres per inch
    void SetUp() override {
        VtxFixture::SetUp();
        was_inch = tg_standard_tolerance() == TG_TOL_INCH;
        control_info.default_units_of_measure = int16_t(GetParam());
        vtx_post_settings_from_setup();
        tg_set_default_units(control_info.default_units_of_measure);
        u = GetParam() == 20 ? 1.0 : 25.4;
        machine_info->p[101] = 0.1 * u; // the surface 0.1 below the clearance
        vtx_post_fail_after_bytes = -1;
        alloc_tool_tables();
        set_path("c/vantorix/part.vtx");
        tool_library->tools[3] = tool_record_t{3, 3, 8, 3, 2500, -1, -1, 0, "quarter end mill"};
        tool_library->diameter_offsets[3] = float(0.25 * u);
        tool_library->length_offsets[3] = 0.0f;
    }
    void TearDown() override {
        tg_set_default_units(was_inch ? TG_UNITS_INCH : 0);
        VtxFixture::TearDown();
    }
};

struct frame_case {
    const char* name;
    int type;              // 0 Inside Rect, 1 Outside Rect, 2 Inside Circ, 3 Outside Circ
    double length, width;  // inches; a circle's diameter twice
    double corner;         // inches
    double clearance;      // the Arc On clearance amount in inches; negative: plunge entry
    double cx, cy;         // the centre in inches
    bool gouges;
};

// The tool radius is 0.125 in (3.175 mm). An Arc On entry plunges at the
// clearance amount from the wall; the smallest frames have their path on
// the far side of the centre.
const frame_case CASES[] = {
    {"outside circle entered 0.05 off its wall", 3, 2.0, 2.0, 2.0, 0.05, 3.0, 2.0, true},
    {"outside circle entered 0.0006 inside the radius", 3, 2.0, 2.0, 2.0, 0.1244, -7.5, 12.25, true},
    {"outside circle entered 0.0004 inside the radius", 3, 2.0, 2.0, 2.0, 0.1246, -7.5, 12.25, false},
    {"outside circle entered at the tool's diameter", 3, 1.2, 1.2, 1.2, 0.25, 0.5, -0.75, false},
    {"inside circle narrower than the tool", 2, 0.2, 0.2, 0.2, 0.3, 1.0, 1.0, true},
    {"inside circle entered 0.1 off its wall", 2, 3.0, 3.0, 3.0, 0.1, -2.0, 4.0, true},
    {"inside circle entered at the tool's diameter", 2, 3.0, 3.0, 3.0, 0.25, -2.0, 4.0, false},
    {"inside rectangle shorter than the tool", 0, 0.2, 1.0, 0.0, -1, 2.5, 2.5, true},
    {"inside rectangle with round corners", 0, 2.0, 1.0, 0.3, -1, 2.5, 2.5, false},
    {"outside rectangle with sharp corners", 1, 2.0, 1.5, 0.0, -1, -4.0, 0.5, false},
};

// Posts Header, Tool Change, the frame (block 3) and End of Program
// straight to the file, as the post does after the entry checks.
int post_frame(PostClearance& t, const frame_case& c, const std::string& out) {
    const double u = t.u;
    for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
    t.append(VTX_HEADER);
    vtx_operation* tool = t.append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 3);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    vtx_operation* f = t.append(VTX_FRAME);
    vp_set_f64(f, frame_p::CENTER, c.cx * u);
    vp_set_f64(f, frame_p::CENTER + 8, c.cy * u);
    vp_set_f64(f, frame_p::LENGTH, c.length * u);
    vp_set_f64(f, frame_p::WIDTH, c.width * u);
    vp_set_f64(f, frame_p::CORNER_RADIUS, c.corner * u);
    vp_set_f64(f, frame_p::DEPTH, 0.2 * u);
    vp_set_f64(f, frame_p::DEPTH_PER_PASS, 0.1 * u);
    vp_set_f64(f, frame_p::FEEDRATE, 10.0 * u);
    vp_set_f64(f, frame_p::PLUNGE_RATE, 5.0 * u);
    vp_set_f64(f, frame_p::CLEARANCE_AMOUNT, (c.clearance < 0 ? 0.5 : c.clearance) * u);
    vp_set_u8(f, frame_p::PLUNGE_TYPE, 1);
    vp_set_u8(f, frame_p::FRAME_BITS, uint8_t(1 | (c.type << 2)));
    vp_set_u8(f, frame_p::ENTRANCE_TYPE, c.clearance < 0 ? 1 : 0);
    t.append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    return vtx_post_to_file(out.c_str());
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_P(PostClearance, FramesThatCutIntoTheirWallAreRefusedWithTheirBlock) {
    const std::string out = root.path("c/posted.cnc");
    for (const frame_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A job already at the name stays as it was when the post refuses.
        {
            std::ofstream old(out, std::ios::binary | std::ios::trunc);
            old << "old job\n";
        }
        const int status = post_frame(*this, c, out);
        if (!c.gouges) {
            EXPECT_EQ(status, 0) << vtx_post_error_msg;
            EXPECT_NE(read_text(out).find("N0003"), std::string::npos);
            continue;
        }
        EXPECT_EQ(status, VTX_POST_PROGRAM_ERROR);
        EXPECT_EQ(std::string(vtx_post_error_msg), std::string(tr("@TOOL_PATH_CUTS_WALL")) + ", block N0003");
        EXPECT_EQ(read_text(out), "old job\n");
        fs::remove(out);
        EXPECT_EQ(post_frame(*this, c, out), VTX_POST_PROGRAM_ERROR);
        EXPECT_FALSE(fs::exists(out));
    }
}

// A cut along a wall at the tool radius less a hair: 0.00049 in (or its
// millimetres) is within the round-off and posts, 0.00053 in does not; one
// exactly at the radius less the round-off posts, one a hair nearer does
// not.
TEST_P(PostClearance, TheRoundOffIsHalfAThousandthOfAnInch) {
    const double r = 0.125 * u, limit = r - vm_guard_tolerance();
    for (const auto& [y, refused] : {std::pair{r - 0.00049 * u, false}, std::pair{r - 0.00053 * u, true},
                                     std::pair{limit, false}, std::pair{std::nextafter(limit, 0.0), true}}) {
        SCOPED_TRACE(y);
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, r);
        vm_guard_wall_line(guard, -u, 0.0, u, 0.0);
        const std::array<double, 3> moves[] = {{-0.5 * u, y, 0.1 * u}, {-0.5 * u, y, -0.1 * u}, {0.5 * u, y, -0.1 * u}};
        for (const auto& at : moves) vm_guard_note_move(guard, 1, at.data(), at.data());
        EXPECT_EQ(vm_guard_finish(guard) != 0, refused) << vtx_post_error_msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, PostClearance, ::testing::Values(20, 21),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 20 ? std::string("inch") : std::string("mm");
                         });

// The guard on its own: which moves count as cuts, and that each cut is
// measured with the radius of the tool that made it. A wall runs along
// y = 0; the tool of radius 0.1 comes down at y = 0.5.
struct GuardMoves : VtxFixture {};

struct guard_case {
    const char* name;
    std::vector<std::array<double, 4>> moves; // x, y, z, and the radius from that move on
    bool refused;
};

TEST_F(GuardMoves, CutsCountBelowTheSurfaceAndKeepTheirOwnToolsRadius) {
    const guard_case cases[] = {
        {"a retract that slides towards the wall as it rises",
         {{0, 0.5, 0.1, 0.1}, {0, 0.5, -0.1, 0.1}, {0, 0.05, 0.1, 0.1}},
         true},
        {"a ramp from above the surface down beside the wall",
         {{0, 0.5, 0.1, 0.1}, {0, 0.3, 0.05, 0.1}, {0, 0.05, -0.1, 0.1}},
         true},
        {"a move along the surface beside the wall", {{0, 0.5, 0.1, 0.1}, {0, 0.05, 0.0, 0.1}, {1, 0.05, 0.0, 0.1}},
         false},
        {"a larger tool's cut 0.1 off the wall after a smaller tool's",
         {{0, 0.5, 0.1, 0.1}, {0, 0.12, -0.1, 0.1}, {1, 0.12, -0.1, 0.15}, {1, 0.1, -0.1, 0.15}},
         true},
        {"a smaller tool's cut 0.06 off the wall after a larger tool's",
         {{0, 0.5, 0.1, 0.15}, {0, 0.2, -0.1, 0.15}, {1, 0.2, -0.1, 0.05}, {1, 0.06, -0.1, 0.05}},
         false},
    };
    for (const guard_case& c : cases) {
        SCOPED_TRACE(c.name);
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, c.moves.front()[3]);
        vm_guard_wall_line(guard, -2.0, 0.0, 2.0, 0.0);
        for (const auto& m : c.moves) {
            vm_guard_set_radius(guard, m[3]);
            vm_guard_note_move(guard, 1, m.data(), m.data());
        }
        EXPECT_EQ(vm_guard_finish(guard) != 0, c.refused) << vtx_post_error_msg;
        EXPECT_FALSE(vm_guard_recording(guard));
    }
}

// The floor a pocket's cuts owe: a 2 x 2 pocket cleared at the floor
// (z = -0.1) by a ring and passes of a tool of radius 0.1 that leave a strip
// 0.03 wide (y from 0.95 to 0.98, x from 0.2 to 1.8), and what comes after
// them. Only cuts at the floor sweep it: a ramp down to it sweeps its foot
// alone, a pass above it nothing, and each cut sweeps with its own tool.
struct floor_case {
    const char* name;
    std::vector<std::array<double, 4>> before, after; // x, y, z, and the radius from that move on
    bool refused;
};

std::vector<std::array<double, 4>> strip_left_by_passes() {
    // A ring round the walls, then the passes.
    std::vector<std::array<double, 4>> moves{{0.1, 0.1, 0.1, 0.1},  {0.1, 0.1, -0.1, 0.1}, {1.9, 0.1, -0.1, 0.1},
                                             {1.9, 1.9, -0.1, 0.1}, {0.1, 1.9, -0.1, 0.1}, {0.1, 0.1, -0.1, 0.1}};
    bool right = false;
    for (const double y : {0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1.08, 1.23, 1.38, 1.53, 1.68, 1.83, 1.9}) {
        moves.push_back({right ? 1.9 : 0.1, y, -0.1, 0.1});
        right = !right;
        moves.push_back({right ? 1.9 : 0.1, y, -0.1, 0.1});
    }
    return moves; // ends at (1.9, 1.9) at the floor
}

TEST_F(GuardMoves, OnlyCutsAtTheFloorSweepItEachWithItsOwnTool) {
    const floor_case cases[] = {
        {"the strip cut at the floor", {}, {{0.1, 0.965, -0.1, 0.1}, {1.9, 0.965, -0.1, 0.1}}, false},
        {"the strip left", {}, {}, true},
        {"a ramp from above the surface down along the strip",
         {},
         {{1.9, 1.9, 0.1, 0.1}, {0.1, 0.965, 0.1, 0.1}, {1.9, 0.965, -0.1, 0.1}},
         true},
        {"a pass along the strip above the floor after the floor's passes",
         {},
         {{1.9, 1.9, -0.05, 0.1}, {0.1, 0.965, -0.05, 0.1}, {1.9, 0.965, -0.05, 0.1}},
         true},
        {"a pass along the strip above the floor before the floor's passes",
         {{0.1, 0.965, 0.1, 0.1}, {0.1, 0.965, -0.05, 0.1}, {1.9, 0.965, -0.05, 0.1}, {1.9, 0.965, 0.1, 0.1}},
         {},
         true},
        {"a smaller tool's pass beside the strip joined to the larger tool's passes",
         {},
         {{1.9, 0.93, -0.1, 0.02}, {0.1, 0.93, -0.1, 0.02}},
         true},
    };
    for (const floor_case& c : cases) {
        SCOPED_TRACE(c.name);
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, 0.1);
        vm_guard_floor_outline(guard, false);
        vm_guard_wall_line(guard, 0, 0, 2, 0);
        vm_guard_wall_line(guard, 2, 0, 2, 2);
        vm_guard_wall_line(guard, 2, 2, 0, 2);
        vm_guard_wall_line(guard, 0, 2, 0, 0);
        std::vector<std::array<double, 4>> moves = c.before;
        for (const auto& m : strip_left_by_passes()) moves.push_back(m);
        moves.insert(moves.end(), c.after.begin(), c.after.end());
        for (const auto& m : moves) {
            vm_guard_set_radius(guard, m[3]);
            vm_guard_note_move(guard, 1, m.data(), m.data());
        }
        const int status = vm_guard_finish(guard);
        EXPECT_EQ(status != 0, c.refused) << vtx_post_error_msg;
        if (status) {
            EXPECT_EQ(std::string(vtx_post_error_msg), tr("@FLOOR_LEFT_UNCUT"));
        }
    }
}

// No cut at all: a pocket still owes its floor; walls with no floor to
// clear (a frame's) owe nothing; an empty path clears any walls.
TEST_F(GuardMoves, NoCutOwesTheFloorAndAnEmptyPathClears) {
    for (const bool pocket : {true, false}) {
        SCOPED_TRACE(pocket ? "a pocket" : "a frame");
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, 0.1);
        if (pocket) vm_guard_floor_outline(guard, false);
        vm_guard_wall_arc(guard, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 3);
        EXPECT_TRUE(vm_guard_path_clears(guard, nullptr, 0, 0.1));
        const std::array<double, 3> above = {0.0, 0.0, 0.1};
        vm_guard_note_move(guard, 0, above.data(), above.data());
        EXPECT_EQ(vm_guard_finish(guard), pocket ? VTX_POST_PROGRAM_ERROR : 0);
        if (pocket) {
            EXPECT_EQ(std::string(vtx_post_error_msg), tr("@FLOOR_LEFT_UNCUT"));
        }
    }
}

// Every move is judged with the tool in the spindle when it is made: the
// rough tool (radius 0.1) cuts at the bottom 0.12 off the wall, then a tool
// change to a larger one (0.15), or the radius set without a change.
TEST_F(GuardMoves, MovesAfterAToolChangeAreJudgedWithTheNewToolFromAbove) {
    struct change_case {
        const char* name;
        bool changed;                             // a tool change, else only the radius set
        std::vector<std::array<double, 3>> after; // the moves after it
        bool refused;
    };
    const change_case cases[] = {
        {"the new tool's rapid to its start after the change", true, {{1, 0.5, 0.1}}, false},
        {"straight up from the bottom, then across", false, {{0, 0.12, 0.1}, {1, 0.5, 0.1}}, false},
        {"up and across at once", false, {{1, 0.5, 0.1}}, true},
        {"the new tool plunging 0.12 off the wall", true, {{1, 0.5, 0.1}, {1, 0.12, 0.1}, {1, 0.12, -0.1}}, true},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, 0.1);
        vm_guard_wall_line(guard, -2.0, 0.0, 2.0, 0.0);
        for (const std::array<double, 3>& at : {std::array<double, 3>{0, 0.5, 0.1}, {0, 0.12, -0.1}})
            vm_guard_note_move(guard, 1, at.data(), at.data());
        if (c.changed)
            vm_guard_tool_changed(guard, 0.15);
        else
            vm_guard_set_radius(guard, 0.15);
        for (const auto& at : c.after) vm_guard_note_move(guard, 0, at.data(), at.data());
        EXPECT_EQ(vm_guard_finish(guard) != 0, c.refused) << vtx_post_error_msg;
    }
}

// Each cut is measured against the walls when it is noted: a wall given
// after a cut (here one the cut passes 0.05 off, with a tool of radius 0.1)
// refuses the finish rather than leave that cut unmeasured; the same wall
// given first refuses it as a cut into the wall.
TEST_F(GuardMoves, AWallGivenAfterACutRefusesTheFinish) {
    for (const bool wall_first : {true, false}) {
        SCOPED_TRACE(wall_first ? "wall first" : "wall after the cut");
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, 0.1);
        vm_guard_wall_line(guard, -2.0, 0.0, 2.0, 0.0);
        if (wall_first) vm_guard_wall_line(guard, -2.0, 0.55, 2.0, 0.55);
        for (const std::array<double, 3>& at : {std::array<double, 3>{0, 0.5, 0.1}, {0, 0.5, -0.1}, {1, 0.5, -0.1}})
            vm_guard_note_move(guard, 1, at.data(), at.data());
        if (!wall_first) vm_guard_wall_line(guard, -2.0, 0.55, 2.0, 0.55);
        EXPECT_EQ(vm_guard_finish(guard), VTX_POST_PROGRAM_ERROR);
        EXPECT_EQ(std::string(vtx_post_error_msg), tr("@TOOL_PATH_CUTS_WALL"));
    }
}

// A frame whose post fails while it writes leaves nothing behind: the same
// frame posts whole again, to the same bytes.
TEST_P(PostClearance, AFrameThatFailsToWriteLeavesNothingBehind) {
    const frame_case& c = CASES[std::size(CASES) - 1];
    ASSERT_EQ(post_frame(*this, c, root.path("c/posted.cnc")), 0);
    const std::string whole = read_text(root.path("c/posted.cnc"));
    for (const long bytes : {long(whole.size()) / 2, long(whole.size()) * 3 / 4, long(whole.size()) - 40}) {
        SCOPED_TRACE(bytes);
        vtx_post_fail_after_bytes = bytes;
        EXPECT_NE(post_frame(*this, c, root.path("c/posted.cnc")), 0);
        vtx_post_fail_after_bytes = -1;
        ASSERT_EQ(post_frame(*this, c, root.path("c/posted.cnc")), 0) << vtx_post_error_msg;
        EXPECT_EQ(read_text(root.path("c/posted.cnc")), whole);
    }
}

// Two recordings at once keep their own walls, tools, places and cuts. The
// first (radius 0.1, wall along y = 0) cuts 0.12 off its wall and posts; the
// second (radius 0.25, wall along y = 0.3) cuts 0.2 off its wall and is
// refused; their moves come in turn.
TEST_F(GuardMoves, TwoRecordingsJudgeOnlyTheirOwnCuts) {
    vm_guard_state near, far;
    vm_guard_start(near, 0.0, 0.1);
    vm_guard_start(far, 0.0, 0.25);
    vm_guard_wall_line(near, -2.0, 0.0, 2.0, 0.0);
    vm_guard_wall_line(far, -2.0, 0.3, 2.0, 0.3);
    const std::array<double, 3> near_moves[] = {{0, 0.5, 0.1}, {0, 0.12, -0.1}, {1, 0.12, -0.1}};
    const std::array<double, 3> far_moves[] = {{0, 0.7, 0.1}, {0, 0.5, -0.1}, {1, 0.5, -0.1}};
    for (size_t k = 0; k < std::size(near_moves); ++k) {
        vm_guard_note_move(near, 1, near_moves[k].data(), near_moves[k].data());
        vm_guard_note_move(far, 1, far_moves[k].data(), far_moves[k].data());
    }
    EXPECT_EQ(vm_guard_finish(far), VTX_POST_PROGRAM_ERROR);
    EXPECT_EQ(std::string(vtx_post_error_msg), tr("@TOOL_PATH_CUTS_WALL"));
    EXPECT_TRUE(vm_guard_recording(near));
    EXPECT_EQ(vm_guard_finish(near), 0) << vtx_post_error_msg;
}

// The writers hand a move to the guard they are given, and to no other:
// a cut 0.05 off the wall with a tool of radius 0.1, written with the guard,
// refuses it; written without it, or by the silent writers, the guard sees
// no cut. Moves captured as outlines are not cuts either.
TEST_F(GuardMoves, TheWritersHandTheirMovesOnlyToTheGuardTheyAreGiven) {
    struct hand_case {
        const char* name;
        bool given;
        int writers;
        bool captured;
        bool refused;
    };
    const hand_case cases[] = {
        {"given to the writers", true, 0, false, true},
        {"not given", false, 0, false, false},
        {"given to the silent writers", true, 1, false, false},
        {"given while outlines are captured", true, 0, true, false},
    };
    vtx_post_fail_after_bytes = -1;
    set_path("c/vantorix/part.vtx");
    append(VTX_HEADER);
    for (const hand_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vtx_post_open(root.path("c/hand.cnc").c_str()), 0) << vtx_post_error_msg;
        vm_select_writers(c.writers);
        vm_capture_moves = c.captured ? 1 : 0;
        vm_guard_state guard;
        vm_guard_start(guard, 0.0, 0.1);
        vm_guard_wall_line(guard, -2.0, 0.0, 2.0, 0.0);
        vm_guard_state* handed = c.given ? &guard : nullptr;
        vm_rapid(0.0, 0.5, 0.1, handed);
        vm_feed(5.0);
        vm_feed_move(0.0, 0.05, -0.1, handed);
        const double centre[3] = {0.5, 0.05, -0.1}, end[3] = {1.0, 0.05, -0.1};
        vm_arc(centre, end, 3, 17, handed);
        vm_capture_moves = 0;
        vm_select_writers(0);
        int status = 0;
        vtx_post_close(&status);
        EXPECT_EQ(vm_guard_finish(guard) != 0, c.refused) << vtx_post_error_msg;
    }
}

} // namespace

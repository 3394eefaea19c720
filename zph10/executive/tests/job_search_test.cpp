// Block search: the search input, the target test and the state a search
// run continues from at its target, compared with a full run of the same
// program after the same block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "flow_fixture.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_env.h"

TEST(ParseSearchTarget, ReadsModesAndRefusesWhatIsOutOfRange) {
    struct Case {
        const char* text;
        bool ok;
        int mode;
        int target;
    } cases[] = {
        {"120", true, 1, 120}, {"N120", true, 2, 120}, {"n0", true, 2, 0},
        {"T0", true, 3, 0},    {"t200", true, 3, 200}, {"T201", false, 0, 0},
        {"0", false, 0, 0},    {"-5", false, 0, 0},    {"", false, 0, 0},
        {"N", false, 0, 0},    {"12x", false, 0, 0},   {"99999999999", false, 0, 0},
        {" 7 ", true, 1, 7},   {"N-1", false, 0, 0},
    };
    for (const Case& c : cases) {
        int mode = -1, target = -1;
        EXPECT_EQ(parse_search_target(c.text, &mode, &target), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.text;
            EXPECT_EQ(target, c.target) << c.text;
        } else {
            EXPECT_EQ(mode, -1) << c.text;
        }
    }
}

TEST(ResumePath, LongerPathIsRefusedNotCut) {
    char slot[80] = "c:\\jobs\\old.cnc";
    const std::string fits(79, 'a');
    const std::string too_long(80, 'b');
    EXPECT_TRUE(resume_path_store(slot, sizeof slot, fits.c_str()));
    EXPECT_EQ(std::string(slot), fits);
    EXPECT_FALSE(resume_path_store(slot, sizeof slot, too_long.c_str()));
    EXPECT_EQ(std::string(slot), fits);
}

namespace {
// The modal state a block starts from.
struct ModalState {
    int units, plane, distance, wcs, tool, length_number, spindle, coolant, motion;
    double length_offset, speed, feed, pos[3];

    static ModalState of(int channel) {
        const parse_info_rec* pi = jp_channel_parse_info(channel);
        const ipmodal* m = jp_channel_parse_ipmodal(channel);
        return {pi->program_units,
                pi->plane,
                pi->distance_mode,
                m->WCS_number,
                m->tool_number,
                m->tool_offset_number[2],
                m->spindle_mode,
                m->coolant_mode,
                m->motion_mode,
                m->tool_length_offset[2],
                m->spindle_speed,
                m->feedrate,
                {pi->reached_position[0], pi->reached_position[1], pi->reached_position[2]}};
    }
    bool operator==(const ModalState& o) const {
        return units == o.units && plane == o.plane && distance == o.distance && wcs == o.wcs &&
               tool == o.tool && length_number == o.length_number && spindle == o.spindle &&
               coolant == o.coolant && motion == o.motion &&
               std::fabs(length_offset - o.length_offset) < 1e-9 &&
               std::fabs(speed - o.speed) < 1e-9 && std::fabs(feed - o.feed) < 1e-9 &&
               std::fabs(pos[0] - o.pos[0]) < 1e-9 && std::fabs(pos[1] - o.pos[1]) < 1e-9 &&
               std::fabs(pos[2] - o.pos[2]) < 1e-9;
    }
};
std::ostream& operator<<(std::ostream& os, const ModalState& s) {
    return os << "units " << s.units << " plane " << s.plane << " dist " << s.distance << " wcs "
              << s.wcs << " T" << s.tool << " H" << s.length_number << "=" << s.length_offset
              << " M" << s.spindle << " M" << s.coolant << " G" << s.motion << " S" << s.speed
              << " F" << s.feed << " at " << s.pos[0] << "," << s.pos[1] << "," << s.pos[2];
}

// Modal words change all through it; a subprogram, a canned cycle and arcs.
const char* const SAMPLE = "G20 G17 G90 G54\n"
                           "N10 T1 M6\n"
                           "G43 H1 Z1.0\n"
                           "S1200 M3\n"
                           "M8\n"
                           "N20 G0 X1 Y1\n"
                           "G1 Z-0.1 F12\n"
                           "G2 X2 Y2 I1 J0 F20\n"
                           "G91 G1 X0.5\n"
                           "G90 G55\n"
                           "N30 T2 M6\n"
                           "G43 H2 Z0.5\n"
                           "G81 X3 Y3 Z-0.2 R0.1 F8\n"
                           "X4\n"
                           "G80 M9\n"
                           "G18\n"
                           "N40 G21 G0 X10\n"
                           "G20 G17 M5\n"
                           "M30\n";

class BlockSearchTest : public FlowTest {
  protected:
    // Runs the sample from a fresh parse, calling `before` with each line
    // number before the line is processed and `after` after it.
    int run_lines(const std::function<void(int)>& before, const std::function<void(int)>& after) {
        fresh_parse();
        write("c/jobs/main.cnc", SAMPLE);
        return feed_lines(before, after);
    }
    // A new parse from the job's start, in the search mode asked for.
    void fresh_parse() {
        restart_parse();
        *parse_ipmodal = start_modal_;
        parse_ipmodal->search_mode = run_state.global_search_mode;
        parse_ipmodal->mfunc_macro_level = -1;
        ipmodal_mark_unchanged(parse_ipmodal);
        parse_info->job_continue_queued = 0;
        for (int a = 0; a < 5; ++a)
            exec_info->position[a] = parse_info->reached_position[a] = 0.0;
    }
    void SetUp() override {
        FlowTest::SetUp();
        start_modal_ = *parse_ipmodal;
        // A job starts in a work system (G54 when nothing else was chosen).
        if (start_modal_.WCS_number < 1) start_modal_.WCS_number = 1;
    }
    void TearDown() override {
        run_state.global_search_mode = 0;
        search_target = 0;
        parse_ipmodal->search_mode = 0;
        exec_info->program_number = 0;
        FlowTest::TearDown();
        exec_info->program_number = 0;
        // Later tests clear the registry but not the program stack: leave
        // none of this test's programs in any channel.
        for (int c = 0; c < 4; ++c) {
            parse_info_rec* pi = jp_channel_parse_info(c);
            if (!pi) continue;
            pi->top = 0;
            pi->stack_program[0] = 0;
        }
    }
    ipmodal start_modal_{};
};
} // namespace

TEST_F(BlockSearchTest, SearchReachesEveryTargetWithTheStateOfAFullRun) {
    std::vector<ModalState> full;
    std::vector<int> n_of_line;
    run_state.global_search_mode = 0;
    const int end = run_lines([&](int) { n_of_line.push_back(-1); },
                              [&](int) {
                                  full.push_back(ModalState::of(parse_channel));
                                  if (parse_block->word_flags & PB_N_GIVEN)
                                      n_of_line.back() = parse_block->block_number;
                              });
    ASSERT_EQ(end, STATUS_END_OF_PROGRAM);
    ASSERT_TRUE(messages.empty()) << messages.front();
    const int lines = static_cast<int>(full.size());
    ASSERT_EQ(lines, 19);

    // Line searches at every line, N searches at every N, tool searches at
    // both tools.
    struct Search {
        int mode, target, line;
    };
    std::vector<Search> searches;
    for (int l = 1; l <= lines; ++l) {
        searches.push_back({1, l, l});
        if (n_of_line[l - 1] >= 0) searches.push_back({2, n_of_line[l - 1], l});
    }
    searches.push_back({3, 1, 2});
    searches.push_back({3, 2, 11});

    for (const Search& s : searches) {
        SCOPED_TRACE(testing::Message() << "mode " << s.mode << " target " << s.target);
        run_state.global_search_mode = s.mode;
        search_target = s.target;
        int found_at = 0;
        ModalState at{};
        run_lines([](int) {},
                  [&](int line) {
                      if (!found_at && parse_info->job_continue_queued) {
                          found_at = line;
                          at = ModalState::of(parse_channel);
                      }
                  });
        EXPECT_EQ(found_at, s.line);
        if (found_at == s.line) {
            EXPECT_EQ(at, full[s.line - 1]);
        }
        EXPECT_TRUE(messages.empty());
        messages.clear();
    }
}

TEST_F(BlockSearchTest, LineSearchMatchesTheMainProgramOnlyAndMissesReportNoTarget) {
    write("c/jobs/sub.cnc", "G0 X5\nG0 X6\nG0 X7\nM99\n");
    // Line 3 of the subprogram passes before line 3 of the job; the rapid
    // at the target continues after itself.
    const char* text = "M98 \"sub.cnc\"\nG0 Y1\nG0 Y2\nM30\n";
    write("c/jobs/main.cnc", text);
    run_state.global_search_mode = 1;
    search_target = 3;
    fresh_parse();
    EXPECT_EQ(run(text), STATUS_END_OF_PROGRAM);
    EXPECT_EQ(parse_info->job_continue_queued, 1);
    EXPECT_NEAR(jp_channel_parse_info(1)->reached_position[1], 2.0, 1e-9);
    EXPECT_NEAR(jp_channel_parse_info(1)->reached_position[0], 7.0, 1e-9);

    run_state.global_search_mode = 1;
    search_target = 40;
    fresh_parse();
    EXPECT_EQ(run(text), STATUS_END_OF_PROGRAM);
    EXPECT_EQ(parse_info->job_continue_queued, 0);
    EXPECT_NE(parse_ipmodal->search_mode, 0);
}

// A tool search through the changer (parameter 160 set) stops at the M6 that
// changes to the tool, also when an earlier M107 block of the same run named
// it; the M107 block itself is no target, and an M6 before any M107 names no
// tool, whatever an earlier search (one that did not find its tool, or one
// that did) remembered. Without the changer the block with the T word is the
// target.
TEST_F(BlockSearchTest, ToolSearchRemembersTheToolOfM107) {
    const char* const program = "G20 G90\n"  // 1
                                "M6\n"       // 2: no tool named yet
                                "T3 M107\n"  // 3
                                "M6\n"       // 4: changes to T3
                                "T5 M107\n"  // 5
                                "G0 X1\n"    // 6
                                "M6\n"       // 7: changes to T5
                                "T5 M6\n"    // 8
                                "M30\n";
    const struct {
        double p160;
        int target, line; // 0: not found
    } cases[] = {{1, 9, 0}, {1, 5, 7}, {1, 5, 7}, {1, 3, 4}, {0, 5, 5}, {0, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "P160 " << c.p160 << " T" << c.target);
        machine_info->p[160] = c.p160;
        run_state.global_search_mode = 3;
        search_target = c.target;
        fresh_parse();
        int found_at = 0;
        run(program, [&](int line) {
            if (!found_at && parse_info->job_continue_queued) found_at = line;
        });
        EXPECT_EQ(found_at, c.line);
        messages.clear();
    }
    machine_info->p[160] = 0;
}

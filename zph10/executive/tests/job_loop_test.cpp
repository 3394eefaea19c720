// The job loop's contract, as small whole runs through job_run_program in the
// simulation: where the lines come from, how a resume ends, what the start
// of a run sends and what the end of a program flushes.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flow_fixture.h"
#include "zph10/base/messages.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/axis_attr.h"

namespace {

// What a run carried out, in order: "seg KIND x,y,z,a,b" for a segment,
// "card CLASS/CMD b12,b13,b14,b15" for a card command.
std::vector<std::string> carried_out;

std::string position_text(const double* p) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f,%.4f,%.4f", p[0], p[1], p[2], p[3], p[4]);
    return text;
}

// The pieces of one segment (compensation splits them) are noted once.
void note_segment(const op_node*, const segment_record* s) {
    std::string text = "seg " + std::to_string(s->seg_kind) + " " + position_text(s->seg_end);
    if (carried_out.empty() || carried_out.back() != text) carried_out.push_back(std::move(text));
}

void note_action(const op_node* node) {
    if (node->op_type != OP_CARD_COMMAND) return;
    const uint8_t* c = node->u.command;
    char text[64];
    std::snprintf(text, sizeof text, "card %d/%d %d,%d,%d,%d", c[0], c[1], c[12], c[13], c[14],
                  c[15]);
    carried_out.emplace_back(text);
}

struct LoopCase {
    const char* name;
    std::string program; // c:\jobs\main.cnc
    std::vector<std::pair<std::string, std::string>> files; // beside it
    std::vector<std::string> fed; // main-level lines handed in by the caller
    int resume_line;              // a resume (search 4) to this main line; 0 none
    bool rotary_ab;               // rotary fourth and fifth axes A and B
    bool start_stop;              // the first block waits for the start key
    int status;                   // of the run
    const char* message;          // key of the one job message, or null for none
    std::vector<std::string> expected; // what is carried out, in order (a subsequence)
};

class JobLoopTest : public FlowTest {
  protected:
    void SetUp() override {
        FlowTest::SetUp();
        // A run begins where a job run begins: at the current state.
        jp_set_master_phase(EXEC_PHASE);
        jp_set_master_phase(CURRENT_STATE);
        current_state_ipmodal->WCS_number = exec_ipmodal->WCS_number = 1;
        // The run opens a line stream of its own.
        cncfs_destroy_stream(job_stream->cncf_stream);
        job_stream->cncf_stream = nullptr;
        carried_out.clear();
        executive_ports p = installed_executive_ports();
        p.trace_segment = note_segment;
        p.trace_action = note_action;
        install_executive_ports(p);
    }
    void TearDown() override {
        executive_ports p = installed_executive_ports();
        p.trace_segment = nullptr;
        p.trace_action = nullptr;
        install_executive_ports(p);
        job_data.progress.level = -1;
        with_rotary_axes(false);
        FlowTest::TearDown();
    }

    // The fourth and fifth axis as rotary axes A and B (degrees, 100 counts
    // each), or absent as the small machine has them.
    void with_rotary_axes(bool on) {
        if (on && !rotary_on_) {
            kept_axes_[0] = axis_info[3];
            kept_axes_[1] = axis_info[4];
            for (int a = 3; a < 5; ++a) {
                axis_info[a] = axis_info[0];
                axis_info[a].label = a == 3 ? 'A' : 'B';
                axis_info[a].counts_per_unit = 100.0;
            }
            machine_info->p[94] = machine_info->p[166] = 1.0;
        } else if (!on && rotary_on_) {
            axis_info[3] = kept_axes_[0];
            axis_info[4] = kept_axes_[1];
            machine_info->p[94] = machine_info->p[166] = 0.0;
        }
        rotary_on_ = on;
    }
    bool rotary_on_ = false;
    axis_info_t kept_axes_[2];

    int run_case(const LoopCase& c) {
        write("c/jobs/main.cnc", c.program);
        for (const auto& [name, text] : c.files)
            write("c/jobs/" + name, text);
        messages.clear();
        job_loop_watch watch;
        std::string fed_text;
        if (!c.fed.empty()) {
            watch.main_line = [&](int line, int* status) {
                if (line < 1 || line > static_cast<int>(c.fed.size())) {
                    *status = 310;
                    return;
                }
                fed_text = c.fed[static_cast<size_t>(line - 1)];
                job_stream->block_text = fed_text.data();
            };
        }
        watch.before_line = [&](int line) {
            // The resume point as a run keeps it: the main level at that line
            // with the counts the parse has.
            if (c.resume_line == 0 || line != 1 || parse_info->top != 0) return;
            job_progress_t& p = job_data.progress;
            p.level = 0;
            p.program_numbers[0] = parse_info->stack_program[0];
            p.line_numbers[0] = c.resume_line;
            p.repeat_counts[0] = parse_ipmodal->repeat_count[0];
            p.cycle_repeat_count = parse_ipmodal->canned_repeats_left;
            p.cycle_progress = parse_ipmodal->peck_count;
        };
        watch.after_line = [](int, int) { take_graph_message(); };
        const int search = c.resume_line ? 4 : 0;
        // In the control mode of a job run (corners of path mode 63 rounded).
        run_state.control_mode = 1;
        int status = 0;
        if (!c.start_stop && c.fed.empty()) {
            status = job_run_program(search, &watch);
        } else {
            // The job run's own sequence, with the start-stop first block, or
            // for the caller's lines the empty in-memory main program as a
            // machine function registers it.
            run_state.global_search_mode = search;
            const int program =
                c.fed.empty() ? job_register_program(1, nullptr) : job_register_block_program();
            job_begin(1, program, &status);
            if (status == 0) job_begin_motion(search, &status);
            if (status == 0) job_begin_first_block(c.start_stop, &status);
            if (status == 0) status = job_block_loop(1, &watch);
            if (status == 0) status = job_end_of_program();
            if (status == 1) status = 0;
            run_state.global_search_mode = 0;
            jp_reset_to_current_state();
        }
        take_graph_message();
        run_state.control_mode = 0;
        return status;
    }
};

TEST_F(JobLoopTest, SmallProgramsKeepTheLoopsContract) {
    const std::string too_long = "G0 X1" + std::string(1020, ' ') + "Y2";
    const LoopCase cases[] = {
        // A caller's lines at the main level of the in-memory program; the
        // called program's lines come from its file, not from the caller,
        // and the job's file is never read.
        {"fed lines call a program file",
         "G0 X9 Y9\n",
         {{"O9100.cnc", "G0 X2\nG0 Y3\nM99\n"}},
         {"G0 X1", "M98 P9100", "G0 Z-1"},
         0,
         false,
         false,
         0,
         nullptr,
         {"seg 0 1.0000,0.0000,0.0000,0.0000,0.0000", "seg 0 2.0000,0.0000,0.0000,0.0000,0.0000",
          "seg 0 2.0000,3.0000,0.0000,0.0000,0.0000",
          "seg 0 2.0000,3.0000,-1.0000,0.0000,0.0000"}},
        // A resume point past the program's end is never reached.
        {"resume never finds its point",
         "G0 X1\nG0 Y1\n",
         {},
         {},
         9,
         false,
         false,
         108,
         "@JCON_FAILURE_MESSAGE",
         {"seg 0 1.0000,0.0000,0.0000,0.0000,0.0000", "seg 0 1.0000,1.0000,0.0000,0.0000,0.0000"}},
        // A resume whose point follows moves of the fourth and fifth axis:
        // the continue turns both to where the search left them before the
        // approach and the rest of the program.
        {"resume on the fourth and fifth axis",
         "G0 X1 A90 B45\nG0 X2 A180 B90\nG1 Y1 F10\nG1 X3\n",
         {},
         {},
         3,
         true,
         false,
         0,
         nullptr,
         {"seg 0 1.0000,0.0000,0.0000,90.0000,45.0000", "seg 0 2.0000,0.0000,0.0000,180.0000,90.0000",
          "seg 0 0.0000,0.0000,0.0000,180.0000,90.0000", "seg 0 2.0000,0.0000,0.0000,180.0000,90.0000",
          "seg 1 2.0000,1.0000,0.0000,180.0000,90.0000",
          "seg 1 3.0000,1.0000,0.0000,180.0000,90.0000"}},
        // The start-stop first block: the card waits for the start key
        // before the block enable and the first move.
        {"start-stop first block",
         "G0 X1\n",
         {},
         {},
         0,
         false,
         true,
         0,
         nullptr,
         {"card 7/3 0,0,255,255", "seg 0 1.0000,0.0000,0.0000,0.0000,0.0000"}},
        // A line longer than a line's place stops the run with the line
        // reader's message, before anything of it moves.
        {"over-long line",
         "G0 X3\n" + too_long + "\nG0 Y5\n",
         {},
         {},
         0,
         false,
         false,
         JOB_LOOP_READ_ERROR,
         "@LINE_REFUSED_MESSAGE",
         {"seg 0 3.0000,0.0000,0.0000,0.0000,0.0000"}},
        // Cutter compensation and rounded corners (G63) still on at the end
        // of the file, no M2: the line held for its corner is flushed, so the
        // moves are carried out to the last one, before the end's PLC flags.
        {"G41 program without M2",
         "G63 G41 D0 G1 X1 Y0 F10\nX2\nX2 Y1\n",
         {},
         {},
         0,
         false,
         false,
         0,
         nullptr,
         {"seg 1 1.0000,0.0000,0.0000,0.0000,0.0000", "seg 1 2.0000,0.0000,0.0000,0.0000,0.0000",
          "seg 1 2.0000,1.0000,0.0000,0.0000,0.0000", "card 7/1 33,0,0,99"}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        with_rotary_axes(c.rotary_ab);
        carried_out.clear();
        EXPECT_EQ(run_case(c), c.status);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(tr(c.message), 0), 0u)
                << messages[0];
        } else {
            EXPECT_TRUE(messages.empty()) << messages.front();
        }
        // The expected steps in this order, and no other segment.
        size_t at = 0;
        size_t segments = 0;
        for (const std::string& done : carried_out) {
            if (done.rfind("seg", 0) == 0) ++segments;
            if (at < c.expected.size() && done == c.expected[at]) ++at;
        }
        EXPECT_EQ(at, c.expected.size()) << testing::PrintToString(carried_out);
        size_t expected_segments = 0;
        for (const std::string& e : c.expected)
            if (e.rfind("seg", 0) == 0) ++expected_segments;
        EXPECT_EQ(segments, expected_segments) << testing::PrintToString(carried_out);
        // Only the start-stop run waits for the start key.
        EXPECT_EQ(std::count(carried_out.begin(), carried_out.end(), "card 7/3 0,0,255,255"),
                  c.start_stop ? 1 : 0);
    }
}

// A program line up to the line reader's limit moves to the word at its
// very end; a longer one is refused with the reader's message and moves
// nothing.
// A line that cannot be read ends the run with one status, and that status
// names the line the reader's message names, not the line before it.
TEST_F(FlowTest, AnOverLongLineEndsTheRunNamingItsLine) {
    const std::string too_long = "G0 Y1" + std::string(PROGRAM_LINE_MAX, ' ') + "Z1";
    for (const int before : {0, 1, 3}) {
        SCOPED_TRACE(before);
        restart_parse();
        messages.clear();
        std::string text;
        for (int k = 0; k < before; ++k)
            text += "G0 X" + std::to_string(k + 1) + "\n";
        int line_seen = -1;
        const int status = run(text + too_long + "\nG0 X9\n", [&](int line) { line_seen = line; });
        take_graph_message();
        EXPECT_EQ(status, JOB_LOOP_READ_ERROR);
        // The watch hears of the line that ended the run.
        EXPECT_EQ(line_seen, before + 1);
        EXPECT_EQ(exec_info->line_number, before + 1);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("line " + std::to_string(before + 1)), std::string::npos) << messages[0];
    }
}

TEST_F(FlowTest, ProgramLinesAtTheLineLimitMoveToTheirLastWord) {
    for (size_t length = 1021; length <= 1026; ++length) {
        SCOPED_TRACE(length);
        const std::string head = "G0 X5", tail = "Y1.2345";
        const std::string line = head + std::string(length - head.size() - tail.size(), ' ') + tail;
        ASSERT_EQ(line.size(), length);
        restart_parse();
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = 0.0;
        messages.clear();
        const int status = run(line + "\n");
        take_graph_message();
        if (length <= size_t(PROGRAM_LINE_MAX)) {
            EXPECT_EQ(status, 310);
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_DOUBLE_EQ(parse_info->reached_position[0], 5.0);
            EXPECT_DOUBLE_EQ(parse_info->reached_position[1], 1.2345);
        } else {
            EXPECT_EQ(status, JOB_LOOP_READ_ERROR);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(tr("@LINE_REFUSED_MESSAGE"),
                                        0),
                      0u)
                << messages[0];
            EXPECT_DOUBLE_EQ(parse_info->reached_position[0], 0.0);
            EXPECT_DOUBLE_EQ(parse_info->reached_position[1], 0.0);
        }
    }
}

} // namespace

/*
 * Runs small programs through the block loop and checks the status, the # variables, the messages
 * and the files they leave. Most tests hand their text to run, which answers 310 here when a
 * program goes off its end and 18 when an error in it was reported. Behaviour is varied beforehand
 * through machine parameters, global switches and executive_ports, a set of hooks that is fetched
 * as a copy, changed in one member and installed again. Two tests bypass run to control the single
 * lines: one feeds process_blocks by hand, the other calls job_block_loop with callbacks.
 */
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "zph10/base/safe_write.h"
#include "zph10/executive/block_index.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/parser.h"

namespace {

// Counts loop passes in #100 and marks the lines after the loop in #101.
const char* const LOOPS = "#100 = 0\n"
                          "GOTO 40\n"
                          "#101 = 99\n" // jumped over
                          "N20 #100 = #100 + 1\n"
                          "IF [#100 LT 5] GOTO 20\n"
                          "GOTO 50\n"
                          "N40 #101 = 1\n"
                          "GOTO 20\n"
                          "N50 #102 = #101 + 10\n";

// The path is GOTO 40, back to N20, round the IF until #100 is 5, then on to N50. #101 is 1 from
// N40, not 99 from the skipped line, so #102 becomes 1 + 10 = 11.
TEST_F(FlowTest, GotoForwardAndBackwardRunTheSameWithTheIndexOnAndOff) {
    for (double index_on : {0.0, 1.0}) {
        machine_info->p[145] = index_on;
        restart_parse();
        EXPECT_EQ(run(LOOPS), 310) << index_on;
        EXPECT_EQ(var(100), 5) << index_on;
        EXPECT_EQ(var(101), 1) << index_on;
        EXPECT_EQ(var(102), 11) << index_on;
        EXPECT_TRUE(messages.empty());
        // The index is only kept while it is switched on.
        EXPECT_EQ(find_block_number(40) != nullptr, index_on != 0.0);
    }
}

TEST_F(FlowTest, GotoMissingBlockIsReportedAndKeepsThePlace) {
    machine_info->p[145] = 1;
    EXPECT_EQ(run("N5 #100 = 1\nN6 GOTO 77\nN7 #100 = 2\n"), 18);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Block N77 not found"), std::string::npos);
    EXPECT_EQ(parse_info->stack_line[0], 2);
    EXPECT_EQ(parse_info->stack_block_number[0], 6);
    EXPECT_EQ(parse_info->branch_state, 0);
    EXPECT_EQ(var(100), 1);
}

TEST_F(FlowTest, DuplicateBlockNumberIsReportedOnlyWithTheIndexOn) {
    machine_info->p[145] = 1;
    EXPECT_EQ(run("N50 #100 = 1\nN50 #100 = 2\n"), 18);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Duplicate N50"), std::string::npos);
    messages.clear();
    // Running the same line again in a loop is no duplicate.
    restart_parse();
    // N50 is met three times at the same line, with the index still on, so the index has to tell a
    // repeated line from a second line with the same number.
    EXPECT_EQ(run("#100 = 0\nN50 #100 = #100 + 1\nIF [#100 LT 3] GOTO 50\n"), 310);
    EXPECT_EQ(var(100), 3);
    EXPECT_TRUE(messages.empty());
}

// The target stands above the GOTO, so a search going down from the IF must start again at the top
// to reach N10. The first pass sets both variables to 1, the second to 2, and then the IF fails.
TEST_F(FlowTest, GotoBackwardsWithTheIndexOffWrapsOnce) {
    machine_info->p[145] = 0;
    EXPECT_EQ(run("#100 = 0\nN10 #100 = #100 + 1\n#101 = #100\nIF [#100 LT 2] GOTO 10\n"), 310);
    EXPECT_EQ(var(100), 2);
    EXPECT_EQ(var(101), 2);
}

TEST_F(FlowTest, EndOfProgramAndReturnStatuses) {
    struct {
        const char* program;
        int status;
    } cases[] = {
        {"#100 = 1\nM30\n#100 = 2\n", STATUS_END_OF_PROGRAM},
        {"#100 = 1\nM2\n#100 = 2\n", STATUS_END_OF_PROGRAM},
        {"#100 = 1\nM102\n#100 = 2\n", STATUS_END_OF_PROGRAM},
        {"#100 = 1\nM99\n#100 = 2\n", STATUS_M99},
    };
    for (const auto& c : cases) {
        // #100 staying at 1 proves that the line after the ending code did not run.
        EXPECT_EQ(run(c.program), c.status) << c.program;
        EXPECT_EQ(var(100), 1) << c.program;
    }
}

TEST_F(FlowTest, BlockDeleteSkipsSlashLinesOnlyWithTheSwitchOn) {
    for (int on : {0, 1}) {
        block_delete_switch = on;
        EXPECT_EQ(run("#100 = 0\n/#100 = 1\n  /#101 = 1\n#102 = 1\n"), 310);
        EXPECT_EQ(var(100), on ? 0 : 1);
        EXPECT_EQ(var(102), 1);
        EXPECT_EQ(parse_info->loop_state, 0);
    }
    block_delete_switch = 0;
}

TEST_F(FlowTest, ParseErrorIsReportedOnceWithItsLine) {
    EXPECT_EQ(run("#100 = 1\nM3 M8\n"), 18);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the parser's text and allows more after it.
    EXPECT_EQ(messages[0].rfind(parse_status_text(PARSE_ONLY_ONE_M), 0), 0u) << messages[0];
    EXPECT_EQ(last_job_error.line_number, 2);
}

// The unsmoothed feed is path length times F: 5 x 4 = 20, then 10 x 3 = 30. With bit 8 of
// parameter 56 set these are used as they are. Without it the first feed is 10 and the next mixes
// the previous feed with the new one, 0.75 x 10 + 0.25 x 30 = 15.
TEST_F(FlowTest, InverseTimeFeedSmoothsUnlessParameterBitEight) {
    for (double p56 : {0.0, 8.0}) {
        machine_info->p[56] = p56;
        // Both passes must start at X0, or the first move would not be 5 long and the expected 20
        // would not hold.
        exec_info->position[0] = 0.0;
        restart_parse();
        int status = 0;
        write("c/jobs/main.cnc", "G93 G1 X5 F4\nX15 F3\n");
        const int program = cncreg_register_file(job_data.current_job_path);
        parse_info->stack_program[0] = program;
        cncfs_open_program(job_stream->cncf_stream, program, &status);
        double feeds[2];
        for (int line = 1; line <= 2; ++line) {
            parse_info->stack_line[0] = line;
            job_stream->block_text =
                cncfs_get_line(job_stream->cncf_stream, line, nullptr, &status);
            process_blocks(&status);
            ASSERT_EQ(status, 0);
            feeds[line - 1] = parse_block->feed;
        }
        if (p56 == 0.0) {
            EXPECT_DOUBLE_EQ(feeds[0], 10.0);
            EXPECT_DOUBLE_EQ(feeds[1], 0.75 * 10 + 0.25 * 30);
        } else {
            EXPECT_DOUBLE_EQ(feeds[0], 20.0);
            EXPECT_DOUBLE_EQ(feeds[1], 30.0);
        }
    }
    machine_info->p[56] = 0;
}

TEST_F(FlowTest, InverseTimeFeedOutOfRangeIsReported) {
    // Smoothing is turned off so that the tiny product 0.00001 x 1 is itself the feed; with
    // smoothing the first feed would be 10 whatever the length.
    machine_info->p[56] = 8;
    EXPECT_EQ(run("G93 G1 X0.00001 F1\n"), 18);
    EXPECT_EQ(messages.size(), 1u);
    machine_info->p[56] = 0;
}

// The nested O9101 has its own M99, so the first M99 closes only the inner definition and the
// second closes O9100. The run continues after that with #100 still 1, which shows that neither 50
// nor 60 was assigned.
TEST_F(FlowTest, InlineDefinitionIsCopiedNotRunAndCalledLater) {
    const int status = run("#100 = 1\n"
                           "O9100 (a definition)\n"
                           "#100 = 50\n"
                           "O9101\n"
                           "#100 = 60\n"
                           "M99\n"
                           "M99\n"
                           "#101 = #100\n");
    EXPECT_EQ(status, 310);
    EXPECT_EQ(var(101), 1);
    EXPECT_EQ(read("c/jobs/O9100.cnc"),
              "O9100 (a definition)\n#100 = 50\nO9101\n#100 = 60\nM99\nM99\n");
    EXPECT_FALSE(exists("c/jobs/O9100.cnc.tmp"));
}

// The copy of an inline definition replaces its file only once complete, on
// the machine and in a job simulation alike.
class InlineCopyTest : public FlowTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool on_machine() const override { return GetParam(); }
    // Runs even when a test stops at a failed ASSERT, so an armed fault or a hook cannot carry
    // over into the next test. The base class cleans up last.
    void TearDown() override {
        safe_write_fault(SAFE_FAULT_NONE);
        executive_ports p = installed_executive_ports();
        p.simulation_file_written = nullptr;
        install_executive_ports(p);
        FlowTest::TearDown();
    }
    // Names in c/jobs besides the job and the copy.
    std::vector<std::string> others() const {
        std::vector<std::string> found;
        // The iterator lists a symbolic link as an entry of its own, so a leftover link is found
        // too. The order of entries is unspecified, which does not matter while callers compare
        // with an empty list.
        for (const auto& e : std::filesystem::directory_iterator(root_ + "/c/jobs")) {
            const std::string name = e.path().filename().string();
            if (name != "main.cnc" && name != "O9100.cnc") found.push_back(name);
        }
        return found;
    }
};

const char* const DEFINITION = "#100 = 1\nO9100\n#100 = 50\nM99\n#101 = 2\n";

// Kept at namespace scope because the hook is a lambda without captures. It outlives a single
// test, so the test empties it before use.
std::vector<std::string> written_files;

TEST_P(InlineCopyTest, ALinkAtTheOldTemporaryNameIsNotFollowed) {
    std::filesystem::create_directories(root_ + "/outside");
    write("outside/secret", "keep me\n");
    // The link sits at the copy's name plus .tmp and points to a file outside the job directory.
    // Opening that name for writing would follow it and overwrite "keep me", so the text of that
    // file is the evidence.
    const std::string planted = root_ + "/c/jobs/O9100.cnc.tmp";
    ASSERT_EQ(symlink((root_ + "/outside/secret").c_str(), planted.c_str()), 0);
    written_files.clear();
    {
        executive_ports p = installed_executive_ports();
        // The hook receives the path in the control's own form, c:\jobs\O9100.cnc, not the host
        // path under root_. It must be called once in simulation and not at all on the machine.
        p.simulation_file_written = [](const char* path) { written_files.emplace_back(path); };
        install_executive_ports(p);
    }
    EXPECT_EQ(run(DEFINITION), 310);
    EXPECT_EQ(var(101), 2);
    EXPECT_EQ(read("outside/secret"), "keep me\n");
    EXPECT_EQ(read("c/jobs/O9100.cnc"), "O9100\n#100 = 50\nM99\n");
    EXPECT_FALSE(std::filesystem::is_symlink(root_ + "/c/jobs/O9100.cnc"));
    EXPECT_EQ(others(), std::vector<std::string>{}) << "the leftover link goes";
    // A job simulation harness still learns the written file's name.
    if (GetParam())
        EXPECT_TRUE(written_files.empty());
    else
        EXPECT_EQ(written_files, std::vector<std::string>{"c:\\jobs\\O9100.cnc"});
}

// Makes the copy fail at the write, the sync and the rename in turn. Each time the earlier O9100
// must keep its text, no temporary file may remain, and exactly one message is expected.
TEST_P(InlineCopyTest, AFailingCopyLeavesTheOldProgram) {
    const safe_write_fault_t steps[] = {SAFE_FAULT_WRITE, SAFE_FAULT_SYNC, SAFE_FAULT_RENAME};
    for (safe_write_fault_t step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        write("c/jobs/O9100.cnc", "#100 = 7\nM99\n");
        messages.clear();
        restart_parse();
        // Armed only around the run, after the old program is in place, and cleared before the
        // results are read.
        safe_write_fault(step);
        EXPECT_NE(run(DEFINITION), 310);
        safe_write_fault(SAFE_FAULT_NONE);
        EXPECT_EQ(read("c/jobs/O9100.cnc"), "#100 = 7\nM99\n");
        EXPECT_EQ(others(), std::vector<std::string>{});
        EXPECT_EQ(messages.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(MachineAndSimulation, InlineCopyTest, ::testing::Bool());

// With no M99 to close it, the definition reaches to the end of the program, and running out of
// lines is a normal end, not an error.
TEST_F(FlowTest, InlineDefinitionWithoutReturnCopiesToTheEnd) {
    EXPECT_EQ(run("O9150\n#100 = 5\n"), 310);
    EXPECT_EQ(read("c/jobs/O9150.cnc"), "O9150\n#100 = 5\n");
}

TEST_F(FlowTest, GraphPreviewWritesNoInlineDefinition) {
    {
        executive_ports p = installed_executive_ports();
        // A null opener is what makes this run a preview: the definition is still passed over, so
        // #100 stays 0 and #101 becomes 3, but no file appears.
        p.simulation_file_open = nullptr;
        install_executive_ports(p);
    }
    EXPECT_EQ(run("O9100\n#100 = 50\nM99\n#101 = 3\n"), 310);
    EXPECT_EQ(var(100), 0);
    EXPECT_EQ(var(101), 3);
    EXPECT_FALSE(exists("c/jobs/O9100.cnc"));
}

// The preview calls the definition the program holds: not a file of that
// number left in the job directory, and without one there it still runs.
TEST_F(FlowTest, GraphPreviewCallsTheProgramsOwnInlineDefinition) {
    {
        executive_ports p = installed_executive_ports();
        p.simulation_file_open = nullptr;
        install_executive_ports(p);
    }
    // Calling O9100 sets #100 to 50 and passes over the nested O9101, which only then becomes
    // known. The second call runs it and sets #102 to 4.
    const char* program = "O9100\n#100 = 50\nO9101\n#102 = 4\nM99\nM99\n"
                          "M98 P9100\n#101 = #100\nM98 P9101\n";
    EXPECT_EQ(run(program), 310);
    EXPECT_EQ(var(101), 50);
    EXPECT_EQ(var(102), 4) << "the nested definition, met when O9100 ran, is called as well";
    EXPECT_FALSE(exists("c/jobs/O9100.cnc"));
    // The second run has a file of the same number present. Had the call used it, #101 would be 7
    // instead of 50.
    write("c/jobs/O9100.cnc", "#100 = 7\nM99\n");
    cncreg_clear();
    EXPECT_EQ(run(program), 310);
    EXPECT_EQ(var(101), 50);
    EXPECT_EQ(read("c/jobs/O9100.cnc"), "#100 = 7\nM99\n");
}

} // namespace

namespace {

TEST_F(FlowTest, GraphRangeDrawsOnlyItsLines) {
    // The leading 1 selects a range by line number, here 3 to 4; the next test uses 2 for block
    // numbers. The zeros clear the progress flags checked after the run.
    graph_range = {1, 3, 4, 0, 0, 0};
    ipm_store(parse_ipmodal, parse_ipmodal->graph_suppress, 1);
    // Line 3 starts the drawing: graph_suppress goes to 0 and a graph event
    // op is queued; line 5 is past the last line and switches it off again.
    saqs_clear(SAQS);
    EXPECT_EQ(run("G0 X1\nG0 X2\nG0 X3\nG0 X4\nG0 X5\nG0 X6\n"), 310);
    EXPECT_EQ(graph_range.started, 1);
    EXPECT_EQ(graph_range.end_reached, 1);
    EXPECT_EQ(graph_range.stopped, 1);
    EXPECT_EQ(parse_ipmodal->graph_suppress, 1); // off again after line 4
    int events = 0, event_line = 0;
    // The queue is circular with post_exec_queue as its head, so the walk ends on coming back to
    // the head.
    for (op_node* n = post_exec_queue->next; n != post_exec_queue; n = n->next)
        if (n->op_type == OP_GRAPH_EVENT && n->u.value == 1) ++events, event_line = n->line_number;
    EXPECT_EQ(events, 1);
    EXPECT_EQ(event_line, 3);
    graph_range = {};
}

TEST_F(FlowTest, GraphRangeByBlockEndsPastItsLastNumberWithoutThatBlock) {
    graph_range = {2, 10, 25, 0, 0, 0};
    ipm_store(parse_ipmodal, parse_ipmodal->graph_suppress, 1);
    saqs_clear(SAQS);
    std::vector<int> suppressed;
    // The callback samples graph_suppress once per program line, which shows where drawing changes
    // and not just the final state.
    EXPECT_EQ(run("N10 G0 X1\nN20 G0 X2\nN30 G0 X3\nN40 G0 X4\n",
                             [&](int) { suppressed.push_back(parse_ipmodal->graph_suppress); }),
              310);
    // N10 and N20 are drawn; N30 is past N25 and is not.
    EXPECT_EQ(suppressed, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(graph_range.stopped, 1);
    graph_range = {};
}

TEST_F(FlowTest, GraphRangeOfOneLineEndsOnThatLine) {
    graph_range = {1, 3, 3, 0, 0, 0};
    ipm_store(parse_ipmodal, parse_ipmodal->graph_suppress, 1);
    saqs_clear(SAQS);
    EXPECT_EQ(run("G0 X1\nG0 X2\nG0 X3\nG0 X4\nG0 X5\n"), 310);
    EXPECT_EQ(graph_range.started, 1);
    EXPECT_EQ(graph_range.end_reached, 1);
    EXPECT_EQ(graph_range.stopped, 1);
    EXPECT_EQ(parse_ipmodal->graph_suppress, 1);
    graph_range = {};
}

} // namespace

namespace {

std::vector<int> block_stops;

TEST_F(FlowTest, SingleBlockModeStopsAfterEveryLine) {
    block_stops.clear();
    {
        executive_ports p = installed_executive_ports();
        p.trace_action = [](const op_node* n) {
            if (n->op_type == OP_MFUNC_WAIT) block_stops.push_back(n->line_number);
        };
        install_executive_ports(p);
    }
    block_mode_active = 1;
    EXPECT_EQ(run("G0 X1\n#100 = 1\nG0 X2\n"), 310);
    block_mode_active = 0;
    {
        executive_ports p = installed_executive_ports();
        p.trace_action = nullptr;
        install_executive_ports(p);
    }
    EXPECT_EQ(block_stops, (std::vector<int>{1, 2, 3}));
}

} // namespace

namespace {

TEST_F(FlowTest, LinesPassedOverByABranchLeaveTheInverseTimeFeedAlone) {
    machine_info->p[56] = 0;
    // Line 2 gets 10 (the first inverse-time feed); the jump passes over line
    // 4; N10 smooths from 10 with its own length times F: 0.75 x 10 + 0.25 x 3.
    EXPECT_EQ(run("G93\nG1 X1 F2\nGOTO 10\nG1 X5 F100\nN10 G1 X2 F3\n"), 310);
    EXPECT_DOUBLE_EQ(parse_block->feed, 8.25);
    EXPECT_DOUBLE_EQ(parse_ipmodal->feedrate, 8.25);
}

} // namespace

namespace {

// A run that hands the block loop its own main-level lines (a collection's
// test move): the job file's text is never read, the loop ends past the
// caller's last line, and the caller's cancel ends it after the line that
// ran.
TEST_F(FlowTest, MainLinesFromTheCallerAndItsCancel) {
    write("c/jobs/main.cnc", "#100 = 99\n#101 = 99\n#102 = 99\n");
    const std::vector<std::string> lines = {"#100 = 1", "#101 = #100 + 1", "#102 = #101 + 1"};
    // 0 means no cancel; 1 and 2 request it once that many lines have run.
    for (const int cancel_after : {0, 1, 2}) {
        SCOPED_TRACE(cancel_after);
        restart_parse();
        int status = 0;
        const int program = cncreg_register_file(job_data.current_job_path);
        parse_info->top = 0;
        parse_info->stack_program[0] = program;
        parse_info->stack_line[0] = 1;
        cncfs_open_program(job_stream->cncf_stream, program, &status);
        ASSERT_EQ(status, 0);
        // Variables keep their values from the previous pass, so they are zeroed to make a line
        // that did not run show as 0.
        for (int n = 100; n <= 102; ++n) {
            assign_system_variable(n, 0.0, &status);
            ASSERT_EQ(status, 0);
        }
        // block_text will point into this string, so it is declared outside the callback and stays
        // alive while the loop works on the line.
        std::string text;
        std::vector<int> asked;
        int ran = 0;
        job_loop_watch watch;
        watch.main_line = [&](int line, int* line_status) {
            asked.push_back(line);
            if (line < 1 || line > static_cast<int>(lines.size())) {
                *line_status = 310;
                return;
            }
            text = lines[line - 1];
            job_stream->block_text = text.data();
        };
        watch.after_line = [&](int, int) { ++ran; };
        watch.cancel_requested = [&] { return cancel_after != 0 && ran >= cancel_after; };
        const int end = job_block_loop(1, &watch);
        const int expect_ran = cancel_after ? cancel_after : 3;
        EXPECT_EQ(end, cancel_after ? JOB_LOOP_CANCEL : 0);
        EXPECT_EQ(ran, expect_ran);
        EXPECT_EQ(asked.size(), static_cast<size_t>(cancel_after ? cancel_after : 4));
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(var(100 + n), n < expect_ran ? n + 1 : 0) << "#" << 100 + n;
    }
}

} // namespace

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/program_offsets.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

struct queued_move {
    int kind;
    double end[3];
};

// Blocks of the actual machine in the parse phase; G63 keeps every segment in
// the queue (nothing is made at once without a card), where the test reads it.
class BlockExecutionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        static tool_library_t tools{};
        tools = tool_library_t{};
        tool_library = &tools;
        for (int t = 0; t < TOOL_COUNT; ++t) {
            tools.diameter_offsets[t] = static_cast<float>(t / 100.0);
            tools.tools[t].atc_bin = static_cast<int16_t>(t);
        }
        static misc_job_data_t misc{};
        misc = misc_job_data_t{};
        misc_job_data = &misc;
        wcs_data = wcs_data_t{};
        install_executive_ports({});
        run_state.run_mode = 1;
        reset();
        ASSERT_EQ(run("G63"), 0);
    }
    void TearDown() override {
        reset();
        install_executive_ports({});
        run_state.run_mode = 0;
        // The tables another fixture made stay its own.
        tool_library = saved_tools_;
        misc_job_data = saved_misc_;
    }
    tool_library_t* const saved_tools_ = tool_library;
    misc_job_data_t* const saved_misc_ = misc_job_data;
    static void reset() {
        flush_held_segments();
        saqs_clear(SAQS);
        op_buffer_clear(post_exec_queue);
        // Other tests leave offsets and positions behind.
        *parse_ipmodal = ipmodal{};
        parse_ipmodal->WCS_number = 1;
        ipmodal_mark_unchanged(parse_ipmodal);
        for (double& p : exec_info->position)
            p = 0.0;
        jpm_reset_parse_info();
        jp_select_parse_block();
        run_state.control_mode = 0;
    }

    // Parses and executes one line; the parse status when parsing fails.
    int run(const char* line) {
        text_ = line;
        job_stream->block_text = text_.data();
        int status = -1;
        parse_block_text(1, &status);
        if (status != 0) return status;
        execute_block(&status);
        return status;
    }

    // The segments queued so far, taken out of the queue.
    std::vector<queued_move> take_moves() {
        std::vector<queued_move> out;
        const op_node* anchor = &SAQS->segment_queue_anchor;
        for (const op_node* n = anchor->next; n != anchor; n = n->next) {
            const segment_record* s = n->u.segment;
            out.push_back({s->seg_kind, {s->seg_end[0], s->seg_end[1], s->seg_end[2]}});
        }
        saqs_clear(SAQS);
        return out;
    }

    std::string text_;
};

// At 10000 counts per inch the counters carry 214748.3647 inch: a move whose
// end, or an arc whose circle, lies beyond that is refused with a message
// before anything is queued, and the position stays where it was.
TEST_F(BlockExecutionTest, PositionsBeyondTheCountsAreRefusedBeforeAnythingMoves) {
    static std::vector<std::string> shown;
    shown.clear();
    {
        executive_ports p = installed_executive_ports();
        p.job_message_display = [](const char* text) { shown.emplace_back(text); };
        install_executive_ports(p);
    }
    const double saved_cpu[3] = {axis_info[0].counts_per_unit, axis_info[1].counts_per_unit,
                                 axis_info[2].counts_per_unit};
    for (int a = 0; a < 3; ++a)
        axis_info[a].counts_per_unit = 10000.0;
    const struct {
        const char* line;
        int status;
        double x_after;
    } steps[] = {
        {"G90 G0 X999999", STATUS_REPORTED, 0.0},
        {"G0 X-214748.4", STATUS_REPORTED, 0.0},
        {"G0 X214748", 0, 214748.0},
        {"G91 G0 X1", STATUS_REPORTED, 214748.0},
        {"G91 G0 X-214748", 0, 0.0},
        {"G90 G0 Y214500", 0, 0.0},
        // Half circles with both ends in reach: over the top the arc passes
        // Y 215000 and is refused, under it the arc stays in reach.
        {"G17 G2 X1000 Y214500 I500 J0", STATUS_REPORTED, 0.0},
        {"G3 X1000 Y214500 I500 J0", 0, 1000.0},
        {"G2 X0 Y214500 I-500 J0", 0, 0.0},
        {"G3 X1000 Y214500 I500 J0", 0, 1000.0},
        {"G3 X0 Y214500 I-500 J0", STATUS_REPORTED, 1000.0},
        // Full circles whose tops stay 48 and 0.4 inch within reach, where half
        // as much again of their radius would not, and one 1.6 inch beyond.
        {"G3 X1000 Y214500 I0 J100", 0, 1000.0},
        {"G2 X1000 Y214500 I0 J124", 0, 1000.0},
        {"G3 X1000 Y214500 I0 J125", STATUS_REPORTED, 1000.0},
        {"G0 X0 Y-214000", 0, 0.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        shown.clear();
        parse_info->stack_line[parse_info->top] = 7;
        EXPECT_EQ(run(step.line), step.status);
        const auto moves = take_moves();
        EXPECT_EQ(moves.size(), step.status == 0 ? 1u : 0u);
        EXPECT_DOUBLE_EQ(parse_info->reached_position[0], step.x_after);
        if (step.status != 0) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find("7"), std::string::npos) << shown[0];
        }
    }
    // Any axis beyond refuses the move, alone or with others, and the move
    // reaches none of them.
    for (const char* line : {"G90 G0 Z-999999", "G90 G0 Y999999 Z-999999", "G90 G1 X1 Z999999 F10"}) {
        SCOPED_TRACE(line);
        shown.clear();
        EXPECT_EQ(run(line), STATUS_REPORTED);
        EXPECT_TRUE(take_moves().empty());
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_DOUBLE_EQ(parse_info->reached_position[2], 0.0);
    }
    for (int a = 0; a < 3; ++a)
        axis_info[a].counts_per_unit = saved_cpu[a];
    {
        executive_ports p = installed_executive_ports();
        p.job_message_display = nullptr;
        install_executive_ports(p);
    }
}

// Compensation restrictions: the arc right after G40, compensation outside
// the XY plane, a motion code that is not executed.
TEST_F(BlockExecutionTest, CompensationAndMotionRefusals) {
    ASSERT_EQ(run("G41 D2 G1 X1 F10"), 0);
    ASSERT_EQ(run("G40 X2"), 0);
    EXPECT_EQ(run("G2 X3 I0.5"), 30);
    ASSERT_EQ(run("G1 X3"), 0);
    EXPECT_EQ(run("G2 X4 I0.5"), 0); // two blocks after G40 the arc runs

    EXPECT_EQ(run("G18 G41 D2 X1"), 30);
    EXPECT_EQ(parse_info->cutter_comp, 41); // the modal change stays
    ASSERT_EQ(run("G17 G40"), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(run("G33 Z-1 K0.1"), 18);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("cncxblk:"), std::string::npos);
}

TEST_F(BlockExecutionTest, CompensationInMdiIsSwitchedOffAndTheBlockRuns) {
    std::string shown;
    static std::string* sink = nullptr;
    sink = &shown;
    {
        executive_ports p = installed_executive_ports();
        p.op_window = [](int action, const char* text) {
            if (action == 11) *sink = text;
        };
        install_executive_ports(p);
    }
    run_state.run_mode = 2;
    EXPECT_EQ(run("G41 D2 G1 X1 F10"), 0);
    EXPECT_EQ(parse_info->cutter_comp, 40);
    EXPECT_EQ(shown, "@COMP_MDI_MESSAGE");
    EXPECT_EQ(take_moves().size(), 1u);
}

// M0 and M1 suspend compensation for their block; it comes back with the
// next block unless that block switches it off.
TEST_F(BlockExecutionTest, CompensationIsSuspendedAcrossProgramStops) {
    exec_info->suppress = 1; // no card here: the stops do not wait for one
    ASSERT_EQ(run("G41 D2 G1 X1 F10"), 0);
    ASSERT_EQ(run("M0"), 0);
    EXPECT_EQ(parse_info->cutter_comp, 40);
    ASSERT_EQ(run("X2"), 0);
    EXPECT_EQ(parse_info->cutter_comp, 41);
    ASSERT_EQ(run("M1"), 0);
    ASSERT_EQ(run("G40 X3"), 0);
    EXPECT_EQ(parse_info->cutter_comp, 40);
    ASSERT_EQ(run("X4"), 0);
    EXPECT_EQ(parse_info->cutter_comp, 40);
    exec_info->suppress = 0;
}

// Rapids: a tool going down moves over the part first, a tool going up leaves
// it first; with parameter 94 bit 0x40 the fourth axis goes with Z.
TEST_F(BlockExecutionTest, RapidLegsOrderZAndTheSecondVerticalAxis) {
    const struct {
        double p94;
        double from[5];
        double to[5];
        std::vector<std::vector<double>> legs; // X, Y, Z, A of each leg
    } cases[] = {
        {0, {0, 0, 0, 0, 0}, {1, 2, -1, 0, 0}, {{1, 2, 0, 0}, {1, 2, -1, 0}}},
        {0, {0, 0, -1, 0, 0}, {1, 2, 0, 0, 0}, {{0, 0, 0, 0}, {1, 2, 0, 0}}},
        {0, {0, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {{1, 2, 0, 0}}},
        {0, {1, 2, 0, 0, 0}, {1, 2, -3, 0, 0}, {{1, 2, -3, 0}}},
        {64, {0, 0, 0, 0, 0}, {1, 0, 1, 1, 0}, {{0, 0, 1, 1}, {1, 0, 1, 1}}},
        {64, {0, 0, 0, 0, 0}, {1, 0, -1, -1, 0}, {{1, 0, 0, 0}, {1, 0, -1, -1}}},
        {64, {0, 0, 0, 0, 0}, {1, 0, -1, 1, 0}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, -1, 1}}},
        {64, {0, 0, 0, 0, 0}, {1, 0, 1, -1, 0}, {{0, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "p94 " << c.p94 << " to Z " << c.to[2] << " A " << c.to[3]);
        machine_info->p[94] = c.p94;
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = c.from[a];
        int status = -1;
        rapid_in_legs(c.to, 0, &status);
        ASSERT_EQ(status, 0);
        std::vector<std::vector<double>> legs;
        const op_node* anchor = &SAQS->segment_queue_anchor;
        for (const op_node* n = anchor->next; n != anchor; n = n->next) {
            const double* e = n->u.segment->seg_end;
            EXPECT_EQ(n->u.segment->seg_kind, 0);
            legs.push_back({e[0], e[1], e[2], e[3]});
        }
        saqs_clear(SAQS);
        EXPECT_EQ(legs, c.legs);
    }
    machine_info->p[94] = 0;
}

// A T word without M6 only preselects while a tool change is under way; a
// tool the changer's library does not hold is refused.
TEST_F(BlockExecutionTest, ToolWordWithTheChanger) {
    machine_info->p[160] = 1;
    parse_ipmodal->tool_number = 2;
    parse_ipmodal->search_mode = 1;
    ASSERT_EQ(run("T5"), 0);
    EXPECT_EQ(parse_ipmodal->tool_number, 2);
    // With M6 the tool is taken before the M function runs (whatever the tool
    // change itself then finds on this machine without a homed Z).
    run("T5 M6");
    EXPECT_EQ(parse_ipmodal->tool_number, 5);
    parse_ipmodal->search_mode = 0;
    tool_library->tools[7].atc_bin = -1;
    EXPECT_EQ(run("T7"), 19);
    EXPECT_NE(std::strstr(last_job_error.text, "T7"), nullptr);
    machine_info->p[160] = 0;
}

// INPUT asks until the variable takes the answer; Esc at the prompt or at the
// resume prompt cancels the block.
TEST_F(BlockExecutionTest, InputAsksAgainAfterARefusedAnswer) {
    static std::vector<std::string> answers;
    static std::vector<std::string> refusals;
    static bool start_pressed = true;
    answers = {"[1/0]", "2.5"};
    refusals.clear();
    {
        executive_ports p = installed_executive_ports();
        p.operator_ask = [](const char* prompt, char* answer, int size) {
            EXPECT_STREQ(prompt, "Depth?");
            if (answers.empty()) return false;
            std::snprintf(answer, static_cast<size_t>(size), "%s", answers.front().c_str());
            answers.erase(answers.begin());
            return true;
        };
        install_executive_ports(p);
    }
    {
        executive_ports p = installed_executive_ports();
        p.operator_refuse = [](const char* text) { refusals.push_back(text); };
        p.operator_confirm = [] { return start_pressed; };
        install_executive_ports(p);
    }
    ASSERT_EQ(run("INPUT \"Depth?\" #105"), 0);
    EXPECT_EQ(parse_info->common_vars[5], 2.5);
    EXPECT_EQ(refusals.size(), 1u);

    answers = {"3"};
    start_pressed = false;
    EXPECT_EQ(run("INPUT \"Depth?\" #105"), -1);
    EXPECT_EQ(parse_info->common_vars[5], 2.5);
    answers.clear();
    start_pressed = true;
    EXPECT_EQ(run("INPUT \"Depth?\" #105"), -1);
}

// G28 through the intermediate point: only the axes given go to the return
// point; G29 comes back through the intermediate point; G30 P picks the point.
TEST_F(BlockExecutionTest, ReferenceReturnsThroughTheIntermediatePoint) {
    wcs_data.return_points[0][0] = 5.0;
    wcs_data.return_points[2][1] = -3.0;
    ASSERT_EQ(run("G0 X1 Y1 Z0"), 0);
    take_moves();
    ASSERT_EQ(run("G28 X2"), 0);
    auto moves = take_moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].end[0], 2.0);
    EXPECT_EQ(moves[1].end[0], 5.0);
    EXPECT_EQ(moves[1].end[1], 1.0); // Y was not given: it stays
    ASSERT_EQ(run("G29 Y4"), 0);
    moves = take_moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].end[0], 2.0); // the intermediate point
    EXPECT_EQ(moves[0].end[1], 1.0);
    EXPECT_EQ(moves[1].end[1], 4.0);
    EXPECT_EQ(run("G29 Y4"), 61);
    EXPECT_EQ(run("G30 P5"), 41);
    EXPECT_TRUE(take_moves().empty());
    ASSERT_EQ(run("G91 G30 P3 Y0"), 0);
    moves = take_moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].end[1], -3.0);
    EXPECT_EQ(parse_info->distance_mode, 91);
}

// A P word on an arc that no other word of its block takes would be a
// number of turns elsewhere: the block is refused, naming its line, before
// anything moves. Where a word of the block takes P, it stays accepted.
TEST_F(BlockExecutionTest, AnArcsUnusedPWordIsRefused) {
    const char* const refused[] = {"G17 G3 X1 Y0 Z-0.3 I0.5 J0 P3", "G2 X0 Y0 I0.5 P1",
                                   "G3 X1 Y1 R1 P2", "X1 Y0 I0.5 P3"};
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        ASSERT_EQ(run("G90 G2 X0 Y0 I0.5"), 0); // an arc in force for the modal case
        take_moves();
        last_job_error.text[0] = '\0';
        EXPECT_EQ(run(line), STATUS_REPORTED);
        EXPECT_EQ(std::strncmp(last_job_error.text, "@ARC_TURN_COUNT_FMT", 19), 0) << last_job_error.text;
        EXPECT_TRUE(take_moves().empty());
    }
    const char* const taken[] = {"G4 P0.1", "G2 X0 Y0 I0.5"};
    for (const char* line : taken) {
        SCOPED_TRACE(line);
        ASSERT_EQ(run("G90 G2 X0 Y0 I0.5"), 0);
        take_moves();
        EXPECT_EQ(run(line), 0);
    }
}

class ProgramOffsetsTest : public BlockExecutionTest {};

TEST_F(ProgramOffsetsTest, DiameterAndLengthOffsetsAndRefusals) {
    ASSERT_EQ(run("G10 D5 R0.25"), 0);
    EXPECT_EQ(tool_library->diameter_offsets[5], 0.25f);
    EXPECT_EQ(tool_library->sett_struct_ptr.offset_library_state, 1);

    ASSERT_EQ(run("G10 H3 D4 R1"), 0); // D goes first; H stays for the block
    EXPECT_EQ(tool_library->diameter_offsets[4], 1.0f);
    EXPECT_EQ(tool_library->length_offsets[3], 0.0f);
    EXPECT_EQ(parse_ipmodal->tool_offset_number[2], 3);

    ASSERT_EQ(run("G10 H2 R0.5"), 0);
    EXPECT_EQ(tool_library->length_offsets[2], 0.5f);

    const struct {
        const char* line;
        const char* key;
    } refusals[] = {{"G10 D0 R1", "@G10_INVALID_D_MESSAGE"},
                    {"G10 H0 R1", "@G10_INVALID_H_MESSAGE"},
                    {"G10 R1", "@G10_NO_DHP_MESSAGE"},
                    {"G10 D1", "@G10_NO_R_MESSAGE"},
                    {"G10 P999 R1", "@G10_INVALID_P_MESSAGE"}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        tool_library->diameter_offsets[1] = 7.0f;
        EXPECT_EQ(run(r.line), 41);
        EXPECT_EQ(std::strncmp(last_job_error.text, r.key, std::strlen(r.key)), 0);
        EXPECT_EQ(tool_library->diameter_offsets[1], 7.0f);
    }
}

// A parameter that is a length takes R in machine units; any other takes it
// as written in the program.
TEST_F(ProgramOffsetsTest, ParameterValuesFollowTheirUnitClass) {
    int length = -1, plain = -1;
    for (int n = 1; n < MAX_MACHINE_PARMS; ++n) {
        if (parm_flags(n) & (PARM_FLAG_PROTECTED | PARM_FLAG_GROUP)) continue;
        if (parm_unit_class(n) == PARM_UNITS_LENGTH && length < 0) length = n;
        if (parm_unit_class(n) == PARM_UNITS_NONE && plain < 0 && n != 64) plain = n;
    }
    ASSERT_GT(length, 0);
    ASSERT_GT(plain, 0);
    for (const auto& [n, expected] : {std::pair{length, 0.1}, std::pair{plain, 2.54}}) {
        SCOPED_TRACE(n);
        machine_info_t clamped = *machine_info;
        clamped.p[n] = expected;
        validate_machine_parameters(&clamped, 1);
        parameters_changed = 0;
        ASSERT_EQ(run("G21"), 0);
        const std::string line = "G10 P" + std::to_string(n) + " R2.54";
        ASSERT_EQ(run(line.c_str()), 0);
        EXPECT_NEAR(machine_info->p[n], clamped.p[n], 1e-9);
        EXPECT_EQ(parameters_changed, 1);
        ASSERT_EQ(run("G20"), 0);
    }
}

TEST_F(ProgramOffsetsTest, PreviewChecksButStoresNothing) {
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    parse_block->diameter_offset_number = 5;
    parse_block->length_offset_number = PB_NOT_GIVEN;
    parse_block->axis_mask = PB_R_GIVEN;
    parse_block->r_value = 0.25;
    int status = -1;
    program_offsets(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(parse_block->diameter_offset_number, PB_NOT_GIVEN);
    EXPECT_EQ(tool_library->diameter_offsets[5], 0.05f);
    EXPECT_EQ(tool_library->sett_struct_ptr.offset_library_state, 0);
    // The simulated run itself goes on with the program's offset.
    double held = 0;
    ASSERT_TRUE(tool_diameter_offset_value(5, &held));
    EXPECT_EQ(held, 0.25);
    EXPECT_EQ(parse_info->reapply_d, 1);
    parse_info->reapply_d = 0;
    jpm_reset_simulated_offsets();
    parse_block->diameter_offset_number = 201;
    parse_block->axis_mask = PB_R_GIVEN;
    program_offsets(&status);
    EXPECT_EQ(status, 41);
    EXPECT_NE(std::strstr(graph_message, "@G10_INVALID_D_MESSAGE"), nullptr);
    graph_message[0] = '\0'; // a preview's message waits for the graph
    // Nor does a preview change the stored stroke limits.
    EXPECT_EQ(run("G22 X5 I-5"), 0);
    EXPECT_EQ(wcs_data.work_envelope[1][0], 0.0);
    EXPECT_EQ(wcs_data.work_envelope[0][0], 0.0);
    EXPECT_EQ(wcs_data.wcs_file_resave, 0);
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
}

} // namespace

#include <cmath>

#include "exec_fixture.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/op_queue.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

class CurrentStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        jp_set_master_phase(CURRENT_STATE);
        static misc_job_data_t misc{};
        if (!misc_job_data) misc_job_data = &misc;
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a)
            axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
    }
};

TEST_F(CurrentStateTest, WcsTableTravelsBothWays) {
    wcs_data.wcs_origins[0][0] = 1.25;
    wcs_data.wcs_origins[17][4] = -3.5;
    jpm_load_wcs_table();
    EXPECT_EQ(current_state_ipmodal->wcs_origin[0][0], 1.25);
    EXPECT_EQ(current_state_ipmodal->wcs_origin[17][4], -3.5);
    current_state_ipmodal->wcs_origin[5][2] = 7.0;
    jpm_save_wcs_table();
    EXPECT_EQ(wcs_data.wcs_origins[5][2], 7.0);
    EXPECT_EQ(wcs_data.wcs_origins[0][0], 1.25);
}

TEST_F(CurrentStateTest, SavedJobStateLoadsAndSaves) {
    job_data.wcs_number = 3;
    job_data.g52_shift[1] = 0.5;
    misc_job_data->tool_in_spindle = 7;
    misc_job_data->axis_words_2[2] = 12;
    misc_job_data->axis_words_34[2] = -1;
    misc_job_data->axis_words_82[0] = -1;
    current_state_info->position[0] = 9.0;
    jpm_load_current_state();
    const ipmodal* m = current_state_ipmodal;
    EXPECT_EQ(m->WCS_number, 3);
    EXPECT_EQ(m->local_offset[1], 0.5);
    EXPECT_EQ(m->tool_number, 7);
    EXPECT_EQ(m->tool_offset_number[2], 12);
    EXPECT_EQ(m->tool_offset_direction[2], -1);
    EXPECT_EQ(current_state_info->move_direction[0], -1);
    EXPECT_EQ(current_state_info->position[0], 0.0);

    current_state_ipmodal->WCS_number = 5;
    current_state_ipmodal->tool_number = 9;
    current_state_ipmodal->local_offset[0] = -2.0;
    machine_info->p[160] = 1; // the tool changer keeps the tool number itself
    jpm_save_current_state();
    EXPECT_EQ(job_data.wcs_number, 5);
    EXPECT_EQ(job_data.g52_shift[0], -2.0);
    EXPECT_EQ(misc_job_data->tool_in_spindle, 7);
    machine_info->p[160] = 0;
    jpm_save_current_state();
    EXPECT_EQ(misc_job_data->tool_in_spindle, 9);
}

TEST_F(CurrentStateTest, DamagedWorkSystemNumberFallsBackToTheFirst) {
    for (int16_t bad : {int16_t(0), int16_t(19), int16_t(-4)}) {
        job_data.wcs_number = bad;
        jpm_load_current_state();
        EXPECT_EQ(current_state_ipmodal->WCS_number, 1) << bad;
    }
}

TEST_F(CurrentStateTest, InitKeepsLoadedOffsetsAndTakesPositionsFromCounts) {
    wcs_data.wcs_origins[1][0] = 2.0;
    job_data.wcs_number = 2;
    job_data.g52_shift[0] = 0.25;
    misc_job_data->axis_words_34[2] = 0;
    jpm_load_wcs_table();
    jpm_load_current_state();
    current_state_info->counts[0] = 25000;
    current_state_info->counts[1] = -5000;
    jp_init_current_state();
    EXPECT_EQ(master_phase, CURRENT_STATE);
    EXPECT_EQ(master_ipmodal, current_state_ipmodal);
    EXPECT_EQ(current_state_ipmodal->WCS_number, 2);
    EXPECT_DOUBLE_EQ(current_state_ipmodal->total_offset[0], 2.25);
    EXPECT_DOUBLE_EQ(current_state_info->position[0], 2.5);
    EXPECT_DOUBLE_EQ(current_state_info->position[1], -0.5);
    EXPECT_EQ(current_state_info->position[3], 0.0);
    EXPECT_EQ(current_state_info->block[0], -1);
}

TEST_F(CurrentStateTest, MachineToPartUndoesOffsetsAndRotation) {
    ipmodal m{};
    m.total_offset[0] = 1.0;
    m.total_offset[1] = 2.0;
    m.total_offset[2] = 3.0;
    const double in[3] = {2.0, 2.0, 4.0};
    double out[3];
    machine_to_part(in, out, 3, &m);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    m.wcs_rotation_active = 1; // 90 degrees: part X lies along machine Y
    m.wcs_rotation_sin = 1.0;
    m.wcs_rotation_cos = 0.0;
    machine_to_part(in, out, 3, &m);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
}

} // namespace

namespace {

op_node* queue_post(int type, int id) {
    int status = 0;
    op_node* n = op_node_create(type, &status);
    n->op_id = id;
    op_buffer_insert_after(n, post_exec_queue->prev);
    return n;
}

// The changer's initial pattern over tools 1..n: T1 in the spindle from
// bin 1, the others in their own bins, the rest without one.
void initial_bins(tool_library_t& tools, int n) {
    tools = tool_library_t{};
    for (int t = 0; t < TOOL_COUNT; ++t)
        tools.tools[t].atc_bin = static_cast<int16_t>(t >= 1 && t <= n ? t : -1);
    tools.tools[1].atc_bin = 0;
    tools.tools[1].atc_putback_bin = 1;
}

// The card has passed the tool-change-done op of a change to `tool` from
// `outgoing`.
void change_done(int tool, int outgoing, int id) {
    current_state_ipmodal->tool_number = tool;
    op_buffer_clear(post_exec_queue);
    queue_post(OP_TOOL_CHANGE_DONE, id)->u.value = outgoing;
    current_state_info->sync_op_id = id;
    current_state_info->last_applied_sync_id = -1;
    ucs_apply_executed_ops();
}

TEST_F(CurrentStateTest, AppliedOpsStopAtTheFirstTheCardHasNotReached) {
    jpm_reset_current_state_info(0, 1);
    op_buffer_clear(post_exec_queue);
    op_node* first = queue_post(OP_MOVE_TARGET, 31999);
    for (int a = 0; a < 5; ++a)
        first->u.target[a] = a + 0.5;
    op_node* dirs = queue_post(OP_AXIS_DIRECTIONS, 32000);
    for (int a = 0; a < 5; ++a)
        dirs->u.directions[a] = -1;
    op_node* later = queue_post(OP_MOVE_TARGET, 1);
    later->u.target[0] = 9.0;
    // The card's id wraps from 32000 to 1: the op with id 1 is still ahead.
    current_state_info->sync_op_id = 32000;
    current_state_info->sequence = 0;
    ucs_apply_executed_ops();
    EXPECT_DOUBLE_EQ(current_state_info->position[1], 1.5);
    EXPECT_EQ(current_state_info->move_direction[4], -1);
    EXPECT_EQ(post_exec_queue->next, later);
    EXPECT_EQ(current_state_info->last_applied_sync_id, -1); // not all applied
    current_state_info->sync_op_id = 1;
    current_state_info->sequence = 17;
    current_state_info->sequence_level = 0;
    ucs_apply_executed_ops();
    EXPECT_DOUBLE_EQ(current_state_info->position[0], 9.0);
    EXPECT_TRUE(op_buffer_is_empty(post_exec_queue));
    EXPECT_EQ(current_state_info->last_applied_sync_id, 1);
    EXPECT_EQ(current_state_info->last_applied_sequence, 17);
    EXPECT_EQ(current_state_info->line[0], 17); // the line the card executes
}

// A tool number that names no tool of the library leaves the library alone.
TEST_F(CurrentStateTest, ToolChangeDoneWritesOnlyToolsOfTheLibrary) {
    static tool_library_t tools{};
    tool_library_t* const saved = tool_library;
    tool_library = &tools;
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_SIMULATION); // nothing saved to disk
    jpm_reset_current_state_info(0, 1);
    machine_info->p[160] = 1;
    const struct { int tool, in_spindle; } cases[] = {{5, 5}, {255, 255}, {300, 7}, {-3, 7}};
    for (const auto& c : cases) {
        tools = tool_library_t{};
        for (int t = 0; t < TOOL_COUNT; ++t)
            tools.tools[t].atc_bin = 40;
        tools.tools[7].atc_bin = 0;
        tools.tools[7].atc_putback_bin = 9;
        misc_job_data->tool_in_spindle = 7;
        misc_job_data->atc_bin = 12;
        job_data.forced_tool_change = 1;
        change_done(c.tool, 7, 4);
        EXPECT_EQ(misc_job_data->tool_in_spindle, c.in_spindle) << c.tool;
        EXPECT_EQ(job_data.forced_tool_change, 0) << c.tool;
        EXPECT_EQ(tools.tools[7].atc_bin, 9) << c.tool; // the old tool back to its saved bin
        for (int t = 0; t < TOOL_COUNT; ++t)
            if (t != 7 && t != c.tool) {
                ASSERT_EQ(tools.tools[t].atc_bin, 40) << c.tool << " " << t;
            }
        if (c.tool == 5) {
            EXPECT_EQ(tools.tools[5].atc_bin, 0);
            EXPECT_EQ(tools.tools[5].atc_putback_bin, 40); // the bin it came from
        }
    }
    machine_info->p[160] = 0;
    jp_set_environment(JP_ENV_ACTUAL);
    tool_library = saved;
}

// Calls back and forth between tools: each change gives the outgoing tool
// (carried by the op, whatever the job data says by then) its bin back, so
// no two tools ever share a bin or the spindle.
TEST_F(CurrentStateTest, ToolChangesBackAndForthKeepOneToolABin) {
    static tool_library_t tools{};
    tool_library_t* const saved = tool_library;
    tool_library = &tools;
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_SIMULATION);
    jpm_reset_current_state_info(0, 1);
    for (const int mode : {1, 2}) {
        machine_info->p[160] = mode;
        initial_bins(tools, 6);
        misc_job_data->tool_in_spindle = 1;
        misc_job_data->atc_bin = 1;
        int id = 10;
        for (const int next : {2, 3, 2, 1, 1, 6, 3, 1}) {
            const int outgoing = misc_job_data->tool_in_spindle;
            // The card has reported the incoming tool while it changed.
            misc_job_data->tool_in_spindle = static_cast<int16_t>(next);
            job_data.forced_tool_change = 1;
            change_done(next, outgoing, id++);
            EXPECT_EQ(misc_job_data->tool_in_spindle, next);
            EXPECT_EQ(tools.tools[next].atc_bin, 0) << mode << " T" << next;
            int bin_tool[7] = {-1, -1, -1, -1, -1, -1, -1};
            for (int t = 1; t <= 6; ++t) {
                const int b = tools.tools[t].atc_bin;
                ASSERT_TRUE(b >= 0 && b <= 6) << mode << " T" << t << " bin " << b;
                EXPECT_EQ(bin_tool[b], -1) << mode << ": T" << t << " and T" << bin_tool[b]
                                           << " both in bin " << b << " after T" << next;
                bin_tool[b] = t;
            }
        }
    }
    // The changer held T20 while the library said T1 (putback bin 1): the
    // change to T2 leaves T1 and T20 each in its own bin, T2 alone in the
    // spindle.
    machine_info->p[160] = 1;
    initial_bins(tools, 20);
    misc_job_data->tool_in_spindle = 2;
    change_done(2, 20, 30);
    EXPECT_EQ(tools.tools[1].atc_bin, 1);
    EXPECT_EQ(tools.tools[20].atc_bin, 20);
    EXPECT_EQ(tools.tools[2].atc_bin, 0);
    EXPECT_EQ(tools.tools[2].atc_putback_bin, 2);
    machine_info->p[160] = 0;
    jp_set_environment(JP_ENV_ACTUAL);
    tool_library = saved;
}

// The tools the library holds in the spindle (bin 0).
int tools_in_spindle(const tool_library_t& tools) {
    int n = 0;
    for (int t = 1; t < TOOL_COUNT; ++t)
        n += tools.tools[t].atc_bin == 0;
    return n;
}

// A carousel (P160 1): an outgoing tool whose bin was never recorded is left
// without one, not put in bin 0 beside the new tool; a call of the tool
// already in the spindle while the carousel stands at another bin moves
// nothing: the tool keeps the bin it goes back to, the carousel stays.
TEST_F(CurrentStateTest, ChangesFromAToolWithoutABinAndToTheSpindlesOwnTool) {
    static tool_library_t tools{};
    tool_library_t* const saved = tool_library;
    tool_library = &tools;
    jp_set_environment(JP_ENV_SIMULATION);
    jpm_reset_current_state_info(0, 1);
    machine_info->p[160] = 1;

    initial_bins(tools, 6);
    tools.tools[1].atc_putback_bin = 0; // T1 in the spindle, its bin unknown
    misc_job_data->tool_in_spindle = 3;
    misc_job_data->atc_bin = 1;
    job_data.forced_tool_change = 1;
    change_done(3, 1, 40);
    EXPECT_EQ(tools.tools[1].atc_bin, -1);
    EXPECT_EQ(tools.tools[3].atc_bin, 0);
    EXPECT_EQ(tools_in_spindle(tools), 1);

    initial_bins(tools, 6);
    misc_job_data->tool_in_spindle = 1;
    misc_job_data->atc_bin = 4;
    job_data.forced_tool_change = 1;
    change_done(1, 1, 41);
    EXPECT_EQ(job_data.forced_tool_change, 0);
    EXPECT_EQ(misc_job_data->atc_bin, 4);
    EXPECT_EQ(tools.tools[1].atc_bin, 0);
    EXPECT_EQ(tools.tools[1].atc_putback_bin, 1);
    for (int t = 2; t <= 6; ++t)
        EXPECT_EQ(tools.tools[t].atc_bin, t) << "T" << t;
    // The next change takes T1 back to bin 1, where it came from.
    change_done(2, 1, 42);
    EXPECT_EQ(tools.tools[1].atc_bin, 1);
    EXPECT_EQ(tools.tools[2].atc_bin, 0);
    EXPECT_EQ(misc_job_data->atc_bin, 2);
    EXPECT_EQ(tools_in_spindle(tools), 1);
    machine_info->p[160] = 0;
    jp_set_environment(JP_ENV_ACTUAL);
    tool_library = saved;
}

TEST_F(CurrentStateTest, PartAndMachineCoordinatesRoundTripAndVectorsOnlyTurn) {
    ipmodal* m = master_ipmodal;
    const ipmodal saved = *m;
    m->total_offset[0] = 1.0;
    m->total_offset[1] = -2.0;
    m->total_offset[2] = 0.5;
    m->wcs_rotation_active = 1;
    m->wcs_rotation_sin = std::sin(0.3);
    m->wcs_rotation_cos = std::cos(0.3);
    const double part[3] = {2.0, 3.0, -1.0};
    double machine[3], back[3];
    part_to_machine(part, machine, 3);
    machine_to_part(machine, back, 3, m);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], part[i], 1e-12) << i;
    // A vector turns with the rotation but takes no offset, even with Y absent.
    axis_info[1].label = 'N';
    double v[2];
    const double x_unit[2] = {1.0, 0.0};
    part_to_machine_vector(x_unit, v, 2);
    EXPECT_NEAR(v[0], std::cos(0.3), 1e-12);
    EXPECT_NEAR(v[1], std::sin(0.3), 1e-12);
    // Positions with Y absent take only the offsets.
    machine_to_part(part, back, 2, m);
    EXPECT_DOUBLE_EQ(back[0], 1.0);
    EXPECT_DOUBLE_EQ(back[1], 5.0);
    axis_info[1].label = 'Y';
    *m = saved;
}

TEST_F(CurrentStateTest, JogTargetIsTheSoftLimitOrParameter16Away) {
    machine_info->p[16] = 2.5;
    const double from = 1.0;
    EXPECT_DOUBLE_EQ(jog_target(&from, 0, -1), -1.5);
    wcs_data.travel_limits_set[0] = 1;
    wcs_data.travel_limits[0][0] = -4.0;
    wcs_data.travel_limits[1][0] = 6.0;
    EXPECT_DOUBLE_EQ(jog_target(&from, 0, -1), -4.0);
    EXPECT_DOUBLE_EQ(jog_target(nullptr, 0, 1), 6.0);
    machine_info->p[16] = 0;
}

} // namespace

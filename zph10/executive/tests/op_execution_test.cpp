#include <algorithm>
#include <string>
#include <vector>

#include "moves_fixture.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/op_execution.h"
#include "zph10/setup/machine_params.h"

namespace {

class OpExecutionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        moves_fixture_setup(20, PARSE_PHASE);
        parse_info->top = 0;
        ipmodal_mark_unchanged(parse_ipmodal);
    }
    void TearDown() override {
        saqs_clear(SAQS);
        parse_info->cutter_comp = 40;
        machine_info->p[99] = 0;
        machine_info->p[94] = 0;
        moves_fixture_teardown();
    }
    // Queues a segment op (kind 0 rapid, 1 line) to the given end.
    static void segment(int kind, double x, double y, double z, int id_pieces = 1) {
        for (int piece = 0; piece < id_pieces; ++piece) {
            int status = -1;
            op_node* n = op_node_create(OP_SEGMENT, &status);
            ASSERT_NE(n, nullptr);
            segment_record* s = n->u.segment;
            s->seg_kind = kind;
            s->comp_mode = parse_info->cutter_comp;
            position_fill(s->seg_start, 0.0);
            position_fill(s->seg_end, 0.0);
            for (int a = 0; a < 5; ++a)
                s->seg_start[a] = parse_info->reached_position[a];
            const double f = (piece + 1.0) / id_pieces;
            s->seg_end[0] = s->seg_start[0] + (x - s->seg_start[0]) * f;
            s->seg_end[1] = s->seg_start[1] + (y - s->seg_start[1]) * f;
            s->seg_end[2] = s->seg_start[2] + (z - s->seg_start[2]) * f;
            for (int a = 0; a < 3; ++a)
                parse_info->reached_position[a] = s->seg_end[a];
            const int id = SAQS->enqueue_op_id;
            saqs_enqueue(n);
            if (piece + 1 < id_pieces) SAQS->enqueue_op_id = id; // one id for all pieces
        }
    }
    static void graph_event(int value) {
        int status = -1;
        queue_graph_event(value, &status);
        ASSERT_EQ(status, 0);
    }
};

// The graph events the simulated card passed on, in order.
std::vector<int> passed_events;
void record_event(int op_type, int value) {
    if (op_type == OP_GRAPH_EVENT) passed_events.push_back(value);
}

TEST_F(OpExecutionTest, OpsComeOutInIdOrderWithPiecesOfOneIdTogether) {
    // Ids 1 (event), 2 (segment of three pieces), 3 (event), 4 (segment),
    // queued segments first.
    SAQS->enqueue_op_id = 2;
    segment(1, 0.3, 0, 0, 3);
    SAQS->enqueue_op_id = 4;
    segment(1, 0.6, 0, 0);
    SAQS->enqueue_op_id = 1;
    graph_event(101);
    SAQS->enqueue_op_id = 3;
    graph_event(103);
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 2);

    std::vector<int> order;
    while (op_node* n = saqs_next_op()) {
        order.push_back(n->op_id);
        op_buffer_unlink(n);
        if (n->op_type == OP_SEGMENT) {
            n->prev = n->next = n;
        }
        op_node_release(n);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 2, 3, 4}));
}

TEST_F(OpExecutionTest, ExecutedQueuesMoveTheMachineAndPassEventsOn) {
    const executive_ports saved = installed_executive_ports();
    executive_ports p = saved;
    p.graph_event = record_event;
    install_executive_ports(p);
    passed_events.clear();
    graph_event(1);
    segment(1, 1.0, 0, 0);
    graph_event(0);
    segment(1, 1.0, 0.5, 0);
    int status = -1;
    execute_queued_ops(&status);
    install_executive_ports(saved);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(master_phase, PARSE_PHASE);
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->action_queue_anchor));
    // Each event reached the graph once the card passed the move behind it,
    // and nothing executed stays queued.
    EXPECT_EQ(passed_events, (std::vector<int>{1, 0}));
    EXPECT_TRUE(op_buffer_is_empty(post_exec_queue));
    EXPECT_EQ(exec_info->counts[0], 10000);
    EXPECT_EQ(exec_info->counts[1], 5000);
    ASSERT_EQ(sent.size(), 2u);
}

TEST_F(OpExecutionTest, RapidsRaiseZFirstAndLowerItLast) {
    int status = -1;
    segment(0, 0, 0, 3.0); // straight up: one leg
    segment(0, 2.0, 1.0, 6.0);
    segment(0, 3.0, 3.0, 3.0);
    execute_queued_ops(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].axis(2), 30000);
    EXPECT_EQ(sent[1].axis(2), 30000); // Z up first
    EXPECT_EQ(sent[1].axis(0), 0);
    EXPECT_EQ(sent[2].axis(0), 20000);
    EXPECT_EQ(sent[3].axis(2), 0); // across first, Z down last
    EXPECT_EQ(sent[3].axis(1), 20000);
    EXPECT_EQ(sent[4].axis(2), -30000);
    for (const sent_command& c : sent)
        EXPECT_EQ(c.bytes[24], 194);
}

// Once a run has been compensated, parameter 99 segments stay queued behind
// the one about to run.
TEST_F(OpExecutionTest, CompensationHoldsSegmentsBack) {
    machine_info->p[99] = 3;
    parse_info->cutter_comp = 41;
    parse_info->chain_comp = 41;
    int status = -1;
    for (int i = 1; i <= 3; ++i) {
        segment(1, i, 0, 0);
        execute_queued_ops(&status);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(sent.empty()) << i;
    }
    segment(1, 4, 0, 0);
    execute_queued_ops(&status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(exec_info->counts[0], 10000); // the first line's end
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 3);
    // Compensation off: the rest drains.
    parse_info->cutter_comp = 40;
    execute_queued_ops(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 0);
    EXPECT_EQ(exec_info->counts[0], 40000);
}

// A compensated run is held whole until it ends, whatever parameter 99
// holds back: nothing moves until compensation goes off, then all of it.
// A run longer than the limit is refused when it passes it, before any move.
TEST_F(OpExecutionTest, ARunIsHeldWholeUntilItEndsUpToTheLimit) {
    machine_info->p[99] = 3;
    parse_info->cutter_comp = 41;
    parse_info->chain_comp = 40;
    sent.clear();
    int status = -1;
    for (int queued = 0; queued < 600; ++queued) {
        segment(1, 0.001 * (queued + 1), 0, 0);
        execute_queued_ops(&status);
        ASSERT_EQ(status, 0);
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 600);
    parse_info->cutter_comp = 40;
    execute_queued_ops(&status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 0);

    parse_info->cutter_comp = 41;
    parse_info->chain_comp = 40;
    sent.clear();
    int queued = 0;
    for (status = 0; status == 0 && queued <= CC_RUN_LIMIT + 1; ++queued) {
        segment(1, 0.0001 * (queued % 2), 0.0001 * (queued / 2 % 2), 0);
        execute_queued_ops(&status);
    }
    EXPECT_EQ(status, 30);
    EXPECT_EQ(queued, CC_RUN_LIMIT + 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_NE(std::string(last_job_error.text).find("@COMP_RUN_TOO_LONG_FMT"), std::string::npos);
}

// Op ids wrap at MAX_OP_ID. A held run of segments alone keeps its order in
// its one queue; with an action waiting beside them, an id would stand for
// two ops and the action could run out of its place: such a run is refused
// before any move once its ops span the ids.
TEST_F(OpExecutionTest, AHeldRunWithAnActionIsRefusedBeforeItsIdsWrap) {
    machine_info->p[99] = 3;
    for (const bool with_action : {false, true}) {
        SCOPED_TRACE(with_action ? "an action held" : "segments alone");
        parse_info->cutter_comp = 41;
        parse_info->chain_comp = 40;
        sent.clear();
        if (with_action) graph_event(7);
        int status = 0, queued = 0;
        for (; status == 0 && queued < MAX_OP_ID + 100; ++queued) {
            segment(1, 0.0001 * (queued % 2), 0.0001 * (queued / 2 % 2), 0);
            execute_queued_ops(&status);
        }
        EXPECT_TRUE(sent.empty());
        if (with_action) {
            EXPECT_EQ(status, 30);
            EXPECT_LT(queued, MAX_OP_ID);
            EXPECT_NE(std::string(last_job_error.text).find("@COMP_RUN_IDS_WRAP_FMT"),
                      std::string::npos);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(queued, MAX_OP_ID + 100);
        }
        saqs_clear(SAQS);
    }
}

TEST_F(OpExecutionTest, RetractBeforeToolChange) {
    EXPECT_TRUE(m_code_needs_z_retract(2));
    EXPECT_TRUE(m_code_needs_z_retract(25));
    EXPECT_TRUE(m_code_needs_z_retract(6));
    machine_info->p[10] = 8;
    EXPECT_FALSE(m_code_needs_z_retract(6));
    machine_info->p[10] = 0;
    EXPECT_FALSE(m_code_needs_z_retract(3));

    parse_block->m_code = 6;
    parse_block->axis_mask = 4;
    int status = -1;
    retract_z_for_m_code(&status);
    EXPECT_EQ(status, 103); // Z not homed
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->segment_queue_anchor));

    job_data.homed[2] = 1;
    wcs_data.return_points[0][2] = 2.0;
    retract_z_for_m_code(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(parse_block->axis_mask, 0);
    EXPECT_EQ(parse_info->reached_position[2], 2.0);
    parse_block->m_code = PB_NOT_GIVEN;
}

} // namespace

namespace {

TEST_F(OpExecutionTest, G92MovesTheActiveOriginUnderTheReachedPoint) {
    parse_info->reached_position[0] = 5.0;
    parse_ipmodal->WCS_number = 1;
    parse_ipmodal->wcs_rotation_active = 0;
    parse_ipmodal->local_offset[0] = 0.0;
    parse_ipmodal->tool_length_offset[0] = 0.0;
    parse_block->axis_mask = 1;
    parse_block->axis_value[0] = 0.0;
    set_work_position();
    EXPECT_EQ(parse_ipmodal->wcs_origin[0][0], 5.0);
    EXPECT_EQ(parse_block->axis_mask, 0);
    // During a block search nothing moves.
    parse_ipmodal->search_mode = 2;
    parse_block->axis_mask = 1;
    parse_block->axis_value[0] = 1.0;
    set_work_position();
    EXPECT_EQ(parse_ipmodal->wcs_origin[0][0], 5.0);
    parse_ipmodal->search_mode = 0;
}

TEST_F(OpExecutionTest, G193PresetsTheCountersOfAxesThatChange) {
    exec_info->position[0] = 10.0;
    exec_info->counts[0] = 100000;
    parse_block->axis_mask = 3;
    parse_block->axis_value[0] = 10.0; // already there: no entry
    parse_block->axis_value[1] = -2.0;
    int status = -1;
    preset_machine_counts(&status);
    ASSERT_EQ(status, 0);
    const op_node* n = SAQS->action_queue_anchor.prev;
    ASSERT_EQ(n->op_type, OP_CARD_COMMAND);
    EXPECT_EQ(n->u.command[0], 10);
    EXPECT_EQ(n->u.command[1], 12);
    EXPECT_EQ(n->u.command[2], 0); // X: no entry
    EXPECT_EQ(n->u.command[8], 3); // Y: code 3 and -20000 counts
    int32_t counts;
    std::memcpy(&counts, &n->u.command[10], 4);
    EXPECT_EQ(counts, -20000);
    EXPECT_EQ(exec_info->counts[1], -20000);
    EXPECT_EQ(parse_info->reached_position[1], -2.0);

    // Outside the soft limits of a homed axis: status 60, nothing queued.
    saqs_clear(SAQS);
    job_data.homed[2] = 1;
    wcs_data.travel_limits_set[2] = 1;
    wcs_data.travel_limits[0][2] = -1.0;
    parse_block->axis_mask = 4;
    parse_block->axis_value[2] = -3.0;
    preset_machine_counts(&status);
    EXPECT_EQ(status, 60);
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->action_queue_anchor));
}

} // namespace

#include <algorithm>
#include <cmath>
#include <cstring>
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
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = 0.0; // at the machine, wherever a test before left it
        ipmodal_mark_unchanged(parse_ipmodal);
        std::memcpy(origins, parse_ipmodal->wcs_origin, sizeof origins);
    }
    void TearDown() override {
        // A G92 test moves the work origin; jobs run later in the same
        // process would start from it.
        std::memcpy(parse_ipmodal->wcs_origin, origins, sizeof origins);
        saqs_clear(SAQS);
        parse_info->cutter_comp = 40;
        machine_info->p[99] = 0;
        machine_info->p[94] = 0;
        moves_fixture_teardown();
    }
    double origins[WCS_COUNT][5] = {};
    // Queues a segment op (kind 0 rapid, 1 line) to the given end.
    static void segment(int kind, double x, double y, double z, int id_pieces = 1) {
        const double from[3] = {parse_info->reached_position[0], parse_info->reached_position[1],
                                parse_info->reached_position[2]};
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
            s->seg_end[0] = from[0] + (x - from[0]) * f;
            s->seg_end[1] = from[1] + (y - from[1]) * f;
            s->seg_end[2] = from[2] + (z - from[2]) * f;
            for (int a = 0; a < 3; ++a)
                parse_info->reached_position[a] = s->seg_end[a];
            const int id = SAQS->enqueue_op_id;
            saqs_enqueue(n);
            // The pieces of one segment share its id and its place.
            if (piece == 0)
                first_seq = n->queue_seq;
            else
                n->queue_seq = first_seq;
            if (piece + 1 < id_pieces) SAQS->enqueue_op_id = id;
        }
    }
    static inline int64_t first_seq = 0;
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

// What an op is: its kind, and an event's value or a segment's end in X
// (in thousandths).
int op_tag(const op_node* n) {
    return n->op_type == OP_SEGMENT ? static_cast<int>(std::lround(n->u.segment->seg_end[0] * 1000))
                                    : -n->u.value;
}

// Takes every op out in the order the execution side would.
std::vector<int> drain_tags() {
    std::vector<int> order;
    while (op_node* n = saqs_next_op()) {
        order.push_back(op_tag(n));
        op_buffer_unlink(n);
        op_node_release(n);
    }
    return order;
}

TEST_F(OpExecutionTest, OpsComeOutInProgramOrderWithPiecesOfOneSegmentTogether) {
    // Queued across the ids' wrap: 31999 (event), 32000 (a segment of
    // three pieces), 1 (event), 2 (segment).
    SAQS->enqueue_op_id = SAQS->dequeue_op_id = MAX_OP_ID - 1;
    graph_event(101);
    segment(1, 0.3, 0, 0, 3);
    graph_event(103);
    segment(1, 0.6, 0, 0);
    EXPECT_EQ(saqs_count_segment_ops(SAQS), 2);
    EXPECT_EQ(drain_tags(), (std::vector<int>{-101, 100, 200, 300, -103, 600}));
}

// Compensation cuts loops out of a queued run, so ids go missing from the
// segment queue; an action queued MAX_OP_ID ops later may carry one of
// them, and must still wait for every segment queued before it.
TEST_F(OpExecutionTest, AnActionWaitsForTheSegmentsBeforeItWhenIdsRepeat) {
    std::vector<op_node*> first_lap;
    for (int i = 1; i <= MAX_OP_ID + 14; ++i) {
        segment(1, 0.001 * i, 0, 0);
        if (i <= MAX_OP_ID) first_lap.push_back(SAQS->segment_queue_anchor.prev);
    }
    graph_event(5); // id 15, as the 15th segment of the first lap
    segment(1, 0.001 * (MAX_OP_ID + 16), 0, 0);
    for (int i = 10; i <= 20; ++i) { // the loop cut out
        ASSERT_EQ(first_lap[i - 1]->op_id, i);
        op_buffer_unlink(first_lap[i - 1]);
        op_node_release(first_lap[i - 1]);
    }
    const std::vector<int> order = drain_tags();
    ASSERT_EQ(order.size(), MAX_OP_ID + 16 - 11u);
    const auto event = std::find(order.begin(), order.end(), -5);
    ASSERT_NE(event, order.end());
    EXPECT_EQ(event - order.begin(), MAX_OP_ID + 14 - 11);
    EXPECT_TRUE(std::is_sorted(order.begin(), event));
    EXPECT_EQ(order.back(), MAX_OP_ID + 16);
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

// The line and the feed in force of each segment as it runs.
std::vector<std::pair<int, double>> run_feeds;
void record_feed(const op_node* node, const segment_record*) {
    run_feeds.emplace_back(node->line_number, exec_ipmodal->feedrate);
}

// CAM output changes the feed inside compensation. A held run with a feed
// change every few hundred pieces holds more ops than there are op ids
// (twice over here); it runs whole once it ends, every piece at the feed
// programmed before it.
TEST_F(OpExecutionTest, AHeldRunWithFeedChangesRunsInOrderPastTheWrappingIds) {
    constexpr int PIECES = 2 * MAX_OP_ID + 500, EVERY = 300;
    const auto feed_of = [](int line) { return 5.0 + (line - 1) / EVERY % 7; };
    const executive_ports saved = installed_executive_ports();
    executive_ports p = saved;
    p.trace_segment = record_feed;
    install_executive_ports(p);
    run_feeds.clear();
    machine_info->p[99] = 3;
    parse_info->cutter_comp = 41;
    parse_info->chain_comp = 40;
    int status = 0;
    for (int line = 1; line <= PIECES && status == 0; ++line) {
        if (line % EVERY == 1) {
            ipm_store(parse_ipmodal, parse_ipmodal->feedrate, feed_of(line));
            queue_modal_changes(&status);
        }
        parse_info->stack_line[0] = line;
        segment(1, 0.001 * line, 0, 0);
        if (status == 0) execute_queued_ops(&status);
    }
    ASSERT_EQ(status, 0) << last_job_error.text;
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(run_feeds.empty());
    parse_info->cutter_comp = 40; // G40 ends the run
    execute_queued_ops(&status);
    install_executive_ports(saved);
    ASSERT_EQ(status, 0) << last_job_error.text;
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->action_queue_anchor));
    // Each piece once, in program order (a connecting move runs under its
    // piece's line), at its own feed.
    int line = 0, wrong_feeds = 0;
    for (const auto& [at, feed] : run_feeds) {
        ASSERT_TRUE(at == line || at == line + 1) << "line " << at << " after " << line;
        line = at;
        if (feed != feed_of(at)) ++wrong_feeds;
    }
    EXPECT_EQ(line, PIECES);
    EXPECT_EQ(wrong_feeds, 0);
    EXPECT_EQ(exec_info->counts[0], PIECES * 10);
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

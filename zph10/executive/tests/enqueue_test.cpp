/*
 * Checks how the parser and the exec phase turn their work into ops, and where each op ends up. In
 * the parse phase segments go to one queue of SAQS and other ops to its action queue, both
 * numbered from one counter and stamped from parse_info. In the exec phase ops are stamped from
 * exec_info and go to post_exec_queue, while card commands are put into the card's ring. Pending
 * modal changes are queued ahead of the op that depends on them, except for sync ops. A segment
 * may be moved at once, queued, or held until the next line shows whether the corner is rounded.
 * All of this state is global, so it is cleared before and after each test.
 */
#include <cmath>
#include <vector>

#include "exec_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/op_queue.h"

namespace {

// The queue is a ring closed by its anchor, which is not an op itself: an empty queue has the
// anchor as its own neighbour and gives an empty vector. The pointers still belong to the queue,
// so they are good only until it is cleared.
std::vector<op_node*> queued(op_node* anchor) {
    std::vector<op_node*> ops;
    for (op_node* n = anchor->next; n != anchor; n = n->next)
        ops.push_back(n);
    return ops;
}

std::vector<op_node*> segments() {
    return queued(&SAQS->segment_queue_anchor);
}
std::vector<op_node*> actions() {
    return queued(&SAQS->action_queue_anchor);
}

// Empty queues, nothing held, no modal changes pending, the reached position
// at the origin, outside a job run.
void clear_enqueue_state() {
    // The held line has to go first: flushing puts it into the queues, which the next lines then
    // empty. The other way round it would be left behind as the first segment of the next test.
    flush_held_segments();
    saqs_clear(SAQS);
    op_buffer_clear(post_exec_queue);
    ipmodal_mark_unchanged(parse_ipmodal);
    ipmodal_mark_unchanged(exec_ipmodal);
    jpm_reset_exec_info();
    exec_info->suppress = 0;
    for (int a = 0; a < 5; ++a)
        exec_info->position[a] = 0.0;
    jpm_reset_parse_info();
    jp_select_parse_block();
    // Mode 0 counts as outside a job run, so lines are not held back for corner rounding unless a
    // test asks for it.
    run_state.control_mode = 0;
}

class EnqueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared records are set up before the clearing, which already works on them.
        exec_fixture_setup();
        clear_enqueue_state();
        // No card here: moves made at once must convert to no counts.
        for (axis_info_t& a : axis_info)
            a.counts_per_unit = 0.0;
    }
    void TearDown() override {
        // A test may end in the exec phase. The phase decides which records and queues are used,
        // so the parse phase is restored before the flush inside the clearing runs.
        if (master_phase == EXEC_PHASE) jp_set_master_phase(PARSE_PHASE);
        clear_enqueue_state();
    }
};

TEST_F(EnqueueTest, CardCommandsQueueInTheParseWithTheirModalChangesFirst) {
    // Starts with nothing pending, so the feedrate is the one change that can travel ahead of the
    // command.
    ipmodal_mark_unchanged(parse_ipmodal);
    ipm_store(parse_ipmodal, parse_ipmodal->feedrate, parse_ipmodal->feedrate + 1.0);
    parse_info->top = 0;
    int status = -1;
    queue_stack_level_command(&status);
    ASSERT_EQ(status, 0);
    // From the anchor, next leads to the oldest op and prev to the newest, so the modal op has to
    // be met before the command.
    op_node* anchor = &SAQS->action_queue_anchor;
    op_node* modal = anchor->next;
    ASSERT_EQ(modal->op_type, OP_MODAL_BYTES);
    op_node* command = modal->next;
    ASSERT_EQ(command->op_type, OP_CARD_COMMAND);
    EXPECT_EQ(command->op_id, modal->op_id + 1);
    EXPECT_EQ(command->u.command[0], 7);
    EXPECT_EQ(command->u.command[1], 12);
    EXPECT_EQ(command->u.command[14], 1);
    EXPECT_TRUE(ipmodal_is_unchanged(parse_ipmodal));

    // A second command without modal changes queues alone; in a tapping cycle
    // class 7 travels as 12.
    parse_info->tap_m_code = 1;
    unsigned char raw[32] = {7, 4};
    queue_card_command(raw, &status);
    EXPECT_EQ(anchor->prev->op_type, OP_CARD_COMMAND);
    // The new command lies directly behind the first one, which shows that no modal op was put
    // between them.
    EXPECT_EQ(anchor->prev->prev, command);
    EXPECT_EQ(anchor->prev->u.command[0], 12);
    parse_info->tap_m_code = 0;
}

TEST_F(EnqueueTest, JobContinueIsQueuedOnce) {
    // A search mode other than zero is needed to see that the first call clears it, both in the
    // parse record and in that of channel 1.
    parse_ipmodal->search_mode = 3;
    int status = -1;
    queue_job_continue(1, &status);
    ASSERT_EQ(status, 0);
    queue_job_continue(0, &status);
    op_node* anchor = &SAQS->action_queue_anchor;
    EXPECT_EQ(anchor->prev->op_type, OP_JOB_CONTINUE);
    // The newest op still has the value 1 of the first call and a modal op right before it, so the
    // second call has queued nothing.
    EXPECT_EQ(anchor->prev->u.value, 1);
    EXPECT_EQ(anchor->prev->prev->op_type, OP_MODAL_BYTES);
    EXPECT_EQ(parse_ipmodal->search_mode, 0);
    EXPECT_EQ(jp_channel_parse_ipmodal(1)->search_mode, 0);
}

} // namespace

// ---- op ids and stamping ----

TEST_F(EnqueueTest, ParseOpsTakeTheNestingLevelsPositionAndShareOneIdCounter) {
    parse_info->top = 1;
    parse_info->stack_program[1] = 7;
    parse_info->stack_line[1] = 42;
    parse_info->stack_block_number[1] = 30;
    // Ids run up to 32000 and start again at 1, leaving out 0. From 31999 the three ops get 31999,
    // 32000 and 1, and the counter then stands at 2, the next id to be given out.
    SAQS->enqueue_op_id = 31999;
    int status = -1;
    op_node* seg = op_node_create(OP_SEGMENT, &status);
    op_node* wait = op_node_create(OP_MFUNC_WAIT, &status);
    op_node* own_line = op_node_create(OP_GRAPH_EVENT, &status);
    own_line->line_number = 5;
    saqs_enqueue(seg);
    saqs_enqueue(wait);
    saqs_enqueue(own_line);

    // The segment goes to a queue of its own, but its id comes from the common counter. The ids
    // therefore keep the order in which the ops of both queues were made.
    ASSERT_EQ(segments(), std::vector<op_node*>{seg});
    ASSERT_EQ(actions(), (std::vector<op_node*>{wait, own_line}));
    EXPECT_EQ(seg->op_id, 31999);
    EXPECT_EQ(wait->op_id, 32000);
    EXPECT_EQ(own_line->op_id, 1);
    EXPECT_EQ(SAQS->enqueue_op_id, 2);
    for (op_node* n : {seg, wait, own_line}) {
        EXPECT_EQ(n->stack_level, 1);
        EXPECT_EQ(n->program_number, 7);
        EXPECT_EQ(n->block_number, 30);
    }
    EXPECT_EQ(seg->line_number, 42);
    EXPECT_EQ(own_line->line_number, 5); // a line the op carries is kept
}

TEST_F(EnqueueTest, ExecOpsTakeExecInfosPositionUnlessSuppressedOnTheMachine) {
    // In the exec phase op_id is the last id used, not the next one: it is raised before it is
    // stamped. From 31999 the first op gets 32000, then the count wraps to 1 and 2, and op_id
    // stays at 2.
    exec_info->op_id = 31999;
    exec_info->stack_level = 2;
    exec_info->program_number = 3;
    exec_info->line_number = 17;
    exec_info->block_number = 9;
    int status = -1;
    queue_tool_change_begun(&status);
    queue_tool_change_done(7, &status);
    queue_spindle_start_marker(&status);
    ASSERT_EQ(status, 0);
    const auto ops = queued(post_exec_queue);
    ASSERT_EQ(ops.size(), 3u);
    const int types[] = {OP_TOOL_CHANGE_BEGUN, OP_TOOL_CHANGE_DONE, OP_SPINDLE_STARTED};
    const int ids[] = {32000, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ops[i]->op_type, types[i]);
        EXPECT_EQ(ops[i]->op_id, ids[i]);
        EXPECT_EQ(ops[i]->stack_level, 2);
        EXPECT_EQ(ops[i]->program_number, 3);
        EXPECT_EQ(ops[i]->line_number, 17);
        EXPECT_EQ(ops[i]->block_number, 9);
    }

    // Suppressed on the machine: released, the id stays.
    exec_info->suppress = 1;
    queue_tool_change_done(7, &status);
    EXPECT_EQ(queued(post_exec_queue).size(), 3u);
    EXPECT_EQ(exec_info->op_id, 2);

    // The simulation queues it all the same, on its own queue.
    jp_set_environment(JP_ENV_SIMULATION);
    queue_tool_change_done(7, &status);
    const auto simulated = queued(post_exec_queue);
    // post_exec_queue names a different queue in each environment, so the simulation's must be
    // emptied before switching back. After that, only the size of the copied list may be used, as
    // its ops are gone.
    op_buffer_clear(post_exec_queue);
    jp_set_environment(JP_ENV_ACTUAL);
    ASSERT_EQ(simulated.size(), 1u);
    // exec_info is common to both environments, unlike the queue: the id counted up by the
    // simulation is seen here as 3.
    EXPECT_EQ(exec_info->op_id, 3);
    EXPECT_EQ(queued(post_exec_queue).size(), 3u);
}

TEST_F(EnqueueTest, AxisDirectionsAreQueuedOnlyWhenOneChanged) {
    const int16_t directions[5] = {1, -1, 1, 1, 1};
    for (int a = 0; a < 5; ++a)
        exec_info->move_direction[a] = directions[a];
    int status = -1;
    queue_axis_directions(&status); // first move after the reset
    queue_axis_directions(&status); // nothing changed
    // Changing one axis is enough for a new op, and that op carries the directions of all five
    // axes. Axis 1 is therefore still -1 in the second op, though it did not change.
    exec_info->move_direction[4] = -1;
    queue_axis_directions(&status);
    ASSERT_EQ(status, 0);
    const auto ops = queued(post_exec_queue);
    ASSERT_EQ(ops.size(), 2u);
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(ops[0]->u.directions[a], directions[a]);
    EXPECT_EQ(ops[1]->u.directions[4], -1);
    EXPECT_EQ(ops[1]->u.directions[1], -1);
}

// ---- modal changes ahead of ops ----

TEST_F(EnqueueTest, PendingModalChangesGoAheadOfEachValueOp) {
    const struct {
        void (*queue)(int, int*);
        int op_type;
    } cases[] = {
        {queue_mfunc_wait_op, OP_MFUNC_WAIT},
        {queue_wait_stop_op, OP_WAIT_STOP},
        {queue_graph_event, OP_GRAPH_EVENT},
        {queue_graph_colour, OP_GRAPH_COLOUR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op_type);
        saqs_clear(SAQS);
        // Adding to the present value makes each round a real change. The store reports that, and
        // without it there would be no modal op to look for.
        ASSERT_TRUE(
            ipm_store(parse_ipmodal, parse_ipmodal->feedrate, parse_ipmodal->feedrate + 5.0));
        int status = -1;
        c.queue(c.op_type * 10, &status);
        ASSERT_EQ(status, 0);
        const auto ops = actions();
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[0]->op_type, OP_MODAL_BYTES);
        // Offset and length mark the changed bytes inside the modal record. The feedrate is a
        // double, so the op carries its 8 bytes from offset 944 and nothing around them.
        EXPECT_EQ(ops[0]->u.modal.offset, 944);
        EXPECT_EQ(ops[0]->u.modal.length, 8);
        double sent = 0;
        uint8_t bytes[8];
        op_modal_bytes_get(ops[0], bytes);
        // The op holds raw bytes, so they are copied into a double rather than read through a cast
        // pointer, which could break the alignment and aliasing rules.
        std::memcpy(&sent, bytes, sizeof sent);
        EXPECT_EQ(sent, parse_ipmodal->feedrate);
        EXPECT_TRUE(ipmodal_is_unchanged(parse_ipmodal));
        EXPECT_EQ(ops[1]->op_type, c.op_type);
        EXPECT_EQ(ops[1]->u.value, c.op_type * 10);
        EXPECT_EQ(ops[1]->op_id, ops[0]->op_id + 1);

        // Nothing pending: the op alone.
        c.queue(1, &status);
        // Two ops from the first call and one from this one: a second modal op would have made it
        // four.
        EXPECT_EQ(actions().size(), 3u);
    }
}

TEST_F(EnqueueTest, ExecPhaseModalChangesComeFromTheExecRecordToPostExecQueue) {
    jp_set_master_phase(EXEC_PHASE);
    // Both records have a change waiting, but the phase decides which is sent. Just the exec
    // record's goes out, and the parse record's stays pending for the parse phase.
    ipm_store(parse_ipmodal, parse_ipmodal->coolant_mode, parse_ipmodal->coolant_mode + 1);
    ipm_store(exec_ipmodal, exec_ipmodal->tool_number, exec_ipmodal->tool_number + 3);
    int status = -1;
    queue_modal_changes(&status);
    ASSERT_EQ(status, 0);
    const auto ops = queued(post_exec_queue);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->u.modal.offset, 960);
    EXPECT_EQ(ops[0]->u.modal.length, 4);
    EXPECT_TRUE(ipmodal_is_unchanged(exec_ipmodal));
    EXPECT_FALSE(ipmodal_is_unchanged(parse_ipmodal));
    EXPECT_TRUE(actions().empty());
}

TEST_F(EnqueueTest, SyncOpsLeaveModalChangesPending) {
    // A change is left waiting on purpose: the sync op must be queued alone and must not mark the
    // change as sent.
    ipm_store(parse_ipmodal, parse_ipmodal->feedrate, parse_ipmodal->feedrate + 1.0);
    int status = -1;
    queue_sync_op(1, PARSE_PHASE, EXEC_PHASE, &status);
    ASSERT_EQ(status, 0);
    const auto ops = actions();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]->op_type, OP_SYNC);
    EXPECT_EQ(ops[0]->u.sync_info.sync_kind, 1);
    EXPECT_EQ(ops[0]->u.sync_info.final_destination_phase_id, EXEC_PHASE);
    EXPECT_FALSE(ipmodal_is_unchanged(parse_ipmodal));

    // In the exec phase the same call puts its op into post_exec_queue.
    jp_set_master_phase(EXEC_PHASE);
    queue_sync_op(0, EXEC_PHASE, CURRENT_STATE, &status);
    EXPECT_EQ(queued(post_exec_queue).size(), 1u);
}

// ---- card commands ----

TEST_F(EnqueueTest, OnlyClassSevenBecomesTwelveAndOnlyInATappingCycle) {
    const struct {
        uint8_t command_class;
        int tap;
        uint8_t queued_class;
    } cases[] = {{7, 1, 12}, {7, 0, 7}, {6, 1, 6}, {10, 1, 10}, {14, 1, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.command_class) << " tap " << c.tap);
        saqs_clear(SAQS);
        parse_info->tap_m_code = c.tap;
        // Byte 12 is filled to show that the rest of the record is copied as it is when the class
        // in byte 0 is replaced.
        uint8_t command[CARD_COMMAND_SIZE] = {c.command_class, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
        int status = -1;
        queue_card_command(command, &status);
        ASSERT_EQ(status, 0);
        const auto ops = actions();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]->u.command[0], c.queued_class);
        EXPECT_EQ(ops[0]->u.command[12], 9);
        EXPECT_EQ(command[0], c.command_class); // the caller's record is not touched
    }
}

TEST_F(EnqueueTest, ExecPhaseCardCommandsGoToTheRingStampedNotQueued) {
    // The old window pointer is kept so that the test can put it back at its end.
    uint8_t* const no_window = dual_port;
    dual_init(0, 0);
    // With both positions at 0 the ring is empty and the command starts at byte 0, so the bytes
    // below can be read at fixed places.
    dual_set_ring_read_pos(0);
    dual_set_ring_write_pos(0);
    jp_set_master_phase(EXEC_PHASE);
    exec_info->op_id = 300;
    exec_info->line_number = 0x012345;
    exec_info->stack_level = 3;
    int status = -1;
    queue_stack_level_command(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dual_ring_write_pos(), card_class_size(7));
    const int expected[][2] = {{0, 7},    {1, 12},    {2, 300 & 0xff}, {3, 300 >> 8}, {8, 0x45},
                               {9, 0x23}, {10, 0x01}, {12, 3},         {14, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(dual_read_byte(e[0]), e[1]) << "byte " << e[0];
    EXPECT_TRUE(queued(post_exec_queue).empty());
    EXPECT_TRUE(actions().empty());
    dual_port = no_window; // other tests run without a card window
}

TEST_F(EnqueueTest, ExecPhaseClassFourteenCommandStaysOffTheCard) {
    // Class 14 passes the look-ahead without stopping the motion and is never
    // put into the card's ring; the stop behind it is.
    uint8_t* const no_window = dual_port;
    dual_init(0, 0);
    dual_set_ring_read_pos(0);
    dual_set_ring_write_pos(0);
    jp_set_master_phase(EXEC_PHASE);
    uint8_t command[CARD_COMMAND_SIZE] = {14, 1};
    int status = -1;
    queue_card_command(command, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dual_ring_write_pos(), 0);
    uint8_t stop[CARD_COMMAND_SIZE] = {7, 9};
    queue_card_command(stop, &status);
    ASSERT_EQ(status, 0);
    // The ring has advanced by exactly one class 7 record and starts with its class byte, so the
    // class 14 command has not even left a gap.
    EXPECT_EQ(dual_ring_write_pos(), card_class_size(7));
    EXPECT_EQ(dual_read_byte(0), 7);
    dual_port = no_window;
}

using EnqueueDeathTest = EnqueueTest;

TEST_F(EnqueueDeathTest, CardCommandsAreRefusedOutsideParseAndExecAndForOtherClasses) {
    uint8_t command[CARD_COMMAND_SIZE] = {7, 4};
    // The block runs in a child process, so its phase changes do not reach the tests that follow.
    // The string is matched against what the failing check prints.
    EXPECT_DEATH(
        {
            jp_set_master_phase(EXEC_PHASE);
            jp_set_master_phase(CURRENT_STATE);
            int status;
            queue_card_command(command, &status);
        },
        "master_phase == PARSE_PHASE");
    uint8_t other[CARD_COMMAND_SIZE] = {11, 1};
    EXPECT_DEATH(
        {
            int status;
            queue_card_command(other, &status);
        },
        "command");
}

// ---- segments ----

struct Vec8 {
    // Eight values stand behind each pointer given to queue_segment, and those not named in the
    // constructor are zero.
    double v[8] = {};
    Vec8(double x = 0, double y = 0, double z = 0) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
};

void queue_line(double x, double y, double z, int kind = 1) {
    // A straight move has no centre, so the end point is passed for both. A failed ASSERT in this
    // helper leaves the helper only; the calling test goes on.
    Vec8 end(x, y, z);
    int status = -1;
    queue_segment(kind, end.v, end.v, 0, &status);
    ASSERT_EQ(status, 0);
}

// The remembered path mode becomes the channel's (64) through one queued
// rapid; the queues are emptied again and the reached position is the origin.
void settle_path_mode() {
    // A rapid is not moved at once but queued, and queueing is what makes the path mode
    // remembered. It ends at the origin, so no distance is left over for the test.
    queue_line(0, 0, 0, 0);
    saqs_clear(SAQS);
    op_buffer_clear(post_exec_queue);
}

TEST_F(EnqueueTest, FastPathMovesAtOnceAndStampsExecInfo) {
    settle_path_mode();
    parse_info->top = 0;
    parse_info->stack_program[0] = 3;
    parse_info->stack_line[0] = 12;
    parse_info->stack_block_number[0] = 40;
    queue_line(1, 2, -0.5);
    EXPECT_TRUE(segments().empty());
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(exec_info->program_number, 3);
    EXPECT_EQ(exec_info->line_number, 12);
    EXPECT_EQ(exec_info->block_number, 40);
    // Since the move is made during the parse, the parser's reached position and the exec position
    // both arrive at the end point right away.
    EXPECT_EQ(parse_info->reached_position[1], 2.0);
    // The move's target, then the axis directions it set.
    auto moves = queued(post_exec_queue);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]->op_type, OP_MOVE_TARGET);
    EXPECT_EQ(moves[1]->op_type, OP_AXIS_DIRECTIONS);
    EXPECT_EQ(moves[0]->u.target[2], -0.5);
    EXPECT_EQ(exec_info->position[0], 1.0);

    // An arc too, ending at its end point.
    Vec8 centre(1, 3, -0.5), end(2, 3, -0.5);
    int status = -1;
    queue_segment(2, centre.v, end.v, 0, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(segments().empty());
    EXPECT_EQ(parse_info->reached_position[0], 2.0);
    EXPECT_EQ(exec_info->position[1], 3.0);
}

TEST_F(EnqueueTest, FastPathNeedsEmptyQueuesAndNoRoundingOrCompensation) {
    // Each row spoils one condition of the direct move, and any one of them is enough to send the
    // segment to the queue. The lambdas capture nothing, so they can be kept as plain function
    // pointers.
    const struct {
        const char* name;
        void (*apply)();
        int kind;
    } cases[] = {
        {"rapid", [] {}, 0},
        {"threading", [] {}, 32},
        {"rounding", [] { parse_info->path_mode = 63; }, 1},
        {"compensation", [] { parse_info->cutter_comp = 41; }, 1},
        {"cancelled", [] { parse_info->comp_cancelled = 1; }, 1},
        {"draw pending", [] { parse_info->segment_draw_pending = 1; }, 1},
        {"chain compensation", [] { parse_info->chain_comp = 42; }, 2},
        {"action waiting",
         [] {
             int status;
             queue_graph_event(1, &status);
         },
         3},
        {"modal change", [] { ipm_store(parse_ipmodal, parse_ipmodal->feedrate, 77.0); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing undoes the setting of the row before. The path mode then has to be settled
        // again, or a remembered mode unlike the channel's would itself cause the queueing and the
        // row would prove nothing.
        clear_enqueue_state();
        settle_path_mode();
        c.apply();
        // The start is the origin, so start and end both lie 1 from the centre and the points suit
        // the arc rows as well as the straight ones.
        Vec8 centre(0, 1, 0), end(1, 1, 0);
        int status = -1;
        queue_segment(c.kind, centre.v, end.v, 0, &status);
        ASSERT_EQ(status, 0);
        const auto ops = segments();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]->u.segment->seg_kind, c.kind);
        EXPECT_TRUE(queued(post_exec_queue).empty());
        // For a queued segment the parser is ahead of the machine: its reached position is already
        // 1 while the exec position stays at 0.
        EXPECT_EQ(exec_info->position[0], 0.0);
        EXPECT_EQ(parse_info->reached_position[0], 1.0);
    }
}

TEST_F(EnqueueTest, TheFirstSegmentAfterRoundingIsSwitchedOffIsStillQueued) {
    parse_info->path_mode = 63;
    queue_line(1, 0, 0); // outside a job run: queued, not held
    ASSERT_EQ(segments().size(), 1u);
    saqs_clear(SAQS);
    // The mode remembered from the last queued segment is still 63, so this line is queued.
    // Queueing it makes 64 the remembered mode, and the next line can then be moved at once.
    parse_info->path_mode = 64;
    queue_line(2, 0, 0);
    EXPECT_EQ(segments().size(), 1u);
    saqs_clear(SAQS);
    // The queue was emptied just before, since a waiting op would keep this line off the direct
    // way as well.
    queue_line(3, 0, 0);
    EXPECT_TRUE(segments().empty());
    EXPECT_EQ(exec_info->position[0], 3.0);
}

TEST_F(EnqueueTest, QueuedSegmentsCarryTheChannelsState) {
    parse_info->cutter_comp = 41;
    parse_info->comp_radius = 0.25;
    parse_info->top = 1;
    parse_info->stack_line[1] = 8;
    parse_info->plane_tilt[0] = 30.0;
    parse_info->plane_tilt[1] = 15.0;
    parse_info->reached_position[0] = 1.0;
    // From the start (1, 0, 0) the distances 3 and 4 give a radius of 5, and the end (7, 0, 0)
    // lies 5 from the centre too.
    Vec8 centre(4, 4, 0), end(7, 0, 0); // centre 3, 4 away from the start
    int status = -1;
    queue_segment(3, centre.v, end.v, 6, &status);
    ASSERT_EQ(status, 0);
    parse_info->comp_radius = -0.25;
    queue_line(7, 5, 0);
    parse_info->plane = 18;
    // Y does not count in plane 18. The centre's 99 would make the radius far larger than 5 if it
    // were measured.
    Vec8 zx_centre(10, 99, 4); // 3 in X, 4 in Z from (7, 5, 0)
    queue_segment(2, zx_centre.v, end.v, 0, &status);

    const auto ops = segments();
    ASSERT_EQ(ops.size(), 3u);
    const segment_record* arc = ops[0]->u.segment;
    EXPECT_EQ(arc->seg_kind, 3);
    EXPECT_EQ(arc->comp_mode, 41);
    // The compensation radius is brought 1e-8 nearer to zero whatever its sign, so 0.25 becomes
    // smaller and -0.25 becomes larger. The arc's radius, in contrast, grows by 1e-8.
    EXPECT_DOUBLE_EQ(arc->comp_radius, 0.25 - 1e-8);
    EXPECT_EQ(arc->seg_start[0], 1.0);
    EXPECT_EQ(arc->seg_center[1], 4.0);
    EXPECT_EQ(arc->seg_end[0], 7.0);
    EXPECT_DOUBLE_EQ(arc->seg_radius, 5.0 + 1e-8);
    EXPECT_EQ(arc->seg_plane, 17);
    EXPECT_EQ(arc->plane_angle_p, 30.0);
    EXPECT_EQ(arc->plane_angle_q, 15.0);
    EXPECT_EQ(arc->z_only_move, 6);
    EXPECT_EQ(ops[0]->line_number, 8);
    EXPECT_DOUBLE_EQ(ops[1]->u.segment->comp_radius, -0.25 + 1e-8);
    // Each segment starts where the one before ended, because the reached position moves on when a
    // segment is queued and not when it is carried out.
    EXPECT_EQ(ops[1]->u.segment->seg_start[0], 7.0);
    // An arc in ZX measures its radius in X and Z.
    EXPECT_DOUBLE_EQ(ops[2]->u.segment->seg_radius, 5.0 + 1e-8);
    // The count starts at 0 after the reset and rises by one with each segment, whether line or
    // arc.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ops[i]->u.segment->seg_run_count, i);
    EXPECT_EQ(parse_info->last_segment_mode, 2);
}

// ---- corner rounding ----

class CornerRoundingTest : public EnqueueTest {
  protected:
    void SetUp() override {
        EnqueueTest::SetUp();
        // Both settings are needed before a line is held: a running job and path mode 63.
        run_state.control_mode = 1;
        parse_info->path_mode = 63;
        machine_info->p[57] = 10;
        machine_info->p[58] = 170;
        machine_info->p[59] = 10; // the arc's middle 0.001 from the corner
    }
};

// In a right angle the centre of an arc with radius r lies r * sqrt(2) from the corner, so the
// arc's middle is r * (sqrt(2) - 1) away. Setting that to 0.001 gives r = 0.002414. At 90 degrees
// this is also the length cut from each line.
constexpr double ROUNDING_90 = 0.001 * M_SQRT1_2 / (1.0 - M_SQRT1_2);

TEST_F(CornerRoundingTest, ARightAngleGetsATangentArcBetweenTheLines) {
    queue_line(1, 0, 0);
    EXPECT_TRUE(segments().empty()); // held until the next line shows the corner
    queue_line(1, 1, 0);
    auto ops = segments();
    ASSERT_EQ(ops.size(), 2u);
    const segment_record* first = ops[0]->u.segment;
    const segment_record* arc = ops[1]->u.segment;
    // The first line now ends at x = 1 - 0.002414 = 0.997586. The arc goes from there to (1,
    // 0.002414) about the centre (0.997586, 0.002414), so it leaves one line and meets the other
    // without a kink.
    EXPECT_NEAR(first->seg_end[0], 1.0 - ROUNDING_90, 1e-12);
    EXPECT_EQ(first->seg_end[1], 0.0);
    EXPECT_EQ(arc->seg_kind, 3); // a left turn
    EXPECT_EQ(arc->seg_plane, 17);
    EXPECT_NEAR(arc->seg_radius, 0.002414, 1e-6);
    EXPECT_NEAR(arc->seg_center[0], 1.0 - ROUNDING_90, 1e-12);
    EXPECT_NEAR(arc->seg_center[1], ROUNDING_90, 1e-12);
    EXPECT_EQ(arc->seg_start[0], first->seg_end[0]);
    EXPECT_EQ(arc->seg_end[0], 1.0);
    EXPECT_NEAR(arc->seg_end[1], ROUNDING_90, 1e-12);
    // The arc takes the next id and the next run count, just like a programmed segment. A consumer
    // that relies on unbroken numbers sees no gap.
    EXPECT_EQ(ops[1]->op_id, ops[0]->op_id + 1);
    EXPECT_EQ(arc->seg_run_count, 1);

    // The second line waits for its own corner; the flush queues it from the
    // arc's end.
    flush_held_segments();
    ops = segments();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[2]->u.segment->seg_start[1], arc->seg_end[1]);
    EXPECT_EQ(ops[2]->u.segment->seg_end[1], 1.0);
    EXPECT_EQ(ops[2]->u.segment->seg_run_count, 2);
    EXPECT_EQ(georoundoff, 0.0001); // the caller's tolerance is back
}

TEST_F(CornerRoundingTest, CornersOutsideTheAngleRangeOrAnyPlaneStaySharp) {
    // In the third row no coordinate stays the same over the three points, so the corner lies in
    // none of the main planes. The last row has Y constant and a right angle, yet it is kept sharp
    // because the second line runs in Z alone.
    const struct {
        const char* name;
        double max_angle;
        Vec8 start, corner, end;
    } cases[] = {
        {"90 degrees above parameter 58", 80, Vec8(0, 0, 0), Vec8(1, 0, 0), Vec8(1, 1, 0)},
        {"straight on", 180, Vec8(0, 0, 0), Vec8(1, 0, 0), Vec8(2, 0, 0)},
        {"no common coordinate", 170, Vec8(0, 0, 0), Vec8(1, 1, 1), Vec8(2, 3, 5)},
        {"second line only in Z", 170, Vec8(0, 0, 0), Vec8(1, 0, 0), Vec8(1, 0, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second line of the row before is still held and is dropped here. The clearing also
        // resets the mode and the path settings, so rounding has to be switched on again.
        clear_enqueue_state();
        run_state.control_mode = 1;
        parse_info->path_mode = 63;
        machine_info->p[58] = c.max_angle;
        for (int a = 0; a < 3; ++a)
            parse_info->reached_position[a] = c.start.v[a];
        queue_line(c.corner.v[0], c.corner.v[1], c.corner.v[2]);
        queue_line(c.end.v[0], c.end.v[1], c.end.v[2]);
        const auto ops = segments();
        // Just the first line is in the queue, with its full length; the second is being held for
        // a corner of its own. A rounded corner would have shown two segments.
        ASSERT_EQ(ops.size(), 1u);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(ops[0]->u.segment->seg_end[a], c.corner.v[a]);
    }
}

TEST_F(CornerRoundingTest, ArcsInTheZxPlaneTurnTheOtherWay) {
    // The two lines meet at (1, 0, -1) in a right angle. The centre lies straight above the corner
    // in Z, at a distance of 0.002414 * sqrt(2) = 0.003414, so Z is about -0.996586.
    queue_line(1, 0, -1);
    queue_line(2, 0, 0); // down and up again in X and Z: a left turn in (X, Z)
    const auto ops = segments();
    ASSERT_EQ(ops.size(), 2u);
    const segment_record* arc = ops[1]->u.segment;
    EXPECT_EQ(arc->seg_plane, 18);
    // A left turn in XY gave kind 3. Plane 18 takes its axes in the order Z, X, which reverses the
    // sense of rotation, so the same turn seen in (X, Z) has to be kind 2.
    EXPECT_EQ(arc->seg_kind, 2);
    EXPECT_NEAR(arc->seg_center[0], 1.0, 1e-12);
    EXPECT_NEAR(arc->seg_center[2], -1.0 + ROUNDING_90 * M_SQRT2, 1e-12);
    EXPECT_EQ(arc->seg_center[1], 0.0);
}

TEST_F(CornerRoundingTest, OtherSegmentsFlushTheHeldLineFirst) {
    queue_line(1, 0, 0);
    Vec8 centre(1, 1, 0), end(2, 1, 0);
    int status = -1;
    // An arc is not rounded against the line before it. The held line must still enter the queue
    // first, or the two segments would be carried out in the wrong order.
    queue_segment(2, centre.v, end.v, 0, &status);
    ASSERT_EQ(status, 0);
    auto ops = segments();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->u.segment->seg_end[0], 1.0); // unrounded
    EXPECT_EQ(ops[1]->u.segment->seg_kind, 2);

    // Outside a job run lines are queued at once.
    run_state.control_mode = 4;
    queue_line(3, 1, 0);
    EXPECT_EQ(segments().size(), 3u);
}

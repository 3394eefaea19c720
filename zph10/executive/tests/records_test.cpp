/*
 * Runs the modal records, op nodes, segment chains, arc geometry and channel selection that
 * parsing and execution share, and checks their exact results. A changed byte range in a modal
 * record becomes an op; ops go with segments through the two queues of SAQS, which draw their ids
 * from one counter. Much of this state is global: the selected channel, phase and environment
 * decide where pointers such as master_ipmodal and parse_block lead. Cases therefore clear SAQS
 * before counting on its contents, and put back a selection once they have changed it.
 */
#include <cstring>

#include "exec_fixture.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/op_queue.h"

namespace {

class RecordsTest : public ::testing::Test {
  protected:
    // The framework builds a new fixture object for each test, so this setup runs again before
    // each case.
    void SetUp() override { exec_fixture_setup(); }
};

// The range is a half-open pair of byte offsets into the record. Storing an equal value returns
// false and leaves it alone; a different value stretches it just far enough to cover the field.
TEST_F(RecordsTest, ChangeRangeWidensOnlyOnDifferentValues) {
    ipmodal m{};
    ipmodal_mark_unchanged(&m);
    EXPECT_FALSE(ipm_store(&m, m.tool_length_offset[1], 0.0));
    EXPECT_TRUE(ipmodal_is_unchanged(&m));
    EXPECT_TRUE(ipm_store(&m, m.tool_length_offset[1], 1.5));
    // The double occupies bytes 848 to 856, so the first real change gives exactly its own span.
    EXPECT_EQ(m.changed_first, 848);
    EXPECT_EQ(m.changed_end, 856);
    ipm_store(&m, m.WCS_number, 2);
    // A store at offset 12 pulls the start down while the end stays at 856, so the range also
    // covers unchanged bytes between the two fields.
    EXPECT_EQ(m.changed_first, 12);
    EXPECT_EQ(m.changed_end, 856);
}

TEST_F(RecordsTest, ModalBytesOpCarriesTheRangeInsideOrOnTheHeap) {
    for (int length : {24, 25, 1080}) {
        uint8_t bytes[1088];
        // Multiplying by 7 modulo 256 repeats only after 256 bytes, so a copy shifted by a few
        // bytes would not compare equal.
        for (int i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        int status = 0;
        op_node* n = op_node_create(OP_MODAL_BYTES, &status);
        ASSERT_TRUE(op_modal_bytes_set(n, 8, length, bytes));
        uint8_t out[1088] = {};
        op_modal_bytes_get(n, out);
        EXPECT_EQ(std::memcmp(out, bytes, static_cast<size_t>(length)), 0) << length;
        // For each of the three lengths the leading bytes can be read in the node itself,
        // whichever way the rest is held.
        EXPECT_EQ(std::memcmp(n->u.modal.data, bytes, OP_INLINE_HEAD_BYTES), 0);
        op_node* copy = op_node_copy(n, &status);
        ASSERT_NE(copy, nullptr);
        // Clearing the buffer keeps the bytes read from the first node from passing as the copy's.
        std::memset(out, 0, sizeof out);
        // Linking the copy to itself gives it the same state as an unlinked node, in no queue,
        // before it is read and released.
        copy->prev = copy->next = copy;
        op_modal_bytes_get(copy, out);
        EXPECT_EQ(std::memcmp(out, bytes, static_cast<size_t>(length)), 0);
        op_node_release(copy);
        op_node_release(n);
    }
}

TEST_F(RecordsTest, ResetMarksWholeRecordAndQueuesOneModalOp) {
    int status = 0;
    saqs_clear(SAQS);
    ipmodal_mark_all_changed(parse_ipmodal);
    queue_modal_changes(&status);
    ASSERT_EQ(status, 0);
    op_node* first = SAQS->action_queue_anchor.next;
    ASSERT_EQ(first->op_type, OP_MODAL_BYTES);
    EXPECT_EQ(first->u.modal.offset, 8);
    // Starting at 8, a length of 1080 ends at 1088, the same span a channel difference marks.
    EXPECT_EQ(first->u.modal.length, 1080);
    EXPECT_TRUE(ipmodal_is_unchanged(parse_ipmodal));
    queue_modal_changes(&status); // nothing changed: nothing queued
    // The anchor's prev is the tail of the circular list; while it is still the first op, nothing
    // was appended.
    EXPECT_EQ(SAQS->action_queue_anchor.prev, first);
    saqs_clear(SAQS);
}

TEST_F(RecordsTest, OpIdsWrapAndQueuesKeepOrder) {
    saqs_clear(SAQS);
    ipmodal_mark_unchanged(parse_ipmodal); // no modal-bytes op ahead of the waits
    int status = 0;
    // One step below the top id: the three ops take 31999, 32000 and then 1, so 0 is skipped at
    // the wrap. Segments and waits sit in separate queues but share this sequence, which keeps
    // their relative order known.
    SAQS->enqueue_op_id = 31999;
    op_node* seg = op_node_create(OP_SEGMENT, &status);
    saqs_enqueue(seg);
    queue_mfunc_wait_op(5, &status);
    queue_wait_stop_op(1, &status);
    EXPECT_EQ(seg->op_id, 31999);
    EXPECT_EQ(SAQS->segment_queue_anchor.next, seg);
    op_node* a = SAQS->action_queue_anchor.next;
    EXPECT_EQ(a->op_id, 32000);
    EXPECT_EQ(a->u.value, 5);
    EXPECT_EQ(a->next->op_id, 1);
    EXPECT_EQ(a->next->op_type, OP_WAIT_STOP);
    saqs_clear(SAQS);
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    EXPECT_TRUE(op_buffer_is_empty(&SAQS->action_queue_anchor));
    // Clearing also restarts the id counter, not just the two lists.
    EXPECT_EQ(SAQS->enqueue_op_id, 1);
}

TEST_F(RecordsTest, AnchorAppendUnlinkAndSegmentCopies) {
    op_node anchor;
    op_buffer_init(&anchor);
    EXPECT_TRUE(op_buffer_is_empty(&anchor));
    int status = 0;
    op_node* n = op_node_create(OP_SYNC, &status);
    // Inserting after the anchor's prev appends at the tail; on an empty list that is the anchor
    // itself.
    op_buffer_insert_after(n, anchor.prev);
    EXPECT_FALSE(op_buffer_is_empty(&anchor));
    op_buffer_unlink(n);
    EXPECT_TRUE(op_buffer_is_empty(&anchor));
    EXPECT_EQ(n->next, n);
    EXPECT_EQ(n->prev, n);
    op_node_release(n);

    op_node* seg = op_node_create(OP_SEGMENT, &status);
    ASSERT_TRUE(segment_make_comp_copy(seg));
    op_node* copy = segment_comp_copy(seg);
    EXPECT_EQ(segment_un_comp(copy), seg);
    segment_node_free(copy);
    // Freeing the copy also drops the link held by its segment, so a second copy can be made
    // without a stale pointer.
    EXPECT_EQ(segment_comp_copy(seg), nullptr);
    ASSERT_TRUE(segment_make_comp_copy(seg));
    op_node_release(seg); // frees its copy too (checked by the leak sanitizer)
}

TEST_F(RecordsTest, ChainSpliceAndSlope) {
    double zero[8] = {}, up[8] = {0, 5};
    op_node* x = segment_node_create(OP_SEGMENT, 1, 0, 1, -1, 0);
    op_node* y = segment_node_create(OP_SEGMENT, 2, 0, 1, -1, 0);
    op_node* a = segment_node_create(OP_SEGMENT, 3, 0, 1, -1, 0);
    op_node* b = segment_node_create(OP_SEGMENT, 4, 0, 1, -1, 0);
    segchain_set_next(x, y), segchain_set_prev(y, x);
    segchain_set_next(a, b), segchain_set_prev(b, a);
    // The whole chain a, b goes in behind x, not only the node passed: x, y becomes x, a, b, y.
    segchain_insert_after(a, x);
    op_node* order[] = {x, a, b, y};
    op_node* n = x;
    for (op_node* expected : order) {
        EXPECT_EQ(n, expected);
        n = segchain_next(n);
    }
    EXPECT_EQ(n, nullptr);
    op_node* copy = copy_segment_chain(x);
    // The copied chain keeps the op ids, so its last node carries y's 2.
    EXPECT_EQ(segchain_last(copy)->op_id, 2);
    segchain_free(copy);
    // After the splice a and b belong to x's chain, so this one call frees the four nodes.
    segchain_free(x);

    op_node* line = new_line_segment_op(zero, up);
    // The line runs from (0, 0) to (0, 5); with no change in X the slope is 1e100 in place of a
    // division by zero.
    EXPECT_EQ(line_segment_slope(line), 1e100);
    op_node_release(line);
}

// Angles about a unit arc centred at (1, 1): the sweep runs in the arc's own
// direction, and a point advanced by a quarter turn lands on the circle.
TEST_F(RecordsTest, ArcAnglesSweepsAndAdvancedPoints) {
    segment_record arc{};
    arc.seg_kind = 3;
    arc.seg_center[0] = 1.0;
    arc.seg_center[1] = 1.0;
    arc.seg_radius = 1.0;
    EXPECT_NEAR(segment_point_angle(&arc, 1.0, 0.0), 1.5 * M_PI, 1e-12); // below: 3/2 pi, not -pi/2
    EXPECT_EQ(segment_point_angle(&arc, 1.0, 1.0), 0.0);                 // the centre
    EXPECT_EQ(segment_point_angle(nullptr, 2.0, 1.0), 0.0);
    const tg_pnt east{2.0, 1.0}, north{1.0, 2.0};
    EXPECT_NEAR(segment_sweep(&arc, &east, &north), 0.5 * M_PI, 1e-12);
    EXPECT_NEAR(segment_sweep(&arc, &north, &east), 1.5 * M_PI, 1e-12);
    arc.seg_kind = 2;
    // Kind 2 runs clockwise, so east to north takes the long way round: three quarters of a turn,
    // where kind 3 needed one.
    EXPECT_NEAR(segment_sweep(&arc, &east, &north), 1.5 * M_PI, 1e-12);
    // The advance is counter-clockwise for a positive angle even though the arc is clockwise here:
    // (2, 1) goes to (1, 2), not (1, 0).
    const tg_pnt moved = segment_point_advanced(&arc, &east, 0.5 * M_PI);
    EXPECT_NEAR(moved.x, 1.0, 1e-12);
    EXPECT_NEAR(moved.y, 2.0, 1e-12);
    // Arc records: counter-clockwise, a clockwise arc from its end; the end
    // angle a full turn above a start it does not exceed.
    arc.seg_start[0] = 2.0, arc.seg_start[1] = 1.0; // east
    arc.seg_end[0] = 1.0, arc.seg_end[1] = 2.0;     // north
    struct Case {
        int kind, mode;
        double start, end;
        int16_t unit;
    } cases[] = {
        {3, 2, 0.0, 0.5 * M_PI, TG_ARC_RADIANS},
        {2, 2, 0.5 * M_PI, 2.0 * M_PI, TG_ARC_RADIANS},
        {3, 1, 0.0, 90.0, TG_ARC_DEGREES},
    };
    // For the clockwise case the ends swap: it starts at north, pi/2, and east's angle 0 is raised
    // by a turn to 2 pi. Mode 1 gives degrees, mode 2 radians.
    for (const Case& c : cases) {
        arc.seg_kind = c.kind;
        const tg_arc g = segment_arc_geometry(&arc, c.mode);
        EXPECT_NEAR(g.start_angle, c.start, 1e-9) << c.kind << " " << c.mode;
        EXPECT_NEAR(g.end_angle, c.end, 1e-9) << c.kind << " " << c.mode;
        EXPECT_EQ(g.unit, c.unit);
        EXPECT_EQ(g.cx, 1.0);
        EXPECT_EQ(g.r, 1.0);
    }
    arc.seg_kind = 3;
    arc.seg_end[0] = 2.0, arc.seg_end[1] = 1.0; // a full circle spans a full turn
    EXPECT_NEAR(segment_arc_geometry(&arc, 2).end_angle, 2.0 * M_PI, 1e-9);
    // A segment of kind 1 is no arc, and the geometry comes back zeroed.
    arc.seg_kind = 1;
    const tg_arc none = segment_arc_geometry(&arc, 2);
    EXPECT_EQ(none.r, 0.0);
    EXPECT_EQ(none.end_angle, 0.0);
    arc.seg_kind = 2;
    // With no radius there is no angle to measure: the point stays where it was and the angle is
    // 0.
    arc.seg_radius = 0.0;
    EXPECT_EQ(segment_point_advanced(&arc, &east, 1.0).x, 2.0);
    EXPECT_EQ(segment_point_angle(&arc, 2.0, 1.0), 0.0);

    // A given tolerance holds for one compare only; a negative one keeps the current.
    const double a[8] = {1.0, 2.0}, b[8] = {1.00005, 2.0};
    // X differs by 0.00005, within the current 0.0001 but far beyond the 1e-8 of the next compare.
    EXPECT_TRUE(positions_xy_equal(a, b, -1.0)); // 0.0001
    EXPECT_FALSE(positions_xy_equal(a, b, 1e-8));
    EXPECT_EQ(tg_get_tolerance(), 0.0001);
    const tg_pnt p = position_xy(b);
    EXPECT_TRUE(point_equals_position_xy(&p, b, 0.0));
}

TEST_F(RecordsTest, PhasesChannelsAndEnvironments) {
    int status_ = 0;
    EXPECT_EQ(master_ipmodal, parse_ipmodal);
    jp_set_master_phase(EXEC_PHASE);
    EXPECT_EQ(master_ipmodal, exec_ipmodal);
    jp_set_master_phase(CURRENT_STATE);
    EXPECT_EQ(master_ipmodal, current_state_ipmodal);

    // Simulation keeps its own current state but shares the execution records.
    ipmodal* actual_state = current_state_ipmodal;
    exec_info_rec* actual_exec = exec_info;
    jp_set_environment(JP_ENV_SIMULATION);
    EXPECT_NE(current_state_ipmodal, actual_state);
    EXPECT_EQ(exec_info, actual_exec);
    jp_set_master_phase(EXEC_PHASE);
    // Each environment remembers its own phase: simulation was left in EXEC_PHASE, while the
    // actual one still has CURRENT_STATE.
    jp_set_environment(JP_ENV_ACTUAL);
    EXPECT_EQ(master_phase, CURRENT_STATE);
    jp_set_environment(JP_ENV_SIMULATION);
    EXPECT_EQ(master_phase, EXEC_PHASE);
    jp_set_master_phase(CURRENT_STATE);
    jp_set_environment(JP_ENV_ACTUAL);

    // Equal channel records stay unmarked; a difference marks 8..1088.
    ipmodal* m1 = jp_channel_parse_ipmodal(1);
    *m1 = *jp_channel_parse_ipmodal(0);
    // The range is part of the record, so it is reset first and the record then copied back;
    // otherwise the two channels could differ in their range alone.
    ipmodal_mark_unchanged(m1);
    *jp_channel_parse_ipmodal(0) = *m1;
    jp_set_parse_channel(1);
    EXPECT_TRUE(ipmodal_is_unchanged(m1));
    jp_set_parse_channel(0);
    // A direct write marks nothing by itself; the difference is found when the switch compares the
    // channel being left with the one being entered.
    m1->feedrate += 1;
    jp_set_parse_channel(1);
    EXPECT_EQ(m1->changed_first, 8);
    EXPECT_EQ(m1->changed_end, 1088);
    // The switch returns the channel that was selected before it, so a caller can go back to it.
    EXPECT_EQ(jp_switch_parse_channel(0), 1);

    // Raising one channel's nesting level gives every channel that many levels.
    jp_channel_parse_block(2, 0)->block_number = 77;
    jp_channel_parse_info(2)->top = 3;
    jp_fit_parse_blocks(&status_);
    ASSERT_EQ(status_, 0);
    for (int c = 0; c < MAX_PARSE_CHANNELS; ++c)
        EXPECT_NE(jp_channel_parse_block(c, 3), nullptr);
    // The new levels take over the contents of the existing block: 77 was written at level 0 and
    // is read at level 3.
    EXPECT_EQ(jp_channel_parse_block(2, 3)->block_number, 77);
    // A phase switch keeps the channel's records and follows its nesting
    // level, also one that moved without a new fit.
    jp_set_parse_channel(2);
    parse_info_rec* info2 = parse_info;
    saqs_rec* saqs2 = SAQS;
    // Level 2 already exists, because the fit for top 3 made levels 0 to 3.
    parse_info->top = 2;
    jp_set_master_phase(PARSE_PHASE);
    EXPECT_EQ(parse_info, info2);
    EXPECT_EQ(SAQS, saqs2);
    EXPECT_EQ(master_ipmodal, jp_channel_parse_ipmodal(2));
    EXPECT_EQ(parse_block, jp_channel_parse_block(2, 2));
    // The other environment's current state after a switch there and back.
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    EXPECT_NE(current_state_ipmodal, actual_state);
    EXPECT_EQ(master_ipmodal, exec_ipmodal);
    jp_set_master_phase(CURRENT_STATE);
    EXPECT_EQ(master_ipmodal, current_state_ipmodal);
    jp_set_environment(JP_ENV_ACTUAL);
    EXPECT_EQ(current_state_ipmodal, actual_state);
    EXPECT_EQ(parse_info, info2);
    jp_set_master_phase(CURRENT_STATE);
    jp_switch_parse_channel(0);

    // Lowering the nesting and fitting again removes the surplus levels, so level 1 reads as null.
    // Channel 0 is selected beforehand, as parse_block had pointed to a level of channel 2 that
    // goes away here.
    jp_channel_parse_info(2)->top = 0;
    jp_fit_parse_blocks(&status_);
    EXPECT_EQ(jp_channel_parse_block(2, 1), nullptr);
}

} // namespace

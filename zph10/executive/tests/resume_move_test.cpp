#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/resume_move.h"

namespace {

std::vector<const segment_record*> queued_segments() {
    std::vector<const segment_record*> out;
    const op_node* anchor = &SAQS->segment_queue_anchor;
    for (const op_node* n = anchor->next; n != anchor; n = n->next)
        out.push_back(n->u.segment);
    return out;
}

class ResumeMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        reset();
        // No card here: moves made at once must convert to no counts.
        for (axis_info_t& a : axis_info)
            a.counts_per_unit = 0.0;
    }
    void TearDown() override { reset(); }
    static void reset() {
        flush_held_segments();
        saqs_clear(SAQS);
        op_buffer_clear(post_exec_queue);
        ipmodal_mark_unchanged(parse_ipmodal);
        jpm_reset_exec_info();
        jpm_reset_parse_info();
        jp_select_parse_block();
        run_state.control_mode = 0;
    }
};

// The channel's last motion kind picks the move; Z stays where it is, so the
// rapid is a single leg.
TEST_F(ResumeMoveTest, LastMotionKindPicksFeedLineOrRapid) {
    const struct {
        int last_kind;
        int expected_kind;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {32, 1}};
    const double target[5] = {2.5, -1.0, 0.0, 0.0, 0.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_kind);
        reset();
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = 0.0;
        parse_info->last_segment_mode = c.last_kind;
        int status = -1;
        queue_graph_event(1, &status); // an action waits: the segment is queued, not moved at once
        ASSERT_EQ(status, 0);
        status = -1;
        resume_position_move(target, &status);
        EXPECT_EQ(status, 0);
        const auto segments = queued_segments();
        ASSERT_EQ(segments.size(), 1u);
        const segment_record* s = segments[0];
        EXPECT_EQ(s->seg_kind, c.expected_kind);
        EXPECT_EQ(s->z_only_move, 0);
        for (int a = 0; a < 5; ++a) {
            EXPECT_EQ(s->seg_end[a], target[a]) << a;
            EXPECT_EQ(s->seg_center[a], target[a]) << a;
            EXPECT_EQ(parse_info->reached_position[a], target[a]) << a;
        }
        EXPECT_EQ(parse_info->last_segment_mode, c.expected_kind);
    }
}

// A feed line with nothing queued moves at once: the status of that move
// comes back and the execution position is the target.
TEST_F(ResumeMoveTest, FeedLineWithEmptyQueuesMovesAtOnce) {
    const double target[5] = {1.0, 2.0, -0.25, 0.0, 0.0};
    // One queued rapid settles the remembered path mode, then the queues empty.
    int status = -1;
    parse_info->last_segment_mode = 0;
    const double origin[5] = {};
    resume_position_move(origin, &status);
    ASSERT_EQ(status, 0);
    saqs_clear(SAQS);
    ASSERT_EQ(parse_info->last_segment_mode, 0);

    parse_info->last_segment_mode = 1;
    status = -1;
    resume_position_move(target, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(queued_segments().empty());
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(exec_info->position[a], target[a]) << a;
    // The move's target op, followed by the axis directions it set.
    const op_node* move = post_exec_queue->prev;
    while (move != post_exec_queue && move->op_type != OP_MOVE_TARGET)
        move = move->prev;
    ASSERT_NE(move, post_exec_queue);
    EXPECT_EQ(move->u.target[2], -0.25);
}

} // namespace

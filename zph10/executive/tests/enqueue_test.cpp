#include "exec_fixture.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/op_queue.h"

namespace {

class EnqueueTest : public ::testing::Test {
 protected:
  void SetUp() override { exec_fixture_setup(); }
};

TEST_F(EnqueueTest, CardCommandsQueueInTheParseWithTheirModalChangesFirst) {
  ipmodal_mark_unchanged(parse_ipmodal);
  ipm_store(parse_ipmodal, parse_ipmodal->feedrate, parse_ipmodal->feedrate + 1.0);
  parse_info->top = 0;
  int status = -1;
  queue_stack_level_command(&status);
  ASSERT_EQ(status, 0);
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
  EXPECT_EQ(anchor->prev->prev, command);
  EXPECT_EQ(anchor->prev->u.command[0], 12);
  parse_info->tap_m_code = 0;
}

TEST_F(EnqueueTest, JobContinueIsQueuedOnce) {
  parse_ipmodal->search_mode = 3;
  int status = -1;
  queue_job_continue(1, &status);
  ASSERT_EQ(status, 0);
  queue_job_continue(0, &status);
  op_node* anchor = &SAQS->action_queue_anchor;
  EXPECT_EQ(anchor->prev->op_type, OP_JOB_CONTINUE);
  EXPECT_EQ(anchor->prev->u.value, 1);
  EXPECT_EQ(anchor->prev->prev->op_type, OP_MODAL_BYTES);
  EXPECT_EQ(parse_ipmodal->search_mode, 0);
  EXPECT_EQ(jp_channel_parse_ipmodal(1)->search_mode, 0);
}

}  // namespace

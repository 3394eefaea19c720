#include "zph10/executive/enqueue.h"

#include <cassert>

#include <cstring>

#include "zph10/executive/card_immediate.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/op_queue.h"

namespace {

// The line segment held back by corner rounding (at most one).
op_node* held_segment = nullptr;

// An op without payload to post_exec_queue.
void exec_queue_marker(int op_type, int* status) {
  op_node* n = op_node_create(op_type, status);
  if (n) exec_queue_op(n);
}

int next_op_id(int id) { return id >= MAX_OP_ID ? 1 : id + 1; }

// Pending modal changes, then an op carrying an integer, to the SAQS.
void queue_int_op(int op_type, int value, int* status) {
  queue_modal_changes(status);
  if (*status) return;
  op_node* n = op_node_create(op_type, status);
  if (!n) return;
  n->u.value = value;
  saqs_enqueue(n);
}

}  // namespace

void exec_queue_op(op_node* node_to_queue) {
  assert(node_to_queue != 0);
  assert(exec_info->op_id <= 32000);
  if (jp_environment == JP_ENV_ACTUAL && exec_info->suppress) {
    op_node_release(node_to_queue);
    return;
  }
  exec_info->op_id = next_op_id(exec_info->op_id);
  node_to_queue->op_id = exec_info->op_id;
  node_to_queue->stack_level = exec_info->stack_level;
  node_to_queue->program_number = exec_info->program_number;
  node_to_queue->line_number = exec_info->line_number;
  node_to_queue->block_number = exec_info->block_number;
  op_buffer_insert_after(node_to_queue, post_exec_queue->prev);
}

void saqs_enqueue(op_node* node_to_queue) {
  assert(node_to_queue != 0);
  assert(SAQS->enqueue_op_id <= 32000);
  const int level = parse_info->top;
  node_to_queue->op_id = SAQS->enqueue_op_id;
  node_to_queue->stack_level = level;
  node_to_queue->program_number = parse_info->stack_program[level];
  if (node_to_queue->line_number == -1) node_to_queue->line_number = parse_info->stack_line[level];
  node_to_queue->block_number = parse_info->stack_block_number[level];
  op_node* anchor = node_to_queue->op_type == OP_SEGMENT ? &SAQS->segment_queue_anchor : &SAQS->action_queue_anchor;
  op_buffer_insert_after(node_to_queue, anchor->prev);
  SAQS->enqueue_op_id = next_op_id(SAQS->enqueue_op_id);
}

void queue_modal_changes(int* status) {
  *status = 0;
  ipmodal* m = master_phase == PARSE_PHASE ? parse_ipmodal : exec_ipmodal;
  const int length = m->changed_end - m->changed_first;
  if (length <= 0) return;
  op_node* n = op_node_create(OP_MODAL_BYTES, status);
  if (!n) return;
  if (!op_modal_bytes_set(n, m->changed_first, length, ipmodal_bytes(m) + m->changed_first)) {
    op_node_release(n);
    *status = 210;  // the range stays marked
    return;
  }
  if (master_phase == PARSE_PHASE) saqs_enqueue(n); else exec_queue_op(n);
  ipmodal_mark_unchanged(m);
}

void queue_sync_op(int sync_kind, int origination_phase_id, int final_destination_phase_id, int* status) {
  assert(origination_phase_id == PARSE_PHASE || origination_phase_id == EXEC_PHASE);
  assert(origination_phase_id > final_destination_phase_id);
  op_node* n = op_node_create(OP_SYNC, status);
  if (!n) return;
  n->u.sync_info.sync_kind = sync_kind;
  n->u.sync_info.final_destination_phase_id = final_destination_phase_id;
  if (origination_phase_id == PARSE_PHASE) saqs_enqueue(n); else exec_queue_op(n);
}

void queue_mfunc_wait_op(int argument, int* status) { queue_int_op(OP_MFUNC_WAIT, argument, status); }
void queue_wait_stop_op(int refresh_flag, int* status) { queue_int_op(OP_WAIT_STOP, refresh_flag, status); }
void queue_graph_event(int value, int* status) { queue_int_op(OP_GRAPH_EVENT, value, status); }
void queue_graph_colour(int colour, int* status) { queue_int_op(OP_GRAPH_COLOUR, colour, status); }

void queue_move_op(const double target[5], int* status) {
  op_node* n = op_node_create(OP_MOVE_TARGET, status);
  if (!n) return;
  for (int a = 0; a < 5; ++a) n->u.target[a] = target[a];
  exec_queue_op(n);
}

void queue_axis_directions(int* status) {
  *status = 0;
  bool changed = false;
  for (int a = 0; a < 5; ++a) {
    if (exec_info->move_direction[a] != exec_info->last_queued_direction[a]) {
      exec_info->last_queued_direction[a] = exec_info->move_direction[a];
      changed = true;
    }
  }
  if (!changed) return;
  op_node* n = op_node_create(OP_AXIS_DIRECTIONS, status);
  if (!n) return;
  for (int a = 0; a < 5; ++a) n->u.directions[a] = exec_info->move_direction[a];
  exec_queue_op(n);
}

void queue_tool_change_begun(int* status) { exec_queue_marker(OP_TOOL_CHANGE_BEGUN, status); }
void queue_tool_change_done(int* status) { exec_queue_marker(OP_TOOL_CHANGE_DONE, status); }
void queue_spindle_start_marker(int* status) { exec_queue_marker(OP_SPINDLE_STARTED, status); }

void queue_card_command(const unsigned char* command, int* status) {
  *status = 0;
  assert(command[0] == 6 || command[0] == 7 || command[0] == 10 || command[0] == 14);
  assert(master_phase == PARSE_PHASE || master_phase == EXEC_PHASE);
  if (master_phase == EXEC_PHASE) {
    uint8_t copy[CARD_COMMAND_SIZE];
    std::memcpy(copy, command, CARD_COMMAND_SIZE);
    send_card_command(copy, status);
    return;
  }
  queue_modal_changes(status);
  if (*status) return;
  op_node* n = op_node_create(OP_CARD_COMMAND, status);
  if (!n) return;
  std::memcpy(n->u.command, command, CARD_COMMAND_SIZE);
  // Commands of a rigid-tapping cycle travel as their own class.
  if (n->u.command[0] == 7 && parse_info->tap_m_code == 1) n->u.command[0] = 12;
  saqs_enqueue(n);
}

void queue_stack_level_command(int* status) {
  uint8_t command[CARD_COMMAND_SIZE] = {};
  command[0] = 7;
  command[1] = 12;
  command[12] = static_cast<uint8_t>(master_phase == PARSE_PHASE ? parse_info->top : exec_info->stack_level);
  command[14] = 1;
  queue_card_command(command, status);
}

void queue_job_continue(int tool_change, int* status) {
  *status = 0;
  if (parse_info->job_continue_queued) return;
  parse_info->job_continue_queued = 1;
  global_search_mode = 0;
  ipm_store(master_ipmodal, master_ipmodal->search_mode, 0);
  queue_modal_changes(status);
  if (*status) return;
  if (parse_channel != 1) jp_copy_parse_channel(parse_channel, 1);
  op_node* n = op_node_create(OP_JOB_CONTINUE, status);
  if (!n) return;
  n->u.value = tool_change ? 1 : 0;
  saqs_enqueue(n);
}

void flush_held_segments() {
  if (!held_segment) return;
  op_node* n = held_segment;
  held_segment = nullptr;
  saqs_enqueue(n);
}

#include "zph10/executive/enqueue.h"

#include <cassert>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/op_queue.h"

namespace {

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

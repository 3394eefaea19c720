// Execution of queued ops: the parse channel's segment and action queues are
// taken out in op-id order and carried out on the execution side.
#pragma once

struct op_node;
struct saqs_rec;
struct segment_record;

// Executes what the queues allow: everything, or with cutter compensation on
// all but the segments held back for it (machine parameter 99).
void execute_queued_ops(int* status);
// The op to execute next, or null when both queues are empty.
op_node* saqs_next_op();
// Distinct op ids in the segment queue (pieces of one segment count once).
int saqs_count_segment_ops(saqs_rec* saqs);
void execute_op(op_node* node_to_execute, int* status);
// The move of one segment.
void execute_segment_op(const segment_record* segment, int* status);
// Draws a segment chain and, recursively, the chains set aside by its
// segments (simulation).
void graph_segment_chain(op_node* first);
// M2, M25, and M6 unless parameter 10 has bit value 8.
bool m_code_needs_z_retract(int m_code);
// Before M2, M25 or M6: Z to its G28 return point (status 103 when Z is not
// homed).
void retract_z_for_m_code(int* status);

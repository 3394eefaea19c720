// Queuing ops: parse-phase ops into the channel's SAQS in program order,
// execution-phase ops onto post_exec_queue, modal changes ahead of both.
#pragma once

#include "zph10/base/job_status.h"

struct op_node;

void exec_queue_op(op_node* node_to_queue);
void saqs_enqueue(op_node* node_to_queue);
void queue_modal_changes(int* status);
void queue_sync_op(int sync_kind, int origination_phase_id, int final_destination_phase_id,
                   int* status);
void queue_mfunc_wait_op(int argument, int* status);
void queue_wait_stop_op(int refresh_flag, int* status);
void queue_graph_event(int value, int* status);
void queue_graph_colour(int colour, int* status);
void queue_move_op(const double target[5], int* status);
void queue_axis_directions(int* status);
void queue_tool_change_begun(int* status);
// The changer's end of an M6; carries the tool that was in the spindle
// before the change began, which the card's report no longer shows.
void queue_tool_change_done(int outgoing_tool, int* status);
void queue_spindle_start_marker(int* status);
// A 32-byte card command: sent at once in EXEC_PHASE, queued in PARSE_PHASE.
void queue_card_command(const unsigned char* command, int* status);
void queue_stack_level_command(int* status);
void queue_job_continue(int tool_change, int* status);
// A segment of kind 0 (rapid), 1 (feed line), 2 or 3 (clockwise or
// counter-clockwise arc about `center`) or 32 (threading) from the channel's
// reached position to `end` (8-entry vectors). Made at once when nothing is
// queued and neither corner rounding nor cutter compensation is in force;
// queued otherwise, with corner rounding between lines in job runs.
// A segment whose end (or arc) lies beyond the counts the card can carry is
// refused with a message and STATUS_REPORTED.
void queue_segment(int seg_kind, const double center[8], const double end[8], int z_only_move,
                   int* status);
// Queues the line held back by corner rounding, if any.
void flush_held_segments();

// The post loop: a comment and a block number for every operation of the
// post list and its type's generator; and the pre-pass that refuses
// incremental Z moves from Z Home.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// A cancellable loop asks for Esc (step_cancel.h) before each operation.
void vm_post_operations(int* status, bool cancellable = false);
// Whether Esc ended the cancellable post running, asked by a generator
// whose one operation computes long (the clean-out); false otherwise.
bool vm_post_cancel_requested();
int vm_post_check_z_home();

// The generator of every operation type; 0, or 320 with the text in
// vtx_post_error_msg.
using vm_generator = int (*)(vtx_operation* op);
extern const vm_generator vm_generators[VTX_TYPE_COUNT];

// Ramp into the material: the stroke length of a ramp at `angle` degrees
// (0 taken as 45) along at most `available_length`, the depth becoming the
// depth of one stroke; 0 when a ramp would need more than ten times the
// length (a straight plunge instead).
double vm_ramp_steps(double angle, double available_length, double* depth);

// The repeat operations' generator (Repeat to Depth, Repeat, Mirror,
// Rotate); set while it replays an operation of its range.
int vm_gen_repeat(vtx_operation* op);
extern int vm_in_repetition;
// The thread mill (Thread Dazi).
int vm_gen_thread_mill(vtx_operation* op);
// The frame.
int vm_gen_frame(vtx_operation* op);
// With machine parameter 160 at 2, after a tool call: the next tool the
// program will call after `op` (its next Tool Change, or a clean-out's own
// finish tool) is named ahead with M107 so that the changer fetches it.
void vm_prefetch_next_tool(vtx_operation* op);

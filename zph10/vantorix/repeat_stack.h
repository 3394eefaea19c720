// The repeat transform stack: the shift, mirror and rotation of each
// repetition of a Repeat-family operation, nested up to 10 deep. The
// recompute uses it to place a repeat's end point; the posting applies it to
// every move of a repetition.
#pragma once

#include "zph10/vantorix/operation_lists.h"

constexpr int VM_REPEAT_STACK_MAX = 10;

struct vm_repeat_entry {
    int kind;         // 30, 32, 33, 34; another value leaves points alone
    double point[3];  // Mirror: a point of the line; Rotate: the centre
    double values[3]; // Repeat: X, Y shift; Depth: Z shift in [2];
                      // Mirror: angle in [0], -999.0 in [2] for "Other";
                      // Rotate: angle in [0]
};

extern vm_repeat_entry vm_repeat_stack[VM_REPEAT_STACK_MAX];
extern int vm_repeat_depth;
// Bits 1 X, 2 Y, 4 Z: axes the stack leaves alone.
extern int vm_transform_skip;

// Pushes the transform of repetition n (from 0) of op; 0, or 320 with
// "Maximum repeat stack limit exceeded" in vm_repeat_error on a full stack.
int vm_push_repeat_transform(const vtx_operation* op, int repetition);
void vm_pop_repeat_transform();
void vm_clear_repeat_stack();
void vm_apply_repeat_stack(double* x, double* y, double* z);
void vm_unapply_repeat_stack(double* x, double* y, double* z);
double vm_stack_rotation();
// Arc direction (2, 3) under the stack's mirrors; status 320 (when asked
// for) for a mirror of any angle in plane 18 or 19.
int vm_mirror_arc_direction(int direction, int plane, int* status);
int vm_mirror_comp_code(int code);
extern char vm_repeat_error[128];

// Observers of the execution side for harnesses (tools/jobsim): each hook is
// called as the execution side carries out what the parse queued. Null hooks
// cost nothing; the control installs none.
#pragma once

struct op_node;
struct segment_record;

struct exec_trace_hooks {
    // A segment as it is executed: `node` is its op, or null for a segment
    // made at once without being queued (then it has no op id).
    void (*segment)(const op_node* node, const segment_record* segment);
    // Any other op taken from the queues, before it is carried out.
    void (*action)(const op_node* node);
};
extern exec_trace_hooks exec_trace;

// Reports a segment made at once (not queued) to the segment hook.
void trace_segment_at_once(int seg_kind, const double start[5], const double center[8],
                           const double end[8], int plane);

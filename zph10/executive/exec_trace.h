// Observers of the execution side for harnesses (tools/jobsim): the trace
// entries of the executive's port record are called as the execution side
// carries out what the parse queued. Unset entries cost nothing; the control
// installs none.
#pragma once

// Reports a segment made at once (not queued) to the segment hook.
void trace_segment_at_once(int seg_kind, const double start[5], const double center[8],
                           const double end[8], int plane);

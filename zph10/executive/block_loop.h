// The block processing loop: one program line of the job stream through the
// parse phase (block delete, parse and catch-up, inverse-time feed, inline
// program definitions, block numbers, block search, execution, calls and
// branches, the run-time checks and the queued ops).
#pragma once

#include "zph10/base/job_status.h"

// Processes job_stream->block_text, the line stream's line of the current
// level. 0 done; 18 an error already reported; 51 M99; 54 M2, M30 or M102;
// 107 block search target met while extracting; 310 end of file while
// extracting; any status of the called units.
void process_blocks(int* status);
// True when the first non-blank character of the block text is "/".
bool is_block_delete_line();
// The feed of an inverse-time block (the smoothing of parameter 56 applied).
double inverse_time_feed_rate();
double move_length_times(double k, double x, double y, double z);
// Copies an inline definition O9100..O9999 up to its M99 into O####.cnc of
// the job directory (through a temporary file) and passes over its lines.
void extract_program(int* status);
// The block-delete switch of the job settings (the run menu's Block Skips).
extern int block_delete_switch;

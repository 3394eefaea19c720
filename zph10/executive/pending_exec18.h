// Entries that the moves and the queued-op execution call in units not built
// yet. Each owning unit's header takes its declaration over when it lands.
#pragma once

#include "zph10/executive/card_immediate.h" // mfunc_wait
#include "zph10/executive/current_state.h"  // wait_motion_stop, part_to_machine_vector

// The job-continue op of a block search.
void job_continue(int tool_change, int* status);

// Entries that the moves and the queued-op execution call in units not built
// yet. Each owning unit's header takes its declaration over when it lands.
#pragma once

#include "zph10/executive/card_immediate.h" // mfunc_wait
#include "zph10/executive/current_state.h"  // wait_motion_stop, part_to_machine_vector
#include "zph10/executive/job_search.h"     // job_continue

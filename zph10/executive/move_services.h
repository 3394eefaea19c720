// What the moves and the queued-op execution call of the units around them:
// the motion waits, the current state's vectors and the job continue.
#pragma once

#include "zph10/executive/card_immediate.h" // mfunc_wait
#include "zph10/executive/current_state.h"  // wait_motion_stop, part_to_machine_vector
#include "zph10/executive/job_search.h"     // job_continue

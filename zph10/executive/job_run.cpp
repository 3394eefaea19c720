/*
 * Holds the run globals, zero at start, and the fault test, for which 6 and 13 are faults and 7 to
 * 12 are not.
 */
#include "zph10/executive/job_run.h"

run_state_t run_state = {};
int job_interrupted = 0;
int block_mode_setting = 0;
int block_mode_active = 0;
int stops_setting = 0;
int rapid_override_on = 0;
int spindle_started = 0;

bool run_status_is_fault(int status) {
    return status != 0 && status != 1 && (status < 7 || status > 12);
}

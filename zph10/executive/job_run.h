// Run globals of the job run.
#pragma once

// What the control runs and how, in one record.
struct run_state_t {
    // The global run mode: 0 idle, 1 job run (also the homing program), 2 MDI,
    // 3 data capture, 4 manual functions, 6, 7 and 12 digitizing, 9 servo screens.
    int control_mode;
    // The mode of the job run: 1 job, 2 MDI, 5 homing program.
    int run_mode;
    // The search the run started with (0 none).
    int search_mode;
    // The block-search mode requested for the run (0 none); the reset takes it.
    int global_search_mode;
};
extern run_state_t run_state;
// The stop latch: the operator stopped the run for a later resume; a cancel
// then holds the feed (card function 4) instead of cancelling (2).
extern int job_interrupted;
// The run menu's Block and Stops toggles, and whether block stops are made.
extern int block_mode_setting;
extern int block_mode_active;
extern int stops_setting;
// Set when the card passes a spindle start; the status window waits for the
// spindle to reach its speed while it is set.
extern int spindle_started;
// Last state set by the rapid-override toggle.
extern int rapid_override_on;

// Holds the feed unless the card already holds it.
void feed_hold();

// True when a background status ends a wait for the operator during a job:
// a fault, not the card at rest or at one of its stops that wait for the
// operator (end of sequence, PLC waits, dwell, sync stops: 7 to 12).
bool run_status_is_fault(int status);

// Canned cycles: drilling (G73, G81, G82, G83), boring (G76, G85, G89) and
// tapping (G74, G84, floating or rigid), repeated K times at each programmed
// position; the rigid-tapping state machine of the background pass.
#pragma once

#include "zph10/base/job_status.h"

// A cycle's words that make no cycle: the job run ends with the canned
// cycle error.
constexpr int CYCLE_REFUSED = STATUS_CANNED;
constexpr int RIGID_TAP_BOTTOM = 240;

// Rigid-tapping state: 1 idle, 0 starting, 2 tapping in, 3 stop commanded,
// 4 bottom reached, 5 retracting, 6 retract stop commanded, 7 abort stop
// commanded, 8 abort stop reached.
extern int rigid_tap_state;
// Spindle speed ratio the spindle output applies while tapping (1.0 idle).
extern double tap_speed_ratio;

// The cycle of the current block (block execution calls it instead of the
// normal motion while a cycle is active).
void canned_cycle(int* status);
// Queues the cycle's dwell (P required).
void cycle_dwell(int* status);
// One step of the rigid-tapping state machine (every background pass); 240
// when the tap has stopped at its bottom.
void rigid_tap_poll(int* status);

// The rigid-tapping depth window, for the state machine (and its tests).
struct rigid_tap_window_rec {
    double ramp_start;
    double ramp_end;
    double stop_level;
    double start_speed; // S0, at the bottom of the window
    double top_speed;   // at its top
    double programmed_speed;
    double target_depth;
    double last_z;
    int last_sequence;
};
extern rigid_tap_window_rec rigid_tap_window;

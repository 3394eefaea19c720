// Probe-guarded moves: straight moves that the motion card stops when the
// probe input changes, the protected measuring touch with its back-off, the
// repeat check, the release move and the dialogs of a probe that stays
// deflected. Every probing cycle, tool measurement and part setup moves
// through here. Positions are five machine-unit doubles.
#pragma once

#include "zph10/base/job_status.h"

// Status codes of the probe moves (0 done, card-link codes pass through).
constexpr int PROBE_CANCELLED = STATUS_CANCEL;
constexpr int PROBE_TRIPPED = STATUS_PROBE_STOP;
constexpr int PROBE_NOT_PRESENT = STATUS_REFUSED;
constexpr int PROBE_NO_CARD_ANSWER = STATUS_CARD_NO_ANSWER;
constexpr int PROBE_NO_CONTACT = STATUS_NO_CONTACT;

// Applications: 0 Z-surface digitizing, 1 radial digitizing, 2 probing
// cycles and part setup, 4 the tool setter.
constexpr int PROBE_APP_SURFACE = 0;
constexpr int PROBE_APP_RADIAL = 1;
constexpr int PROBE_APP_CYCLES = 2;
constexpr int PROBE_APP_SETTER = 4;

// While set the moves skip their check that the spindle probe is present.
extern int probe_detect_skip;
extern int grid_digitize_active;
extern int probe_stuck_silent;
extern double digitize_top_z;

// Stop conditions: 1 on contact, 2 on release, 0 disarms.
void probe_arm(int application, int stop_condition, int* status);
void probe_move(int application, int stop_condition, const double target[5], double feed,
                int* status);
void probe_feed_move(int application, const double target[5], int* status);
void probe_fast_move(const double target[5], int* status);
void probe_rapid_move(const double target[5], int* status);
void probe_feed_unarmed_move(const double target[5], int* status);
// Approach, touch (the contact into `contact` when given) and, with
// clearing_flag 1, back off; no contact is status 231.
void measuring_move(const double target[5], double* contact, int application, int clearing_flag,
                    int* status);
// measuring_move that touches again until two touches agree within P151.
void probe_repeat_move(const double target[5], double* contact, int application,
                       int clearing_flag, int* status);
void clearing_move(const double start[5], int* status, int application);
void probe_release_move(const double target[5], int application, int* status);
int probe_stuck_dialog();
int jog_probe_stuck_prompt();

// The radial contour step that application 1 backs off by (radial digitizing
// owns it; 0 until set).
extern double radial_contour_step;

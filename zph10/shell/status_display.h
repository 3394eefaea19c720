// Status display: the upper part of the screen while the control waits for
// keys: the status window (job, tool, feed, spindle), the operator window's
// lines decoded from the card's stop code and on-line bits, and the spindle
// speed and feedrate measured from the card.
#pragma once

#include <cstdint>

// action 2 full redraw, 4 update; stop_code (may be null) receives the
// card's current stop code.
void status_display(int action, int *stop_code);
// 0 off, 1 on, 2 lay out and draw everything, 4 update changed fields.
void statwin_update(int action);
bool statwin_is_shown();
// Stall detection as start-up set it (1 on); the status window warns when off.
extern int stall_detection_enabled;

// Spindle speed (rpm) and path feedrate measured from encoder counts and the
// card's 16-bit time stamp. action 2 resets, 4 samples; the feedrate also
// takes 5 (read). Both return the averaged value.
long statwin_measure_spindle_speed(int action);
double statwin_measure_feedrate(int action);

// One raw sample for the measurements (tests feed these directly): the
// encoder count change and the time-stamp values as the card gives them.
// Returns false when the sample was skipped (no time change, no encoder
// resolution).
bool spindle_speed_sample(int32_t count_change, uint16_t last_stamp, uint16_t stamp,
                          double counts_per_rev, long *rpm);
bool feedrate_sample(const double *unit_changes, int axes, uint16_t last_stamp, uint16_t stamp,
                     double *per_minute);

// Status display: the upper part of the screen while the control waits for
// keys: the status window (job, tool, feed, spindle, coolant, feed hold,
// program number, part count and time, jog mode), the operator window's
// lines decoded from the card's status and the PLC, the spindle speed and
// feedrate measured from the card, and the hold of a job until the spindle is
// up to speed.
#pragma once

#include <cstdint>

// action 2 full redraw, 4 update; stop_code (may be null) receives the
// card's current stop code.
void status_display(int action, int* stop_code);
// Milliseconds until the next update of the displays is due (0 when due).
int status_display_due_in_ms();
// 0 off, 1 on, 2 lay out and draw everything, 4 update changed fields.
void statwin_update(int action);
bool statwin_is_shown();
// Stall detection as start-up set it (1 on); the status window warns when off.
extern int stall_detection_enabled;
// Percent complete of a digitizing run and the ms_clock value at which the
// current run started; the status window shows both while such a run goes on.
extern double percent_complete;
extern int32_t run_start_ms;

// Gauge from 0 to 200 percent at (x, y) of the current viewport.
void statwin_draw_percent_bar(int x, int y, int width, int percent);
// Width of the widest translated label (null entries skipped).
int statwin_max_label_width(const char* k1, const char* k2, const char* k3, const char* k4);
// Time since start_ms as "%3d:%2.2d:%2.2d " when the whole second changed
// since the last call or when force is 2.
void statwin_draw_run_time(int x, int y, uint32_t start_ms, int force);
// The run-time text of a number of seconds.
void statwin_format_run_time(uint32_t seconds, char* out, int size);
// Holds a running job while the spindle comes up to speed, or scales the
// feed override by the spindle speed reached (machine parameter 78).
void statwin_check_spindle_at_speed();
// Card function 5 while the card holds the feed, else 4.
void statwin_toggle_hold();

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
                          double counts_per_rev, long* rpm);
bool feedrate_sample(const double* unit_changes, int axes, uint16_t last_stamp, uint16_t stamp,
                     double* per_minute);

// The PID configuration screen: the servo gains of the five axes, the live
// servo values, the collection settings and the PID test program, and the
// way to the servo tools (gains editor, program editor, data collection,
// automatic tuning, drag factor test, data plot). The configuration menu's
// F4 opens it.
#pragma once

// The screen; returns when the operator leaves it.
void pid_config_menu();
// 4 fills, lays out and titles the table and keeps its image; 9 edits it.
void pid_gains_table(int action);
void pid_program_table(int action);
// One 555 line in the message log per gain that the edited table changes.
void log_pid_changes();
// The collection line editor and the collection run: 1 when data was
// captured.
int collection_settings_entry();
// The settings of a capture in progress (axis letter, density, type) in the
// collection line's fields.
void pid_draw_capture_settings(char axis, int density, int type);
// The control-wide acceleration time after the gains were saved.
void recompute_max_accel_time();
// Stops the card (function 2) and waits until it reports a state, bounded;
// false when the operator left the wait with Esc.
bool pid_wait_card_stopped();

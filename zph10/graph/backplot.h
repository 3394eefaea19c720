// The run-time backplot: while a job runs, a grey picture of the whole
// program (drawn by the graphing engine before the run, kept for the next run
// of the same job) with a tool marker that follows the machine.
#pragma once

// The run setting that shows the backplot around a job run, and whether it
// is on display now.
extern short runtime_backplot;
extern short backplot_active;

void backplot_screen(int suppress_move_messages, int search_mode, int view);
void backplot_exit(int keep);
// A negative code for a key it used (Alt+D -11, F7 -7, F8 -8, F9 -9), else the key.
int backplot_handle_key(int key);
// 2 layout, 4 update: the readout of the machine position and the marker.
void backplot_position_readout(int action);
void backplot_message_lines(int action, const char* line1, const char* line2);
void backplot_show_current_line(const char* text, int line_number);
// The spindle symbol of the Z bar from top to bottom: a white box whose
// lowest part carries pairs of diagonal stripes; each call moves them on by
// the phase, down while the spindle turns with M3 and up with M4.
void backplot_spindle_bar(int top, int bottom, int spindle_code);
// Frees the kept picture (the control's exit).
void backplot_free_picture();

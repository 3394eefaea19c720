// The tool offset library: the H and D offsets of the 201 offset slots, ten
// a page, with tool length measurement against a Z reference, by the
// touch-off device or the probe, and in a batch through the tool changer.
#pragma once

constexpr int BATCH_MAX = 100;

// The screen (run menu, tool setup).
void offset_library_menu();
// Page handler of the cell editor: 2 build, 4 store, 100 / 101 scroll.
void offset_library_page(int action, int rows, int* status);
void offset_row_fill(int row, int number, const float* h, const float* d);
void offset_row_read(int row, int number, float* h, float* d);

// Puts tool T into the spindle with M6 as a one-block job: 0 done, -1
// refused or failed.
int change_tool(int tool);
// Runs one machine function (M code, with the tool for M6) as a one-block
// job; 0 when the job ended normally, -1 when its end failed, else the
// status that failed its start or its M code.
int run_machine_function(int m_code, int tool);
void move_to_tool_change_position(int* status);
void z_return_move();
void auto_detect_prompt(int* status);
// Asks for a tool number (input mask, preset shown when above 0) and, on
// cycle start, puts that tool into the spindle through the changer.
void ask_tool_change(const char* mask, int preset);

// The batch list: offset numbers 1..200, single or ranges in either
// direction, separated by commas or blanks; the count (at most BATCH_MAX),
// or -1 when the list is refused whole.
int parse_batch_list(const char* text, int out[BATCH_MAX]);
// A measured length from the machine Z and the reference (P71 taken off
// when bit value 1 of P43 is set).
double measured_length(double machine_z, double reference);
// The adjustment keys' texts for a step ("+.001" / "-.001").
void offset_step_captions(double step, char* plus, char* minus, int size);

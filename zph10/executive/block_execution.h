// Block execution: applies a parsed block to the parse channel's modal state
// and turns it into queued work (modal changes, card commands, dwells and
// motion segments).
#pragma once

// What block execution asks of the screens above it, installed by them at
// start-up; a null entry acts as if the operator cancelled (ask, confirm) or
// shows nothing (refuse, status_window).
struct block_operator_hooks {
    // Shows the prompt lines of an INPUT block and reads the operator's
    // answer into `answer` (size bytes); false when Esc was pressed.
    bool (*ask)(const char* prompt, char* answer, int size);
    // Shows why an answer was refused, for two seconds.
    void (*refuse)(const char* text);
    // Shows the resume prompt until cycle start (true) or Esc (false).
    bool (*confirm)();
    // The operator status window (action 11 shows a message).
    void (*status_window)(int action, const char* text);
};
extern block_operator_hooks block_operator;

// Applies the current parse_block of the current channel (PARSE_PHASE).
// Status 0, -1 when an INPUT is cancelled or its value refused, 18 for an
// unsupported motion code, 19 or 30 for a refused block, else the status of
// the first step that failed.
void execute_block(int* status);
// The block's end point: axis words (added to the reached position in G91),
// the reached position for the axes not given.
void block_target(double target[5]);
// In G91 the M-axis values of the block become absolute.
void absolutize_m_axes();
// A G4 with X and no P dwells for X, as written in the program.
void dwell_x_as_p();
// A rapid from the channel's reached position to `target` in one to three
// legs, so that a tool going down moves over the part first and a tool going
// up leaves it first. only_z goes with each leg.
void rapid_in_legs(const double target[5], int only_z, int* status);

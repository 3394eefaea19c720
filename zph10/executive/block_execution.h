// Block execution: applies a parsed block to the parse channel's modal state
// and turns it into queued work (modal changes, card commands, dwells and
// motion segments).
#pragma once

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

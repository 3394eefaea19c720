// The current state: what the executive knows of the machine as it is, read
// from the card and from the ops the card has passed, and the axis positions
// every screen shows.
#pragma once

#include <cstdint>

struct ipmodal;

extern double machine_position[5];
extern double part_position[5];
extern int32_t axis_counts[5];
// Largest and smallest following error seen per axis (servo display).
extern int16_t following_error_max[5];
extern int16_t following_error_min[5];

// Copies the card's status and information blocks into current_state_info
// (actual machine only; nothing is read while no card window is open).
void ucs_read_card_state();
// Stores the low 24 bits of the card's sequence (the line it executes).
void ucs_set_card_sequence(int32_t value);
// Applies the ops of post_exec_queue that the card has passed (its sync op
// id) to the current state.
void ucs_apply_executed_ops();
// Encoder counts of the five axes (0 for absent ones); reads the card first
// unless the background pass just did.
void get_axis_counts(int32_t out[5]);
// Refreshes axis_counts and machine_position; request 21 also part_position,
// 22 machine positions only.
void update_positions(int request);
// The machine position of an axis with the card stopped for the reading.
void read_axis_position(double* out, int axis, int* status);
// Part coordinates of a machine position: offsets of `modal` taken off and
// its work rotation undone for X/Y when both are present.
void machine_to_part(const double* in, double* out, int dimensions, const ipmodal* modal);
// Machine position of a part position, with the master modal record.
void part_to_machine(const double* in, double* out, int dimensions);
// The work rotation alone (a direction, not a position).
void part_to_machine_vector(const double* in, double* out, int dimensions);
// Where a jog of `axis` in `direction` ends: the soft limit when the axis has
// valid limits, else parameter 16 units from the position (exec_info's when
// none is given).
double jog_target(const double* position, int axis, int direction);
// Waits until all motion sent so far has stopped; with refresh set the
// execution positions are taken from the card afterwards. Status 12 when the
// card stopped on a probe trip.
void wait_motion_stop(int refresh, int* status);

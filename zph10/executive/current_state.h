// The current state: what the executive knows of the machine as it is, read
// from the card, and the axis positions every screen shows.
#pragma once

#include <cstdint>

struct ipmodal;

extern double machine_position[5];
extern double part_position[5];
extern int32_t axis_counts[5];

// Copies the card's status and information blocks into current_state_info
// (actual machine only; nothing is read while no card window is open).
void ucs_read_card_state();
// Refreshes machine_position from the card's counts; request 21 also
// part_position, 22 machine positions only.
void update_positions(int request);
// Part coordinates of a machine position: offsets of `modal` taken off and
// its work rotation undone for X/Y when both are present.
void machine_to_part(const double* in, double* out, int dimensions, const ipmodal* modal);

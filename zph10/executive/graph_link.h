// What the executive hands to graphing in the simulation environment: the
// card commands of a simulated run and the machine state a simulation starts
// from. The receivers are entries of the executive's port record.
#pragma once

#include <cstdint>

// Set while graphing wants the commands after the deceleration look-ahead
// (end-speed factors, stop bits, merged moves) rather than as sent.
extern int graph_lookahead_wanted;
// Simulated machine positions and encoder counts kept by graphing; a
// simulated execution starts from them.
extern double graph_sim_position[5];
extern int32_t graph_sim_counts[5];

// One simulated card command through the port's graph_simulate_command.
void graph_simulate_command(const uint8_t* command, int block_number, int* status);

// A graphing op the card has passed, through the port's graph_event.
void graph_apply_event(int op_type, int value);

// What the executive hands to graphing in the simulation environment: the
// card commands of a simulated run and the machine state a simulation starts
// from. Graphing (or a tool such as jobsim) installs the receiver.
#pragma once

#include <cstdint>

// Set while graphing wants the commands after the deceleration look-ahead
// (end-speed factors, stop bits, merged moves) rather than as sent.
extern int graph_lookahead_wanted;
// Simulated machine positions and encoder counts kept by graphing; a
// simulated execution starts from them.
extern double graph_sim_position[5];
extern int32_t graph_sim_counts[5];

// Graphing's stand-in for the card: takes each command with the block number
// of its op; status 3 when the operator stopped graphing. Null: the command
// is taken and dropped.
extern void (*graph_simulate_command_hook)(const uint8_t* command, int block_number, int* status);
// One simulated card command through the hook.
void graph_simulate_command(const uint8_t* command, int block_number, int* status);

// A graphing op the card has passed (graph event 9: 0 tool position, 1 status
// line; graph colour 14), applied in the simulation environment.
using graph_event_sink = void (*)(int op_type, int value);
void graph_set_event_sink(graph_event_sink sink);
void graph_apply_event(int op_type, int value);

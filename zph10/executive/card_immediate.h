// Card commands sent at once during the execution phase.
#pragma once

#include <cstdint>

// Stamps the command with the op id and line of the execution and passes it
// to the card's command ring. The deceleration look-ahead joins here when it
// is built; until then the command goes straight to the ring (status 302
// when the ring is full, as the ring reports).
void send_card_command(uint8_t* command, int* status);

// Graphing's stand-in for the card in the simulation environment: takes each
// command with the block number of its op (null: the command is dropped).
extern void (*graph_simulate_command_hook)(const uint8_t* command, int block_number, int* status);

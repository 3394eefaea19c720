// Deceleration look-ahead: every card command of a run passes through a ring
// of 600 entries on its way to the card (or to graphing). Vector moves wait
// there until a command that stops the motion arrives; meanwhile each move
// limits the end speed of the one before it, and a backward pass lowers
// earlier end speeds when a later corner needs it. An entry that leaves the
// ring carries its end-speed factor.
#pragma once

#include <cstdint>

constexpr int DECEL_FACTOR_MIN = 500;
constexpr int DECEL_FACTOR_MAX = 32767;
// Within this time two short rapid moves along one axis become one entry.
constexpr int DECEL_MERGE_WINDOW_MS = 50;
// The smallest factor the backward pass applies: (500 / 32767) squared.
constexpr double DECEL_MIN_SQUARED_FACTOR = 0.0002328448551;
// Flag byte (11) of a vector move.
constexpr uint8_t VECTOR_STOP_BIT = 8;
constexpr uint8_t VECTOR_NO_RATE = 0x30;
constexpr uint8_t BLEND_RAPID = 0xC2;
constexpr uint8_t BLEND_THREADING = 0x20;

// Empties the ring and takes the axis limits from the configuration.
void decel_init();
// Accepts one 32-byte command; status 0, or the failure of the send that a
// full ring forces.
void decel_lookahead(uint8_t* command, int block_number, int* status);
// Sends every released entry; status may be null.
void decel_flush(int* status);
// Sends the oldest entry (status 302 leaves it at the head).
void decel_send_head_entry(int* status);
// Lowers the end speeds from entry `index` back toward the release point.
void decel_backward_pass(int index, double squared_factor);
// True while the ring holds no entry.
bool decel_ring_empty();

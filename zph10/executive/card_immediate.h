// The door through which a running job talks to the motion card: commands
// stamped and passed through the look-ahead, the waits for program and block
// stops, and the run-time keys read while the machine moves.
#pragma once

#include <cstdint>

#include "zph10/executive/graph_link.h"

// One background pass through the executive port's background_pass (a
// headless pass that follows the card when unset). The status is the card's
// state while the card is stopped or faulted; a card that runs, waits or
// dwells reports 0.
void exec_background_pass(int mode, int* status);
// True for card states in which the card is still working through its
// sequence (running, waiting for an input or the operator, dwelling).
bool card_state_running(int card_state);

// Stamps line and op id, then the look-ahead takes the command (graphing in
// the simulation environment). Retries while the ring is full; 3 on a cancel.
void send_card_command(uint8_t* command, int* status);
// Program stop (0), optional stop (1) or block stop (0xFE): waits until the
// card has finished the motion.
void mfunc_wait(int mfunc_wait_type, int* status);
constexpr int MFUNC_BLOCK_STOP = 0xFE;

bool cycle_start_pressed();
bool feed_hold_active();
bool job_cancel_requested();
// Key handling while the machine moves: 0 go on, 3 cancel, or the status of
// the background pass.
void run_keys_check(int mode, int* status);
// The feed override percent; holds the feed below parameter 146 percent and
// releases it above.
int feed_override_limit_check();
int feed_override_limit_reset();
// send_card_command as the card link's sender of job commands (the card's
// port record).
struct card_ports;
void card_immediate_card_ports(card_ports& ports);

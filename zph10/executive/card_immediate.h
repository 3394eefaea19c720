// The door through which a running job talks to the motion card: commands
// stamped and passed through the look-ahead, the waits for program and block
// stops, and the run-time keys read while the machine moves.
#pragma once

#include <cstdint>

#include "zph10/executive/graph_link.h"

// What the waits need of the screens and the key queue. The shell installs
// them at start-up; unset entries fall back to a headless default (no keys,
// a pass that follows the card).
struct TRunKeyLink {
    // One background pass (do_background_tasks); status may be null.
    void (*background_pass)(int mode, int* status) = nullptr;
    // The next key without waiting, 0 when none (get_key_nowait).
    int (*get_key_nowait)() = nullptr;
    // True when the key waits in the key queue.
    bool (*key_waiting)(int key) = nullptr;
    // The run-time backplot screen's key handler while it is shown: a
    // negative result when it used the key.
    int (*backplot_key)(int key) = nullptr;
    // The run keys that act on screens: readout and listing requests, the
    // servo and PLC displays, hot keys and aux keys, jogging, handwheels, the
    // editor, the backplot and the run soft keys (after F3..F6 changed them).
    void (*screen_key)(int key, int* status) = nullptr;
    // Keyboard jog mode is on.
    bool (*keyboard_jog_on)() = nullptr;
    // A request to the position readout (4 refresh).
    void (*dro_request)(int request) = nullptr;
};
TRunKeyLink& run_key_link();

// One background pass through the installed link. The status is the card's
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
// Installs send_card_command as the card link's sender of job commands.
void card_immediate_install();

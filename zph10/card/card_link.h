// Services of other units that the card link calls, behind one named function
// each. Start-up and the executive install the real ones; the defaults keep
// the link usable on its own (tools, tests).
#pragma once

#include <cstdint>

// Runs on every round of a busy wait of the card link (mailbox, locks, ring,
// loader). Tests step a simulated card on a virtual clock here.
using card_wait_hook = void (*)();
void card_set_wait_hook(card_wait_hook hook);
void card_wait_round();

// Operator cancel while the control waits: an Esc in the key queue or the
// console cancel flag. Default: the console cancel flag (byte 977, value 2).
using card_cancel_fn = bool (*)();
void card_set_cancel_check(card_cancel_fn fn);
bool card_cancel_requested();

// One background pass in mode 0 and whether one is running. Default: none.
using card_background_fn = int (*)();
using card_in_background_fn = bool (*)();
void card_set_background_pass(card_background_fn pass, card_in_background_fn running);
int card_background_pass();
bool card_in_background_pass();

// Operator message for ms milliseconds (0 keeps it, negative removes it); the
// text is translated first. Default: standard output.
using card_show_fn = void (*)(const char* text, int ms);
void card_set_show_message(card_show_fn fn);
void card_show_message(const char* text, int ms);

// Executive services the card records need (job-execution Parts). Defaults
// send straight through the ring and read presence from the configuration.
struct TCardExecLink {
    // queue_card_command: at once while a job runs, else behind pending motion.
    void (*queue_card_command)(uint8_t* command, int* status);
    // send_card_command: stamps line and op id and sends at once.
    void (*send_card_command)(uint8_t* command, int* status);
    // Limit position of an axis for the machine setup (end 0 or 1); 0 while
    // the axis is not homed.
    double (*axis_setup_position)(int end, int axis);
    // The enable mask of the master modal record, and its change.
    uint32_t (*enable_mask)();
    void (*set_enable_mask)(uint32_t mask);
    bool (*exec_mode_flag)();
    // The current-state job that restores the enable mask.
    void (*restore_enable_mask)();
    // True while a laser calibration run is in progress.
    bool (*laser_run_active)();
    // Data capture: the handwheels off and job processing started for the
    // capture program (status out), and the handwheels back afterwards.
    void (*capture_begin)(int* status);
    void (*capture_end)();
    // The executive's job-state flag cleared, and its deceleration look-ahead
    // sent (status 302 while the ring is full).
    void (*clear_job_state)();
    void (*decel_flush)(int* status);
    // The collection settings drawn while the card collects.
    void (*show_capture_settings)(char axis, int density, int type);
};
TCardExecLink& card_exec_link();

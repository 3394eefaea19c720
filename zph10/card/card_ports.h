// The card layer's one way up: what the card link calls in the executive and the shell.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

#include <cstdint>

#include "zph10/card/spindle_output.h" // spindle_exec_state_t

struct card_ports {
    // Runs on every round of a busy wait of the card link (mailbox, locks,
    // ring, loader). Tests step a simulated card on a virtual clock here.
    void (*wait_round)() = nullptr;
    // Operator cancel while the control waits: an Esc in the key queue or the
    // console cancel flag. Unset: the console cancel flag (byte 977, value 2).
    bool (*cancel_requested)() = nullptr;
    // One background pass in mode 0, and whether one is running. Unset: none.
    int (*background_pass)() = nullptr;
    bool (*in_background_pass)() = nullptr;
    // Operator message for ms milliseconds (0 keeps it, negative removes it);
    // the text comes translated. Unset: standard output.
    void (*show_message)(const char* text, int ms) = nullptr;

    // queue_card_command: at once while a job runs, else behind pending
    // motion. Unset: straight through the ring.
    void (*queue_card_command)(uint8_t* command, int* status) = nullptr;
    // send_card_command: stamps line and op id and sends at once. Unset:
    // straight through the ring.
    void (*send_card_command)(uint8_t* command, int* status) = nullptr;
    // Limit position of an axis for the machine setup (end 0 or 1); 0 while
    // the axis is not homed. Unset: 0.
    double (*axis_setup_position)(int end, int axis) = nullptr;
    // The enable mask of the master modal record, and its change. Unset: a
    // mask kept by the card layer, 7 at start.
    uint32_t (*enable_mask)() = nullptr;
    void (*set_enable_mask)(uint32_t mask) = nullptr;
    bool (*exec_mode_flag)() = nullptr;
    // The current-state job that restores the enable mask. Unset: the mask
    // goes to the card at once.
    void (*restore_enable_mask)() = nullptr;
    // True while a laser calibration run is in progress.
    bool (*laser_run_active)() = nullptr;

    // The spindle inputs of the executive's current state for the PC-computed
    // spindle output; false or unset: the spindle reads as off.
    bool (*spindle_read_state)(spindle_exec_state_t* state) = nullptr;
    // The executive's current spindle speed set (the serial drive's range).
    void (*spindle_set_current_speed)(double speed) = nullptr;

    // Data capture: the handwheels off and job processing started for the
    // capture program (status out), and the handwheels back afterwards.
    // Unset: status 0, nothing.
    void (*capture_begin)(int* status) = nullptr;
    void (*capture_end)() = nullptr;
    // The executive's job-state flag cleared, and its deceleration look-ahead
    // sent (status 302 while the ring is full). Unset: nothing, status 0.
    void (*clear_job_state)() = nullptr;
    void (*decel_flush)(int* status) = nullptr;
    // The collection settings drawn while the card collects. Unset: nothing.
    void (*show_capture_settings)(char axis, int density, int type) = nullptr;
};

// Replaces the whole record; unset entries take the defaults above.
void install_card_ports(const card_ports& ports);
// The record in use, every entry set (the defaults filled in).
const card_ports& installed_card_ports();

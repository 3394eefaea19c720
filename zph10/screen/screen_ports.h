// The screen toolkit's one way up: console inputs, higher screens' keys, location lists.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

#include <string>
#include <vector>

#include <cstdint>

struct screen_ports {
    // ---- the key wait: card, console and background pass ----
    // Unset entries read as "nothing there"; without a background pass the
    // wait pumps the toolkit's events itself.
    int (*console_uses_key_byte)() = nullptr; // first flag column of the console row
    int (*read_console_key)() = nullptr;      // the console's key byte
    int (*read_console_flags)() = nullptr;    // the console's flag byte
    // Run state, card state, servo-on flags and PLC bit 77 packed into one
    // value; any change counts as activity.
    uint64_t (*activity_snapshot)() = nullptr;
    int (*control_activity)() = nullptr; // 1 or 2 while a job or MDI block runs
    bool (*machine_moving)() = nullptr;  // the card runs a move, a dwell or a hold
    void (*background_pass)(int mode, int* status) = nullptr;

    // ---- keys owned by higher screens; unset, no key is one ----
    // The idle hot keys of the setup screens.
    bool (*is_hot_key)(int key) = nullptr;
    // One of the two aux keys (561 to 572) that stay enabled while
    // aux_key_lock is set.
    bool (*aux_key_stays_enabled)(int key) = nullptr;

    // ---- the cell-table editor; unset entries do nothing ----
    // Offers a key to the idle hot keys; a key they use becomes 0.
    void (*table_hot_keys)(int* key) = nullptr;
    // The paging handlers of the tool library (kind 6), offset library (7,
    // 10, 11) and compensation table (14): direction 100 up, 101 down; moved
    // set when the view scrolled.
    void (*table_page)(int kind, int direction, int rows, int* moved) = nullptr;
    // The row a screen's table remembers (0: none).
    int (*table_remembered_row)(int kind) = nullptr;
    // The offset library's measuring column (0 none) and its axis flag.
    int (*table_measuring_column)() = nullptr;
    bool (*table_measuring_axis_flag)() = nullptr;
    // The control's homing kind (screen kind 15 keeps column 0 when it is 2).
    int (*table_homing_kind)() = nullptr;
    // An input field over a cell has closed: the screen draws again what
    // the field covered beside its cells (its pictures).
    void (*table_field_closed)(int kind) = nullptr;

    // ---- the location chooser: the loaded location lists (history,
    // default, static) of the job-file layer ----
    const char* (*location_default_current)() = nullptr;
    void (*location_static_rewind)() = nullptr;
    const char* (*location_static_current)() = nullptr;
    bool (*location_static_next)() = nullptr;
    void (*location_history_rewind)() = nullptr;
    const char* (*location_history_current)() = nullptr;
    bool (*location_history_next)() = nullptr;
    void (*location_history_delete)() = nullptr;
    int (*location_history_add)(const char* path) = nullptr;
    void (*location_history_save)() = nullptr;
    int (*location_default_set)(const char* path) = nullptr;
    void (*location_default_save)() = nullptr;

    // ---- drawing and blanking ----
    // After drawing: the main window copies the off-screen bitmap.
    void (*repaint)() = nullptr;
    // The blank delay (configuration, ms; 0 or less never), the console's
    // own-display flag and the card function sender of the screen blanking.
    int (*blank_delay_ms)() = nullptr;
    int (*console_has_display)() = nullptr;
    void (*send_card_function)(int fn) = nullptr;
    // Runs one screen saver command (the control installs
    // screen_blank_run_command); unset, no command runs.
    void (*run_blank_command)(const std::vector<std::string>& argv) = nullptr;
};

// Replaces the whole record.
void install_screen_ports(const screen_ports& ports);
const screen_ports& installed_screen_ports();

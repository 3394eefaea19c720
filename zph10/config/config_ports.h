// The setup screens' one way up: the shell's lower displays, aux keys and status window.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct config_ports {
    // The PLC I/O display: on?, 0 close / 1 open, the snapshot hot key.
    bool (*plc_io_display_on)() = nullptr;
    void (*plc_io_display)(int mode) = nullptr;
    void (*plc_io_snapshot_request)() = nullptr;
    // The servo diagnostic display: on?, 0 close / 1 open, error reset.
    bool (*pid_display_on)() = nullptr;
    void (*pid_display)(int mode) = nullptr;
    void (*pid_display_reset_request)() = nullptr;
    // The console aux keys: replay a queued key code, rebuild from the parameters.
    void (*aux_key_replay)(int code) = nullptr;
    void (*aux_keys_init)() = nullptr;
    // The operator status window and the status display redrawn; hidden
    // while a screen uses the whole work area, and shown again.
    void (*status_redraw)() = nullptr;
    void (*hide_status_windows)() = nullptr;
    void (*restore_status_windows)() = nullptr;
    // The waterjet input read once and acted on (after a parameter change).
    void (*waterjet_input_poll)() = nullptr;
};

void install_config_ports(const config_ports& ports);
const config_ports& installed_config_ports();

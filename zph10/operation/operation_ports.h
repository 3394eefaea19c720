// Manual operation's one way up: the shell's windows, hot keys, background pass, aux keys.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct operation_ports {
    // Operator status window (10 clear, 11 status message ...).
    void (*op_window)(int action, const char* text) = nullptr;
    // Status window: 2 full draw, 4 update.
    void (*statwin_update)(int action) = nullptr;
    // The idle screens' hot keys (state 28 or 29); clears a key it used.
    void (*idle_hot_keys)(int* key, int state, int* redraw) = nullptr;
    // One background pass (do_background_tasks).
    void (*background_pass)(int mode, int* status) = nullptr;
    // The PLC diagnostic display of the main screen is open.
    bool (*plc_io_display_on)() = nullptr;
    // The run-time backplot screen is up, and its own readout (2 lay out, 4 update).
    bool (*backplot_active)() = nullptr;
    void (*backplot_position_readout)(int action) = nullptr;
    // The waterjet input is active (kept by the background pass).
    bool (*waterjet_active)() = nullptr;
    // Feed hold of the job run (space in jog mode).
    void (*feed_hold)() = nullptr;
    // Console aux keys: poll the inputs, run the press action of key i (0-based).
    void (*aux_keys_poll)() = nullptr;
    void (*aux_key_press)(int index) = nullptr;
    // The override keys of the idle screens; false when the key is not one.
    bool (*override_keys)(int key, int* redraw) = nullptr;
};

void install_operation_ports(const operation_ports& ports);
const operation_ports& installed_operation_ports();

// Operation's own entries of the setup layer's port record: the axes the
// handwheels hide from the readout.
struct setup_ports;
void operation_setup_ports(setup_ports& ports);

// Calls through the services; each does nothing when its entry is unset.
void oper_op_window(int action, const char* text);
void oper_statwin_update(int action);
void oper_background_pass(int mode, int* status);

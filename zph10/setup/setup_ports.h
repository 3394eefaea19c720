// The setup layer's one way up: the executive's axes, state and leadscrews, the handwheels.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

struct setup_ports {
    // Whether the axis's pairing hides it from the readout. Unset: hides none.
    int (*axis_secondary)(int axis) = nullptr;
    // 1 for a hand-driven axis not to be shown on the readout. Unset: none.
    int (*axis_handwheel_hidden)(int axis) = nullptr;

    // The units-of-measure conversion (each unset entry is skipped):
    // multiply by g the lengths of the current-state modal record (local and
    // tool length offsets, work origins) when that record exists.
    void (*convert_current_state)(double g) = nullptr;
    // Copy the current state back into the job and work-coordinate records
    // before they are written; false when there is no current state yet.
    bool (*save_current_state)() = nullptr;
    bool (*save_wcs_table)() = nullptr;
    void (*jsearch_reset)() = nullptr;
    // Slaved axes keep their pitch.
    bool (*axis_is_slave)(int axis) = nullptr;
    // Divide by g the per-length value of the axis's lead_screw_info record.
    void (*convert_lead_screw)(int axis, double g) = nullptr;

    // Where the setup files' reports go (kind is a setup_report_kind, the
    // text translated). Unset: standard output.
    void (*report)(int kind, const char* text) = nullptr;
    // A setup file (its name) that could not be used: its
    // setup_file_problem and the setup_fault_effect. Unset: nothing.
    void (*file_fault)(const char* name, int problem, int effect) = nullptr;
};

// Replaces the whole record.
void install_setup_ports(const setup_ports& ports);
const setup_ports& installed_setup_ports();

// Rescales everything stored in the old units after the machine units of
// measure changed, and writes every setup file again.
#pragma once

// The executive's share of the conversion: its records are converted through
// these hooks, installed by the executive at start-up. A hook left null is
// skipped.
struct units_change_executive {
    // Multiply by g the per-axis lists of the current-state modal record and
    // its 18 work-offset sets, for every axis that is not rotary.
    void (*convert_modal_records)(double g);
    void (*jsearch_reset)();
    void (*jpm_save_current_state)();
    void (*jpm_save_wcs_table)();
    // Slaved axes keep their pitch.
    bool (*axis_is_slave)(int axis);
    // Divide by g the per-length value of the axis's lead_screw_info record.
    void (*convert_lead_screw)(int axis, double g);
};
void set_units_change_executive(const units_change_executive& hooks);

// dir: the directory every setup file is written into.
void convert_setup_units(const char* dir);

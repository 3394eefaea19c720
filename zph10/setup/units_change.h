// Rescales everything stored in the old units after the machine units of
// measure changed, and writes every setup file again.
#pragma once

// Executive services the conversion needs (the current state, job search,
// paired axes, leadscrew tables); the executive installs them at start-up. A
// hook left null is skipped.
struct units_change_executive {
    // Multiply by g the lengths of the current-state modal record (local and
    // tool length offsets, work origins) when that record exists.
    void (*convert_current_state)(double g);
    // Copy the current state back into the job and work-coordinate records
    // before they are written; false when there is no current state yet.
    bool (*save_current_state)();
    bool (*save_wcs_table)();
    void (*jsearch_reset)();
    // Slaved axes keep their pitch.
    bool (*axis_is_slave)(int axis);
    // Divide by g the per-length value of the axis's lead_screw_info record.
    void (*convert_lead_screw)(int axis, double g);
};
void set_units_change_executive(const units_change_executive& hooks);

// dir: the directory every setup file is written into.
void convert_setup_units(const char* dir);

// The executive's reads of the machine configuration and job data, in one
// place: machine parameters, unit codes, and the job, work-coordinate and
// tool records of the setup files.
#pragma once

#include "zph10/setup/machine_params.h" // machine_param, machine_param_int

// The machine's default units of measure (20 inch, 21 millimetre).
int machine_default_units();
// The readout units code of the control configuration.
int machine_readout_units();

// Configuration record fields by position, for the per-axis system
// variables; false when the field does not exist.
bool axis_config_value(int axis, int field, double* value); // field 200..231
bool control_config_value(int field, double* value);        // field 25000..25008

// Work-coordinate data: the rotation angle of system 1..18 in radians.
bool wcs_rotation_radians(int wcs, double* radians);
bool wcs_set_rotation_radians(int wcs, double radians);
// Marks the work-coordinate data changed (saved at the end of the job).
void wcs_mark_changed();
// G22 stored stroke limit: index 0..4 axes, 5..7 I, J, K.
bool wcs_set_stroke_limit(int index, double value);
// Soft travel limit of an axis: side 0 lower, 1 upper.
bool wcs_travel_limit(int side, int axis, double* value);
// Tool library: the length offset (H table) and the diameter offset (D
// table) of offset number 0..200; in the simulation environment the value the
// simulated program set itself, where it set one.
bool tool_length_offset_value(int number, double* value);
bool tool_diameter_offset_value(int number, double* value);
// An offset a program sets (G10 D or H, the offset system variables), as the
// table holds it (single precision): on the machine stored in the tool
// library and marked for saving; in the simulation environment kept for the
// simulated run only. False for a number outside 0..200.
bool set_program_offset(bool diameter, int number, double value);
// Homed flag of axis 0..4 as homing and M26 leave it in the job data.
int axis_homed_flag(int axis);
// Reference-position set flag and reference position of axis 0..4 in the
// job data (0 for any other axis).
int axis_reference_set(int axis);
double axis_reference_position(int axis);
// The tool in the spindle from the job data; -1 when unknown.
int job_tool_in_spindle();
// A tool put in the spindle outside a job (the changer's initialisation or
// reset, the tool library): the job data keeps it and the current modal
// state takes it, so the status shows it at once. 255 is no tool.
void set_job_tool_in_spindle(int tool);

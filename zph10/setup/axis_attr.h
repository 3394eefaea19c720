// Answers about the five axes (present, driven, rotary ...) and the unit
// factors between inch and millimetre, computed from the configuration.
#pragma once

int axis_is_driven(int axis);
int axis_is_present(int axis);
// Bit `axis` set for each present axis of the five, the configuration read
// once for all of them.
unsigned present_axes_mask();
int axis_is_rotary(int axis);
int axis_is_tilt_axis(int axis);
int axis_no_angle_format(int axis);
// Whether the readout shows the axis; pairing and handwheels hide some through
// the setup port record.
int axis_shown_on_dro(int axis);
void copy_axis_vector(double dest[5], const double src[5]);
void clear_axis_vector(double v[5]);
double units_factor(int from, int to);
double default_to_machine_units_factor();
double machine_to_default_units_factor();
double convert_temperature(double value, int from, int to);
void get_axis_unit_scales(double counts_per_unit[5], double unit_factor[5]);
// The axis flags parameter (91 + axis, 166 for axis 4), integer part.
int axis_flags(int axis);

// The background pass that every key wait runs: event pump, card and PLC
// polling, spindle output, motor temperatures, tool number and status display.
#pragma once

// mode 0 full pass; 1 without status display, menu hook and logic analyser;
// 2 and above also without the motor temperature model. status may be null.
void do_background_tasks(int mode, int* status);
void resync_slaved_axes();
// Masters of axis 3 and axis 4 described by machine parameter 64 (rounded);
// -1 where the axis is no slave.
void slaved_axis_masters(int p64, int masters[2]);
// 1 while the waterjet input is active (the readout shows a symbol).
extern int waterjet_active;
void waterjet_input_poll();
void set_bit_in_array(unsigned char* bytes, int n, int on);
// The control's home directory for the services of the pass.
void background_set_home_dir(const char* dir);
// The executive's waits get the key queue, this pass and the screens'
// run-time keys as entries of its port record.
struct executive_ports;
void background_executive_ports(executive_ports& ports);

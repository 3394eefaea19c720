// Numbered system variables (#n): one numbering over locals, commons, work
// offsets, tool data and read-only views of configuration and state, with the
// guard that holds live reads until execution has caught up with the parse.
#pragma once

constexpr int SYSVAR_OK = 0;
constexpr int SYSVAR_UNKNOWN = 5;
constexpr int SYSVAR_LIVE = 10;
constexpr int SYSVAR_OUT_OF_RANGE = 11;
constexpr int SYSVAR_READ_ONLY = 12;

double get_system_variable(int n, int* status);
// store 1 writes; store 0 only decides the status.
void set_system_variable(int n, double value, int store, int* status);
void assign_system_variable(int n, double value, int* status);
void check_system_variable_assignable(int n, double value, int* status);
void check_live_read(int* status);
// Clears the global table #29000..#29999.
void sysvars_clear_globals();

// The spindle speed (rpm) that the status window measured last, as its
// average; #25009 reads it.
void set_measured_spindle_speed(double rpm);
double measured_spindle_speed();

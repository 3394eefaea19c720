// The motor parameter table: per axis the label, screw pitch, encoder counts,
// backlash, limit and home switch inputs, direction and leadscrew
// compensation. F9 saves and goes on, F10 saves and leaves; saving stores the
// axis records, lowers rates the card can no longer reach (and says so),
// saves the configuration, sends the machine setup and logs with 777.
#pragma once

// mode 2 builds the table into motor_menu; any other mode runs it.
void motor_parameters_table(int mode);
void log_motor_changes(const int old_direction[5], const int old_screw_comp[5]);
// counts_per_unit = encoder_counts x pitch, negative for a reversed axis.
void update_counts_per_unit(int axis);

// Checks a typed value of a column (2..9) for its range in the present
// units; the value read (the label letter for column 2).
bool motor_entry_ok(int column, const char* text, double* value);
// The column-1 text of an axis with its pairing and spindle markers; conflict
// set when the set-up cannot work.
void motor_axis_marker(int axis, char* text, int size, bool* conflict);
// Lowers the rates of an axis above what the card reaches; true when one was.
bool motor_lower_rates(int axis);

// The jog parameter table: per axis the slow and fast jog rates, the maximum
// rate, the dead-start and delta-Vmax rates and the two travel limits,
// checked against fixed limits and the card's rate limit, stored with F10
// into the axis records and the work coordinate data, saved, sent to the
// card and logged with the prefix 111.
#pragma once

// mode 2 builds the table into jog_menu; any other mode runs it.
void jog_parameters_table(int mode);
// The 111 log lines of every value that differs from the stored one.
void log_jog_changes();

// The rate the card can reach on an axis: 28,800,000 counts per minute over
// its counts per unit of travel; unbounded when the axis has no counts.
double card_rate_limit(int axis);
// The range of a column (2..8) of an axis' row; lo > hi when none is left.
void jog_column_range(int axis, int column, double* lo, double* hi);
// The acceleration time autotune.out suggests for each axis at its present
// maximum rate; false (and no suggestions) when the file is missing or a
// line of it does not read.
bool read_autotune_suggestions(double suggest_accel[5]);

// Leadscrew compensation tables: the per-axis records in memory and the
// table files zph10<axis>.tab (versions 0 to 2 read, version 2 written).
#pragma once

#include <cstdint>

struct lead_screw_info_t {
    int32_t total_entries;      // n intervals; the table has points 0..n
    double interval;            // length of one interval, machine units
    int32_t total_length;       // counts over the whole table, signed
    int32_t* forward_table;     // n + 3 entries; owns the allocation
    int32_t* backward_table;    // n + 3 entries right after the forward ones
    double entries_per_unit;    // table intervals per machine unit
    double counts_per_interval; // negative when counts fall along the axis
    int32_t counts_increase;
    double table_start; // machine position of point 0
};

extern lead_screw_info_t lead_screw_info[5];

// Largest number of intervals a table file may give; larger tables are
// refused as a format error.
constexpr int LEADSCREW_MAX_ENTRIES = 100000;

// True when the axis's compensation is switched on and its table is loaded.
bool leadscrew_table_in_use(int axis);
// The table value of point i (0..n) in the forward (direction >= 0) or
// backward table.
int32_t leadscrew_entry(int axis, int direction, int i);

// Loads the axis's table file; returns the compensation flag afterwards
// (1 loaded, 0 not).
int leadscrew_load_table(int axis);
// Loads a table file of any path (test and simulation harnesses) without
// touching any file: no configuration save, no rewrite of an old version.
int leadscrew_load_table_file(int axis, const char* path);
// Allocates the axis's table for its current total_entries (and the scratch
// value arrays); 0 when out of memory (the message is shown).
int leadscrew_alloc_table(int axis);
void leadscrew_free_table(int axis);
// Writes the axis's table file in version 2 from the scratch values of the
// table allocated last; 0 when the file cannot be written.
int leadscrew_save_table(int axis);
void leadscrew_disable_axis(int axis);
double leadscrew_table_start(int axis, double interval);
// The scratch values (file values of the table allocated last, n + 3 each);
// null when no table is allocated.
double* leadscrew_forward_values();
double* leadscrew_backward_values();
// The table file name of an axis: "zph10" + lower-case letter + ".tab" in
// the home directory.
void leadscrew_file_name(int axis, char* out, int size);
// After the machine units changed by factor g: rescales the axis's table
// geometry (per-length values divided by g, lengths multiplied).
void leadscrew_convert_units(int axis, double g);

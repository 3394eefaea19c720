// Machine parameters P0..P199 plus the extended numbers, their definition and
// limit tables, and the parameter file zph10m.prm.
#pragma once

#include <cstdint>

#include "zph10/base/job_status.h"

constexpr int MAX_MACHINE_PARMS = 200;
constexpr int MACHINE_EXT_PARMS = 2; // 295, 296

// Definition table flags.
constexpr int PARM_FLAG_PROTECTED = 1; // a program (G10) may not set it
constexpr int PARM_FLAG_GROUP = 4;     // row stands for four numbers, axes 0..3

// Unit classes of the definition table.
enum parm_unit_class_t {
    PARM_UNITS_NONE = 0,
    PARM_UNITS_LENGTH = 1,
    PARM_UNITS_TEMPERATURE = 2,
    PARM_UNITS_PER_DEGREE = 3,
    PARM_UNITS_UNCONVERTED = 4,
};

struct machine_ext_parm {
    int16_t number;
    double value;
};

struct machine_info_t {
    double p[MAX_MACHINE_PARMS];
    machine_ext_parm ext[MACHINE_EXT_PARMS];
    int ext_count;
};

// Allocated by load_parameter_file (or machine_info_alloc); read directly by
// every subsystem, e.g. machine_info->p[39].
extern machine_info_t* machine_info;
// Parameters changed in memory and not yet written to the file.
extern int parameters_changed;

// Allocates and zeroes the record and builds the extended list; 0 or 210.
int machine_info_alloc();

void parm_get(const machine_info_t* mi, int number, double* value, int* status);
void parm_set(machine_info_t* mi, int number, double value, int* status);

// Machine parameter P0..P199 of the global record (0 before the record exists
// and for numbers outside it): the one reader every layer uses.
double machine_param(int n);
// The parameter rounded half away from zero.
int machine_param_int(int n);

// A parameter or another stored double as an integer: truncated toward zero,
// saturated at the int range, 0 for NaN. Every integer use of such a value
// goes through it (a damaged file can hold anything).
int parm_int(double value);

// The parameter rounded to the nearest integer, AND mask (global record).
int parm_masked_bits(int number, int mask);
bool parm_bits_set(int number, int mask);
bool parm_has_bits(int number, int mask);

int parm_unit_class(int number);
int parm_flags(int number);
int parm_axis_index(int number);

void validate_parameter(double* value, double min_value, double max_value, double default_value,
                        bool force_int);
void validate_machine_parameters(machine_info_t* mi, int units_known);
// Every parameter at its default, as a control without a parameter file
// starts (the unit-dependent ones wait for validation with the units known).
void machine_parameter_defaults(machine_info_t* mi);

// Directory in drive-letter form with a trailing backslash.
int load_parameter_file(const char* dir);
// Returns true when the file was written completely.
bool save_parameter_file(const char* dir);

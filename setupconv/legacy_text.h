// The text setup files of older controls (ZPH10.CFG, ZPH10.TL, ZPH10.OL)
// read into the setup records, and the records' defaults.
#pragma once

#include <string>

enum legacy_config_status {
    LEGACY_OK = 0,
    LEGACY_OPEN_ERROR = 1,
    LEGACY_SYNTAX_ERROR = 2,
    LEGACY_BINARY_FILE = 3,
    LEGACY_CURRENT_FILE = 4,
};

// Configuration records (and job path, edge finder, homed Z and a few
// machine parameters) from "ZPH10.CFG"; message receives the text of a
// failure. machine_info and the job data must exist.
void read_legacy_config(int* status, std::string* message);
// Tool H and D numbers and descriptions from "ZPH10.TL": 0 read, 1 not
// opened, 2 read error, 3 not a legacy file. Failures are printed.
int read_legacy_tools();
// Length and diameter offsets from "ZPH10.OL", results as above.
int read_legacy_offsets();

// Default configuration records; readout_only for a readout-only machine.
void default_config(bool readout_only);
// Machine parameters of a converted configuration.
void default_parameters();

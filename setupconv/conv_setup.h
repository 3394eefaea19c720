// Where the converter's build of the setup-file code differs from the
// control's: the configuration header without a system identity, files named
// by the chosen mill or lathe set, a parameter reader without the control's
// version steps, the lathe tool file, and tables allocated on first use.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the configuration file (legacy "zph10.cfg" first) into the records
// with the version steps that change them; the steps that change machine
// parameters are left out, since the converter writes no parameters while
// it lists. Status as load_config_file; its failure text is printed. Writes
// nothing.
int conv_load_config_file();
// Writes the configuration records to the chosen set's configuration file
// (header with twelve '?' for the serial number); true when written.
bool conv_save_config_file();
// The header text the converter writes for a console name.
void conv_config_header(const char* model, char* header, size_t size);

// Reads the parameter file (legacy "zph10.prm" first) into machine_info as
// stored: 100 values before version 5.255, else 200; no version steps. On
// failure all 200 are cleared and, unless quiet, "Could not open zph10.prm"
// or "Could not read zph10.prm" is reported for 3000 ms. True when read.
bool conv_load_parameters(bool quiet);

// Lathe tool file zph10t.ttl: 100 records of 86 bytes.
constexpr int LATHE_TOOLS = 100;
constexpr size_t LATHE_RECORD_SIZE = 86;
constexpr size_t OLD_LATHE_RECORD_SIZE = 74; // files older than 8.2095
struct lathe_tool_table_t {
    uint8_t records[LATHE_TOOLS][LATHE_RECORD_SIZE];
};
extern lathe_tool_table_t* lathe_tools;

// 0 when the lathe tool file is loaded, 1 the mill tool and offset files.
extern int tool_library_kind;

// Allocates the tool tables of both kinds and the job data block when they
// do not exist yet; out of memory ends the program with status 63.
void conv_alloc_tool_tables();
void conv_alloc_job_data();
void lathe_tool_defaults();

enum lathe_load_result {
    LATHE_ABSENT = 0,   // no lathe tool file: nothing reported
    LATHE_LOADED = 1,
    LATHE_FAILED = 2,   // reported
};
// Loads "zph10.ttl" or "zph10t.ttl" of the current directory.
int load_lathe_tool_file();

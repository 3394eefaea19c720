// Digitize data files: the header blocks every run writes, the reserved
// elapsed-time line filled in place at the end of a run, and the output file
// that the tools write through a temporary file.
#pragma once

#include "zph10/base/safe_write.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Blanks reserved after the header for the elapsed-time line.
constexpr int DIG_TIME_RESERVE = 125;

// What the common header block tells of the machine at the start of a run.
struct dig_common_header {
    double diameter = 0;     // probe tip diameter of the Z tool offset
    double probe_height = 0; // Z tool length offset
    int wcs_number = 0;
    double wcs[5] = {};
    char letters[5] = {'X', 'Y', 'Z', 'A', 'B'};
    bool driven[2] = {}; // axes 3 and 4 independently driven
    double angle[2] = {};  // their part positions at the start
    double parm[4] = {};   // machine parameters 116..119
};

// The grid run's own header lines.
struct dig_grid_header {
    double start[3] = {};
    double x_length = 0, y_length = 0, x_step = 0, y_step = 0;
    double z_depth = 0, z_step_up = 0, probe_diam = 0;
    double fast_feed = 0, slow_feed = 0; // machine parameters 14 and 15
    int first_axis = 0;                  // 0 rows along X
    int replay_pattern = 1;              // 1 zig zag
};

// Each returns 0, or -1 when a write failed.
int dig_write_common_header(FILE* f, const dig_common_header& h);
int dig_write_grid_header(FILE* f, const dig_grid_header& g, const dig_common_header& h);
// Notes the position in *pos and writes the reserved blank line.
int dig_reserve_time_line(FILE* f, long* pos);
// The two lines that replace the reserved ones (113 bytes below 1000 hours).
std::string dig_time_text(uint32_t elapsed_ms);
// Seeks to pos, writes the time text, and returns to the end of the file.
int dig_fill_time_line(FILE* f, long pos, uint32_t elapsed_ms);

// An output that replaces its file only when it was written whole.
struct dig_output {
    FILE* f = nullptr;
    std::string path;
    safe_write_struct write;
};
// Opens path's temporary file for writing; false when it cannot be opened.
bool dig_output_open(dig_output& out, const std::string& path);
// Closes and renames over path; false (and nothing replaced) on any error.
bool dig_output_commit(dig_output& out);
// Closes and removes the temporary file.
void dig_output_abandon(dig_output& out);

// Reads one whole line (any length) without its line ending; false at the end.
bool dig_read_line(FILE* f, std::string& line);

// The name field of a set-up screen: text trimmed, at most 8 characters a
// file name may hold, copied into out (its size out_size). nullptr when
// accepted, else the message key of the refusal.
const char* dig_accept_file_name(const char* text, char* out, size_t out_size);

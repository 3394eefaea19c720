// File handling shared by the two PLC compilers: absolute names, date
// texts for the header lines, and output files that replace the previous
// one only when the compilation succeeds.
#pragma once

#include <cstdio>
#include <string>

#include "zph10/base/safe_write.h"

// A name made absolute: a leading "~" or "~user" expanded as the shell does,
// a relative name taken against the current directory.
std::string plc_absolute_name(const std::string& name);

// True when both names reach one existing file, so writing the output would
// replace the source.
bool plc_same_file(const std::string& a, const std::string& b);

// The source text opened for reading: a regular file only. A folder, a FIFO
// or a device is refused at once (errno EISDIR or EINVAL), never waited on
// or read; nullptr with errno when refused or when it cannot be opened.
FILE* plc_open_source(const std::string& name);

// The modification date and time of a file ("" when it cannot be read).
std::string plc_file_date(const std::string& path);
// The current date and time.
std::string plc_now_date();

// An output file written through the one writer: a temporary file in the
// target's directory renamed over the target on commit, so a failed
// compilation leaves the previous file in place.
struct plc_output {
    FILE* file = nullptr;    // the writer's stream until commit or discard
    std::string name;        // the target
    safe_write_struct write; // the temporary file behind `file`
};

// Creates the temporary file; false when it cannot be created.
bool plc_output_open(plc_output& out, const std::string& name);
// Closes and renames over the target; false (and the temporary removed)
// when that fails.
bool plc_output_commit(plc_output& out);
// Closes and removes the temporary; the target is untouched.
void plc_output_discard(plc_output& out);

// Writes a whole text file through a temporary file; false on failure.
bool plc_write_file_replacing(const std::string& name, const std::string& text);

// File names that a part program gives (data files of M120/M121, called
// programs of M98/G65 "name"): confined to the job's directory and the user
// data directories.
#pragma once

#include <cstdio>

// Longest name a program may give: the quoted-text place of a block.
constexpr int USER_FILE_NAME_MAX = 63;

// Resolves `name` (variable references already expanded) into a drive-letter
// path in `out` (out_size bytes). A name without a directory, or a relative
// one, lies in the job's directory; a drive-letter path is taken as written.
// False for an empty or over-long name, a ".." component, a path that is not
// a drive-letter path in a user directory, and the names of the control's own
// setup, message, macro and PLC files.
bool resolve_user_file_name(const char* name, char* out, int out_size);
// "@COULD_NOT_OPEN_FMT" with the name and extension of `path`, bounded to
// fewer than 100 characters.
void could_not_open_text(const char* path, char* out, int out_size);

// The file a program writes: through the file layer on the machine, through
// the port's simulation_file_open in the simulation (null when that is not
// set).
FILE* open_program_output(const char* path, const char* mode);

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
// a drive-letter path in a user directory, and the control's own file names
// (is_control_file_name).
bool resolve_user_file_name(const char* name, char* out, int out_size);

// True for a file name (no directory) the control itself reads or writes:
// its setup, PLC, message, firmware and list files, scripts, lock files,
// caches and hidden files. Case does not matter.
bool is_control_file_name(const char* file_name);

// Resolves the name of a data file a program writes (M120/M121) as
// resolve_user_file_name does, but allows only a plain name (letters, digits
// and the file-name signs of the file layer, dots and blanks; no hidden
// component) that is not one of the control's own, in a user folder: in the
// control's home tree its job folder (ncfiles) and below, or the folder of a
// job kept in the home itself; elsewhere the job's folder and below and any
// folder of a drive but the top of drive c:, where the control keeps its
// update files.
bool resolve_data_file_name(const char* name, char* out, int out_size);

// "@COULD_NOT_OPEN_FMT" with the name and extension of `path`, bounded to
// fewer than 100 characters.
void could_not_open_text(const char* path, char* out, int out_size);

// A data file opened for writing, emptied (mode "w") or appended to ("a"):
// its name resolved beneath its drive without passing a link, the folder as
// resolved held to the folders a data file may lie in, and only a regular
// file, never through a link at its name. Null when it cannot be opened so.
FILE* open_data_stream(const char* path, const char* mode);

// The file a program writes: open_data_stream on the machine, the port's
// simulation_file_open in the simulation (null when that is not set).
FILE* open_program_output(const char* path, const char* mode);

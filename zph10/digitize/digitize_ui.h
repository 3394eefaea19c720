// Small operator exchanges the digitizing tools share: the end message, a
// file that cannot be opened or written, and the current job path.
#pragma once

#include <cstdio>
#include <string>

// "Done processing file" / "Press any key to continue!", then a key.
void dig_show_done();
// A formatted line naming a path, then "Press any key to continue" and a key.
void dig_show_file_error(const char* format, const std::string& path);
void dig_set_current_job(const std::string& path);
std::string dig_current_job();
// The digitize directory, ending in a separator.
std::string dig_directory();

// Room for `need` bytes on the drive of path: 0 go on, 201 when the drive
// gives no figure, 3 when the operator declines the low-space question (any
// key but F10).
int dig_room_check(const std::string& path, long long need);
// The operator's G-code line before a further patch: the three prompt lines
// and a 31-character input; true when the input ended with Esc.
bool manual_gcode_prompt(std::string& text);
// Opens a further patch in an appended data file: the "NEW PATCH" line in
// the file's format, the operator's G-code lines (each with "NO DATA") until
// Esc, then the wait for cycle start; false when Esc ends that wait.
bool dig_begin_further_patch(FILE* f, const char* patch_line_format);
// Asks the card to leave its digitizing hold (function 7) until it no longer
// answers busy, a bounded number of times: 0, the card's failure, or 254
// with the time-out message when it stays busy.
int dig_release_card();

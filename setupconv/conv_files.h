// The converter's files in the current directory: the mill or lathe set of
// binary setup files and backups of replaced files.
#pragma once

#include <string>

// Chosen once at start: the mill set when "zph10m.cfg" is accessible, else
// the lathe set; the setup-file units name their files by it.
void choose_file_set();

// "NAME.EXT" -> "NAMEEXT.BAK".
std::string backup_name(const char* name);
// 1 nothing to back up, 0 renamed to the backup name, -1 a backup exists
// already, -2 the file could not be made writable or renamed.
int backup_setup_file(const char* name);
void restore_setup_file(const char* name, unsigned bits);
// Owner read and write bits of the file (0600 when it cannot be examined); a
// read-only file is made read-write first.
unsigned file_permission_bits(const char* name);
// Gives an existing file the bits; reports a failure.
void set_permission_bits(const char* name, unsigned bits);

// Prints the text header of a file up to its first CR, LF, end-of-file
// character or zero byte, and a new line.
void print_header_line(const std::string& name, unsigned width);

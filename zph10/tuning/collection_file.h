// The servo collection file: the header that describes the collected axis
// and its settings, then the 2000 captured records with the velocities
// derived from them. And the name the operator types for it.
#pragma once

#include <string>

// Set after every successful write; the data plot takes the file then.
extern bool collection_file_written;
// The collection file name of the PID screen ("" until one is typed).
extern char collection_file_name[16];

// The file name for what the operator typed: the text up to the first '.',
// its first word, with the extension "pid". False (nothing changed) when the
// name is empty, longer than 8 characters or holds a character that a file
// name may not.
bool make_collection_file_name(const char* typed, char* out, int size);
// The whole file as text from the capture buffer ("" when none is held).
std::string collection_file_text();
// Writes the capture buffer to the named file through a temporary file;
// false after "@ERR_OPEN_FILE" (the old file stays). Nothing without a
// capture buffer.
bool save_collection_file(const char* name);
// Adjusted times of a time column: the first as recorded, each next one
// advanced by the card clock's true step (see capture_time_step).
void adjusted_times(const unsigned short* times, int count, long* out);

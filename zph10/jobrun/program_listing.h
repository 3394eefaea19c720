// The program listings: the running-job listing (the eleven lines around the
// line being executed) and the error listing (the lines around the line of
// the last job error, split at its column).
#pragma once

#include <cstddef>

// 0 close, 1 open, 2 redraw, 4 update.
void program_listing_display(int mode);
bool program_listing_open();
// The lines around the last job error, drawn in the body; nothing when its
// program cannot be opened.
void error_listing_display();
// Set by the job run when the main menu must draw the job listing after it.
extern int job_listing_pending;
// The status display's refresh of the listing.
void job_listing_draw();
// Which line the listing shows for a current line: rows current-5 ..
// current+5; the first row number.
int listing_first_row(int current_line);
// The operator message for a depth move marked with "@@" (drill) or "@"
// (Z move) before the line's comment; false, and out untouched, when the
// line marks none or its value does not read.
bool listing_depth_hint(const char* line, bool incremental, char* out, size_t size);

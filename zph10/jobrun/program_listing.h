// The running-job listing: the eleven lines around the line being executed.
#pragma once

// 0 close, 1 open, 2 redraw, 4 update.
void program_listing_display(int mode);
bool program_listing_open();
// Redraw of the listing requested by the main menu after a run.
extern int job_listing_pending;
// The status display's refresh of the listing.
void job_listing_draw();
// Which line the listing shows for a current line: rows current-5 ..
// current+5; the first row number.
int listing_first_row(int current_line);

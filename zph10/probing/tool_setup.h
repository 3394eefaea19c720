// The tool library editor with the tool changer's bins, the changer's
// initialisation, and the tool setup hub between the offset library and the
// tool library.
#pragma once

// The tool setup screen (setup menu, F2).
void tool_setup_menu();
// The tool library editor (tool setup F2, run menu).
void tool_library_menu();
// The changer's initialisation (setup menu, automatic tool change).
void tool_changer_init();
// Runs M18 as a one-block job; 0 on success.
int run_m18();
// The editor's page handler: 2 build, 6 store the rows into the copy, 4 store
// and copy into the library, 100 / 101 scroll; status 0 when nothing scrolled.
void tool_library_table(int action, int rows, int* status);
// The bin assignment of the changer's initialisation for n bins, into the
// bin and putback fields of tools 0..200.
void tool_changer_initial_bins(int bins, int atc_type, short* bin, short* putback);

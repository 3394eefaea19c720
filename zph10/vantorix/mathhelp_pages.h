// Math help's page logic apart from the screen: the check and recompute of
// an edited value, solution paging, page clearing and the first load of the
// values in a run of the control.
#pragma once

#include <string>

// The rows of page k are k * 100 up to this end (exclusive).
int mh_page_end(int page);
// The check of an edited value of a row: 0 accepted (a negative length
// becomes its absolute value), else -1 with the message shown.
int mh_check_value(int row, double* value);
// After an accepted edit of a row: solve its page and show the current
// solution again.
void mh_recompute(int row);
// Shows solution index of the page (wrapping at both ends).
void vtx_mh_show_solution(int page, int index);
// The solution line ("- Solution %d of %d -"), empty when none is shown.
std::string mh_solution_line(int page);
void mh_clear_all(int page);
// On the first call in a run: clears every page, reads the file, solves
// pages 4..10 and applies their stored solution indexes.
void mh_load_once();
// Space on a value row: inverts the given flag of a known value.
void mh_toggle_given(int row);

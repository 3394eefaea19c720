// Math help's tangent and intersection calculators (pages 4..10): each reads
// its input rows, stores every solution and leaves the count in
// mh_solution_count; the selector puts one solution into the result rows.
#pragma once

void mh_tan_line_arc();  // page 4
void mh_tan_arc_arc();   // page 5
void mh_tan_line_arcs(); // page 6
void mh_tan_arc_arcs();  // page 7
void mh_int_line_line(); // page 8
void mh_int_line_arc();  // page 9
void mh_int_arc_arc();   // page 10

// Runs the page's solver (pages 4..10).
void mh_solve_page(int page);
// Clears the page's rows and solutions (pages 4..10).
void mh_clear_page(int page);
// Puts solution index of the page into its result rows; false when a result
// row is to be hidden (index not below the count).
void mh_select_solution(int page, int index);
// Whether a result row is shown.
bool mh_result_row_shown(int row);

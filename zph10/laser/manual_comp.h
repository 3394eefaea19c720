// The manual compensation table editor: the forward and backward leadscrew
// corrections of one axis typed by hand, as a table of positions and
// corrections; an axis without a table gets an empty one first.
#pragma once

struct manual_comp_state_t {
    int axis = 0;
    int units = 20;        // display units: 20 inch, 21 millimetre
    double interval = 0.0; // between table positions
    int entries = 0;       // rows: table points
    int first_row = 0;     // first row shown
    bool changed = false;
};
extern manual_comp_state_t manual_comp;

// 1 while the editor runs from the machine configuration screen.
extern int manual_comp_from_machine_config;

void manual_comp_editor();
// Loads or creates the axis's tables; 0 when that fails.
int manual_comp_prepare_axis(int axis);
// The next axis 0..4 that is fitted (wrapping), prepared.
int manual_comp_next_axis(int* axis);
// Stores the interval and first position, saves the table file and reloads
// it; changed is cleared when the file was written. 1 written, 0 not.
int manual_comp_store(int axis, bool* changed);
// A typed correction into row (0..entries-1) of the forward (column 0) or
// backward (1) table; false with the value refused.
bool manual_comp_set(int row, int column, double value);
// The correction of a row as the table holds it.
double manual_comp_value(int row, int column);
// Scrolls the rows shown: direction 100 up, 101 down, by rows; moved says
// whether the first row changed.
void comp_table_scroll(int direction, int rows, int* moved);

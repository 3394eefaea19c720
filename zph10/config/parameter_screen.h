// The machine parameter screen: P0..P199 in two pages of a hundred, edited in
// a working copy with full access (read-only otherwise) and saved with F10;
// every changed value is logged with the prefix 999.
#pragma once

#include "zph10/setup/machine_params.h"

void parameter_menu();
// page 0 (P0..P99) or 1 (P100..P199).
void parameter_table_draw(const machine_info_t& copy, int page);
// result 0 save, 1 extended list changed, 2 values changed (lost), 3 nothing,
// 4 cycle start.
void parameter_table_edit(machine_info_t* copy, int* result);
void parameter_goto(machine_info_t* copy, int* number);

// The cursor: page, column 1..5 and row 1..20.
struct parameter_cursor_t {
    int page = 0;
    int column = 1;
    int row = 1;
};
// The parameter under the cursor.
int parameter_at(const parameter_cursor_t& c);
// Moves by Home, End, PgUp, PgDn, Up, Down, Left or Right (wrapping); false
// for another key.
bool parameter_cursor_move(parameter_cursor_t* c, int key);
// A value typed into a cell: finite and strictly between -100000 and 100000.
bool parameter_cell_value_ok(double v);
// A value given through F1: finite, -99999 to 999999.
bool parameter_goto_value_ok(double v);
// Stores the working copy (result 0: every value, with the 999 log lines;
// result 1: the extended list only) and restarts what depends on the
// parameters; false (after the message) when the parameter file could not be
// written.
bool parameter_apply(machine_info_t* copy, int result);
// The part of the apply step that acts on the live record at once: parameter
// 150 bit value 1 sets the run-time backplot, the removable-drive cache is
// dropped when it is no longer on, and with the backplot flag set the
// waterjet input is polled once.
void parameter_apply_run_flags();

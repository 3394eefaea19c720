// Cell-table editor: a table of text cells under column titles with a
// highlighted cursor that the operator moves, edits in place (masked input)
// or toggles, and leaves with a function key. The screen fills the global
// record `menu`, draws the header, then runs the editor step by step: each
// step reports what the operator asked for through the action in/out word.
#pragma once

#include "zph10/screen/drawing.h"

constexpr int CELL_ROWS = 10;
constexpr int CELL_COLUMNS = 11; // the motor table has eleven
constexpr int CELL_MASK_SIZE = 26;
constexpr int CELL_TEXT_SIZE = 30;

// Column kinds.
constexpr int CELL_TOGGLE = 0;
constexpr int CELL_TYPING = 1;
constexpr int CELL_DISPLAY = 2;

struct cell_table {
    int max_row = 1;                         // 1..10, rows from 1
    int columns = 1;                         // columns from 1
    int column_width[CELL_COLUMNS + 1] = {}; // characters (width of "G")
    int indent = 0;                          // characters
    int text_x[CELL_COLUMNS + 1] = {};
    int screen_kind = 0;
    scr_region_t table_rect{};
    scr_region_t prompt_rect{};
    int row_y[CELL_ROWS + 1] = {};
    int row_gap[CELL_ROWS] = {}; // extra y offset of rows 1..10
    char mask[CELL_COLUMNS + 1][CELL_MASK_SIZE] = {};
    char value[CELL_COLUMNS + 1][CELL_ROWS + 1][CELL_TEXT_SIZE] = {};
    int column_kind[CELL_COLUMNS + 1] = {};
    int row = 1, column = 1;
    int previous_row = 1, previous_column = 1;
    // The last step accepted a cell and moved on: row/column hold the cell
    // the move reached, previous_row/previous_column the accepted one.
    int moved_after_accept = 0;
    int redraw = 0;
    int prompt_shown = 0;
    int header_height = 0;
    int line_height = 0;
    int char_width = 0;
    int font_size = 0; // the table's font size; 0 keeps the size in use
};
extern cell_table menu;

// The editor reaches the screens above it (hot keys, paging handlers,
// remembered rows, measuring column, homing kind) through the table entries of
// the screen port record (screen_ports.h).

void cell_table_draw_header(const char* const* titles, int title_count, const char* const* row1,
                            const char* const* row2, const char* const* row3);
// One editor step; text holds at least 30 characters.
void cell_table_edit(char* text, int* row, int* column, int* action);
// Repeats the step while it reports a cycle start (2 or 21).
void cell_table_run(char* text, int* row, int* column, int* action);
void cell_table_draw_cells();
// Moves the cursor by a navigation key; paged set when a handler scrolled.
void cell_table_move(int key, int* column, int* row, int* paged);
void cell_table_clear_row_gaps();
// The number a typed cell holds: true only when the whole text, blanks and
// tabs around it aside, is one finite decimal number ("1-2", "1.5abc" and
// "0x10" are none).
bool cell_text_number(const char* text, double* value);
// The same for a whole number in decimal ("010" is ten).
bool cell_text_integer(const char* text, long* value);
// Start-up: the row gaps cleared.
void cell_table_reset_columns();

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
    int redraw = 0;
    int prompt_shown = 0;
    int header_height = 0;
    int line_height = 0;
    int char_width = 0;
    int font_size = 0; // the table's font size; 0 keeps the size in use
};
extern cell_table menu;

// What the editor needs of the screens: the idle hot keys, the paging
// handlers of the tool library (kind 6), offset library (7, 10, 11) and
// compensation table (14), the row they remember, the offset library's
// measuring column, and the homing kind. Unset entries do nothing.
struct cell_table_hooks_t {
    // Offers a key to the idle hot keys; a key they use becomes 0.
    void (*hot_keys)(int* key) = nullptr;
    // direction 100 up, 101 down; moved set when the view scrolled.
    void (*page)(int kind, int direction, int rows, int* moved) = nullptr;
    // The row a screen's table remembers (0: none).
    int (*remembered_row)(int kind) = nullptr;
    // The offset library's measuring column (0 none) and its axis flag.
    int (*measuring_column)() = nullptr;
    bool (*measuring_axis_flag)() = nullptr;
    // The control's homing kind (screen kind 15 keeps column 0 when it is 2).
    int (*homing_kind)() = nullptr;
};
extern cell_table_hooks_t cell_table_hooks;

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
// Start-up: the row gaps cleared.
void cell_table_reset_columns();

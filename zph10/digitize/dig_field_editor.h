// The field editor of the digitizing set-up screens: a column of value texts
// with a cursor, toggle rows, typed values through the masked input, and the
// screen's function keys as exit codes. The screen checks and stores what
// the operator typed and calls the editor again; one editor serves the
// contour, radial, sector and feedrate screens through its variant.
#pragma once

#include <functional>

constexpr int DFE_TEXT_SIZE = 16;
constexpr int DFE_MAX_FIELDS = 12;

// Entry and exit codes of digitize_field_editor.
enum : int {
    DFE_ACCEPT = 0,      // F10
    DFE_LEAVE = 1,       // Esc
    DFE_START = 2,       // cycle start
    DFE_VALUE = 3,       // a value was typed or a toggle row toggled
    DFE_FIRST = 4,       // entry: first call, cursor on the first row
    DFE_ACCEPT_EDIT = 7, // F10 while a value was typed: check it, then accept
    DFE_REEDIT = 8,      // entry: the value of the last exit was refused
    DFE_START_EDIT = 17, // cycle start while a value was typed: check, then start
    DFE_SECTOR_F1 = 19,
    DFE_SECTOR_F2 = 20,
    DFE_F1 = 28,
    DFE_F2 = 29,
};

// Which keys open the input on a row that is not a toggle row.
enum dfe_typing : int {
    DFE_TYPE_FIELD_KEYS, // letters, digits, "-" and "."
    DFE_TYPE_NUMBERS,    // digits and "."
    DFE_TYPE_ANY,        // any key below 128
};

struct dfe_variant {
    int fields = 0;
    unsigned toggles = 0;  // bit i: row i is toggled with Space
    int f1_code = -1;      // exit code of F1, -1 when F1 is no key here
    int f2_code = -1;
    bool f10 = true;       // F10 accepts
    bool cycle_start = true;
    dfe_typing typing = DFE_TYPE_FIELD_KEYS;
    bool override_keys = false; // other keys go to the override keys first
    int prompt_rise = 15;       // the toggle prompt's distance above the body's foot
    const char* masks[DFE_MAX_FIELDS] = {};
};

// The variants of the screens (the radial screen lowers `fields` for its
// hidden rows).
const dfe_variant& dfe_contour_variant();
const dfe_variant& dfe_radial_variant();
const dfe_variant& dfe_sector_variant();
const dfe_variant& dfe_feedrate_variant();

// One editor per screen. The screen lays out right_x and row_y (body
// coordinates of each value's right edge and row) before the first call.
struct dfe_editor {
    dfe_variant variant;
    int cursor = 0;
    int previous = 0;
    int edited = 0;     // the row of the last value exit
    bool redraw = true;
    bool prompt_shown = false;
    char saved[DFE_TEXT_SIZE] = {};
    int right_x[DFE_MAX_FIELDS] = {};
    int row_y[DFE_MAX_FIELDS] = {};
    // F1's own work before its exit code (the contour screen stores the centre).
    std::function<void()> on_f1;
    // A redraw request (key 599) redraws the whole screen.
    std::function<void()> redraw_screen;
};

// Runs the cursor and the input until an exit code. texts holds one value
// text per row; field returns the row concerned; code is the entry code on
// input (DFE_FIRST, DFE_REEDIT, anything else continues) and the exit code
// on return.
void digitize_field_editor(dfe_editor& e, char texts[][DFE_TEXT_SIZE], int* field, int* code);

// Draws a value cell, in inverted colours when it holds the cursor.
void dfe_draw_cell(const dfe_editor& e, const char* text, int row, bool current);

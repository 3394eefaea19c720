// Helpers shared by the units of the menu engine.
#pragma once

#include "zph10/screen/menu_engine.h"

#include <cassert>

namespace mb {

// The edit request of a cell edited again after a refusal with the first
// character typed on waiting in the key queue: the entry starts empty.
constexpr int32_t EDIT_TYPED_ON = -2;

// The active menu, asserting the slot and (unless any_state) that it is in use.
MB_menu_anchor& menu(bool any_state = false);

struct found_cell {
    MB_cell* cell = nullptr;
    MB_row* row = nullptr;
    int cell_pos = -1;
    int row_pos = -1;
};
// Both ids must differ from MB_ANY_ID.
found_cell find_cell(MB_menu_anchor& m, int32_t cell_id, int32_t row_id);
// As find_cell, asserting that the cell exists.
found_cell need_cell(int32_t cell_id, int32_t row_id);
// The current cell of the active menu, or none.
found_cell current_cell(MB_menu_anchor& m);

bool is_selectable(const MB_cell& c);
bool is_entry_field(const MB_cell& c);
bool is_float_type(int datatype);
bool is_integer_type(int datatype);
bool is_choice_type(int datatype);
bool is_signed_type(int datatype);

// Compare the datatype's size of two values.
bool values_equal(const mb_value& a, const mb_value& b, int datatype);

// Calls a handler with the menu's viewport set, restoring the one before.
void with_viewport(const MB_menu_anchor& m, void (*fn)());
void set_viewport(const MB_menu_anchor& m);
// Menu viewport and value font set, for cell handlers.
void call_cell_handler(mb_cell_handler h, const MB_menu_anchor& m, int32_t cell_id, int32_t row_id);

// A value the current cell's check refused: its text kept for the next edit,
// the kept value put back in the cell and shown while the refusal stands.
// Once per refusal.
void hold_refused_value(MB_menu_anchor& m);

// The value font of the menu.
void set_value_font(const MB_menu_anchor& m);

} // namespace mb

// The grid digitizing set-up screen's values: formatting and checking the
// twelve fields (the screen itself is grid_digitize_setup, digitize_menu.h).
#pragma once

#include "zph10/digitize/grid_settings.h"

#include <string>

constexpr int GRID_FIELDS = 12;

// The value text of field i (field order: X length, X step, Y length, Y step,
// Z depth, Z step up, first axis, file name, replay feedrate, multiple patch,
// replay pattern, probe diameter).
std::string grid_field_text(const digitize_t& d, int field, int units);
// Takes a typed value into the field; the message key of a refusal, or
// nullptr when accepted.
const char* grid_field_accept(digitize_t& d, int field, const char* text, int units);
// Space on a toggle field (6, 9, 10).
void grid_field_toggle(digitize_t& d, int field);
bool grid_field_is_toggle(int field);

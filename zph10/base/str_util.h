// Small text operations shared by the cell tables, status window and menus.
#pragma once

// Writes count copies of c and a terminator; buf needs count + 1 bytes.
void str_fill(char* buf, char c, int count);
// Number of '\n' characters plus one (an empty text is one line).
int str_count_lines(const char* text);
// Removes blanks and tabs in place: 1 leading, 2 trailing, 3 both.
void str_trim(char* text, int left_right_or_both);

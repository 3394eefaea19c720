// Masked input line: a single-line edit field at a screen position, governed
// by a mask of one character per input position, optionally backed by a
// history file that Up and Down browse. Every value or text the operator types
// goes through get_string.
//
// Mask characters: '#' a digit, '+', '-', '.' or a blank; 'I' a digit, '+',
// '-' or a blank; 'X' and '!' any character below 128; 'A' a letter or a
// blank, upper-cased (also '@' on the motor parameter table, screen 5).
#pragma once

#include "platform/ui/ui.h"

#include <string>
#include <vector>

constexpr int GET_STRING_MAX_EXIT_KEYS = 100;
constexpr int GET_STRING_MAX_HISTORY = 100;
constexpr int GET_STRING_HISTORY_LINE = 1023;

// text holds at least strlen(mask) + 1 bytes: in the initial text, out the
// result. Without a box, x and y are screen units in the current viewport;
// with a box of the caller's, pixel coordinates in the box's parent. Returns
// the key that ended the input.
int get_string(char* text, const char* mask, int x, int y, TEdit* box, const char* history);
// The main window's input box, placed and sized for the mask (password echo
// off, text left-aligned).
TEdit* get_string_edit_box(const char* mask, int x, int y);
// The main window's input box, or null before its first use and after its
// window is gone.
TEdit* get_string_main_box();

// While this list is not empty only its keys end the input; every input
// empties it when it returns.
void get_string_add_exit_key(int key);
void get_string_clear_exit_keys();
bool get_string_is_exit_key(int key);

// True when the text fits the mask at some offset; 'A' positions upper-case
// the letters they admit, in place.
bool get_string_check_mask(char* text, const char* mask);
bool mask_char_admits(char* c, char mask_char);

// Reads the newest 99 complete lines of a history file (oldest first), so
// that a new entry always has room; a missing file gives none.
int get_string_load_history(const char* name, std::vector<std::string>& entries);
// Appends the newest entry while fewer than 100 are held, else rewrites the
// file with the newest 99; false when the file cannot be opened.
bool get_string_save_history(const char* name, const std::vector<std::string>& entries);

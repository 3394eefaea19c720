// Block parser: one program line into the current parse_block, values in
// machine units and range-checked, G codes sorted into their groups.
#pragma once

#include "zph10/executive/cnc_stream.h"

// Parse statuses beyond the evaluator's (which arrive as status + 14).
constexpr int PARSE_OK = 0;
constexpr int PARSE_INV_CHAR = 2;
constexpr int PARSE_INV_G_CODE = 3;
constexpr int PARSE_INV_M_FUN = 4;
constexpr int PARSE_INV_PARM = 5;
constexpr int PARSE_INVALID_VALUE = 6;
constexpr int PARSE_ONLY_ONE_M = 7;
constexpr int PARSE_NO_QUOTE = 8;
constexpr int PARSE_MACRO_TOO_DEEP = 9;
constexpr int PARSE_TOO_MANY_ARGS = 11;
constexpr int PARSE_MISSING_PARM = 12;
constexpr int PARSE_X_NOT_SET = 13;
constexpr int PARSE_EXPECTED_EQUALS = 14;
constexpr int PARSE_LIVE_VALUE = 24;
// A line longer than the work buffer (from a caller, not a file): refused
// with the line reader's message.
constexpr int PARSE_LINE_TOO_LONG = 27;
constexpr int PARSE_STATUS_COUNT = 28;
// The parser holds every line the line reader holds.
constexpr int PARSE_WORK_BUFFER = PROGRAM_LINE_MAX;

// The largest linear value a program line holds, in machine units.
double parse_linear_limit();
// Empties the current parse_block.
void clear_parse_block();
void parse_block_text(int full, int* status);
void parse_word_value(const char** cursor, double* value, int* status);
void parse_value_from_text(const char* text, double* value, int* status);
void parse_g65_arguments(const char* cursor, int* status);
int eval_status_to_parse_status(int s);
const char* find_word_nocase(const char* text, const char* word);
bool text_starts_with_word(const char* text, const char* word);
const char* next_char_is(const char* text, char c);
int bracket_span(const char* text);
void init_parse_error_messages();
// The message text of a parse status ("" when it has none).
const char* parse_status_text(int status);

// Subprogram and macro calls: M98 and G65 with a program number or a quoted
// file name, and macro M codes (zph10.m<n> in the home directory), run on the
// channel's program stack of 20 levels.
#pragma once

#include <cstddef>

#include "zph10/base/job_status.h"

constexpr int CALL_M98 = 1;
constexpr int CALL_MACRO_M = 3;
constexpr int CALL_G65 = 65;
constexpr int CALL_NONE = 255;
constexpr int MACRO_M_PROGRAM_BASE = 10100;

// The call the current parse block makes (kind 255 when none). A quoted name
// the program may not use gives program -1 (reported when entered).
void decode_program_call(int* program, int* repeat, int* kind);
// Runs an M98 or G65 call of the current block completely.
void process_subprogram_call(int* status);
// Pushes a level running `program` and opens it; 235, 236, 55 or 210.
void enter_program_call(int program, int repeat, int kind, int* status);
// Pops a level and repositions the caller; 237 at level 0.
void return_from_program_call(int* status);
// Runs the lines of the current level from line 1 to its end of file (or its
// M99) through the block loop; the status of the first failing line.
void run_program_level(int* status);
// Appends an axis letter to a comma-separated list (X, then X,Y ...).
void append_axis_letter(char* text, size_t size, int axis);

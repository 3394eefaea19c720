// The drag factor test: one axis moved along its travel both ways at its
// slow jog rate while the PID integral sum is recorded every fixed distance,
// written as a G-code program drag_<axis>.out that the graph screen draws.
#pragma once

// The screen (F6 of the PID screen, and the utility menu's user
// maintenance).
void drag_factor_menu();
// One complete test of an axis with its messages; the result code (0 done,
// 19 unable to complete, 201, 203, 207 file errors).
int drag_test(int axis);
// Merges drag_<letter>.tmp into drag_<letter>.out: the new test first, the
// older ones after it with their G1 lines made G0; through a temporary
// file, the old result kept when a write fails. False when nothing was
// merged.
bool drag_file_convert(char letter);
// drag_<letter>.out / .tmp for an axis letter (lower-cased).
void drag_file_name(char letter, const char* ext, char* out, int size);

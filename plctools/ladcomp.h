// LADCOMP: the plain PLC compiler. Compiles rungs of boolean expressions
// over inputs, outputs and memory bits into a program file of hexadecimal
// byte codes (one rung per line) and writes the symbol file plc.sym into
// the current directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the compiler on the command-line arguments (without the program
// name), printing on `console`. Returns the program's exit status:
// 0 success, -1 queue exhausted while a rung is written, -2 bad or
// unopenable file names, -3 compilation failed (unknown items, too long
// lines or names), -4 token table overflow, -5 missing operator, -6 after
// /?, -7 bad command line, 1 stack or queue exhausted while a line is placed.
// A failed compilation ends with a status other than 0 so that an install
// script does not take it for a success.
int ladcomp_run(const std::vector<std::string>& args, std::ostream& console);

// The longest source line, without its line end, that is compiled.
inline constexpr int LAD_MAX_LINE = 99;

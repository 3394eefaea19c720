// The ZPLC statement parser and code emitter of ZLADCOMP: statements after
// the label section become 32-bit code words, one per line, in postfix order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

inline constexpr uint32_t STAGE_START = 0x1E00;

// Writes one code word to the program file and folds it into the checksum.
void emit_word(uint32_t word);

// Compiles the source of the lexer into `program` (whose header lines are
// already written), printing errors on `console`; true on success, when the
// end word and the checksum have been written and `program_size` holds the
// number of code words. The caller says success once the file is on disk.
bool compile_program(FILE* program, std::ostream& console, int* program_size);

// The ZPLC source reader and lexer, the label section's symbol table, the
// diagnostics and the symbol file zplc.sym of ZLADCOMP.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

// Token kinds.
enum : uint8_t {
    TK_EOF = 0,
    TK_NONE = 1,
    TK_AND = 2,
    TK_OR = 3,
    TK_XOR = 4,
    TK_NOT = 5,
    TK_W = 6,
    TK_INP = 7,
    TK_OUT = 8,
    TK_MEM = 9,
    TK_PLUS = 10,
    TK_MINUS = 11,
    TK_TIMES = 12,
    TK_DIVIDE = 13,
    TK_IF = 14,
    TK_THEN = 15,
    TK_ASSIGN = 16,
    TK_LT = 17,
    TK_GT = 18,
    TK_LE = 19,
    TK_GE = 20,
    TK_STG = 21,
    TK_EQ = 22,
    TK_NE = 23,
    TK_BCD = 24,
    TK_BIN = 25,
    TK_SET = 26,
    TK_RST = 27,
    TK_JMP = 28,
    TK_LDT = 29,
    TK_LTS = 30,
    TK_LMT = 31,
    TK_LCP = 32,
    TK_LSR = 33,
    TK_LPAREN = 34,
    TK_RPAREN = 35,
    TK_COMMA = 36,
    TK_TMR = 37,
    TK_TMRP = 38,
    TK_S = 39,
    TK_T = 40,
    TK_PD = 41,
    TK_CONST = 42,
    TK_IDENT = 44,
    TK_IS = 45,
    TK_WTB = 46,
    TK_FLT = 47,
    TK_LP0 = 48,
    TK_LP9 = 57,
    TK_MSG = 58,
};

// The longest source line, without its line end, that is read whole.
inline constexpr size_t ZPLC_MAX_LINE = 1023;
// Printed errors after which the compilation ends.
inline constexpr int ZPLC_MAX_PRINTED_ERRORS = 19;
// Significant characters of a label name.
inline constexpr size_t ZPLC_LABEL_NAME = 32;

struct zplc_token {
    uint8_t kind = TK_NONE;
    int32_t number = 0; // item number less one, or the constant's value
    std::string text;   // the word as read, upper case
};

// Thrown to end the program early (too many errors); carries the status.
struct zplc_abort {
    int status;
};

// Starts a compilation of `source`, printing diagnostics on `console`.
void zplc_lexer_begin(FILE* source, std::ostream& console);
// Frees the labels.
void zplc_lexer_end();

bool token_is(uint8_t kind);
void next_token();
const zplc_token& current_token();
void report_error(const std::string& message);
int zplc_error_count();
// The recovery flag: set by every error, cleared by the statement parser.
bool zplc_recovering();
void zplc_clear_recovery();

// The label section: label definitions and stage labels, while the current
// token is an identifier; identifiers are resolved from then on.
void parse_labels();

// The symbol file text: inputs, outputs, memory bits and stages named by
// labels, newest first.
std::string zplc_symbol_text();

// Expression evaluator for program values: numbers, named variables, system
// variables (#), unary functions, arithmetic, comparison and logic operators
// and parentheses, by operator precedence over a fixed token table.
#pragma once

// Statuses.
constexpr int EVAL_OK = 0;
constexpr int EVAL_EMPTY = 1;
constexpr int EVAL_SYNTAX = 2;
constexpr int EVAL_UNMATCHED = 3;
constexpr int EVAL_STACK_OVERFLOW = 4;
constexpr int EVAL_UNDEFINED = 5;
constexpr int EVAL_TOO_MANY_VARS = 6;
constexpr int EVAL_BAD_NAME = 7;
constexpr int EVAL_DIVIDE_BY_ZERO = 8;
constexpr int EVAL_DOMAIN = 9;
constexpr int EVAL_LIVE_VALUE = 10;

constexpr int EVAL_MAX_VARIABLES = 30;
constexpr int EVAL_MAX_NAME = 20;
constexpr int EVAL_MAX_SLOTS = 20;

// Token numbers of the table.
enum eval_token {
    TOK_START = 0,
    TOK_VALUE = 1,
    TOK_LPAREN = 2,
    TOK_RPAREN = 3,
    TOK_PLUS = 4,
    TOK_MINUS = 5,
    TOK_MUL = 6,
    TOK_DIV = 7,
    TOK_MOD = 8,
    TOK_PERCENT = 9,
    TOK_POW = 10,
    TOK_UPLUS = 11,
    TOK_UMINUS = 12,
    TOK_ABS = 13,
    TOK_SIN = 14,
    TOK_SINE = 15,
    TOK_COS = 16,
    TOK_COSINE = 17,
    TOK_TAN = 18,
    TOK_TANGENT = 19,
    TOK_SQRT = 20,
    TOK_SYSVAR = 21,
    TOK_EQ = 22,
    TOK_EQ2 = 23,
    TOK_NE = 24,
    TOK_NE2 = 25,
    TOK_GE = 26,
    TOK_GE2 = 27,
    TOK_GT = 28,
    TOK_GT2 = 29,
    TOK_LE = 30,
    TOK_LE2 = 31,
    TOK_LT = 32,
    TOK_LT2 = 33,
    TOK_NOT = 34,
    TOK_NOT2 = 35,
    TOK_BITNOT = 36,
    TOK_AND = 37,
    TOK_LAND = 38,
    TOK_XOR = 39,
    TOK_OR = 40,
    TOK_LOR = 41,
    TOK_END = 42,
    TOK_COUNT = 43
};

double evaluate_expression(const char* text, int* status);
// The same over the first `length` characters of a text (no terminator needed).
double evaluate_expression_n(const char* text, int length, int* status);

void eval_init_variables();
void eval_set_variable(const char* name, double value, int* status);
void eval_lookup_variable(const char* name, double* value, int* status);

// Lexer: reads one token at *cursor (up to `end`) and advances the cursor.
void eval_next_token(const char** cursor, const char* end, int* token, double* value, int* status);
double eval_unary_op(int token, double operand, int* status);
double eval_binary_op(double left, int token, double right, int* status);

// Decimal conversion of a span of digits and dots, independent of the
// locale; returns the end of what was converted (== text when nothing was).
const char* eval_decimal(const char* text, const char* end, double* value);

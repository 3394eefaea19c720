/*
 * Evaluates arithmetic expressions held in text, using an operator-precedence stack and a table of
 * named variables. evaluate_expression_n returns a plain number directly; otherwise it draws
 * tokens one at a time from eval_next_token and reduces the stack through eval_unary_op and
 * eval_binary_op, whose error status ends the evaluation with 0.0. Numbers are converted by
 * eval_decimal, and names are replaced by their values while the text is being scanned. The
 * variable table is shared by all callers in the process and is filled on first use, so no
 * initialising call is needed beforehand.
 */
#include "zph10/executive/evaluator.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zph10/executive/machine_access.h"
#include "zph10/executive/sysvars.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

namespace {

// A higher precedence binds tighter. A prefix token stands where an operand is expected (a value,
// an opening bracket, a function), the others only after a value; the syntax check in
// evaluate_expression_n rests on this flag alone.
struct token_def {
    const char* spelling;
    int precedence;
    bool right_assoc;
    bool prefix;
};

// Indexed by token number, so the rows must keep the order of the TOK_ constants. The order also
// decides matching, since the scanner takes the first spelling that fits: ">=" has to precede ">"
// and "!=" has to precede "!". START, END and ")" have the lowest precedences, 0, 1 and 2, so that
// END and ")" force every pending operator to be reduced while START stops them.
const token_def TOKENS[TOK_COUNT] = {
    {"", 0, false, true},       // START
    {"", INT_MAX, false, true}, // VALUE
    {"(", 50, false, true},      {")", 2, false, false},    {"+", 15, false, false},
    {"-", 15, false, false},     {"*", 20, false, false},   {"/", 20, false, false},
    {"mod", 20, false, false},   {"%", 20, false, false},   {"^", 30, true, false},
    {"+", 50, false, true},      {"-", 50, false, true},    {"abs", 40, false, true},
    {"sin", 40, false, true},    {"sine", 40, false, true}, {"cos", 40, false, true},
    {"cosine", 40, false, true}, {"tan", 40, false, true},  {"tangent", 40, false, true},
    {"sqrt", 40, false, true},   {"#", 40, false, true},    {"eq", 9, false, false},
    {"==", 9, false, false},     {"ne", 9, false, false},   {"!=", 9, false, false},
    {"ge", 10, false, false},    {">=", 10, false, false},  {"gt", 10, false, false},
    {">", 10, false, false},     {"le", 10, false, false},  {"<=", 10, false, false},
    {"lt", 10, false, false},    {"<", 10, false, false},   {"not", 50, false, true},
    {"!", 50, false, true},      {"~", 50, false, true},    {"and", 8, false, false},
    {"&&", 5, false, false},     {"xor", 7, false, false},  {"or", 6, false, false},
    {"||", 3, false, false},     {"", 1, false, false}, // END
};

// Comparison tolerance by the number of decimals (machine parameter 144).
const double COMPARE_TOLERANCE[10] = {0,     0.05,  0.005, 0.0005, 5e-05,
                                      5e-06, 5e-08, 5e-09, 5e-10,  5e-11};

struct named_variable {
    char name[EVAL_MAX_NAME + 1];
    double value;
};

// Entries 0 to variable_count - 1 are in use, without duplicates, because eval_set_variable
// searches before it appends.
named_variable variables[EVAL_MAX_VARIABLES];
int variable_count = 0;
bool variables_ready = false;

// 1e22 is the largest power of ten that a double holds exactly, which is why eval_decimal limits
// its short way to 22 decimals.
const double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Compares without regard to case. `a` ends with a NUL while `b` is a stretch of len_b characters
// inside a longer text, so the final test is needed to keep "p" from matching "pi".
bool names_equal(const char* a, const char* b, int len_b) {
    int i = 0;
    for (; i < len_b; ++i)
        if (a[i] == '\0' || lower(a[i]) != lower(b[i])) return false;
    return a[i] == '\0';
}

void ensure_variables() {
    if (!variables_ready) eval_init_variables();
}

// Returns the index in the table, or -1. The table is set up first, so "pi" is found even if
// nothing was initialised before.
int find_variable(const char* name, int len) {
    ensure_variables();
    for (int i = 0; i < variable_count; ++i)
        if (names_equal(variables[i].name, name, len)) return i;
    return -1;
}

// A double that fits a 32-bit integer once truncated.
bool fits_int32(double x) {
    // Truncation is toward zero, so 2147483647.9 still fits and -2147483648.9 does too. The
    // callers test this before casting because converting a double outside the integer's range is
    // undefined in C++; NaN and infinity fail as well.
    return std::isfinite(x) && x > -2147483649.0 && x < 2147483648.0;
}

} // namespace

// Reads digits with at most one dot, without sign or exponent, and returns the position after
// them. Failure is signalled by returning `text` itself, with *value left untouched. "12.5" gives
// mantissa 125 and fraction 1, hence 125 / 10.
const char* eval_decimal(const char* text, const char* end, double* value) {
    const char* p = text;
    uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    bool dot = false;
    bool simple = true;
    while (p < end) {
        const char c = *p;
        if (is_digit(c)) {
            // Nineteen digits always fit the 64-bit mantissa. Further ones are not accumulated but
            // clear `simple`, which sends the whole text to from_chars.
            if (digits < 19) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                // Leading zeros do not use up the nineteen digits, yet those after the dot still
                // count in `fraction`: 0.005 is mantissa 5 with fraction 3.
                if (mantissa != 0) ++digits;
                if (dot) ++fraction;
            } else {
                simple = false;
            }
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        ++p;
    }
    if (p == text || (p == text + 1 && dot)) return text; // nothing, or a lone dot
    // Exact when the mantissa and the power of ten are both exact doubles.
    if (simple && mantissa < (uint64_t{1} << 53) && fraction <= 22) {
        *value = static_cast<double>(mantissa) / POW10[fraction];
        return p;
    }
    // Reached by long numbers, where dividing a rounded mantissa could round twice. from_chars
    // works from the text again and does not depend on the locale; a result out of range is
    // reported as a failure.
    double v = 0.0;
    auto res = std::from_chars(text, p, v, std::chars_format::fixed);
    if (res.ec != std::errc()) return text;
    *value = v;
    return res.ptr;
}

// Resets the table to "pi" alone; variables set earlier are dropped.
void eval_init_variables() {
    variable_count = 1;
    std::strcpy(variables[0].name, "pi");
    variables[0].value = 3.141592653589793;
    variables_ready = true;
}

// Accepts a letter followed by letters and digits, with spaces allowed around the name. An
// existing variable is overwritten, "pi" included, and this works even when the table is full. The
// table is not changed when an error is reported.
void eval_set_variable(const char* name, double value, int* status) {
    *status = EVAL_OK;
    ensure_variables();
    while (*name == ' ')
        ++name;
    int len = 0;
    while (name[len] != '\0' && name[len] != ' ')
        ++len;
    // After the name only spaces may follow, so "a b" is refused rather than cut to "a".
    for (const char* rest = name + len; *rest; ++rest)
        if (*rest != ' ') {
            *status = EVAL_BAD_NAME;
            return;
        }
    if (len == 0 || len > EVAL_MAX_NAME || !is_letter(name[0])) {
        *status = EVAL_BAD_NAME;
        return;
    }
    for (int i = 1; i < len; ++i)
        if (!is_letter(name[i]) && !is_digit(name[i])) {
            *status = EVAL_BAD_NAME;
            return;
        }
    const int found = find_variable(name, len);
    if (found >= 0) {
        variables[found].value = value;
        return;
    }
    if (variable_count >= EVAL_MAX_VARIABLES) {
        *status = EVAL_TOO_MANY_VARS;
        return;
    }
    std::memcpy(variables[variable_count].name, name, static_cast<size_t>(len));
    variables[variable_count].name[len] = '\0';
    variables[variable_count].value = value;
    ++variable_count;
}

// The name is compared as given, without trimming spaces. *value is left alone when the name is
// undefined.
void eval_lookup_variable(const char* name, double* value, int* status) {
    const int found = find_variable(name, static_cast<int>(std::strlen(name)));
    if (found < 0) {
        *status = EVAL_UNDEFINED;
        return;
    }
    *status = EVAL_OK;
    *value = variables[found].value;
}

// Advances *cursor past the token it returns; on an error the cursor stays where it was. *value is
// written only for TOK_VALUE, which stands for numbers and variables alike. A NUL ends the text
// even before `end`.
void eval_next_token(const char** cursor, const char* end, int* token, double* value, int* status) {
    const char* p = *cursor;
    *status = EVAL_OK;
    while (p < end && is_blank(*p))
        ++p;
    if (p >= end || *p == '\0') {
        *token = TOK_END;
        *cursor = p;
        return;
    }
    const char c = *p;
    if (is_digit(c) || c == '.') {
        // The whole run of digits and dots must be one number: in "1.2.3" the conversion stops at
        // the second dot, short of span_end, and the text is refused.
        const char* span_end = p;
        while (span_end < end && (is_digit(*span_end) || *span_end == '.'))
            ++span_end;
        double v = 0.0;
        if (eval_decimal(p, span_end, &v) != span_end) {
            *status = EVAL_SYNTAX;
            return;
        }
        *token = TOK_VALUE;
        *value = v;
        *cursor = span_end;
        return;
    }
    for (int t = TOK_LPAREN; t <= TOK_LOR; ++t) {
        const char* s = TOKENS[t].spelling;
        const int len = static_cast<int>(std::strlen(s));
        // Keeps the comparison below from reading past `end`, as the text need not be
        // NUL-terminated.
        if (end - p < len) continue;
        int i = 0;
        while (i < len && lower(p[i]) == s[i])
            ++i;
        if (i < len) continue;
        // A spelling made of letters must not be the start of a longer word: "sin" is passed over
        // in "sine", which then matches its own row. A digit may follow directly, so "sin30" is
        // sin and 30.
        if (is_letter(s[len - 1]) && p + len < end && is_letter(p[len])) continue;
        *token = t;
        *cursor = p + len;
        return;
    }
    if (is_letter(c)) {
        const char* q = p;
        while (q < end && (is_letter(*q) || is_digit(*q)))
            ++q;
        // A longer word is looked up by its first EVAL_MAX_NAME characters, but the cursor moves
        // past all of it.
        const int kept =
            static_cast<int>(q - p) > EVAL_MAX_NAME ? EVAL_MAX_NAME : static_cast<int>(q - p);
        const int found = find_variable(p, kept);
        if (found < 0) {
            *status = EVAL_UNDEFINED;
            return;
        }
        *token = TOK_VALUE;
        *value = variables[found].value;
        *cursor = q;
        return;
    }
    *status = EVAL_SYNTAX;
}

// Angles are in degrees. An error gives 0.0 along with the status.
double eval_unary_op(int token, double x, int* status) {
    *status = EVAL_OK;
    constexpr double DEG = 3.141592653589793 / 180.0;
    switch (token) {
    case TOK_UPLUS:
        return x;
    case TOK_UMINUS:
        return -x;
    case TOK_ABS:
        return std::fabs(x);
    case TOK_SIN:
    case TOK_SINE:
        return std::sin(x * DEG);
    case TOK_COS:
    case TOK_COSINE:
        return std::cos(x * DEG);
    case TOK_TAN:
    case TOK_TANGENT:
        return std::tan(x * DEG);
    case TOK_SQRT:
        if (x < 0.0) {
            *status = EVAL_DOMAIN;
            return 0.0;
        }
        return std::sqrt(x);
    case TOK_SYSVAR: {
        // A number beyond the integer range names no variable.
        if (!fits_int32(x)) {
            *status = EVAL_UNDEFINED;
            return 0.0;
        }
        // The number is truncated, so #100.9 reads variable 100.
        double v = get_system_variable(static_cast<int>(x), status);
        return *status == EVAL_OK ? v : 0.0;
    }
    case TOK_NOT:
    case TOK_NOT2:
        // Exactly zero counts as false here, without truncation: not 0.5 gives 0.
        return x == 0.0 ? 1.0 : 0.0;
    case TOK_BITNOT:
        if (!fits_int32(x)) {
            *status = EVAL_DOMAIN;
            return 0.0;
        }
        // Works on the truncated 32-bit integer: ~5.7 becomes ~5, which is -6.
        return static_cast<double>(~static_cast<int32_t>(x));
    default:
        *status = EVAL_SYNTAX;
        return 0.0;
    }
}

double eval_binary_op(double a, int token, double b, int* status) {
    *status = EVAL_OK;
    double n = machine_param(144);
    // Written as a negated test so that NaN also becomes 0; with the upper limit below, the table
    // index stays within 0 to 9. A setting of 2.7 picks entry 2, a tolerance of 0.005.
    if (!(n >= 0.0)) n = 0.0;
    if (n > 9.0) n = 9.0;
    const tg_tolerance_scope compare(COMPARE_TOLERANCE[static_cast<int>(n)]);
    double r = 0.0;
    switch (token) {
    case TOK_PLUS:
        r = a + b;
        break;
    case TOK_MINUS:
        r = a - b;
        break;
    case TOK_MUL:
        r = a * b;
        break;
    case TOK_DIV:
        if (b == 0.0)
            *status = EVAL_DIVIDE_BY_ZERO;
        else
            r = a / b;
        break;
    case TOK_MOD:
    case TOK_PERCENT:
        // A divisor that truncates to zero, such as 0.5, is refused. Otherwise the operands keep
        // their fractions and the result has the sign of `a`: 7 mod 2.5 gives 2, -7 mod 3 gives
        // -1.
        if (std::trunc(b) == 0.0)
            *status = EVAL_DIVIDE_BY_ZERO;
        else
            r = std::fmod(a, b);
        break;
    case TOK_POW:
        // A negative base needs a whole exponent, since the result would not be a real number
        // otherwise.
        if (a < 0.0 && b != std::trunc(b)) {
            *status = EVAL_DOMAIN;
        } else if (a == 0.0 && b < 0.0) {
            *status = EVAL_DIVIDE_BY_ZERO; // 0 to a negative power
        } else {
            r = std::pow(a, b);
            // Catches overflow, such as 10^400.
            if (!std::isfinite(r)) {
                *status = EVAL_DOMAIN;
                r = 0.0;
            }
        }
        break;
    case TOK_EQ:
    case TOK_EQ2:
        r = parmeq(a, b);
        break;
    case TOK_NE:
    case TOK_NE2:
        r = parmne(a, b);
        break;
    case TOK_GE:
    case TOK_GE2:
        r = parmge(a, b);
        break;
    case TOK_GT:
    case TOK_GT2:
        r = parmgt(a, b);
        break;
    case TOK_LE:
    case TOK_LE2:
        r = parmle(a, b);
        break;
    case TOK_LT:
    case TOK_LT2:
        r = parmlt(a, b);
        break;
    case TOK_AND:
    case TOK_XOR:
    case TOK_OR:
        // and, xor and or work bit by bit on truncated integers, so 6 and 3 gives 2, whereas 6 &&
        // 3 gives 1.
        if (!fits_int32(a) || !fits_int32(b)) {
            *status = EVAL_DOMAIN;
            break;
        }
        {
            const int32_t x = static_cast<int32_t>(a);
            const int32_t y = static_cast<int32_t>(b);
            r = token == TOK_AND ? (x & y) : token == TOK_XOR ? (x ^ y) : (x | y);
        }
        break;
    case TOK_LAND:
        // Both operands were evaluated before this point, so there is no short circuit: 0 && 1/0
        // still reports the division by zero.
        r = (std::trunc(a) != 0.0 && std::trunc(b) != 0.0) ? 1.0 : 0.0;
        break;
    case TOK_LOR:
        r = (std::trunc(a) != 0.0 || std::trunc(b) != 0.0) ? 1.0 : 0.0;
        break;
    default:
        *status = EVAL_SYNTAX;
        break;
    }
    return *status == EVAL_OK ? r : 0.0;
}

// The text need not be NUL-terminated; `length` bounds it. Blank text gives EVAL_EMPTY rather than
// a syntax error.
double evaluate_expression_n(const char* text, int length, int* status) {
    const char* p = text;
    const char* end = text + length;
    while (p < end && is_blank(*p))
        ++p;
    if (p >= end) {
        *status = EVAL_EMPTY;
        return 0.0;
    }
    // A plain number (the common case for program words) needs no stack.
    if (is_digit(*p) || *p == '.') {
        double v = 0.0;
        const char* q = p;
        while (q < end && (is_digit(*q) || *q == '.'))
            ++q;
        if (eval_decimal(p, q, &v) == q) {
            // Only blanks may follow the number. For "12+3" the attempt is dropped and the stack
            // below starts again from `p`.
            const char* r = q;
            while (r < end && is_blank(*r))
                ++r;
            if (r >= end) {
                *status = EVAL_OK;
                return v;
            }
        }
    }

    // A slot pairs an operand with the token to its right; for a prefix operator or "(" the value
    // is unused. "2+3*4" builds START, {2 +}, {3 *}, {4 END}; END then reduces 3*4 to {12 END} and
    // 2+12 to {14 END}.
    struct slot {
        int token;
        double value;
    } slots[EVAL_MAX_SLOTS];
    int top = 0;
    slots[0] = {TOK_START, 0.0};
    const char* cursor = p;
    for (;;) {
        int prev = slots[top].token;
        // After a value the slot is kept, so that the operator read next joins the operand it
        // follows. Otherwise a new slot is opened.
        if (prev != TOK_VALUE) {
            if (top + 1 >= EVAL_MAX_SLOTS) {
                *status = EVAL_STACK_OVERFLOW;
                return 0.0;
            }
            ++top;
            slots[top] = {TOK_START, 0.0};
        }
        int token = TOK_END;
        double value = 0.0;
        eval_next_token(&cursor, end, &token, &value, status);
        if (*status != EVAL_OK) return 0.0;
        if (prev != TOK_VALUE) {
            // The scanner reports the binary forms because their rows come first in the table.
            // Where an operand is expected, the sign is a unary one.
            if (token == TOK_PLUS) token = TOK_UPLUS;
            if (token == TOK_MINUS) token = TOK_UMINUS;
        }
        const bool after_value = prev == TOK_VALUE || prev == TOK_RPAREN;
        // Refuses two operands in a row, as in "2 3" or "2(3)", and an operator or ")" where an
        // operand is due, as in "2*)" or "()".
        if (TOKENS[token].prefix == after_value) {
            *status = EVAL_SYNTAX;
            return 0.0;
        }
        slots[top].token = token;
        if (token == TOK_VALUE) slots[top].value = value;

        // Reduce while the incoming operator binds no tighter than the one below.
        while (top > 0) {
            const int below = slots[top - 1].token;
            const token_def& in = TOKENS[token];
            // A prefix token has no left operand to reduce. "^" leaves everything below it
            // waiting, so 2^3^2 is 2^9 = 512 and -2^2 is -(2^2) = -4.
            if (in.prefix || in.right_assoc) break;
            // Equal precedence reduces, which groups from the left: in 10-4-3 the second minus
            // first turns 10-4 into 6, giving 3.
            if (in.precedence > TOKENS[below].precedence) break;
            if (below == TOK_LPAREN) {
                if (token != TOK_RPAREN) break;
                // The bracket pair collapses into a value in the slot of "(". In "(2+3)*4" that
                // slot becomes 5, and "*" is then written beside it. `token` changes too, so that
                // the unmatched test after the loop does not see a ")".
                slots[top - 1] = {TOK_VALUE, slots[top].value};
                --top;
                token = TOK_VALUE;
                break;
            }
            double r;
            if (TOKENS[below].prefix)
                r = eval_unary_op(below, slots[top].value, status);
            else
                r = eval_binary_op(slots[top - 1].value, below, slots[top].value, status);
            if (*status != EVAL_OK) return 0.0;
            // The result moves down one slot and takes the incoming token with it, ready to be
            // compared with the next operator below.
            slots[top - 1] = {token, r};
            --top;
        }
        if (token == TOK_RPAREN) {
            *status = EVAL_UNMATCHED; // reached the bottom without its "("
            return 0.0;
        }
        if (token == TOK_END) break;
    }
    // A complete expression leaves START and a single value. An unclosed "(" stops the reduction
    // early, so "(2+3" ends with its "(" still on the stack.
    if (top == 1 && slots[0].token == TOK_START && slots[1].token == TOK_END) {
        *status = EVAL_OK;
        return slots[1].value;
    }
    *status = EVAL_UNMATCHED;
    return 0.0;
}

// `text` must be NUL-terminated, as its length is measured here.
double evaluate_expression(const char* text, int* status) {
    return evaluate_expression_n(text, static_cast<int>(std::strlen(text)), status);
}

#include "zph10/executive/parser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zph10/base/messages.h"
#include "zph10/base/record_bytes.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/sysvars.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"

namespace {

const char* status_texts[PARSE_STATUS_COUNT];
bool status_texts_ready = false;

const double POW10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

constexpr char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
// The characters passed over before a line's words: blanks, '%', '.' and
// the block-delete '/'. All lie below 64, so one bit of a mask tells.
inline bool is_lead_char(char c) {
    constexpr uint64_t LEAD = (uint64_t{1} << ' ') | (uint64_t{1} << '\t') |
                              (uint64_t{1} << '%') | (uint64_t{1} << '.') | (uint64_t{1} << '/');
    const unsigned u = static_cast<unsigned char>(c);
    return u < 64 && ((LEAD >> u) & 1) != 0;
}

struct value_limits {
    double feed_min, feed_max, linear, rotary;
};

const value_limits LIMITS[2] = {{0.0001, 39370.0787, 999999.9999, 9999999.99},
                                {0.003, 999999.999, 9999999.999, 9999999.99}};

// State of one parse of a block.
struct parse_context {
    const char* text; // the block's words
    char* work;       // where the kept branch of a condition is written
    bool rewritten;   // the words read on from `work` after a condition
    int full;
    double factor; // program units to machine units
    const value_limits* lim;
    bool drop_tool; // the tool in the spindle was asked for again
    bool g22;
    bool g51;
    bool g68;
    bool m_seen;
    bool other_words;          // a word other than an axis word, I, J, K, R, F, N or G
    int g_words;
};

bool starts_nocase(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (upper(*p) != *word) return false;
    return true;
}

// Within the linear range; a NaN or an infinity is not (neither compares as
// at most the finite limit), so no finiteness test is needed.
bool linear_ok(double v, const parse_context& c) {
    return std::fabs(v) <= c.lim->linear;
}

int axis_of_letter(char letter) {
    for (int a = 0; a < 5; ++a)
        if (upper(axis_info[a].label) == letter) return a;
    return -1;
}

// The axis of each word letter and whether it is rotary, for the axis words
// of a block. Both come from the axis letters and the axis flag parameters
// (91-94, 166), which the setup screens, the file loads and the tests write
// directly; so the table keeps the values it was built from and is rebuilt
// whenever one of them differs, which a block of words checks once before
// its words.
struct axis_letter_table {
    bool built = false;
    const machine_info_t* parameters = nullptr;
    char labels[5];
    double flags[5]; // parameters 91-94 and 166, compared by their bytes (a NaN too)
    // '@'..'Z' -> axis, -1 for a letter of no axis; '@' is the letter of a
    // Z moved by hand, whose words a two-axis program carries as prompts.
    int8_t axis[27];
    bool rotary[5];
};

axis_letter_table axis_letters;

bool axis_letters_current() {
    const axis_letter_table& t = axis_letters;
    if (!t.built || t.parameters != machine_info) return false;
    // Axis by axis without a loop: this runs once a block.
    if (axis_info[0].label != t.labels[0] || axis_info[1].label != t.labels[1] ||
        axis_info[2].label != t.labels[2] || axis_info[3].label != t.labels[3] ||
        axis_info[4].label != t.labels[4])
        return false;
    if (!machine_info) return true; // no parameters: no axis is rotary
    const double* p = machine_info->p;
    return !any_difference(byte_difference<4 * sizeof(double)>(&p[91], &t.flags[0]) |
                           byte_difference<sizeof(double)>(&p[166], &t.flags[4]));
}

void build_axis_letters() {
    axis_letter_table& t = axis_letters;
    for (int i = 0; i < 27; ++i)
        t.axis[i] = static_cast<int8_t>(axis_of_letter(static_cast<char>('@' + i)));
    t.parameters = machine_info;
    for (int a = 0; a < 5; ++a) {
        t.labels[a] = axis_info[a].label;
        t.flags[a] = machine_param(a == 4 ? 166 : 91 + a);
        t.rotary[a] = axis_is_rotary(a) != 0;
    }
    t.built = true;
}

// Evaluates a span, turning brackets into parentheses first when it has any.
double eval_span(const char* text, int len, int* status) {
    const char* open = static_cast<const char*>(std::memchr(text, '[', static_cast<size_t>(len)));
    const char* close = static_cast<const char*>(std::memchr(text, ']', static_cast<size_t>(len)));
    if (!open && !close) return evaluate_expression_n(text, len, status);
    char buffer[PARSE_WORK_BUFFER + 1];
    if (len > PARSE_WORK_BUFFER) len = PARSE_WORK_BUFFER;
    for (int i = 0; i < len; ++i)
        buffer[i] = text[i] == '[' ? '(' : text[i] == ']' ? ')' : text[i];
    return evaluate_expression_n(buffer, len, status);
}

// Length of the text up to the "]" that closes the "[" at its start (0 when unclosed).
int matching_bracket(const char* p) {
    int depth = 0;
    for (const char* q = p; *q; ++q) {
        if (*q == '[')
            ++depth;
        else if (*q == ']' && --depth == 0)
            return static_cast<int>(q - p) + 1;
    }
    return 0;
}

// Appends the run of decimal digits at p to *mantissa; returns its end. A
// character below '0' wraps to a large digit value, so one comparison finds
// the end.
inline const char* add_digits(const char* p, uint64_t* mantissa) {
    uint64_t m = *mantissa;
    for (unsigned digit; (digit = static_cast<unsigned char>(*p) - 0x30u) <= 9; ++p)
        m = m * 10 + digit;
    *mantissa = m;
    return p;
}

// The usual word value, read in the pass that finds its end: blanks and
// signs, then up to 19 digits with at most one point, which make an exact
// mantissa and power of ten. False, with *cursor unmoved, for anything else
// (a variable, an expression, a longer or malformed number): the general
// reading takes those.
inline bool read_plain_number(const char** cursor, double* value) {
    const char* p = *cursor;
    double sign = 1.0;
    if (static_cast<unsigned char>(*p) - 0x30u > 9) { // blanks and signs before the digits
        while (is_blank(*p) || *p == '+' || *p == '-') {
            if (*p == '-') sign = -sign;
            ++p;
        }
    }
    const char* digits_start = p;
    uint64_t mantissa = 0;
    p = add_digits(p, &mantissa);
    long digits = p - digits_start;
    long fraction = 0;
    if (*p == '.') {
        const char* fraction_start = p + 1;
        p = add_digits(fraction_start, &mantissa);
        fraction = p - fraction_start;
        digits += fraction;
        if (*p == '.') return false; // a second point
    }
    if (digits < 1 || digits > 19 || mantissa >= (uint64_t{1} << 53)) return false;
    *cursor = p;
    *value = sign * (static_cast<double>(mantissa) / POW10[fraction]);
    return true;
}

bool read_int_value(const char** cursor, int* out, int* status);

// A word value that must be a whole number; saturates at the int32 range.
inline bool read_int(const char** cursor, int* out, int* status) {
    // Most whole-number words (G, M, T, H, D, N) are a few digits with no
    // sign or point: up to nine digits read as the plain number does, exact.
    // This part is small enough to be read in place at every word; the rest
    // is a call.
    const char* p = *cursor;
    int32_t n = 0;
    for (unsigned digit; p - *cursor < 9 && (digit = static_cast<unsigned char>(*p) - 0x30u) <= 9;
         ++p)
        n = n * 10 + static_cast<int32_t>(digit);
    if (p != *cursor && *p != '.' && static_cast<unsigned char>(*p) - 0x30u > 9) {
        *cursor = p;
        *out = n;
        *status = 0;
        return true;
    }
    return read_int_value(cursor, out, status);
}

// A whole-number word value other than a few plain digits.
[[gnu::noinline]] bool read_int_value(const char** cursor, int* out, int* status) {
    double v = 0.0;
    if (read_plain_number(cursor, &v)) {
        *status = 0;
        *out = round_to_int(v);
        return true;
    }
    parse_word_value(cursor, &v, status);
    if (*status) return false;
    if (!std::isfinite(v)) {
        *status = PARSE_INVALID_VALUE;
        return false;
    }
    *out = round_to_int(v);
    return true;
}

inline bool read_double(const char** cursor, double* out, int* status) {
    if (read_plain_number(cursor, out)) {
        *status = 0;
        return true;
    }
    parse_word_value(cursor, out, status);
    if (*status) return false;
    if (!std::isfinite(*out)) {
        *status = PARSE_INVALID_VALUE;
        return false;
    }
    return true;
}

// A quoted text at *cursor (just after the opening quote) into the block.
void read_quoted(const char** cursor, int* status) {
    const char* start = *cursor;
    const char* close = std::strchr(start, '"');
    if (!close) {
        *status = PARSE_NO_QUOTE;
        return;
    }
    const size_t len = static_cast<size_t>(close - start);
    if (len >= sizeof parse_block->m_argument.text) {
        *status = PARSE_INVALID_VALUE; // longer than the argument place
        return;
    }
    parse_block->rare_fields_written = 1;
    std::memcpy(parse_block->m_argument.text, start, len);
    parse_block->m_argument.text[len] = '\0';
    parse_block->word_flags |= PB_QUOTE_GIVEN;
    *cursor = close + 1;
}

struct g_code_entry {
    int code;
    int32_t parse_block_rec::*group;
    bool oneshot;
};

const g_code_entry G_CODES[] = {
    {0, &parse_block_rec::g_motion, true},          {1, &parse_block_rec::g_motion, true},
    {2, &parse_block_rec::g_motion, true},          {3, &parse_block_rec::g_motion, true},
    {33, &parse_block_rec::g_motion, true},         {4, &parse_block_rec::g_nonmodal, true},
    {5, &parse_block_rec::g_nonmodal, true},        {9, &parse_block_rec::g_nonmodal, true},
    {10, &parse_block_rec::g_nonmodal, true},       {11, &parse_block_rec::g_nonmodal, true},
    {27, &parse_block_rec::g_nonmodal, true},       {28, &parse_block_rec::g_nonmodal, true},
    {29, &parse_block_rec::g_nonmodal, true},       {30, &parse_block_rec::g_nonmodal, true},
    {31, &parse_block_rec::g_nonmodal, true},       {39, &parse_block_rec::g_nonmodal, true},
    {45, &parse_block_rec::g_nonmodal, true},       {46, &parse_block_rec::g_nonmodal, true},
    {47, &parse_block_rec::g_nonmodal, true},       {48, &parse_block_rec::g_nonmodal, true},
    {52, &parse_block_rec::g_nonmodal, true},       {53, &parse_block_rec::g_nonmodal, true},
    {60, &parse_block_rec::g_nonmodal, true},       {92, &parse_block_rec::g_nonmodal, true},
    {193, &parse_block_rec::g_nonmodal, true},      {15, &parse_block_rec::g_polar, false},
    {16, &parse_block_rec::g_polar, false},         {17, &parse_block_rec::g_plane, false},
    {18, &parse_block_rec::g_plane, false},         {19, &parse_block_rec::g_plane, false},
    {117, &parse_block_rec::g_plane, false},        {118, &parse_block_rec::g_plane, false},
    {119, &parse_block_rec::g_plane, false},        {20, &parse_block_rec::g_units, false},
    {21, &parse_block_rec::g_units, false},         {22, &parse_block_rec::g_stroke_limit, false},
    {23, &parse_block_rec::g_stroke_limit, false},  {40, &parse_block_rec::g_cutter_comp, false},
    {41, &parse_block_rec::g_cutter_comp, false},   {42, &parse_block_rec::g_cutter_comp, false},
    {43, &parse_block_rec::g_length_comp, false},   {44, &parse_block_rec::g_length_comp, false},
    {49, &parse_block_rec::g_length_comp, false},   {50, &parse_block_rec::g_scaling, false},
    {51, &parse_block_rec::g_scaling, false},       {54, &parse_block_rec::g_work_system, false},
    {55, &parse_block_rec::g_work_system, false},   {56, &parse_block_rec::g_work_system, false},
    {57, &parse_block_rec::g_work_system, false},   {58, &parse_block_rec::g_work_system, false},
    {59, &parse_block_rec::g_work_system, false},   {61, &parse_block_rec::g_path_mode, false},
    {62, &parse_block_rec::g_path_mode, false},     {63, &parse_block_rec::g_path_mode, false},
    {64, &parse_block_rec::g_path_mode, false},     {65, &parse_block_rec::g_macro_call, false},
    {68, &parse_block_rec::g_rotation, false},      {69, &parse_block_rec::g_rotation, false},
    {73, &parse_block_rec::g_canned_cycle, true},   {74, &parse_block_rec::g_canned_cycle, true},
    {76, &parse_block_rec::g_canned_cycle, true},   {80, &parse_block_rec::g_canned_cycle, false},
    {81, &parse_block_rec::g_canned_cycle, true},   {82, &parse_block_rec::g_canned_cycle, true},
    {83, &parse_block_rec::g_canned_cycle, true},   {84, &parse_block_rec::g_canned_cycle, true},
    {85, &parse_block_rec::g_canned_cycle, true},   {86, &parse_block_rec::g_canned_cycle, true},
    {87, &parse_block_rec::g_canned_cycle, true},   {88, &parse_block_rec::g_canned_cycle, true},
    {89, &parse_block_rec::g_canned_cycle, true},   {90, &parse_block_rec::g_distance_mode, false},
    {91, &parse_block_rec::g_distance_mode, false}, {95, &parse_block_rec::g_feed_per_rev, false},
    {194, &parse_block_rec::g_feed_per_rev, false}, {96, &parse_block_rec::g_spindle_mode, false},
    {97, &parse_block_rec::g_spindle_mode, false},  {98, &parse_block_rec::g_return_level, false},
    {99, &parse_block_rec::g_return_level, false},
};

const g_code_entry* find_g_code(int code) {
    for (const g_code_entry& e : G_CODES)
        if (e.code == code) return &e;
    return nullptr;
}

// The letter a tens digit of parameter 130 or 131 selects (0 none).
char extra_axis_letter(int parameter) {
    static const char LETTERS[] = "\0ABCUVWXYZ";
    const int digit = (machine_param_int(parameter) / 10) % 10;
    return digit > 0 && digit <= 9 ? LETTERS[digit] : '\0';
}

// Skips blanks; true when a "/" argument follows.
bool at_slash(const char** cursor) {
    while (is_blank(**cursor))
        ++*cursor;
    return **cursor == '/';
}

// A length in program units after its word: converted to machine units when
// `scale` is set and checked against the linear range.
bool length_ok(double* v, const parse_context& c, bool scale, int* status) {
    if (scale) *v *= c.factor;
    if (linear_ok(*v, c)) return true;
    *status = PARSE_INVALID_VALUE;
    return false;
}

// A T word or M6 asking for the tool that is already in the spindle: with
// parameter 160 set, outside a search, the block is not executed.
bool tool_already_in_spindle(int tool) {
    return machine_param(160) != 0.0 && parse_ipmodal->search_mode == 0 &&
           tool == job_tool_in_spindle();
}

// M codes with axis letters ("/XZ"); 115, 116, 125 and 126 take a value
// after a letter. 26, 91 and 92 let the letters of the extra axes
// (parameters 130, 131) through; with only such letters the M code is dropped.
void read_m_axis_list(int n, const char** cursor, const parse_context& c, int* status) {
    parse_block_rec* b = parse_block;
    const char*& p = *cursor;
    const bool with_values = n == 115 || n == 116 || n == 125 || n == 126;
    const bool list_optional = n == 26 || n == 93 || n == 122 || n == 124;
    const bool extra_letters = n == 26 || n == 91 || n == 92;
    bool any_bit = false, any_letter = false;
    b->rare_fields_written = 1;
    b->m_argument.axis_bits = 0;
    while (at_slash(&p)) {
        ++p;
        while (is_letter(*p)) {
            const char letter = upper(*p++);
            const int axis = axis_of_letter(letter);
            any_letter = true;
            if (axis < 0) {
                if (extra_letters &&
                    (letter == extra_axis_letter(130) || letter == extra_axis_letter(131)))
                    continue;
                *status = PARSE_INV_PARM;
                return;
            }
            b->m_argument.axis_bits |= 1 << axis;
            any_bit = true;
            if (with_values &&
                (is_digit(*p) || *p == '.' || *p == '-' || *p == '+' || *p == '#' || *p == '[')) {
                double v = 0.0;
                if (!read_double(&p, &v, status) || !length_ok(&v, c, true, status)) return;
                b->m_axis_value[axis] = v;
                b->m_axis_mask |= 1 << axis;
            }
        }
    }
    if (!any_letter && !list_optional) {
        *status = PARSE_INV_PARM;
        return;
    }
    if (any_letter && !any_bit) return;
    b->m_code = n;
}

// M94, M95 (bits 1-20) and M108, M109 (bits 1-80) take "/n" bit numbers.
void read_m_bit_list(int n, const char** cursor, int* status) {
    parse_block_rec* b = parse_block;
    const int top = (n == 94 || n == 95) ? 20 : 80;
    b->rare_fields_written = 1;
    std::memset(b->m_argument.bits, 0, sizeof b->m_argument.bits);
    while (at_slash(cursor)) {
        ++*cursor;
        int bit = 0;
        if (!read_int(cursor, &bit, status)) return;
        if (bit < 1 || bit > top) {
            *status = PARSE_INV_PARM;
            return;
        }
        b->m_argument.bits[(bit - 1) / 8] |= static_cast<uint8_t>(1 << ((bit - 1) % 8));
    }
    b->m_code = n;
}

// M100, M101 (a PLC bit 1-240) and M103 (a value) take one "/" argument;
// without it the M code is not stored.
void read_m_single_argument(int n, const char** cursor, int* status) {
    parse_block_rec* b = parse_block;
    if (!at_slash(cursor)) return;
    ++*cursor;
    b->rare_fields_written = 1;
    if (n == 103) {
        double v = 0.0;
        if (!read_double(cursor, &v, status)) return;
        b->m_argument.value = v;
    } else {
        int bit = 0;
        if (!read_int(cursor, &bit, status)) return;
        if (bit < 1 || bit > 240) {
            *status = PARSE_INV_PARM;
            return;
        }
        b->m_argument.plc_bit = bit;
    }
    b->m_code = n;
}

// M codes taken without an argument.
bool plain_m_code(int n) {
    return n < 91 || n == 98 || n == 99 || n == 102 || n == 104 || n == 107 || n == 120 ||
           n == 121 || n == 123 || n == 150 || n == 151 || (n >= 1000 && n <= 1015);
}

// One M word per block.
void read_m_word(const char** cursor, parse_context& c, int* status) {
    parse_block_rec* b = parse_block;
    if (c.m_seen) {
        *status = PARSE_ONLY_ONE_M;
        return;
    }
    c.m_seen = true;
    int n = 0;
    if (!read_int(cursor, &n, status)) return;
    switch (n) {
    case 6:
        b->m_code = 6;
        if (b->tool_word != PB_NOT_GIVEN && tool_already_in_spindle(b->tool_word))
            c.drop_tool = true;
        break;
    case 26:
    case 91:
    case 92:
    case 93:
    case 105:
    case 106:
    case 115:
    case 116:
    case 122:
    case 124:
    case 125:
    case 126:
        read_m_axis_list(n, cursor, c, status);
        break;
    case 94:
    case 95:
    case 108:
    case 109:
        read_m_bit_list(n, cursor, status);
        break;
    case 100:
    case 101:
    case 103:
        read_m_single_argument(n, cursor, status);
        break;
    case 127:
        b->m_code = n;
        *cursor += std::strlen(*cursor); // the rest of the line is not parsed
        break;
    default:
        if (plain_m_code(n))
            b->m_code = n;
        else
            *status = PARSE_INV_M_FUN;
        break;
    }
}

// The first place of `word` (any case) anywhere in the line; the general
// word search looks at the first 99 characters only, which would lose the
// branch of a long condition.
const char* find_word_in_line(const char* text, const char* word) {
    const size_t wl = std::strlen(word);
    for (size_t i = 0; text[i]; ++i) {
        size_t k = 0;
        while (k < wl && text[i + k] && upper(text[i + k]) == upper(word[k]))
            ++k;
        if (k == wl) return text + i;
    }
    return nullptr;
}

// Condition: replaces the work text from `if_start` with the kept branch.
void parse_condition(char* work, const char** cursor, int* status) {
    const char* p = *cursor; // just after "IF"
    const char* then = find_word_in_line(p, "THEN");
    double v = 0.0;
    const char* rest;
    if (then) {
        v = eval_span(p, static_cast<int>(then - p), status);
        if (*status) {
            *status = eval_status_to_parse_status(*status);
            return;
        }
        rest = then + 4;
    } else {
        parse_word_value(&p, &v, status);
        if (*status) return;
        rest = p;
    }
    const char* else_at = find_word_in_line(rest, "ELSE");
    const bool truth = std::fabs(v) > 5e-8;
    char kept[PARSE_WORK_BUFFER + 1];
    size_t len = 0;
    if (truth) {
        len = else_at ? static_cast<size_t>(else_at - rest) : std::strlen(rest);
        std::memcpy(kept, rest, len);
    } else if (else_at) {
        len = std::strlen(else_at + 4);
        std::memcpy(kept, else_at + 4, len);
    }
    kept[len] = '\0';
    std::memcpy(work, kept, len + 1);
    *cursor = work;
}

void parse_input_request(const char** cursor, int* status) {
    const char* p = *cursor; // just after "INPUT"
    while (is_blank(*p))
        ++p;
    if (*p != '"') {
        *status = PARSE_NO_QUOTE;
        return;
    }
    ++p;
    const char* close = std::strchr(p, '"');
    if (!close) {
        *status = PARSE_NO_QUOTE;
        return;
    }
    size_t len = static_cast<size_t>(close - p);
    if (len > PARSE_COMMENT_SIZE - 1) len = PARSE_COMMENT_SIZE - 1;
    parse_block->rare_fields_written = 1;
    std::memcpy(parse_block->comment, p, len);
    parse_block->comment[len] = '\0';
    p = close + 1;
    while (is_blank(*p))
        ++p;
    if (*p != '#') {
        *status = PARSE_INV_CHAR;
        *cursor = p;
        return;
    }
    ++p;
    int n = 0;
    if (!read_int(&p, &n, status)) {
        *cursor = p;
        return;
    }
    parse_block->variable_number = n;
    *cursor = p + std::strlen(p);
}

void parse_assignment(const char** cursor, int* status) {
    const char* p = *cursor; // just after "#"
    int n = 0;
    if (!read_int(&p, &n, status)) {
        *cursor = p;
        return;
    }
    while (is_blank(*p))
        ++p;
    if (*p != '=') {
        *status = PARSE_EXPECTED_EQUALS;
        *cursor = p;
        return;
    }
    ++p;
    const int len = static_cast<int>(std::strlen(p));
    double v = eval_span(p, len, status);
    *cursor = p + len;
    if (*status) {
        *status = eval_status_to_parse_status(*status);
        return;
    }
    if (!std::isfinite(v)) {
        *status = eval_status_to_parse_status(SYSVAR_OUT_OF_RANGE);
        return;
    }
    check_system_variable_assignable(n, v, status);
    if (*status) {
        *status = eval_status_to_parse_status(*status);
        return;
    }
    parse_block->variable_number = n;
    parse_block->assign_value = v;
    parse_block->assignment_given = 1;
}

void parse_limit_line(const char* text, const parse_context& c) {
    parse_block_rec* b = parse_block;
    b->rare_fields_written = 1;
    const char* p = text + 4;
    while (*p) {
        const char* item_end = std::strchr(p, ',');
        if (!item_end) item_end = p + std::strlen(p);
        const char* q = p;
        while (q < item_end && is_blank(*q))
            ++q;
        const int axis = q < item_end ? axis_of_letter(upper(*q)) : -1;
        bool good = axis >= 0 && axis_is_present(axis);
        char sign = 0;
        if (good) {
            ++q;
            while (q < item_end && is_blank(*q))
                ++q;
            sign = q < item_end ? *q : 0;
            good = sign == '+' || sign == '-';
            ++q;
            while (q < item_end && is_blank(*q))
                ++q;
            good = good && q < item_end && *q == '=';
            ++q;
        }
        if (good) {
            int status = 0;
            const double v = eval_span(q, static_cast<int>(item_end - q), &status) * c.factor;
            if (status == 0 && linear_ok(v, c)) {
                if (sign == '+') {
                    b->limit_plus[axis] = v;
                    b->limit_plus_mask |= 1 << axis;
                } else {
                    b->limit_minus[axis] = v;
                    b->limit_minus_mask |= 1 << axis;
                }
            }
        }
        p = *item_end ? item_end + 1 : item_end;
    }
}

// Word readers. Each reads the value after its letter at *cursor into the
// block; the ones that return a bool return true when their word takes the
// rest of the line, so that nothing after it is read as words.

// GOTO n: the jump target, saturated at the int range.
bool read_goto(const char** cursor, int* status) {
    double v = 0.0;
    if (!read_double(cursor, &v, status)) return true;
    parse_block->goto_target =
        std::fabs(v) < 2147483647.0 ? static_cast<int>(v) : (v < 0 ? -2147483647 : 2147483647);
    parse_block->word_flags |= PB_GOTO_GIVEN;
    return true;
}

// G93 turns inverse-time feed on (an F already read in this block is taken
// back to program units), G94 off.
void set_inverse_time(bool on, const parse_context& c) {
    parse_info_rec* info = parse_info;
    if (!on) {
        info->inverse_time = 0;
        return;
    }
    if (!info->inverse_time && (parse_block->word_flags & PB_F_GIVEN))
        parse_block->feed /= c.factor;
    info->inverse_time = 1;
    if (!(machine_param_int(56) & 8)) info->inverse_time_f = 0.0;
}

// A G code into its modal group; GOTO and G65 (its arguments) end the line.
bool read_g_word(const char** cursor, parse_context& c, int* status) {
    // G0 to G3 of one digit (most G words): the motion group and the one-shot
    // code, as the table gives them, without the reading and the search.
    // A digit or point after the digit makes another number: that, and
    // everything else, takes the general way.
    const char* p = *cursor;
    const unsigned first = static_cast<unsigned char>(p[0]) - 0x30u;
    if (first <= 3 && static_cast<unsigned char>(p[1]) - 0x30u > 9 && p[1] != '.') {
        parse_block->g_motion = static_cast<int32_t>(first);
        parse_block->oneshot_g_code = static_cast<int32_t>(first);
        *cursor = p + 1;
        return false;
    }
    if (starts_nocase(*cursor, "OTO")) {
        *cursor += 3;
        return read_goto(cursor, status);
    }
    int g = 0;
    if (!read_int(cursor, &g, status)) return true;
    if (g == 66 || g == 67) return false; // taken, not kept
    if (g == 93 || g == 94) {
        set_inverse_time(g == 93, c);
        return false;
    }
    const g_code_entry* e = find_g_code(g);
    if (!e) {
        *status = PARSE_INV_G_CODE;
        return true;
    }
    parse_block->*(e->group) = g;
    if (e->oneshot) parse_block->oneshot_g_code = g;
    if (g == 22) c.g22 = true;
    if (g == 51) c.g51 = true;
    if (g == 68) c.g68 = true;
    if (g != 65) return false;
    if (c.full) parse_g65_arguments(*cursor, status);
    *cursor += std::strlen(*cursor);
    return true;
}

// F: a feed in program units per minute, or the inverse time under G93.
void read_feed_word(const char** cursor, const parse_context& c, int* status) {
    double v = 0.0;
    if (!read_double(cursor, &v, status)) return;
    if (parse_info->inverse_time) {
        parse_block->feed = v;
    } else {
        if (v < c.lim->feed_min || v > c.lim->feed_max) {
            *status = PARSE_INVALID_VALUE;
            return;
        }
        parse_block->feed = v * c.factor;
    }
    parse_block->word_flags |= PB_F_GIVEN;
}

void read_speed_word(const char** cursor, int* status) {
    double v = 0.0;
    if (!read_double(cursor, &v, status)) return;
    if (v < 0.0 || v > 500000.0) {
        *status = PARSE_INVALID_VALUE;
        return;
    }
    parse_block->speed_word = v;
    parse_block->word_flags |= PB_S_GIVEN;
}

// T (tool), H (length offset) and D (diameter offset): numbers 0-200.
void read_tool_word(char letter, const char** cursor, parse_context& c, int* status) {
    parse_block_rec* b = parse_block;
    int v = 0;
    if (!read_int(cursor, &v, status)) return;
    if (v < 0 || v > 200) {
        *status = PARSE_INVALID_VALUE;
        return;
    }
    if (letter == 'T') {
        b->tool_word = v;
        if (tool_already_in_spindle(v)) c.drop_tool = true;
    } else if (letter == 'H') {
        b->length_offset_number = v;
    } else {
        b->diameter_offset_number = v;
    }
}

// E1-E18: the extra work systems after G59.
void read_work_system_word(const char** cursor, int* status) {
    int v = 0;
    if (!read_int(cursor, &v, status)) return;
    if (v < 1 || v > 18) {
        *status = PARSE_INVALID_VALUE;
        return;
    }
    parse_block->g_work_system = 64 + v;
}

// L (repeat count), N (block number) and O (program number).
void read_number_word(char letter, const char** cursor, int* status) {
    parse_block_rec* b = parse_block;
    int* target = letter == 'L'   ? &b->repeat_word
                  : letter == 'N' ? &b->block_number
                                  : &b->program_word;
    const int flag = letter == 'L' ? PB_L_GIVEN : letter == 'N' ? PB_N_GIVEN : PB_O_GIVEN;
    if (read_int(cursor, target, status)) b->word_flags |= flag;
}

// P (a plain value), Q (a length) and R (a length, or the angle of G68).
void read_pqr_word(char letter, const char** cursor, const parse_context& c, int* status) {
    parse_block_rec* b = parse_block;
    if (letter == 'P') {
        if (read_double(cursor, &b->p_value, status)) b->axis_mask |= PB_P_GIVEN;
        return;
    }
    double v = 0.0;
    if (!read_double(cursor, &v, status)) return;
    if (letter == 'R' && c.g68) {
        b->rotation_angle = v;
        b->word_flags |= PB_ROTATION_ANGLE_GIVEN;
    } else if (length_ok(&v, c, true, status)) {
        if (letter == 'Q') {
            b->q_value = v;
            b->axis_mask |= PB_Q_GIVEN;
        } else {
            b->r_value = v;
            b->axis_mask |= PB_R_GIVEN;
        }
    }
}

// I, J, K: arc centre offsets (scale factors under G51, not converted), or
// the lower corner of the envelope under G22.
void read_ijk_word(char letter, const char** cursor, const parse_context& c, int* status) {
    const int k = letter - 'I';
    double v = 0.0;
    if (!read_double(cursor, &v, status) || !length_ok(&v, c, !c.g51, status)) return;
    if (c.g22) {
        wcs_set_stroke_limit(5 + k, v);
        return;
    }
    parse_block->ijk_value[k] = v;
    parse_block->ijk_mask |= 1 << k;
}

// I starts IF (the kept branch replaces the line) and INPUT (which takes
// the rest of the line) as well as the I word.
bool read_i_word(const char** cursor, parse_context& c, int* status) {
    if (upper(**cursor) == 'F') {
        c.other_words = true;
        ++*cursor;
        parse_condition(c.work, cursor, status);
        c.rewritten = true;
        return false;
    }
    if (starts_nocase(*cursor, "NPUT")) {
        c.other_words = true;
        *cursor += 4;
        parse_input_request(cursor, status);
        return true;
    }
    read_ijk_word('I', cursor, c, status);
    return false;
}

// An axis word (the letters of axis_info), or the upper corner of the
// envelope under G22; any other character is refused where it stands.
void read_axis_word(char letter, const char** cursor, parse_context& c, int* status) {
    // `letter` is upper case here: anything outside '@'..'Z' is no axis.
    const unsigned index = static_cast<unsigned char>(letter) - '@';
    const int axis = index < 27 ? axis_letters.axis[index] : -1;
    if (axis < 0) {
        *status = PARSE_INV_CHAR;
        --*cursor;
        return;
    }
    // "@@" before a depth is the hand drill's prompt: the operator drills to
    // the depth and comes back, so the hand-moved axis keeps its position.
    const bool hand_drill = letter == '@' && **cursor == '@';
    if (hand_drill) ++*cursor;
    double v = 0.0;
    if (!read_double(cursor, &v, status)) return;
    if (hand_drill) return;
    if (axis_letters.rotary[axis]) {
        if (std::fabs(v) > c.lim->rotary) {
            *status = PARSE_INVALID_VALUE;
            return;
        }
    } else if (!length_ok(&v, c, true, status)) {
        return;
    }
    if (c.g22) {
        wcs_set_stroke_limit(axis, v);
        return;
    }
    parse_block->axis_value[axis] = v;
    parse_block->axis_mask |= 1 << axis;
}

// Reads the word that starts with `ch` (upper case), just passed; true when
// the word took the rest of the line (an assignment, GOTO, G65, INPUT).
bool read_word(char ch, const char** cursor, parse_context& c, int* status) {
    switch (ch) {
    case '"':
        c.other_words = true;
        read_quoted(cursor, status);
        return false;
    case '#':
        c.other_words = true;
        parse_assignment(cursor, status);
        return true;
    case 'G':
        ++c.g_words;
        return read_g_word(cursor, c, status);
    case 'F':
        read_feed_word(cursor, c, status);
        return false;
    case 'S':
        c.other_words = true;
        read_speed_word(cursor, status);
        return false;
    case 'T':
    case 'H':
    case 'D':
        c.other_words = true;
        read_tool_word(ch, cursor, c, status);
        return false;
    case 'E':
        c.other_words = true;
        read_work_system_word(cursor, status);
        return false;
    case 'N':
        read_number_word(ch, cursor, status);
        return false;
    case 'L':
    case 'O':
        c.other_words = true;
        read_number_word(ch, cursor, status);
        return false;
    case 'P':
    case 'Q':
        c.other_words = true;
        read_pqr_word(ch, cursor, c, status);
        return false;
    case 'R': // an arc's radius: a plain word (G68, whose angle it would be, is not)
        read_pqr_word(ch, cursor, c, status);
        return false;
    case 'I': // an arc's centre, unless it starts IF or INPUT
        return read_i_word(cursor, c, status);
    case 'J':
    case 'K':
        read_ijk_word(ch, cursor, c, status);
        return false;
    case 'M':
        c.other_words = true;
        read_m_word(cursor, c, status);
        return false;
    default:
        read_axis_word(ch, cursor, c, status);
        return false;
    }
}

// The first character of a word in upper case, 0 where the words end (the
// line's end, a comment), and a space for a blank between words (a tab too:
// a space itself never starts a word, since blanks are passed over first).
struct word_start_table {
    char of[256];
    constexpr word_start_table() : of() {
        for (int i = 0; i < 256; ++i)
            of[i] = upper(static_cast<char>(i));
        of[0] = of[static_cast<int>('\n')] = of[static_cast<int>('\r')] = 0;
        of[static_cast<int>('(')] = of[static_cast<int>(';')] = 0;
        of[static_cast<int>('\t')] = ' ';
    }
};
constexpr word_start_table WORD_START;

// One pass over the block's words up to the end of the line, a comment or
// the first error; returns where parsing stopped.
// The words start with *status 0 (the block's parse has not failed).
const char* parse_words(parse_context& c, int* status) {
    const char* p = c.text;
    for (;;) {
        // Blanks between words and the next word's letter in one lookup a
        // character.
        char ch = WORD_START.of[static_cast<unsigned char>(*p)];
        while (ch == ' ')
            ch = WORD_START.of[static_cast<unsigned char>(*++p)];
        if (ch == 0) break;
        ++p;
        if (read_word(ch, &p, c, status) || *status != 0) break;
    }
    return p;
}

} // namespace

int eval_status_to_parse_status(int s) {
    return s == 0 ? 0 : s + 14;
}

void init_parse_error_messages() {
    static const char* const KEYS[PARSE_STATUS_COUNT] = {"",
                                         "",
                                         "@INV_CHAR_MESSAGE",
                                         "@INV_G_CODE_MESSAGE",
                                         "@INV_M_FUN_MESSAGE",
                                         "@INV_PARM_MESSAGE",
                                         "@ERR_INVALID_VALUE",
                                         "@ONLY_ONE_M_MESSAGE",
                                         "@NO_QUOTE_MESSAGE",
                                         "@MACRO_TOO_DEEP_MESSAGE",
                                         "",
                                         "@TOO_MANY_ARGS_MESSAGE",
                                         "@MISSING_PARM_MESSAGE",
                                         "@X_NOT_SET_MESSAGE",
                                         "Expected \"=\"",
                                         "Empty expression",
                                         "Syntax error in expression",
                                         "Unmatched bracket",
                                         "Evaluation stack overflow",
                                         "Undefined variable",
                                         "Too many variables",
                                         "Invalid variable name",
                                         "Divide by zero",
                                         "Domain error",
                                         "",
                                         "Invalid value in assignment",
                                         "Variable is read-only",
                                         "@LINE_REFUSED_MESSAGE"};
    for (int i = 0; i < PARSE_STATUS_COUNT; ++i)
        status_texts[i] = KEYS[i][0] ? tr(KEYS[i]) : "";
    status_texts_ready = true;
}

const char* parse_status_text(int status) {
    if (!status_texts_ready) init_parse_error_messages();
    return status >= 0 && status < PARSE_STATUS_COUNT ? status_texts[status] : "";
}

void clear_parse_block() {
    parse_block_rec* b = parse_block;
    // The angle of the last G68 stays: a block is rotated only while its
    // angle is the one in force.
    const double rotation_angle = b->rotation_angle;
    if (b->rare_fields_written) {
        zero_record(b);
    } else {
        // The rare fields are zero already: the rest around them.
        zero_record_bytes<0, offsetof(parse_block_rec, limit_minus_mask)>(b);
        zero_record_bytes<offsetof(parse_block_rec, g_nonmodal),
                          offsetof(parse_block_rec, m_argument)>(b);
        zero_record_bytes<offsetof(parse_block_rec, plain_words), sizeof(parse_block_rec)>(b);
    }
    b->rotation_angle = rotation_angle;
    b->tool_word = b->length_offset_number = b->diameter_offset_number = PB_NOT_GIVEN;
    b->g_nonmodal = b->g_motion = b->g_polar = b->g_plane = b->g_units = b->g_stroke_limit =
        PB_NOT_GIVEN;
    b->g_cutter_comp = b->g_length_comp = b->g_scaling = b->g_work_system = b->g_path_mode =
        PB_NOT_GIVEN;
    b->g_macro_call = b->g_rotation = b->g_canned_cycle = b->g_distance_mode = b->g_feed_per_rev =
        PB_NOT_GIVEN;
    b->g_spindle_mode = b->g_return_level = PB_NOT_GIVEN;
    b->oneshot_g_code = b->m_code = b->variable_number = PB_NOT_GIVEN;
    b->assign_value = 255.0;
}

void parse_word_value(const char** cursor, double* value, int* status) {
    *status = 0;
    if (read_plain_number(cursor, value)) return;
    const char* p = *cursor;
    double sign = 1.0;
    while (is_blank(*p) || *p == '+' || *p == '-') {
        if (*p == '-') sign = -sign;
        ++p;
    }
    const char* start = p;
    if (*p == '#') {
        ++p;
        while (is_blank(*p))
            ++p;
        if (*p == '[') {
            const int span = matching_bracket(p);
            if (span == 0) {
                *status = eval_status_to_parse_status(EVAL_UNMATCHED);
                *cursor = p;
                return;
            }
            p += span;
        } else if (is_digit(*p)) {
            while (is_digit(*p) || *p == '.')
                ++p;
        } else if (is_letter(*p)) {
            ++p;
        } else {
            *status = PARSE_INV_PARM;
            *cursor = p;
            return;
        }
    } else if (*p == '[') {
        const int span = matching_bracket(p);
        if (span == 0) {
            *status = eval_status_to_parse_status(EVAL_UNMATCHED);
            *cursor = p;
            return;
        }
        p += span;
    } else if (is_digit(*p) || *p == '.') {
        // Digits and points that are no plain number (more than 19 digits,
        // a mantissa beyond 2^53): the evaluator's decimal reading, and for
        // anything else made of digits and points the evaluator's error.
        while (is_digit(*p) || *p == '.')
            ++p;
        double v = 0.0;
        if (eval_decimal(start, p, &v) == p) {
            *cursor = p;
            *value = sign * v;
            return;
        }
    } else {
        *status = PARSE_MISSING_PARM;
        *cursor = p;
        return;
    }
    int eval_status = 0;
    const double v = eval_span(start, static_cast<int>(p - start), &eval_status);
    *cursor = p;
    if (eval_status) {
        *status = eval_status_to_parse_status(eval_status);
        return;
    }
    *value = sign * v;
}

void parse_value_from_text(const char* text, double* value, int* status) {
    *status = 0;
    const double v = eval_span(text, static_cast<int>(std::strlen(text)), status);
    if (*status) {
        *status = eval_status_to_parse_status(*status);
        return;
    }
    *value = v;
}

void parse_g65_arguments(const char* cursor, int* status) {
    parse_block_rec* b = parse_block;
    const int level = parse_info->macro_level + 1;
    if (level >= JP_STACK_LEVELS) {
        *status = PARSE_MACRO_TOO_DEEP;
        return;
    }
    double* locals = parse_info->local_vars[level];
    for (int i = 0; i < 33; ++i)
        locals[i] = 0.0;
    int ijk_next[3] = {4, 5, 6};
    const char* p = cursor;
    while (*status == 0) {
        const char ch = upper(*p);
        if (ch == '\0' || ch == ';') break;
        ++p;
        if (ch == ' ' || ch == '\t' || ch == '\r') continue;
        if (ch == '"') {
            if (*p == '"') {
                *status = PARSE_NO_QUOTE; // an empty name
                break;
            }
            read_quoted(&p, status);
            continue;
        }
        if (ch == 'L') {
            if (read_int(&p, &b->repeat_word, status)) b->word_flags |= PB_L_GIVEN;
            continue;
        }
        if (ch == 'P') {
            if (read_double(&p, &b->p_value, status)) b->axis_mask |= PB_P_GIVEN;
            continue;
        }
        int number;
        if (ch >= 'A' && ch <= 'C')
            number = ch - 'A' + 1;
        else if (ch >= 'D' && ch <= 'F')
            number = ch - 'D' + 7;
        else if (ch == 'H')
            number = 11;
        else if (ch == 'M')
            number = 13;
        else if (ch >= 'Q' && ch <= 'Z')
            number = ch - 'Q' + 17;
        else if (ch >= 'I' && ch <= 'K') {
            number = ijk_next[ch - 'I'];
            ijk_next[ch - 'I'] += 3;
        } else {
            *status = PARSE_INV_PARM;
            break;
        }
        double v = 0.0;
        if (!read_double(&p, &v, status)) break;
        if (number > 33) {
            *status = PARSE_TOO_MANY_ARGS;
            break;
        }
        locals[number - 1] = v;
    }
}

const char* find_word_nocase(const char* text, const char* word) {
    const size_t wl = std::strlen(word);
    for (size_t i = 0; i < 99 && text[i]; ++i) {
        size_t k = 0;
        while (k < wl && text[i + k] && upper(text[i + k]) == upper(word[k]))
            ++k;
        if (k == wl) return text + i;
    }
    return nullptr;
}

bool text_starts_with_word(const char* text, const char* word) {
    return find_word_nocase(text, word) == text;
}

const char* next_char_is(const char* text, char c) {
    while (is_blank(*text))
        ++text;
    return *text == c ? text : nullptr;
}

int bracket_span(const char* text) {
    return matching_bracket(text);
}

double parse_linear_limit() {
    return LIMITS[units_index() == 1 ? 1 : 0].linear;
}

void parse_block_text(int full, int* status) {
    *status = 0;
    if (!status_texts_ready) init_parse_error_messages();
    job_stream_rec* js = job_stream;
    const char* line = js->block_text ? js->block_text : "";
    char work[PARSE_WORK_BUFFER + 1];
    for (;;) {
        parse_context c{};
        c.work = work;
        c.full = full;
        c.factor = units_factor(parse_info->program_units, machine_default_units());
        c.lim = &LIMITS[units_index() == 1 ? 1 : 0];
        if (!full) js->catch_up_pending = 1;
        clear_parse_block();
        parse_block_rec* b = parse_block;

        int skipped = 0;
        while (is_lead_char(line[skipped]))
            ++skipped;
        // The words are read where they stand unless the line has a comment
        // to cut off; then from a copy. One scan finds the comment or, where
        // there is none, the line's end.
        const char* text = line + skipped;
        const char* semicolon_or_end = strchrnul(text, ';');
        size_t line_len = static_cast<size_t>(semicolon_or_end - line);
        if (*semicolon_or_end == ';') line_len += std::strlen(semicolon_or_end);
        // A line the work buffer cannot hold whole is refused as the line
        // reader refuses it: cutting it would drop words of the block. Lines
        // from files never get here; lines handed in by a caller may.
        if (line_len > PARSE_WORK_BUFFER) {
            b->kind = 2;
            js->parse_column = 0;
            *status = PARSE_LINE_TOO_LONG;
            break;
        }
        if (*semicolon_or_end == ';') {
            std::memcpy(work, text, line_len - static_cast<size_t>(skipped) + 1);
            if (char* semi = std::strchr(work, ';')) {
                size_t clen = std::strlen(semi + 1);
                if (clen > PARSE_COMMENT_SIZE - 1) clen = PARSE_COMMENT_SIZE - 1;
                b->rare_fields_written = 1;
                std::memcpy(b->comment, semi + 1, clen);
                b->comment[clen] = '\0';
                *semi = '\0';
            }
            text = work;
        }
        c.text = text;
        js->parse_column = skipped;

        const char* first = text;
        while (is_blank(*first))
            ++first;
        if (*first == '\0' || *first == '\r' || *first == '\n') break; // kind 0
        if (text[0] == ':' || text[0] == '(') {
            b->kind = 2;
            if (std::strncmp(text, "::::", 4) == 0) parse_limit_line(text, c);
            break;
        }
        b->kind = 1;
        // The axis letter table, for the block's axis words: no word of a
        // block changes the letters or the flag parameters it is built from.
        if (!axis_letters_current()) build_axis_letters();
        const char* stop = parse_words(c, status);
        js->parse_column = skipped + static_cast<int>(stop - (c.rewritten ? c.work : text));
        if (c.drop_tool) {
            b->kind = 2;
            b->tool_word = PB_NOT_GIVEN;
            b->m_code = PB_NOT_GIVEN;
        }
        // One G word that set the motion group was a motion code: every G
        // code sets one group at most, and only motion codes that one.
        b->plain_words = *status == 0 && b->kind == 1 && !c.other_words &&
                         (c.g_words == 0 || (c.g_words == 1 && b->g_motion != PB_NOT_GIVEN));
        if (full && *status == 0 && b->g_units != PB_NOT_GIVEN &&
            b->g_units != parse_info->program_units) {
            parse_info->program_units = b->g_units;
            continue; // read every value of the block again in the new units
        }
        break;
    }
    js->reparse_block = (*status == 1 || *status == PARSE_LIVE_VALUE) ? 1 : 0;
}

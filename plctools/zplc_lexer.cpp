/*
 * Turns the source text into tokens for the parser and keeps the table of labels. next_token has
 * scan_word take the next word of the prepared line, reading further lines as needed, and
 * classify_token sets the kind and number of the one shared token. zplc_lexer_begin comes first,
 * then parse_labels fills the table while names are still plain identifiers; from then on
 * next_token replaces each known label by its item. Errors from here and from callers meet in
 * report_error, which counts them and may end the compilation by throwing. zplc_symbol_text must
 * be called before zplc_lexer_end, which clears the labels.
 */
#include "plctools/zplc_lexer.h"

#include "plctools/zplc_parser.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

struct zplc_label {
    std::string name; // at most ZPLC_LABEL_NAME characters
    uint8_t kind;
    // Counted from 0, as numbered_item leaves it: a label for OUT75 holds 74.
    int32_t number;
};

struct lexer_state {
    FILE* source = nullptr;
    std::ostream* console = nullptr;
    zplc_token token;
    std::string line; // the current line, prepared
    size_t pos = 0;
    std::vector<zplc_label> labels; // oldest first; searched newest first
    // Counts every error, while printed_errors counts only those shown, at most one per line.
    int error_count = 0;
    int printed_errors = 0;
    int last_error_line = -1;
    int line_number = 0;
    bool recovery = false;
    // False while the label statements are read, so that a name being defined stays TK_IDENT
    // instead of being reported as undefined.
    bool labels_resolved = false;
};

// The single state behind all functions here, so only one compilation can run at a time.
lexer_state lx;

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Sets every operator between blanks so that words split at white space.
std::string space_operators(const std::string& raw) {
    std::string copy;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (std::strchr(",()|&^+-/*", c) != nullptr) {
            copy += ' ';
            copy += c;
            copy += ' ';
        } else if (std::strchr("!=<>", c) != nullptr) {
            copy += ' ';
            copy += c;
            if (i + 1 < raw.size() && raw[i + 1] == '=') {
                copy += '=';
                ++i;
            }
            copy += ' ';
        } else {
            copy += c;
        }
    }
    return copy;
}

// Prepares the next line in lx.line: operators spaced, comment and trailing blanks cut, letters in
// upper case. The line may come out empty, and scan_word then asks for another. At the end of the
// source the token becomes TK_EOF.
void read_source_line() {
    lx.line.clear();
    lx.pos = 0;
    std::string raw;
    // An int, so that a byte 0xFF is not mistaken for EOF.
    int c;
    bool any = false;
    while ((c = std::getc(lx.source)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        raw += static_cast<char>(c);
    }
    // Not one byte read means the end; an empty line still delivers its line feed.
    if (!any) {
        lx.token.kind = TK_EOF;
        lx.token.number = 0;
        lx.token.text.clear();
        return;
    }
    // A last line without a line feed is compiled like any other.
    ++lx.line_number;
    // The limit applies to the raw text; the blanks added around operators may make the prepared
    // line longer.
    if (raw.size() > ZPLC_MAX_LINE) {
        report_error("Line too long");
        raw.resize(ZPLC_MAX_LINE);
    }
    std::string copy = space_operators(raw);
    if (copy.empty()) {
        return;
    }
    if (const auto semi = copy.find(';'); semi != std::string::npos) {
        copy.resize(semi);
    }
    // This also drops the carriage return of a line ended by CR LF.
    while (!copy.empty() && is_blank(copy.back())) {
        copy.pop_back();
    }
    for (char& ch : copy) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    lx.line = copy;
}

bool all_digits(const std::string& s, size_t from) {
    if (from >= s.size()) {
        return false;
    }
    for (size_t i = from; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

// A numbered item: `prefix` followed by digits to the end of the word.
bool numbered_item(const std::string& word, const char* prefix, uint8_t kind) {
    const size_t len = std::strlen(prefix);
    if (word.compare(0, len, prefix) != 0 || !all_digits(word, len)) {
        return false;
    }
    int64_t n = 0;
    // Stopping once n passes 100000 keeps a long row of digits from overflowing, and such a number
    // is out of range anyway.
    for (size_t i = len; i < word.size() && n <= 100000; ++i) {
        n = n * 10 + (word[i] - '0');
    }
    lx.token.kind = kind;
    // Items are written from 1 and stored from 0: INP75 gives 74. An item outside 1 to 256 is
    // reported but still returned as an item, so it is never taken for an identifier.
    lx.token.number = static_cast<int32_t>(n - 1);
    if (n < 1 || n > 256) {
        report_error("Token out of range");
    }
    return true;
}

struct fixed_word {
    const char* text;
    uint8_t kind;
};

constexpr fixed_word SYMBOLS[] = {
    {",", TK_COMMA},  {"&", TK_AND},    {"|", TK_OR},     {"^", TK_XOR}, {"*", TK_TIMES},
    {"/", TK_DIVIDE}, {"+", TK_PLUS},   {"-", TK_MINUS},  {"<", TK_LT},  {">", TK_GT},
    {"(", TK_LPAREN}, {")", TK_RPAREN}, {"=", TK_ASSIGN}, {"==", TK_EQ}, {"!", TK_NOT},
    {"!=", TK_NE},    {"IF", TK_IF},    {"IS", TK_IS},    {"<=", TK_LE}, {">=", TK_GE},
    {"OR", TK_OR},
};

// LP1 to LP8 are computed from TK_LP0, so their kinds must stay consecutive.
constexpr fixed_word KEYWORDS[] = {
    {"NOT", TK_NOT},     {"RST", TK_RST},     {"SET", TK_SET},     {"JMP", TK_JMP},
    {"BCD", TK_BCD},     {"BIN", TK_BIN},     {"LDT", TK_LDT},     {"LTS", TK_LTS},
    {"LMT", TK_LMT},     {"LCP", TK_LCP},     {"LP0", TK_LP0},     {"LP1", TK_LP0 + 1},
    {"LP2", TK_LP0 + 2}, {"LP3", TK_LP0 + 3}, {"LP4", TK_LP0 + 4}, {"LP5", TK_LP0 + 5},
    {"LP6", TK_LP0 + 6}, {"LP7", TK_LP0 + 7}, {"LP8", TK_LP0 + 8}, {"LP9", TK_LP9},
    {"LSR", TK_LSR},     {"AND", TK_AND},     {"XOR", TK_XOR},     {"WTB", TK_WTB},
    {"FLT", TK_FLT},     {"MSG", TK_MSG},
};

bool fixed(const std::string& word, const fixed_word* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (word == table[i].text) {
            lx.token.kind = table[i].kind;
            lx.token.number = 0;
            return true;
        }
    }
    return false;
}

// Reads the leading digits as an unsigned 32-bit value. A minus sign is a word of its own and
// never part of the constant.
void integer_constant(const std::string& word) {
    uint32_t value = 0;
    bool wrapped = false;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        const uint64_t next = static_cast<uint64_t>(value) * 10 + static_cast<uint64_t>(c - '0');
        // The sum is made in 64 bits to see the overflow. 4294967296 wraps to 0 and would pass the
        // range check below, so it must be reported here; the flag keeps it to one report.
        if (next > 0xFFFFFFFFu && !wrapped) {
            wrapped = true;
            report_error("Integer constant overflow");
        }
        value = static_cast<uint32_t>(next);
    }
    lx.token.kind = TK_CONST;
    lx.token.number = static_cast<int32_t>(value);
    // Catches what did not wrap but exceeds a signed 32-bit number, such as 3000000000, and words
    // with other characters after the digits, such as 12AB.
    if (!all_digits(word, 0) || value > 2147483647u) {
        report_error("Integer const too large");
    }
}

// Classifies the word of the current token; false when it is no token.
bool classify_token(const std::string& word) {
    lx.token.number = 0;
    // The word is never empty here, since scan_word passes at least one character that is not
    // blank.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        integer_constant(word);
        return true;
    }
    if (fixed(word, SYMBOLS, std::size(SYMBOLS))) {
        return true;
    }
    if (numbered_item(word, "PD", TK_PD) || numbered_item(word, "W", TK_W) ||
        numbered_item(word, "T", TK_T) || numbered_item(word, "S", TK_S)) {
        return true;
    }
    if (fixed(word, KEYWORDS, std::size(KEYWORDS))) {
        return true;
    }
    if (numbered_item(word, "INP", TK_INP) || numbered_item(word, "OUT", TK_OUT) ||
        numbered_item(word, "MEM", TK_MEM) || numbered_item(word, "TMR", TK_TMR) ||
        numbered_item(word, "STG", TK_STG)) {
        return true;
    }
    if (word == "THEN") {
        lx.token.kind = TK_THEN;
        return true;
    }
    if (numbered_item(word, "TMRP", TK_TMRP)) {
        return true;
    }
    // Reached only after the fixed words and numbered items, so those cannot serve as label names;
    // W12 is an item but W12A is an identifier.
    if (std::isalpha(static_cast<unsigned char>(word[0]))) {
        lx.token.kind = TK_IDENT;
        for (size_t i = 0; i < word.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(word[i]);
            if (!std::isalnum(c) && c != '_') {
                report_error("Invalid identifier");
                // Cut after the report, so the message shows the whole word while the label lookup
                // uses the part before the bad character.
                lx.token.text = word.substr(0, i);
                break;
            }
        }
        return true;
    }
    report_error("Invalid character");
    return false;
}

void scan_word() {
    for (;;) {
        for (;;) {
            while (lx.pos < lx.line.size() && is_blank(lx.line[lx.pos])) {
                ++lx.pos;
            }
            // TK_EOF stays in the token once set, so further calls return at once without reading
            // the source again.
            if (lx.pos < lx.line.size() || lx.token.kind == TK_EOF) {
                break;
            }
            read_source_line();
        }
        if (lx.token.kind == TK_EOF) {
            return;
        }
        const size_t start = lx.pos;
        while (lx.pos < lx.line.size() && !is_blank(lx.line[lx.pos])) {
            ++lx.pos;
        }
        // A separate copy, because classify_token may shorten lx.token.text while it still reads
        // the word.
        const std::string word = lx.line.substr(start, lx.pos - start);
        lx.token.text = word;
        // A word that is no token is skipped; its error stays counted.
        if (classify_token(word)) {
            return;
        }
    }
}

// The pointer leads into the vector and holds only until a label is added or the table is cleared.
const zplc_label* find_label(const std::string& name) {
    for (auto it = lx.labels.rbegin(); it != lx.labels.rend(); ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

// The kinds a label may stand for; S and TMRP items and constants are not among them.
bool label_item(uint8_t kind) {
    switch (kind) {
    case TK_W:
    case TK_INP:
    case TK_OUT:
    case TK_MEM:
    case TK_STG:
    case TK_TMR:
    case TK_T:
    case TK_PD:
        return true;
    default:
        return false;
    }
}

} // namespace

// Starts from a fresh state, so nothing carries over from an earlier compilation. No token is read
// yet; the first next_token does that. The source and console stay the caller's and must outlive
// the compilation.
void zplc_lexer_begin(FILE* source, std::ostream& console) {
    lx = lexer_state{};
    lx.source = source;
    lx.console = &console;
}

// Leaves the source open; the caller closes it.
void zplc_lexer_end() {
    lx.labels.clear();
    lx.source = nullptr;
}

bool token_is(uint8_t kind) {
    return lx.token.kind == kind;
}

// Refers to the shared token, which the next next_token overwrites; copy it to keep it.
const zplc_token& current_token() {
    return lx.token;
}

int zplc_error_count() {
    return lx.error_count;
}

void next_token() {
    scan_word();
    if (lx.labels_resolved && lx.token.kind == TK_IDENT) {
        // Names are cut to the same length here and in parse_labels, so longer names that agree up
        // to that length are one label.
        const std::string name = lx.token.text.substr(0, ZPLC_LABEL_NAME);
        if (const zplc_label* label = find_label(name); label != nullptr) {
            lx.token.kind = label->kind;
            lx.token.number = label->number;
        } else {
            // The token stays TK_IDENT, so the parser still sees an identifier.
            report_error("Undefined label " + name);
        }
    }
}

void report_error(const std::string& message) {
    ++lx.error_count;
    lx.recovery = true;
    // Later errors on one line are counted and start recovery but are not printed, as they often
    // follow from the first.
    if (lx.line_number == lx.last_error_line) {
        return;
    }
    lx.last_error_line = lx.line_number;
    *lx.console << "Error Line (" << lx.line_number << "): " << message << " #" << lx.token.text
                << "#\n";
    if (++lx.printed_errors == ZPLC_MAX_PRINTED_ERRORS) {
        *lx.console << "Too many errors\n";
        // Leaves through all callers, so a caller of next_token or report_error must be ready for
        // the exception.
        throw zplc_abort{1};
    }
}

bool zplc_recovering() {
    return lx.recovery;
}

void zplc_clear_recovery() {
    lx.recovery = false;
}

// Handles "name IS item" and a bare stage name until the first token that is no identifier. The
// caller must have read the first token already.
void parse_labels() {
    while (token_is(TK_IDENT)) {
        const std::string name = lx.token.text.substr(0, ZPLC_LABEL_NAME);
        next_token();
        if (token_is(TK_IS)) {
            next_token();
            if (!label_item(lx.token.kind)) {
                report_error("Invalid label statement");
                // The wrong token is not skipped: an identifier starts the next statement,
                // anything else ends the label section.
                continue;
            }
            if (find_label(name) != nullptr) {
                // The first definition stays in force.
                report_error(name + " already defined.");
            } else {
                lx.labels.push_back(zplc_label{name, lx.token.kind, lx.token.number});
            }
            next_token();
        } else {
            // A label naming a stage starts that stage.
            const zplc_token kept = lx.token;
            if (const zplc_label* label = find_label(name); label != nullptr) {
                lx.token.kind = label->kind;
                lx.token.number = label->number;
            } else {
                report_error("Undefined label " + name);
            }
            if (token_is(TK_STG)) {
                emit_word(STAGE_START + static_cast<uint32_t>(lx.token.number));
            } else {
                report_error("STG expected");
            }
            lx.token = kept;
        }
    }
    // The current token is no identifier here, so none is left unresolved when the lookup begins.
    lx.labels_resolved = true;
}

// One line per label, newest first: name, class and number from 0, so ESTOP for OUT75 reads "ESTOP
// 1 74".
std::string zplc_symbol_text() {
    std::string text;
    for (auto it = lx.labels.rbegin(); it != lx.labels.rend(); ++it) {
        int cls;
        switch (it->kind) {
        case TK_INP:
            cls = 0;
            break;
        case TK_OUT:
            cls = 1;
            break;
        case TK_MEM:
            cls = 2;
            break;
        case TK_STG:
            cls = 3;
            break;
        // Labels of W, TMR, T and PD items have no class and are left out.
        default:
            continue;
        }
        text += it->name + " " + std::to_string(cls) + " " + std::to_string(it->number) + "\n";
    }
    return text;
}

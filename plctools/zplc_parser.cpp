/*
 * Turns ZPLC statements into postfix code words by recursive descent, writing each word as soon as
 * it is known, so no syntax tree is kept. The parse functions share the lexer's current token:
 * each starts on the first token of its construct and, on success, leaves the token after it
 * current. Operands are written on the way down and operators once their operands are done, which
 * is how precedence reaches the output. Errors are reported and parsing goes on at the next
 * statement, so a failed run can leave words in the program file. The lexer must have been started
 * before compile_program is called.
 */
#include "plctools/zplc_parser.h"

#include "plctools/zplc_lexer.h"

namespace {

// Operation words.
constexpr uint32_t OP_AND = 0x0100;
constexpr uint32_t OP_OR = 0x0200;
constexpr uint32_t OP_XOR = 0x0300;
constexpr uint32_t OP_NOT = 0x0400;
constexpr uint32_t OP_NEGATE = 0x0500;
constexpr uint32_t OP_ADD = 0x0600;
constexpr uint32_t OP_SUBTRACT = 0x0700;
constexpr uint32_t OP_MULTIPLY = 0x0800;
constexpr uint32_t OP_DIVIDE = 0x0900;
constexpr uint32_t OP_ASSIGN = 0x0A00;
constexpr uint32_t OP_BCD = 0x0B00;
constexpr uint32_t OP_BIN = 0x0C00;
constexpr uint32_t OP_EQ = 0x0D00;
constexpr uint32_t OP_LT = 0x0E00;
constexpr uint32_t OP_GT = 0x0F00;
constexpr uint32_t OP_LE = 0x1000;
constexpr uint32_t OP_GE = 0x1100;
constexpr uint32_t OP_NE = 0x1200;
constexpr uint32_t OP_LDT = 0x1300;
constexpr uint32_t OP_JMP = 0x1400;
constexpr uint32_t OP_SET = 0x1500;
constexpr uint32_t OP_RST = 0x1600;
constexpr uint32_t OP_THEN = 0x1800;
constexpr uint32_t OP_WTB = 0x2400;
constexpr uint32_t OP_FLT = 0x2500;
constexpr uint32_t OP_LTS = 0x2600;
constexpr uint32_t OP_LP0 = 0x2A00;
constexpr uint32_t OP_MSG = 0x3400;
constexpr uint32_t OP_END = 0;

// Item words.
constexpr uint32_t ITEM_INP = 0x1A00;
constexpr uint32_t ITEM_OUT = 0x1B00;
constexpr uint32_t ITEM_MEM = 0x1C00;
constexpr uint32_t ITEM_W = 0x1D00;
constexpr uint32_t ITEM_STG = 0x1F00;
constexpr uint32_t ITEM_PD = 0x2000;
constexpr uint32_t ITEM_TMR = 0x2100;
constexpr uint32_t ITEM_T = 0x2200;
constexpr uint32_t ITEM_TIMER_TARGET = 0x2300;
// Added to an item word when the item is written to instead of read: W3 is 1d02 as an operand and
// 10001d02 as an assignment target.
constexpr uint32_t DESTINATION = 0x10000000;
// Added to the value itself, so the constant 5 becomes 80000005.
constexpr uint32_t CONSTANT = 0x80000000;

struct emitter_state {
    FILE* out = nullptr;
    uint32_t count = 0;
    uint32_t checksum = 0;
};

// Reset at the start of compile_program; emit_word needs `out` to be set by then.
emitter_state em;

// Parentheses, NOTs and unary minus signs nest the parser's recursion; a
// source nested deeper than any real program is refused before it exhausts
// the stack.
constexpr int MAX_NESTING = 256;
// One depth shared by parse_primary and parse_factor, so a numerical operand inside a condition
// counts on top of the factors around it.
int nesting = 0;

// Counts one level of nesting while it lives; `ok` is false (and the error
// reported) when the level is one too many.
struct nesting_level {
    bool ok;
    // The increment comes before the test, so level 256 is accepted and level 257 refused. The
    // destructor runs for a refused level too, which keeps the count balanced.
    nesting_level() : ok(++nesting <= MAX_NESTING) {
        if (!ok) report_error("Expression nested too deeply");
    }
    ~nesting_level() { --nesting; }
};

uint8_t kind() {
    return current_token().kind;
}

// Item numbers arrive already reduced by one, so INP1 adds 0 to its item word and INP2 adds 1.
uint32_t number() {
    return static_cast<uint32_t>(current_token().number);
}

void parse_condition();
void parse_sum();

// Operand word of a bit item in a condition; 0 when the token is none.
uint32_t bit_operand(uint8_t k) {
    switch (k) {
    case TK_INP:
        return ITEM_INP;
    case TK_OUT:
        return ITEM_OUT;
    case TK_MEM:
        return ITEM_MEM;
    case TK_STG:
        return ITEM_STG;
    case TK_T:
        return ITEM_T;
    case TK_PD:
        return ITEM_PD;
    default:
        return 0;
    }
}

// A minus sign applies to the single primary after it, ahead of any multiplication: -W1*2 gives
// 1d00, 500, 80000002, 800.
void parse_primary() {
    const nesting_level level;
    if (!level.ok) return;
    switch (kind()) {
    case TK_CONST:
        emit_word(CONSTANT + number());
        next_token();
        return;
    case TK_W:
        emit_word(ITEM_W + number());
        next_token();
        return;
    case TK_TMR:
        emit_word(ITEM_TMR + number());
        next_token();
        return;
    case TK_FLT:
        emit_word(OP_FLT);
        next_token();
        return;
    case TK_MINUS:
        next_token();
        parse_primary();
        emit_word(OP_NEGATE);
        return;
    case TK_LPAREN:
        next_token();
        parse_sum();
        if (token_is(TK_RPAREN)) {
            next_token();
        } else {
            report_error(") expected");
        }
        return;
    default:
        report_error("Invalid numerical expression");
    }
}

void parse_product() {
    parse_primary();
    while (token_is(TK_TIMES) || token_is(TK_DIVIDE)) {
        // The operator is noted before next_token replaces it, because it is written only after
        // the right operand.
        const uint32_t op = token_is(TK_TIMES) ? OP_MULTIPLY : OP_DIVIDE;
        next_token();
        parse_primary();
        emit_word(op);
    }
}

// The loop makes operators of equal rank group from the left: W1-W2-W3 gives 1d00, 1d01, 700,
// 1d02, 700.
void parse_sum() {
    parse_product();
    while (token_is(TK_PLUS) || token_is(TK_MINUS)) {
        const uint32_t op = token_is(TK_PLUS) ? OP_ADD : OP_SUBTRACT;
        next_token();
        parse_product();
        emit_word(op);
    }
}

uint32_t relational_word(uint8_t k) {
    switch (k) {
    case TK_LT:
        return OP_LT;
    case TK_GT:
        return OP_GT;
    case TK_LE:
        return OP_LE;
    case TK_GE:
        return OP_GE;
    case TK_EQ:
        return OP_EQ;
    case TK_NE:
        return OP_NE;
    default:
        return 0;
    }
}

// NOT takes one whole factor, so NOT W1 > 5 negates the result of the comparison, not W1. A
// parenthesis met here opens a nested condition; numerical parentheses belong further inside a
// comparison, as in W1 > (W2+1)*2.
void parse_factor() {
    const nesting_level level;
    if (!level.ok) return;
    if (const uint32_t operand = bit_operand(kind()); operand != 0) {
        emit_word(operand + number());
        next_token();
        return;
    }
    if (token_is(TK_NOT)) {
        next_token();
        parse_factor();
        emit_word(OP_NOT);
        return;
    }
    if (token_is(TK_LPAREN)) {
        next_token();
        parse_condition();
        if (token_is(TK_RPAREN)) {
            next_token();
        } else {
            report_error(") expected");
        }
        return;
    }
    // Whatever is not a bit item, NOT or parenthesis must be a comparison of two sums; a number
    // alone is no condition.
    parse_sum();
    const uint32_t op = relational_word(kind());
    if (op == 0) {
        report_error("Relational operator expected");
        return;
    }
    next_token();
    parse_sum();
    emit_word(op);
}

// XOR binds tighter than AND, and AND tighter than OR. INP1 OR INP2 AND INP3 therefore gives 1a00,
// 1a01, 1a02, 100, 200.
void parse_xor_term() {
    parse_factor();
    while (token_is(TK_XOR)) {
        next_token();
        parse_factor();
        emit_word(OP_XOR);
    }
}

void parse_and_term() {
    parse_xor_term();
    while (token_is(TK_AND)) {
        next_token();
        parse_xor_term();
        emit_word(OP_AND);
    }
}

void parse_condition() {
    parse_and_term();
    while (token_is(TK_OR)) {
        next_token();
        parse_and_term();
        emit_word(OP_OR);
    }
}

// Keyword, then a word register: LDT, LTS .. LSR, LP0 .. LP9, BIN, BCD, MSG.
void register_action(uint32_t op) {
    // Unlike the operators of expressions, the keyword's word comes before its register.
    emit_word(op);
    next_token();
    if (!token_is(TK_W)) {
        report_error("W expected");
        return;
    }
    emit_word(ITEM_W + number());
    next_token();
}

// The target word goes out first and OP_ASSIGN last: W1 = W2 + 5 gives 10001d00, 1d01, 80000005,
// 600, a00.
void assignment(uint32_t target) {
    emit_word(target);
    next_token();
    if (!token_is(TK_ASSIGN)) {
        report_error("= expected");
        return;
    }
    next_token();
    parse_sum();
    emit_word(OP_ASSIGN);
}

void set_or_reset(uint32_t op) {
    emit_word(op);
    next_token();
    const uint8_t k = kind();
    // Timer and PD bits can be tested in conditions but not set or reset. After this check
    // bit_operand cannot return 0.
    if (k != TK_INP && k != TK_OUT && k != TK_MEM && k != TK_STG) {
        report_error("One of INPn OUTn MEMn STGn expected");
        return;
    }
    emit_word(bit_operand(k) + number());
    next_token();
}

uint32_t coil_word(uint8_t k) {
    switch (k) {
    case TK_INP:
        return DESTINATION + ITEM_INP;
    case TK_OUT:
        return DESTINATION + ITEM_OUT;
    case TK_MEM:
        return DESTINATION + ITEM_MEM;
    case TK_STG:
        return DESTINATION + ITEM_STG;
    case TK_PD:
        return DESTINATION + ITEM_PD;
    // All three timer tokens drive the same coil word, while in conditions T gives ITEM_T and in
    // sums TMR gives ITEM_TMR.
    case TK_TMR:
    case TK_T:
    case TK_TMRP:
        return DESTINATION + ITEM_TMR;
    default:
        return 0;
    }
}

void coil() {
    next_token();
    if (const uint32_t word = coil_word(kind()); word != 0) {
        emit_word(word + number());
        next_token();
    } else {
        report_error("One of INPn OUTn MEMn STGn PDn Tn TMRn expected");
    }
    if (token_is(TK_RPAREN)) {
        next_token();
    } else {
        report_error(") expected");
    }
}

void write_bits() {
    emit_word(OP_WTB);
    next_token();
    if (!token_is(TK_W)) {
        report_error("W expected");
        return;
    }
    emit_word(ITEM_W + number());
    next_token();
    if (token_is(TK_OUT) || token_is(TK_MEM)) {
        emit_word((token_is(TK_OUT) ? ITEM_OUT : ITEM_MEM) + number());
        next_token();
    } else {
        report_error("Expected OUT or MEM token");
    }
}

void parse_action() {
    const uint8_t k = kind();
    switch (k) {
    case TK_W:
        assignment(DESTINATION + ITEM_W + number());
        return;
    case TK_TMRP:
    case TK_TMR:
    case TK_T:
        assignment(ITEM_TIMER_TARGET + number());
        return;
    case TK_SET:
        set_or_reset(OP_SET);
        return;
    case TK_RST:
        set_or_reset(OP_RST);
        return;
    case TK_LDT:
        register_action(OP_LDT);
        return;
    case TK_LTS:
    case TK_LMT:
    case TK_LCP:
    case TK_LSR:
        // Relies on the four token kinds being consecutive and in the order of their operation
        // words: LSR is 3 past LTS and gives 2900, just below OP_LP0. Renumbering the tokens would
        // change the generated code.
        register_action(OP_LTS + 0x100u * (k - TK_LTS));
        return;
    case TK_BIN:
        register_action(OP_BIN);
        return;
    case TK_BCD:
        register_action(OP_BCD);
        return;
    case TK_MSG:
        register_action(OP_MSG);
        return;
    case TK_JMP:
        emit_word(OP_JMP);
        next_token();
        if (!token_is(TK_STG)) {
            report_error("STG expected");
            return;
        }
        emit_word(ITEM_STG + number());
        next_token();
        return;
    case TK_LPAREN:
        coil();
        return;
    case TK_WTB:
        write_bits();
        return;
    default:
        // LP0 to LP9 map by distance in the same way, from 2a00 to 3300, which ends just below
        // OP_MSG.
        if (k >= TK_LP0 && k <= TK_LP9) {
            register_action(OP_LP0 + 0x100u * (k - TK_LP0));
            return;
        }
        report_error("Invalid action statement");
    }
}

void parse_actions() {
    parse_action();
    while (token_is(TK_COMMA)) {
        next_token();
        parse_action();
    }
}

// Serves both as the loop condition of compile_program and as the point where error recovery stops
// skipping.
bool starts_statement() {
    return token_is(TK_IF) || token_is(TK_STG);
}

// Consumes at least the IF or STG it starts on, so the loop in compile_program always moves
// forward.
void parse_statement() {
    if (token_is(TK_STG)) {
        emit_word(STAGE_START + number());
        next_token();
        if (!token_is(TK_IF)) {
            report_error("IF expected");
        }
    }
    if (token_is(TK_IF)) {
        next_token();
        parse_condition();
        // After a bad condition, skipping only as far as THEN lets the actions of the same
        // statement still be checked.
        if (zplc_recovering() && !token_is(TK_THEN)) {
            while (!token_is(TK_THEN) && !starts_statement() && !token_is(TK_EOF)) {
                next_token();
            }
        }
        // From here on the flag stands only for errors in the THEN part, which is what the skip at
        // the end tests.
        zplc_clear_recovery();
        if (token_is(TK_THEN)) {
            emit_word(OP_THEN);
            next_token();
            parse_actions();
        } else {
            report_error("THEN expected");
        }
    }
    if (zplc_recovering() && !token_is(TK_EOF)) {
        while (!starts_statement() && !token_is(TK_EOF)) {
            next_token();
        }
    }
    zplc_clear_recovery();
}

} // namespace

// The caller's header lines bypass this function, so they are neither counted nor folded in. IF
// INP1 THEN (OUT1) writes 1a00, 1800, 10001b00 and the end word 0: count 4, checksum 10001900.
void emit_word(uint32_t word) {
    std::fprintf(em.out, "%x\n", word);
    ++em.count;
    em.checksum ^= word;
}

bool compile_program(FILE* program, std::ostream& console, int* program_size) {
    em = emitter_state{};
    em.out = program;
    nesting = 0;
    // Loads the first token, which parse_labels inspects; labels must be read before the
    // statements that use them.
    next_token();
    parse_labels();
    while (starts_statement()) {
        parse_statement();
    }
    // The loop stops at the first token that cannot open a statement, and only the end of the file
    // is a valid one.
    if (!token_is(TK_EOF)) {
        report_error("End of file expected");
        console << "Compilation failed.\n";
        return false;
    }
    if (zplc_error_count() != 0) {
        console << "Compilation failed.\n";
        return false;
    }
    emit_word(OP_END);
    // Written directly, because emit_word would count the checksum and fold it into itself.
    // `program_size` thus includes the end word but not this line.
    std::fprintf(em.out, "%x\n", em.checksum);
    *program_size = em.count;
    return true;
}

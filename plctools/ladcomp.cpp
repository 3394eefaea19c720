/*
 * Turns infix rungs into postfix byte codes with an operator stack and an output queue. run checks
 * the arguments and opens the files, then compile_source takes the source line by line: precedence
 * splits a line into words, place moves their table indexes between stack and queue, and
 * write_output empties both into one output line when the next rung starts. A line that brings in
 * exactly one new word goes on to declaration, which may make that word an alias. The shared state
 * sits behind the global lad, which ladcomp_run sets, and the token table must be filled before
 * run starts.
 */
#include "plctools/ladcomp.h"

#include "plctools/plc_files.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int MAX_TOKENS = 512;
// Equals the number of entries init_token_table adds, 3 * 80 operands plus 13 words and signs.
// write_symbol_file starts at this index, so adding a predefined entry means changing the value
// too.
constexpr int PREDEFINED_TOKENS = 253;
constexpr int NAME_SIZE = 20; // 19 characters and the terminator

constexpr uint8_t F_DEFINED = 0x01;
constexpr uint8_t F_INPUT = 0x02;
constexpr uint8_t F_OUTPUT = 0x04;
constexpr uint8_t F_MEMORY = 0x08;
constexpr uint8_t F_NOT_OPERAND = 0x10;
constexpr uint8_t F_WRITES = 0x80;

constexpr uint8_t CODE_AND = 241;
constexpr uint8_t CODE_OR = 242;
constexpr uint8_t CODE_NOT = 243;
constexpr uint8_t CODE_XOR = 244;
constexpr uint8_t CODE_GET = 252;
constexpr uint8_t CODE_ASSIGN = 253;
constexpr uint8_t CODE_END = 255;

// Table index of IS, not its code: the operands take 0 to 239 and IS is the eleventh entry after
// them. Reordering init_token_table would make declaration miss it.
constexpr int32_t TOKEN_IS = 250;
// Lies above the highest table index, 511, so the c < MAX_TOKENS test in declaration keeps it from
// being used as one.
constexpr int32_t NO_TOKEN = 513;

struct token_entry {
    char name[NAME_SIZE];
    uint8_t code;
    // Row and column number for precedence_table, so it must stay within 0 to 7. Class 0, given to
    // new names, has the same values there as operand class 1.
    uint8_t cls;
    // Zero means the name has no meaning yet, so a usable entry needs at least one bit set.
    uint8_t flags;
};

// Row: class of the entry taken from the stack; column: class of the incoming token.
constexpr int8_t precedence_table[8][8] = {
    {-2, -2, -2, 1, 1, 1, 1, 1}, {-2, -2, -2, 1, 1, 1, 1, 1},      {-1, -1, -1, -1, -1, -1, 0, 1},
    {-1, -1, -1, 1, 1, 1, 1, 1}, {-1, -1, -1, -1, 1, 1, 1, 1},     {-1, -1, -1, -1, -1, 1, 1, 1},
    {-2, -2, -2, 1, 1, 1, 1, 1}, {-1, -1, -1, -1, -1, -1, -2, -2},
};

// Where a failed growth of the queue or the stack happened.
struct grow_failure {
    bool in_precedence;
};

// One compilation's records (the program compiles one source per run).
struct lad_state {
    token_entry token_table[MAX_TOKENS];
    int token_count = 0;
    std::vector<int32_t> output_queue;
    size_t queue_read = 0;
    std::vector<int32_t> operator_stack;
    int line_counter = 0;
    // Last line that had words but no new name. The missing operator message uses it because
    // line_counter may already stand on the next rung.
    int rung_last_line = 0;
    bool error_flag = false;
    bool case_flag = false;
    // True while precedence runs, so push can tell a failure there from one in write_output.
    bool placing = false;
    FILE* out = nullptr;
    std::ostream* console = nullptr;
};

lad_state* lad = nullptr;

// Appends without a bound check, so the caller must make sure that token_count is below
// MAX_TOKENS. Clearing the name first keeps a terminator after 19 characters.
void add_entry(const std::string& name, uint8_t code, uint8_t cls, uint8_t flags) {
    token_entry& e = lad->token_table[lad->token_count++];
    std::memset(e.name, 0, sizeof e.name);
    std::strncpy(e.name, name.c_str(), NAME_SIZE - 1);
    e.code = code;
    e.cls = cls;
    e.flags = flags;
}

// Operand codes run on across the groups: INP from 0 to 79, OUT from 80 to 159, MEM from 160 to
// 239. write_symbol_file relies on these limits to tell the kinds apart.
void init_token_table() {
    lad->token_count = 0;
    for (int i = 0; i < 80; ++i) {
        add_entry("INP" + std::to_string(i + 1), static_cast<uint8_t>(i), 1, 0x83);
    }
    for (int i = 0; i < 80; ++i) {
        add_entry("OUT" + std::to_string(i + 1), static_cast<uint8_t>(80 + i), 1, 0x85);
    }
    for (int i = 0; i < 80; ++i) {
        add_entry("MEM" + std::to_string(i + 1), static_cast<uint8_t>(160 + i), 1, 0x89);
    }
    add_entry("AND", CODE_AND, 4, 0x91);
    add_entry("&", CODE_AND, 4, 0x91);
    add_entry("OR", CODE_OR, 5, 0x91);
    add_entry("|", CODE_OR, 5, 0x91);
    add_entry("NOT", CODE_NOT, 3, 0x91);
    add_entry("/", CODE_NOT, 3, 0x91);
    add_entry("XOR", CODE_XOR, 5, 0x91);
    add_entry("GET", CODE_GET, 2, 0x90);
    add_entry("=", CODE_ASSIGN, 7, 0x91);
    add_entry(" ", CODE_END, 2, 0x90);
    // IS and the brackets lack F_WRITES (0x11 against 0x91), so they steer place and declaration
    // but write_output drops them.
    add_entry("IS", 0, 2, 0x11);
    add_entry("(", 0, 2, 0x11);
    add_entry(")", 0, 6, 0x11);
}

int find_token(const std::string& name) {
    for (int i = lad->token_count - 1; i >= 0; --i) {
        if (name == lad->token_table[i].name) {
            return i;
        }
    }
    return -1;
}

bool undefined(int32_t index) {
    return lad->token_table[index].flags == 0;
}

// Sets error_flag and lets the compilation go on, so one run can report several names.
void unknown_item(int32_t index) {
    *lad->console << "\nUnknown item: " << lad->token_table[index].name << " on line "
                  << lad->line_counter << "\n";
    lad->error_flag = true;
}

void push(std::vector<int32_t>& v, int32_t x) {
    try {
        v.push_back(x);
    } catch (const std::bad_alloc&) {
        const bool stack = &v == &lad->operator_stack;
        *lad->console << (stack ? "\nUnable to make stack bigger.\n"
                                : "\nUnable to make queue bigger.\n");
        throw grow_failure{lad->placing};
    }
}

int32_t pop() {
    const int32_t x = lad->operator_stack.back();
    lad->operator_stack.pop_back();
    return x;
}

// The call that finds nothing left also empties the vector and resets the read position, so
// callers loop until false; otherwise old entries would stay ahead of the next rung.
bool queue_get(int32_t& x) {
    if (lad->queue_read >= lad->output_queue.size()) {
        lad->output_queue.clear();
        lad->queue_read = 0;
        return false;
    }
    x = lad->output_queue[lad->queue_read++];
    return true;
}

int cls(int32_t index) {
    return lad->token_table[index].cls;
}

// Adds one word in shunting-yard fashion; x itself ends on top of the stack. For INP1 AND INP2 =
// OUT1, AND sends INP1 to the queue, then = sends INP2 and AND. The stack is left as =, OUT1, and
// write_output pops it from the top, giving INP1 INP2 AND OUT1 =.
void place(int32_t x) {
    if (lad->operator_stack.empty()) {
        push(lad->operator_stack, x);
        return;
    }
    int32_t t = pop();
    for (;;) {
        // A value of 1 means the stack entry must reach the queue before x. AND against AND gives
        // 1, so equal operators group from the left; OR against an incoming AND gives -1, so the
        // OR waits below it.
        if (precedence_table[cls(t)][cls(x)] != 1) {
            push(lad->operator_stack, t);
            push(lad->operator_stack, x);
            return;
        }
        for (;;) {
            push(lad->output_queue, t);
            if (lad->operator_stack.empty()) {
                push(lad->operator_stack, x);
                return;
            }
            const int32_t n = pop();
            // Decides whether n is compared with x or follows t straight to the queue. An opening
            // bracket below its closing one gives 0, so both leave together; compared with x
            // instead, the closed bracket would go back on the stack.
            const bool back_to_compare = precedence_table[cls(n)][cls(t)] == -1;
            t = n;
            if (back_to_compare) {
                break;
            }
        }
    }
}

// Splits the line into words and places each; returns the number of words
// added to the table, or -4 on a full table.
int precedence(const std::string& line) {
    int added = 0;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) {
            ++pos;
        }
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
            ++end;
        }
        if (end == pos) {
            break;
        }
        std::string word = line.substr(pos, end - pos);
        pos = end;
        if (word.size() > NAME_SIZE - 1) {
            // A cut name could silently stand for another one: refuse it.
            *lad->console << "\nItem too long: " << word << " on line " << lad->line_counter
                          << "\n";
            lad->error_flag = true;
            word.resize(NAME_SIZE - 1);
        }
        int index = find_token(word);
        if (index < 0) {
            // With 253 entries predefined, a source can bring in 259 names of its own; the next
            // one ends the compilation.
            if (lad->token_count >= MAX_TOKENS) {
                *lad->console << "\nError.  Token table overflow.\n";
                return -4;
            }
            add_entry(word, 0, 0, 0);
            index = lad->token_count - 1;
            ++added;
        }
        place(index);
    }
    return added;
}

// MOTOR IS OUT1 leaves three entries on the stack, which come off as c = OUT1, b = IS and a =
// MOTOR; MOTOR then takes code 80, class and flags from OUT1. In any other shape the undefined
// words are reported. Queue and stack end up empty, so nothing of the line reaches the output.
void declaration() {
    auto& stack = lad->operator_stack;
    const int32_t c = stack.empty() ? NO_TOKEN : pop();
    const int32_t b = stack.empty() ? 0 : pop();
    // With two entries a repeats b, and the a != b test below keeps that name from being reported
    // twice. The 0 for a missing b is the index of INP1, which is defined.
    const int32_t a = stack.empty() ? b : pop();
    if (b == TOKEN_IS && undefined(a) && !undefined(c) && stack.empty()) {
        token_entry& alias = lad->token_table[a];
        const token_entry& of = lad->token_table[c];
        alias.code = of.code;
        alias.cls = of.cls;
        alias.flags = of.flags;
    } else if (a != b && undefined(a)) {
        unknown_item(a);
    }
    if (b != 0 && undefined(b)) {
        unknown_item(b);
    }
    if (c < MAX_TOKENS && undefined(c)) {
        unknown_item(c);
    }
    int32_t x;
    while (queue_get(x)) {
        if (undefined(x)) {
            unknown_item(x);
        }
    }
    while (!stack.empty()) {
        x = pop();
        if (undefined(x)) {
            unknown_item(x);
        }
    }
}

void report_and_clear() {
    int32_t x;
    while (queue_get(x)) {
        if (undefined(x)) {
            unknown_item(x);
        }
    }
    while (!lad->operator_stack.empty()) {
        x = pop();
        if (undefined(x)) {
            unknown_item(x);
        }
    }
}

// Writes the collected rung as one line of hex codes: INP1 AND INP2 = OUT1 becomes 00 01 FC F1 50
// FC FD. With nothing collected it writes no line and returns 0.
int write_output() {
    while (!lad->operator_stack.empty()) {
        push(lad->output_queue, pop());
    }
    // made counts the values that GET and the operators produce, used those they take. In the rung
    // above, two GETs and AND make 3, AND and = use 3. INP1 INP2 without an operator gives 1 and
    // 0, hence -5.
    int made = 0;
    int used = 0;
    bool wrote = false;
    bool first_operand = true;
    int32_t x;
    while (queue_get(x)) {
        const token_entry& e = lad->token_table[x];
        if ((e.flags & F_WRITES) == 0) {
            continue;
        }
        std::fprintf(lad->out, "%02X ", e.code);
        wrote = true;
        switch (e.code) {
        case CODE_GET:
            made += 1;
            break;
        case CODE_ASSIGN:
            used += 1;
            break;
        case CODE_AND:
        case CODE_OR:
        case CODE_XOR:
            made += 1;
            used += 2;
            break;
        case CODE_NOT:
            made += 1;
            used += 1;
            break;
        default:
            break;
        }
        if ((e.flags & F_NOT_OPERAND) == 0) {
            // The first operand gets no GET, so n operands bring n - 1 of them, which the
            // two-input operators and = must use up.
            if (first_operand) {
                first_operand = false;
            } else {
                std::fprintf(lad->out, "%02X ", CODE_GET);
                made += 1;
            }
        }
    }
    if (wrote) {
        std::fputc('\n', lad->out);
    }
    return made == used ? 0 : -5;
}

// Reads one whole line without its line end; false at the end of the source.
bool read_line(FILE* in, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        // Set for a bare newline too, so an empty line is not taken for the end, and a last line
        // without a newline still counts.
        any = true;
        if (c == '\n') {
            break;
        }
        line += static_cast<char>(c);
    }
    return any;
}

// Compiles the open source into lad->out; returns the result.
int compile_source(FILE* in) {
    std::string line;
    int status = 0;
    while (read_line(in, line)) {
        ++lad->line_counter;
        if (static_cast<int>(line.size()) > LAD_MAX_LINE) {
            // Splitting the line would compile a different program.
            *lad->console << "\nLine too long on line " << lad->line_counter << "\n";
            lad->error_flag = true;
            continue;
        }
        // A line that starts with ; becomes empty here and so ends a rung as a blank line does,
        // while an indented comment keeps its leading blanks and does not.
        if (const auto semi = line.find(';'); semi != std::string::npos) {
            line.resize(semi);
        }
        if (!lad->case_flag) {
            for (char& ch : line) {
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
        }
        // Indented lines continue a rung. Any other line closes it, so the collected rung must be
        // written before precedence puts this line's words on the same stack.
        if (line.empty() || (line[0] != ' ' && line[0] != '\t')) {
            status = write_output();
            if (status != 0) {
                return status;
            }
        }
        lad->placing = true;
        const int added = precedence(line);
        lad->placing = false;
        if (added == -4) {
            return -4;
        }
        if (added == 1) {
            declaration();
        } else if (added >= 2) {
            report_and_clear();
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            lad->rung_last_line = lad->line_counter;
        }
    }
    // No later line closes the last rung, so it is written here.
    return write_output();
}

void write_symbol_file() {
    std::string text;
    for (int i = PREDEFINED_TOKENS; i < lad->token_count; ++i) {
        const token_entry& e = lad->token_table[i];
        if (e.flags == 0) {
            continue;
        }
        int kind = 2;
        // The code is turned back into a zero-based number within its group: an alias MOTOR of
        // OUT1 has code 80 and gives MOTOR 1 0.
        int number = e.code - 160;
        if (e.code < 80) {
            kind = 0;
            number = e.code;
        } else if (e.code < 160) {
            kind = 1;
            number = e.code - 80;
        }
        text +=
            std::string(e.name) + " " + std::to_string(kind) + " " + std::to_string(number) + "\n";
    }
    // A symbol file that cannot be written is skipped without a message.
    plc_write_file_replacing("plc.sym", text);
}

void print_usage(std::ostream& console) {
    console << "Usage:   [/I] [/C] <source file> [output file]\n"
            << "            <source file> - the input filename\n"
            << "            [output file] - the output filename (optional)\n"
            << "            /C            - require case-sensitive source\n";
}

bool has_extension(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto base = slash == std::string::npos ? 0 : slash + 1;
    return name.find('.', base) != std::string::npos;
}

// Cuts at the last dot of the final path part: /w/a.b.src gives /w/a.b, while the dot in /w.d/pump
// lies before base and is left alone.
std::string without_extension(const std::string& name) {
    const auto slash = name.rfind('/');
    const auto base = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot >= base ? name.substr(0, dot) : name;
}

int run(const std::vector<std::string>& args, std::ostream& console) {
    console << "LADCOMP v. 2.38 - PLC compiler\n";
    std::string source;
    std::string output;
    bool have_source = false;
    bool have_output = false;
    for (const std::string& arg : args) {
        if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
            const char sw =
                arg.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])))
                               : '\0';
            if (sw == 'C') {
                lad->case_flag = true;
            } else if (sw == '?') {
                print_usage(console);
                return -6;
            } else {
                print_usage(console);
                return -7;
            }
        } else if (!have_source) {
            source = arg;
            have_source = true;
        } else if (!have_output) {
            output = arg;
            have_output = true;
        } else {
            print_usage(console);
            return -7;
        }
    }
    if (!have_source) {
        print_usage(console);
        return -7;
    }
    source = plc_absolute_name(source);
    if (!has_extension(source)) {
        source += ".src";
    }
    output = have_output ? plc_absolute_name(output) : without_extension(source) + ".plc";
    // The name test also works when neither file exists; plc_same_file catches two different paths
    // to one file. Both must come before the output is opened, or the source could be replaced.
    if (source == output || plc_same_file(source, output)) {
        console << "\nYou must give a different name for output.\n";
        return -2;
    }
    FILE* in = plc_open_source(source);
    if (in == nullptr) {
        console << "\nCan't open " << source << " for reading";
        return -2;
    }
    plc_output out;
    if (!plc_output_open(out, output)) {
        console << "\nCan't open " << output << " for writing";
        std::fclose(in);
        return -2;
    }
    lad->out = out.file;
    std::fprintf(out.file, "; PLC program compiled by LADCOMP 2.38\n");
    std::fprintf(out.file, "; Source file: %s\n", source.c_str());
    std::fprintf(out.file, "; File Date: %s\n", plc_file_date(source).c_str());
    std::fprintf(out.file, "; Compiled:  %s\n", plc_now_date().c_str());
    std::fprintf(out.file, ";\n");

    int status;
    try {
        status = compile_source(in);
        if (status != -4) {
            std::fprintf(out.file, "%02X\n", CODE_END);
        }
    } catch (const grow_failure& failure) {
        std::fclose(in);
        plc_output_discard(out);
        if (failure.in_precedence) {
            console << "in precedence\n";
            return 1;
        }
        console << "in write_output\n";
        return -1;
    }
    std::fclose(in);

    // status covers errors that stop compile_source, error_flag those it carries on from. The
    // symbol file follows the commit, so a failed compilation leaves plc.sym as it was.
    if (status == 0 && !lad->error_flag) {
        if (!plc_output_commit(out)) {
            console << "\nCan't open " << output << " for writing";
            return -2;
        }
        write_symbol_file();
        console << "\nCompilation successful\n";
        return 0;
    }
    plc_output_discard(out);
    if (status == -5) {
        console << "Missing operator on line " << lad->rung_last_line << "\n";
        return -5;
    }
    if (status == 0) {
        console << "\nCompilation failed\n";
        return -3;
    }
    return status;
}

} // namespace

int ladcomp_run(const std::vector<std::string>& args, std::ostream& console) {
    // Owns the state for this call; lad only borrows it and is set back to null before the state
    // is freed.
    auto state = std::make_unique<lad_state>();
    lad = state.get();
    lad->console = &console;
    init_token_table();
    const int status = run(args, console);
    console.flush();
    lad = nullptr;
    return status;
}

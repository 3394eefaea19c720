/*
 * Keeps the extended PLC messages as a linked list built from pairs of lines: a bit name, then its
 * text. load_plc_message_file fills the list and the bit mask together, plc_bit_message searches
 * the list, and free_plc_messages empties both and must run before a second load. A faulty file
 * leaves no messages at all, while one that ends after a name line keeps those already read.
 */
#include <strings.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_link.h"
#include "zph10/card/plc_program.h"
#include "zph10/setup/setup_report.h"

uint32_t plc_message_bits = 0;

namespace {

struct TXMessage {
    int bit;
    char text[PLC_XMESSAGE_SIZE + 1];
    TXMessage* next;
};

TXMessage* xmessage_list = nullptr;

// The PLC bit of a name line (INP/OUT/MEM and 1..80), or 0.
int parse_name_line(const char* line) {
    static const char* const NAMES[3] = {"INP", "OUT", "MEM"};
    for (int g = 0; g < 3; ++g)
        if (strncasecmp(line, NAMES[g], 3) == 0) {
            int n;
            // INP, OUT and MEM take 80 bits each, so INP 5 is 5, OUT 5 is 85 and MEM 5 is 165. The
            // lowest real bit is 1, which leaves 0 free to mean none.
            if (std::sscanf(line + 3, "%d", &n) == 1 && n >= 1 && n <= 80) return 80 * g + n;
            return 0;
        }
    return 0;
}

void report(const char* key, const char* builtin, int line_number) {
    char buffer[128];
    // The built-in out-of-memory text has no place for the line number; snprintf ignores the
    // surplus argument.
    std::snprintf(buffer, sizeof buffer, get_translated_format(key, builtin), line_number);
    card_show_message(buffer, 3000);
}

} // namespace

void free_plc_messages() {
    while (xmessage_list) {
        TXMessage* next = xmessage_list->next;
        delete xmessage_list;
        xmessage_list = next;
    }
    plc_message_bits = 0;
}

void load_plc_message_file(const char* home) {
    assert(xmessage_list == 0);
    // The file is optional: none is no fault, one that is there and cannot
    // be used is named in the start's report.
    const std::string path = std::string(home) + "zph10xmsg.txt";
    FILE* f = osi_fopen(path.c_str(), "r");
    if (!f) {
        if (osi_file_exists(path)) setup_report_file_fault(path, SETUP_FILE_UNREADABLE);
        return;
    }
    // Points at the link to fill next, so entries keep file order and a lookup finds the first of
    // two messages for one bit.
    TXMessage** tail = &xmessage_list;
    char line[128];
    int line_number = 0;
    int bit = 0; // of the name line waiting for its message
    const char* error = nullptr;
    const char* builtin = "";
    while (!error && std::fgets(line, 100, f)) {
        ++line_number;
        const char* p = line;
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == 0 || *p == ';') continue;
        if (bit == 0) {
            bit = parse_name_line(p);
            if (bit == 0) {
                error = "@INVALID_PLC_NAME_ERROR";
                builtin = "zph10xmsg.txt line %d: invalid PLC bit name";
            }
            continue;
        }
        std::string text = *p == '"' ? p + 1 : p;
        // The newline goes first, then everything from the last quote on, so a remark after the
        // closing quote is dropped. Quotes are optional.
        if (size_t nl = text.rfind('\n'); nl != std::string::npos) text.erase(nl);
        if (size_t q = text.rfind('"'); q != std::string::npos) text.erase(q);
        if (text.size() > PLC_XMESSAGE_SIZE) {
            error = "@INVALID_MESSAGE_LENGTH_ERROR";
            builtin = "zph10xmsg.txt line %d: message longer than 60 characters";
            break;
        }
        auto* entry = new (std::nothrow) TXMessage{bit, {}, nullptr};
        if (!entry) {
            error = "@OUT_OF_MEMORY";
            builtin = "Out of memory";
            break;
        }
        std::snprintf(entry->text, sizeof entry->text, "%s", text.c_str());
        *tail = entry;
        tail = &entry->next;
        // MEM 45 is bit 205 and sets mask bit 4; bits outside 201 to 232 are only in the list.
        if (bit >= 201 && bit <= 232) plc_message_bits |= 1u << (bit - 201);
        bit = 0;
    }
    std::fclose(f);
    if (error) {
        free_plc_messages();
        report(error, builtin, line_number);
        setup_report_file_fault(path, setup_file_problem_of(path, 0));
    } else if (bit != 0) {
        // A name line whose message never came: the file ends early; the
        // messages before it stand.
        setup_report_file_fault(path, SETUP_FILE_CUT_SHORT);
    }
}

// The text belongs to the list and is valid until free_plc_messages.
const char* plc_bit_message(int PLC) {
    assert(PLC > 0 && PLC < 241);
    for (const TXMessage* m = xmessage_list; m; m = m->next)
        if (m->bit == PLC) return m->text;
    return nullptr;
}

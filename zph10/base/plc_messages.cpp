/*
 * Keeps the operator messages in one linked list that the functions here share. Loading empties
 * the list, then puts each line's number and text at its front; a failure part way empties it
 * again. A missing file counts as success but leaves read_to_end false. Lookups ask the base port
 * first, then walk the list.
 */
#include "zph10/base/plc_messages.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/os_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t MAX_TEXT = 80;

struct plc_msg_node {
    long number;
    char* text;
    plc_msg_node* next;
};

plc_msg_node* messages = nullptr;
bool read_to_end = false;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

void plc_msg_free() {
    while (messages) {
        plc_msg_node* next = messages->next;
        std::free(messages->text);
        std::free(messages);
        messages = next;
    }
    read_to_end = false;
}

bool plc_msg_file_read() {
    return read_to_end;
}

int plc_msg_load() {
    plc_msg_free();
    FILE* f = osi_fopen("plcmsg.txt", "r");
    if (!f) return 0;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] != '\n' && !std::feof(f)) {
            // Longer than a line may be: the rest is dropped, not read as a line.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '\n' || line[0] == '\r') continue;
        long number = 0;
        int used = 0;
        // Blanks before the number are skipped, and %n is not counted in the result: "12 Door
        // open" gives 1, with number 12 and used 2. A line of blanks alone holds no number and
        // fails the load.
        if (std::sscanf(line, "%ld%n", &number, &used) != 1) {
            osi_fclose(f);
            plc_msg_free();
            return 1;
        }
        const char* text = line + used;
        while (is_blank(*text))
            ++text;
        // A text cut at 80 characters loses its line ending.
        size_t text_len = std::min(std::strlen(text), MAX_TEXT);
        plc_msg_node* node = static_cast<plc_msg_node*>(std::malloc(sizeof(plc_msg_node)));
        char* copy = static_cast<char*>(std::malloc(text_len + 1));
        if (!node || !copy) {
            std::free(node);
            std::free(copy);
            osi_fclose(f);
            plc_msg_free();
            return 1;
        }
        std::memcpy(copy, text, text_len);
        copy[text_len] = '\0';
        *node = {number, copy, messages};
        messages = node;
    }
    read_to_end = true;
    osi_fclose(f);
    return 0;
}

const char* plc_msg_lookup(long number) {
    const auto active = installed_base_ports().plc_active;
    if (!active || !active()) return nullptr;
    // The newest entry comes first, so of two lines with the same number the later one answers.
    for (plc_msg_node* n = messages; n; n = n->next)
        if (n->number == number) return n->text;
    return nullptr;
}

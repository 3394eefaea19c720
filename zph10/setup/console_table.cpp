/*
 * Finds an operator console in a fixed table, by the start of its name or by name and type, and
 * tells which row the configuration has in use. Both lookups walk the table from the top, take the
 * first match, copy the full row name to the caller's buffer and return the row number. With no
 * match they settle on row 0, so the result is a usable index in any case.
 */
#include "zph10/setup/console_table.h"

#include "zph10/setup/setup_files.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#define SIZE94 "  9.4\""
#define SIZE104 "  10.4\""

// The order of rows matters: a short name picks the first row it begins, so "Trionpanel" must stay
// ahead of "Trionpanel-2". The loader also keeps the row number in control_info.console_index.
const console_info_t console_info[CONSOLE_ROWS] = {
    {"MC-1", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-2" SIZE94, 4, {1, 1, 1, 0, 1, 1, 1}, "START", "CANCEL"},
    {"MC-2" SIZE104, 4, {1, 1, 1, 0, 2, 1, 1}, "START", "CANCEL"},
    {"MC-3", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-4", 2, {0, 0, 0, 0, 0, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-5", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-6", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-7", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"LC-4", 2, {0, 0, 0, 0, 0, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"LC-5", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-8" SIZE94, 2, {0, 0, 0, 0, 1, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"MC-8" SIZE104, 2, {0, 0, 0, 0, 2, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"LC-8" SIZE94, 2, {0, 0, 0, 0, 1, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"LC-8" SIZE104, 2, {0, 0, 0, 0, 2, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"Trionpanel", 5, {1, 0, 0, 0, 2, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"Trionpanel-2", 6, {1, 0, 0, 0, 0, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"Jog Rev #1", 1, {0, 0, 0, 0, 0, 0, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"Jog Rev #2", 2, {0, 0, 0, 0, 1, 1, 0}, "CYCLE START", "CYCLE CANCEL"},
    {"Jog Rev #3", 3, {1, 0, 0, 0, 1, 1, 0}, "START", "CANCEL"},
    {"Jog Rev #4", 4, {1, 1, 1, 0, 1, 1, 0}, "START", "CANCEL"},
    {"Offline", 2, {0, 0, 0, 0, 0, 1, 0}, "Alt-S", "ESC"},
    {"Keyboard", 7, {0, 0, 0, 1, 0, 0, 0}, "Alt-S", "ESC"},
};

void console_table_check() {
    for (const console_info_t& row : console_info) {
        assert(std::strlen(row.name) <= CONSOLE_NAME_MAX);
        // The configuration header prints the model name right before "v." and the version, so a
        // name containing "v." would make that text ambiguous.
        assert(std::strstr(row.name, "v.") == nullptr);
        assert(std::strlen(row.start_key_name) <= CONSOLE_KEY_NAME_MAX);
        assert(std::strlen(row.cancel_key_name) <= CONSOLE_KEY_NAME_MAX);
        assert(row.type >= 1 && row.type <= 7);
        (void)row;
    }
}

namespace {

// Returns a copy, which lets a lookup write its result over the name it was given.
std::string search_text(const char* name) {
    return std::strstr(name, " TRIONP") ? std::string("Trionpanel") : std::string(name);
}

bool begins_with(const char* row_name, const std::string& text) {
    // The comparison is case sensitive, and an empty text matches any row.
    return std::strncmp(row_name, text.c_str(), text.size()) == 0;
}

int found(int row, char* buffer) {
    std::snprintf(buffer, CONSOLE_NAME_MAX + 1, "%s", console_info[row].name);
    return row;
}

} // namespace

int console_lookup(const char* name, char* buffer) {
    std::string text = search_text(name);
    for (int row = 0; row < CONSOLE_ROWS; ++row)
        if (begins_with(console_info[row].name, text)) return found(row, buffer);
    return found(0, buffer);
}

// Type 2 with "MC-8" gives row 10. Type 2 with an unknown name falls to the second pass and gives
// row 4, the first of that type.
int console_lookup_by_name_and_type(const char* name, int type, char* buffer) {
    std::string text = name;
    for (int row = 0; row < CONSOLE_ROWS; ++row)
        if (console_info[row].type == type && begins_with(console_info[row].name, text))
            return found(row, buffer);
    for (int row = 0; row < CONSOLE_ROWS; ++row)
        if (console_info[row].type == type) return found(row, buffer);
    return found(0, buffer);
}

int console_row() {
    // An index outside the table, as a raw file value may be, counts as row 0.
    return control_info.console_index < CONSOLE_ROWS ? control_info.console_index : 0;
}

int console_type() {
    return console_info[console_row()].type;
}

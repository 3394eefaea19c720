// The fixed table of operator-console models.
#pragma once

constexpr int CONSOLE_ROWS = 22;
constexpr int CONSOLE_NAME_MAX = 12;
constexpr int CONSOLE_KEY_NAME_MAX = 16;

struct console_info_t {
    const char* name;
    int type;     // 1..7
    int flags[7]; // columns 1..7; [3] keyboard console, [4] screen size, [6] own display
    const char* start_key_name;
    const char* cancel_key_name;
};

extern const console_info_t console_info[CONSOLE_ROWS];

// The row in use (the configuration's console index, row 0 when it is out of
// range) and its type (1 to 7).
int console_row();
int console_type();

// Internal consistency check of the table; a violation is an internal error.
void console_table_check();
// Row whose name begins with name (" TRIONP" in name means "Trionpanel");
// buffer (13 bytes) receives the row's full name; row 0 when none matches.
// name and buffer may be the same array.
int console_lookup(const char* name, char* buffer);
// The first row that begins with name and has that type, else the first row
// of that type, else row 0.
int console_lookup_by_name_and_type(const char* name, int type, char* buffer);

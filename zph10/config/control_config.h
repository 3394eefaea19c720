// The control configuration screen: display and machine units, the spindle
// speed range, homing at power-up, PLC type, operator console, console
// option, screen-blank time and the network job directory, edited in a
// working copy and stored with F10 (read-only without full access).
#pragma once

#include <string>

#include "zph10/setup/setup_files.h"

constexpr int CONTROL_CONFIG_ROWS = 10;

void control_config_menu();

// The working copy of the screen.
struct control_config_copy_t {
    control_info_t info;
    char path[LAN_PATH_SIZE];
};
// The value text of a row.
std::string control_config_value_text(const control_config_copy_t& c, int row);
// The input mask of a row; empty for the rows that change by a key press.
const char* control_config_mask(int row);
// A typed row (2, 3, 8, 9) takes its text: false, with the message key, when
// the number is refused (the copy keeps its value).
bool control_config_take_text(control_config_copy_t* c, int row, const char* text,
                              const char** error_key);
// A key on a row without a mask changes its value (the key matters on row 6).
void control_config_press(control_config_copy_t* c, int row, int key);
// The network directory as stored: blanks removed, drive prefix E:\ added
// when it has none, at most 43 characters.
std::string control_config_lan_path(const char* text);
// The console row a key steps to from row `from`: a blank the next row, a
// letter the next row whose name begins with it (case ignored).
int control_config_console_step(int from, int key);
// Stores the copy into the records, saves and tells the card; false when
// the configuration file could not be written.
bool control_config_accept(const control_config_copy_t& c);

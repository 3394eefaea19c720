// Shared by the setup screens of this folder only: key codes, the message
// lookup and the answers every screen gives.
#pragma once

#include <string>

#include "zph10/screen/key_queue.h" // KEY_CONSOLE_START, KEY_REDRAW

namespace cfg {

constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_F1 = 315;
constexpr int KEY_F2 = 316;
constexpr int KEY_F3 = 317;
constexpr int KEY_F4 = 318;
constexpr int KEY_F5 = 319;
constexpr int KEY_F6 = 320;
constexpr int KEY_F7 = 321;
constexpr int KEY_F9 = 323;
constexpr int KEY_F10 = 324;
constexpr int KEY_HOME = 327;
constexpr int KEY_UP = 328;
constexpr int KEY_PGUP = 329;
constexpr int KEY_LEFT = 331;
constexpr int KEY_RIGHT = 333;
constexpr int KEY_END = 335;
constexpr int KEY_DOWN = 336;
constexpr int KEY_PGDN = 337;
constexpr int KEY_ALT_S = 287;

// The translated text of a message key or English text.
const char* tr(const char* key);
// A translated printf format with its arguments, cut to size - 1 characters.
std::string format(const char* key, const char* builtin, ...);
// "@ERR_INVALID_KEY" for 300 ms.
void invalid_key();
// The control's home directory (drive-letter form, trailing backslash).
const char* home();
// Reads a whole cell or input text as one finite number (blanks around it
// allowed); false for anything else.
bool read_number(const char* text, double* value);

} // namespace cfg

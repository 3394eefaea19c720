// Shared by the setup screens of this folder only: the message lookup and
// the answers every screen gives.
#pragma once

#include <string>

#include "zph10/base/messages.h" // tr
#include "zph10/screen/key_queue.h" // the key codes

namespace cfg {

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

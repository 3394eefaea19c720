/*
 * Gives the setup screens their translated texts, the refusal message, the home directory and
 * number parsing.
 */
#include "zph10/config/config_common.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "zph10/base/messages.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/message_window.h"

namespace cfg {

std::string format(const char* key, const char* builtin, ...) {
    char text[256];
    va_list ap;
    va_start(ap, builtin);
    // vsnprintf ends the text within the buffer, so a long translation is cut at 255 characters.
    std::vsnprintf(text, sizeof text, get_translated_format(key, builtin, "config"), ap);
    va_end(ap);
    return text;
}

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

const char* home() {
    return cncreg_home_directory();
}

bool read_number(const char* text, double* value) {
    // A null text gives false without reaching the parser.
    return text && cell_text_number(text, value);
}

} // namespace cfg

// Console output of the converter: the message function that the setup-file
// units report through, the failure mark it sets, and the translated texts
// and formats of the message tables.
#pragma once

// Cleared before each setup-file operation; set to 1000, 2000 or 3000 by the
// first message reported with that display time.
extern int setup_failed;

// Prints text and a new line when display_ms > 0.
void console_message(const char* text, int display_ms);
// Routes the setup-file units' reports to console_message.
void install_console_sink();

// Loads "language.msg" of the current directory into the message tables
// (English selected); false when it cannot be read.
bool load_language_file();
void free_language_file();

// Translated text of a key; the built-in English text when the tables have
// none (only for texts whose content the converter relies on).
const char* conv_text(const char* key, const char* builtin = nullptr);
// Translated printf format of a key, used only when its conversions match
// those of the built-in English format; otherwise the built-in one.
const char* conv_format(const char* key, const char* builtin);

// Prints a translated text as it stands.
void conv_print(const char* key);

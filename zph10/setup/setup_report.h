// The one way the setup-file units report to the operator. Loaders and
// writers run before and after the screens exist: the reports go to the
// setup port's `report` entry, which the control fills to show the text in
// the message window for 3000 ms and put it into the operator status window
// once the screen is up; unset, they go to standard output.
#pragma once

#include <cstddef>
#include <string>

enum setup_report_kind {
    SETUP_REPORT_SHOW = 1,   // message window, 3000 ms
    SETUP_REPORT_STATUS = 2, // operator status window only
    SETUP_REPORT_SHOW_AND_STATUS = 3,
    SETUP_REPORT_CLEAR = 4, // clear the message window
};

constexpr int SETUP_REPORT_MS = 3000;

// Text is already translated; kind is a setup_report_kind.
void setup_report(int kind, const char* text);
// The report on standard output, as before the screen exists.
void setup_report_to_stdout(int kind, const char* text);

// Translated printf format of a key, used only when its conversions are those
// of the built-in format; otherwise the built-in one, so a message file can
// never make a format read arguments it was not given.
const char* setup_format(const char* key, const char* builtin);

// What is wrong with a setup file its loader could not use.
enum setup_file_problem {
    SETUP_FILE_MISSING = 1,
    SETUP_FILE_UNREADABLE = 2, // there, but it cannot be opened
    SETUP_FILE_EMPTY = 3,
    SETUP_FILE_CUT_SHORT = 4, // shorter than a complete file
    SETUP_FILE_DAMAGED = 5,   // complete in size, wrong in content
    SETUP_FILE_OUT_OF_DATE = 6,
};

// What the control does without the file.
enum setup_fault_effect {
    SETUP_FAULT_DEFAULTS = 0,     // goes on with the defaults
    SETUP_FAULT_CANNOT_START = 1, // ends the start
    SETUP_FAULT_KEYS_SHOWN = 2,   // goes on, texts show their keys
    SETUP_FAULT_UNCOMPENSATED = 3, // goes on, the axis without its leadscrew table
};

// The problem of the file at path (drive-letter form) that its loader could
// not use: missing, or there but not opened, else judged by its size
// against full_size, the size of a complete file (0 when not known).
int setup_file_problem_of(const std::string& path, size_t full_size, bool opened = true);
// Tells the setup port's file_fault entry that the file at path could not be
// used (a setup_file_problem) and what the control does without it (a
// setup_fault_effect); nothing when the entry is unset.
void setup_report_file_fault(const std::string& path, int problem,
                             int effect = SETUP_FAULT_DEFAULTS);

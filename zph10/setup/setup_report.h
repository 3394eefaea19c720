// The one way the setup-file units report to the operator. Loaders and
// writers run before and after the screens exist: the reports go to the
// setup port's `report` entry, which the control fills to show the text in
// the message window for 3000 ms and put it into the operator status window
// once the screen is up; unset, they go to standard output.
#pragma once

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

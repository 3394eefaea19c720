// The one way the setup-file units report to the operator. Loaders and
// writers run before and after the screens exist, so the reports pass
// through a replaceable sink: by default they go to standard output; the
// control installs a sink that shows the text in the message window for
// 3000 ms and puts it into the operator status window.
#pragma once

enum setup_report_kind {
    SETUP_REPORT_SHOW = 1,   // message window, 3000 ms
    SETUP_REPORT_STATUS = 2, // operator status window only
    SETUP_REPORT_SHOW_AND_STATUS = 3,
    SETUP_REPORT_CLEAR = 4, // clear the message window
};

constexpr int SETUP_REPORT_MS = 3000;

using setup_report_sink = void (*)(int kind, const char* text);

// Text is already translated; kind is a setup_report_kind.
void setup_report(int kind, const char* text);
// Installs a sink (nullptr restores the default); returns the previous one.
setup_report_sink set_setup_report_sink(setup_report_sink sink);

// Translated printf format of a key, used only when its conversions are those
// of the built-in format; otherwise the built-in one, so a message file can
// never make a format read arguments it was not given.
const char* setup_format(const char* key, const char* builtin);

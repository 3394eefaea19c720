#include "zph10/setup/setup_report.h"

#include "zph10/base/messages.h"
#include "zph10/setup/setup_ports.h"

#include <cstdio>

void setup_report_to_stdout(int kind, const char* text) {
    if (kind == SETUP_REPORT_CLEAR || !text) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void setup_report(int kind, const char* text) {
    if (const auto report = installed_setup_ports().report)
        report(kind, text);
    else
        setup_report_to_stdout(kind, text);
}

const char* setup_format(const char* key, const char* builtin) {
    return get_translated_format(key, builtin);
}

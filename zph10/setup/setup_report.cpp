#include "zph10/setup/setup_report.h"

#include "zph10/base/messages.h"

#include <cstdio>

namespace {

void print_report(int kind, const char* text) {
    if (kind == SETUP_REPORT_CLEAR || !text) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
}

setup_report_sink current_sink = print_report;

} // namespace

void setup_report(int kind, const char* text) {
    current_sink(kind, text);
}

setup_report_sink set_setup_report_sink(setup_report_sink sink) {
    setup_report_sink old = current_sink;
    current_sink = sink ? sink : print_report;
    return old;
}

const char* setup_format(const char* key, const char* builtin) {
    return get_translated_format(key, builtin, "setup", 0);
}

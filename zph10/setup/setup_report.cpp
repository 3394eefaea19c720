/*
 * Sends operator text to the installed report port, or to standard output while none is set, and
 * works out why a loader could not use a file.
 */
#include "zph10/setup/setup_report.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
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

int setup_file_problem_of(const std::string& path, size_t full_size, bool opened) {
    // Existence comes first, so a missing file is not called unreadable. With full_size 100, a
    // file of 40 bytes is cut short and one of 100 or more is damaged.
    if (!osi_file_exists(path)) return SETUP_FILE_MISSING;
    const long long size = osi_file_size(path.c_str());
    if (!opened || size < 0) return SETUP_FILE_UNREADABLE;
    if (size == 0) return SETUP_FILE_EMPTY;
    if (full_size > 0 && static_cast<unsigned long long>(size) < full_size)
        return SETUP_FILE_CUT_SHORT;
    return SETUP_FILE_DAMAGED;
}

void setup_report_file_fault(const std::string& path, int problem, int effect) {
    const auto fault = installed_setup_ports().file_fault;
    if (!fault) return;
    // Either separator ends the directory part; a path without one is passed on whole.
    const size_t slash = path.find_last_of("\\/");
    fault(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), problem, effect);
}

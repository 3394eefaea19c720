#include "setupconv/conv_console.h"

#include "zph10/base/os_file.h"

#include "zph10/base/messages.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/setup_report.h"

#include <cstdio>
#include <cstring>

int setup_failed = 0;

void console_message(const char* text, int display_ms) {
    if (display_ms <= 0 || !text) return;
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (setup_failed == 0 && (display_ms == 1000 || display_ms == 2000 || display_ms == 3000))
        setup_failed = display_ms;
}

namespace {

// The control shows these reports in its message window for 3000 ms; texts
// meant only for its status window and the clear request carry no time.
void console_sink(int kind, const char* text) {
    switch (kind) {
    case SETUP_REPORT_SHOW:
    case SETUP_REPORT_SHOW_AND_STATUS:
        console_message(text, SETUP_REPORT_MS);
        break;
    default:
        console_message(text, 0);
        break;
    }
}

bool language_loaded = false;

} // namespace

void install_console_sink() {
    setup_ports ports = installed_setup_ports();
    ports.report = console_sink;
    install_setup_ports(ports);
}

bool load_language_file() {
    if (!main_tmsg_tags.next) tmsg_list_init(&main_tmsg_tags);
    // A missing file is told by the caller's one line; the reader's own
    // report is for a file that is there but cannot be read.
    if (osi_access("language.msg", 4) != 0) return false;
    if (tmsg_read_file("language.msg", &main_tmsgs, &main_tmsg_tags, 1) != TMSG_OK) return false;
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(LANGUAGE_ENG, &main_tmsgs);
    language_loaded = true;
    return true;
}

void free_language_file() {
    if (!language_loaded) return;
    tmsg_group_free(&main_tmsgs);
    tmsg_list_free(&main_tmsg_tags);
    language_loaded = false;
}

const char* conv_text(const char* key, const char* builtin) {
    const char* text = tr(key);
    if (builtin && std::strcmp(text, key) == 0) return builtin;
    return text;
}

const char* conv_format(const char* key, const char* builtin) {
    return setup_format(key, builtin);
}

void conv_print(const char* key) {
    std::fputs(tr(key), stdout);
}

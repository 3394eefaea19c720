// Program entry of the start menu: the application and its one form; the
// process ends when the form closes. Without a display it says so (and what
// the error text it was given holds) and ends.
#include "platform/ui/scenario.h"
#include "platform/ui/ui.h"
#include "startmenu/mainmenu.h"
#include "zph10/base/os_file.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_args;

[[noreturn]] void no_display(const char*) {
    // The explanation the start menu was given still reaches the operator.
    for (const std::string& a : g_args) {
        if (a == "--error") {
            std::printf("*** An error has occurred! ***\n");
            continue;
        }
        std::string text;
        if (!osi_read_text_native(a, &text)) continue;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            std::printf("%s\n", line.c_str());
    }
    std::printf("startmenu needs a display: set DISPLAY, or QT_QPA_PLATFORM=vnc to reach it "
                "through a VNC viewer\n");
    std::fflush(stdout);
    _exit(63);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        g_args.emplace_back(argv[i]);
    if (!ui_display_available()) no_display(nullptr);
    ui_set_fatal_handler(no_display);
    TApplication* app = ui_init(argc, argv);
    auto* form = new TMainForm(g_args);
    form->on_close = [app] { app->terminate(0); };
    form->show();
    ui_scenario_start_from_env(form);
    const int code = app->run();
    delete form;
    return code;
}

// Program entry of the machine control zph10m: the application, the main
// window (start-up part 1 runs as it is created), the message window and the
// DXF import window, then the event loop, whose first idle event runs
// start-up part 2 and never returns.
#include "platform/ui/scenario.h"
#include "platform/ui/ui.h"
#include "zph10/dxf/dxf_form.h"
#include "zph10/shell/main_menu.h"
#include "zph10/shell/main_window.h"
#include "zph10/screen/message_window.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

[[noreturn]] void no_display(const char*) {
    std::printf("zph10m needs a display: set DISPLAY, or QT_QPA_PLATFORM=vnc to reach it "
                "through a VNC viewer\n");
    std::fflush(stdout);
    _exit(63);
}

} // namespace

int main(int argc, char** argv) {
    control_set_args(argc, argv);
    // A command line that ends the program needs no screen, so it is
    // answered before the toolkit starts (also when the display named cannot
    // be opened); without a display any other start ends with one line.
    if (command_line_ends_program() || !ui_display_available()) {
        control_command_line_only();
        no_display(nullptr);
    }
    ui_set_fatal_handler(no_display);
    try {
        ui_init(argc, argv);
        // Ended by the system: the same exit log and saves as the exit menu.
        ui_set_terminate_handler([] { control_exit(66, true); });
        auto* main_form = new TmainForm();
        main_form->formCreate();
        MessageForm = new TMessageForm();
        dxf_form(); // the drawing import window, created once
        ui_scenario_start_from_env(main_form);
        ui_app()->run();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        _exit(63);
    }
    return 0;
}

// Program entry of the machine control zph10m: the application, the main
// window (start-up part 1 runs as it is created), the message window and the
// DXF import window, then the event loop, whose first idle event runs
// start-up part 2 and never returns.
#include "platform/ui/scenario.h"
#include "platform/ui/ui.h"
#include "zph10/shell/main_menu.h"
#include "zph10/shell/main_window.h"
#include "zph10/shell/message_window.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    try {
        ui_init(argc, argv);
        control_set_args(argc, argv);
        auto* main_form = new TmainForm();
        main_form->formCreate();
        MessageForm = new TMessageForm();
        DxfForm = new TForm();
        ui_scenario_start_from_env(main_form);
        ui_app()->run();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        _exit(63);
    }
    return 0;
}

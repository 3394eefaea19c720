#include "zph10/config/later_screens.h"

#include "zph10/config/config_common.h"
#include "zph10/laser/manual_comp.h"
#include "zph10/screen/message_window.h"

namespace {
void not_available() {
    show_message(cfg::tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
}
} // namespace

void config_part_setup_screen() {
    not_available();
}
void config_tool_setup_screen() {
    not_available();
}
void config_auto_tool_change_screen() {
    not_available();
}
void config_pid_screen() {
    not_available();
}
void config_changer_init_screen() {
    not_available();
}
void config_manual_comp_screen() {
    manual_comp_from_machine_config = 1;
    manual_comp_editor();
    manual_comp_from_machine_config = 0;
}
void config_tilt_table_screen() {
    not_available();
}

/*
 * Starts part setup, tool setup, tool change and other screens for the menus through one thin
 * function each, so callers need none of the screens' own headers.
 */
#include "zph10/config/later_screens.h"

#include "zph10/config/config_common.h"
#include "zph10/laser/manual_comp.h"
#include "zph10/probing/offset_library.h"
#include "zph10/probing/part_setup.h"
#include "zph10/probing/tilt_table.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/screen/message_window.h"
#include "zph10/tuning/pid_screen.h"

void config_part_setup_screen() {
    part_setup_menu();
}
void config_tool_setup_screen() {
    tool_setup_menu();
}
void config_auto_tool_change_screen() {
    ask_tool_change("###", 0);
}
void config_pid_screen() {
    pid_config_menu();
}
void config_changer_init_screen() {
    tool_changer_init();
}
void config_manual_comp_screen() {
    // The editor takes no argument, so this flag is raised just around the call and cleared
    // afterwards.
    manual_comp_from_machine_config = 1;
    manual_comp_editor();
    manual_comp_from_machine_config = 0;
}
void config_tilt_table_screen() {
    tilt_table_menu();
}

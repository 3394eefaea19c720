// The screens the setup and configuration menus lead to that other parts of
// the control provide. Each entry is the one place its screen is started
// from; until the screen exists it answers that the function is not
// available.
#pragma once

// Setup menu F1: the part setup screen.
void config_part_setup_screen();
// Setup menu F2: the tool setup menu.
void config_tool_setup_screen();
// Setup menu F7: the automatic tool change.
void config_auto_tool_change_screen();
// Configuration menu F4: the PID configuration screen.
void config_pid_screen();
// Configuration menu F6: the tool changer initialisation of the tool library.
void config_changer_init_screen();
// Machine configuration F5: the manual leadscrew compensation table editor.
void config_manual_comp_screen();
// Machine configuration F6: the tilt table configuration.
void config_tilt_table_screen();

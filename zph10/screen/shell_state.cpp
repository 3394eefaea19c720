/*
 * Holds the shell's shared flags, zero at start, and derives the language from the machine
 * parameters on each call.
 */
#include "zph10/screen/shell_state.h"

#include "zph10/setup/console_table.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

int current_screen_id = 0;
int cycle_start_requested = 0;
int config_full_access = 0;
int aux_key_lock = 0;

int shell_language() {
    return machine_info ? parm_int(machine_info->p[9]) : 0;
}

// Shared flags of the shell, the language and operator console in use.
#pragma once

#include "zph10/base/clock.h" // doing_background_tasks

// The screen in front (16 main menu, 17 setup menu, 18 run screen, 5 motor
// parameter table, ...); every screen sets it when it opens.
extern int current_screen_id;
// Alt-S or CYCLE START was pressed; the screens' loops end when they see it.
extern int cycle_start_requested;
// The setup screens offer every item.
extern int config_full_access;
// While set only the aux keys of functions 4 and 5 act (an input is open).
extern int aux_key_lock;

// The language index: machine parameter 9 truncated to an integer, 0 while
// the parameters are not loaded.
int shell_language();

// Shared flags of the shell, the language and operator console in use, and
// the two hooks through which screens not yet built join the key handling.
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

// Key tests owned by screens this library does not hold yet: the setup
// menus (their idle hot keys) and the console aux keys. Their owners set them
// once they exist; until then no key is either.
struct shell_services_t {
    // The idle hot keys of the setup screens.
    bool (*is_hot_key)(int key) = nullptr;
    // One of the two aux keys (561 to 572) that stay enabled while
    // aux_key_lock is set.
    bool (*aux_key_stays_enabled)(int key) = nullptr;
};

void shell_set_services(const shell_services_t& services);
const shell_services_t& shell_services();

// The language index: machine parameter 9 truncated to an integer, 0 while
// the parameters are not loaded.
int shell_language();

// Shared flags of the shell, and the services of other libraries that the
// screen units reach through the program's start-up: the screen library links
// only the shell core and the toolkit layer, so start-up wires these.
#pragma once

#include "zph10/shell/clock.h"  // doing_background_tasks

// The screen in front (16 main menu, 17 setup menu, 18 run screen, 5 motor
// parameter table, ...); every screen sets it when it opens.
extern int current_screen_id;
// Alt-S or CYCLE START was pressed; the screens' loops end when they see it.
extern int cycle_start_requested;
// The setup screens offer every item.
extern int config_full_access;
// While set only the aux keys of functions 4 and 5 act (an input is open).
extern int aux_key_lock;

struct shell_services_t {
  // The job executive's expression evaluator: value and status (0 = good,
  // 3 unmatched parentheses, 8 division by 0, other = syntax).
  double (*evaluate_expression)(const char *text, int *status) = nullptr;
  void (*eval_init_variables)() = nullptr;
  // Machine parameter 9 (the language index), unrounded.
  double (*language_parameter)() = nullptr;
  // The type (1 to 7) of the operator console row in use.
  int (*console_type)() = nullptr;
  // The idle hot keys of the setup screens.
  bool (*is_hot_key)(int key) = nullptr;
  // One of the two aux keys (561 to 572) that stay enabled while
  // aux_key_lock is set.
  bool (*aux_key_stays_enabled)(int key) = nullptr;
};

// Unset entries read as: no evaluator (status 99), language 0, console type 0,
// no hot key, no enabled aux key.
void shell_set_services(const shell_services_t &services);
const shell_services_t &shell_services();

// The language index: machine parameter 9 truncated to an integer.
int shell_language();

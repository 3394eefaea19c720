// Names of the operation types (long names for titles and menus, short names
// for the operation list) and the one-line description of an operation.
#pragma once

#include <string>

#include "zph10/vantorix/operation_lists.h"

// Entry t: long name of type t; entry 50 + t: its short name (translated).
extern std::string vm_op_names[100];
void vm_init_op_names();
// Description for the list and the posted comment line; text is left as it
// was for a Cutter Comp or Coolant code that has no name.
void vm_op_description(const vtx_operation* op, std::string& text);

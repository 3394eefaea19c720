// The per-type entry forms: the rows of each operation type built into the
// active menu, and the cell handlers that keep dependent fields consistent.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// 0 when the form has a selectable cell, else -1.
int vm_obld_build_form(vtx_operation* op, int mode);
// The form is left with the key (any key but Esc accepts): the Tool Change
// form writes its tool's library record back and saves the tool files.
void vm_obld_form_exit(int key);
// The form's own values (not in the block).
extern double vm_obld_pitch;
extern double vm_obld_end_angle;

// The per-type entry forms: the rows of each operation type built into the
// active menu, and the cell handlers that keep dependent fields consistent.
#pragma once

#include "zph10/vantorix/vtx_ops.h"

// 0 when the form has a selectable cell, else -1.
int vm_obld_build_form(vtx_operation* op, int mode);
// The form's own values (not in the block).
extern double vm_obld_pitch;
extern double vm_obld_end_angle;

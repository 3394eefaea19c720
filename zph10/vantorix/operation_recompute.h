// Operation recompute: start and end point of an operation from the previous
// one and its block, completion of arc geometry, the rectangle centre/corner
// synchronisation, Z Home adjustments and the modal rate rules.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// Recomputes op as the given block; the result matters only for types 38
// and 49.
int vm_op_recompute(vtx_operation* op, int block_number);
// Completes an Arc's geometry: 0 done, 1 radius too small, 2 centre
// indeterminate, 3 end point not on the arc. Sets over_180 in the block.
int vm_arc_complete(vtx_operation* op);
void vm_rect_pocket_sync(vtx_operation* op);
void vm_frame_sync(vtx_operation* op);
// Unit round-off: 0.0001 inch, 0.00254 mm.
double vm_round_off();

// Parameter checks of one operation, each failure reported with its message
// on the form row of the offending field (vtx_op_error).
#pragma once

#include "zph10/vantorix/operation_lists.h"

// 0 valid, -1 after a reported error. Records op and block as the last
// checked and clears them again when op passes. A null op is valid.
int vm_op_check(vtx_operation* op, int block_number);
int vm_check_block_refs(vtx_operation* op, int block_number, int start_block, int end_block);

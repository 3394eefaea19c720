// The post loop: a comment and a block number for every operation of the
// post list and its type's generator; and the pre-pass that refuses
// incremental Z moves from Z Home.
#pragma once

#include "zph10/vantorix/vtx_ops.h"

void vm_post_operations(int* status);
int vm_post_check_z_home();

// The generator of every operation type; 0, or 320 with the text in
// vtx_post_error_msg.
using vm_generator = int (*)(vtx_operation* op);
extern const vm_generator vm_generators[VTX_TYPE_COUNT];

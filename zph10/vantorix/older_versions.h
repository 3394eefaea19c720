// Parameter blocks of older program file versions: the block size each
// version wrote, and the conversion of an old block to the current layout.
#pragma once

#include <cstdint>

#include "zph10/vantorix/operation_lists.h"

// Size of the block of `type` in a file of this version (-1 or 0: none).
int vtx_file_parm_size(int type, double version);
// Turns the old block (old_size bytes as read) into the current layout in
// new_block (zeroed, current size), or corrects it in place. Returns the
// block to keep (old_block or new_block); null when the file is damaged
// (the type needs a block the version did not write).
uint8_t* vtx_convert_parameters(vtx_operation* op, const char* version_text, double version,
                                uint8_t* old_block, int old_size, uint8_t* new_block);

// Parameter blocks of the Pocket Cleanout (type 38) and the island start
// (type 49): defaults, mode replay, recompute, checks and the conversion of
// blocks read from older program files.
#pragma once

#include "zph10/vantorix/operation_lists.h"

void cleanout_init_params(vtx_operation* op);
void cleanout_apply_modes(vtx_operation* op);
int cleanout_recompute(vtx_operation* op);
int cleanout_check_params(vtx_operation* op);
void island_start_init_params(vtx_operation* op);
void island_start_apply_modes(vtx_operation* op);
int island_start_recompute(vtx_operation* op);
int island_start_check(vtx_operation* op);
// Updates the block as read in place (files below 81.00); always 0.
int cleanout_upgrade_params(const char* version, uint8_t* block_read, uint8_t* new_block);

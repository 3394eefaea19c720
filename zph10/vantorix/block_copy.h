// Block copy: cut, copy and paste through the clipboard list, and the Copy
// and Move Operations dialogs for a range of blocks.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// Start block, end block and destination of the block dialog.
extern int16_t vtx_block_dialog_values[3];

bool vtx_may_stand_before(int type, const vtx_operation* op);
vtx_operation* vtx_cleanout_start_of(vtx_operation* op);
vtx_operation* vtx_block_end_of(vtx_operation* op);
// 0, 210 out of memory, -1 nothing copied.
int vtx_op_copy_to_clipboard(vtx_operation* op);
// Cuts op (or its clean-out or island range); the operation after it.
vtx_operation* vtx_op_clip(vtx_operation* op);
void vtx_clipboard_paste(vtx_operation* op);
// The accepted dialogs: 0 done, -1 refused (message shown).
int vtx_block_copy(int start, int end, int destination);
int vtx_block_move(int start, int end, int destination);

// Editor keys.
void vtx_clip_key(int key);
void vtx_copy_key(int key);
void vtx_paste_key(int key);
void vtx_paste_key_label();
void vtx_copy_menu_key(int key);
void vtx_move_menu_key(int key);
void vtx_clipboard_clear(int key);

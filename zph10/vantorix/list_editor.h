// The operation list editor: the program list as a table of operations with
// the status panel of the modal state at the cursor, and the keys that open
// the file menu, modify, insert, cut, copy and paste operations, the block
// copy menus, the Setup, the graph and the post.
#pragma once

#include "zph10/vantorix/operation_lists.h"

// The cursor: the first shown operation (from 0), the cursor row among the
// shown rows (from 0), the rows that fit, and the block at the cursor.
extern int vtx_list_top;
extern int vtx_list_cursor_row;
extern int vtx_list_rows;
extern int vtx_current_block;
// The operation being edited and its working copy is vtx_edited_op.
extern vtx_operation* vtx_op_edit_working_original;
extern int vtx_status_shown;
extern int vtx_editor_rebuild;
extern int vtx_edit_header_first;
extern int vtx_oneshot_posted;

void vtx_oled_run();
// Cursor moves of Home, Up, PgUp, Left, Right, End, Down, PgDn; any other key
// is returned untouched, a handled one as 0. Repeats of the same key queued
// behind it are taken in one step.
int vtx_oled_navigate(int key);
// The cursor step alone (no queue, no drawing), on a list of n operations.
void vtx_oled_step(int key, int n);
void vtx_oled_cursor_to_block();
vtx_operation* vtx_oled_insert_op(int type);
void vtx_oled_delete_op(vtx_operation* op);
void vtx_oled_modify();
void vtx_oled_insert();
// 0 plain, 1 browsing, 2 modified row, 3 inserted row, 4 gap row.
void vtx_oled_set_cursor_mode(int mode);
int vtx_oled_cursor_mode();
void vtx_oled_reset_cursor();
void vm_olst_draw_rows();
// Sets vtx_current_op and vtx_current_block from the cursor.
void vtx_oled_sync_cursor();
// Writes the backup after a change; a failure is shown.
void vtx_oled_backup();
// The editor's Post and Graph commands (through the port record).
int vtx_oled_post();
int vtx_oled_graph(int redraw);

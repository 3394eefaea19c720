// The operation entry screen beside the list, and teach mode.
#pragma once

extern int vtx_oped_exit_key;
// The entry screen for vtx_edited_op; the key that ended it.
int vtx_oped_edit(int mode);
// A failed check of the edited operation puts the form's cursor on the
// offending row (while the entry form is the active menu).
void vtx_oped_focus_row(int row_id);
void vtx_teach_mode_toggle();
void vtx_teach_mode_off();
bool vtx_teach_mode_is_on();
void vtx_teach_mode_update(int mode);

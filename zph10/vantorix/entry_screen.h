// The operation entry screen beside the list, and teach mode.
#pragma once

extern int vtx_oped_exit_key;
// Set when the entry screen was left while math help was open: the next
// entry screen opens it again, with the focus in its form.
extern int vtx_reopen_math_help;
// The entry screen for vtx_edited_op; the key that ended it.
int vtx_oped_edit(int mode);
// A failed check of the edited operation puts the form's cursor on the
// offending row (while the entry form is the active menu).
void vtx_oped_focus_row(int row_id);
// The entry screen's function keys on its form (menu 6 active): none of
// its own while math help is open (math help binds its keys).
void vtx_oped_bind_keys();

// Cursor helpers for math help on the form and on its own menu.
// Frames (on) or unframes the active menu's current cell.
void vtx_form_cell_highlight(bool on);
// The entry form's current cell lies on a value row (row id 0 or more;
// negative rows are labels and separators).
bool vtx_form_row_valid();
// Moves the active menu's cursor up (direction below 0) or down until it
// rests on a row id of 0 or more; it stays where it was rather than wrap
// round the menu's end.
void vtx_form_step_row(int direction);

void vtx_teach_mode_toggle();
void vtx_teach_mode_off();
bool vtx_teach_mode_is_on();
void vtx_teach_mode_update(int mode);

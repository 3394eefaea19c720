// Dialog box: a message in the message window with one help line per offered
// answer; the answer keys (letters in both cases, Esc, F-keys with soft-key
// captions) are bound in a temporary menu (slot 4) and the chosen key is
// returned. The soft keys are saved before and restored after. One dialog at
// a time.
#pragma once

constexpr int DLG_BOX_MENU_ID = 4;

void dlg_box_begin(const char* message);
// caption null: the key is only bound (letters in both cases).
void dlg_box_add_choice(int key, const char* caption, const char* help);
int dlg_box_run();
// Empties the help lines; a screen building its own dialog calls it first.
void dlg_box_clear_help();
// 1 yes (F1 or Y), 0 no (F2 or N), -1 Esc.
int dlg_box_yes_no(const char* question);

// Whether a key typed on a screen that reads keys itself means yes or no in
// the configured language (machine parameter 9).
bool is_yes_key(int key);
bool is_no_key(int key);

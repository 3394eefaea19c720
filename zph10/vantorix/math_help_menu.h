// Math help beside the entry form: a menu on the screen's left (the
// picture's place) holding the chooser and the nine calculators, their
// diagram in a box over the form, and the focus that moves between math help
// and the form (Right, Left) while values are copied both ways.
#pragma once

constexpr int VTX_MATH_HELP_MENU_ID = 17;
constexpr int VTX_MATH_HELP_DIAGRAM_MENU_ID = 18;

// Opens math help from the entry form (the form's menu active): F6, or -1,
// the key the entry screen queues to reopen it on the next operation, which
// hands the focus straight to the form. Returns with the form's menu active,
// math help closed or open with the focus in the form.
void vtx_math_help_open(int key);
bool vtx_math_help_is_open();
// Whether the entry form has the focus while math help is open.
bool vtx_math_help_form_has_focus();
// The entry form is left with key while math help is open: math help saves
// its values and closes.
void vtx_mh_key(int key);
// The key that last closed math help (Escape before the first closing).
int vtx_mh_close_key();
// The page shown (1 the chooser, 2..10 the calculators; 0 before the first
// opening).
int vtx_mh_page();

// Solution paging and the previous and next solver (keys F1, F2, F4, F5).
void vtx_mh_prev_solution(int key);
void vtx_mh_next_solution(int key);
// The calculator page step pages away (2..10, wrapping).
int vtx_mh_page_step(int step);
void vtx_mh_next_page(int key);
void vtx_mh_prev_page(int key);

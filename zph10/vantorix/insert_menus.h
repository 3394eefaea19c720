// The insert menus: a tree of function-key choices that ends in an
// operation type.
#pragma once

struct vtx_ins_choice {
    int id;
    const char* label;
    int type; // 0: a sub-menu
};

// Fills the choices for the cursor position; with resume 0 the menu opens at
// the top, else one level above the last choice. The chosen type, 0 when the
// operator cancelled.
int vm_insert_menu(int resume);
// The choices offered at the cursor (for the menu and its tests).
int vtx_ins_fill_choices(vtx_ins_choice* out, int max);
// The state machine behind the menu (reset fills the choices for the cursor
// position): a key number 1..9 chooses at the current level (the chosen type, 0 for a sub-menu or none, -1 for a key
// without a choice); back goes up a level (false at the top).
void vtx_ins_reset(int depth, int prefix);
int vtx_ins_choose_key(int number);
bool vtx_ins_back();
int vtx_ins_depth();
int vtx_ins_prefix();

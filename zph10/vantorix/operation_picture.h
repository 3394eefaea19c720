// The operation picture beside the entry form: a bitmap of the operation
// type with the labels of its dimensions, the one of the form row under the
// cursor highlighted.
#pragma once

#include <string>

struct vtx_picture_label {
    const char* text;
    int row_id;
    int x, y;
};

// The prepared picture (empty: none) and the one shown (empty: closed).
extern std::string vtx_picture_path;
extern std::string vtx_picture_shown_path;
extern int vtx_show_pictures;
extern int vtx_picture_highlighted_row;

// Chooses the picture of the edited operation and opens the window when
// pictures are shown automatically. cycle_letter is the form's cycle cell
// for the bolt-hole types (0: take it from the block).
void vm_obld_select_picture(int cycle_letter);
// The labels of the chosen picture after the unit and type rules.
int vtx_picture_labels(vtx_picture_label* out, int max);
const char* vtx_picture_bitmap();
void vtx_picture_open(const std::string& path);
void vtx_picture_close(bool redraw);
void vtx_picture_toggle(int key);
void vtx_picture_draw_labels(int update_only);
void vtx_oped_background();
void vtx_init_program_state();

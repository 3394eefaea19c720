// The conversational file menu: New, Load, Save, Save As and Delete of
// program files, with a file-name entry line; and the save of the current
// part with its messages.
#pragma once

#include <string>
#include <vector>

struct dirlist_entry;

// 0 File Menu, 1 New Part, 2 Save Part, 3 Delete File, 4 Load Dxf.
extern int vtx_file_mode;
// The key that ended the file menu (27 Esc, else 0).
extern int vtx_file_menu_key;
// The drawing import's file name: Load Dxf starts in its directory and
// leaves the picked drawing in it (empty when the operator left without
// one).
extern std::string vtx_dxf_file_name;

// Mode -1 runs it as Load Dxf for the drawing import, any other as File Menu.
void vtx_file_menu(int mode);
// 0 on success.
int vtx_save_part();
// Load's reading of a program file into the program list, as every post of
// it starts from: the setup's current values, the file read, the program
// recomputed from block 1. False with vtx_error_text set when it cannot be
// read.
bool vtx_open_program_file(const char* path);
// Programmer and description of a program file ("--" when unknown).
void vtx_file_details(const char* path, char* programmer, char* description);
bool vtx_file_details_port(const char* path, char* programmer, char* description);

// The name check of the entry line: the typed text in the shown directory
// (drive-letter form, trailing backslash) made a full path, with the
// extension tried or appended. 0 valid (a directory when *is_directory),
// else the refusal's text in *message.
int vtx_fm_check_name_text(const std::string& directory, const std::string& typed, int mode,
                           std::string* full, bool* is_directory, std::string* message);

// The file list's page and cursor: count items, rows x columns shown (one
// column with details), the page start top and, in Delete File and Load
// Dxf, a cursor on a column and row of the page.
struct vtx_fm_view {
    int count = 0;
    int rows = 1;
    int columns = 1;
    bool cursor = false;
    int top = 0;
    int column = 0;
    int row = 0;
};
// Home, Up, PgUp, Left, Right, End, Down and PgDn on the list.
void vtx_fm_step(vtx_fm_view& view, int key);
// After a change of layout: a grid page starts at a column, the picked item
// stays picked.
void vtx_fm_fit_view(vtx_fm_view& view);
// An item's text in the list: a file's name without its extension (a long
// one cut and marked "~01"), a directory in brackets, the parent entry by
// the parent's name.
std::string vtx_fm_item_text(const dirlist_entry* entry, const std::string& shown_directory);
// The texts of a whole list: a text shown before takes the next number
// ("~02", "~03"), so that no two rows read the same.
std::vector<std::string> vtx_fm_item_texts(const std::vector<dirlist_entry*>& entries,
                                           const std::string& shown_directory);

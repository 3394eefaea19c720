// The conversational file menu: New, Load, Save, Save As and Delete of
// program files, with a file-name entry line; and the save of the current
// part with its messages.
#pragma once

#include <string>

// 0 File Menu, 1 New Part, 2 Save Part, 3 Delete File, 4 Load Dxf.
extern int vtx_file_mode;
// The key that ended the file menu (27 Esc, else 0).
extern int vtx_file_menu_key;

void vtx_file_menu(int mode);
// 0 on success.
int vtx_save_part();
// Programmer and description of a program file ("--" when unknown).
void vtx_file_details(const char* path, char* programmer, char* description);
bool vtx_file_details_port(const char* path, char* programmer, char* description);

// The name check of the entry line: the typed text in the shown directory
// (drive-letter form, trailing backslash) made a full path, with the
// extension tried or appended. 0 valid (a directory when *is_directory),
// else the refusal's text in *message.
int vtx_fm_check_name_text(const std::string& directory, const std::string& typed, int mode,
                           std::string* full, bool* is_directory, std::string* message);

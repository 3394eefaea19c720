// CAM menu: the conversational feature, DXF import for engraving (and for
// contouring on waterjet machines) and the external CAM programs listed in
// zph10cams.txt. An external program is run outside the control: its
// command lines go into the script zph10cam.sh, the key-ahead file
// .zph10.tf is written, and the control ends with exit code 62.
#pragma once

#include <string>
#include <vector>

// True when the control must end with exit code 62.
bool cam_menu();
// Writes .zph10.tf: 0x1A, then the 16-bit words 500 and 0 (little-endian).
bool write_keyahead_file();
// Writes the command lines of menu entry n (1 = F1) into zph10cam.sh.
bool write_cam_script(int n);

// The files, in the control's home directory.
std::string cam_list_path();
std::string cam_script_path();
std::string cam_keyahead_path();

// One entry of the list: label and description.
struct cam_entry_t {
    std::string label;
    std::string name;
};
// Reads the list's entry lines; false (with its message) on a file that
// cannot be opened or an entry line without a colon.
bool read_cam_list(std::vector<cam_entry_t>* entries);
// The built-in entries before the list's (2, or 3 with contouring).
int cam_builtin_count();

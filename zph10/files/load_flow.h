// The load screen: its outer loop hands control from one load menu to the
// next by a load state until a file is chosen or the operator leaves; the
// chosen file is copied from a removable medium when it must be, a name
// clash settled, and the file made the current job and kept in the load
// history. Also the small services the load menus and file panels share.
#pragma once

#include <string>

// Load states: what every load menu's WaitForChoice returns.
enum : int {
    LOAD_DEVICE_SELECTION = 0,
    LOAD_FLOPPY = 1,
    LOAD_USB = 2,
    LOAD_HARD_DRIVE = 3,
    LOAD_NETWORK = 4,
    LOAD_ADVANCED = 5,
    LOAD_CHOSEN = 6,
    LOAD_LEAVE = 7
};

// The job directory on drive c.
constexpr const char* JOB_DIRECTORY = "c:\\zph10\\ncfiles\\";

// The control's home directory (drive-letter form, trailing backslash).
void load_set_home_directory(const char* dir);
const char* load_home_directory();
// The home directory in native form, for the location list files.
std::string load_home_native();

// Runs the load screen; the path of the loaded or chosen file, empty when
// the operator left. Empty start directory and patterns: each menu's own.
std::string load_job_menu(const std::string& start_directory, const std::string& patterns,
                          bool make_current);
// Loads a chosen file; returns the final path (the copy's when one was
// made), empty when nothing was loaded.
std::string load_file_as_job(const std::string& path, bool copy, bool do_not_make_current);
// 0: the path names the hard-drive copy (or stays, in cache mode); 1 failed.
int copy_job_to_hard_drive(std::string& path);
// 0 go on, 201 cancelled, 3 the new-name entry was left.
int resolve_existing_file(std::string& path, bool keep_extension, std::string* typed);
// The path a typed new name gives: the clashing file's drive and directory
// with the typed name and extension (the clashing extension when kept);
// empty when no name was typed.
std::string renamed_path(const std::string& clashing, const std::string& typed,
                         bool keep_extension);
bool is_conversational_file(const std::string& path);
// Where a copy from a removable drive goes: G-code to the job directory,
// conversational programs, drawings and names without '.' to the
// conversational program directory.
std::string copy_target_path(const std::string& path);
// Makes a path the current job; false (with a message) when it does not fit
// the job record.
bool set_current_job_path(const std::string& path);
// Whether a file's own name can be loaded: no control character, no
// backslash. Says why not when `say` is set.
bool file_name_loadable(const char* name, bool say);
// Whether a path can become the job: no control character and short enough
// for the job record. Says why not when `say` is set.
bool job_path_usable(const std::string& path, bool say);
void view_file_graph(const std::string& path);
// Adds a path to the load history; a path that cannot be a job stays out.
void add_load_history(const std::string& path);
// The location chooser over a list pair of the home directory; the choice,
// empty when none.
std::string ask_location(const char* first_name, const char* second_name);
bool change_working_directory(const std::string& path);
bool file_item_usable(int index);
int edit_file_item(int index);
bool read_input_line(int first_key, std::string& result, int x, int y);

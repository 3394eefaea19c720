// File and drive lists: the one set of entries every file-choosing screen
// shows (drives, single entries, recent locations, subdirectories, files),
// each kind in its own sorted list, threaded into one browse chain with one
// current position that the file_item_ accessors act on. Also finds the
// drives that can be reached (disk, shares, USB sticks, floppy).
#pragma once

#include <cstdint>
#include <string>

constexpr int DIRLIST_NAME_SIZE = 255;
constexpr int DIRLIST_PATH_SIZE = 1023;
constexpr int DIRLIST_DESCRIPTION_SIZE = 26;
constexpr int DIRLIST_PROGRAMMER_SIZE = 21;
constexpr int FA_DIRECTORY = 0x10;
// Regular files carry the archive bit, so that a file mask of 0x2F finds them.
constexpr int FA_ARCHIVE = 0x20;
constexpr int FA_ANY_FILE = 0x3F;

struct dirlist_head;

struct dirlist_entry {
    char name[DIRLIST_NAME_SIZE];
    char path[DIRLIST_PATH_SIZE];
    int32_t selected;
    int32_t attributes;
    int32_t time; // seconds since 1970 for files; running index for recent entries
    int32_t size;
    char description[DIRLIST_DESCRIPTION_SIZE];
    char programmer[DIRLIST_PROGRAMMER_SIZE];
    int32_t tag;
    dirlist_entry* chain_next;
    dirlist_entry* chain_prev;
    dirlist_head* owner;
    dirlist_entry* next;
    dirlist_entry* prev;
};

struct dirlist_head {
    dirlist_entry* first = nullptr;
    dirlist_entry* last = nullptr;
};

extern dirlist_head drive_list, single_entry_list, recent_list, subdirectory_list, file_list,
    selected_files_list;
extern dirlist_entry* file_item_current;

// ---- list building ----
int dirlist_insert(const char* name, const char* path, int selected, int attributes, int time,
                   int size, int tag, dirlist_head* list);
int dirlist_read_directory(const char* pattern, int selected, int mask, bool include_dot,
                           dirlist_head* list);
int dirlist_read_subdirectories(const char* directory, int selected, bool include_dot);
int dirlist_read_files(const char* pattern, int selected, int mask);
int dirlist_add_single_entry(const char* path, int tag);
int dirlist_read_recent(int attributes);
int dirlist_read_drives();
void dirlist_describe_drives();
void dirlist_free_list(dirlist_head* list);
// 0 all but the selected copy, 1 subdirectories, 2 drives, 3 files, 4 single
// entries, 5 recent, other: none. The position always becomes none.
void free_file_list(int kind);
void dirlist_sort_list(dirlist_head* list, bool by_date, bool descending);
void sort_file_list(bool by_date, bool descending);
void sort_recent_list(bool by_date, bool descending);
int dirlist_copy_selected_files();
void keep_selected_files();

// ---- directory views ----
int rescan_directory(const char* directory, const char* patterns, const char* single_path,
                     const char* extra1, const char* extra2, bool include_dot);
int rescan_recent_selections(int attributes, const char* single_path);
int read_directory_lists(const char* directory, const char* patterns, bool include_dot);
bool load_menu_read_directory(const char* directory, const char* patterns);

// ---- browse chain and position ----
// 0 everything in chain order, 1 subdirectories, 2 drives, 3 files, 4 single
// entries, other: recent.
void build_file_item_chain(int kind);
// origin 1 first item, 2 last item, other the current item; returns the
// steps made (negative backwards).
int file_item_move(int origin, int count);
int file_item_position();
bool no_file_item();
const char* file_item_name();
const char* file_item_path();
void file_item_select();
void file_item_deselect();
int file_item_selected();
void file_item_set_description(const char* text);
const char* file_item_description();
void file_item_set_programmer(const char* text);
const char* file_item_programmer();
int file_item_attributes(int* attributes, int* time, int* size);
int file_item_tag();
bool file_item_is_directory();
bool file_item_is_drive();
bool file_item_is_file();
bool file_item_is_single_entry();
bool file_item_is_recent();
void select_all_files();
void deselect_all_files();
void deselect_all_directories();
bool any_file_item_selected();

// ---- drives ----
bool floppy_drive_present(char letter);
void usb_drive_description(char letter, char* programmer, char* description);
bool first_usb_drive(char* letter);
bool next_usb_drive(char letter, char* out);

// The system sources of the drive checks: the mount table (default
// /proc/mounts, or $ZPH10_MOUNTS) and the SCSI device list (default
// /proc/scsi/scsi, or $ZPH10_PROC_SCSI). Empty arguments restore the defaults.
void dirlist_set_system_paths(const std::string& mounts, const std::string& scsi);
// A host name fit to be handed to the share check: letters, digits, dots
// and hyphens only, not empty and not starting with a hyphen.
bool dirlist_host_name_ok(const std::string& host);

// Location lists: for one purpose of the station (loading, the laser browser,
// updates ...) the paths chosen recently (at most 15, most recent first), one
// default path and fixed static paths, kept in three text files
// <dir>locations.<first>.<second>.{history,default,static}. One set is loaded
// at a time.
#pragma once

constexpr int LOCATION_PATH_SIZE = 1023;
constexpr int LOCATION_HISTORY_MAX = 15;

struct location_entry {
    char path[LOCATION_PATH_SIZE];
    location_entry* next;
    location_entry* prev;
};

struct location_list {
    location_entry* first = nullptr;
    location_entry* last = nullptr;
    location_entry* cursor = nullptr; // none: past the end
};

struct location_lists_t {
    location_list history;
    location_list default_list;
    location_list static_list;
    char history_file[1100] = "";
    char default_file[1100] = "";
};

extern location_lists_t location_lists;

// directory: native form ending in a separator. 0, or 1 when out of memory.
int location_lists_load(const char* directory, const char* first_name, const char* second_name);
void location_lists_free();

void location_history_rewind();
void location_static_rewind();
location_entry* location_history_current();
location_entry* location_default_current();
location_entry* location_static_current();
bool location_history_next();
bool location_static_next();
int location_history_count();

int location_history_add(const char* path);
void location_history_delete();
int location_default_set(const char* path);
void location_history_save();
void location_default_save();

// Removable-drive file cache: one file of a removable drive (a path on a
// drive other than c:) kept as a local copy in the job directory, refreshed
// when the source is newer and copied back when a written copy is closed.
// Machine parameter 4 (bits 0-1) switches it: 1 copy mode, 2 cache mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int HD2_SOURCE_SIZE = 1023;

struct hd2_state_t {
    char source[HD2_SOURCE_SIZE];
    char cache_path[64];
    char state_path[64];
    FILE* fp;
    bool valid;
    bool stale;
    bool written;
};
extern hd2_state_t hd2;

// The integer part of machine parameter 4, bits 0 and 1.
int removable_drive_mode();
bool removable_drive_copy_mode();
bool hd2_cache_enabled();
// Second character ':' and a first character other than c or C.
bool is_removable_drive_path(const char* path);

void hd2_init();
int hd2_read_state();
void hd2_write_state();
void hd2_set_source(const char* name);
int hd2_cache_file(const char* source);
void hd2_refresh_cache();
// The name the job run opens for `path`: the cache file once it holds that
// file's copy (made now when it holds another's), or `path` itself after a
// failed copy.
std::string hd2_cached_name(const char* path);
void hd2_clear();
// In cache mode a removable-drive file is opened as the cache file (copied in
// first to read or append; a source that cannot be copied is not opened,
// except a missing one to append to, which starts empty); otherwise osi_fopen.
FILE* hd2_fopen(const char* path, const char* mode);
// Closes; the cached file opened for writing is copied back to its source,
// and a failed copy-back answers -1 like a failed close.
int hd2_fclose(FILE* stream);

// A file's modification time in the packed date-and-time form (year-1980,
// month, day, hour, minute, seconds/2 from the high bits down, local time);
// 0 when the file cannot be read. Comparing two such values as numbers
// compares the fields from the year down.
uint32_t hd2_file_time(const char* path);

#include "zph10/files/hd2_cache.h"

#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"

#include <sys/stat.h>

#include <cassert>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

hd2_state_t hd2;

namespace {
const char* const JOB_DIRECTORY = "c:\\zph10\\ncfiles\\";
} // namespace

int removable_drive_mode() {
    if (!machine_info) return 0;
    const double p4 = machine_info->p[4];
    if (!std::isfinite(p4) || p4 < 0 || p4 > 1e6) return 0;
    return static_cast<int>(p4) & 3;
}
bool removable_drive_copy_mode() {
    return removable_drive_mode() == 1;
}
bool hd2_cache_enabled() {
    return removable_drive_mode() == 2;
}

bool is_removable_drive_path(const char* path) {
    return path && path[0] && path[1] == ':' &&
           std::toupper(static_cast<unsigned char>(path[0])) != 'C';
}

void hd2_init() {
    hd2.source[0] = '\0';
    hd2.fp = nullptr;
    std::snprintf(hd2.cache_path, sizeof hd2.cache_path, "%s_zph10fc.tmp", JOB_DIRECTORY);
    std::snprintf(hd2.state_path, sizeof hd2.state_path, "%s_zph10fc.st", JOB_DIRECTORY);
    hd2.valid = hd2.stale = hd2.written = false;
    if (hd2_cache_enabled() && hd2_read_state() == 0) hd2.valid = true;
    if (is_removable_drive_path(job_data.current_job_path)) hd2.stale = true;
}

int hd2_read_state() {
    FILE* f = osi_fopen(hd2.state_path, "r");
    if (!f) return 1;
    // The whole line is the name: a source path may hold blanks.
    char line[HD2_SOURCE_SIZE];
    osi_read_line(f, line, sizeof line);
    osi_fclose(f);
    if (!line[0]) return 2;
    std::snprintf(hd2.source, sizeof hd2.source, "%s", line);
    hd2_write_state();
    return 0;
}

void hd2_write_state() {
    // Written beside and renamed over, so that a failed write keeps the
    // record of what the cache holds.
    safe_write_struct w;
    FILE* f = safe_write_open(&w, hd2.state_path);
    if (!f) return;
    const bool ok = std::fprintf(f, "%s\n", hd2.source) >= 0;
    safe_write_finish(&w, ok);
}

void hd2_set_source(const char* name) {
    std::snprintf(hd2.source, sizeof hd2.source, "%s", name);
    hd2_write_state();
}

int hd2_cache_file(const char* source) {
    const int r = safe_copy_file(source, hd2.cache_path);
    if (r != 0) {
        hd2.stale = true;
        return r;
    }
    hd2.valid = true;
    hd2.stale = false;
    if (source != hd2.source) hd2_set_source(source);
    return 0;
}

uint32_t hd2_file_time(const char* path) {
    FILE* f = osi_fopen(path, "r");
    if (!f) return 0;
    struct stat st {};
    const int r = fstat(fileno(f), &st);
    osi_fclose(f);
    if (r != 0) return 0;
    std::tm t{};
    const time_t mtime = st.st_mtime;
    if (!localtime_r(&mtime, &t)) return 0;
    const int year = t.tm_year + 1900 - 1980;
    if (year < 0) return 0;
    const uint32_t date = (static_cast<uint32_t>(year) << 9) |
                          (static_cast<uint32_t>(t.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(t.tm_mday);
    const uint32_t tod = (static_cast<uint32_t>(t.tm_hour) << 11) |
                         (static_cast<uint32_t>(t.tm_min) << 5) |
                         static_cast<uint32_t>(t.tm_sec / 2);
    return (date << 16) | tod;
}

void hd2_refresh_cache() {
    if (hd2.stale) {
        hd2_cache_file(hd2.source);
        return;
    }
    const uint32_t source_time = hd2_file_time(hd2.source);
    FILE* f = osi_fopen(hd2.cache_path, "r");
    if (!f) {
        hd2_cache_file(hd2.source);
        return;
    }
    osi_fclose(f);
    // Only a source edited after the copy was made is copied again.
    if (source_time > hd2_file_time(hd2.cache_path)) hd2_cache_file(hd2.source);
}

std::string hd2_cached_name(const char* path) {
    // The copy is handed out only for the file it was made of. Any other
    // file (a digitize output written through the cache, another file of
    // the drive graphed from the browser) is copied in first, or read where
    // it stands when it cannot be copied.
    if (std::strcmp(path, hd2.source) != 0) return hd2_cache_file(path) == 0 ? hd2.cache_path : path;
    hd2_refresh_cache();
    return hd2.stale ? hd2.source : hd2.cache_path;
}

void hd2_clear() {
    hd2.valid = hd2.stale = hd2.written = false;
    if (osi_file_exists(hd2.cache_path)) osi_remove(hd2.cache_path);
    if (osi_file_exists(hd2.state_path)) osi_remove(hd2.state_path);
    hd2.source[0] = '\0';
}

FILE* hd2_fopen(const char* path, const char* mode) {
    if (!hd2_cache_enabled() || !is_removable_drive_path(path)) return osi_fopen(path, mode);
    assert(hd2.fp == nullptr && "hd2_fp == 0");
    if ((std::strchr(mode, 'r') || std::strchr(mode, 'a')) && hd2_cache_file(path) != 0) {
        // The cache still holds another file's copy: it is never read or
        // appended to in this one's place. Only a file that does not exist
        // yet is appended to from empty.
        if (std::strchr(mode, 'r') || osi_file_exists(path)) return nullptr;
        osi_remove(hd2.cache_path);
    }
    FILE* f = osi_fopen(hd2.cache_path, mode);
    if (!f) return nullptr;
    hd2.written = std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strstr(mode, "r+");
    hd2.fp = f;
    hd2_set_source(path);
    return f;
}

int hd2_fclose(FILE* stream) {
    if (!hd2_cache_enabled() || !stream || stream != hd2.fp) return osi_fclose(stream);
    hd2.fp = nullptr;
    int r = osi_fclose(stream);
    if (hd2.written) {
        // What was written is on the removable drive only after the copy:
        // a copy that failed is a failed write.
        if (safe_copy_file(hd2.cache_path, hd2.source) != 0) r = -1;
        hd2.written = false;
    }
    return r;
}

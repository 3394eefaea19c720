#include "zph10/base/lock_file.h"

#include "zph10/base/os_file.h"

#include <unistd.h>

#include <cstdio>

std::string lock_file_path(const std::string& path) {
    return osi_native_path_str(path) + "._lock_";
}

bool create_lock_file(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(lock_file_path(path).c_str(), "w");
    if (!f) return false;
    return std::fclose(f) == 0;
}

bool remove_lock_file(const std::string& path) {
    std::string lock = lock_file_path(path);
    if (access(lock.c_str(), F_OK) != 0) return true;
    return std::remove(lock.c_str()) == 0;
}

bool lock_file_exists(const std::string& path) {
    return access(lock_file_path(path).c_str(), F_OK) == 0;
}

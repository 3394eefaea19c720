#include "zph10/base/lock_file.h"

#include "zph10/base/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

std::string lock_file_path(const std::string& path) {
    return osi_native_path_str(path) + "._lock_";
}

bool create_lock_file(const std::string& path) {
    if (path.empty()) return false;
    // Created new, never through a link and never truncating what stands
    // there: a lock already in place (a plain file) is kept as it is.
    const std::string lock = lock_file_path(path);
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        struct stat st {};
        return errno == EEXIST && lstat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return close(fd) == 0;
}

bool remove_lock_file(const std::string& path) {
    std::string lock = lock_file_path(path);
    if (access(lock.c_str(), F_OK) != 0) return true;
    return std::remove(lock.c_str()) == 0;
}

bool lock_file_exists(const std::string& path) {
    return access(lock_file_path(path).c_str(), F_OK) == 0;
}

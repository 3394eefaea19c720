#include "zph10/base/lock_file.h"

#include "zph10/base/drive_resolver.h"
#include "zph10/base/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* LOCK_SUFFIX = "._lock_";

// The lock's place: the folder of the locked file, resolved beneath its
// drive, with the lock's name. False for a name that belongs to no drive
// or names a drive itself.
bool lock_place(const std::string& path, drv_place_struct* place) {
    if (path.empty() || osi_resolve(path.c_str(), place) != 0) return false;
    if (place->name == "." || place->name == "..") {
        drv_release(place);
        return false;
    }
    place->name += LOCK_SUFFIX;
    return true;
}

// What stands at the lock's name, never followed; false when nothing does.
bool lock_stat(const drv_place_struct& place, struct stat* st) {
    return fstatat(place.dir_fd, place.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::string lock_file_path(const std::string& path) {
    return osi_native_path_str(path) + LOCK_SUFFIX;
}

bool create_lock_file(const std::string& path) {
    drv_place_struct place;
    if (!lock_place(path, &place)) return false;
    // Created new in the folder resolved, never through a link and never
    // truncating what stands there: a lock already in place (a plain file)
    // is kept as it is.
    const int fd = drv_open(place, O_WRONLY | O_CREAT | O_EXCL, 0666);
    bool locked;
    if (fd < 0) {
        struct stat st {};
        locked = errno == EEXIST && lock_stat(place, &st) && S_ISREG(st.st_mode);
    } else {
        locked = close(fd) == 0;
    }
    drv_release(&place);
    return locked;
}

bool remove_lock_file(const std::string& path) {
    drv_place_struct place;
    if (!lock_place(path, &place)) return true;
    struct stat st {};
    const bool removed =
        !lock_stat(place, &st) || unlinkat(place.dir_fd, place.name.c_str(), 0) == 0;
    drv_release(&place);
    return removed;
}

bool lock_file_exists(const std::string& path) {
    drv_place_struct place;
    if (!lock_place(path, &place)) return false;
    struct stat st {};
    const bool exists = lock_stat(place, &st);
    drv_release(&place);
    return exists;
}

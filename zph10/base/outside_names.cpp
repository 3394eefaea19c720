#include "zph10/base/outside_names.h"

#include "zph10/base/drive_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

bool drv_names_a_drive(const char* path) {
    if (!path || path[0] == '\0' || path[1] != ':') return true;
    const unsigned char c = static_cast<unsigned char>(path[0]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool drv_leads_out(const char* path) {
    drv_place_struct place;
    if (drv_resolve(path, &place) != 0) {
        const int e = errno;
        return e == ENODEV || e == EACCES || e == ELOOP || e == ENAMETOOLONG || e == EINVAL;
    }
    struct stat st {};
    const bool link = fstatat(place.dir_fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
    drv_release(&place);
    return link;
}

#include "zph10/base/drive_resolver.h"

#include "zph10/base/drive_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Whether `path` is `dir` or lies below it (both absolute, without a final
// '/'): "/r/cx" does not lie in "/r/c".
bool lies_in(const std::string& dir, const std::string& path) {
    if (dir == "/") return true;
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// The anchor a name is resolved beneath: the directory opened (the drive's
// mapping followed as configured) and its native path in the drive form.
struct anchor_struct {
    std::string opened; // the path that is opened, links followed
    std::string shown;  // the drive's own name for it: <root>c, or the root
    std::string rest;   // the name below it, '/'-separated
};

// The root's own directory: its path without the final '/' ("/" stays).
std::string root_directory(const std::string& root) {
    return root.size() > 1 ? root.substr(0, root.size() - 1) : root;
}

// A name below the root: a single letter first is the drive, anything else
// is one of the root's own files.
anchor_struct below_root(const std::string& root, const std::string& native) {
    const std::string rest = native.size() > root.size() ? native.substr(root.size()) : "";
    const bool drive = !rest.empty() && rest[0] >= 'a' && rest[0] <= 'z' &&
                       (rest.size() == 1 || rest[1] == '/');
    if (drive) {
        const std::string dir = root + rest[0];
        return {dir, dir, rest.substr(1)};
    }
    const std::string top = root_directory(root);
    return {top, top, rest};
}

// A relative name belongs to the drive, or the root, that holds the working
// directory; false when none does.
bool below_working_directory(const std::string& root, const std::string& name,
                             anchor_struct* anchor) {
    char cwd_buf[PATH_MAX];
    if (!getcwd(cwd_buf, sizeof cwd_buf)) return false;
    const std::string cwd = cwd_buf;
    std::string best, shown;
    auto consider = [&](const std::string& candidate) {
        const std::string r = resolved(candidate);
        if (!r.empty() && lies_in(r, cwd) && r.size() > best.size()) {
            best = r;
            shown = candidate;
        }
    };
    consider(root_directory(root));
    for (char letter = 'a'; letter <= 'z'; ++letter)
        consider(root + letter);
    if (best.empty()) return false;
    const std::string inside = best == "/" ? cwd : cwd.substr(best.size());
    *anchor = {best, shown, inside + "/" + name};
    return true;
}

// The parts of a name below its anchor, "." and empty parts dropped; ".."
// stays a part of its own, taken back along the folders opened.
std::vector<std::string> parts_of(const std::string& rest) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// The folders opened on the way down from the anchor, the anchor first:
// ".." steps back to the folder opened before, never to a parent looked up
// by name, so a link on the way can never be left by "..".
struct walk_struct {
    std::vector<int> fds;
    std::vector<std::string> names; // each folder's name in the one before it
    std::string folder;             // the native path of the last folder opened
};

void walk_close(walk_struct* w) {
    for (int fd : w->fds)
        close(fd);
    w->fds.clear();
}

// Goes back one folder; false at the anchor (a climb out of it).
bool walk_back(walk_struct* w) {
    if (w->fds.size() <= 1) return false;
    close(w->fds.back());
    w->fds.pop_back();
    w->names.pop_back();
    const size_t slash = w->folder.find_last_of('/');
    w->folder = slash == 0 ? "/" : w->folder.substr(0, slash);
    return true;
}

// Opens the folder `name` in the last one without following a link (ELOOP
// for one); 0 or -1 with errno.
int walk_into(walk_struct* w, const std::string& name) {
    const int dir = w->fds.back();
    const int next = openat(dir, name.c_str(), FOLDER_FLAGS | O_NOFOLLOW);
    if (next < 0) {
        int saved = errno;
        if (saved == ENOTDIR || saved == ELOOP) {
            // Some kernels answer ENOTDIR for a link opened as a folder.
            struct stat st {};
            if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                saved = ELOOP;
        }
        errno = saved;
        return -1;
    }
    w->fds.push_back(next);
    w->names.push_back(name);
    w->folder = (w->folder == "/" ? "" : w->folder) + "/" + name;
    return 0;
}

// Resolves `parts` beneath the anchor opened as `fd` (taken over): every
// folder of the name is opened in turn, ".." goes back along them, and the
// place takes the last folder and the last name. EACCES for a climb above
// the anchor, ELOOP for a link on the way.
int walk(int fd, const anchor_struct& anchor, const std::vector<std::string>& parts,
         drv_place_struct* place) {
    walk_struct w;
    w.fds.push_back(fd);
    w.folder = anchor.shown;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const bool ok = parts[i] == ".." ? walk_back(&w) : walk_into(&w, parts[i]) == 0;
        if (!ok) {
            const int saved = parts[i] == ".." ? EACCES : errno;
            walk_close(&w);
            errno = saved;
            return -1;
        }
    }
    std::string name = parts.empty() ? "." : parts.back();
    if (name == "..") {
        // The name is the folder before the last one: the place is that
        // folder's own name in the folder before it, or the anchor itself.
        if (!walk_back(&w)) {
            walk_close(&w);
            errno = EACCES;
            return -1;
        }
        name = ".";
        if (w.fds.size() > 1) {
            name = w.names.back();
            walk_back(&w);
        }
    }
    place->dir_fd = w.fds.back();
    w.fds.pop_back();
    walk_close(&w);
    place->name = name;
    place->folder = w.folder;
    place->confined = true;
    return 0;
}

// A name that belongs to no drive: its folder opened as named.
int take_as_named(const std::string& native, drv_place_struct* place) {
    std::string path = native;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = ".";
    const int fd = open(dir.c_str(), FOLDER_FLAGS);
    if (fd < 0) return -1;
    place->dir_fd = fd;
    place->name = name;
    place->folder = dir;
    place->confined = false;
    return 0;
}

// Whether the root holds a drive: a folder (or the link standing for one)
// named by a single letter.
bool holds_a_drive(const std::string& root) {
    struct stat st {};
    for (char letter = 'a'; letter <= 'z'; ++letter)
        if (stat((root + letter).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return false;
}

// Resolves beneath its drive; an absolute name outside the root is refused
// (EACCES), or taken as named when it is one of the control's own.
int resolve(const std::string& native, drv_place_struct* place, bool own) {
    if (!place) {
        errno = EINVAL;
        return -1;
    }
    drv_release(place);
    if (native.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (native.size() >= static_cast<size_t>(OSI_PATH_MAX)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::string root = osi_root();
    anchor_struct anchor;
    const bool in_root = native[0] == '/' ? osi_is_cncroot_path(native.c_str())
                                          : below_working_directory(root, native, &anchor);
    if (!in_root) {
        // A relative name while the working directory lies outside every
        // drive belongs to the host (a tool's, a test's): the control itself
        // always works beneath a drive, where a climb out is refused below.
        if (own || native[0] != '/') return take_as_named(native, place);
        errno = EACCES;
        return -1;
    }
    if (native[0] == '/') anchor = below_root(root, native);
    // A drive is a letter: the root's own files (the device list, the
    // drives' own links) named under the root are the control's, never a
    // name from outside. (The control never works at the root's top: a
    // relative name there is a tool's or a test's.) With the file system's
    // root as the root, or a root that holds no drive at all (a tool's or a
    // test's private folder), there is no drive to hold a name to.
    if (!own && native[0] == '/' && anchor.shown == root_directory(root) && root != "/" &&
        holds_a_drive(root)) {
        errno = EACCES;
        return -1;
    }
    const int fd = open(anchor.opened.c_str(), FOLDER_FLAGS);
    if (fd < 0) return -1;
    return walk(fd, anchor, parts_of(anchor.rest), place);
}

} // namespace

int drv_resolve_native(const std::string& native, drv_place_struct* place) {
    return resolve(native, place, true);
}

int drv_resolve_outside(const std::string& native, drv_place_struct* place) {
    return resolve(native, place, false);
}

void drv_release(drv_place_struct* place) {
    if (!place) return;
    if (place->dir_fd >= 0) close(place->dir_fd);
    *place = drv_place_struct{};
}

int drv_open(const drv_place_struct& place, int flags, mode_t mode) {
    if (place.dir_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return openat(place.dir_fd, place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string drv_path(const drv_place_struct& place) {
    if (place.name == ".") return place.folder;
    return place.folder == "/" ? "/" + place.name : place.folder + "/" + place.name;
}

int drv_descend(drv_place_struct* place, const std::string& name) {
    const int fd = drv_open(*place, FOLDER_FLAGS);
    if (fd < 0) return -1;
    place->folder = drv_path(*place);
    close(place->dir_fd);
    place->dir_fd = fd;
    place->name = name;
    return 0;
}

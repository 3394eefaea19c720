/*
 * Builds, fills and removes a private working folder, and moves files between it and other places.
 * The walks below a folder go one name part at a time from an open descriptor, with O_NOFOLLOW, so
 * a link swapped in on the way ends the walk instead of leading it elsewhere. They work on
 * duplicates, so the caller's descriptors stay open. stage_make comes first and stage_remove last;
 * between them, stage_run_copy_out runs a program and fetches its result through stage_open_file.
 */
#include "zph10/base/private_stage.h"

#include "zph10/base/commands.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Keeps errno across a close on a failure path.
int fail_closing(int fd, int result = -1) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    errno = saved;
    return result;
}

// Empties the folder open as `dir_fd` (taken over and closed): folders are
// entered without following a link, and a link goes as the link.
void empty_folder(int dir_fd) {
    DIR* d = fdopendir(dir_fd);
    if (!d) {
        close(dir_fd);
        return;
    }
    // The names are gathered before the first removal, so that removing cannot disturb the
    // listing.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    for (const std::string& name : names) {
        // A folder answers EISDIR on Linux, EPERM under POSIX. After another error the entry
        // stays, and then the folder around it does too.
        if (unlinkat(dirfd(d), name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        const int sub = openat(dirfd(d), name.c_str(), FOLDER_FLAGS);
        if (sub < 0) continue;
        empty_folder(sub);
        unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR);
    }
    closedir(d);
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that places nothing counts as a failure, or the loop might not end.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int stage_make(stage_struct* stage) {
    *stage = stage_struct{};
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp. mkdtemp then writes the chosen characters over
    // the X's in path itself.
    std::string path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zph10_stage.XXXXXX";
    if (!mkdtemp(path.data())) return -1;
    const int fd = open(path.c_str(), FOLDER_FLAGS);
    struct stat st {};
    // What was made is a folder of this user's alone, whatever the umask.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid() || fchmod(fd, 0700) != 0) {
        const int saved = errno;
        if (fd >= 0) close(fd);
        rmdir(path.c_str());
        errno = saved;
        return -1;
    }
    stage->fd = fd;
    stage->path = path;
    return 0;
}

void stage_remove_folder(int dir_fd, const char* name) {
    const int sub = openat(dir_fd, name, FOLDER_FLAGS);
    if (sub < 0) return;
    empty_folder(sub);
    unlinkat(dir_fd, name, AT_REMOVEDIR);
}

void stage_remove(stage_struct* stage) {
    // empty_folder closes stage->fd; the reset to -1 afterwards makes a second call do nothing.
    if (stage->fd >= 0) {
        empty_folder(stage->fd);
        rmdir(stage->path.c_str());
    }
    *stage = stage_struct{};
}

int stage_copy_in(int in, int dir_fd, const char* name, mode_t mode) {
    const int out =
        openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) return -1;
    // The umask may have taken bits from the mode given to openat.
    bool ok = fchmod(out, mode & 0777) == 0;
    errno = 0;
    char buf[65536];
    for (off_t at = 0; ok;) {
        // Reading by offset starts at byte 0 and leaves the file position of `in` alone.
        const ssize_t n = pread(in, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = write_all(out, buf, static_cast<size_t>(n));
        at += n;
    }
    // Some file systems report a failed write only at the close.
    if (close(out) != 0) ok = false;
    if (ok) return 0;
    const int saved = errno ? errno : EIO;
    unlinkat(dir_fd, name, 0);
    errno = saved;
    return -1;
}

int stage_open_file(int dir_fd, const std::string& rel) {
    // The walk closes each folder it leaves, so it starts on a duplicate.
    int at = dup(dir_fd);
    if (at < 0) return -1;
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        // For "a/b.nc" the first pass enters "a" (slash at 1); the second starts at 2, finds no
        // slash and opens "b.nc".
        const std::string part = rel.substr(start, slash == std::string::npos ? slash : slash - start);
        if (slash == std::string::npos) {
            // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; it is cleared
            // once the file is known to be regular.
            const int fd = openat(at, part.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return fail_closing(at);
            close(at);
            struct stat st {};
            if (fstat(fd, &st) != 0) return fail_closing(fd);
            if (!S_ISREG(st.st_mode)) {
                errno = EINVAL;
                return fail_closing(fd);
            }
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail_closing(fd);
            return fd;
        }
        if (part == "..") {
            errno = EACCES;
            return fail_closing(at);
        }
        // Empty parts stay in the same folder, so a leading '/' does not lead to the root.
        if (!part.empty() && part != ".") {
            const int next = openat(at, part.c_str(), FOLDER_FLAGS);
            if (next < 0) return fail_closing(at);
            close(at);
            at = next;
        }
        start = slash + 1;
    }
}

namespace {

// The parts of a name below a folder, "." and empty parts dropped; false for
// one that climbs with "..".
bool name_parts(const std::string& rel, std::vector<std::string>* parts) {
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(std::move(part));
        start = end + 1;
    }
    // A name such as "." leaves no part and is refused, so stage_place can rely on parts.back().
    return !parts->empty();
}

// Enters the folder `name` of the one open as `at` (closed), making it when
// missing; never through a link. The new folder, or -1 with errno.
int enter_making(int at, const std::string& name) {
    int next = openat(at, name.c_str(), FOLDER_FLAGS);
    if (next < 0 && errno == ENOENT && mkdirat(at, name.c_str(), 0755) == 0)
        next = openat(at, name.c_str(), FOLDER_FLAGS);
    return fail_closing(at, next);
}

// Copies `in` under a fresh name beside `name` in `dir_fd` and renames it
// over the name: a link there is replaced, a folder there refuses it.
int replace_with_copy(int in, int dir_fd, const std::string& name, mode_t mode) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // The cut keeps the temporary name within the usual 255 bytes: at most 1 + 200 + 4 + 6 = 211.
    const std::string prefix = "." + name.substr(0, 200) + ".~zr";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = prefix;
        for (int i = 0; i < 6; ++i)
            temp += LETTERS[random() % (sizeof LETTERS - 1)];
        if (stage_copy_in(in, dir_fd, temp.c_str(), mode) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // The rename comes after the copy is complete, so the name shows the old file or the whole
        // new one.
        if (renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) == 0) return 0;
        const int saved = errno;
        unlinkat(dir_fd, temp.c_str(), 0);
        errno = saved;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int stage_place(int from_fd, const std::string& rel, int to_fd) {
    std::vector<std::string> parts;
    if (!name_parts(rel, &parts)) {
        errno = EACCES;
        return -1;
    }
    int from = dup(from_fd);
    int to = from < 0 ? -1 : dup(to_fd);
    if (to < 0) return fail_closing(from);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // The source folder is entered first, so one missing there is not made at the destination.
        const int next = openat(from, parts[i].c_str(), FOLDER_FLAGS);
        if (next < 0) {
            fail_closing(to);
            return fail_closing(from);
        }
        close(from);
        from = next;
        // enter_making closes the old `to` even when it fails, which leaves just `from` to close.
        to = enter_making(to, parts[i]);
        if (to < 0) return fail_closing(from);
    }
    const std::string& last = parts.back();
    struct stat st {};
    int result = -1;
    if (fstatat(from, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            // enter_making closes the folder it is given, and `to` is still closed below.
            const int made = enter_making(dup(to), last);
            result = made < 0 ? -1 : fail_closing(made, 0);
        } else if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
        } else {
            const int in = openat(from, last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in >= 0) result = fail_closing(in, replace_with_copy(in, to, last, st.st_mode));
        }
    }
    fail_closing(to);
    return fail_closing(from, result);
}

int stage_run_copy_out(const stage_struct& stage, const std::vector<std::string>& args,
                       int dir_fd, const char* name, const char* destination) {
    // Nothing is copied after a script that failed; its status goes back as it is.
    const int status = cmd_run_wait_in(args, dir_fd);
    if (status != 0) return status;
    const int made = stage_open_file(stage.fd, name);
    if (made < 0) return -1;
    // safe_copy_from_fd reads through a duplicate, so `made` is still to be closed here.
    const int copied = safe_copy_from_fd(made, destination);
    close(made);
    return copied == 0 ? 0 : -1;
}

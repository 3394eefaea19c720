#include "zph10/base/safe_write.h"

#include "zph10/base/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

safe_write_fault_t fault_at = SAFE_FAULT_NONE;

// Temporary files are hidden names of their own beside the target:
// ".<name>.~zw" and six random characters. A name this long still fits.
constexpr const char* TEMP_MARK = ".~zw";
constexpr size_t TEMP_RANDOM = 6;
constexpr size_t NAME_ROOM = 200;

std::string temp_prefix(std::string name) {
    if (name.size() > NAME_ROOM) name.resize(NAME_ROOM);
    return "." + name + TEMP_MARK;
}

// Removes what an interrupted write of the same target left behind. Only
// names of this writer's own pattern go; unlink removes a link, never what it
// points at.
void remove_stale(int dir_fd, const std::string& prefix) {
    const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* d = fdopendir(list_fd);
    if (!d) {
        close(list_fd);
        return;
    }
    while (dirent* e = readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        if (len != prefix.size() + TEMP_RANDOM ||
            std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        struct stat st {};
        if (fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            unlinkat(dir_fd, e->d_name, 0);
    }
    closedir(d);
}

// Older versions wrote through fixed temporary names beside the target
// ("<name>.tmp", "<name>.~tmp", "<name>.new"). A link planted at such a name
// goes (the link itself, never what it points at); a file there may be the
// operator's own and stays.
constexpr const char* OLD_TEMP_ENDINGS[] = {".tmp", ".~tmp", ".new"};

void remove_old_links(int dir_fd, const std::string& name) {
    for (const char* ending : OLD_TEMP_ENDINGS) {
        const std::string stale = name + ending;
        struct stat st {};
        if (fstatat(dir_fd, stale.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            unlinkat(dir_fd, stale.c_str(), 0);
    }
}

// Creates a temporary file that did not exist before (O_EXCL: a planted file or
// link of the chosen name makes the next name be tried instead).
int create_temp(int dir_fd, const std::string& prefix, std::string* temp) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random_names{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (size_t i = 0; i < TEMP_RANDOM; ++i)
            name += LETTERS[random_names() % (sizeof LETTERS - 1)];
        *temp = name;
        int fd = openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The stream's writer: the fault seam and the full-disk fault act here. A
// failed write answers the bytes it placed, 0 when none (the C library reads a
// negative count as bytes written).
ssize_t stream_write(void* cookie, const char* data, size_t size) {
    const int fd = *static_cast<int*>(cookie);
    if (fault_at == SAFE_FAULT_WRITE) {
        errno = ENOSPC;
        return 0;
    }
    const size_t allowed = osi_fault_space_grant(size);
    if (!write_all(fd, data, allowed)) return 0;
    if (allowed < size) errno = ENOSPC;
    return static_cast<ssize_t>(allowed);
}

ssize_t stream_read(void* cookie, char* data, size_t size) {
    for (;;) {
        ssize_t n = read(*static_cast<int*>(cookie), data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Writers that fill in a checksum or a count go back to it.
int stream_seek(void* cookie, off64_t* offset, int whence) {
    const off64_t at = lseek64(*static_cast<int*>(cookie), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) {
    int* fd = static_cast<int*>(cookie);
    int result = close(*fd);
    delete fd;
    if (fault_at == SAFE_FAULT_CLOSE) {
        errno = EIO;
        result = -1;
    }
    return result;
}

// Gives the writer's folder back, on failure with errno kept.
void drop_folder(safe_write_struct* w) {
    const int saved = errno;
    if (w->dir_fd >= 0) close(w->dir_fd);
    w->dir_fd = -1;
    errno = saved;
}

} // namespace

void safe_write_fault(safe_write_fault_t at) {
    fault_at = at;
}

FILE* safe_write_open_at(safe_write_struct* w, drv_place_struct* place) {
    if (!w || !place) return nullptr;
    *w = safe_write_struct{};
    if (place->dir_fd < 0 || place->name == "." || place->name == "..") {
        drv_release(place);
        errno = EINVAL;
        return nullptr;
    }
    w->target = drv_path(*place);
    w->dir_fd = place->dir_fd;
    w->name = place->name;
    place->dir_fd = -1;
    drv_release(place);
    const std::string prefix = temp_prefix(w->name);
    remove_stale(w->dir_fd, prefix);
    remove_old_links(w->dir_fd, w->name);
    const int fd = create_temp(w->dir_fd, prefix, &w->temp_name);
    if (fd < 0) {
        drop_folder(w);
        return nullptr;
    }
    // A file that is replaced keeps its permission bits (not set-ID bits: the
    // new content is not the old program); a new one, or one replacing a
    // link, gets the mode of a plain create.
    struct stat old {};
    if (fstatat(w->dir_fd, w->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode) && fchmod(fd, old.st_mode & 0777) != 0) {
        const int saved = errno;
        close(fd);
        unlinkat(w->dir_fd, w->temp_name.c_str(), 0);
        errno = saved;
        drop_folder(w);
        return nullptr;
    }
    int* cookie = new int(fd);
    cookie_io_functions_t io{stream_read, stream_write, stream_seek, stream_close};
    FILE* stream = fopencookie(cookie, "w+", io);
    if (!stream) {
        const int saved = errno;
        delete cookie;
        close(fd);
        unlinkat(w->dir_fd, w->temp_name.c_str(), 0);
        errno = saved;
        drop_folder(w);
        return nullptr;
    }
    w->stream = stream;
    w->temp = w->target.substr(0, w->target.size() - w->name.size()) + w->temp_name;
    w->fd = fd;
    return stream;
}

FILE* safe_write_open_native(safe_write_struct* w, const std::string& native_path) {
    if (!w) return nullptr;
    *w = safe_write_struct{};
    if (native_path.empty() || native_path.back() == '/') {
        errno = EINVAL;
        return nullptr;
    }
    drv_place_struct place;
    if (osi_resolve_native_for_change(native_path, native_path.c_str(), &place) != 0)
        return nullptr;
    return safe_write_open_at(w, &place);
}

FILE* safe_write_open(safe_write_struct* w, const char* path) {
    if (!w) return nullptr;
    *w = safe_write_struct{};
    drv_place_struct place;
    if (osi_resolve_for_change(path, &place) != 0) return nullptr;
    return safe_write_open_at(w, &place);
}

int safe_write_finish(safe_write_struct* w, bool keep) {
    if (!w || !w->stream) return -1;
    int error = keep ? 0 : ECANCELED;
    // A write that failed on a full disk may show only at the flush.
    if (std::fflush(w->stream) != 0 || std::ferror(w->stream))
        error = error ? error : (errno ? errno : EIO);
    // The data must be on the disk before the rename makes it the real file.
    if (!error) {
        if (fault_at == SAFE_FAULT_SYNC)
            error = EIO;
        else if (fsync(w->fd) != 0 && errno != EINVAL && errno != EROFS)
            error = errno;
    }
    if (std::fclose(w->stream) != 0 && !error) error = errno ? errno : EIO;
    w->stream = nullptr;
    w->fd = -1;
    if (!error) {
        if (fault_at == SAFE_FAULT_RENAME)
            error = EIO;
        else if (renameat(w->dir_fd, w->temp_name.c_str(), w->dir_fd, w->name.c_str()) != 0)
            error = errno;
    }
    if (error) {
        unlinkat(w->dir_fd, w->temp_name.c_str(), 0);
        drop_folder(w);
        errno = error;
        return -1;
    }
    fsync(w->dir_fd);
    drop_folder(w);
    return 0;
}

namespace {

// The whole buffer onto a writer just opened (f null when the open failed).
int write_whole(safe_write_struct* w, FILE* f, const void* data, size_t size) {
    if (!f) return -1;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return safe_write_finish(w, ok);
}

} // namespace

int safe_write_file_native(const std::string& native_path, const void* data, size_t size) {
    safe_write_struct w;
    return write_whole(&w, safe_write_open_native(&w, native_path), data, size);
}

int safe_write_file(const char* path, const void* data, size_t size) {
    safe_write_struct w;
    return write_whole(&w, safe_write_open(&w, path), data, size);
}

namespace {

// Opens a copy's source: a regular file only, resolved beneath its drive,
// never through a link at its name and without waiting on a FIFO.
int open_copy_source(const char* source, struct stat* st, std::string* name) {
    drv_place_struct place;
    if (osi_resolve(source, &place) != 0) return -1;
    const int in = drv_open(place, O_RDONLY | O_NONBLOCK);
    *name = place.name;
    drv_release(&place);
    if (in < 0) return -1;
    if (fstat(in, st) != 0 || !S_ISREG(st->st_mode)) {
        close(in);
        errno = EINVAL;
        return -1;
    }
    return in;
}

// Writes the regular file open as `in` (taken over, read from its start)
// through the safe writer at the place `to` (released), with the source's
// permission bits and times.
int copy_open_file(int in, const struct stat& st, drv_place_struct* to) {
    safe_write_struct w;
    FILE* out = safe_write_open_at(&w, to);
    if (!out) {
        const int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }
    bool ok = true;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(in, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
        at += n;
    }
    close(in);
    // The times are set once every byte is written, or the last write would
    // stamp its own.
    if (ok) ok = std::fflush(out) == 0;
    if (ok) {
        // The copy belongs to the control's user and takes the permission
        // bits only: a set-ID bit on a file from a medium never comes along.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ok = fchmod(w.fd, st.st_mode & 0777) == 0 && futimens(w.fd, times) == 0;
    }
    return safe_write_finish(&w, ok);
}

} // namespace

int safe_copy_file(const char* source, const char* destination) {
    // File names come from removable media: no shell ever sees them.
    struct stat st {};
    std::string source_name;
    const int in = open_copy_source(source, &st, &source_name);
    if (in < 0) return -1;
    drv_place_struct to;
    if (osi_resolve_for_change(destination, &to) != 0) {
        close(in);
        return -1;
    }
    // A folder as the destination takes the source's name; the folder is
    // entered without following a link.
    struct stat dst {};
    if (fstatat(to.dir_fd, to.name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(dst.st_mode) && drv_descend(&to, source_name) != 0) {
        const int saved = errno;
        drv_release(&to);
        close(in);
        errno = saved;
        return -1;
    }
    return copy_open_file(in, st, &to);
}

int safe_copy_from_fd_at(int in, drv_place_struct* place) {
    struct stat st {};
    const int own = fstat(in, &st) != 0 ? -1 : S_ISREG(st.st_mode) ? dup(in) : (errno = EINVAL, -1);
    if (own < 0) {
        const int saved = errno;
        drv_release(place);
        errno = saved;
        return -1;
    }
    return copy_open_file(own, st, place);
}

int safe_copy_from_fd(int in, const char* destination) {
    drv_place_struct to;
    if (osi_resolve_for_change(destination, &to) != 0) return -1;
    return safe_copy_from_fd_at(in, &to);
}

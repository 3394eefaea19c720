#include "zph10/base/update_script.h"

#include "zph10/base/drive_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Reads at most limit + 1 bytes, so that a file that grew past the limit is seen.
bool read_bounded(int fd, size_t limit, std::string& out) {
    out.clear();
    char buf[8192];
    while (out.size() <= limit) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// A name resolved beneath its drive for as long as it is in scope.
struct held_place {
    drv_place_struct place;
    held_place(const held_place&) = delete;
    held_place& operator=(const held_place&) = delete;
    held_place() = default;
    ~held_place() { drv_release(&place); }
    bool resolve(const std::string& native) { return drv_resolve_native(native, &place) == 0; }
};

} // namespace

int update_copy_script(const std::string& source, const std::string& target) {
    // Both names are resolved beneath their drives, never through a folder
    // link; whatever stood at the copy's name (an old copy, a link planted by
    // someone) goes first and is never followed.
    held_place to, from;
    if (!to.resolve(target)) return -1;
    if (unlinkat(to.place.dir_fd, to.place.name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    if (!from.resolve(source)) return -1;
    const int in = drv_open(from.place, O_RDONLY | O_NONBLOCK);
    if (in < 0) return -1;
    struct stat st {};
    std::string text;
    const bool regular = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && static_cast<size_t>(st.st_size) <= UPDATE_SCRIPT_MAX &&
                      read_bounded(in, UPDATE_SCRIPT_MAX, text);
    close(in);
    // Too large is told apart, so that the operator learns why nothing ran.
    if (regular &&
        (static_cast<size_t>(st.st_size) > UPDATE_SCRIPT_MAX || text.size() > UPDATE_SCRIPT_MAX))
        return UPDATE_SCRIPT_TOO_LARGE;
    if (!read) return -1;
    // Unix line ends: a carriage return before a line feed goes.
    std::string unix_text;
    unix_text.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            unix_text.push_back(text[i]);
    const int out = drv_open(to.place, O_WRONLY | O_CREAT | O_EXCL, 0700);
    if (out < 0) return -1;
    size_t done = 0;
    bool written = true;
    while (done < unix_text.size()) {
        const ssize_t n = write(out, unix_text.data() + done, unix_text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    written = written && fchmod(out, 0700) == 0 && fsync(out) == 0;
    if (close(out) != 0) written = false;
    if (!written) {
        unlinkat(to.place.dir_fd, to.place.name.c_str(), 0);
        return -1;
    }
    return 0;
}

bool update_take_question(const std::string& path, std::string& text) {
    text.clear();
    held_place at;
    if (!at.resolve(path)) return false;
    const int dir = at.place.dir_fd;
    const char* name = at.place.name.c_str();
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const int fd = drv_open(at.place, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat fst {};
        if (fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
            char buf[UPDATE_QUESTION_MAX];
            size_t have = 0;
            while (have < sizeof buf) {
                const ssize_t n = read(fd, buf + have, sizeof buf - have);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                have += static_cast<size_t>(n);
            }
            text.assign(buf, have);
        }
        close(fd);
    }
    unlinkat(dir, name, 0);
    return true;
}

bool update_code_installed(int code) {
    return code == 0 || code == 1 || code == 68 || code == 69 || code == 70;
}

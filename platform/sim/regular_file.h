// Reading a whole file that must be a regular file, for the platform layer's
// own readers (the simulated machine's world, the toolkit's bitmaps): a FIFO
// or a device at the name is refused at once instead of waiting on it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform_files {

// The text of the regular file at `path`; false with errno (EINVAL for
// anything but a regular file) when it cannot be read.
inline bool read_regular_file(const std::string& path, std::string* text) {
    // Non-blocking, so that a FIFO opens without a writer; the type is seen
    // on the descriptor read, then the reads block as usual.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    int flags = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return false;
    }
    text->clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return n == 0;
        }
        text->append(buf, static_cast<size_t>(n));
    }
}

} // namespace platform_files

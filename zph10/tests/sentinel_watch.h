// A folder beside the drive root that the control must never touch: every
// open, read, change, new name or removal in it (and in its folders) from the
// watch's start on is recorded, so a test sees a listing or a read as well as
// a write.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace scenario {

class sentinel_watch {
  public:
    explicit sentinel_watch(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        add(dir);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_directory() && !e.is_symlink()) add(e.path());
        touched(); // the listing just made to find the folders
    }
    ~sentinel_watch() {
        if (fd_ >= 0) close(fd_);
    }
    sentinel_watch(const sentinel_watch&) = delete;
    sentinel_watch& operator=(const sentinel_watch&) = delete;

    bool watching() const { return fd_ >= 0 && !folders_.empty(); }
    // What happened since the last call, one "<what> <path>" a line's worth.
    std::vector<std::string> touched() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                std::string path = folders_[e->wd];
                if (e->len) path += "/" + std::string(e->name);
                seen.push_back(what(e->mask) + " " + path);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

  private:
    void add(const std::filesystem::path& dir) {
        const int wd = inotify_add_watch(fd_, dir.c_str(),
                                         IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                             IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        if (wd >= 0) folders_[wd] = dir.string();
    }
    static std::string what(uint32_t mask) {
        if (mask & IN_OPEN) return "opened";
        if (mask & IN_ACCESS) return "read";
        if (mask & IN_MODIFY) return "written";
        if (mask & IN_ATTRIB) return "changed";
        if (mask & (IN_CREATE | IN_MOVED_TO)) return "made";
        return "removed";
    }
    int fd_;
    std::map<int, std::string> folders_;
};

} // namespace scenario

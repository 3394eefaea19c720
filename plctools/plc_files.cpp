/*
 * Resolves file names, opens sources, formats dates and wraps the safe_write functions in a short
 * open, then commit or discard sequence. A non-null file pointer in plc_output marks an output
 * that is still pending, and both ways of ending it clear that pointer. Failures come back through
 * return values, and nothing here prints.
 */
#include "plctools/plc_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For the current user HOME wins over the password database. An empty result means that no home
// was found.
std::string home_of(const std::string& user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home != nullptr) {
            return home;
        }
        const passwd* pw = getpwuid(getuid());
        return pw != nullptr ? pw->pw_dir : "";
    }
    const passwd* pw = getpwnam(user.c_str());
    return pw != nullptr ? pw->pw_dir : "";
}

std::string date_text(time_t t) {
    tm local{};
    localtime_r(&t, &local);
    char buffer[64];
    strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S %Y", &local);
    return buffer;
}

} // namespace

// ~bob/a.src splits into user bob and the rest /a.src; ~/a.src has an empty user, meaning the
// current one. Parts such as .. are not resolved.
std::string plc_absolute_name(const std::string& name) {
    std::string result = name;
    if (!result.empty() && result[0] == '~') {
        const auto slash = result.find('/');
        const std::string user =
            result.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::string home = home_of(user);
        // An unknown user stays as written, as the shell leaves it.
        if (!home.empty() || user.empty()) {
            result = home + (slash == std::string::npos ? std::string() : result.substr(slash));
        }
    }
    // An unknown ~user name is relative as well and lands here. If getcwd fails, the name is
    // returned as it is.
    if (result.empty() || result[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            std::string dir = cwd;
            if (dir.back() != '/') {
                dir += '/';
            }
            result = dir + result;
        }
    }
    return result;
}

// Device and inode together identify a file, so links to it count as the same. If either file does
// not exist the answer is false.
bool plc_same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

FILE* plc_open_source(const std::string& name) {
    // Not blocking: a FIFO without a writer would hold the open forever.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    FILE* file = error == 0 ? fdopen(fd, "r") : nullptr;
    if (file == nullptr) {
        // No error so far means that fdopen itself failed. The cause is saved first because close
        // may change errno.
        if (error == 0) {
            error = errno;
        }
        close(fd);
        errno = error;
    }
    return file;
}

std::string plc_file_date(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return "";
    }
    return date_text(st.st_mtime);
}

std::string plc_now_date() {
    return date_text(time(nullptr));
}

bool plc_output_open(plc_output& out, const std::string& name) {
    out = plc_output{};
    out.name = name;
    out.file = safe_write_open_native(&out.write, name);
    return out.file != nullptr;
}

bool plc_output_commit(plc_output& out) {
    if (out.file == nullptr) {
        return false;
    }
    // Cleared before finishing, so a later discard finds null and does not finish the same output
    // twice.
    out.file = nullptr;
    return safe_write_finish(&out.write, true) == 0;
}

void plc_output_discard(plc_output& out) {
    if (out.file != nullptr) {
        out.file = nullptr;
        safe_write_finish(&out.write, false);
    }
}

bool plc_write_file_replacing(const std::string& name, const std::string& text) {
    return safe_write_file_native(name, text.data(), text.size()) == 0;
}

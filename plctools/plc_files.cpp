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

std::string directory_of(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

mode_t creation_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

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

bool plc_same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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
    std::string pattern = directory_of(name);
    if (pattern.back() != '/') {
        pattern += '/';
    }
    pattern += ".plctmp.XXXXXX";
    std::string buffer = pattern;
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp creates the file private; give it the mode a plain create would.
    fchmod(fd, creation_mode());
    out.file = fdopen(fd, "w");
    if (out.file == nullptr) {
        close(fd);
        unlink(buffer.c_str());
        return false;
    }
    out.temp_name = buffer;
    return true;
}

bool plc_output_commit(plc_output& out) {
    if (out.file == nullptr) {
        return false;
    }
    bool ok = fflush(out.file) == 0 && fsync(fileno(out.file)) == 0;
    ok = (fclose(out.file) == 0) && ok;
    out.file = nullptr;
    if (ok && rename(out.temp_name.c_str(), out.name.c_str()) == 0) {
        sync();
        return true;
    }
    unlink(out.temp_name.c_str());
    return false;
}

void plc_output_discard(plc_output& out) {
    if (out.file != nullptr) {
        fclose(out.file);
        out.file = nullptr;
        unlink(out.temp_name.c_str());
    }
}

bool plc_write_file_replacing(const std::string& name, const std::string& text) {
    plc_output out;
    if (!plc_output_open(out, name)) {
        return false;
    }
    if (fwrite(text.data(), 1, text.size(), out.file) != text.size()) {
        plc_output_discard(out);
        return false;
    }
    return plc_output_commit(out);
}

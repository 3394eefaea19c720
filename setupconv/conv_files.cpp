#include "setupconv/conv_files.h"

#include "setupconv/conv_console.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool lathe_set = false;

void say(const char* text)
{
    std::printf("%s\n", text);
}

void say_change_attributes(const char* name)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  conv_format("@CHANGE_ATTRIBUTES_FMT", "Could not change attributes of %s"), name);
    say(text);
}

void say_rename_failed(const char* from, const char* to)
{
    char text[500];
    std::snprintf(text, sizeof text,
                  conv_format("@ATTEMPT_RENAME_FMT", "Attempt to rename %s to %s failed"), from, to);
    say(text);
}

} // namespace

void choose_file_set()
{
    lathe_set = osi_access("zph10m.cfg", 0) != 0;
}

bool lathe_file_set()
{
    return lathe_set;
}

std::string set_file_name(const char* ext)
{
    return std::string(lathe_set ? "zph10t." : "zph10m.") + ext;
}

std::string backup_name(const char* name)
{
    std::string result;
    for (const char* p = name; *p; ++p)
        if (*p != '.')
            result += *p;
    return result + ".BAK";
}

int backup_setup_file(const char* name)
{
    if (osi_access(name, 0) != 0)
        return 1;
    std::string bak = backup_name(name);
    if (osi_access(bak.c_str(), 0) == 0) {
        char text[400];
        std::snprintf(text, sizeof text,
                      conv_format("@BACKUP_FILE_EXISTS_1_FMT", "Backup file %s already exists."),
                      bak.c_str());
        say(text);
        say(conv_text("@BACKUP_FILE_EXISTS_2_MSG"));
        return -1;
    }
    struct stat st;
    if (osi_stat(name, &st) != 0 || osi_chmod(name, (st.st_mode & 07777) | S_IWUSR) != 0) {
        say_change_attributes(name);
        return -2;
    }
    if (osi_rename(name, bak.c_str()) != 0) {
        say_rename_failed(name, bak.c_str());
        return -2;
    }
    return 0;
}

void restore_setup_file(const char* name, unsigned bits)
{
    std::string bak = backup_name(name);
    if (osi_rename(bak.c_str(), name) != 0) {
        say_rename_failed(bak.c_str(), name);
        return;
    }
    if (osi_chmod(name, bits) != 0)
        say_change_attributes(name);
}

unsigned file_permission_bits(const char* name)
{
    struct stat st;
    if (osi_stat(name, &st) != 0)
        return S_IRUSR | S_IWUSR;
    unsigned bits = st.st_mode & (S_IRUSR | S_IWUSR);
    if (bits == S_IRUSR && osi_chmod(name, S_IRUSR | S_IWUSR) != 0)
        say_change_attributes(name);
    return bits;
}

void set_permission_bits(const char* name, unsigned bits)
{
    if (osi_access(name, 0) == 0 && osi_chmod(name, bits) != 0)
        say_change_attributes(name);
}

ScratchDir::ScratchDir()
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string templ = (base / "zph10conv.XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

ScratchDir::~ScratchDir()
{
    if (home_fd_ >= 0)
        leave();
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

bool ScratchDir::take(const std::string& name, const std::string& target)
{
    if (!ok() || osi_access(name.c_str(), 0) != 0)
        return false;
    std::error_code ec;
    fs::copy_file(name, fs::path(path_) / (target.empty() ? name : target),
                  fs::copy_options::overwrite_existing, ec);
    return !ec;
}

void ScratchDir::enter()
{
    home_fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd_ < 0 || chdir(path_.c_str()) != 0) {
        // Without the scratch directory nothing may run: a write-back would
        // land in the operator's directory.
        std::fprintf(stderr, "ZPH10CONV: no scratch directory\n");
        std::exit(7);
    }
}

void ScratchDir::leave()
{
    if (home_fd_ < 0)
        return;
    if (fchdir(home_fd_) != 0)
        std::perror("ZPH10CONV");
    close(home_fd_);
    home_fd_ = -1;
}

StagingDir::StagingDir()
{
    char templ[] = ".zph10conv.XXXXXX";
    if (mkdtemp(templ))
        prefix_ = std::string(templ) + "/";
}

StagingDir::~StagingDir()
{
    if (!prefix_.empty()) {
        std::error_code ec;
        fs::remove_all(prefix_, ec);
    }
}

bool StagingDir::move_out(const std::string& name, const std::string& target)
{
    unsigned bits = 0;
    bool existed = osi_access(target.c_str(), 0) == 0;
    if (existed && !setup_attr_prepare(target, &bits)) {
        say_change_attributes(target.c_str());
        return false;
    }
    if (osi_rename((prefix_ + name).c_str(), target.c_str()) != 0) {
        say_rename_failed((prefix_ + name).c_str(), target.c_str());
        return false;
    }
    if (existed && !setup_attr_restore(target, bits))
        say_change_attributes(target.c_str());
    return true;
}

void print_header_line(const std::string& name, unsigned width)
{
    std::vector<char> header(width + 1, 0);
    if (FILE* f = osi_fopen(name.c_str(), "rb")) {
        size_t n = std::fread(header.data(), 1, width, f);
        header[n] = 0;
        osi_fclose(f);
    }
    size_t len = std::strcspn(header.data(), "\r\n\x1a");
    std::printf("%.*s\n", int(len), header.data());
}

std::string existing_setup_name(const char* ext, const std::string& name)
{
    std::string legacy = std::string("zph10.") + ext;
    return osi_access(legacy.c_str(), 0) == 0 ? legacy : name;
}

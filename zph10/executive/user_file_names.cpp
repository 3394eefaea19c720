#include "zph10/executive/user_file_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/job_file.h"

namespace {

constexpr int REPORT_MAX = 100;

// Extensions and names of the files the control itself reads: setup files,
// leadscrew tables, PLC programs, symbols and messages, the language file.
const char* const OWN_EXTENSIONS[] = {"cfg", "prm", "job", "tl",  "ttl", "ol",
                                      "wcs", "tem", "tab", "plc", "sym", "la"};
const char* const OWN_NAMES[] = {"pathm.ini",   "language.msg", "plcmsg.txt", "zph10xmsg.txt",
                                 "zph10m.hom",  "zph10.hom",    "links",      "plcstate.txt",
                                 "zplclao.out", "msg_log.txt",  "msg_cnt.txt"};

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_own_file(const std::string& file_name) {
    const std::string name = lower(file_name);
    for (const char* own : OWN_NAMES)
        if (name == own) return true;
    // zph10.m<n>: a macro file turns M code n into a call.
    if (name.rfind("zph10.m", 0) == 0 && name.size() > 7 &&
        name.find_first_not_of("0123456789", 7) == std::string::npos)
        return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    for (const char* own : OWN_EXTENSIONS)
        if (ext == own) return true;
    return false;
}

// Drive and directory of the current job path, with the trailing backslash.
std::string job_directory() {
    const char* path = job_data.current_job_path;
    size_t n = strnlen(path, sizeof job_data.current_job_path);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != ':')
        --n;
    return std::string(path, n);
}

} // namespace

bool resolve_user_file_name(const char* name, char* out, int out_size) {
    if (out_size > 0) out[0] = '\0';
    if (!name) return false;
    const size_t len = std::strlen(name);
    if (len == 0 || len > USER_FILE_NAME_MAX) return false;
    std::string path(name);
    for (char& c : path)
        if (c == '/') c = '\\';
    const bool drive_path = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                            path[1] == ':' && path[2] == '\\';
    if (!drive_path) {
        // A leading separator or a drive-relative name names no place in
        // the job's directory.
        if (path[0] == '\\' || path.find(':') != std::string::npos) return false;
        path = job_directory() + path;
        if (path.size() < 3 || path[1] != ':') return false;
    }
    // Every component: no "..", nothing empty past the drive.
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == ".." || part == "." || (part.empty() && end != path.size())) return false;
        start = end + 1;
    }
    const size_t cut = path.rfind('\\');
    const std::string file_name = path.substr(cut + 1);
    if (file_name.empty() || is_own_file(file_name)) return false;
    if (!osi_is_user_dir(path.c_str())) return false;
    if (static_cast<int>(path.size()) >= out_size) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void could_not_open_text(const char* path, char* out, int out_size) {
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    char shown[REPORT_MAX / 2];
    std::snprintf(shown, sizeof shown, "%s", name);
    char text[REPORT_MAX];
    std::snprintf(text, sizeof text, get_translated_msg("@COULD_NOT_OPEN_FMT", __FILE__, __LINE__),
                  shown);
    std::snprintf(out, static_cast<size_t>(out_size), "%s", text);
}

FILE* open_program_output(const char* path, const char* mode) {
    if (jp_environment == JP_ENV_ACTUAL) return osi_fopen(path, mode);
    return installed_executive_ports().simulation_file_open
               ? installed_executive_ports().simulation_file_open(path, mode)
               : nullptr;
}

#include "zph10/executive/user_file_names.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/job_file.h"

namespace {

constexpr int REPORT_MAX = 100;

// Every file the control reads or writes by a name of its own, as patterns
// (case does not matter). A data file never takes one of these names.
const char* const CONTROL_FILE_PATTERNS[] = {
    // Hidden files: the typed history .mdihistory, the CAM menu's .zph10.tf,
    // the temporary names of the one writer, the restore and the PLC compiler.
    ".*",
    // Setup files zph10m.* and zph10t.*, the older zph10.*, macro files
    // zph10.m<n>, leadscrew tables, the CAM list zph10cams.txt and its script
    // zph10cam.sh, the PLC messages zph10xmsg.txt, the firmware zph9.hex,
    // zph8.hex and zph7.hex; the PLC's zplc.sym, zplc.la and zplclao.out.
    "zph*", "zplc*",
    // Kinds of file the control reads wherever they stand.
    "*.cfg", "*.prm", "*.job", "*.tl", "*.ttl", "*.ol", "*.wcs", "*.tof", "*.tem", "*.tab",
    "*.hom", "*.plc", "*.sym", "*.la", "*.hex", "*.msg", "*.ini", "*.sh",
    // Lock files beside a program, the location lists of a directory, the
    // removable drive's cache and its state, the update's question file, the
    // archive list and the one-shot programs.
    "*._lock_", "locations.*", "_zph10fc.*", "_install.out", "__*",
    // The home's lists, logs and outputs.
    "pathm.ini", "language.msg", "plcmsg.txt", "plcstate.txt", "msg_log.txt", "msg_cnt.txt",
    "msg_cnt.err", "homelog.txt", "tiltdata.out", "autotune.out", "rate.out", "mathhelp.dat",
    "sim_world.txt", "links", "pc.src",
    // Programs the control writes and then runs, and its backups.
    "oneshot.cnc", "convgraf._nc", "systest.cnc", "$backup$.*", "cnc_arc.zip", "vtx_arc.zip",
    "report.zip"};

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Drive and directory of the current job path, with the trailing backslash.
std::string job_directory() {
    const char* path = job_data.current_job_path;
    size_t n = strnlen(path, sizeof job_data.current_job_path);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != ':')
        --n;
    return std::string(path, n);
}

// `name` as a drive-letter path with backslashes, relative names in the
// job's directory; empty for an empty or over-long name, a name that names
// no place of a drive, and a "." or ".." component.
std::string drive_path_of(const char* name) {
    if (!name) return "";
    const size_t len = std::strlen(name);
    if (len == 0 || len > USER_FILE_NAME_MAX) return "";
    std::string path(name);
    for (char& c : path)
        if (c == '/') c = '\\';
    const bool drive_path = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                            path[1] == ':' && path[2] == '\\';
    if (!drive_path) {
        // A leading separator or a drive-relative name names no place in
        // the job's directory.
        if (path[0] == '\\' || path.find(':') != std::string::npos) return "";
        path = job_directory() + path;
        if (path.size() < 3 || path[1] != ':') return "";
    }
    // Every component: no "..", nothing empty past the drive.
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == ".." || part == "." || (part.empty() && end != path.size())) return "";
        start = end + 1;
    }
    return path;
}

bool copy_result(const std::string& path, char* out, int out_size) {
    if (static_cast<int>(path.size()) >= out_size) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// A component of a data file's path: the file layer's file-name signs, dots
// and blanks, letters beyond ASCII; not hidden.
bool plain_component(const std::string& part) {
    if (part.empty() || part[0] == '.') return false;
    for (const char c : part) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !osi_is_filename_char(u) && c != '.' && c != ' ') return false;
    }
    return true;
}

// `path` lies in the directory `dir` (with its trailing backslash) or below;
// the drive letter's case never matters, the rest's only when `exact`.
bool lies_under(const std::string& path, const std::string& dir, bool exact) {
    if (dir.size() < 3 || path.size() <= dir.size()) return false;
    if (std::tolower(static_cast<unsigned char>(path[0])) !=
        std::tolower(static_cast<unsigned char>(dir[0])))
        return false;
    const std::string rest = path.substr(1, dir.size() - 1);
    return exact ? rest == dir.substr(1) : lower(rest) == lower(dir.substr(1));
}

// The folder of a data file's path. In the control's home tree only its job
// folder (ncfiles) and what lies below, and the folder of a job kept in the
// home itself; elsewhere the job's tree and every folder of a drive but the
// top of drive c:.
bool data_folder_allowed(const std::string& path) {
    const std::string job = job_directory();
    std::string home = cncreg_home_directory();
    if (!home.empty() && home.back() != '\\') home += '\\';
    if (!home.empty() && lies_under(path, home, false)) {
        const bool in_job_folder =
            path.rfind('\\') + 1 == job.size() && lies_under(path, job, true);
        return in_job_folder || lies_under(path, home + "ncfiles\\", true);
    }
    if (lies_under(path, job, true)) return true;
    const bool drive_c = std::tolower(static_cast<unsigned char>(path[0])) == 'c';
    return !(drive_c && path.find('\\', 3) == std::string::npos);
}

} // namespace

bool resolve_user_file_name(const char* name, char* out, int out_size) {
    if (out_size > 0) out[0] = '\0';
    const std::string path = drive_path_of(name);
    if (path.empty()) return false;
    const size_t cut = path.rfind('\\');
    const std::string file_name = path.substr(cut + 1);
    if (file_name.empty() || is_control_file_name(file_name.c_str())) return false;
    if (!osi_is_user_dir(path.c_str())) return false;
    return copy_result(path, out, out_size);
}

bool is_control_file_name(const char* file_name) {
    if (!file_name) return false;
    for (const char* pattern : CONTROL_FILE_PATTERNS)
        if (fnmatch(pattern, file_name, FNM_CASEFOLD) == 0) return true;
    return false;
}

bool resolve_data_file_name(const char* name, char* out, int out_size) {
    if (out_size > 0) out[0] = '\0';
    const std::string path = drive_path_of(name);
    if (path.empty()) return false;
    for (size_t start = 3; start < path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (!plain_component(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    const std::string file_name = path.substr(path.rfind('\\') + 1);
    if (is_control_file_name(file_name.c_str())) return false;
    if (!osi_is_user_dir(path.c_str()) || !data_folder_allowed(path)) return false;
    return copy_result(path, out, out_size);
}

void could_not_open_text(const char* path, char* out, int out_size) {
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    char shown[REPORT_MAX / 2];
    std::snprintf(shown, sizeof shown, "%s", name);
    char text[REPORT_MAX];
    std::snprintf(text, sizeof text, tr("@COULD_NOT_OPEN_FMT"), shown);
    std::snprintf(out, static_cast<size_t>(out_size), "%s", text);
}

FILE* open_data_stream(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    // The name is resolved beneath its drive once, never through a link, and
    // the folders a program may write are checked on the folder as resolved;
    // the file layer's writing open then acts on that folder: a link, FIFO or
    // device at the name is refused (O_NOFOLLOW, O_NONBLOCK, a regular file
    // emptied only once it is known to be one).
    drv_place_struct place;
    if (osi_resolve_for_change(path, &place) != 0) return nullptr;
    const std::string resolved = osi_dos_path_str(drv_path(place));
    FILE* f = nullptr;
    if (place.confined && osi_is_user_dir(resolved.c_str()) && data_folder_allowed(resolved) &&
        !is_control_file_name(place.name.c_str()))
        f = osi_fopen_at(place, mode, path);
    drv_release(&place);
    return f;
}

FILE* open_program_output(const char* path, const char* mode) {
    if (jp_environment == JP_ENV_ACTUAL) return open_data_stream(path, mode);
    return installed_executive_ports().simulation_file_open
               ? installed_executive_ports().simulation_file_open(path, mode)
               : nullptr;
}

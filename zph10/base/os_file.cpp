#include "zph10/base/os_file.h"

#include "zph10/base/base_ports.h"
#include "zph10/base/outside_names.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <sstream>

drive_map_struct osi_drive_map[OSI_MAX_DEVICES];
int osi_drive_map_count = 0;
std::vector<std::string> osi_drive_list;

namespace {

const char* const PROTECTED_DIRS[] = {"c:\\zph10\\bin", "c:\\zph10\\doc", "c:\\zph10\\bmps",
                                      "c:\\zph10\\md5"};

void copy_out(const std::string& text, char* out) {
    size_t len = std::min(text.size(), static_cast<size_t>(OSI_PATH_MAX - 1));
    std::memcpy(out, text.data(), len);
    out[len] = '\0';
}

std::string slashes(const char* path) {
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Flushes the file system that holds a resolved place.
void sync_place(const drv_place_struct& place) {
    syncfs(place.dir_fd);
}

std::string native(const char* path) {
    char out[OSI_PATH_MAX];
    osi_native_path(path, out);
    return out;
}

std::string native_whole(const char* path);

// The full-disk fault: bytes that writes may still place, or -1 when off.
long long fault_space_left = -1;

// A stream over a real file whose writes draw from the fault's budget. A
// failed write returns the bytes it placed, 0 when none: the C library takes
// a negative count from a stream's writer for bytes written and reads before
// its buffer.
ssize_t fault_write(void* cookie, const char* data, size_t size) {
    FILE* real = static_cast<FILE*>(cookie);
    size_t n = size;
    if (fault_space_left >= 0 && static_cast<long long>(n) > fault_space_left)
        n = static_cast<size_t>(fault_space_left);
    n = std::fwrite(data, 1, n, real);
    if (fault_space_left >= 0) fault_space_left -= static_cast<long long>(n);
    if (n < size) errno = ENOSPC;
    return static_cast<ssize_t>(n);
}

ssize_t fault_read(void* cookie, char* data, size_t size) {
    return static_cast<ssize_t>(std::fread(data, 1, size, static_cast<FILE*>(cookie)));
}

int fault_seek(void* cookie, off64_t* offset, int whence) {
    FILE* real = static_cast<FILE*>(cookie);
    if (fseeko(real, *offset, whence) != 0) return -1;
    *offset = ftello(real);
    return 0;
}

int fault_close(void* cookie) {
    return std::fclose(static_cast<FILE*>(cookie));
}

FILE* open_with_fault(FILE* real, const char* mode) {
    if (!real) return nullptr;
    cookie_io_functions_t io{fault_read, fault_write, fault_seek, fault_close};
    FILE* f = fopencookie(real, mode, io);
    if (!f) std::fclose(real);
    return f;
}

// Tells the operator why a file was not read or written, once per name and
// reason: a writer that tries again (the message log at every entry) does
// not hold the control up with the same message each time.
void say_refused(const char* path, const char* key, const char* english) {
    static std::set<std::string> told;
    if (!told.insert(std::string(key) + '\n' + path).second) return;
    const base_ports& ports = installed_base_ports();
    const char* format = ports.translate_format ? ports.translate_format(key, english) : english;
    char text[OSI_PATH_MAX + 200];
    std::snprintf(text, sizeof text, format, path);
    if (ports.log_show)
        ports.log_show(text, 2000);
    else
        std::fprintf(stderr, "%s\n", text);
    // Kept in the message log too: a refusal at start-up or exit flashes by.
    // (Should the log itself be refused, its own refusal is told once above
    // and the log's second try ends here.)
    if (ports.log_keep) ports.log_keep(text);
}

// A stream over an open descriptor; the flags fopen alone knows ('x' and
// 'e') were already taken by the open. Closes the descriptor on failure.
FILE* stream_over(int fd, const char* mode) {
    std::string stream_mode;
    for (const char* c = mode; *c; ++c)
        if (*c != 'x' && *c != 'e') stream_mode += *c;
    FILE* f = fdopen(fd, stream_mode.c_str());
    if (!f) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}

// Opens a resolved name for writing without following a link at the name
// and without waiting on a FIFO; only a regular file is taken, and "w"
// truncates it only then. A refused name is told to the operator as `shown`.
FILE* open_for_writing(const drv_place_struct& place, const char* mode, const char* shown) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = plus ? O_RDWR : O_WRONLY;
    bool truncate = false;
    switch (mode[0]) {
    case 'r':
        flags = O_RDWR;
        break;
    case 'w':
        flags |= O_CREAT;
        truncate = true;
        break;
    case 'a':
        flags |= O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    const int fd = drv_open(place, flags | O_NONBLOCK, 0666);
    struct stat st {};
    const bool opened = fd >= 0;
    // A second hard link may stand anywhere, outside the drive too: such a
    // file is never written in place.
    if (!opened || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        const int saved = !opened ? errno : (S_ISREG(st.st_mode) ? EMLINK : EINVAL);
        if (opened) close(fd);
        if (saved == ELOOP || opened)
            say_refused(shown, "@WRITE_LINK_REFUSED", "Not written: %s is a link or not a plain file");
        errno = saved;
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    return stream_over(fd, mode);
}

} // namespace

void osi_fault_disk_space(long long bytes) {
    fault_space_left = bytes < 0 ? -1 : bytes;
}

void osi_drive_root(char letter, char* out) {
    if (!out) return;
    int c = std::tolower(static_cast<unsigned char>(letter));
    if (c < 'a' || c > 'z') {
        out[0] = '\0';
        return;
    }
    copy_out(osi_root() + static_cast<char>(c), out);
}

bool osi_is_mnt_path(const char* path) {
    return osi_path_has_prefix("/mnt/", path);
}

namespace {

// The native path of a name in either form, whole: empty for a drive that
// is not a letter ("1:\\tmp" names no drive, never the host's /tmp).
std::string native_whole(const char* path) {
    std::string s = slashes(path);
    if (!drv_names_a_drive(s.c_str())) return "";
    std::string result;
    char root[OSI_PATH_MAX];
    if (s.size() >= 2 && s[1] == ':') {
        osi_drive_root(s[0], root);
        result = root;
        if (s.size() < 3 || s[2] != '/') result += '/';
        result += s.substr(2);
    } else if (!s.empty() && s[0] == '/' && !osi_is_cncroot_path(s.c_str())) {
        int drive = osi_get_current_drive();
        root[0] = '\0';
        if (drive >= 0) osi_drive_root(static_cast<char>('a' + drive), root);
        result = root + s;
    } else {
        result = s;
    }
    return result;
}

} // namespace

void osi_native_path(const char* path, char* out) {
    if (!path || !out) return;
    // A path that does not fit is no path: cut, it would name another file.
    const std::string result = native_whole(path);
    if (result.size() >= static_cast<size_t>(OSI_PATH_MAX)) {
        out[0] = '\0';
        return;
    }
    copy_out(result, out);
}

std::string osi_native_path_str(const std::string& path) {
    return native_whole(path.c_str());
}

void osi_dos_path(char* path) {
    if (!path) return;
    std::string s = slashes(path);
    if (!s.empty() && s[0] == '/') {
        std::string root = osi_root();
        if (osi_is_cncroot_path(s.c_str())) {
            if (s.size() >= root.size() + 1 &&
                (s.size() == root.size() + 1 || s[root.size() + 1] == '/'))
                s = std::string(1, s[root.size()]) + ":" + s.substr(root.size() + 1);
        } else {
            osi_read_device_links();
            bool matched = false;
            std::string with_slash = s + '/';
            for (int i = 0; i < osi_drive_map_count; ++i) {
                const drive_map_struct& row = osi_drive_map[i];
                if (row.letter == 0 || row.mount_dir.empty()) continue;
                if (with_slash.compare(0, row.mount_dir.size(), row.mount_dir) == 0) {
                    s = std::string(1, row.letter) + ":" + s.substr(row.mount_dir.size() - 1);
                    matched = true;
                    break;
                }
            }
            if (!matched && osi_is_mnt_path(s.c_str())) s = root;
        }
    }
    for (char& c : s)
        if (c == '/') c = '\\';
    copy_out(s, path);
}

std::string osi_dos_path_str(const std::string& path) {
    char buf[OSI_PATH_MAX];
    copy_out(path, buf);
    osi_dos_path(buf);
    return buf;
}

bool osi_is_user_dir(const char* path) {
    if (!path || osi_is_cncroot_path(path) || osi_is_mnt_path(path)) return false;
    if (std::strlen(path) < 2 || path[1] != ':') return false;
    char buf[OSI_PATH_MAX];
    copy_out(path, buf);
    osi_dos_path(buf);
    // c:\zph10\ncfiles\..\bin and C:\zph10\bin name the protected directory too.
    std::string dir =
        std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(buf[0])))) + ":" +
        osi_normalise(buf + 2, '\\');
    for (const char* prefix : PROTECTED_DIRS)
        if (dir.compare(0, std::strlen(prefix), prefix) == 0) return false;
    return true;
}

int osi_getcwd(char* out) {
    char buf[OSI_PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return -1;
    osi_dos_path(buf);
    copy_out(buf, out);
    return 0;
}

int osi_get_current_drive() {
    char cwd[OSI_PATH_MAX];
    if (osi_getcwd(cwd) != 0 || cwd[0] == '\0' || cwd[1] != ':') return -1;
    int drive = std::tolower(static_cast<unsigned char>(cwd[0])) - 'a';
    return (drive < 0 || drive > 26) ? 2 : drive;
}

char* osi_fullpath(char* out, const char* path, int size) {
    if (!path || !*path) return nullptr;
    std::string result;
    size_t len = std::strlen(path);
    if (len >= 2 && path[1] == ':') {
        if (len >= 3 && (path[2] == '/' || path[2] == '\\'))
            result = path;
        else
            result = std::string(path, 2) + "/" + (path + 2);
    } else {
        char work[OSI_PATH_MAX];
        copy_out(path, work);
        osi_dos_path(work);
        char saved[OSI_PATH_MAX];
        if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
        char cwd[OSI_PATH_MAX];
        if (osi_chdir(work) == 0 && osi_getcwd(cwd) == 0) {
            result = cwd;
        } else if (char* cut = std::strrchr(work, '\\')) {
            *cut = '\0';
            osi_chdir(work);
            if (osi_getcwd(cwd) != 0) cwd[0] = '\0';
            result = std::string(cwd) + "/" + (cut + 1);
        } else {
            result = std::string(saved) + "/" + work;
        }
        if (saved[0] && chdir(saved) != 0) {
            // The remembered directory vanished meanwhile: nothing to go back to.
        }
    }
    if (static_cast<long long>(result.size()) > static_cast<long long>(size) - 1) {
        if (out && size > 0) out[0] = '\0';
        return nullptr;
    }
    if (!out) out = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (!out) return nullptr;
    std::memcpy(out, result.c_str(), result.size() + 1);
    if (size >= OSI_PATH_MAX) {
        osi_dos_path(out);
    } else {
        char buf[OSI_PATH_MAX];
        copy_out(out, buf);
        osi_dos_path(buf);
        std::snprintf(out, static_cast<size_t>(size), "%s", buf);
    }
    return out;
}

void osi_cut_last_component(char* path) {
    assert(path != 0);
    if (std::strlen(path) < 2) return;
    char* cut = std::strrchr(path, '\\');
    if (!cut) cut = std::strrchr(path, '/');
    if (cut) *cut = '\0';
}

int osi_fnsplit(const char* path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext) {
    std::string d, di, n, e;
    int flags = 0;
    if (path && std::strlen(path) >= static_cast<size_t>(OSI_PATH_MAX)) {
        flags = -1;
    } else if (path) {
        char work[OSI_PATH_MAX];
        copy_out(path, work);
        osi_dos_path(work);
        std::string s = work;
        if (s.find_first_of("*?[") != std::string::npos) flags |= 1;
        if (s.size() >= 2 && s[1] == ':') {
            d = s.substr(0, 2);
            s = s.substr(2);
            flags |= 0x10;
        }
        size_t sep = s.find_last_of("\\/");
        if (sep != std::string::npos) {
            di = s.substr(0, sep + 1);
            s = s.substr(sep + 1);
        }
        size_t dot = s.rfind('.');
        if (dot != std::string::npos) {
            e = s.substr(dot);
            s = s.substr(0, dot);
        }
        n = s;
        const std::pair<std::string*, const std::string*> asked[] = {
            {dir, &di}, {name, &n}, {ext, &e}};
        for (const auto& [to, part] : asked)
            if (to && part->size() > OSI_PART_MAX) flags = -1;
    }
    if (flags < 0) d = di = n = e = "";
    if (drive) *drive = d;
    if (dir) *dir = di;
    if (name) *name = n;
    if (ext) *ext = e;
    return flags;
}

bool osi_fnmerge(std::string* out, const char* drive, const char* dir, const char* name,
                 const char* ext) {
    if (!out) return false;
    out->clear();
    for (const char* part : {drive, dir, name, ext})
        if (part && std::strlen(part) > OSI_PART_MAX) return false;
    std::string s;
    if (drive && *drive) s += std::string(1, drive[0]) + ":";
    if (dir && *dir) {
        s += dir;
        if (s.back() != '\\') s += '\\';
    }
    if (name && *name) s += name;
    if (ext && *ext) {
        if (ext[0] != '.') s += '.';
        s += ext;
    }
    // Parts within their limits make a path far shorter than OSI_PATH_MAX.
    *out = osi_dos_path_str(s);
    return true;
}

bool osi_is_filename_char(int c) {
    if (c <= 0 || c > 255) return false;
    return std::isalnum(c) || std::strchr("_^$~!#%&-{}()@'`", c) != nullptr;
}

// ---- device table

void osi_device_entry_init(drive_map_struct* row) {
    *row = drive_map_struct{};
}

void osi_new_drive_list() {
    osi_drive_list.clear();
}
void osi_free_drive_list() {
    osi_drive_list.clear();
}

void osi_file_init() {
    for (drive_map_struct& row : osi_drive_map)
        osi_device_entry_init(&row);
    osi_drive_map_count = 0;
    osi_new_drive_list();
}

void osi_file_done() {
    for (drive_map_struct& row : osi_drive_map)
        osi_device_entry_init(&row);
    osi_drive_map_count = 0;
    osi_free_drive_list();
}

void osi_read_device_links() {
    osi_drive_list.clear();
    std::string path = osi_root() + "links";
    if (access(path.c_str(), F_OK) != 0) return;
    osi_drive_map_count = 0;
    FILE* f = osi_fopen_read_native(path);
    if (!f) return;
    char line[OSI_PATH_MAX];
    for (;;) {
        int eof = osi_read_line(f, line, OSI_PATH_MAX);
        if (eof && line[0] == '\0') break;
        if (osi_drive_map_count < OSI_MAX_DEVICES) {
            drive_map_struct& row = osi_drive_map[osi_drive_map_count];
            row.letter = 0;
            std::istringstream words(line);
            std::string mount, drive, cls, label;
            words >> mount >> drive >> cls >> label;
            for (char& c : cls)
                if (c == '-') c = '_';
            size_t n = drive.size();
            if (n >= 2 && drive[n - 2] == '/' && drive[n - 1] != '/') {
                row.mount_dir = mount + "/";
                row.drive_path = drive;
                row.device_class = cls;
                row.label = label;
                row.letter = drive[n - 1];
                std::string text = std::string(1, row.letter) + ": ";
                if (cls == "net") {
                    text += label;
                } else {
                    const std::string key = "@DeviceClass_" + cls;
                    const auto translate = installed_base_ports().translate_format;
                    text += translate ? translate(key.c_str(), key.c_str()) : key;
                }
                osi_drive_list.push_back(text);
                ++osi_drive_map_count;
            }
        }
        // Lines beyond the 26 rows of the table are ignored.
        if (eof) break;
    }
    std::fclose(f);
}

// ---- file operations

std::string osi_open_path(const char* path) {
    if (!path) return "";
    std::string p = native(path);
    if (!p.empty() && p[0] == '/') {
        // Compare the resolved path, so that ".." cannot climb out of the root.
        p = osi_normalise(p, '/');
        if (!osi_is_cncroot_path(p.c_str())) return "";
    }
    return p;
}

namespace {

// Tells the operator why a name was not resolved: a drive that is not a
// letter, a name that leads out of its drive (by "..", through a link, or
// outside every drive) or one too long to hold. A missing file or folder is
// an everyday answer and said by the caller.
void say_unresolved(const char* shown, int error, bool writing) {
    switch (error) {
    case ENODEV:
        say_refused(shown, "@INVALID_DRIVE_NAMED", "Invalid drive or directory\n%s");
        break;
    case EACCES:
    case ELOOP:
        if (writing)
            say_refused(shown, "@WRITE_OUTSIDE_DRIVE", "Not written: %s leads out of its drive");
        else
            say_refused(shown, "@READ_OUTSIDE_DRIVE", "Not read: %s leads out of its drive");
        break;
    case ENAMETOOLONG:
        say_refused(shown, "@NAME_TOO_LONG_NAMED", "File name is too long\n%.80s...");
        break;
    default: break;
    }
}

// A resolver's answer, a refusal told to the operator as `shown`.
int told(int result, const char* shown, bool writing) {
    if (result == 0) return 0;
    const int saved = errno;
    say_unresolved(shown, saved, writing);
    errno = saved;
    return -1;
}

// Resolves a name from outside that is to be read, as one to be changed.
int resolve_for_reading(const char* path, drv_place_struct* place) {
    return told(osi_resolve(path, place), path, false);
}

} // namespace

namespace {

// Whether a link stands at the resolved place's last name; releases it.
bool link_at_name(drv_place_struct* place) {
    struct stat st {};
    const bool link = fstatat(place->dir_fd, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
    drv_release(place);
    return link;
}

} // namespace

int osi_resolve(const char* path, drv_place_struct* place) {
    if (!path || !place) {
        errno = EINVAL;
        return -1;
    }
    drv_release(place);
    // A name from outside: a drive that is not a letter names none, and a
    // name outside every drive is refused, never taken as named.
    if (!drv_names_a_drive(path)) {
        errno = ENODEV;
        return -1;
    }
    if (std::strlen(path) >= static_cast<size_t>(OSI_PATH_MAX)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return drv_resolve_outside(native_whole(path), place);
}

bool osi_leads_out(const char* path) {
    drv_place_struct place;
    if (osi_resolve(path, &place) != 0) {
        const int e = errno;
        return e == ENODEV || e == EACCES || e == ELOOP || e == ENAMETOOLONG || e == EINVAL;
    }
    return link_at_name(&place);
}

int osi_resolve_native_for_change(const std::string& native, const char* shown,
                                  drv_place_struct* place) {
    return told(drv_resolve_native(native, place), shown ? shown : native.c_str(), true);
}

int osi_resolve_for_change(const char* path, drv_place_struct* place) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return told(osi_resolve(path, place), path, true);
}

int osi_open_to_hand_over(const char* path, bool folder, std::string* native) {
    drv_place_struct place;
    if (!path || !native || resolve_for_reading(path, &place) != 0) return -1;
    if (!place.confined) {
        drv_release(&place);
        errno = EACCES;
        return -1;
    }
    const int fd = drv_open(place, O_RDONLY | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    struct stat st {};
    int error = fd < 0 ? errno : (fstat(fd, &st) != 0 ? errno : 0);
    if (error == 0 && !folder && !S_ISREG(st.st_mode)) error = EINVAL;
    if (error == 0 && !folder && st.st_nlink > 1) error = EMLINK;
    if (error == 0 && folder && !S_ISDIR(st.st_mode)) error = ENOTDIR;
    *native = drv_path(place);
    drv_release(&place);
    if (error == 0) return fd;
    if (fd >= 0) close(fd);
    native->clear();
    if (error == ELOOP)
        say_refused(path, "@READ_OUTSIDE_DRIVE", "Not read: %s leads out of its drive");
    else if (error == EMLINK)
        say_refused(path, "@HARD_LINKED_NAMED", "Not opened: %s has a second name (a hard link)");
    else if (error != ENOENT)
        say_refused(path, "@READ_NOT_PLAIN_FILE", "Not read: %s is not a plain file");
    errno = error;
    return -1;
}

std::string osi_path_to_hand_over(const char* path, bool folder) {
    std::string native;
    const int fd = osi_open_to_hand_over(path, folder, &native);
    if (fd < 0) return "";
    close(fd);
    return native;
}

bool osi_is_link(const char* path) {
    if (!path) return false;
    drv_place_struct place;
    // A link on the name's way counts as one at the name.
    if (osi_resolve(path, &place) != 0) return errno == ELOOP;
    return link_at_name(&place);
}

size_t osi_fault_space_grant(size_t size) {
    if (fault_space_left < 0) return size;
    size_t n = std::min(size, static_cast<size_t>(fault_space_left));
    fault_space_left -= static_cast<long long>(n);
    return n;
}

namespace {

// A descriptor opened for reading without waiting (a FIFO opens at once
// instead of waiting for a writer, a device without waiting on its line),
// kept only when it is a regular file and then made blocking again; the
// type is seen on the descriptor that is read, so nothing can swap in
// between. -1 with errno otherwise.
int regular_for_reading(int fd, const char* shown) {
    struct stat st {};
    const bool opened = fd >= 0;
    if (!opened || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = opened ? EINVAL : errno;
        if (opened) close(fd);
        // A missing file is an everyday answer; anything else standing at
        // the name is told, with the name.
        if (saved != ENOENT && saved != ENOTDIR)
            say_refused(shown, "@READ_NOT_PLAIN_FILE", "Not read: %s is not a plain file");
        errno = saved;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The reading open on a resolved place: the regular file at its last name,
// never through a link.
int open_read_at(const drv_place_struct& place, const char* shown) {
    return regular_for_reading(drv_open(place, O_RDONLY | O_NONBLOCK), shown);
}

} // namespace

int osi_open_read_native(const std::string& native_path, const char* shown, bool no_link) {
    const int fd = open(native_path.c_str(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (no_link ? O_NOFOLLOW : 0));
    return regular_for_reading(fd, shown ? shown : native_path.c_str());
}

FILE* osi_fopen_read_native(const std::string& native_path, const char* mode, const char* shown,
                            bool no_link) {
    const int fd = osi_open_read_native(native_path, shown, no_link);
    if (fd < 0) return nullptr;
    return stream_over(fd, mode);
}

bool osi_read_text_native(const std::string& native_path, std::string* text, const char* shown) {
    const int fd = osi_open_read_native(native_path, shown);
    if (fd < 0) return false;
    text->clear();
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

FILE* osi_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    drv_place_struct place;
    if (!writes) {
        // Read as resolved: the file in the folder opened beneath its drive,
        // never through a link.
        if (resolve_for_reading(path, &place) != 0) return nullptr;
        const int fd = open_read_at(place, path);
        drv_release(&place);
        return fd < 0 ? nullptr : stream_over(fd, mode);
    }
    if (osi_resolve_for_change(path, &place) != 0) return nullptr;
    FILE* f = osi_fopen_at(place, mode, path);
    drv_release(&place);
    return f;
}

int osi_open_read_held(const char* path, std::string* held) {
    if (!path || !held) {
        errno = EINVAL;
        return -1;
    }
    drv_place_struct place;
    if (resolve_for_reading(path, &place) != 0) return -1;
    const int fd = open_read_at(place, path);
    drv_release(&place);
    if (fd < 0) return -1;
    // The descriptor's own name: opening it reopens this file, whatever is
    // swapped in at the path meanwhile. It is spelled relative to the working
    // folder (each ".." the folder's real parent, the top its own), as a
    // reader maps an absolute name onto a drive.
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    held->clear();
    for (const char* c = cwd; *c; ++c)
        if (*c == '/') *held += "../";
    *held += "proc/self/fd/" + std::to_string(fd);
    return fd;
}

FILE* osi_fopen_at(const drv_place_struct& place, const char* mode, const char* shown) {
    if (!mode || !shown) return nullptr;
    FILE* f = open_for_writing(place, mode, shown);
    if (!f) return nullptr;
    return fault_space_left >= 0 ? open_with_fault(f, mode) : f;
}

int osi_append_whole(const char* path, const char* data, size_t size) {
    drv_place_struct place;
    if (osi_resolve_for_change(path, &place) != 0) return -1;
    FILE* f = open_for_writing(place, "a", path);
    drv_release(&place);
    if (!f) return -1;
    // The stream stands for the open's checks; the bytes go to its descriptor.
    const int fd = fileno(f);
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    int saved = ok ? 0 : errno;
    if (ok) {
        // What the full-disk fault lets through is placed, and counts as failed.
        const size_t allowed = osi_fault_space_grant(size);
        for (size_t done = 0; ok && done < allowed;) {
            const ssize_t n = write(fd, data + done, allowed - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
            else saved = n < 0 ? errno : ENOSPC;
        }
        if (ok && allowed < size) {
            ok = false;
            saved = ENOSPC;
        }
        if (ok && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
            ok = false;
            saved = errno;
        }
        // A line cut short would join the next one: the file loses it whole.
        if (!ok && ftruncate(fd, st.st_size) == 0) fsync(fd);
    }
    std::fclose(f);
    if (ok) return 0;
    errno = saved;
    return -1;
}

int osi_fclose(FILE* stream) {
    if (!stream) return -1;
    // A write that failed on a full disk shows only here: the data sat in the
    // buffer, and fclose alone may still answer 0 after the flush failed.
    int result = std::fflush(stream) == 0 && !std::ferror(stream) ? 0 : -1;
    int fd = fileno(stream);
    // A file that was written is synced (its data must survive a power cut
    // before a rename makes it the real one); one only read changed nothing.
    if (fd >= 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
        if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) result = -1;
        syncfs(fd);
    }
    if (std::fclose(stream) != 0) result = -1;
    return result;
}

// Renames, removals and new folders act on the folder each name resolves to
// beneath its drive, never on the name again.
int osi_rename(const char* old_path, const char* new_path) {
    drv_place_struct from, to;
    int result = -1;
    if (osi_resolve_for_change(old_path, &from) == 0 && osi_resolve_for_change(new_path, &to) == 0) {
        result = renameat(from.dir_fd, from.name.c_str(), to.dir_fd, to.name.c_str());
        const int saved = errno;
        sync_place(to);
        errno = saved;
    }
    drv_release(&from);
    drv_release(&to);
    return result;
}

namespace {

// Resolves a name to be changed, lets `act` change it on the folder
// resolved, then syncs that file system; act's answer, errno as act left it.
template <class Act> int change_at(const char* path, Act act) {
    drv_place_struct place;
    if (osi_resolve_for_change(path, &place) != 0) return -1;
    const int result = act(place);
    const int saved = errno;
    sync_place(place);
    drv_release(&place);
    errno = saved;
    return result;
}

} // namespace

int osi_remove(const char* path) {
    return change_at(path, [](const drv_place_struct& place) {
        struct stat st {};
        const char* name = place.name.c_str();
        if (fstatat(place.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            unlinkat(place.dir_fd, name, AT_REMOVEDIR);
            return fstatat(place.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
        }
        return unlinkat(place.dir_fd, name, 0);
    });
}

int osi_unlink(const char* path) {
    return change_at(path, [](const drv_place_struct& place) {
        return unlinkat(place.dir_fd, place.name.c_str(), 0);
    });
}

int osi_mkdir(const char* path, mode_t mode) {
    return change_at(path, [mode](const drv_place_struct& place) {
        return mkdirat(place.dir_fd, place.name.c_str(), mode);
    });
}

namespace {

// A file with a second hard link keeps its mode: the other name may lie
// outside every drive. EMLINK for it.
bool refused_hard_link(const struct stat& st) {
    if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) return false;
    errno = EMLINK;
    return true;
}

} // namespace

int osi_chmod(const char* path, mode_t mode) {
    return change_at(path, [mode](const drv_place_struct& place) {
        const int fd = drv_open(place, O_RDONLY | O_NONBLOCK);
        struct stat st {};
        if (fd < 0) {
            // A file its owner may not read: the name is changed without
            // following a link there.
            if (errno != EACCES) return -1;
            if (fstatat(place.dir_fd, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                refused_hard_link(st))
                return -1;
            return fchmodat(place.dir_fd, place.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        }
        if (fstat(fd, &st) != 0 || refused_hard_link(st)) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        const int result = fchmod(fd, mode);
        const int saved = errno;
        close(fd);
        errno = saved;
        return result;
    });
}

namespace {

// Answers about a name come from the name resolved beneath its drive, as the
// opens resolve it, never from the native text: the file at the last name
// itself (a link there is a link, not what it points at). -1 with errno when
// the name is refused or missing.
int stat_resolved(const char* path, struct stat* buffer) {
    if (!path || !buffer) {
        errno = EINVAL;
        return -1;
    }
    drv_place_struct place;
    if (osi_resolve(path, &place) != 0) return -1;
    const int result = fstatat(place.dir_fd, place.name.c_str(), buffer, AT_SYMLINK_NOFOLLOW);
    const int saved = errno;
    drv_release(&place);
    errno = saved;
    return result;
}

} // namespace

int osi_access(const char* path, int mode) {
    assert(mode == 0 || mode == 2 || mode == 4 || mode == 6);
    drv_place_struct place;
    if (!path || osi_resolve(path, &place) != 0) return -1;
    const int result = faccessat(place.dir_fd, place.name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
    const int saved = errno;
    drv_release(&place);
    errno = saved;
    return result;
}

int osi_stat(const char* path, struct stat* buffer) {
    return stat_resolved(path, buffer);
}

long long osi_file_size(const char* path) {
    struct stat st {};
    if (osi_stat(path, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool osi_directory_exists(const std::string& path) {
    struct stat st {};
    return osi_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool osi_file_exists(const std::string& path) {
    struct stat st {};
    return osi_stat(path.c_str(), &st) == 0;
}

int64_t osi_disk_free(int drive) {
    if (drive < 0 || drive >= 26) return -1;
    char root[OSI_PATH_MAX];
    osi_drive_root(static_cast<char>('a' + drive), root);
    struct statvfs vfs {};
    if (statvfs(root, &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bfree) * static_cast<int64_t>(vfs.f_frsize);
}

int osi_chdir(const char* path) {
    char saved[OSI_PATH_MAX];
    if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
    // The folder entered is the one resolved beneath its drive and opened,
    // never one reached through a link.
    drv_place_struct place;
    int result = -1;
    if (path && osi_resolve(path, &place) == 0) {
        const int fd = drv_open(place, O_RDONLY | O_DIRECTORY);
        drv_release(&place);
        if (fd >= 0) {
            result = fchdir(fd);
            close(fd);
        }
    }
    if (result == 0) {
        char cwd[OSI_PATH_MAX];
        if (osi_getcwd(cwd) != 0 || !osi_is_user_dir(cwd)) {
            if (saved[0] && chdir(saved) != 0) {
                // Nothing better to return to; the refusal stands.
            }
            return -1;
        }
    }
    return result;
}

int osi_read_line(FILE* stream, char* buffer, int n) {
    assert(n >= 1);
    int stored = 0;
    for (;;) {
        int c = std::fgetc(stream);
        if (c == EOF || c == '\n') break;
        if (c == '\r') continue;
        if (stored < n - 1) buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    return std::feof(stream) ? 1 : 0;
}

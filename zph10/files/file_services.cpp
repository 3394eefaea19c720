#include "zph10/files/file_services.h"

#include "zph10/base/commands.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/private_stage.h"
#include "zph10/base/safe_write.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/fselect.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/message_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const file_conversion_t file_conversion_table[] = {
    {"@MC_SPLINE_FORMAT_LABEL", spline_text_converter},
};
const int file_conversion_count = 1;

namespace {

std::string format_with(const char* key, const std::string& text) {
    char buf[1100];
    std::snprintf(buf, sizeof buf, tr(key), text.c_str());
    return buf;
}

std::string with_backslash(std::string dir) {
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

std::string current_directory() {
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    return cwd;
}

// A name that stays inside its directory: no separator of either form, not
// "." or "..", not empty.
bool plain_name(const char* name) {
    return name && name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strchr(name, '/') && !std::strchr(name, '\\');
}

// The native path of a name in a native directory.
std::string in_directory(const std::string& native_dir, const char* name) {
    std::string p = native_dir;
    if (p.empty() || p.back() != '/') p += '/';
    return p + name;
}

// The archive's extension becomes zip (after the last '.', or added).
std::string zip_name(std::string path) {
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("/\\");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return path + ".zip";
    return path.substr(0, dot + 1) + "zip";
}

// Shows a kept message, waits for a key and removes it.
void error_until_key(const char* text) {
    show_message_wait_key(text);
    show_message("", -1);
}

void show_status_error(const char* text, int status) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%s (%d)", text, status);
    error_until_key(buf);
}

// Walks the browse chain from its first item; fn returns false to stop.
template <typename Fn>
void walk_items(Fn fn) {
    file_item_move(1, 0);
    if (no_file_item()) return;
    do {
        if (!fn()) return;
    } while (file_item_move(0, 1) == 1);
}

} // namespace

bool archive_name_ok(const std::string& name) {
    return !name.empty() && name.find('\n') == std::string::npos &&
           name.find('\r') == std::string::npos;
}

int copy_answer(int key) {
    if (key == 'a') return 'a';
    if (key == 'y') return 'y';
    return 0;
}

int delete_answer(int key) {
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    return key;
}

int archive_stage_files(const stage_struct& stage, const std::string& native_dir) {
    // The list is the stage's own: no one else writes there.
    const int made = mkdirat(stage.fd, "files", 0700);
    const int files_fd = made != 0 ? -1
                                   : openat(stage.fd, "files",
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int list_fd = files_fd < 0 ? -1
                                     : openat(stage.fd, "list",
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              0600);
    FILE* list = list_fd < 0 ? nullptr : fdopen(list_fd, "w");
    bool written = list != nullptr;
    int count = 0;
    walk_items([&] {
        if (written && file_item_selected() && file_item_is_file()) {
            const char* name = file_item_name();
            std::string opened;
            int in = -1;
            if (!plain_name(name) || !archive_name_ok(name)) {
                show_message(format_with("@ARCHIVE_NAME_ERROR_MESSAGE", name), 2000);
            } else if ((in = osi_open_to_hand_over(in_directory(native_dir, name).c_str(), false,
                                                   &opened)) >= 0) {
                // The file as opened beneath its drive goes into the stage:
                // what is put at its name afterwards is not packed.
                struct stat st {};
                written = fstat(in, &st) == 0 &&
                          stage_copy_in(in, files_fd, name, (st.st_mode & 0777) | 0400) == 0 &&
                          std::fprintf(list, "%s\n", name) > 0;
                close(in);
                ++count;
            } else if (errno == ENOENT) {
                show_message(format_with("@FILE_MISSING_ERROR_MESSAGE", name), 2000);
            }
        }
        file_item_deselect();
        return true;
    });
    if (list) {
        written = std::fclose(list) == 0 && written;
    } else if (list_fd >= 0) {
        close(list_fd);
    }
    if (files_fd >= 0) close(files_fd);
    return written ? count : -1;
}

void archive_files(const std::string& pattern, const std::string& archive) {
    char saved[OSI_PATH_MAX] = "";
    osi_getcwd(saved);
    fselect_run(pattern, tr("@ARCHIVE_PROMPT_MESSAGE"), 1, 0);
    const std::string native_dir = osi_native_path_str(with_backslash(current_directory()));
    // The script packs in a private stage outside every drive: the control
    // copies the marked files in and the archive out, the archive with its
    // own writer, resolved beneath the destination's drive (a link there is
    // replaced, never written through; a link on the way refuses it).
    stage_struct stage;
    const int count = stage_make(&stage) == 0 ? archive_stage_files(stage, native_dir) : -1;
    free_file_list(0);
    if (count < 0) {
        error_until_key(tr("Error occurred while archiving files"));
    } else if (count > 0) {
        const int status =
            stage_run_copy_out(stage, {load_home_native() + "bin/backup.sh", stage.path}, stage.fd,
                               ARCHIVE_PACKED_NAME, zip_name(archive).c_str());
        if (status == 0)
            show_message(tr("@ARCHIVE_COMPLETE_MSG"), 3000);
        else
            show_status_error(tr("Error occurred while archiving files"), status);
    }
    stage_remove(&stage);
    osi_chdir(saved);
}

namespace {

// Whether the name still resolves to the folder open as `held`.
bool still_names(const std::string& name, int held) {
    std::string native;
    const int fd = osi_open_to_hand_over(name.c_str(), true, &native);
    if (fd < 0) return false;
    struct stat now {}, then {};
    const bool same = fstat(fd, &now) == 0 && fstat(held, &then) == 0 &&
                      now.st_dev == then.st_dev && now.st_ino == then.st_ino;
    close(fd);
    return same;
}

} // namespace

namespace {

// Folders an older restore left in the destination (".restore.<process>.XXXXXX",
// or ".restore.XXXXXX" before the process was named) go when their restore
// no longer runs; never a file or a link of such a name.
void remove_stale_stages(int dest_fd) {
    const int list_fd = openat(dest_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (!d) {
        if (list_fd >= 0) close(list_fd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(".restore.", 0) != 0) continue;
        const std::string rest = name.substr(9);
        const size_t dot = rest.find('.');
        const std::string pid = dot == std::string::npos ? "" : rest.substr(0, dot);
        const bool numbered = !pid.empty() && pid.size() < 10 &&
                              pid.find_first_not_of("0123456789") == std::string::npos;
        if (numbered && (kill(std::stoi(pid), 0) == 0 || errno == EPERM)) continue;
        stale.push_back(name);
    }
    closedir(d);
    for (const std::string& name : stale)
        stage_remove_folder(dest_fd, name.c_str());
}

// Places every entry the script unpacked into the destination open as
// `dest_fd`, in the archive's order, and names in `refused` each one it
// refused and each one that could not be placed. False when its list of
// entries cannot be read.
bool place_restored(const stage_struct& stage, int dest_fd, std::string* refused) {
    const int list_fd = stage_open_file(stage.fd, "entries");
    const int files_fd =
        openat(stage.fd, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FILE* list = list_fd < 0 ? nullptr : fdopen(list_fd, "r");
    if (!list || files_fd < 0) {
        if (list) std::fclose(list);
        else if (list_fd >= 0) close(list_fd);
        if (files_fd >= 0) close(files_fd);
        // An archive without entries leaves no list.
        return list_fd < 0 && errno == ENOENT;
    }
    char* line = nullptr;
    size_t room = 0;
    ssize_t n;
    while ((n = getline(&line, &room, list)) > 0) {
        std::string text(line, size_t(n));
        if (text.back() == '\n') text.pop_back();
        std::string shown = text.substr(1);
        bool placed = false;
        if (text[0] == '+') {
            const size_t tab = shown.find('\t');
            placed = tab != std::string::npos &&
                     stage_place(files_fd, shown.substr(tab + 1), dest_fd) == 0;
            shown.resize(std::min(tab, shown.size()));
        }
        if (placed) continue;
        if (!refused->empty()) *refused += ", ";
        *refused += shown;
    }
    std::free(line);
    std::fclose(list);
    close(files_fd);
    syncfs(dest_fd);
    return true;
}

} // namespace

void restore_archive(const std::string& archive, const std::string& destination) {
    // The destination is resolved beneath its drive, made when missing, and
    // held open: every entry is placed beneath that folder (never by its
    // name), and a restore whose destination no longer names it afterwards
    // has not restored where it was asked to.
    std::string folder = destination;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    if (!osi_directory_exists(folder)) osi_mkdir(folder.c_str(), 0755);
    std::string dest;
    const int held = osi_open_to_hand_over(folder.c_str(), true, &dest);
    // The script works in a private stage: the control copies the archive in
    // (read beneath its drive, never through a link) and places what the
    // script unpacked, so nothing at a name in a drive reaches the script.
    stage_struct stage;
    FILE* zip = held < 0 ? nullptr : osi_fopen(zip_name(archive).c_str(), "rb");
    const bool staged = zip && stage_make(&stage) == 0 &&
                        stage_copy_in(fileno(zip), stage.fd, ARCHIVE_PACKED_NAME, 0600) == 0;
    if (zip) std::fclose(zip);
    int status = -1;
    std::string refused;
    if (staged) {
        if (dest.back() != '/') dest += '/';
        const int room = OSI_PATH_MAX - 1 - static_cast<int>(dest.size());
        status = cmd_run_wait_in({load_home_native() + "bin/restore.sh", stage.path,
                                  std::to_string(room), std::to_string(RESTORE_NAME_PARTS_MAX)},
                                 stage.fd);
        if (status == 0 || status == RESTORE_REFUSED_STATUS) {
            remove_stale_stages(held);
            if (!place_restored(stage, held, &refused)) status = -1;
            else status = refused.empty() ? 0 : RESTORE_REFUSED_STATUS;
        }
        if ((status == 0 || status == RESTORE_REFUSED_STATUS) && !still_names(folder, held))
            status = -1;
    }
    stage_remove(&stage);
    if (held >= 0) close(held);
    if (status == 0) {
        show_message(tr("File(s) restored successfully"), 3000);
    } else if (status == RESTORE_REFUSED_STATUS) {
        // The rest was restored: the message says so and names the refused.
        const char* format = get_translated_format(
            "@RESTORE_REFUSED_FMT", "The other files were restored. Not restored (links, "
                                    "devices or names outside the folder): %s");
        std::vector<char> text(std::strlen(format) + refused.size() + 1);
        std::snprintf(text.data(), text.size(), format, refused.c_str());
        error_until_key(text.data());
    } else {
        show_status_error(tr("Error occurred while restoring files"), status);
    }
}

int service_report_to(const std::string& folder) {
    const std::string bin = load_home_native() + "bin/";
    const int prepared = cmd_run_wait({bin + "report.sh"});
    if (prepared != 0) return prepared;
    // The copy script leaves the report in a private stage; the control
    // writes it into the folder with its own writer, resolved beneath its
    // drive now (a link on the way refuses it, one at report.zip is
    // replaced, never written through).
    stage_struct stage;
    const int status = stage_make(&stage) != 0
                           ? -1
                           : stage_run_copy_out(stage, {bin + "report_copy.sh", stage.path}, -1,
                                                "report.zip", (folder + "\\report.zip").c_str());
    stage_remove(&stage);
    return status;
}

int check_destination_dir(const std::string& destination) {
    const std::string& d = destination;
    if (d.size() >= 2 && std::isalpha(static_cast<unsigned char>(d[0])) && d[1] == ':') {
        const int drive = std::tolower(static_cast<unsigned char>(d[0])) - 'a';
        if (osi_disk_free(drive) <= 0) {
            show_message(tr("@DISK_FULL"), 2000);
            return 1;
        }
        if (d.size() == 3 && d[2] == '\\') return 0;
    }
    std::string dir = d;
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    if (osi_directory_exists(dir)) return 0;
    show_message(format_with("@DIR_NOT_EXIST_ERROR_MESSAGE", d), 2000);
    return 1;
}

void copy_selected_files(const std::string& destination) {
    const std::string dest = with_backslash(destination);
    const std::string dest_native = osi_native_path_str(dest);
    const std::string src_native = osi_native_path_str(with_backslash(current_directory()));
    bool all = false;
    int count = 0;
    bool failed = false;
    walk_items([&] {
        if (!file_item_selected()) return true;
        const char* name = file_item_name();
        if (!plain_name(name)) {
            file_item_deselect();
            return true;
        }
        show_message(format_with("@COPYING_FILES_MESSAGE", name), 0);
        const std::string source = in_directory(src_native, name);
        const std::string target = in_directory(dest_native, name);
        bool copy = true;
        if (osi_file_exists(target) && !all) {
            char question[1024];
            std::snprintf(question, sizeof question,
                          tr("File <%s> already exists, overwrite; (Y)es, (N)o, (A)ll"), name);
            const int answer = copy_answer(show_message_wait_key(question));
            all = answer == 'a';
            copy = answer != 0;
        }
        if (copy) {
            if (safe_copy_file(source.c_str(), target.c_str()) != 0) {
                free_file_list(0);
                show_message("", -1);
                if (check_destination_dir(dest) == 0)
                    show_message(tr("@COPYING_ERROR_MESSAGE"), 2000);
                failed = true;
                return false;
            }
            ++count;
        }
        show_message("", -1);
        file_item_deselect();
        return true;
    });
    if (failed) return;
    free_file_list(0);
    if (count > 0) {
        char buf[400];
        std::snprintf(buf, sizeof buf, tr("@FILES_COPIED_MESSAGE"), count);
        show_message(buf, 2000);
    }
}

void delete_selected_files() {
    const std::string dir_native = osi_native_path_str(with_backslash(current_directory()));
    int answer = 'n';
    int count = 0;
    bool failed = false;
    walk_items([&] {
        if (!file_item_selected()) return true;
        const char* name = file_item_name();
        // Only names inside this directory: never "..", never a path.
        if (!plain_name(name)) {
            file_item_deselect();
            return true;
        }
        const std::string path = in_directory(dir_native, name);
        if (answer != 'a' && answer != KEY_ESC) {
            int attributes = 0;
            file_item_attributes(&attributes, nullptr, nullptr);
            // The owner's write bit, so that a privileged user is asked as well.
            struct stat st {};
            const bool read_only = (attributes & 1) ||
                                   (osi_stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR));
            answer = delete_answer(show_message_wait_key(
                format_with(read_only ? "@READ_ONLY_FILE" : "@ARE_YOU_SURE", name).c_str()));
            show_message("", -1);
        }
        if (answer != 'y' && answer != 'a') {
            file_item_deselect();
            return true;
        }
        if (count == 0) show_message(tr("@DELETING_FILES_MESSAGE"), 0);
        if (osi_remove(path.c_str()) != 0) {
            free_file_list(0);
            show_message(tr("@DELETING_ERROR_MESSAGE"), 2000);
            failed = true;
            return false;
        }
        ++count;
        return true;
    });
    if (failed) return;
    free_file_list(0);
    if (count > 0) {
        char buf[400];
        std::snprintf(buf, sizeof buf, tr("@FILES_DELETED_MESSAGE"), count);
        show_message(buf, 2000);
    } else {
        show_message("", -1);
    }
}

int convert_file(const std::string& input, const std::string& output, int converter) {
    if (input == output ||
        osi_native_path_str(input) == osi_native_path_str(output)) {
        char buf[1024];
        std::snprintf(buf, sizeof buf,
                      tr("Output file has the same name as the input file\n\nPlease rename %s "
                         "and try again"),
                      output.c_str());
        error_until_key(buf);
        return 0;
    }
    if (converter < 0 || converter >= file_conversion_count) return 0;
    FILE* in = osi_fopen(input.c_str(), "rt");
    if (!in) {
        show_message(format_with("@COULD_NOT_OPEN_FMT", input), 2000);
        return 0;
    }
    // The output replaces its file only once it is whole.
    safe_write_struct w;
    FILE* out = safe_write_open(&w, output.c_str());
    if (!out) {
        std::fclose(in);
        show_message(format_with("@COULD_NOT_OPEN_FMT", output), 2000);
        return 0;
    }
    file_conversion_table[converter].convert(in, out);
    std::fclose(in);
    // A write that failed (a full disk) leaves the old output and says so.
    if (safe_write_finish(&w, true) != 0) {
        show_message(format_with("@COULD_NOT_OPEN_FMT", output), 2000);
        return 0;
    }
    return 1;
}

int spline_text_converter(FILE* in, FILE* out) {
    int state = 1;
    double x = 0, y = 0, z = 0;
    double first_x = -1, first_y = -1, first_z = 0;
    int run_axis = -1; // 0 X, 1 Y, 2 Z
    double last_run = -1.1;
    char line[200];
    while (std::fgets(line, sizeof line, in)) {
        // A longer line goes on in the next read; the rest is dropped.
        if (!std::strchr(line, '\n') && !std::feof(in)) {
            int c;
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
        }
        if (line[0] == ':' || std::strstr(line, "NO DATA")) continue;
        if (std::strstr(line, "NEW PATCH")) {
            if (std::fputs("\n", out) == EOF) return 1;
            state = 1;
            continue;
        }
        if (char* semi = std::strchr(line, ';')) *semi = '\0';
        bool read_any = false;
        double* coords[3] = {&x, &y, &z};
        const char letters[3] = {'X', 'Y', 'Z'};
        for (int i = 0; i < 3; ++i)
            if (const char* at = std::strchr(line, letters[i]))
                if (std::sscanf(at + 1, "%lf", coords[i]) == 1) read_any = true;
        if (!read_any) continue;
        if (x == first_x && y == first_y && run_axis != 2) continue;
        if (state == 1) {
            first_x = x;
            first_y = y;
            first_z = z;
            state = 2;
        } else if (state == 2) {
            if (x != first_x && y != first_y && z != first_z) return 1;
            run_axis = x == first_x ? 0 : (y == first_y ? 1 : 2);
            state = 3;
        } else if (*coords[run_axis] != last_run) {
            if (std::fputs("\n", out) == EOF) return 1;
        }
        if (run_axis >= 0) last_run = *coords[run_axis];
        if (std::fprintf(out, "%.4f %.4f %.4f\n", x, y, z) < 0) return 1;
    }
    return 0;
}

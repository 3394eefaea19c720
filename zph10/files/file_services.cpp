#include "zph10/files/file_services.h"

#include "zph10/base/commands.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/fselect.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/message_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

int archive_write_list(const std::string& list_native, const std::string& archive,
                       const std::string& native_dir) {
    // The list takes its fixed name only when whole, so that a failed write
    // leaves no half list for the script.
    safe_write_struct w;
    FILE* list = safe_write_open(&w, list_native.c_str());
    if (!list) return -1;
    // One item a line: the archive, the directory, then the files.
    bool written = std::fprintf(list, "%s\n%s\n", osi_native_path_str(zip_name(archive)).c_str(),
                                native_dir.c_str()) > 0;
    int count = 0;
    walk_items([&] {
        if (file_item_selected() && file_item_is_file()) {
            const char* name = file_item_name();
            if (!plain_name(name) || !archive_name_ok(name)) {
                show_message(format_with("@ARCHIVE_NAME_ERROR_MESSAGE", name), 2000);
            } else if (osi_file_exists(in_directory(native_dir, name))) {
                written = written && std::fprintf(list, "%s\n", name) > 0;
                ++count;
            } else {
                show_message(format_with("@FILE_MISSING_ERROR_MESSAGE", name), 2000);
            }
        }
        file_item_deselect();
        return true;
    });
    if (safe_write_finish(&w, written) != 0) return -1;
    return count;
}

void archive_files(const std::string& pattern, const std::string& archive) {
    char saved[OSI_PATH_MAX] = "";
    osi_getcwd(saved);
    fselect_run(pattern, tr("@ARCHIVE_PROMPT_MESSAGE"), 1, 0);
    const std::string native_dir = osi_native_path_str(with_backslash(current_directory()));
    const std::string list_native = in_directory(native_dir, ARCHIVE_LIST_FILE);
    // The script packs into a private folder of the home; the control then
    // copies the archive to its destination with its own writer, resolved
    // beneath the destination's drive (a link there is replaced, never
    // written through; a link on the way refuses it).
    std::string work = load_home_native() + ".backup.XXXXXX";
    const bool private_folder = mkdtemp(work.data()) != nullptr;
    const std::string packed = work + "/" + ARCHIVE_PACKED_NAME;
    const int count = private_folder ? archive_write_list(list_native, packed, native_dir) : -1;
    free_file_list(0);
    if (count < 0) {
        error_until_key(tr("Error occurred while archiving files"));
    } else if (count > 0) {
        int status = cmd_run_wait({load_home_native() + "bin/backup.sh", ARCHIVE_LIST_FILE});
        const std::string target = zip_name(archive);
        if (status == 0 &&
            (osi_directory_exists(target) || osi_copy_file(packed.c_str(), target.c_str()) != 0))
            status = -1;
        if (status == 0)
            show_message(tr("@ARCHIVE_COMPLETE_MSG"), 3000);
        else
            show_status_error(tr("Error occurred while archiving files"), status);
    }
    if (private_folder) {
        unlink(packed.c_str());
        rmdir(work.c_str());
    }
    osi_remove(list_native.c_str());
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

void restore_archive(const std::string& archive, const std::string& destination) {
    const std::string zip = osi_native_path_str(zip_name(archive));
    // The destination is resolved beneath its drive, made when missing, and
    // held open: the script works in that folder (never by its name), and a
    // restore whose destination no longer names it afterwards has not
    // restored where it was asked to.
    std::string folder = destination;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    if (!osi_directory_exists(folder)) osi_mkdir(folder.c_str(), 0755);
    std::string dest;
    const int held = osi_open_to_hand_over(folder.c_str(), true, &dest);
    if (held < 0) {
        show_status_error(tr("Error occurred while restoring files"), -1);
        return;
    }
    if (dest.back() != '/') dest += '/';
    // The script lists the entries it refused (links, devices, names outside
    // the destination) in a file the control made for it.
    std::string refused_path = load_home_native() + ".restore.XXXXXX";
    const int fd = mkstemp(refused_path.data());
    if (fd < 0) {
        close(held);
        show_status_error(tr("Error occurred while restoring files"), -1);
        return;
    }
    close(fd);
    int status =
        cmd_run_wait_in({load_home_native() + "bin/restore.sh", zip, dest, refused_path}, held);
    if ((status == 0 || status == RESTORE_REFUSED_STATUS) && !still_names(folder, held))
        status = -1;
    close(held);
    std::string refused;
    if (FILE* f = osi_fopen_read_native(refused_path)) {
        char line[OSI_PATH_MAX];
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\r\n")] = '\0';
            if (!refused.empty()) refused += ", ";
            refused += line;
        }
        std::fclose(f);
    }
    unlink(refused_path.c_str());
    if (status == 0) {
        show_message(tr("File(s) restored successfully"), 3000);
    } else if (status == RESTORE_REFUSED_STATUS) {
        // The rest was restored: the message says so and names the refused.
        char text[1400];
        std::snprintf(text, sizeof text,
                      get_translated_format("@RESTORE_REFUSED_FMT",
                                            "The other files were restored. Not restored (links, "
                                            "devices or names outside the folder): %s"),
                      refused.c_str());
        error_until_key(text);
    } else {
        show_status_error(tr("Error occurred while restoring files"), status);
    }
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
            if (osi_copy_file(source.c_str(), target.c_str()) != 0) {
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
    if (safe_write_finish(&w, true) != 0) {
        show_message(format_with("@COULD_NOT_OPEN_FMT", output), 2000);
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

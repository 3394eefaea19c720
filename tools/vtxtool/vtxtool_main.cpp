// vtxtool: looks into conversational program files without the screens.
//   vtxtool dump FILE        header, version, checksum, every operation with
//                            its record fields and parameter block
//   vtxtool roundtrip FILE   loads and writes again; says whether the bytes
//                            are identical (exit 1 when not)
//   vtxtool recompute FILE   start and end point of every block
//   vtxtool check FILE       checks every operation; the first failure and
//                            its block (exit 1)
//   vtxtool post FILE [OUT]  checks and posts the program as the control's
//                            Post command does; the G-code alone goes to OUT
//                            or to standard output, messages and the post
//                            error with its status to standard error (exit 1)
// Options before the command:
//   --home DIR   the control's home whose parameter, configuration and tool
//                files are read as the control reads them at start-up
//                (default: the working directory, where the control starts);
//                nothing is written into it
//   --mm         reads, checks and posts as on a millimetre machine
//   --language FILE  translates the messages with FILE (default: the
//                language file of the home, when there is one)
// FILE is read only when it is a regular file of at most 64 MiB: a folder, a
// FIFO or a device is refused at once (exit 1).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/post_commands.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/post_settings.h"

namespace {

const char* const USAGE =
    "usage: vtxtool [--home DIR] [--mm] [--language FILE] dump|roundtrip|recompute|check FILE\n"
    "       vtxtool [--home DIR] [--mm] [--language FILE] post FILE [OUT]\n";

// The messages of the control in English, as the operator would read them.
bool load_language(const std::string& path) {
    tmsg_list_init(&main_tmsg_tags);
    tmsg_group_init(&main_tmsgs);
    if (tmsg_read_file(path.c_str(), &main_tmsgs, &main_tmsg_tags, 0) != 0) return false;
    tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
    tmsg_select_language(LANGUAGE_ENG, &main_tmsgs);
    return true;
}

// An error text of the file layer: a message key or an English text.
const char* error_text() {
    return tr(vtx_error_text);
}

// Standard output kept for the tool's own report; while the libraries run,
// whatever they print goes to standard error.
int report_fd = -1;

void messages_to_stderr() {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void report_to_stdout() {
    std::fflush(stdout);
    dup2(report_fd, STDOUT_FILENO);
}

// A host path as the control names it: in drive-letter form when it lies
// below the control's root, else as given.
std::string control_path(const char* host) {
    std::error_code error;
    const std::string full = std::filesystem::absolute(host, error).lexically_normal().string();
    if (error) return host;
    const std::string dos = osi_dos_path_str(full);
    return dos.size() > 1 && dos[1] == ':' ? dos : full;
}

// The home's directory with its separator: DIR, or the working directory.
std::string home_path(const std::string& dir) {
    std::string home = dir;
    if (home.empty()) {
        char cwd[OSI_PATH_MAX];
        home = osi_getcwd(cwd) == 0 ? cwd : ".";
    }
    if (home.back() != '/' && home.back() != '\\') home += home.find('\\') != std::string::npos ? '\\' : '/';
    return home;
}

// The home's setup as the control reads it at start-up: parameters (their
// defaults when the file is missing), the configuration's units and axes,
// the tool and offset libraries. Nothing is written back into the home.
void load_home(const std::string& home) {
    setup_load_options.write_back = false;
    load_parameter_file(home.c_str());
    validate_machine_parameters(machine_info, 0);
    load_config_file(home.c_str());
    validate_machine_parameters(machine_info, 1);
    load_tool_libraries(home.c_str());
}

// The most a file may hold for the tool to read it, far above any program.
constexpr size_t MAX_FILE_BYTES = size_t(64) << 20;

// The bytes of the regular file at `path`. A folder, a FIFO or a device is
// refused without waiting on it, and so is a file over MAX_FILE_BYTES; each
// refusal is told on standard error with the name.
bool read_bytes(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // Not blocking: a FIFO without a writer would hold the open forever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct stat st {};
    if (error == 0 && fstat(fd, &st) != 0) error = errno;
    if (error == 0 && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
    uint8_t buffer[1 << 16];
    while (error == 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (bytes->size() + size_t(n) > MAX_FILE_BYTES) error = EFBIG;
        else bytes->insert(bytes->end(), buffer, buffer + n);
    }
    if (fd >= 0) close(fd);
    if (error == 0) return true;
    bytes->clear();
    if (error == EFBIG)
        std::fprintf(stderr, "vtxtool: %s holds more than %zu bytes\n", path.c_str(), MAX_FILE_BYTES);
    else
        std::fprintf(stderr, "vtxtool: cannot read %s: %s\n", path.c_str(),
                     error == EINVAL ? "not a regular file" : std::strerror(error));
    return false;
}

// The program's name as the post writes it, when the control's program
// path cannot hold it.
std::string long_program_name;

// Loads the program as the control's Load does, so that a post starts from
// the same state as the control's. A host path may be of any length: the
// control's limit on program paths holds only for names it keeps, so a
// longer one is named in the post as it is.
bool load(const std::string& path) {
    vtx_post_program_name = nullptr;
    vtx_program_path[0] = 0;
    if (path.size() < sizeof vtx_program_path) {
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    } else {
        long_program_name = path;
        vtx_post_program_name = long_program_name.c_str();
    }
    if (!vtx_open_program_file(path.c_str())) {
        std::fprintf(stderr, "vtxtool: %s\n", error_text());
        return false;
    }
    return true;
}

// Header text, version and checksum as stored.
void dump_head(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < VTX_HEADER_TEXT_SIZE) return;
    std::printf("header    \"%.*s\"\n", int(VTX_HEADER_TEXT_SIZE), (const char*)bytes.data());
    size_t i = VTX_HEADER_TEXT_SIZE;
    std::string version;
    while (i < bytes.size() && bytes[i] != 0x1A && version.size() < 20)
        version += char(bytes[i++]);
    std::printf("version   %s\n", version.c_str());
    if (std::strtod(version.c_str(), nullptr) > 5.00 && i + 5 <= bytes.size()) {
        const uint8_t* c = &bytes[i + 1];
        const uint32_t stored = c[0] | c[1] << 8 | c[2] << 16 | uint32_t(c[3]) << 24;
        const uint32_t computed =
            vtx_crc32_1021(bytes.data() + i + 5, bytes.size() - i - 5, 0xFFFFFFFFu);
        std::printf("checksum  %08X stored, %08X computed\n", stored, computed);
    }
}

void dump_ops() {
    int block = 1;
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_PROGRAM].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++block) {
        std::string text;
        vm_op_description(op, text);
        std::printf("block %04d type %2d %-20s %s\n", block, op->operation_type,
                    vm_op_names[op->operation_type].c_str(), text.c_str());
        std::printf("  start %.6g %.6g %.6g  end %.6g %.6g %.6g  in_cleanout %d\n", op->start[0],
                    op->start[1], op->start[2], op->end[0], op->end[1], op->end[2],
                    op->in_cleanout);
        const int size = vtx_block_size(op->operation_type);
        for (int i = 0; i < size; i += 16) {
            std::printf("  %3d:", i);
            for (int k = i; k < i + 16 && k < size; ++k)
                std::printf(" %02X", op->operation_parameters[k]);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    // Paths are the host's own: without a control root the drive root is the
    // file system's root.
    if (!std::getenv("ZPH10_ROOT")) setenv("ZPH10_ROOT", "/", 1);
    std::string home;
    std::string language;
    bool mm = false;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--mm") == 0) {
            mm = true;
        } else if (std::strcmp(argv[arg], "--home") == 0 && arg + 1 < argc) {
            home = argv[++arg];
        } else if (std::strcmp(argv[arg], "--language") == 0 && arg + 1 < argc) {
            language = argv[++arg];
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    const int left = argc - arg;
    const bool post_with_out = left == 3 && std::strcmp(argv[arg], "post") == 0;
    if (left != 2 && !post_with_out) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = argv[arg];
    // The program's path as the control names it: in drive-letter form below
    // the control's root.
    const std::string path = control_path(argv[arg + 1]);
    report_fd = dup(STDOUT_FILENO);
    if (report_fd < 0) return 1;
    messages_to_stderr();
    const std::string home_dir = home_path(home);
    if (language.empty() && access((home_dir + "language.msg").c_str(), R_OK) == 0)
        language = home_dir + "language.msg";
    if (!language.empty() && !load_language(language)) {
        std::fprintf(stderr, "vtxtool: cannot read the language file %s\n", language.c_str());
        return 2;
    }
    if (language.empty())
        std::fprintf(stderr, "vtxtool: no language file (none given with --language, no language.msg in %s): "
                             "messages are shown by their keys\n",
                     home_dir.c_str());
    std::error_code no_dir;
    if (!std::filesystem::is_directory(home_dir, no_dir))
        std::fprintf(stderr, "vtxtool: the home %s is no directory: the control's defaults are used\n",
                     home_dir.c_str());
    load_home(home_dir);
    if (mm) control_info.default_units_of_measure = 21;
    if (control_info.default_units_of_measure != 21) control_info.default_units_of_measure = 20;
    // Units, tolerance and axis mode as the control sets them for its posts.
    vtx_post_settings_from_setup();
    report_to_stdout();
    vtx_lists_init();
    vm_init_op_names();
    if (command == "dump") {
        std::vector<uint8_t> bytes;
        if (!read_bytes(argv[arg + 1], &bytes)) return 1;
        dump_head(bytes);
        if (!load(path)) return 1;
        dump_ops();
        return 0;
    }
    if (command == "roundtrip") {
        std::vector<uint8_t> before;
        if (!read_bytes(argv[arg + 1], &before)) return 1;
        if (!load(path)) return 1;
        char temp[] = "/tmp/vtxtool_XXXXXX";
        const int fd = mkstemp(temp);
        if (fd < 0) return 1;
        close(fd);
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", temp);
        const int status = vtx_save_program(VTX_LIST_PROGRAM);
        std::vector<uint8_t> after;
        const bool read = status == 0 && read_bytes(temp, &after);
        unlink(temp);
        if (status != 0) {
            std::fprintf(stderr, "vtxtool: %s\n", error_text());
            return 1;
        }
        if (!read) return 1;
        if (before == after) {
            std::printf("identical (%zu bytes)\n", after.size());
            return 0;
        }
        size_t i = 0;
        while (i < before.size() && i < after.size() && before[i] == after[i])
            ++i;
        std::printf("differs at offset %zu (%zu bytes read, %zu written)\n", i, before.size(),
                    after.size());
        return 1;
    }
    if (command == "recompute") {
        if (!load(path)) return 1;
        int block = 1;
        for (vtx_operation* op = vtx_op_lists[VTX_LIST_PROGRAM].next_operation;
             !vtx_is_sentinel(op); op = op->next_operation, ++block)
            std::printf("%04d %-20s start %.4f %.4f %.4f  end %.4f %.4f %.4f\n", block,
                        vm_op_names[50 + op->operation_type].c_str(), op->start[0], op->start[1],
                        op->start[2], op->end[0], op->end[1], op->end[2]);
        return 0;
    }
    if (command == "check") {
        if (!load(path)) return 1;
        if (vtx_check_program(VTX_LIST_PROGRAM)) {
            std::printf("ok: %d operations\n", vtx_list_count(VTX_LIST_PROGRAM));
            return 0;
        }
        std::printf("block %d row %d: %s\n", vtx_checked_block, vtx_last_error_row,
                    vtx_last_error_text);
        return 1;
    }
    if (command == "post") {
        messages_to_stderr();
        if (!load(path)) return 1;
        // The post writes under a temporary name beside its output and
        // renames it at the end: the named file, or a file in a private
        // directory that standard output then receives.
        std::string out = post_with_out ? control_path(argv[arg + 2]) : std::string();
        char dir[] = "/tmp/vtxtool_post_XXXXXX";
        if (!post_with_out) {
            if (!mkdtemp(dir)) {
                std::perror("vtxtool");
                return 1;
            }
            out = std::string(dir) + "/posted.cnc";
        }
        // The private directory is the host's own, outside any control root:
        // the file layer takes the file system's root for this post.
        const char* env = std::getenv("ZPH10_ROOT");
        const std::string control_root = env ? env : "";
        if (!post_with_out) setenv("ZPH10_ROOT", "/", 1);
        const int status = vtx_check_and_post(out.c_str());
        if (!post_with_out) setenv("ZPH10_ROOT", control_root.c_str(), 1);
        std::vector<uint8_t> text;
        bool read = true;
        if (!post_with_out) {
            read = status != 0 || read_bytes(out, &text);
            std::remove(out.c_str());
            rmdir(dir);
        }
        if (!read) return 1;
        if (status != 0) {
            std::fprintf(stderr, "status %d: %s\n", status, vtx_post_error_msg);
            return 1;
        }
        report_to_stdout();
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fputs(USAGE, stderr);
    return 2;
}

// vtxtool: looks into conversational program files without the screens.
//   vtxtool dump FILE        header, version, checksum, every operation with
//                            its record fields and parameter block
//   vtxtool roundtrip FILE   loads and writes again; says whether the bytes
//                            are identical (exit 1 when not)
//   vtxtool recompute FILE   start and end point of every block
//   vtxtool check FILE       checks every operation; the first failure and
//                            its block (exit 1)
//   vtxtool post FILE        posts the program and prints the G-code; the
//                            post error and its status on failure (exit 1)
// --mm before the command reads and checks as on a millimetre machine.
// --language FILE before the command translates the messages with FILE; by
// default the language file of the control's home under ZPH10_ROOT is used
// when there is one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/setup/setup_files.h"
#include "zph10/toolpath/vtx_post.h"
#include "zph10/vantorix/vm_current.h"
#include "zph10/vantorix/vm_op_names.h"
#include "zph10/vantorix/vtx_fio.h"
#include "zph10/vantorix/vtx_ops.h"

namespace {

const char* const USAGE =
    "usage: vtxtool [--mm] [--language FILE] dump|roundtrip|recompute|check|post FILE\n";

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
    return get_translated_msg(vtx_error_text, "vtxtool");
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool load(const std::string& path) {
    vm_init_setup_values();
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    if (path.size() >= sizeof vtx_program_path) {
        std::fprintf(stderr, "vtxtool: path longer than %d characters\n", VTX_PATH_SIZE - 1);
        return false;
    }
    vtx_load_program(VTX_LIST_PROGRAM, 0x7FFFFFFF);
    if (vtx_error_text[0]) {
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
    // Paths are the host's own: the drive root is the file system's root.
    const bool own_root = std::getenv("ZPH10_ROOT") != nullptr;
    if (!own_root) setenv("ZPH10_ROOT", "/", 1);
    control_info.default_units_of_measure = 20;
    if (arg < argc && std::strcmp(argv[arg], "--mm") == 0) {
        control_info.default_units_of_measure = 21;
        ++arg;
    }
    std::string language;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--language") == 0) {
        language = argv[arg + 1];
        arg += 2;
    } else if (const char* root = std::getenv("ZPH10_ROOT"); own_root && root && *root) {
        const std::string home = std::string(root) + "/c/zph10/language.msg";
        if (access(home.c_str(), R_OK) == 0) language = home;
    }
    if (!language.empty() && !load_language(language)) {
        std::fprintf(stderr, "vtxtool: cannot read the language file %s\n", language.c_str());
        return 2;
    }
    if (argc - arg != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = argv[arg], path = argv[arg + 1];
    vtx_lists_init();
    vm_init_op_names();
    if (command == "dump") {
        dump_head(read_bytes(path));
        if (!load(path)) return 1;
        dump_ops();
        return 0;
    }
    if (command == "roundtrip") {
        const std::vector<uint8_t> before = read_bytes(path);
        if (!load(path)) return 1;
        char temp[] = "/tmp/vtxtool_XXXXXX";
        const int fd = mkstemp(temp);
        if (fd < 0) return 1;
        close(fd);
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", temp);
        const int status = vtx_save_program(VTX_LIST_PROGRAM);
        const std::vector<uint8_t> after = read_bytes(temp);
        unlink(temp);
        if (status != 0) {
            std::fprintf(stderr, "vtxtool: %s\n", error_text());
            return 1;
        }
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
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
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
        vm_init_setup_values();
        if (vtx_check_program(VTX_LIST_PROGRAM)) {
            std::printf("ok: %d operations\n", vtx_list_count(VTX_LIST_PROGRAM));
            return 0;
        }
        std::printf("block %d row %d: %s\n", vtx_checked_block, vtx_last_error_row,
                    vtx_last_error_text);
        return 1;
    }
    if (command == "post") {
        if (!load(path)) return 1;
        vm_init_setup_values();
        char temp[] = "/tmp/vtxtool_post_XXXXXX";
        const int fd = mkstemp(temp);
        if (fd < 0) return 1;
        close(fd);
        const int status = vtx_post_to_file(temp);
        if (status != 0) {
            std::remove(temp);
            std::printf("status %d: %s\n", status, vtx_post_error_msg);
            return 1;
        }
        const std::vector<uint8_t> text = read_bytes(temp);
        std::remove(temp);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::fputs(USAGE, stderr);
    return 2;
}

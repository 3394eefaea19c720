/*
 * Reads and writes programs as binary files: a header text, a version ended by 0x1A, a checksum,
 * then one record per operation followed by its parameter block. Saving always writes the current
 * layout, while loading accepts older versions and converts each block as it is read. Both work on
 * the circular lists in vtx_op_lists and leave their message in vtx_error_text, which is the only
 * sign of failure a load gives. The rest keeps a backup of the program with the path it came from,
 * and finds the program that belongs to a job file.
 */
#include "zph10/vantorix/program_file.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/older_versions.h"
#include "zph10/vantorix/operation_recompute.h"

char vtx_program_path[VTX_PATH_SIZE] = "";
char vtx_error_text[VTX_ERROR_TEXT_SIZE] = "";
// A negative value turns the limit off; otherwise it is the number of bytes one save may write
// before write_bytes fails.
long vtx_fio_fail_after_bytes = -1;

static_assert(VTX_HEADER_TEXT_SIZE == 25);

namespace {

// Files with a higher version are refused, since the conversion only runs from older layouts to
// the present one.
constexpr double NEWEST_VERSION = 83.0;

void set_error(const char* text) {
    std::snprintf(vtx_error_text, sizeof vtx_error_text, "%s", tr(text));
}

struct crc_table {
    uint32_t t[256];
};

// Each entry is the remainder left by one byte fed in from the top bit down. For i = 1 the set bit
// reaches the top on the eighth step, so entry 1 is 0x1021; for i = 2 it gets there one step
// earlier and is shifted once more, giving 0x2042. Stored checksums depend on these values.
crc_table make_table() {
    crc_table table;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24, r = 0;
        for (int k = 0; k < 8; ++k) {
            r = ((c ^ r) & 0x80000000u) ? (r << 1) ^ 0x1021u : r << 1;
            c <<= 1;
        }
        table.t[i] = r;
    }
    return table;
}

// The writer's output with the test hook that makes the disk run full.
long g_written = 0;
bool write_bytes(FILE* f, const uint8_t* data, size_t size) {
    if (vtx_fio_fail_after_bytes >= 0 && g_written + long(size) > vtx_fio_fail_after_bytes) {
        // errno is set as a full disk would set it, so save_list_to reports the simulated failure
        // with the same message.
        errno = ENOSPC;
        return false;
    }
    g_written += long(size);
    return std::fwrite(data, 1, size, f) == size;
}

// The position is put back before returning, because the loader asks for the size in the middle of
// reading.
long file_size(FILE* f) {
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size;
}

// Block references must name blocks of the program (0 stands for a range
// the editor cleared); anything else comes from a damaged file.
bool references_inside(int list) {
    const int count = vtx_list_count(list);
    for (vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation) {
        int first, last;
        // Operations without block references are skipped; only those that have them are held to
        // the range 0 to count.
        if (!vtx_op_block_refs(op, &first, &last)) continue;
        if (first < 0 || last < 0 || first > count || last > count) return false;
    }
    return true;
}

// Writes the list to an open file; false on a failed write.
bool write_program(FILE* f, int list) {
    // The count starts again for each save, so the limit applies to one file. With a limit of 30,
    // the 28 bytes of the head pass and the 4 checksum bytes after them fail.
    g_written = 0;
    uint8_t head[VTX_HEADER_TEXT_SIZE + 3];
    std::memcpy(head, VTX_HEADER_TEXT, VTX_HEADER_TEXT_SIZE);
    std::memcpy(head + VTX_HEADER_TEXT_SIZE, VTX_FILE_VERSION, 2);
    head[VTX_HEADER_TEXT_SIZE + 2] = 0x1A;
    if (!write_bytes(f, head, sizeof head)) return false;
    // The checksum stands before the data it covers, so its place is held with four bytes and
    // filled in once all records are written.
    const long checksum_at = std::ftell(f);
    const uint8_t placeholder[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (!write_bytes(f, placeholder, 4)) return false;
    // Only the records and parameter blocks enter the checksum, in file order. The start value
    // must match the loader's.
    uint32_t crc = 0xFFFFFFFFu;
    for (vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation) {
        uint8_t image[VTX_RECORD_SIZE];
        vtx_write_record_image(op, image);
        if (!write_bytes(f, image, sizeof image)) return false;
        crc = vtx_crc32_1021(image, sizeof image, crc);
        const int size = vtx_block_size(op->operation_type);
        if (size > 0 && op->operation_parameters) {
            if (!write_bytes(f, op->operation_parameters, size_t(size))) return false;
            crc = vtx_crc32_1021(op->operation_parameters, size_t(size), crc);
        }
    }
    uint8_t stored[4];
    // Low byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        stored[i] = uint8_t(crc >> (8 * i));
    if (std::fseek(f, checksum_at, SEEK_SET) != 0) return false;
    // The flush brings out a write error still hidden in the stream's buffer, while it can still
    // make the save fail.
    return write_bytes(f, stored, 4) && std::fflush(f) == 0;
}

// Returns 0, or -1 for an empty list, -2 when the file cannot be opened and -3 when writing fails.
int save_list_to(int list, const char* path) {
    vtx_error_text[0] = 0;
    if (vtx_list_is_empty(list)) {
        set_error("No program to save");
        return -1;
    }
    // The one writer keeps the previous program when any part of the save fails.
    safe_write_struct w;
    FILE* f = safe_write_open(&w, path);
    if (!f) {
        set_error("Error occurred while opening file");
        return -2;
    }
    // Recomputed before writing, so that the records hold up-to-date values. This changes the list
    // even if the write then fails.
    vm_op_recompute(vtx_op_lists[list].next_operation, 1);
    bool ok = write_program(f, list);
    // errno is taken at once, since safe_write_finish may change it. Finish is called after a
    // failed write too, with ok false, and its own error counts only if the writing had succeeded.
    int error = ok ? 0 : errno;
    if (safe_write_finish(&w, ok) != 0) {
        if (ok) error = errno;
        ok = false;
    }
    if (!ok) {
        set_error(error == ENOSPC ? "@DISK_FULL" : "Error occurred while writing to file");
        return -3;
    }
    return 0;
}

// The list is emptied before the file is opened, so a failed load leaves it empty and never half
// filled. Nothing is returned; callers look for text in vtx_error_text.
void load_list_from(int list, int max_operations, const char* path) {
    vtx_error_text[0] = 0;
    vtx_list_clear(list);
    FILE* f = osi_fopen(path, "rb");
    if (!f) {
        set_error("Error occurred while opening file");
        return;
    }
    // A null text keeps the message already set by vtx_read_operation, which knows the exact
    // cause.
    auto fail = [&](const char* text) {
        if (text) set_error(text);
        std::fclose(f);
        vtx_list_clear(list);
    };
    char head[VTX_HEADER_TEXT_SIZE];
    if (std::fread(head, 1, sizeof head, f) != sizeof head ||
        (std::memcmp(head, VTX_HEADER_TEXT, VTX_HEADER_TEXT_SIZE) != 0 &&
         std::memcmp(head, VTX_OLD_HEADER_TEXT, VTX_HEADER_TEXT_SIZE) != 0))
        return fail("Program damaged");
    // The version: digits and points, '=' skipped, ended by 0x1A.
    char version[20] = {};
    int n = 0;
    int c;
    for (;;) {
        c = std::fgetc(f);
        if (c == EOF) return fail("Program damaged");
        if (c == '=') continue;
        if ((c >= '0' && c <= '9') || c == '.') {
            // Nineteen characters leave the last byte of the buffer zero, so strtod finds a
            // terminated string.
            if (n >= 19) return fail("Program damaged");
            version[n++] = char(c);
            continue;
        }
        break;
    }
    if (c != 0x1A) return fail("Program damaged");
    const double v = std::strtod(version, nullptr);
    if (v > NEWEST_VERSION) return fail("Program version is too new");
    // A version with no digits converts to 0 and is refused here.
    if (!(v >= 1.00)) return fail("Program damaged");
    const long size = file_size(f);
    // Files up to 5.00 carry no checksum; their records begin right after the 0x1A.
    if (v > 5.00) {
        uint8_t stored[4];
        if (std::fread(stored, 1, 4, f) != 4) return fail("Program damaged");
        // Each byte is widened before the shift, so the top byte cannot run into the sign bit of
        // an int.
        const uint32_t expected = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 |
                                  uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24;
        const long position = std::ftell(f);
        uint32_t crc = 0xFFFFFFFFu;
        uint8_t buffer[1024];
        size_t got;
        // The checksum covers everything to the end of the file, in chunks of 1024 bytes; carrying
        // crc from one chunk to the next gives the same result as one pass.
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            crc = vtx_crc32_1021(buffer, got, crc);
        if (crc != expected) return fail("Program damaged");
        // Back to the first record. The seek also clears the end-of-file state left by the
        // checksum pass.
        std::fseek(f, position, SEEK_SET);
    }
    vm_reset_master_rates();
    int count = 0;
    // Reaching max_operations ends the load without an error. A header or end block added below is
    // not counted against that limit.
    while (std::ftell(f) < size && count < max_operations) {
        vtx_operation* op = vtx_read_operation(f, version);
        if (!op) return fail(nullptr);
        // The sentinel's previous operation is the last one, so each insert appends and the file
        // order is kept.
        vtx_op_insert_after(op, vtx_op_lists[list].previous_operation);
        ++count;
    }
    if (!references_inside(list)) return fail("Program damaged");
    vtx_operation* first = vtx_op_lists[list].next_operation;
    // An empty list has only its sentinel, so that is tested before the type is looked at. Below,
    // the list holds at least a header and the last operation needs no such test.
    if (vtx_is_sentinel(first) || first->operation_type != VTX_HEADER) {
        vtx_operation* header = vtx_op_alloc(VTX_HEADER);
        if (!header) return fail("@OUT_OF_MEMORY");
        vtx_op_insert_after(header, &vtx_op_lists[list]);
        vm_op_init_params(header);
    }
    vtx_operation* last = vtx_op_lists[list].previous_operation;
    if (last->operation_type != VTX_END_PROGRAM) {
        vtx_operation* end = vtx_op_alloc(VTX_END_PROGRAM);
        if (!end) return fail("@OUT_OF_MEMORY");
        vtx_op_insert_after(end, last);
        vm_op_init_params(end);
    }
    std::fclose(f);
    // Recomputed only after the header and end are in place, from block 1 on, so the whole program
    // is covered.
    vtx_recompute_from_block(list, 1);
}

} // namespace

// Takes one byte at a time through the table, which is built on the first call. Passing the last
// result back as value continues the sum, so the split into pieces makes no difference, and a
// length of zero returns value unchanged. From value 0, a byte of 1 gives 0x1021.
uint32_t vtx_crc32_1021(const uint8_t* bytes, size_t length, uint32_t value) {
    static const crc_table table = make_table();
    for (size_t i = 0; i < length; ++i)
        value = table.t[(bytes[i] ^ (value >> 24)) & 0xFF] ^ (value << 24);
    return value;
}

// Reads the block in the size the file's version used and has it converted to the present layout.
// Returns 0 with the block owned by op, or -1 with op's pointer untouched and the message set.
int vtx_read_parameters(FILE* file, vtx_operation* op, const char* version) {
    const int size = vtx_block_size(op->operation_type);
    if (size <= 0) return 0;
    const double v = std::strtod(version, nullptr);
    // Zero-filled before conversion, so a field the conversion does not set reads as zero.
    auto* fresh = static_cast<uint8_t*>(std::calloc(1, size_t(size)));
    if (!fresh) {
        set_error("Out of memory");
        return -1;
    }
    // A size of zero means that version stored nothing for the type: no bytes are read, but the
    // conversion still runs and supplies the block.
    const int old_size = vtx_file_parm_size(op->operation_type, v);
    uint8_t* old_block = nullptr;
    if (old_size > 0) {
        old_block = static_cast<uint8_t*>(std::malloc(size_t(old_size)));
        if (!old_block) {
            std::free(fresh);
            set_error("Out of memory");
            return -1;
        }
        if (std::fread(old_block, 1, size_t(old_size), file) != size_t(old_size)) {
            std::free(old_block);
            std::free(fresh);
            set_error("Read error");
            return -1;
        }
    }
    uint8_t* kept = vtx_convert_parameters(op, version, v, old_block, old_size, fresh);
    std::free(old_block);
    if (!kept) {
        std::free(fresh);
        set_error("Program damaged");
        return -1;
    }
    op->operation_parameters = kept;
    return 0;
}

// Gives the caller a new operation outside every list, or null with vtx_error_text set. The file
// is left just after the record and its parameters, ready for the next call.
vtx_operation* vtx_read_operation(FILE* file, const char* version) {
    const double v = std::strtod(version, nullptr);
    // Zeroed so that the part beyond a short record reads as zeros when the image is unpacked.
    uint8_t image[VTX_RECORD_SIZE] = {};
    // Records from before version 10.00 are 61 bytes long; a wrong length here would put every
    // later read out of step.
    const size_t record = v >= 10.00 ? VTX_RECORD_SIZE : 61;
    if (std::fread(image, 1, record, file) != record) {
        set_error("Read error");
        return nullptr;
    }
    auto* op = static_cast<vtx_operation*>(std::calloc(1, sizeof(vtx_operation)));
    if (!op) {
        set_error("Out of memory");
        return nullptr;
    }
    if (record == VTX_RECORD_SIZE) {
        vtx_read_record_image(image, op);
    } else {
        // The short record: type, start and end; the rest is dropped.
        vtx_operation full{};
        vtx_read_record_image(image, &full);
        op->operation_type = full.operation_type;
        for (int i = 0; i < 3; ++i) {
            op->start[i] = full.start[i];
            op->end[i] = full.end[i];
        }
    }
    // Linked to itself until it is inserted, so its links never hold pointers taken from the file.
    op->previous_operation = op->next_operation = op;
    op->operation_parameters = nullptr;
    int t = op->operation_type;
    // Type 22 was a Coolant Off without parameters before 80.00; from then
    // on no writer stores it, and a record of it is damage.
    if (t == VTX_LEGACY_COOLANT_OFF && v < 80.00) {
        op->operation_type = VTX_COOLANT;
        op->operation_parameters = static_cast<uint8_t*>(std::calloc(1, 4));
        if (!op->operation_parameters) {
            std::free(op);
            set_error("Out of memory");
            return nullptr;
        }
        // The old type becomes a coolant operation with 9 in its first byte. It returns early
        // because the file holds no parameters for it to read.
        op->operation_parameters[0] = 9;
        return op;
    }
    // The range is tested first, so vtx_type_in_use is asked only about types below the count.
    if (t >= VTX_TYPE_COUNT || !vtx_type_in_use(t)) {
        std::free(op);
        set_error("Program damaged");
        return nullptr;
    }
    // Freeing op alone is enough, because a failed vtx_read_parameters has attached no block.
    if (vtx_read_parameters(file, op, version) != 0) {
        std::free(op);
        return nullptr;
    }
    return op;
}

void vtx_load_program(int list, int max_operations) {
    load_list_from(list, max_operations, vtx_program_path);
}

void vtx_load_program_from(int list, int max_operations, const char* path) {
    load_list_from(list, max_operations, path);
}

int vtx_save_program(int list) {
    return save_list_to(list, vtx_program_path);
}

namespace {
// The directory and name are joined as they stand, so vantorix_path must end with its separator.
std::string backup_path() {
    return std::string(vantorix_path) + "$BACKUP$.VBK";
}
// The program the backup was made of: its path on one line.
std::string backup_name_path() {
    return std::string(vantorix_path) + "$BACKUP$.NAM";
}
// An empty string stands for no record, an unreadable one, or a path too long to hold.
std::string recorded_program() {
    std::string name;
    if (FILE* f = osi_fopen(backup_name_path().c_str(), "rb")) {
        // Two bytes over the path size leave room for the longest path with a carriage return, a
        // newline and the terminator.
        char line[VTX_PATH_SIZE + 2];
        if (std::fgets(line, sizeof line, f)) {
            name = line;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
        }
        osi_fclose(f);
    }
    return name.size() < VTX_PATH_SIZE ? name : std::string();
}
} // namespace

int vtx_backup_save() {
    vtx_error_text[0] = 0;
    // The name is recorded before the backup is made. A backup of another
    // program goes first, so that a kill in between never leaves one
    // program's operations under another program's name.
    const std::string program = vtx_program_path;
    // When the same program is saved again, the name on disk is already right and the old backup
    // stays until the new one replaces it.
    if (recorded_program() != program) {
        osi_remove(backup_path().c_str());
        const std::string line = program + "\n";
        if (safe_write_file(backup_name_path().c_str(), line.data(), line.size()) != 0) {
            set_error(errno == ENOSPC ? "@DISK_FULL" : "Error occurred while writing to file");
            return -3;
        }
    }
    const int status = save_list_to(VTX_LIST_PROGRAM, backup_path().c_str());
    if (!vtx_list_is_empty(VTX_LIST_PROGRAM))
        vm_op_recompute(vtx_op_lists[VTX_LIST_PROGRAM].next_operation, 1);
    return status;
}

// Replaces the program list and leaves vtx_program_path alone; the path the backup came from is
// available through vtx_backup_program. On failure the list is empty.
int vtx_backup_restore() {
    load_list_from(VTX_LIST_PROGRAM, INT_MAX, backup_path().c_str());
    if (vtx_error_text[0]) return -1;
    vm_op_recompute(vtx_op_lists[VTX_LIST_PROGRAM].next_operation, 1);
    return 0;
}

void vtx_backup_delete() {
    // The backup goes first: a name left without one is harmless, as vtx_backup_program ignores it
    // when no backup exists.
    osi_remove(backup_path().c_str());
    osi_remove(backup_name_path().c_str());
}

bool vtx_backup_exists() {
    return osi_access(backup_path().c_str(), 0) == 0;
}

std::string vtx_backup_program() {
    if (!vtx_backup_exists()) return "";
    return recorded_program();
}

// Sets vtx_program_path from a job's path. A .vtx job is the program itself; a .cnc job names it
// in a VTX_PATH line or, failing that, shares its name; another extension leaves the path as it
// was.
void vtx_program_from_job(const char* job_path) {
    const std::string job = job_path ? job_path : "";
    const size_t dot = job.find_last_of('.');
    const size_t slash = job.find_last_of("\\/");
    // A dot before the last separator belongs to a directory, so a name such as "a.b/part" has no
    // extension.
    const std::string ext =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? ""
                                                                                  : job.substr(dot);
    if (strcasecmp(ext.c_str(), ".vtx") == 0) {
        if (job.size() < sizeof vtx_program_path)
            std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", job.c_str());
        return;
    }
    if (strcasecmp(ext.c_str(), ".cnc") != 0) return;
    // Cleared first, so a job that leads to no usable program leaves an empty path and not the
    // previous one.
    vtx_program_path[0] = 0;
    if (FILE* f = osi_fopen(job.c_str(), "r")) {
        char line[1024];
        bool found = false;
        for (int i = 0; i < 10 && !found && std::fgets(line, sizeof line, f); ++i) {
            // The search runs on an upper-case copy of the same length, so its offset also fits
            // the original line, from which the path is taken with its case intact.
            std::string upper(line);
            for (char& ch : upper)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            const size_t key = upper.find("VTX_PATH");
            if (key == std::string::npos) continue;
            // Set as soon as the key is seen. A line without '=' or with an unusable word then
            // ends the search with an empty path, instead of falling back on the job's name.
            found = true;
            const char* eq = std::strchr(line + key, '=');
            if (!eq) break;
            // The first word after '='; a word longer than the path field
            // names no program we could hold.
            const char* p = eq + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            size_t len = 0;
            while (p[len] && !std::isspace(static_cast<unsigned char>(p[len])))
                ++len;
            if (len > 0 && len < sizeof vtx_program_path) {
                const std::string word = osi_dos_path_str(std::string(p, len));
                if (word.size() < sizeof vtx_program_path)
                    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", word.c_str());
            }
        }
        std::fclose(f);
        if (found) return;
    }
    // The part between the last separator and the dot: for "jobs/part1.cnc" the separator is at 4
    // and the dot at 10, so five characters from 5 give "part1".
    const std::string name =
        job.substr(slash == std::string::npos ? 0 : slash + 1,
                   dot == std::string::npos ? std::string::npos
                                            : dot - (slash == std::string::npos ? 0 : slash + 1));
    // The 4 is the length of ".vtx", and the >= keeps a byte for the terminator.
    if (std::strlen(vantorix_path) + name.size() + 4 >= VTX_PATH_SIZE) return;
    std::string path = std::string(vantorix_path) + name + ".vtx";
    // The upper-case extension is tried only when the lower-case file is absent. If neither
    // exists, the lower-case path is kept.
    if (osi_access(path.c_str(), 0) != 0) {
        const std::string upper = std::string(vantorix_path) + name + ".VTX";
        if (osi_access(upper.c_str(), 0) == 0) path = upper;
    }
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
}

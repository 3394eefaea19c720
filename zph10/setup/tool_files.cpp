/*
 * Loads and saves the mill tool library and the offset library, and loads the lathe tool table,
 * all from little-endian files with a 40-byte header. The data lives in the global tool_library
 * and lathe_tools, which alloc_tool_tables must create before a mill file is loaded or saved. A
 * mill load sets defaults, checks the header version, reads the records over them and restores the
 * defaults on failure. load_tool_libraries then writes defaults to disk if writing back is
 * allowed. The lathe path is similar but writes no file.
 */
#include "zph10/setup/tool_files.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

tool_library_t* tool_library = nullptr;
lathe_tool_table_t* lathe_tools = nullptr;
// load_lathe_tool_file sets this to 0 once its records are in place; the mill loaders leave it
// alone.
int tool_library_kind = 1;

namespace {

// Any value other than TOOL_CONTROL_LIBRARY counts as the offsets, the same two-way choice that
// loading, saving and apply_defaults make.
const char* ext_of(int control_type) {
    return control_type == TOOL_CONTROL_LIBRARY ? "tl" : "ol";
}

// The tool files are named by their kind, not by the file set.
std::string mill_name_of(int control_type) {
    return std::string("zph10m.") + ext_of(control_type);
}

void report_pair(int kind, const char* first_key, const char* second_key) {
    // The two translations are joined with nothing between them, so any space has to be part of
    // the texts.
    std::string text = std::string(tr(first_key)) + tr(second_key);
    setup_report(kind, text.c_str());
}

void apply_defaults(int control_type) {
    if (control_type == TOOL_CONTROL_LIBRARY)
        tool_defaults(control_type);
    else
        offset_defaults(control_type);
}

// The callers treat the two failures differently: HEADER_TOO_OLD has already been reported to the
// operator, while HEADER_BAD is only printed and leaves the report to them.
enum header_result { HEADER_OK, HEADER_BAD, HEADER_TOO_OLD };

// Mill libraries older than 4.0 and lathe tool files older than 5.11 are
// too old to read.
constexpr double MILL_MINIMUM_VERSION = 3.995;
constexpr double LATHE_MINIMUM_VERSION = 5.11;

// Reads and checks a library header; a bad one is printed, one below the
// minimum version is reported with the advice to convert it.
int read_library_header(FILE* f, char* header, double* v, double minimum) {
    // Only SETUP_HEADER_SIZE bytes are read. The callers pass a zeroed buffer one byte longer, so
    // the text is terminated even when the header fills it.
    if (std::fread(header, 1, SETUP_HEADER_SIZE, f) != SETUP_HEADER_SIZE) {
        std::printf("Bad library header\n");
        return HEADER_BAD;
    }
    if ((*v = parse_header_version(header)) < 0) {
        std::printf("bad library version\n");
        return HEADER_BAD;
    }
    if (version_below(*v, minimum)) {
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_CONVERT", "@ERR_TOOL_LIB_OLD");
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr("@MSG_RUN_CONVERT"));
        return HEADER_TOO_OLD;
    }
    return HEADER_OK;
}

// Only reports; putting the defaults back into the tables is left to the caller.
void report_read_failure(const char* what_key) {
    std::printf("misc read problem\n");
    report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_READ", what_key);
    setup_report(SETUP_REPORT_STATUS, tr("@USING_DEFAULTS_MESSAGE"));
}

// Reads the records after the header; false on a short read.
bool read_tool_records(FILE* f, double v) {
    // All 201 * 40 = 8040 bytes are read before the first record is decoded, so a short file
    // leaves the table as it was.
    std::vector<uint8_t> buf(TOOL_COUNT * TOOL_RECORD_SIZE);
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
        std::printf("bad mill tool library\n");
        return false;
    }
    for (int i = 0; i < TOOL_COUNT; ++i) {
        tool_record_t& t = tool_library->tools[i];
        decode_tool_record(buf.data() + size_t(i) * TOOL_RECORD_SIZE, t);
        // The limit lies between 8.09 and 8.10: a file of version 8.09 has its bin words replaced,
        // one of 8.10 keeps them.
        if (version_below(v, 8.0995)) {
            t.atc_bin = -1;
            t.atc_putback_bin = 0;
        }
    }
    return true;
}

bool read_offset_records(FILE* f) {
    // The file starts with tool 1, so entry 0 is not touched. Values are stored as they arrive, so
    // a failure at tool 200 leaves 199 pairs already changed and the caller must restore the
    // defaults.
    for (int tool = 1; tool < TOOL_COUNT; ++tool) {
        uint8_t b[4];
        if (std::fread(b, 1, 4, f) != 4) {
            std::printf("bad length offset at #%d\n", tool);
            return false;
        }
        tool_library->length_offsets[tool] = le::get_f32(b, 0);
        if (std::fread(b, 1, 4, f) != 4) {
            std::printf("bad diameter offset at #%d\n", tool);
            return false;
        }
        tool_library->diameter_offsets[tool] = le::get_f32(b, 0);
    }
    return true;
}

int save_tool_file(int control_type, const char* dir) {
    // A save before alloc_tool_tables stops here in builds with asserts; that function is what
    // sets tool_type to 1.
    assert(tool_library && tool_library->sett_struct_ptr.tool_type != 0);
    bool tools = control_type == TOOL_CONTROL_LIBRARY;
    std::vector<uint8_t> image(tools ? TOOL_FILE_SIZE : OFFSET_FILE_SIZE, 0);
    // The three characters after the text are CR, LF and the DOS end-of-file mark, 0x1A. The rest
    // of the header stays zero from the image's initial fill.
    setup_print_header(image.data(), SETUP_HEADER_SIZE,
                       tools ? "ZPH10 v. %s tool file%c%c%c" : "ZPH10 v. %s offset file%c%c%c",
                       ZPH_VERSION_TEXT, 13, 10, 26);
    tool_descriptor_t& d = tool_library->sett_struct_ptr;
    // The header kept in memory is brought into line with the new file before the write, whatever
    // the outcome of that write.
    std::memcpy(tools ? d.tool_header : d.offset_header, image.data(), SETUP_HEADER_SIZE);
    if (tools) {
        for (int i = 0; i < TOOL_COUNT; ++i)
            encode_tool_record(tool_library->tools[i],
                               image.data() + SETUP_HEADER_SIZE + size_t(i) * TOOL_RECORD_SIZE);
    } else {
        for (int tool = 1; tool < TOOL_COUNT; ++tool) {
            // Tool 1 lands at byte 40 and tool 200 at 40 + 199 * 8 = 1632, which ends the file at
            // 1640. The tool - 1 mirrors the loop in read_offset_records, and the two must change
            // together.
            size_t off = SETUP_HEADER_SIZE + size_t(tool - 1) * 8;
            le::put_f32(image.data(), off, tool_library->length_offsets[tool]);
            le::put_f32(image.data(), off + 4, tool_library->diameter_offsets[tool]);
        }
    }
    // The image is complete before the file is touched, so the file is written in a single call
    // and the status covers all of it.
    int status = setup_replace_file(dir, mill_name_of(control_type), image.data(), image.size());
    const char* what = tools ? "@ERR_SAVE_TOOL_LIB" : "@ERR_SAVE_OFFSET_LIB";
    if (status == SETUP_WRITE_OPEN_ERROR)
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_OPEN", what);
    else if (status != SETUP_WRITE_OK)
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_WRITE", what);
    return status == SETUP_WRITE_OK ? 1 : 0;
}

// Ends the program, and [[noreturn]] tells the compiler so; the allocators can therefore use their
// pointers afterwards without another check.
[[noreturn]] void out_of_tool_memory() {
    std::printf("Out of memory initializing SETT\n");
    std::exit(63);
}

void allocate_lathe_table() {
    // The parentheses zero the new table. A table that already exists is kept with its contents,
    // so repeated calls are harmless.
    if (!lathe_tools) lathe_tools = new (std::nothrow) lathe_tool_table_t();
    if (!lathe_tools) out_of_tool_memory();
}

// Lathe tool records of files older than 8.2095 are 74 bytes long.
bool read_lathe_records(FILE* f, double v) {
    bool old = version_below(v, 8.2095);
    size_t size = old ? OLD_LATHE_RECORD_SIZE : LATHE_RECORD_SIZE;
    std::vector<uint8_t> buf(size * LATHE_TOOLS);
    // The whole block is read first, so a short file returns false with lathe_tools unchanged.
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) return false;
    for (int i = 0; i < LATHE_TOOLS; ++i) {
        uint8_t* r = lathe_tools->records[i];
        std::memcpy(r, buf.data() + size_t(i) * size, size);
        if (old) {
            // An old record fills bytes 0 to 73. Bytes 74 to 85 are cleared, as they may hold data
            // from an earlier load, and then the last word, at 84, is set to 1; newer files keep
            // the word they bring.
            std::memset(r + OLD_LATHE_RECORD_SIZE, 0, LATHE_RECORD_SIZE - OLD_LATHE_RECORD_SIZE);
            le::put_i16(r, LATHE_RECORD_SIZE - 2, 1);
        }
    }
    return true;
}

// Edits the raw records in place, so it must run after read_lathe_records. P1 is rounded down
// before the odd test, so 3.7 counts as 3, and without machine_info it counts as even.
void lathe_version_steps(double v) {
    // Before 8.1095 the tool word at byte 48 followed the machine's P1.
    bool odd_p1 = machine_info && parm_int(std::floor(machine_info->p[1])) % 2 != 0;
    for (int i = 0; i < LATHE_TOOLS; ++i) {
        uint8_t* r = lathe_tools->records[i];
        int16_t type = le::get_i16(r, 46);
        // Types -1, 3, 4 and 5 are kept and any other becomes 5; a 9 in the file, for example,
        // loads as 5.
        if (type != 5 && type != -1 && type != 3 && type != 4) le::put_i16(r, 46, 5);
        // A zero number is replaced by the record's index, so record 2 gets 2. Record 0 stays at
        // 0.
        if (le::get_i16(r, 38) == 0) le::put_i16(r, 38, int16_t(i));
        if (version_below(v, 8.1095)) le::put_i16(r, 48, odd_p1 ? 1 : 0);
        // The text takes 20 bytes from byte 54. Ending it at byte 73 keeps a reader from running
        // on into the words behind it when the file has no terminator.
        r[54 + 19] = 0;
    }
}

} // namespace

void alloc_tool_tables() {
    if (!tool_library) {
        tool_library = new (std::nothrow) tool_library_t();
        if (!tool_library) out_of_tool_memory();
        // save_tool_file asserts that this is not 0, so it is set as soon as the library exists.
        tool_library->sett_struct_ptr.tool_type = 1;
    }
    allocate_lathe_table();
}

void lathe_tool_defaults() {
    allocate_lathe_table();
    // Clears all the records at once. Zero is the default for the lathe table, unlike the mill
    // tools, whose defaults are set field by field.
    std::memset(lathe_tools, 0, sizeof *lathe_tools);
}

int load_lathe_tool_file(const char* dir) {
    alloc_tool_tables();
    bool legacy = false; // listed as it is: nothing here writes the lathe file
    FILE* f = setup_open_named_for_load(dir, "ttl", "zph10t.ttl", &legacy);
    // Returns before the table is cleared, so records from an earlier load stay when there is no
    // file.
    if (!f) return LATHE_ABSENT;
    lathe_tool_defaults();
    char header[SETUP_HEADER_SIZE + 1] = {};
    double v = -1.0;
    int h = read_library_header(f, header, &v, LATHE_MINIMUM_VERSION);
    bool ok = h == HEADER_OK;
    if (ok) {
        // The lathe header goes into the same field as the mill tool header, so it holds whichever
        // was stored last.
        std::memcpy(tool_library->sett_struct_ptr.tool_header, header, SETUP_HEADER_SIZE);
        ok = read_lathe_records(f, v);
        if (ok) lathe_version_steps(v);
    }
    std::fflush(stdout);
    osi_fclose(f);
    if (!ok) {
        // A file that is too old was already reported by read_library_header; a second message
        // here would repeat the failure.
        if (h != HEADER_TOO_OLD) report_read_failure("@ERR_LOAD_TOOL_LIB");
        lathe_tool_defaults();
        return LATHE_FAILED;
    }
    // Reached only after the header and all the records were accepted, so a failed load leaves the
    // kind unchanged.
    tool_library_kind = 0;
    return LATHE_LOADED;
}

// Lays out one 40-byte record: numbers up to byte 19, then 20 bytes of text. decode_tool_record
// uses the same offsets, and a change to one without the other breaks the round trip.
void encode_tool_record(const tool_record_t& t, uint8_t* r) {
    le::put_i16(r, 0, t.d_number);
    le::put_i16(r, 2, t.h_number);
    le::put_i16(r, 4, t.coolant);
    le::put_i16(r, 6, t.spindle);
    le::put_i32(r, 8, t.speed);
    le::put_i16(r, 12, t.atc_bin);
    le::put_i16(r, 14, t.atc_putback_bin);
    le::put_i32(r, 16, t.reserved);
    le::put_text(r, 20, t.description, 20);
}

void decode_tool_record(const uint8_t* r, tool_record_t& t) {
    t.d_number = le::get_i16(r, 0);
    t.h_number = le::get_i16(r, 2);
    t.coolant = le::get_i16(r, 4);
    t.spindle = le::get_i16(r, 6);
    t.speed = le::get_i32(r, 8);
    t.atc_bin = le::get_i16(r, 12);
    t.atc_putback_bin = le::get_i16(r, 14);
    t.reserved = le::get_i32(r, 16);
    le::get_bytes(r, 20, t.description, 20);
    // The file may fill all 20 bytes, so the last one is given up for a terminator and at most 19
    // characters survive.
    t.description[19] = 0;
}

void tool_defaults(int control_type) {
    assert(control_type == TOOL_CONTROL_LIBRARY);
    (void)control_type;
    for (int i = 0; i < TOOL_COUNT; ++i) {
        tool_record_t& t = tool_library->tools[i];
        // Starting from an empty record sets the fields not named below, such as speed, to zero,
        // so nothing of an earlier tool remains.
        t = tool_record_t{};
        t.d_number = int16_t(i);
        t.h_number = int16_t(i);
        t.coolant = 9;
        t.spindle = 5;
        t.atc_bin = -1;
        // A default tool has -1 here, whereas a tool read from a file older than 8.0995 gets 0.
        t.atc_putback_bin = -1;
        // The default description is 19 spaces and a terminator, not an empty string.
        std::memset(t.description, ' ', 19);
        t.description[19] = 0;
    }
}

void offset_defaults(int control_type) {
    assert(control_type == TOOL_CONTROL_OFFSETS);
    (void)control_type;
    // Entry 0 is included. Neither the reader nor the writer handles it, so this is where its zero
    // comes from.
    for (int i = 0; i < TOOL_COUNT; ++i)
        tool_library->length_offsets[i] = tool_library->diameter_offsets[i] = 0.0f;
}

// Returns 1 when the records came from the file and 0 when the defaults are in use.
// load_tool_libraries relies on the 0 to decide whether to write a new file.
int load_tool_file(int control_type, const char* dir) {
    bool tools = control_type == TOOL_CONTROL_LIBRARY;
    // Set before the file is opened, so a missing file needs no further work on the table and
    // offset entry 0 has a value even after a good load.
    apply_defaults(control_type);
    bool legacy = false;
    const std::string path =
        setup_load_path(dir, ext_of(control_type), mill_name_of(control_type), &legacy);
    FILE* f = osi_fopen(path.c_str(), "rb");
    int result = 0;
    const size_t full_size = tools ? TOOL_FILE_SIZE : OFFSET_FILE_SIZE;
    if (!f) {
        setup_report_file_fault(path, setup_file_problem_of(path, 0, false));
        // Where nothing may be written the defaults stay in memory only.
        const bool created = setup_load_options.write_back;
        const char* key = tools ? (created ? "@CREATING_TOOL_LIB" : "@NO_TOOL_LIB")
                                : (created ? "@CREATING_OFFSET_LIB" : "@NO_OFFSET_LIB");
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, tr(key));
        setup_report(SETUP_REPORT_STATUS, tr("@USING_DEFAULTS_MESSAGE"));
        return 0;
    }
    char header[SETUP_HEADER_SIZE + 1] = {};
    double v = -1.0;
    int h = read_library_header(f, header, &v, MILL_MINIMUM_VERSION);
    bool ok = h == HEADER_OK;
    if (h == HEADER_TOO_OLD) {
        apply_defaults(control_type);
        setup_report_file_fault(path, SETUP_FILE_OUT_OF_DATE);
    } else {
        if (ok) {
            tool_descriptor_t& d = tool_library->sett_struct_ptr;
            if (tools) {
                // The state and the stored header change as soon as the header is accepted, before
                // it is known whether the records can be read.
                d.tool_library_state = 0;
                std::memcpy(d.tool_header, header, SETUP_HEADER_SIZE);
                ok = read_tool_records(f, v);
            } else {
                d.offset_library_state = 0;
                std::memcpy(d.offset_header, header, SETUP_HEADER_SIZE);
                ok = read_offset_records(f);
            }
        }
        if (ok) {
            result = 1;
        } else {
            report_read_failure(tools ? "@ERR_LOAD_TOOL_LIB" : "@ERR_LOAD_OFFSET_LIB");
            // Needed because read_offset_records may have stored part of the file; without it,
            // values from the file would be mixed with defaults.
            apply_defaults(control_type);
            setup_report_file_fault(path, setup_file_problem_of(path, full_size));
        }
    }
    std::fflush(stdout);
    osi_fclose(f);
    // Sent after a file was opened, whether or not it loaded. The early return for a missing file
    // does not pass here.
    setup_report(SETUP_REPORT_CLEAR, nullptr);
    if (!legacy || !setup_load_options.write_back) return result;
    // The library goes under its current name at once; the legacy file is
    // removed only once that write succeeded.
    if ((tools ? save_tool_library(dir) : save_offset_library(dir)) == 1)
        setup_remove_legacy(dir, ext_of(control_type));
    // The result tells about the load alone; a failed write under the current name does not change
    // it.
    return result;
}

void load_tool_libraries(const char* dir) {
    alloc_tool_tables();
    tool_library->sett_struct_ptr.tool_type = 1;
    // Defaults that replaced a missing or unreadable library are written
    // back only where the loaders may write.
    const bool write = setup_load_options.write_back;
    // The two libraries are handled one by one: a damaged offset file is replaced by defaults
    // while a good tool file beside it stays as it is.
    if (load_tool_file(TOOL_CONTROL_LIBRARY, dir) == 0 && write) save_tool_library(dir);
    if (load_tool_file(TOOL_CONTROL_OFFSETS, dir) == 0 && write) save_offset_library(dir);
}

int save_tool_library(const char* dir) {
    return save_tool_file(TOOL_CONTROL_LIBRARY, dir);
}

int save_offset_library(const char* dir) {
    return save_tool_file(TOOL_CONTROL_OFFSETS, dir);
}

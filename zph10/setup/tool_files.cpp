#include "zph10/setup/tool_files.h"

#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_internal.h"
#include "zph10/setup/setup_report.h"
#include "zph10/shell/os_file.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

tool_library_t* tool_library = nullptr;

namespace {

const char* ext_of(int control_type) {
    return control_type == TOOL_CONTROL_LIBRARY ? "tl" : "ol";
}

void report_pair(int kind, const char* first_key, const char* second_key) {
    std::string text = std::string(SETUP_TR(first_key)) + SETUP_TR(second_key);
    setup_report(kind, text.c_str());
}

void apply_defaults(int control_type) {
    if (control_type == TOOL_CONTROL_LIBRARY)
        tool_defaults(control_type);
    else
        offset_defaults(control_type);
}

// Reads the records after the header; false on a short read.
bool read_tool_records(FILE* f, double v) {
    std::vector<uint8_t> buf(TOOL_COUNT * TOOL_RECORD_SIZE);
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
        std::printf("bad mill tool library\n");
        return false;
    }
    for (int i = 0; i < TOOL_COUNT; ++i) {
        tool_record_t& t = tool_library->tools[i];
        decode_tool_record(buf.data() + size_t(i) * TOOL_RECORD_SIZE, t);
        if (version_below(v, 8.0995)) {
            t.atc_bin = -1;
            t.atc_putback_bin = 0;
        }
    }
    return true;
}

bool read_offset_records(FILE* f) {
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
    assert(tool_library && tool_library->sett_struct_ptr.tool_type != 0);
    bool tools = control_type == TOOL_CONTROL_LIBRARY;
    std::vector<uint8_t> image(tools ? TOOL_FILE_SIZE : OFFSET_FILE_SIZE, 0);
    setup_print_header(image.data(), SETUP_HEADER_SIZE,
                       tools ? "ZPH10 v. %s tool file%c%c%c" : "ZPH10 v. %s offset file%c%c%c",
                       ZPH_VERSION_TEXT, 13, 10, 26);
    tool_descriptor_t& d = tool_library->sett_struct_ptr;
    std::memcpy(tools ? d.tool_header : d.offset_header, image.data(), SETUP_HEADER_SIZE);
    if (tools) {
        for (int i = 0; i < TOOL_COUNT; ++i)
            encode_tool_record(tool_library->tools[i],
                               image.data() + SETUP_HEADER_SIZE + size_t(i) * TOOL_RECORD_SIZE);
    } else {
        for (int tool = 1; tool < TOOL_COUNT; ++tool) {
            size_t off = SETUP_HEADER_SIZE + size_t(tool - 1) * 8;
            le::put_f32(image.data(), off, tool_library->length_offsets[tool]);
            le::put_f32(image.data(), off + 4, tool_library->diameter_offsets[tool]);
        }
    }
    int status =
        setup_replace_file(dir, setup_file_name(ext_of(control_type)), image.data(), image.size());
    const char* what = tools ? "@ERR_SAVE_TOOL_LIB" : "@ERR_SAVE_OFFSET_LIB";
    if (status == SETUP_WRITE_OPEN_ERROR)
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_OPEN", what);
    else if (status != SETUP_WRITE_OK)
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_WRITE", what);
    return status == SETUP_WRITE_OK ? 1 : 0;
}

void allocate_tables() {
    if (tool_library) return;
    tool_library = new (std::nothrow) tool_library_t();
    if (!tool_library) {
        std::printf("Out of memory initializing SETT\n");
        std::exit(63);
    }
}

} // namespace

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
    t.description[19] = 0;
}

void tool_defaults(int control_type) {
    assert(control_type == TOOL_CONTROL_LIBRARY);
    (void)control_type;
    for (int i = 0; i < TOOL_COUNT; ++i) {
        tool_record_t& t = tool_library->tools[i];
        t = tool_record_t{};
        t.d_number = int16_t(i);
        t.h_number = int16_t(i);
        t.coolant = 9;
        t.spindle = 5;
        t.atc_bin = -1;
        t.atc_putback_bin = -1;
        std::memset(t.description, ' ', 19);
        t.description[19] = 0;
    }
}

void offset_defaults(int control_type) {
    assert(control_type == TOOL_CONTROL_OFFSETS);
    (void)control_type;
    for (int i = 0; i < TOOL_COUNT; ++i)
        tool_library->length_offsets[i] = tool_library->diameter_offsets[i] = 0.0f;
}

int load_tool_file(int control_type, const char* dir) {
    bool tools = control_type == TOOL_CONTROL_LIBRARY;
    apply_defaults(control_type);
    bool legacy = false;
    FILE* f = setup_open_for_load(dir, ext_of(control_type), &legacy);
    int result = 0;
    if (!f) {
        setup_report(SETUP_REPORT_SHOW_AND_STATUS,
                     SETUP_TR(tools ? "@CREATING_TOOL_LIB" : "@CREATING_OFFSET_LIB"));
        setup_report(SETUP_REPORT_STATUS, SETUP_TR("@USING_DEFAULTS_MESSAGE"));
        return 0;
    }
    char header[SETUP_HEADER_SIZE + 1] = {};
    bool ok = true;
    double v = -1.0;
    if (std::fread(header, 1, SETUP_HEADER_SIZE, f) != SETUP_HEADER_SIZE) {
        std::printf("Bad library header\n");
        ok = false;
    } else if ((v = parse_header_version(header)) < 0) {
        std::printf("bad library version\n");
        ok = false;
    }
    if (ok && version_below(v, 3.995)) {
        report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_CONVERT", "@ERR_TOOL_LIB_OLD");
        setup_report(SETUP_REPORT_SHOW_AND_STATUS, SETUP_TR("@MSG_RUN_CONVERT"));
        apply_defaults(control_type);
    } else {
        if (ok) {
            tool_descriptor_t& d = tool_library->sett_struct_ptr;
            if (tools) {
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
            std::printf("misc read problem\n");
            report_pair(SETUP_REPORT_SHOW_AND_STATUS, "@ERR_READ",
                        tools ? "@ERR_LOAD_TOOL_LIB" : "@ERR_LOAD_OFFSET_LIB");
            setup_report(SETUP_REPORT_STATUS, SETUP_TR("@USING_DEFAULTS_MESSAGE"));
            apply_defaults(control_type);
        }
    }
    std::fflush(stdout);
    osi_fclose(f);
    setup_report(SETUP_REPORT_CLEAR, nullptr);
    if (!legacy) return result;
    // The library goes under its current name at once; the legacy file is
    // removed only once that write succeeded.
    if ((tools ? save_tool_library(dir) : save_offset_library(dir)) == 1)
        setup_remove_legacy(dir, ext_of(control_type));
    return result;
}

void load_tool_libraries(const char* dir) {
    allocate_tables();
    tool_library->sett_struct_ptr.tool_type = 1;
    if (load_tool_file(TOOL_CONTROL_LIBRARY, dir) == 0) save_tool_library(dir);
    if (load_tool_file(TOOL_CONTROL_OFFSETS, dir) == 0) save_offset_library(dir);
}

int save_tool_library(const char* dir) {
    return save_tool_file(TOOL_CONTROL_LIBRARY, dir);
}

int save_offset_library(const char* dir) {
    return save_tool_file(TOOL_CONTROL_OFFSETS, dir);
}

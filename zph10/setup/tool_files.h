// Tool library zph10m.tl and offset library zph10m.ol of the mill, and the
// lathe tool file zph10t.ttl.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TOOL_COUNT = 201; // tools 0..200
constexpr size_t TOOL_RECORD_SIZE = 40;
constexpr size_t TOOL_FILE_SIZE = 40 + TOOL_COUNT * TOOL_RECORD_SIZE;
constexpr size_t OFFSET_FILE_SIZE = 40 + 200 * 8;
constexpr int TOOL_CONTROL_LIBRARY = 1;
constexpr int TOOL_CONTROL_OFFSETS = 2;

struct tool_record_t {
    int16_t d_number; // diameter offset number
    int16_t h_number; // height offset number
    int16_t coolant;  // 7 mist, 8 flood, 9 off
    int16_t spindle;  // 3 cw, 4 ccw, 5 off
    int32_t speed;    // rpm
    int16_t atc_bin;  // -1 none
    int16_t atc_putback_bin;
    int32_t reserved;
    char description[20]; // 19 characters and a zero
};

struct tool_descriptor_t {
    int16_t tool_type; // 1 for the mill once loaded
    int16_t tool_library_state;
    int16_t offset_library_state;
    char tool_header[40];
    char offset_header[40];
};

struct tool_library_t {
    tool_descriptor_t sett_struct_ptr;
    tool_record_t tools[TOOL_COUNT];
    float length_offsets[TOOL_COUNT];
    float diameter_offsets[TOOL_COUNT];
};

extern tool_library_t* tool_library;

// Lathe tool file: 100 records of 86 bytes, kept as stored.
constexpr int LATHE_TOOLS = 100;
constexpr size_t LATHE_RECORD_SIZE = 86;
constexpr size_t OLD_LATHE_RECORD_SIZE = 74; // files older than 8.2095
struct lathe_tool_table_t {
    uint8_t records[LATHE_TOOLS][LATHE_RECORD_SIZE];
};
extern lathe_tool_table_t* lathe_tools;

// 0 when the lathe tool file is loaded, 1 the mill tool and offset files.
extern int tool_library_kind;

// Allocates the tool tables of both kinds when they do not exist yet; out of
// memory ends the program with status 63.
void alloc_tool_tables();
void lathe_tool_defaults();

enum lathe_load_result {
    LATHE_ABSENT = 0, // no lathe tool file: nothing reported
    LATHE_LOADED = 1,
    LATHE_FAILED = 2, // reported
};
// Loads the legacy "zph10.ttl" when it exists, else "zph10t.ttl". Files older
// than 8.1095 take a tool word from machine parameter P1, so the parameters
// are loaded first.
int load_lathe_tool_file(const char* dir);

void encode_tool_record(const tool_record_t& t, uint8_t* rec);
void decode_tool_record(const uint8_t* rec, tool_record_t& t);

void tool_defaults(int control_type);
void offset_defaults(int control_type);
void load_tool_libraries(const char* dir);
// 1 when loaded, 0 when the defaults were taken.
int load_tool_file(int control_type, const char* dir);
// 1 when written.
int save_tool_library(const char* dir);
int save_offset_library(const char* dir);

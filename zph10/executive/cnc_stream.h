// Program line stream (per program an open file and a ring of line buffers),
// the program registry (program numbers to paths) and variable references in
// file names.
#pragma once

#include <cstdio>

// The longest program line, for the line reader and the parser alike.
constexpr int PROGRAM_LINE_MAX = 1024;
constexpr int CNCF_LINE_SIZE = PROGRAM_LINE_MAX + 1; // and the terminator
constexpr int CNCREG_SLOTS = 51;
constexpr int CNCREG_PATH_SIZE = 1023;
constexpr int CNCF_MEMORY_PROGRAM = 10000; // "*" after a registry clear
constexpr int CNCREG_FULL = -1;            // register: every slot holds another path
// A line longer than a line's place or holding a NUL byte: cutting it would
// drop words of the block, so the line is refused instead.
constexpr int CNCF_LINE_REFUSED = 314;

struct cncf_file {
    int program_number;
    char* line_buff;    // max_buff_entries x CNCF_LINE_SIZE
    int* line_read_pos; // file offset (or memory line number) per slot
    int mem_file_line_number;
    FILE* CNC_input_file;
    long read_offset; // file offset of the next line the ring reads
    int first_line_number;
    int first_slot;
    int lines_held;
    bool in_memory;
    cncf_file* next;
};

struct cncf_stream_rec {
    int forward_buffering_limit;
    int max_buff_entries;
    cncf_file* files;
    cncf_file* current_file;
};

cncf_stream_rec* cncfs_create_stream(int backward_buffering_allowance, int forward_buffering_limit,
                                     int* status);
void cncfs_destroy_stream(cncf_stream_rec* stream);
void cncfs_open_program(cncf_stream_rec* stream, int program_number, int* status);
// The text of a line; null with status 310 past the end, 311 on a read error;
// status CNCF_LINE_REFUSED for a line that cannot be held whole (over-long or
// holding a NUL), with the text as far as it was held, which only a listing
// may show.
char* cncfs_get_line(cncf_stream_rec* stream, int line_number, int* offset_out, int* status);
void cncfs_seek_line(cncf_stream_rec* stream, int line_number, int offset, int* status);
void cncfs_read_line(FILE* file, char* buffer, int* status);

// The control's home directory (drive-letter form, trailing backslash), where
// the macro files live; set by start-up. Programs and relative paths resolve
// against the directory of the job file's current job path.
void cncreg_set_home_directory(const char* home_directory);
// The control's home directory as last set (drive-letter form).
const char* cncreg_home_directory();
int cncreg_init();
void cncreg_clear();
// The program number of a path; CNCREG_FULL when all slots hold other paths.
int cncreg_register_file(const char* path);
// path_out holds CNCREG_PATH_SIZE + 1 bytes.
void cncreg_program_path(int program_number, char* path_out);
// A graph preview's copy of an inline definition, kept outside the job's
// directory: a file to write program n's definition into (null when none can
// be made); cncreg_preview_definition_done closes it and keeps it (keep) as
// what program n reads until the registry is cleared, else drops it. False
// when the copy could not be completed.
FILE* cncreg_preview_definition_begin(int program_number);
bool cncreg_preview_definition_done(int program_number, FILE* file, bool keep);
// out holds out_size bytes; status 106 when a "#" has no digits.
void expand_variable_refs(const char* name, char* out, int out_size, int* status);

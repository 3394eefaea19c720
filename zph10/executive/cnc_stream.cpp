#include "zph10/executive/cnc_stream.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <unistd.h>

#include "zph10/base/job_status.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/sysvars.h"
#include "zph10/setup/job_file.h"

namespace {

char (*registry)[CNCREG_PATH_SIZE + 1] = nullptr;
char home_dir[CNCREG_PATH_SIZE + 1];

// Inline definitions met by a graph preview: each in a temporary file of its
// own (native paths) outside the job's directory, gone at the next registry
// clear or when the program ends.
struct preview_files {
    std::map<int, std::string> kept, writing;
    void forget() {
        for (auto* m : {&kept, &writing}) {
            for (const auto& entry : *m)
                std::remove(entry.second.c_str());
            m->clear();
        }
    }
    ~preview_files() { forget(); }
};
preview_files previews;

void bounded_copy(char* out, size_t size, const char* in) {
    std::snprintf(out, size, "%s", in);
}

char* slot_text(cncf_file* f, int slot) {
    return f->line_buff + static_cast<size_t>(slot) * CNCF_LINE_SIZE;
}

void free_entry(cncf_file* f) {
    std::free(f->line_buff);
    std::free(f->line_read_pos);
    std::free(f);
}

// Drive and directory of the current job path, with the trailing backslash.
void job_directory(char* out) {
    const char* path = job_data.current_job_path;
    const size_t n = strnlen(path, sizeof job_data.current_job_path);
    size_t keep = n;
    while (keep > 0 && path[keep - 1] != '\\' && path[keep - 1] != ':')
        --keep;
    std::memcpy(out, path, keep);
    out[keep] = '\0';
}

bool is_absolute(const char* p) {
    return p[0] == '\\' || p[0] == '/' || (p[0] && p[1] == ':');
}

} // namespace

cncf_stream_rec* cncfs_create_stream(int backward, int forward, int* status) {
    assert(backward >= 0 && forward >= 0);
    *status = 0;
    auto* s = static_cast<cncf_stream_rec*>(std::calloc(1, sizeof(cncf_stream_rec)));
    if (!s) {
        *status = STATUS_NO_MEMORY;
        return nullptr;
    }
    s->forward_buffering_limit = forward;
    s->max_buff_entries = backward + forward + 1;
    return s;
}

void cncfs_destroy_stream(cncf_stream_rec* stream) {
    if (!stream) return;
    for (cncf_file* f = stream->files; f;) {
        cncf_file* next = f->next;
        if (f->CNC_input_file) osi_fclose(f->CNC_input_file);
        free_entry(f);
        f = next;
    }
    std::free(stream);
}

void cncfs_open_program(cncf_stream_rec* stream, int program_number, int* status) {
    assert(stream != 0);
    *status = 0;
    cncf_file* f = stream->files;
    while (f && f->program_number != program_number)
        f = f->next;
    if (f) {
        stream->current_file = f;
        if (f->CNC_input_file || f->in_memory) return;
    } else {
        f = static_cast<cncf_file*>(std::calloc(1, sizeof(cncf_file)));
        if (f) {
            f->line_buff = static_cast<char*>(
                std::calloc(static_cast<size_t>(stream->max_buff_entries), CNCF_LINE_SIZE));
            f->line_read_pos = static_cast<int*>(
                std::calloc(static_cast<size_t>(stream->max_buff_entries), sizeof(int)));
        }
        if (!f || !f->line_buff || !f->line_read_pos) {
            if (f) free_entry(f);
            *status = STATUS_NO_MEMORY;
            return;
        }
        f->program_number = program_number;
        cncf_file** tail = &stream->files;
        while (*tail)
            tail = &(*tail)->next;
        *tail = f;
        stream->current_file = f;
    }
    const auto kept = previews.kept.find(program_number);
    if (kept != previews.kept.end()) {
        f->CNC_input_file = osi_fopen_read_native(kept->second);
        f->read_offset = 0;
        if (!f->CNC_input_file) *status = STATUS_OPEN_ERROR;
        f->first_line_number = 1;
        f->first_slot = 0;
        f->lines_held = 0;
        return;
    }
    char path[CNCREG_PATH_SIZE + 1];
    cncreg_program_path(program_number, path);
    if (std::strcmp(path, "*") == 0) {
        f->in_memory = true;
        f->mem_file_line_number = 1;
    } else {
        f->CNC_input_file = osi_fopen(path, "r");
        f->read_offset = 0;
        if (!f->CNC_input_file) *status = STATUS_OPEN_ERROR;
    }
    f->first_line_number = 1;
    f->first_slot = 0;
    f->lines_held = 0;
}

namespace {

// A ring position below 2 * size brought into the ring.
int ring_wrap(int position, int size) {
    return position >= size ? position - size : position;
}

// Copies a line's n bytes in pieces of 16, 8, 4, 2 or 1, the last piece of
// a size overlapping the one before, so that nothing is read or written
// outside the n bytes. The copy of unknown length the compiler makes itself
// is a string instruction, whose start-up takes longer than a short line.
inline void copy_line_bytes(char* out, const char* in, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16)
            std::memcpy(out + i, in + i, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n > 0) {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}

// Reads one line as cncfs_read_line does and counts the bytes it took from
// the file, so that the ring knows each line's offset without asking the
// file (a system call per line). Where the C library's read buffer can be
// seen, the line end is searched for in it and the line copied at once
// instead of a character at a time.
[[gnu::noinline]] void read_line_in_pieces(FILE* file, char* buffer, int* status,
                                           long* consumed) {
    *status = 0;
    constexpr long LIMIT = CNCF_LINE_SIZE - 1;
    long n = 0;     // characters kept
    long taken = 0; // bytes read from the file
    char last = 0;  // the last byte before the line end
    bool line_end = false;
    for (;;) {
#if defined(__GLIBC__)
        char* ptr = file->_IO_read_ptr;
        char* end = file->_IO_read_end;
        if (ptr < end) {
            const auto* nl =
                static_cast<char*>(std::memchr(ptr, '\n', static_cast<size_t>(end - ptr)));
            const long chunk = (nl ? nl : end) - ptr;
            if (chunk > 0) last = ptr[chunk - 1];
            const long keep = std::min(chunk, LIMIT - n);
            if (keep > 0) {
                copy_line_bytes(buffer + n, ptr, static_cast<size_t>(keep));
                n += keep;
            }
            taken += chunk;
            file->_IO_read_ptr = ptr + chunk + (nl ? 1 : 0);
            if (nl) {
                ++taken;
                line_end = true;
                break;
            }
            continue;
        }
#endif
        // An empty buffer is filled by the next read.
        const int c = getc_unlocked(file);
        if (c == EOF) break;
        ++taken;
        if (c == '\n') {
            line_end = true;
            break;
        }
        last = static_cast<char>(c);
        if (n < LIMIT) buffer[n++] = static_cast<char>(c);
    }
    *consumed = taken;
    buffer[n] = '\0';
    // Only this stream's owner reads it: the error flag needs no lock.
    if (ferror_unlocked(file)) {
        *status = STATUS_READ_ERROR;
        return;
    }
    if (!line_end && taken == 0) {
        *status = STATUS_END_OF_FILE;
        return;
    }
    // Only the carriage return of a full line's CR LF may fall off the end.
    const long text_bytes = taken - (line_end ? 1 : 0);
    const bool whole = text_bytes == n || (text_bytes == n + 1 && last == '\r');
    if (!whole || std::memchr(buffer, '\0', static_cast<size_t>(n)) != nullptr)
        *status = CNCF_LINE_REFUSED;
}

// The usual line, whole in the read buffer with its end and no longer than
// a line's place, is taken here; any other goes the general way.
inline void read_line_counted(FILE* file, char* buffer, int* status, long* consumed) {
#if defined(__GLIBC__)
    char* ptr = file->_IO_read_ptr;
    char* end = file->_IO_read_end;
    if (ptr < end) {
        auto* nl = static_cast<char*>(std::memchr(ptr, '\n', static_cast<size_t>(end - ptr)));
        // With the error flag set the general way reports it after the line.
        if (nl && nl - ptr <= CNCF_LINE_SIZE - 1 && !ferror_unlocked(file) &&
            std::memchr(ptr, '\0', static_cast<size_t>(nl - ptr)) == nullptr) {
            const long chunk = nl - ptr;
            copy_line_bytes(buffer, ptr, static_cast<size_t>(chunk));
            buffer[chunk] = '\0';
            file->_IO_read_ptr = nl + 1;
            *consumed = chunk + 1;
            *status = 0;
            return;
        }
    }
#endif
    read_line_in_pieces(file, buffer, status, consumed);
}

} // namespace

void cncfs_read_line(FILE* file, char* buffer, int* status) {
    long consumed = 0;
    read_line_counted(file, buffer, status, &consumed);
}

char* cncfs_get_line(cncf_stream_rec* stream, int n, int* offset_out, int* status) {
    assert(stream != 0 && stream->current_file != 0);
    cncf_file* f = stream->current_file;
    assert(f->CNC_input_file != 0 || f->in_memory);
    assert(n > 0);
    *status = 0;
    const int M = stream->max_buff_entries;
    const int F = stream->forward_buffering_limit;
    if (n < f->first_line_number) {
        f->lines_held = 0;
        f->first_slot = 0;
        if (f->in_memory) {
            if (n < 1) {
                *status = STATUS_MEM_FILE_TOO_SMALL;
                return nullptr;
            }
            f->first_line_number = 1;
            f->mem_file_line_number = 1;
        } else {
            std::rewind(f->CNC_input_file);
            f->read_offset = 0;
            f->first_line_number = 1;
        }
    }
    // Ring positions wrap by one subtraction rather than a division: both
    // terms of each sum are below M.
    while (n + F >= f->first_line_number + f->lines_held) {
        int slot;
        if (f->lines_held == M) {
            slot = f->first_slot;
            f->first_slot = ring_wrap(f->first_slot + 1, M);
            ++f->first_line_number;
        } else {
            slot = ring_wrap(f->first_slot + f->lines_held, M);
            ++f->lines_held;
        }
        int fill = 0;
        if (f->in_memory) {
            fill = STATUS_END_OF_FILE; // the in-memory program holds no lines
        } else {
            f->line_read_pos[slot] = static_cast<int>(f->read_offset);
            long consumed = 0;
            read_line_counted(f->CNC_input_file, slot_text(f, slot), &fill, &consumed);
            f->read_offset += consumed;
            // A refused line keeps its place in the ring, marked by a negative
            // offset, and is refused when its turn comes: lines read ahead
            // must not stop the blocks before them.
            if (fill == CNCF_LINE_REFUSED) {
                f->line_read_pos[slot] = -1 - f->line_read_pos[slot];
                fill = 0;
            }
        }
        if (fill != 0) {
            --f->lines_held;
            if (fill != STATUS_END_OF_FILE) {
                *status = fill;
                return nullptr;
            }
            if (n >= f->first_line_number + f->lines_held) {
                *status = STATUS_END_OF_FILE;
                return nullptr;
            }
            break;
        }
    }
    const int slot = ring_wrap(n - f->first_line_number + f->first_slot, M);
    if (f->line_read_pos[slot] < 0) {
        // The text as far as it was held, for a listing; a block never runs it.
        *status = CNCF_LINE_REFUSED;
        return slot_text(f, slot);
    }
    if (offset_out) *offset_out = f->line_read_pos[slot];
    return slot_text(f, slot);
}

void cncfs_seek_line(cncf_stream_rec* stream, int n, int offset, int* status) {
    assert(stream != 0 && stream->current_file != 0);
    *status = 0;
    cncf_file* f = stream->current_file;
    if (f->in_memory) return;
    if (n >= f->first_line_number && n < f->first_line_number + f->lines_held) return;
    f->lines_held = 0;
    f->first_slot = 0;
    f->first_line_number = n;
    if (std::fseek(f->CNC_input_file, offset, SEEK_SET) != 0)
        *status = STATUS_READ_ERROR;
    else
        f->read_offset = offset;
}

void cncreg_set_home_directory(const char* home_directory) {
    bounded_copy(home_dir, sizeof home_dir, home_directory ? home_directory : "");
}

const char* cncreg_home_directory() {
    return home_dir;
}

int cncreg_init() {
    if (!registry)
        registry = static_cast<char(*)[CNCREG_PATH_SIZE + 1]>(
            std::calloc(CNCREG_SLOTS, CNCREG_PATH_SIZE + 1));
    if (!registry) {
        std::printf("Out of memory initializing CNCREG\n");
        return 1;
    }
    return 0;
}

void cncreg_clear() {
    previews.forget();
    if (!registry) return;
    for (int i = 0; i < CNCREG_SLOTS; ++i)
        registry[i][0] = '\0';
}

int cncreg_register_file(const char* path) {
    assert(registry != 0);
    char full[CNCREG_PATH_SIZE + 1];
    if (!path || !*path || std::strcmp(path, "*") == 0) {
        std::strcpy(full, "*");
    } else {
        char job_dir[CNCREG_PATH_SIZE + 1];
        job_directory(job_dir);
        char expanded[CNCREG_PATH_SIZE + 1];
        int status = 0;
        expand_variable_refs(path, expanded, sizeof expanded, &status);
        if (is_absolute(expanded)) {
            bounded_copy(full, sizeof full, expanded);
        } else {
            const size_t jl = std::strlen(job_dir), el = std::strlen(expanded);
            if (jl + el > CNCREG_PATH_SIZE) return CNCREG_FULL;
            std::memcpy(full, job_dir, jl);
            std::memcpy(full + jl, expanded, el + 1);
        }
        // O#### .cnc in the job directory is a program number.
        const char* name = std::strrchr(full, '\\');
        name = name ? name + 1 : full;
        const size_t dir_len = static_cast<size_t>(name - full);
        if (dir_len == std::strlen(job_dir) && std::strncmp(full, job_dir, dir_len) == 0 &&
            name[0] == 'O' && std::strlen(name) == 9 && std::strcmp(name + 5, ".cnc") == 0) {
            bool digits = true;
            for (int i = 1; i <= 4; ++i)
                digits = digits && name[i] >= '0' && name[i] <= '9';
            if (digits) return std::atoi(name + 1);
        }
    }
    for (int i = 0; i < CNCREG_SLOTS; ++i) {
        if (registry[i][0] == '\0') {
            bounded_copy(registry[i], CNCREG_PATH_SIZE + 1, full);
            return 10000 + i;
        }
        if (std::strcmp(registry[i], full) == 0) return 10000 + i;
    }
    return CNCREG_FULL;
}

FILE* cncreg_preview_definition_begin(int program_number) {
    std::error_code error;
    std::string path = (std::filesystem::temp_directory_path(error) / "zph10_preview_XXXXXX").string();
    if (error) return nullptr;
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        std::remove(path.c_str());
        return nullptr;
    }
    previews.writing[program_number] = path;
    return file;
}

bool cncreg_preview_definition_done(int program_number, FILE* file, bool keep) {
    const bool closed = std::fclose(file) == 0;
    const auto written = previews.writing.find(program_number);
    if (written == previews.writing.end()) return false;
    const std::string path = written->second;
    previews.writing.erase(written);
    if (!keep || !closed) {
        std::remove(path.c_str());
        return closed;
    }
    const auto old = previews.kept.find(program_number);
    if (old != previews.kept.end()) std::remove(old->second.c_str());
    previews.kept[program_number] = path;
    return true;
}

void cncreg_program_path(int n, char* out) {
    if (n >= 0 && n <= 9999) {
        char job_dir[CNCREG_PATH_SIZE + 1];
        job_directory(job_dir);
        // A path that does not fit names no program rather than a cut-off one.
        if (std::snprintf(out, CNCREG_PATH_SIZE + 1, "%sO%04d.cnc", job_dir, n) > CNCREG_PATH_SIZE)
            out[0] = '\0';
    } else if (n >= 10000 && n < 10000 + CNCREG_SLOTS) {
        assert(registry != 0 && registry[n - 10000][0] != '\0');
        bounded_copy(out, CNCREG_PATH_SIZE + 1, registry[n - 10000]);
    } else if (n >= 10100 && n <= 10190) {
        if (std::snprintf(out, CNCREG_PATH_SIZE + 1, "%szph10.m%d", home_dir, n - 10100) >
            CNCREG_PATH_SIZE)
            out[0] = '\0';
    } else {
        out[0] = '\0';
    }
}

void expand_variable_refs(const char* name, char* out, int out_size, int* status) {
    *status = 0;
    int o = 0;
    auto put = [&](char c) {
        if (o < out_size - 1) out[o++] = c;
    };
    const char* p = name;
    while (*p) {
        if (*p != '#') {
            put(*p++);
            continue;
        }
        const char* digits = p + 1;
        const char* q = digits;
        long number = 0;
        while (*q >= '0' && *q <= '9') {
            if (number < 100000000) number = number * 10 + (*q - '0');
            ++q;
        }
        if (q == digits) {
            while (*p)
                put(*p++);
            *status = STATUS_UNKNOWN_M;
            break;
        }
        int var_status = 0;
        const double v = get_system_variable(static_cast<int>(number), &var_status);
        // The whole value printed unsigned: -1 reads 4294967295. Values past
        // the 32-bit range saturate.
        uint32_t u = 0;
        if (std::isfinite(v)) {
            const double t = std::trunc(v);
            if (t >= 4294967295.0)
                u = 4294967295u;
            else if (t <= -2147483648.0)
                u = 2147483648u;
            else if (t >= 0.0)
                u = static_cast<uint32_t>(t);
            else
                u = static_cast<uint32_t>(static_cast<int32_t>(t));
        }
        char text[16];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(u));
        for (const char* t = text; *t; ++t)
            put(*t);
        p = q;
    }
    out[o] = '\0';
}

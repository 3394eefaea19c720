/*
 * Supplies the file work of digitizing: comment headers, an elapsed-time line filled in at the
 * end, output that is committed or abandoned, line reading and the check of file names. The time
 * line is reserved while the header is written and overwritten in place later, so its position has
 * to be kept until then. An output is opened once and then either committed or abandoned; its file
 * pointer tells whether it is still open. The header and time functions return 0, or -1 on
 * failure.
 */
#include "zph10/digitize/dig_files.h"

#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"

#include <cstdarg>
#include <cstring>

namespace {

// printf into the file; -1 when the stream reports an error.
int put(FILE* f, const char* format, ...) {
    // The stream's error flag stays set, so a failure in an earlier write is reported here too.
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(f, format, args);
    va_end(args);
    return (n < 0 || std::ferror(f)) ? -1 : 0;
}

} // namespace

int dig_write_common_header(FILE* f, const dig_common_header& h) {
    // Results are 0 or -1, so or-ing them keeps any failure while the remaining lines are still
    // attempted.
    int r = 0;
    r |= put(f, "; Digitize Diameter %9.4lf\n", h.diameter);
    r |= put(f, "; Probe Height %9.4lf\n", h.probe_height);
    r |= put(f, "; Current WCS(%d) offsets \n", h.wcs_number);
    r |= put(f, "; X: %9.4f Y: %9.4f Z: %9.4f %c: %9.4f %c: %9.4f\n", h.wcs[0], h.wcs[1], h.wcs[2],
             h.letters[3], h.wcs[3], h.letters[4], h.wcs[4]);
    // driven, angle and parm cover only the two extra axes: entry 0 goes with letter 3, entry 1
    // with letter 4.
    if (h.driven[0]) {
        r |= put(f, "; %c axis angle = %9.4f \n", h.letters[3], h.angle[0]);
        r |= put(f, "; Center of Rotation %c axis\n", h.letters[3]);
        r |= put(f, "; Y: %9.4f  Z: %9.4f\n", h.parm[0], h.parm[1]);
    }
    if (h.driven[1]) {
        r |= put(f, "; %c axis angle = %9.4f \n", h.letters[4], h.angle[1]);
        r |= put(f, "; Center of Rotation %c axis\n", h.letters[4]);
        r |= put(f, "; X: %9.4f  Z: %9.4f\n", h.parm[2], h.parm[3]);
    }
    return r;
}

int dig_write_grid_header(FILE* f, const dig_grid_header& g, const dig_common_header& h) {
    // A length may be negative, so the ends are sorted: start 2 with length -5 gives X- = -3 and
    // X+ = 2.
    const double x_end = g.start[0] + g.x_length, y_end = g.start[1] + g.y_length;
    const double x_lo = std::min(g.start[0], x_end), x_hi = std::max(g.start[0], x_end);
    const double y_lo = std::min(g.start[1], y_end), y_hi = std::max(g.start[1], y_end);
    const double z_lo = g.start[2] - g.z_depth;
    int r = 0;
    r |= put(f, "; **************************** Graph Info ******************************\n");
    r |= put(f, ":::: X- = %.4f\n:::: X+ = %.4f\n", x_lo, x_hi);
    r |= put(f, ":::: Y- = %.4f\n:::: Y+ = %.4f\n", y_lo, y_hi);
    r |= put(f, ":::: Z- = %.4f\n:::: Z+ = %.4f\n", z_lo, g.start[2]);
    r |= put(f, "; **************************** Digitize Info ******************************\n");
    r |= put(f, "; Patch lengths X axis = %.4f, Y axis = %.4f, Probe Diameter = %.4f\n", g.x_length,
             g.y_length, g.probe_diam);
    r |= put(f, "; Step Amount X axis = %.4f, Step Amount Y axis = %.4f\n", g.x_step, g.y_step);
    r |= put(f, "; Z axis step up = %.4f,  Max Z height = %.4f, Max Z depth = %.4f\n", g.z_step_up,
             g.start[2], z_lo);
    r |= put(f, "; Fast feedrate Parm 14 = %.4f, Slow feedrate Parm 15 = %.4f\n", g.fast_feed,
             g.slow_feed);
    r |= put(f, g.first_axis == 0 ? "; Axis to move first is X axis\n"
                                  : "; Axis to move first is Y axis\n");
    r |= put(f, g.replay_pattern == 1 ? "; Replay pattern = ZIG ZAG\n"
                                      : "; Replay pattern = ONE PASS\n");
    r |= dig_write_common_header(f, h);
    return r;
}

int dig_reserve_time_line(FILE* f, long* pos) {
    *pos = std::ftell(f);
    if (*pos < 0) return -1;
    // The blanks must be at least as long as the later time text, or filling it in would overwrite
    // what follows.
    return put(f, "%125s\n", " ");
}

// Parts of a second are dropped: 3725000 ms gives 1:02:05. With hours of up to three digits the
// text has 113 characters, which fits the 125 reserved. It ends without a newline because the
// reserved line supplies one.
std::string dig_time_text(uint32_t elapsed_ms) {
    const uint32_t seconds = elapsed_ms / 1000;
    char text[160];
    std::snprintf(text, sizeof text, "; Elapsed Digitizing Time = %3d:%02d:%02d\n; ",
                  int(seconds / 3600), int(seconds % 3600 / 60), int(seconds % 60));
    std::string s = text;
    s.append(73, '*');
    return s;
}

int dig_fill_time_line(FILE* f, long pos, uint32_t elapsed_ms) {
    if (std::fflush(f) != 0) return -1;
    if (std::fseek(f, pos, SEEK_SET) != 0) return -1;
    const std::string text = dig_time_text(elapsed_ms);
    const int r = put(f, "%s", text.c_str());
    // Back to the end, so that further writes do not land in the header.
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return r;
}

bool dig_output_open(dig_output& out, const std::string& path) {
    out.path = path;
    out.f = safe_write_open(&out.write, path.c_str());
    return out.f != nullptr;
}

bool dig_output_commit(dig_output& out) {
    if (!out.f) return false;
    // Cleared before finishing, so a later abandon does nothing even when the commit fails.
    out.f = nullptr;
    return safe_write_finish(&out.write, true) == 0;
}

// Has no effect on an output that did not open or was already finished.
void dig_output_abandon(dig_output& out) {
    if (out.f) safe_write_finish(&out.write, false);
    out.f = nullptr;
}

bool dig_read_line(FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    // Tells an empty line, which returns true, from the end of the file. A last line without a
    // newline is still returned.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

const char* dig_accept_file_name(const char* text, char* out, size_t out_size) {
    char name[64];
    // The checks work on a trimmed copy, and out is written only when all have passed, so a
    // refusal keeps the old name.
    std::snprintf(name, sizeof name, "%s", text);
    str_trim(name, 3);
    if (!name[0]) return "@NAME_BLANK_MESSAGE";
    for (const char* c = name; *c; ++c)
        if (!osi_is_filename_char(static_cast<unsigned char>(*c))) return "@INVALID_CHAR_MESSAGE";
    if (std::strlen(name) > 8) return "@ERR_INVALID_VALUE";
    std::snprintf(out, out_size, "%.8s", name);
    return nullptr;
}

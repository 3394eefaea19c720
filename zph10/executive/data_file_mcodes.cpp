/*
 * Writes text for a running program to the one data file held in job_stream->data_file. Opening
 * closes an earlier file first, and the writing functions refuse the block when none is open.
 * Except for closing, the public functions clear the status on entry, return at once where nothing
 * is to be written, and change the status again only through refuse. Output is flushed within the
 * block that makes it.
 */
#include "zph10/executive/data_file_mcodes.h"
#include "zph10/base/clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/user_file_names.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"

namespace {

// Bits of parameter 72.
constexpr int NO_AXIS_LETTER = 1;
constexpr int COMMA_BETWEEN = 2;
constexpr int NO_LEADING_BLANK = 4;

void refuse(const char* text, int* status) {
    job_message(PARSE_PHASE, text);
    *status = DATA_FILE_REFUSED;
}

// Graph previews write nothing; the functions then do nothing at all, so a
// program that writes data files graphs as it runs.
bool writes_files() {
    return jp_environment == JP_ENV_ACTUAL ||
           installed_executive_ports().simulation_file_open != nullptr;
}

int default_decimals() {
    return machine_default_units() == 21 ? 3 : 4;
}

// The bits are held in a floating-point parameter: 6.0 gives 2 + 4, commas and no leading blank. A
// value that is not finite counts as no bits set, as its cast to int would be undefined.
int format_bits() {
    const double p = machine_param(72);
    return std::isfinite(p) ? static_cast<int>(p) : 0;
}

// L1 in the block leaves the line open, so the next write goes on behind it.
bool line_continues() {
    return (parse_block->word_flags & PB_L_GIVEN) && parse_block->repeat_word == 1;
}

// The block's comment and the line end; false on a write error.
bool finish_line(FILE* f) {
    if (std::fputs(parse_block->comment, f) < 0) return false;
    if (!line_continues() && std::fputc('\n', f) == EOF) return false;
    return std::fflush(f) == 0;
}

FILE* open_file_or_refuse(int* status) {
    FILE* f = job_stream->data_file;
    if (!f) refuse("No data file open", status);
    return f;
}

} // namespace

void close_data_file() {
    if (!job_stream || !job_stream->data_file) return;
    osi_fclose(job_stream->data_file);
    job_stream->data_file = nullptr;
}

void open_data_file(const char* mode, int* status) {
    *status = 0;
    if (!writes_files()) return;
    // This comes before the name is checked, so a refused open also leaves the earlier file
    // closed. The null test further down relies on it.
    close_data_file();
    if (!(parse_block->word_flags & PB_QUOTE_GIVEN) || !parse_block->m_argument.text[0]) {
        refuse("Missing data file name", status);
        return;
    }
    char expanded[CNCREG_PATH_SIZE + 1];
    int s = 0;
    expand_variable_refs(parse_block->m_argument.text, expanded, sizeof expanded, &s);
    char path[CNCREG_PATH_SIZE + 1];
    const bool allowed = s == 0 && resolve_data_file_name(expanded, path, sizeof path);
    if (allowed) job_stream->data_file = open_program_output(path, mode[0] == 'a' ? "a" : "w");
    // Null covers a failed expansion, a name not allowed and a failed open alike.
    if (!job_stream->data_file) {
        char text[JOB_MESSAGE_SIZE];
        could_not_open_text(allowed ? path : expanded, text, sizeof text);
        refuse(text, status);
    }
}

void write_axis_positions(int kind, int* status) {
    *status = 0;
    if (!writes_files()) return;
    FILE* f = open_file_or_refuse(status);
    if (!f) return;
    const int bits = format_bits();
    // One bit for each of axes 0 to 4: 0x05 lists axes 0 and 2, and no bits at all means all five.
    int listed = parse_block->m_argument.axis_bits & 0x1F;
    if (listed == 0) listed = 0x1F;
    bool ok = true;
    bool first = true;
    for (int a = 0; a < 5 && ok; ++a) {
        if (!(listed & (1 << a)) || !axis_is_present(a) || axis_letter(a) == 'N') continue;
        double v = parse_info->reached_position[a];
        // Kind 21 takes the offset off: reached 12.5 with offset 10 writes 2.5.
        if (kind == 21) v -= parse_ipmodal->total_offset[a];
        const std::string letter((bits & NO_AXIS_LETTER) ? 0 : 1, axis_letter(a));
        ok = std::fprintf(f, "%s%s%s%.*f", (!first && (bits & COMMA_BETWEEN)) ? "," : "",
                          (bits & NO_LEADING_BLANK) ? "" : " ", letter.c_str(), default_decimals(),
                          v) >= 0;
        // Cleared only after an axis is written, so skipped axes cause no leading comma.
        first = false;
    }
    if (!ok || !finish_line(f)) refuse(tr("@ERR_WRITE_FILE"), status);
}

void write_data_value(int* status) {
    *status = 0;
    if (!writes_files()) return;
    FILE* f = open_file_or_refuse(status);
    if (!f) return;
    const parse_block_rec* b = parse_block;
    int decimals = default_decimals();
    if ((b->axis_mask & PB_Q_GIVEN) && std::isfinite(b->q_value)) {
        // The fraction is dropped before the range check, so 2.9 gives 2 decimals; a value out of
        // range keeps the default.
        const double q = std::trunc(b->q_value);
        if (q >= 0 && q <= 9) decimals = static_cast<int>(q);
    }
    int width = -1;
    if ((b->axis_mask & PB_R_GIVEN) && std::isfinite(b->r_value)) {
        const double r = std::trunc(b->r_value);
        if (r >= 0 && r <= 40) width = static_cast<int>(r);
    }
    bool ok = true;
    // This blank is not part of the R width: R8 gives nine characters.
    if (!(format_bits() & NO_LEADING_BLANK)) ok = std::fputc(' ', f) != EOF;
    if (ok && (b->axis_mask & PB_P_GIVEN)) {
        // The width pads but never cuts: width 8 with 2 decimals writes 3.14159 as four blanks and
        // 3.14.
        ok = (width >= 0 ? std::fprintf(f, "%*.*f", width, decimals, b->p_value)
                         : std::fprintf(f, "%.*f", decimals, b->p_value)) >= 0;
    }
    if (!ok || !finish_line(f)) refuse(tr("@ERR_WRITE_FILE"), status);
}

void write_date_time(int* status) {
    *status = 0;
    if (!writes_files()) return;
    FILE* f = open_file_or_refuse(status);
    if (!f) return;
    const std::time_t now = wall_clock_now();
    // The text from ctime ends in its own newline, so finish_line is not used, and the block's
    // comment and L1 have no effect here.
    const char* text = std::ctime(&now);
    if (!text || std::fputs(text, f) < 0 || std::fflush(f) != 0)
        refuse(tr("@ERR_WRITE_FILE"), status);
}

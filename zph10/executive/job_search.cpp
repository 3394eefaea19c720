/*
 * Turns the operator's search input into a mode and a number, tests parsed blocks against that
 * target, and keeps the resume point in job_data.progress. Saving copies the program stack of the
 * current state level by level, with the path and time stamp of the file behind it. Search mode 4
 * later compares the parse records with that saved stack, while resume_files_unchanged compares
 * the files themselves. A progress level of -1 means that there is no resume point.
 */
#include "zph10/executive/job_search.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"

int search_target = 0;
int search_tool_change = 0;

namespace {
// The tool of an M107 block, waiting for the M6 that changes to it.
int remembered_tool = -2;

// Byte places of the two settings inside the record's state block.
constexpr size_t WCS_FLAG_AT = 0;
// Both settings are 16-bit values, bytes 0 and 1 for the flag and 2 and 3 for the tool change, so
// moving either place would misread the records already saved.
constexpr size_t TOOL_CHANGE_AT = 2;
} // namespace

// The outputs are written only after every check has passed, so on false the caller's mode and
// target keep their values. "T12 " gives mode 3 and target 12; "N0" is accepted, but a plain "0"
// is refused because lines count from 1.
bool parse_search_target(const char* text, int* search_mode, int* target) {
    if (!text) return false;
    while (*text == ' ')
        ++text;
    int mode = 1;
    long low = 1;
    long high = 2147483647L;
    if (*text == 'N' || *text == 'n') {
        mode = 2;
        low = 0;
        ++text;
    } else if (*text == 'T' || *text == 't') {
        mode = 3;
        low = 0;
        high = 200;
        ++text;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0') return false;
    if (value < low || value > high) return false;
    *search_mode = mode;
    *target = static_cast<int>(value);
    return true;
}

void jsearch_forget_tool() {
    remembered_tool = -2;
}

// Not a pure test: in a tool search it also updates remembered_tool, so it has to see the blocks
// in program order, or the tool of an M107 is missed.
bool search_target_reached() {
    const int level = parse_info->top;
    const parse_block_rec* b = parse_block;
    switch (parse_ipmodal->search_mode) {
    case 1:
        // Only a level running CNCF_MEMORY_PROGRAM can match, so an equal line number in another
        // program on the stack does not end the search.
        return parse_info->stack_program[level] == CNCF_MEMORY_PROGRAM &&
               parse_info->stack_line[level] == search_target;
    case 2:
        return parse_info->stack_program[level] == CNCF_MEMORY_PROGRAM &&
               (b->word_flags & PB_N_GIVEN) && b->block_number == search_target;
    case 3: {
        const int macro_level = parse_ipmodal->mfunc_macro_level;
        // With mfunc_macro_level at 2, blocks on levels 2 and deeper give no match.
        if (macro_level > 0 && level >= macro_level) return false;
        // With this parameter set the match waits for the M6: M107 T5 stores 5, and a later M6
        // without a tool word then matches target 5. A tool word on the M6 itself takes
        // precedence.
        if (machine_param(160) != 0.0) {
            if (b->m_code == 6) {
                const int tool = b->tool_word != PB_NOT_GIVEN ? b->tool_word : remembered_tool;
                if (tool == search_target) {
                    remembered_tool = -2;
                    return true;
                }
                return false;
            }
            if (b->m_code == 107 && b->tool_word != PB_NOT_GIVEN && b->tool_word > 0)
                remembered_tool = b->tool_word;
            return false;
        }
        return b->tool_word != PB_NOT_GIVEN && b->tool_word == search_target;
    }
    case 4: {
        const job_progress_t& p = job_data.progress;
        if (level != p.level || level < 0 || level >= JOB_LEVELS) return false;
        // The whole stack must agree, repeat counts included, because a repeated subprogram passes
        // the same line several times and only one of those passes is the saved one.
        for (int l = 0; l <= level; ++l) {
            if (p.repeat_counts[l] != parse_ipmodal->repeat_count[l] ||
                p.program_numbers[l] != parse_info->stack_program[l] ||
                p.line_numbers[l] != parse_info->stack_line[l])
                return false;
        }
        return p.cycle_repeat_count == parse_ipmodal->canned_repeats_left &&
               p.cycle_progress == parse_ipmodal->peck_count;
    }
    default:
        return false;
    }
}

bool resume_path_store(char* slot, size_t size, const char* path) {
    // The terminator needs a byte too: a slot of 10 bytes takes at most 9 characters.
    if (!path || std::strlen(path) >= size) return false;
    std::snprintf(slot, size, "%s", path);
    return true;
}

bool file_dos_stamp(const char* path, int32_t* stamp) {
    FILE* f = osi_fopen(path, "rb");
    if (!f) return false;
    struct stat st {};
    const int r = fstat(fileno(f), &st);
    osi_fclose(f);
    if (r != 0) return false;
    std::tm t{};
    const std::time_t when = st.st_mtime;
    if (!localtime_r(&when, &t)) return false;
    const uint32_t year = t.tm_year >= 80 ? static_cast<uint32_t>(t.tm_year - 80) : 0;
    // 15 March 2024, 10:30:20 packs year 44, month 3, day 15, hour 10, minute 30 and 10 two-second
    // steps. From 2044 on the year reaches bit 31 and the stamp turns negative, which does not
    // matter to a test for equality.
    const uint32_t packed =
        (year & 0x7F) << 25 | static_cast<uint32_t>(t.tm_mon + 1) << 21 |
        static_cast<uint32_t>(t.tm_mday) << 16 | static_cast<uint32_t>(t.tm_hour) << 11 |
        static_cast<uint32_t>(t.tm_min) << 5 | static_cast<uint32_t>(t.tm_sec / 2);
    *stamp = static_cast<int32_t>(packed);
    return true;
}

void jsearch_reset() {
    // A reset without a resume point leaves the job data unmarked.
    if (job_data.progress.level != -1) job_data_changed = 1;
    job_data.progress.level = -1;
}

void jsearch_save_resume_point() {
    if (jp_environment != JP_ENV_ACTUAL) return;
    job_progress_t& p = job_data.progress;
    const int level = current_state_info->stack_level;
    if (level < 0 || level >= JOB_LEVELS) {
        jsearch_reset();
        return;
    }
    for (int l = 0; l <= level; ++l) {
        char path[CNCREG_PATH_SIZE + 1];
        cncreg_program_path(current_state_info->program[l], path);
        if (!resume_path_store(p.paths[l], sizeof p.paths[l], path)) {
            // A longer path is refused: the point could not be found again.
            char text[JOB_MESSAGE_SIZE + 40];
            std::snprintf(text, sizeof text,
                          get_translated_format("@RESUME_PATH_TOO_LONG_FMT",
                                                "Resume point not kept: path too long: %.60s"),
                          path);
            if (installed_executive_ports().job_message_display)
                installed_executive_ports().job_message_display(text);
            jsearch_reset();
            return;
        }
        if (!file_dos_stamp(p.paths[l], &p.file_times[l])) {
            jsearch_reset();
            return;
        }
        p.repeat_counts[l] = current_state_ipmodal->repeat_count[l];
        p.program_numbers[l] = current_state_info->program[l];
        p.line_numbers[l] = current_state_info->line[l];
    }
    p.cycle_repeat_count = current_state_ipmodal->canned_repeats_left;
    p.cycle_progress = current_state_ipmodal->peck_count;
    // Written once every level up to it is complete; the failures above go through jsearch_reset,
    // which leaves -1 here.
    p.level = level;
    job_data_changed = 1;
}

// One edited or missing file on any level makes the whole point invalid, since a saved line number
// may then mean another line.
bool resume_files_unchanged() {
    const job_progress_t& p = job_data.progress;
    if (p.level < 0 || p.level >= JOB_LEVELS) return false;
    if (strcasecmp(p.paths[0], job_data.current_job_path) != 0) return false;
    for (int l = 0; l <= p.level; ++l) {
        if (!memchr(p.paths[l], '\0', sizeof p.paths[l])) return false;
        int32_t stamp = 0;
        if (!file_dos_stamp(p.paths[l], &stamp) || stamp != p.file_times[l]) return false;
    }
    return true;
}

int resume_wcs_table_flag() {
    return le::get_i16(job_data.progress.resume_state, WCS_FLAG_AT);
}
void set_resume_wcs_table_flag(int flag) {
    le::put_i16(job_data.progress.resume_state, WCS_FLAG_AT, static_cast<int16_t>(flag));
}
int resume_perform_tool_change() {
    return le::get_i16(job_data.progress.resume_state, TOOL_CHANGE_AT);
}
// Any nonzero choice is stored as 1, so the 16-bit cast cannot turn 65536 into 0.
void set_resume_perform_tool_change(int on) {
    le::put_i16(job_data.progress.resume_state, TOOL_CHANGE_AT, static_cast<int16_t>(on ? 1 : 0));
}

/*
 * Decodes the call a parsed block makes, pushes a level on the program stack, runs that program's
 * lines once per repeat and then puts the caller's program back where it stood. The program, line,
 * offset and block number of each level live in parse_info, while the repeat count sits in the
 * modal records. process_subprogram_call drives a whole M98 or G65; a macro M call is decoded
 * here, but that driver leaves it alone. Each change of the stack's top is followed by
 * jp_fit_parse_blocks before the level is used, and an undone push repeats that call for the lower
 * top.
 */
#include "zph10/executive/sub_calls.h"
#include "zph10/base/job_status.h"
#include "zph10/executive/block_index.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/os_file.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/sysvars.h"
#include "zph10/executive/user_file_names.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int DEEPEST_LEVEL = JP_STACK_LEVELS - 1;
constexpr int REFUSED_PROGRAM = -1;

long long truncated(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<long long>(std::trunc(v));
}

// The level's program number for a quoted name; -1 when the name is refused
// or the registry is full.
int quoted_program(const char* quoted) {
    char expanded[CNCREG_PATH_SIZE + 1];
    int s = 0;
    expand_variable_refs(quoted, expanded, sizeof expanded, &s);
    if (s != 0) return REFUSED_PROGRAM;
    char path[CNCREG_PATH_SIZE + 1];
    if (!resolve_user_file_name(expanded, path, sizeof path)) return REFUSED_PROGRAM;
    return cncreg_register_file(path);
}

// M7 is looked up as program 10107. An M code without a path or a readable file is not a call, so
// the block keeps its ordinary meaning.
bool macro_file_readable(int m_code) {
    char path[CNCREG_PATH_SIZE + 1];
    cncreg_program_path(MACRO_M_PROGRAM_BASE + m_code, path);
    if (!path[0]) return false;
    char native[OSI_PATH_MAX];
    osi_native_path(path, native);
    return access(native, R_OK) == 0;
}

// A refused name has no registry number and so no path; the message then shows the quoted text as
// the block holds it.
void report_not_opened(int program) {
    char path[CNCREG_PATH_SIZE + 1] = "";
    if (program >= 0) cncreg_program_path(program, path);
    char text[JOB_MESSAGE_SIZE];
    could_not_open_text(path[0] ? path : parse_block->m_argument.text, text, sizeof text);
    job_message(PARSE_PHASE, text);
}

} // namespace

void decode_program_call(int* program, int* repeat, int* kind) {
    *program = 0;
    *repeat = 1;
    *kind = CALL_NONE;
    const parse_block_rec* b = parse_block;
    if (b->kind != 1) return;
    const bool p_given = (b->axis_mask & PB_P_GIVEN) != 0;
    const bool quoted = (b->word_flags & PB_QUOTE_GIVEN) != 0;
    // M98 with neither P nor a name ends as CALL_NONE, since 98 also lies past the macro range
    // below.
    if ((b->m_code == 98 || b->g_macro_call == 65) && (p_given || quoted)) {
        // With a quoted name P no longer carries a program number, so all of it is the repeat
        // count.
        if (quoted) {
            *program = quoted_program(b->m_argument.text);
            if (p_given) *repeat = static_cast<int>(truncated(b->p_value));
        } else {
            // P50100: program 100 five times.
            const long long p = truncated(b->p_value);
            *program = static_cast<int>(p % 10000);
            *repeat = static_cast<int>(p / 10000);
        }
        // L wins over a count packed into P: P50100 L3 runs program 100 three times.
        if (b->word_flags & PB_L_GIVEN) *repeat = b->repeat_word;
        // A plain P100 divides to 0 repeats, and it must still run once.
        if (*repeat < 1) *repeat = 1;
        *kind = b->m_code == 98 ? CALL_M98 : CALL_G65;
        return;
    }
    if (b->m_code >= 0 && b->m_code < 91 && macro_file_readable(b->m_code)) {
        *kind = CALL_MACRO_M;
        *program = MACRO_M_PROGRAM_BASE + b->m_code;
    }
}

// The kind is the caller's; every kind enters a level the same way.
void enter_program_call(int program, int repeat, int /*kind*/, int* status) {
    // Nothing on the stack has changed yet, so a failure here needs no undoing.
    queue_sync_op(0, PARSE_PHASE, CURRENT_STATE, status);
    if (*status) return;
    if (program == REFUSED_PROGRAM) {
        report_not_opened(program);
        *status = STATUS_CALL_NOT_OPENED;
        return;
    }
    // Every level from the main program up to the current one is compared, so a program can call
    // neither itself nor one of its callers.
    for (int level = 0; level <= parse_info->top; ++level) {
        if (parse_info->stack_program[level] == program) {
            *status = STATUS_RECURSIVE_CALL;
            return;
        }
    }
    // top indexes the level arrays, so a push from the deepest level would write past their end.
    if (parse_info->top >= DEEPEST_LEVEL) {
        *status = STATUS_CALLS_TOO_DEEP;
        return;
    }
    ++parse_info->top;
    jp_fit_parse_blocks(status);
    // The second fit gets its own status, so that its result cannot replace the failure being
    // reported.
    if (*status) {
        --parse_info->top;
        int s = 0;
        jp_fit_parse_blocks(&s);
        *status = STATUS_NO_MEMORY;
        return;
    }
    const int top = parse_info->top;
    // Stored through the master record; process_subprogram_call reads the count of this level
    // through parse_ipmodal.
    ipm_store(master_ipmodal, master_ipmodal->repeat_count[top], static_cast<int32_t>(repeat));
    parse_info->stack_program[top] = program;
    parse_info->stack_line[top] = 1;
    parse_info->stack_line_offset[top] = 0;
    parse_info->stack_block_number[top] = -1;
    parse_info->stack_indexed_to[top] = 0;
    // The level may have served another program before, whose block index must not be used for
    // this one.
    free_block_index_level(top);
    queue_sync_op(0, PARSE_PHASE, CURRENT_STATE, status);
    if (!*status) queue_stack_level_command(status);
    if (*status) return;
    cncfs_open_program(job_stream->cncf_stream, program, status);
    if (*status) {
        // Back to the caller's level and program before reporting.
        const int s_open = *status;
        --parse_info->top;
        int s = 0;
        jp_fit_parse_blocks(&s);
        cncfs_open_program(job_stream->cncf_stream, parse_info->stack_program[parse_info->top], &s);
        // Lack of memory keeps its own status and gets no message; every other failure to open
        // becomes STATUS_CALL_NOT_OPENED.
        if (s_open == STATUS_NO_MEMORY) return;
        report_not_opened(program);
        *status = STATUS_CALL_NOT_OPENED;
    }
}

void return_from_program_call(int* status) {
    *status = 0;
    if (parse_info->top < 1) {
        *status = STATUS_RETURN_WITHOUT_CALL;
        return;
    }
    --parse_info->top;
    jp_fit_parse_blocks(status);
    if (*status) return;
    const int top = parse_info->top;
    cncf_stream_rec* stream = job_stream->cncf_stream;
    // The seek needs the caller's program open in the stream. While a call runs inside
    // process_blocks, the caller's stack_line still names the calling line, say 12;
    // run_program_level raises it to 13 only after process_blocks returns.
    cncfs_open_program(stream, parse_info->stack_program[top], status);
    if (*status) return;
    cncfs_seek_line(stream, parse_info->stack_line[top], parse_info->stack_line_offset[top],
                    status);
    if (*status) return;
    queue_stack_level_command(status);
}

void run_program_level(int* status) {
    *status = 0;
    const int top = parse_info->top;
    parse_info->stack_line[top] = 1;
    parse_info->stack_line_offset[top] = 0;
    parse_info->stack_block_number[top] = -1;
    for (;;) {
        int offset = 0;
        char* text =
            cncfs_get_line(job_stream->cncf_stream, parse_info->stack_line[top], &offset, status);
        report_refused_line(status);
        if (*status == STATUS_END_OF_FILE) {
            *status = 0;
            return;
        }
        if (*status) return;
        parse_info->stack_line_offset[top] = offset;
        job_stream->block_text = text;
        process_blocks(status);
        // An M99 and an end of file are normal ends of this level only, so the caller sees status
        // 0.
        if (*status == STATUS_M99 || *status == STATUS_END_OF_FILE) {
            *status = 0;
            return;
        }
        // Leaving before the increment keeps stack_line on the failing line.
        if (*status) return;
        ++parse_info->stack_line[top];
    }
}

void process_subprogram_call(int* status) {
    *status = 0;
    int program = 0, repeat = 1, kind = CALL_NONE;
    decode_program_call(&program, &repeat, &kind);
    if (kind != CALL_M98 && kind != CALL_G65) return;
    // The arguments of a G65 were written into the next set of locals.
    if (kind == CALL_G65) ++parse_info->macro_level;
    // The macro level is already raised for a G65, so a refused call has to lower it again. An M98
    // keeps the caller's locals.
    enter_program_call(program, repeat, kind, status);
    if (*status) {
        if (kind == CALL_G65) --parse_info->macro_level;
        return;
    }
    const int top = parse_info->top;
    // A count of 3 runs the level at 3, 2 and 1 and stops at 0. The loop reads the parse record
    // but stores through the master, so it relies on ipm_store's change being visible in
    // parse_ipmodal.
    while (parse_ipmodal->repeat_count[top] > 0) {
        run_program_level(status);
        if (*status) return;
        ipm_store(master_ipmodal, master_ipmodal->repeat_count[top],
                  parse_ipmodal->repeat_count[top] - 1);
    }
    if (kind == CALL_G65) --parse_info->macro_level;
    return_from_program_call(status);
}

void append_axis_letter(char* text, size_t size, int axis) {
    const size_t used = strnlen(text, size);
    // With room for nothing but the terminator the list stays as it is.
    if (used + 1 >= size) return;
    std::snprintf(text + used, size - used, used ? ",%c" : "%c", axis_letter(axis));
}

/*
 * Builds the texts a job shows and decides where they go. job_message adds the place in the
 * program to a text, records it as the last error and passes it to the graph preview or to the
 * display port, depending on the environment. Servo and arithmetic fault codes become texts
 * through tables indexed by the code. The arithmetic path runs inside a signal handler, so it
 * formats its own numbers, writes them directly and ends the process. The key prompts are built
 * ahead into static buffers, which are empty until build_start_cancel_prompts has run.
 */
#include "zph10/executive/job_messages.h"

#include <cassert>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/setup_files.h"

// Holds the bare text, with line, column and path in fields of their own. job_message leaves it
// alone during a conversational preview.
last_job_error_rec last_job_error;
char graph_message[JOB_MESSAGE_SIZE];
// While nonzero, job_message names a block instead of a line, and job_register_program takes the
// posted preview file instead of the current job.
int conversational_preview_active = 0;

namespace {

// Cuts what does not fit and keeps the terminator: with size 10 and 7 characters held, 2 more go
// in. A full buffer is left as it is.
void append(char* text, size_t size, const char* more) {
    const size_t used = std::strlen(text);
    if (used + 1 >= size) return;
    std::snprintf(text + used, size - used, "%s", more);
}

// Indexed by the fault number from servo_fault_message, in the same order as SERVO_FAULT_TEXTS; a
// new entry has to go at the same place in both.
const char* const SERVO_FAULT_KEYS[15] = {"@LAG_MESSAGE",
                                          "@POSITION_ERROR_MESSAGE",
                                          "@FULL_POWER_MESSAGE",
                                          "@ENCODER_BAD_MESSAGE",
                                          "@SLAVED_TOO_FAST_MESSAGE",
                                          "@POWER_OFF_RUNAWAY_MESSAGE",
                                          "@SERVO_DRIVE_PROCESSOR_FAIL_MESSAGE",
                                          "@SERVO_DRIVE_ERROR_MESSAGE",
                                          "@OVERVOLTAGE_MESSAGE",
                                          "@UNDERVOLTAGE_MESSAGE",
                                          "@COMMUTATION_ENCODER_BAD_MESSAGE",
                                          "@OVERTEMP_DETECTED_MESSAGE",
                                          "@OVERCURRENT_DETECTED_MESSAGE",
                                          "@SYNC_IO_ERROR_MESSAGE",
                                          "@NOISE_ON_INDEX_LINE_MESSAGE"};

// The program's own texts of the servo faults; each takes the axis letter and
// the axis number.
const char* const SERVO_FAULT_TEXTS[15] = {"%c axis (%d): following error lag",
                                           "%c axis (%d): position error",
                                           "%c axis (%d): full power too long",
                                           "%c axis (%d): encoder fault",
                                           "%c axis (%d): slaved axis too fast",
                                           "%c axis (%d): runaway, power off",
                                           "%c axis (%d): servo drive processor failure",
                                           "%c axis (%d): servo drive error",
                                           "%c axis (%d): overvoltage",
                                           "%c axis (%d): undervoltage",
                                           "%c axis (%d): commutation encoder fault",
                                           "%c axis (%d): overtemperature",
                                           "%c axis (%d): overcurrent",
                                           "%c axis (%d): sync I/O error",
                                           "%c axis (%d): noise on index line"};

// Entry 0 belongs to code 126, so code 131 finds entry 5, "Divide by zero".
const char* const MATH_FAULT_TEXTS[10] = {"Int overflow",
                                          "Integer divide by zero",
                                          "??",
                                          "Invalid operation",
                                          "??",
                                          "Divide by zero",
                                          "Overflow",
                                          "Underflow",
                                          "Loss of precision",
                                          "Stack overflow"};

// Signal-safe output helpers.
void put(const char* s) {
    // write() may be called from a signal handler; printf may not, since the signal can arrive
    // while stdio is halfway through its own work.
    ssize_t r = write(STDOUT_FILENO, s, std::strlen(s));
    (void)r;
}

void put_int(int v) {
    char buf[16];
    int i = 15;
    buf[i] = '\0';
    // Negated as unsigned, because the lowest int has no positive counterpart and negating it as
    // int would overflow.
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    // Digits are laid down from the end of the buffer backwards. The test comes last so that 0
    // still prints one digit.
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (v < 0) buf[--i] = '-';
    put(buf + i);
}

void fpe_action(int signal, siginfo_t* info, void*) {
    // Map the kernel's fault codes onto the handler's numbering.
    int code = 129;
    // An integer division by zero, for instance, becomes 127 and so "Integer divide by zero". A
    // missing info, or a cause not listed, keeps 129, "Invalid operation".
    switch (info ? info->si_code : 0) {
    case FPE_INTDIV:
        code = 127;
        break;
    case FPE_INTOVF:
        code = 126;
        break;
    case FPE_FLTDIV:
        code = 131;
        break;
    case FPE_FLTOVF:
        code = 132;
        break;
    case FPE_FLTUND:
        code = 133;
        break;
    case FPE_FLTRES:
        code = 134;
        break;
    default:
        break;
    }
    math_fault_handler(signal, code);
}

} // namespace

// The phase chooses whose place is named: the block being executed or the line being parsed, which
// can be further on because ops are queued between the two. Only the parse phase knows a column.
void job_message(int jp_phase_id, const char* text) {
    assert(jp_phase_id == EXEC_PHASE || jp_phase_id == PARSE_PHASE);
    char message[JOB_MESSAGE_SIZE];
    // Copied so that the place can be appended without touching the caller's text, and through %s
    // so that a percent sign in it is harmless.
    std::snprintf(message, sizeof message, "%s", text);
    int line = 0, program = 0, block = -1, column = 0;
    if (jp_phase_id == EXEC_PHASE) {
        line = exec_info->line_number;
        program = exec_info->program_number;
        block = exec_info->block_number;
    } else {
        const int top = parse_info->top;
        line = parse_info->stack_line[top];
        program = parse_info->stack_program[top];
        block = parse_info->stack_block_number[top];
        column = job_stream->parse_column;
    }
    if (!conversational_preview_active) {
        last_job_error.line_number = line;
        last_job_error.column = column;
        cncreg_program_path(program, last_job_error.program_path);
        // Stored before the place is appended, so the record does not hold it twice.
        std::snprintf(last_job_error.text, sizeof last_job_error.text, "%s", message);
        // An MDI block in the memory program gets no place at all. The memory program in another
        // run mode gets a line number but no file name.
        if (!(run_state.run_mode == 2 && program == CNCF_MEMORY_PROGRAM)) {
            if (program != CNCF_MEMORY_PROGRAM) {
                // Paths here are parted by backslashes: JOBS\PART.NC is shown as PART.NC, and a
                // path without one is shown whole.
                const char* name = std::strrchr(last_job_error.program_path, '\\');
                append(message, sizeof message, ", ");
                append(message, sizeof message, name ? name + 1 : last_job_error.program_path);
            }
            char suffix[64];
            std::snprintf(suffix, sizeof suffix,
                          get_translated_format("@APPEND_LINE_FMT", " line %d"), line);
            append(message, sizeof message, suffix);
        }
    } else {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix,
                      get_translated_format("@APPEND_BLOCK_FMT", " block %d"), block);
        append(message, sizeof message, suffix);
    }
    if (jp_environment == JP_ENV_SIMULATION) {
        std::snprintf(graph_message, sizeof graph_message, "%s", message);
    } else if (installed_executive_ports().job_message_display) {
        // Without an installed port nothing is displayed, though last_job_error has been filled
        // unless a conversational preview is active.
        installed_executive_ports().job_message_display(message);
    }
}

// Changes this one status only. STATUS_REPORTED tells the callers that the message is already out.
// The place comes from the parse stack, so call it while top still names the refused line.
void report_refused_line(int* status) {
    if (*status != CNCF_LINE_REFUSED) return;
    job_message(PARSE_PHASE, tr("@LINE_REFUSED_MESSAGE"));
    *status = STATUS_REPORTED;
}

void append_m_code_text(char* text, size_t size, int m_code) {
    // 255 stands for no M code, as it does in job_continue; the text then stays unchanged.
    if (m_code == 255) return;
    char more[24];
    std::snprintf(more, sizeof more, " (M%d)", m_code);
    append(text, size, more);
}

void append_tool_text(char* text, size_t size, int tool) {
    char more[24];
    // The two blanks at the end part the tool from whatever is appended next.
    std::snprintf(more, sizeof more, "T%d  ", tool);
    append(text, size, more);
}

void servo_fault_message(int code, char* out, size_t size) {
    // The low three bits are the axis and the next five the fault. Code 26 is 3 * 8 + 2: fault 3,
    // the encoder fault, on axis index 2, which is shown as number 3.
    const int axis = code & 7;
    const int fault = (code >> 3) & 31;
    if (fault >= 15) {
        // Faults 16..31 have no text of their own either.
        std::snprintf(out, size, "SPARE MESSAGE");
        return;
    }
    // Three bits can also give 5 to 7, which are no axes here; those show '?' with the numbers 6
    // to 8.
    const char letter = axis < 5 ? axis_letter(axis) : '?';
    std::snprintf(out, size,
                  get_translated_format(SERVO_FAULT_KEYS[fault], SERVO_FAULT_TEXTS[fault]), letter,
                  axis + 1);
}

const char* math_fault_text(int code) {
    // Codes outside the table take its nearest end, so the index stays within 0 to 9: 200 reads as
    // 135, "Stack overflow".
    if (code < 126) code = 126;
    if (code > 135) code = 135;
    return MATH_FAULT_TEXTS[code - 126];
}

void math_fault_handler(int, int code) {
    int parse_line = 0, exec_line = 0, state_line = 0;
    if (parse_info) parse_line = parse_info->stack_line[parse_info->top];
    if (exec_info) exec_line = exec_info->line_number;
    if (current_state_info) {
        const int level = current_state_info->stack_level;
        // The level is checked before it is used as an index, since a second fault inside the
        // handler would lose the report.
        state_line = (level >= 0 && level < JP_STACK_LEVELS) ? current_state_info->line[level] : 0;
    }
    put(math_fault_text(code));
    put("\n parse line # = ");
    put_int(parse_line);
    put(", exec line # = ");
    put_int(exec_line);
    put(", current state line # = ");
    put_int(state_line);
    put("\n");
    if (doing_background_tasks) put("This exception occurred while doing a background task\n");
    // Returning would go back to the instruction that faulted. _exit also skips the exit handlers
    // and stdio flushing, which must not run from a signal handler.
    _exit(64);
}

void install_math_fault_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fpe_action;
    // Needed for fpe_action to receive the siginfo_t with the cause of the fault; a plain handler
    // gets only the signal number.
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

namespace {
char start_prompt[JOB_MESSAGE_SIZE];
char cancel_prompt[JOB_MESSAGE_SIZE];
char alt_j[JOB_MESSAGE_SIZE];

// out must hold JOB_MESSAGE_SIZE bytes, as its size is not passed. A null key_name leaves the
// place of the key empty.
void format_key_prompt(char* out, const char* key, const char* builtin, const char* key_name) {
    std::snprintf(out, JOB_MESSAGE_SIZE, get_translated_format(key, builtin),
                  key_name ? key_name : "");
}
} // namespace

// The texts are fixed at the time of the call: a change of console row or language shows only
// after this has run again.
void build_start_cancel_prompts() {
    const console_info_t& console = console_info[console_row()];
    std::snprintf(alt_j, sizeof alt_j, "%s", tr("@Alt_J"));
    format_key_prompt(start_prompt, "@PRESS_START_FMT", "Press %s to start", console.start_key_name);
    format_key_prompt(cancel_prompt, "@CANCEL_JOB_FMT", "Press %s to cancel the job", console.cancel_key_name);
}

// Gives out the static buffer itself, so a pointer kept by the caller sees the new text after the
// next build.
const char* start_prompt_text() {
    return start_prompt;
}
const char* cancel_prompt_text() {
    return cancel_prompt;
}
const char* alt_j_text() {
    return alt_j;
}

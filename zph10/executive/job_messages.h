// Job messages (errors of a running job, with file and line), small message
// helpers and the floating-point fault handler.
#pragma once

#include "zph10/executive/job_run.h"

#include <cstddef>

constexpr int JOB_MESSAGE_SIZE = 112;

struct last_job_error_rec {
    int line_number;
    int column;
    char program_path[1024];
    char text[JOB_MESSAGE_SIZE];
};
extern last_job_error_rec last_job_error;

// Pending simulated job message, shown by graphing.
extern char graph_message[JOB_MESSAGE_SIZE];
extern int conversational_preview_active;

void job_message(int jp_phase_id, const char* text);
// A program line the stream refused (CNCF_LINE_REFUSED) is reported with its
// line and the status becomes 18, reported; any other status stays.
void report_refused_line(int* status);
// Bounded appends (size = capacity of text, with its terminator).
void append_m_code_text(char* text, size_t size, int m_code);
void append_tool_text(char* text, size_t size, int tool);
void servo_fault_message(int code, char* out, size_t size);

// The operator prompts of the console in use: built at start-up and again
// when the console configuration changes.
void build_start_cancel_prompts();
const char* start_prompt_text();  // "@PRESS_START_FMT" with the start key's name
const char* cancel_prompt_text(); // "@CANCEL_JOB_FMT" with the cancel key's name
const char* alt_j_text();         // the translated "@Alt_J"
// Fault text of a fault code (126..135, others clamped).
const char* math_fault_text(int code);
// Installed for SIGFPE; prints the fault and the three line numbers with
// async-signal-safe calls only, then ends the process with 64.
void math_fault_handler(int signal, int code);
// Installs math_fault_handler for SIGFPE.
void install_math_fault_handler();

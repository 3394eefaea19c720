/*
 * Turns the program list into a G-code file. Generators append raw text to a memory buffer; a
 * flush runs it through a character state machine that indents lines, squeezes blanks and strips
 * comments where they are not wanted, and the finished lines go to a temporary file that takes the
 * job's name at the close. An open must come first, then a close or, after a failure, an abort;
 * the driver function keeps that order. The first failure is kept in shared state and handed back
 * by later flushes, because the append itself returns nothing.
 */
#include "zph10/setup/machine_params.h"
#include "zph10/toolpath/post_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/setup/job_file.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/operation_lists.h"

char vtx_post_error_msg[300];
int vtx_post_block_number;
int vtx_post_error_block;
int vtx_post_refused_block;
long vtx_post_fail_after_bytes = -1;
const char* vtx_post_program_name = nullptr;

const char* vtx_post_source_path() {
    return vtx_post_program_name ? vtx_post_program_name : vtx_program_path;
}

namespace {

char* cnc_out_buffer;
size_t cnc_out_length;
FILE* cnc_file;
// The two extra bytes take the newline and the terminator: a full line of 1024 characters needs
// 1026.
char cnc_line_buffer[VTX_POST_LINE_MAX + 2];
size_t cnc_line_length;
// Where vtx_post_flush stands in the current line: 0 at its start, 1 in code after a non-blank, 2
// in code after a blank, 3 in a line that is all comment, 4 in a comment behind code, 5 in a line
// that began with a colon and is copied as it is.
int cnc_format_state;
long cnc_bytes_written;
// The job's name; the post replaces it only when the whole job is written.
std::string cnc_final_path;
safe_write_struct cnc_write;

// A failed write: "@DISK_FULL" for a full device, else the write error with
// the program's name.
int write_failure(int error_number) {
    if (error_number == ENOSPC) return vtx_post_error(VTX_POST_FILE_ERROR, tr("@DISK_FULL"));
    const char* path = vtx_post_source_path();
    // Only a backslash separates folders here: C:\parts\a.pgm is reported as a.pgm, and a path
    // without one is shown whole.
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    char text[sizeof vtx_post_error_msg];
    std::snprintf(text, sizeof text, get_translated_format("Write error - %s", "Write error - %s"),
                  name);
    return vtx_post_error(VTX_POST_FILE_ERROR, text);
}

// Clearing the pointer turns later appends and flushes into no-ops and lets an abort follow a
// close without a second free.
void free_buffer() {
    std::free(cnc_out_buffer);
    cnc_out_buffer = nullptr;
    cnc_out_length = 0;
}

// The first failed write of the run; later flushes report it too, so that
// a failure inside an append is not lost.
int cnc_failed_status;

} // namespace

bool vtx_post_comments_written() {
    return vm_axis_mode == 2 || machine_param(100) != 0.0;
}

// Returns the status it was given, so that a caller can set the text and leave in one statement.
// The text must not point into vtx_post_error_msg, which is being written: format it in a local
// buffer first.
int vtx_post_error(int status, const char* text) {
    std::snprintf(vtx_post_error_msg, sizeof vtx_post_error_msg, "%s", text);
    return status;
}

// Appends in place, cut to the given size; for block 3 the English message gains ", block N0003".
void vtx_post_add_block_number(char* message, size_t size, int block_number) {
    const size_t used = std::strlen(message);
    if (used + 1 >= size) return;
    std::snprintf(message + used, size - used,
                  get_translated_format(", block N%04d", ", block N%04d"), block_number);
}

// The list is copied before the file is opened, so a cancelled copy leaves no temporary file. A
// failed open leaves the buffer allocated, which is why the caller has to follow a failure with
// vtx_post_abort.
int vtx_post_open(const char* output_path, bool (*stop)()) {
    if (vtx_list_is_empty(VTX_LIST_PROGRAM))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("No program loaded"));
    // The generators work on a copy, so they may change operations freely.
    const int copied = vtx_list_copy(VTX_LIST_PROGRAM, VTX_LIST_POST, stop);
    if (copied == STATUS_CANCEL) return VTX_POST_CANCELLED;
    if (copied != 0) return vtx_post_error(VTX_POST_NO_MEMORY, tr("@OUT_OF_MEMORY"));
    // Emptied so that vtx_post_to_file can tell a generator that set its own text from one that
    // only returned a status.
    vtx_post_error_msg[0] = 0;
    cnc_out_buffer = static_cast<char*>(std::malloc(VTX_POST_BUFFER_SIZE + 1));
    if (!cnc_out_buffer) return vtx_post_error(VTX_POST_NO_MEMORY, tr("@OUT_OF_MEMORY"));
    cnc_out_buffer[0] = 0;
    cnc_out_length = 0;
    cnc_line_length = 0;
    cnc_format_state = 0;
    cnc_bytes_written = 0;
    cnc_failed_status = 0;
    // A failed post must never leave half a job under the job's name: write
    // under a temporary name and rename at the close.
    cnc_final_path = output_path;
    cnc_file = safe_write_open(&cnc_write, output_path);
    if (!cnc_file) {
        char text[sizeof vtx_post_error_msg];
        std::snprintf(text, sizeof text,
                      get_translated_format("Error opening file - %s", "Error opening file - %s"),
                      output_path);
        return vtx_post_error(VTX_POST_FILE_ERROR, text);
    }
    return VTX_POST_OK;
}

// Throws away what is still in the buffer, so the text must have been flushed before. A disk error
// may show up only here, since stdio can hold lines back until the stream is closed.
void vtx_post_close(int* status) {
    free_buffer();
    if (graph_state.vtx_graph_preview) vtx_list_clear(VTX_LIST_POST);
    // Cleared before the finish: when that fails, vtx_post_to_file goes on to vtx_post_abort,
    // which must not finish the same write twice.
    cnc_file = nullptr;
    if (safe_write_finish(&cnc_write, true) != 0) {
        *status = write_failure(errno);
        return;
    }
    *status = VTX_POST_OK;
}

void vtx_post_abort() {
    free_buffer();
    if (graph_state.vtx_graph_preview) vtx_list_clear(VTX_LIST_POST);
    if (cnc_file) {
        safe_write_finish(&cnc_write, false);
        cnc_file = nullptr;
    }
}

int vtx_post_to_file(const char* output_path, bool cancellable) {
    // A refusal belongs to the post that made it: one that fails or is
    // cancelled before its loop must not report an earlier post's block.
    vtx_post_refused_block = 0;
    // The copy of a large program is a stretch of its own before the loop.
    if (cancellable) step_cancel_start("post copy");
    if (!oneshot_mode) show_message(tr("Generating G-code..."), 0);
    int status = vtx_post_open(output_path, cancellable ? step_cancel_requested : nullptr);
    if (status == 0 && cancellable) step_cancel_stage("post");
    if (status == 0) vm_post_operations(&status, cancellable);
    if (status == 0) vtx_post_close(&status);
    show_message("", -1);
    if (status == VTX_POST_CANCELLED) {
        // The operator's own Esc: nothing to report, no file left.
        vtx_post_abort();
        return status;
    }
    if (status != 0) {
        if (vtx_post_error_msg[0] == 0)
            vtx_post_error(status, tr(status == VTX_POST_NO_MEMORY ? "@OUT_OF_MEMORY"
                                                                   : "Error generating G-code"));
        vtx_post_abort();
        show_message(vtx_post_error_msg, 2000);
        return status;
    }
    // A post for the preview must not change the current job or its part count.
    if (!graph_state.vtx_graph_preview) {
        if (!oneshot_mode) show_message(tr("G-code generation successful"), 2000);
        // The posted file is now the current job; a new job starts its
        // part count again.
        if (std::strcmp(output_path, job_data.current_job_path) != 0) {
            job_data.part_count = 0;
            std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                          output_path);
            job_data_changed = 1;
        }
    }
    return status;
}

void vtx_post_append(const char* text) {
    if (!cnc_out_buffer) return;
    size_t length = std::strlen(text);
    int status = 0;
    while (cnc_out_length + length >= VTX_POST_BUFFER_SIZE) {
        // Write what holds whole lines, keeping a trailing partial line so
        // that the text continues it.
        char* last_newline = nullptr;
        for (size_t i = cnc_out_length; i > 0; --i)
            if (cnc_out_buffer[i - 1] == '\n') {
                last_newline = cnc_out_buffer + i - 1;
                break;
            }
        std::string partial;
        if (last_newline) {
            // Saved before the cut below overwrites its first character. With "G1 X1\nY2" in the
            // buffer, "Y2" is saved, the length becomes 6 and only the whole line is flushed.
            // Flushed along with it, "Y2" would be ended as a line of its own.
            partial.assign(last_newline + 1);
            cnc_out_length = size_t(last_newline + 1 - cnc_out_buffer);
            cnc_out_buffer[cnc_out_length] = 0;
            vtx_post_flush(&status);
            std::memcpy(cnc_out_buffer, partial.data(), partial.size() + 1);
            cnc_out_length = partial.size();
        }
        if (cnc_out_length + length < VTX_POST_BUFFER_SIZE) break;
        if (cnc_out_length > 0) {
            vtx_post_flush(&status);
            continue;
        }
        // A text longer than the buffer goes through in buffer-sized pieces.
        const size_t piece = VTX_POST_BUFFER_SIZE - 1;
        std::memcpy(cnc_out_buffer, text, piece);
        cnc_out_buffer[piece] = 0;
        cnc_out_length = piece;
        vtx_post_flush(&status);
        text += piece;
        length -= piece;
    }
    std::memcpy(cnc_out_buffer + cnc_out_length, text, length + 1);
    cnc_out_length += length;
}

void vtx_post_put_char(char c, int* status) {
    if (c != '\n') {
        if (cnc_line_length < VTX_POST_LINE_MAX) cnc_line_buffer[cnc_line_length++] = c;
        return;
    }
    cnc_line_buffer[cnc_line_length++] = '\n';
    cnc_line_buffer[cnc_line_length] = 0;
    const size_t length = cnc_line_length;
    cnc_line_length = 0;
    // The limit is checked before the write: at a limit of 10 with 8 bytes written, a line of 2
    // goes out and a line of 3 fails whole.
    if (vtx_post_fail_after_bytes >= 0 && cnc_bytes_written + long(length) > vtx_post_fail_after_bytes) {
        *status = write_failure(ENOSPC);
        return;
    }
    // Without this, an ENOSPC left by an earlier call could pass for a full disk when fputs fails
    // without setting errno.
    errno = 0;
    if (std::fputs(cnc_line_buffer, cnc_file) < 0) {
        *status = write_failure(errno);
        return;
    }
    cnc_bytes_written += long(length);
}

void vtx_post_fail(int status) {
    if (cnc_failed_status == 0) cnc_failed_status = status;
}

// Overwrites the caller's status, so an earlier failure has to be checked before the call. As an
// example, "  n10   g1;cut" comes out as "n10 g1 ;cut", and "g1 x2" gets two leading spaces
// because it does not start with N.
void vtx_post_flush(int* status) {
    *status = cnc_failed_status;
    if (!cnc_out_buffer || *status != 0) return;
    const bool comments = vtx_post_comments_written();
    int& state = cnc_format_state;
    auto put = [&](char c) {
        // One step below can put several characters; once a write has failed, the rest must not
        // replace its status.
        if (*status == 0) vtx_post_put_char(c, status);
    };
    for (size_t i = 0; i < cnc_out_length && *status == 0; ++i) {
        const char c = cnc_out_buffer[i];
        const bool blank = c == ' ' || c == '\t';
        switch (state) {
        case 0:
            // Leading blanks and empty lines vanish here, so a generator may append a surplus
            // newline.
            if (blank || c == '\n') break;
            if (c == ':') {
                put(' '), put(' '), put(':');
                state = 5;
            } else if (c == ';') {
                if (comments) put(';');
                state = 3;
            } else if (std::toupper(static_cast<unsigned char>(c)) == 'N') {
                put(c);
                state = 1;
            } else {
                put(' '), put(' '), put(c);
                state = 1;
            }
            break;
        case 1:
        case 2:
            if (blank) {
                if (state == 1) put(' ');
                state = 2;
            } else if (c == '\n') {
                put('\n');
                state = 0;
            } else if (c == ';') {
                if (state == 1) put(' ');
                if (comments) put(';');
                state = 4;
            } else {
                put(c);
                state = 1;
            }
            break;
        case 3:
            if (c == '\n') {
                // With comments off a line that is only a comment loses its newline too; state 4
                // keeps the newline because code stands before the comment.
                if (comments) put('\n');
                state = 0;
            } else if (comments) {
                put(c);
            }
            break;
        case 4:
            if (c == '\n') {
                put('\n');
                state = 0;
            } else if (comments) {
                put(c);
            }
            break;
        default:
            put(c);
            if (c == '\n') state = 0;
            break;
        }
    }
    // A flush ends the open line, so text that belongs on one line must be appended before it. The
    // next flush then starts in state 0.
    if (*status == 0 && cnc_out_length > 0 && state != 0) {
        // A comment line removed whole leaves nothing to end.
        if (!(state == 3 && !comments)) put('\n');
        state = 0;
    }
    cnc_out_length = 0;
    cnc_out_buffer[0] = 0;
    cnc_failed_status = *status;
}

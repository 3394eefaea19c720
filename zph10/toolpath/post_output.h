// Posting a conversational program into a G-code file: the output buffer,
// the line formatter that gives every line its final form, the output file
// (written under a temporary name and renamed over the job's name only when
// the whole post succeeded), the post error message and the status codes.
#pragma once

#include <cstddef>

#include "zph10/base/job_status.h"

// Status codes of posting and of every generator.
constexpr int VTX_POST_OK = STATUS_NONE;
constexpr int VTX_POST_CANCELLED =
    STATUS_CANCEL; // the operator's Esc, asked through vtx_post_cancel
constexpr int VTX_POST_NO_MEMORY = STATUS_NO_MEMORY;
constexpr int VTX_POST_PROGRAM_ERROR = STATUS_POST_FAILED;
constexpr int VTX_POST_FIRST_MOTION = STATUS_POST_FIRST_MOTION; // silent writers reached a move
constexpr int VTX_POST_FILE_ERROR = STATUS_POST_WRITE;

constexpr size_t VTX_POST_BUFFER_SIZE = 32768;
constexpr size_t VTX_POST_LINE_MAX = 1024;

extern char vtx_post_error_msg[300];
// The program's name in the post's first line and in its write errors when
// it is longer than vtx_program_path holds (a host tool's path); null:
// vtx_program_path.
extern const char* vtx_post_program_name;
const char* vtx_post_source_path();
extern int vtx_post_block_number;
// The block a refusal names when it belongs to an earlier block than the
// one being posted (a clean-out's parameters, refused at its End); 0 names
// the block being posted.
extern int vtx_post_error_block;
// The block a generator's refusal named in the last post; 0 when none did.
extern int vtx_post_refused_block;
// For tests: the file writes fail with ENOSPC once this many bytes were
// written (negative: never).
extern long vtx_post_fail_after_bytes;

// A given `stop` is asked while the program is copied; VTX_POST_CANCELLED
// when it answered true.
int vtx_post_open(const char* output_path, bool (*stop)() = nullptr);
void vtx_post_close(int* status);
void vtx_post_abort();
// Posts the program list into the file; 0 or the failing status with the
// text in vtx_post_error_msg. The file is left only after success. A
// cancellable post (a caller whose post may be long) is a long step of its
// own (step_cancel.h): Esc, looked for before each operation and between
// the passes of a clean-out, ends it with VTX_POST_CANCELLED and no file.
int vtx_post_to_file(const char* output_path, bool cancellable = false);

void vtx_post_append(const char* text);
void vtx_post_flush(int* status);
// A refusal no later write may pass over: every flush after it reports it.
void vtx_post_fail(int status);
void vtx_post_put_char(char c, int* status);
void vtx_post_add_block_number(char* message, size_t size, int block_number);
int vtx_post_error(int status, const char* text);
// Comments reach the file on a two-axis machine or with parameter 100 set.
bool vtx_post_comments_written();

/*
 * Takes a program from registration to its last move. A program number is registered, execution
 * and then parsing are started on it, enable masks are queued, and the block loop puts one line at
 * a time into job_stream->block_text for process_blocks. The place in the program is the stack in
 * parse_info, where top names the level whose line is read next. Steps share a status and go on
 * only while it is 0. job_run_program shows the order the calls need, and the cleanup that follows
 * them.
 */
#include "zph10/executive/job_loop.h"

#include <cstdint>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"

namespace {

// The end of execution reports a finished job with 1.

// A class 7 card command with its four argument bytes, behind the motion.
void queue_class7(int code, int b12, int b13, int b14, int b15, int* status) {
    // Bytes not set below go out as zero.
    uint8_t command[32] = {};
    command[0] = 7;
    command[1] = static_cast<uint8_t>(code);
    command[12] = static_cast<uint8_t>(b12);
    command[13] = static_cast<uint8_t>(b13);
    command[14] = static_cast<uint8_t>(b14);
    command[15] = static_cast<uint8_t>(b15);
    queue_card_command(command, status);
}

// Reads the line of the current level as the block text; 310 at the end of
// the file.
void next_program_line(int* status) {
    const int top = parse_info->top;
    int offset = 0;
    char* text =
        cncfs_get_line(job_stream->cncf_stream, parse_info->stack_line[top], &offset, status);
    report_refused_line(status);
    // On a failure the block text and the offset of the previous line stay as they were.
    if (*status) return;
    parse_info->stack_line_offset[top] = offset;
    job_stream->block_text = text;
}

} // namespace

int job_register_program(int run_mode, const char* extra_path) {
    cncreg_clear();
    if (run_mode == 2) return cncreg_register_file("*");
    // The graph preview of a conversational program runs its posted file,
    // the current job unchanged.
    if (conversational_preview_active)
        return cncreg_register_file((std::string(vtx_post_path) + "convgraf._nc").c_str());
    std::string path = job_data.current_job_path;
    // Appended as it stands, with no separator put in, so extra_path has to bring its own.
    if (extra_path) path += extra_path;
    return cncreg_register_file(path.c_str());
}

int job_register_block_program() {
    cncreg_clear();
    return cncreg_register_file("");
}

void job_begin(int run_mode, int program, int* status) {
    *status = 0;
    jp_start_exec(1, program, 1, status);
    if (*status == 0) job_begin_parse(run_mode, program, status);
    if (*status) return;
    // Kept only after both starts succeeded. After a search, job_continue puts these values back
    // as the machine's position, since the searched blocks were computed without moving it.
    for (int a = 0; a < 5; ++a) {
        run_start_position[a] = exec_info->position[a];
        run_start_counts[a] = exec_info->counts[a];
    }
}

void job_begin_parse(int run_mode, int program, int* status) {
    *status = 0;
    jp_start_parse(status);
    // In run mode 2 the blocks come from the watch's next_mdi_block, so there is no program text
    // to open.
    if (*status == 0 && run_mode != 2) cncfs_open_program(job_stream->cncf_stream, program, status);
    if (*status) return;
    parse_info->top = 0;
    parse_info->stack_program[0] = program;
    parse_info->stack_line[0] = 1;
}

void job_begin_motion(int search, int* status) {
    *status = 0;
    if (search) {
        // What runs before the search point is computed, not moved.
        queue_enable_mask(7, 1, status);
        if (*status == 0) queue_enable_mask(256, 0, status);
        if (*status == 0) queue_wait_stop_op(0, status);
        // The queue is run here so that the masks and the wait are carried out before suppress is
        // set on the next lines.
        if (*status == 0) execute_queued_ops(status);
        if (*status) return;
        exec_info->suppress = 1;
        queue_enable_mask(256, 1, status);
        return;
    }
    // 263 is 256 + 7, the same bits that the search path switches on in two steps.
    queue_enable_mask(263, 1, status);
}

void job_begin_first_block(bool start_stop, int* status) {
    *status = 0;
    if (start_stop) queue_class7(3, 0, 0, 255, 255, status);
    // Queued behind the stop, so the block enable does not overtake it.
    if (*status == 0) queue_enable_mask(512, 1, status);
}

int job_block_loop(int run_mode, const job_loop_watch* watch) {
    for (;;) {
        int status = 0;
        // Read before the block runs, because the block may change top or the line; before_line
        // and after_line then get the same number.
        const int line = parse_info->stack_line[parse_info->top];
        if (run_mode == 2) {
            if (watch && watch->next_mdi_block) watch->next_mdi_block(&status);
            // Handed back unchanged: unlike the file branch, an end-of-file status is not turned
            // into 0 here.
            if (status) return status;
        } else {
            if (watch && watch->main_line && parse_info->top == 0)
                watch->main_line(line, &status);
            else
                next_program_line(&status);
            if (status == STATUS_END_OF_FILE) return 0; // end of the program
            if (status) {
                // The run ends on the line that could not be read: its
                // status names that line, as the reader's message does.
                exec_info->line_number = line;
                exec_info->program_number = parse_info->stack_program[parse_info->top];
                // before_line was not called for this line, so a watch must not count on the two
                // calls coming in pairs.
                if (watch && watch->after_line) watch->after_line(line, JOB_LOOP_READ_ERROR);
                return JOB_LOOP_READ_ERROR;
            }
        }
        if (watch && watch->before_line) watch->before_line(line);
        process_blocks(&status);
        if (watch && watch->after_line) watch->after_line(line, status);
        // Asked before the status is looked at, so a cancel wins over an end or an error from the
        // same line.
        if (watch && watch->cancel_requested && watch->cancel_requested()) return JOB_LOOP_CANCEL;
        if (status == 0) {
            // top is looked up again: if the block changed the level, the line that advances is
            // that of the level now on top.
            if (run_mode != 2) ++parse_info->stack_line[parse_info->top];
            continue;
        }
        if (status == STATUS_M99) return 0;
        return status;
    }
}

int job_end_of_program() {
    int status = 0;
    // Held segments have to reach the queue before it is run, or the last of the path would be
    // missing from it.
    flush_held_segments();
    execute_queued_ops(&status);
    if (status) return status;
    for (int flag = 33; flag <= 35 && status == 0; ++flag)
        queue_class7(1, flag, 0, 0, 99, &status);
    if (status) return status;
    return job_end_run();
}

int job_end_run() {
    int status = 0;
    jp_end_parse(&status);
    if (status) return status;
    // Comes after the parse has ended, when no further block can join the held move, and before
    // execution ends, while it can still be run.
    flush_held_move();
    jp_end_exec(&status);
    return status;
}

int job_run_program(int search, const job_loop_watch* watch) {
    run_state.global_search_mode = search;
    int status = 0;
    const int program = watch && watch->register_program ? watch->register_program()
                                                         : job_register_program(1, nullptr);
    // A negative number means nothing was registered; the status then skips begin, loop and end,
    // but not the cleanup at the bottom.
    if (program < 0)
        status = STATUS_OPEN_ERROR;
    else
        job_begin(1, program, &status);
    if (status == 0) job_begin_motion(search, &status);
    if (status == 0) job_begin_first_block(false, &status);
    if (status == 0) {
        status = job_block_loop(1, watch);
        if (status == 0 || status == STATUS_END_OF_PROGRAM) {
            status = job_end_of_program();
            // A normal end of execution gives STATUS_FINISHED, which callers of this function see
            // as 0.
            if (status == STATUS_FINISHED) status = 0;
            // The program ended while still searching: the target never
            // came, which the run reports as the real run does.
            if (status == 0 && search && run_state.global_search_mode != 0) {
                status = search == 4 ? STATUS_RESUME_NOT_FOUND : STATUS_SEARCH_LINE_NOT_FOUND;
                job_message(EXEC_PHASE, search == 4 ? "@JCON_FAILURE_MESSAGE"
                                                    : "@SEARCH_LINE_NOT_FOUND_MESSAGE");
            }
        }
    }
    // Reached on success and failure alike, as nothing above returns early; a search mode left set
    // would carry over into the next run.
    run_state.global_search_mode = 0;
    jp_reset_to_current_state();
    return status;
}

// The line loop of a job, the one every run goes through: the job run on the
// machine, the graph preview in the simulation environment, the job
// simulation harness, the servo data collection, the machine functions and
// the tests. A run registers its program, begins job processing, hands the
// program line by line to the block loop and ends with the held segments and
// the held move flushed.
#pragma once

#include <functional>

#include "zph10/base/job_status.h"

// The program of a run registered: the MDI stream for run mode 2, else the
// current job with extra_path (may be null) appended. Its number, negative
// when it cannot be registered.
int job_register_program(int run_mode, const char* extra_path);

// The program of a run that hands the block loop blocks of its own (a
// machine function, a collection's test move): the empty in-memory program
// registered as the main program. Its number, negative when it cannot be
// registered.
int job_register_block_program();

// Begins job processing of the registered program: execution and parse
// started, the program opened (not for MDI), the run's start position kept
// and the parse at line 1 of the main level.
void job_begin(int run_mode, int program, int* status);
// The parse half of job_begin, for a run whose execution was started its own
// way (a data capture): the parse started, the program opened (not for MDI)
// and the parse at line 1 of the main level.
void job_begin_parse(int run_mode, int program, int* status);

// The card's settings at the start of a program run: for a search (1 line,
// 2 block number, 3 tool, 4 resume point) the motion stops and the execution
// side is suppressed until the target; for a plain run the enable masks of a
// job.
void job_begin_motion(int search, int* status);
// Just before the first block of a program: start_stop makes the first block
// wait for the start key; then the block enable.
void job_begin_first_block(bool start_stop, int* status);

// What a caller sees of the block loop; unset entries cost nothing.
struct job_loop_watch {
    // Around every line of the main level handed to the block loop; after
    // gets the block loop's status for the line.
    std::function<void(int line)> before_line;
    std::function<void(int line, int status)> after_line;
    // The next MDI block (run mode 2) into the job stream's block text.
    std::function<void(int* status)> next_mdi_block;
    // A line of the main level into the job stream's block text in place of
    // the program file's (a collection's test move); status 310 past the
    // last line. Lines of called programs are still read from their files.
    std::function<void(int line, int* status)> main_line;
    // Asked after every line: true ends the loop with JOB_LOOP_CANCEL.
    std::function<bool()> cancel_requested;
    // job_run_program only: registers the run's program in place of
    // job_register_program (a job on the removable drive from its cached
    // copy); its number, negative when it cannot be registered.
    std::function<int()> register_program;
};

// Status of job_block_loop when a program line cannot be read.
constexpr int JOB_LOOP_READ_ERROR = STATUS_JOB_READ;
// Status of job_block_loop when the watch's cancel_requested said so: the
// operator's cancel of the card.
constexpr int JOB_LOOP_CANCEL = STATUS_CANCEL;

// The block loop of a job: 0 at the end of the program (its end of file or
// an M99 in the main program), the end-of-program status of M2/M30 (the job
// may repeat), JOB_LOOP_READ_ERROR, else the status that ends the run.
int job_block_loop(int run_mode, const job_loop_watch* watch);

// The end of the program: the held segments and what is queued run, the PLC
// flags 33..35 are cleared, then job_end_run. The status of the end of
// execution (1 finished).
int job_end_of_program();
// The end of a run's parse and execution: the parse ends (what is queued
// runs), the held move is flushed and job processing ends. The status of the
// end of execution (1 finished), else that of the parse's end.
int job_end_run();

// A whole run of the current job in run mode 1 without screens (graph
// preview, job simulation, tests): register, begin, the block loop, the end;
// search 0..4 as for a job run. 0 when the program ran to its end, else the
// status that ended it. Job processing is back at the current state after.
int job_run_program(int search, const job_loop_watch* watch);

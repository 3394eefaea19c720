// Block search and job resume: the search target and the test of each block
// against it, the resume point kept in the job file and its validity.
#pragma once

#include <cstddef>
#include <cstdint>

// The search target of the run (line, N or tool) and the run's tool-change
// choice, set by the run menu.
extern int search_target;
extern int search_tool_change;

// Reads a search input: "N<n>" a block search (2, n >= 0), "T<n>" a tool
// search (3, n 0..200), a plain number a line search (1, n > 0). False when
// no number can be read or it is out of range.
bool parse_search_target(const char* text, int* search_mode, int* target);

// True when the block about to be processed is the search target.
bool search_target_reached();
// Forgets the tool an M107 block named: each parse starts without one.
void jsearch_forget_tool();

// The resume point: saved at the end of a run, forgotten by the reset.
void jsearch_save_resume_point();
void jsearch_reset();
// True when the resume point belongs to the current job and none of its
// files changed since it was saved.
bool resume_files_unchanged();

// The resume record's two settings kept in the job file.
int resume_wcs_table_flag();
void set_resume_wcs_table_flag(int flag);
int resume_perform_tool_change();
void set_resume_perform_tool_change(int on);

// Copies a path into a resume slot of `size` bytes; false (slot unchanged)
// when the path does not fit: a cut path would name another file.
bool resume_path_store(char* slot, size_t size, const char* path);
// The DOS packed date and time of a file; false when it cannot be opened.
bool file_dos_stamp(const char* path, int32_t* stamp);

// The exec positions and counts at the start of the run (the real machine
// position): the job continue starts its approach from there.
extern double run_start_position[5];
extern int32_t run_start_counts[5];

// The job-continue op's action: restores the program stack, the modal state
// and the card settings, optionally changes the tool, restarts spindle and
// coolant and moves to the position the search reached.
void job_continue(int tool_change, int* status);

// The job run: a part program (run mode 1), MDI (2) or the homing program
// (5) on the machine, with its run-time soft keys and the operator's waits.
#pragma once

#include "zph10/executive/job_run.h"

#include <cstdint>

// Run globals beside those of the executive (job_run.h).
extern int mdi_jog_request;
extern int program_error;
// The part counter shown by the status window.
extern int16_t part_counter;
// The run menu's Job Repeat switch (Block Skips is the block-delete switch).
extern int job_repeat_switch;

void run_job(int run_mode, int search_mode, const char* extra_path);
void show_run_soft_keys();
void toggle_rapid_override();
void show_rapid_override_key();
void sync_rapid_override();

// The job prompts of the console (1 restart, 2 resume, 3 cycle start).
void build_job_start_prompts();
const char* job_start_prompt(int which);

// The message a run status ends with: the detail text key (or null), the
// cancel text key (or null for none), whether the card is stopped and
// whether it is a program error.
struct run_end_message {
    const char* detail;
    const char* cancel;
    bool stop;
    bool error;
};
run_end_message run_end_message_for(int status);

// The homing program written when none exists: M92 for Z first, then M92
// for Y and M91 for the other driven axes, each with its M26.
void homing_program_text(const bool driven[5], const char letters[5], char* out, int size);
// Writes the homing program into the home directory when it is missing or
// empty; false when it cannot be written.
bool prepare_homing_program();

// MDI: typed blocks run at once, one job for the whole MDI run.
#pragma once

// Runs MDI until the operator leaves it, with keyboard jogging between runs.
void mdi_loop();

// Inside run_job in run mode 2: the screen set-up, each block's input (0,
// or the status that ends the run) and the end of the run.
void mdi_begin();
void mdi_next_block(int* status);
void mdi_end();

// The MDI line's keys: typed while a block runs, they wait for the next
// block's line (Alt+S only while the feed is not held, when it resumes).
bool mdi_holds_key(int key);

// The card command's value and mode bits of the MDI feed mode from machine
// parameter 11 (n); the latch keeps the last mode across blocks (0 never set).
void mdi_feed_mode(int n, int* latch, int* value, int* mode_bits, bool param10_bit16);

// The history file of the MDI input.
const char* mdi_history_path();

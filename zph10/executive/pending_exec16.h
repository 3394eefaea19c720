// Entries that block execution calls in units not built yet. Each owning
// unit's header takes its declaration over when the unit lands.
#pragma once

// M-function processing of the block's M code.
void process_m_code(int* status);
// Canned cycle of the block.
void canned_cycle(int* status);
// A programmed S word.
void queue_spindle_speed(double speed, int* status);

// Entries that block execution calls in units not built yet. Each owning
// unit's header takes its declaration over when the unit lands.
#pragma once

// M-function processing of the block's M code.
void process_m_code(int* status);
// Canned cycle of the block.
void canned_cycle(int* status);
// G92 and G193.
void set_work_position();
void preset_machine_counts(int* status);
// A programmed S word.
void queue_spindle_speed(double speed, int* status);
// Execution of the queued ops of the current parse channel.
void execute_queued_ops(int* status);
// Z up to its return point before M2, M25 and M6.
void retract_z_for_m_code(int* status);

// Begin and end of job processing: every use of the executive, a whole job
// or one manual move, moves between the phases through these operations and
// always ends with jp_reset_to_current_state.
#pragma once

// CURRENT_STATE to EXEC_PHASE. init_type 1 prepares the card for job motion,
// 2 only waits for the card to be ready.
void jp_start_exec(int init_type, int program_number, int line_number, int* status);
// EXEC_PHASE to CURRENT_STATE once all motion has finished: status 1.
void jp_end_exec(int* status);
// EXEC_PHASE to PARSE_PHASE with a new program line stream (0 or 210).
void jp_start_parse(int* status);
// PARSE_PHASE back to EXEC_PHASE after executing what is still queued.
void jp_end_parse(int* status);
// From any phase back to CURRENT_STATE, discarding what is queued.
void jp_reset_to_current_state();

// Card handshakes of the actual machine.
void wait_queue_drained(int* status);
// mode 4 only waits until the card is ready; mode 2 also takes the positions.
void wait_card_ready(int mode, int* status);
void begin_card_motion(int* status);
void end_card_motion(int* status);

/*
 * Moves job processing between CURRENT_STATE, EXEC_PHASE and PARSE_PHASE and carries out the card
 * handshakes these changes need. A run goes through jp_start_exec, jp_start_parse, jp_end_parse
 * and jp_end_exec in that order, and each start copies the modal record of the phase it leaves
 * into the phase it enters. After a failure or a cancel, jp_reset_to_current_state gets back from
 * whatever phase was reached. Simulation takes its positions from graphing and skips the card
 * handshakes. Waiting for the card's queue succeeds with STATUS_FINISHED, not with 0, so the
 * callers test for that value.
 */
#include "zph10/executive/jp_begin_end.h"

#include <cassert>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/op_execution.h"

// The block-number index, by the name its unit gives it.
void free_all_block_indexes();

namespace {

void card_function(int function, int* status) {
    int s = 0;
    send_card_function(function, &s);
    if (status) *status = s;
}

// Card function 7 ends job motion; the mailbox may still hold the previous
// function for a moment.
void end_job_motion_function() {
    int s = 0;
    do
        send_card_function(7, &s);
    while (s == STATUS_CANCEL);
}

void refresh_display(int request) {
    if (installed_executive_ports().dro_update) installed_executive_ports().dro_update(request);
}

// In job run and MDI the wait goes through run_keys_check, in the other modes the card is only
// polled. A stop or fault from the key pass is returned in place of a card state, so callers
// handle both in one range of numbers.
int read_state_for_ready() {
    if (run_state.control_mode == 1 || run_state.control_mode == 2) {
        int s = 0;
        run_keys_check(0, &s);
        // The pass reports only stops and faults; a running card reads 0.
        return s == 0 || s == STATUS_CANCEL ? current_state_info->card_state : s;
    }
    return servo_poll_card_state(dual_card_index);
}

void close_data_file() {
    if (job_stream->data_file) {
        osi_fclose(job_stream->data_file);
        job_stream->data_file = nullptr;
    }
}

void destroy_line_stream() {
    if (job_stream->cncf_stream) {
        cncfs_destroy_stream(job_stream->cncf_stream);
        // jp_end_parse can return early after this with the phase still PARSE_PHASE; the reset
        // then comes here again, and the null keeps the stream from being destroyed twice.
        job_stream->cncf_stream = nullptr;
    }
}

void post_stop_and_pass() {
    post_card_function_2();
    int s = 0;
    exec_background_pass(0, &s);
}

} // namespace

// Ends either in EXEC_PHASE with status 0 or back in CURRENT_STATE with the failure in status, so
// a failed start needs no matching jp_end_exec.
void jp_start_exec(int init_type, int program_number, int line_number, int* status) {
    *status = 0;
    assert(master_phase == CURRENT_STATE);
    // These resets come before the phase change, while master_ipmodal still points to the
    // current-state record; the exec records are filled from the current-state ones further down.
    jpm_reset_current_state_info(program_number, line_number);
    jpm_reset_master_ipmodal();
    assert(op_buffer_is_empty(post_exec_queue));
    decel_init();
    op_buffer_clear(post_exec_queue);
    jp_set_master_phase(EXEC_PHASE);
    jpm_reset_exec_info();
    exec_info->line_number = line_number;
    exec_info->program_number = program_number;
    std::memcpy(exec_ipmodal, current_state_ipmodal, sizeof(ipmodal));
    ipmodal_mark_unchanged(exec_ipmodal);
    if (jp_environment == JP_ENV_SIMULATION) {
        for (int a = 0; a < 5; ++a) {
            exec_info->position[a] = graph_sim_position[a];
            exec_info->counts[a] = graph_sim_counts[a];
        }
    } else if (init_type == 2) {
        // Type 2 ends here without sync, stack-level or PLC commands, and mode 4 leaves the
        // positions in exec_info as they were.
        wait_card_ready(4, status);
        if (*status) jp_set_master_phase(CURRENT_STATE);
        return;
    } else {
        assert(init_type == 1);
        begin_card_motion(status);
        if (*status) {
            jp_set_master_phase(CURRENT_STATE);
            return;
        }
    }
    queue_stack_level_command(status);
    // The counterpart is in jp_end_exec, which queues 65 with 0.
    if (*status == 0) queue_plc_command(65, 1, status);
    if (*status == 0) wait_motion_stop(0, status);
    if (*status) {
        // Nothing was queued for later: the ring of the look-ahead and the
        // post-execution queue go with the phase.
        op_buffer_clear(post_exec_queue);
        decel_init();
        jp_set_master_phase(CURRENT_STATE);
    }
}

// Success is STATUS_FINISHED. If the PLC command or the card wait fails, the phase stays
// EXEC_PHASE and the caller has to reset; a failed flush in simulation still ends in
// CURRENT_STATE.
void jp_end_exec(int* status) {
    assert(master_phase == EXEC_PHASE);
    exec_info->suppress = 0;
    queue_plc_command(65, 0, status);
    if (*status) return;
    if (jp_environment == JP_ENV_ACTUAL) {
        end_card_motion(status);
        if (*status != STATUS_FINISHED) return;
        // Sent only after the card's queue has drained, so this stop cuts off no queued motion.
        post_stop_and_pass();
        *status = STATUS_FINISHED;
    } else {
        decel_flush(status);
        if (*status == 0)
            *status = STATUS_FINISHED;
        else
            decel_init(); // graphing stopped: what it did not take is dropped
    }
    assert(decel_info->decel_head == decel_info->decel_tail);
    op_buffer_clear(post_exec_queue);
    assert(op_buffer_is_empty(post_exec_queue));
    jp_set_master_phase(CURRENT_STATE);
}

// The phase has already changed when the line stream is created, so a failure in status still
// leaves the caller in PARSE_PHASE.
void jp_start_parse(int* status) {
    *status = 0;
    assert(master_phase == EXEC_PHASE);
    assert(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    assert(op_buffer_is_empty(&SAQS->action_queue_anchor));
    saqs_init(SAQS);
    jp_set_master_phase(PARSE_PHASE);
    jpm_reset_parse();
    std::memcpy(parse_ipmodal, exec_ipmodal, sizeof(ipmodal));
    ipmodal_mark_unchanged(parse_ipmodal);
    job_stream->cncf_stream = cncfs_create_stream(0, 1, status);
    // Address letters as named variables: their macro-argument numbers.
    eval_init_variables();
    static const char LETTERS[] = "ABCIJKDEFGHLMNOPQRSTUVWXYZ";
    static const int NUMBERS[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    for (int i = 0; LETTERS[i]; ++i) {
        const char name[2] = {LETTERS[i], 0};
        int my_status = EVAL_OK;
        eval_set_variable(name, NUMBERS[i], &my_status);
        assert(my_status == EVAL_OK);
    }
}

// The queued ops are executed while the phase is still PARSE_PHASE. If that fails, the phase, the
// queues and the data file are left for jp_reset_to_current_state to clear.
void jp_end_parse(int* status) {
    *status = 0;
    assert(master_phase == PARSE_PHASE);
    destroy_line_stream();
    free_all_block_indexes();
    parse_info->cutter_comp = 40;
    execute_queued_ops(status);
    if (*status) return;
    assert(op_buffer_is_empty(&SAQS->segment_queue_anchor));
    assert(op_buffer_is_empty(&SAQS->action_queue_anchor));
    close_data_file();
    // SAQS follows the selected channel, so each channel is selected in turn to clear its queues,
    // and channel 0 is selected again for the next parse.
    for (int channel = 0; channel < MAX_PARSE_CHANNELS; ++channel) {
        jp_set_parse_channel(channel);
        saqs_clear(SAQS);
    }
    jp_set_parse_channel(0);
    jp_set_master_phase(EXEC_PHASE);
    eval_init_variables();
}

// The phases are undone in one pass: the PARSE_PHASE part ends in EXEC_PHASE, which the next part
// then takes down to CURRENT_STATE. Called in CURRENT_STATE, it only sends the end of job motion.
void jp_reset_to_current_state() {
    if (master_phase == PARSE_PHASE) {
        close_data_file();
        destroy_line_stream();
        for (int channel = 0; channel < MAX_PARSE_CHANNELS; ++channel) {
            jp_set_parse_channel(channel);
            saqs_clear(SAQS);
            parse_info->top = 0;
        }
        int s = 0;
        // With every top at 0 this frees the blocks of the deeper levels and points parse_block at
        // level 0 again. Level 0 already exists, so nothing is allocated and the status can be
        // dropped.
        jp_fit_parse_blocks(&s);
        jp_set_parse_channel(0);
        eval_init_variables();
        jp_set_master_phase(EXEC_PHASE);
    }
    if (master_phase == EXEC_PHASE) {
        op_buffer_clear(post_exec_queue);
        // What the look-ahead still holds never reaches the card.
        decel_init();
        if (jp_environment == JP_ENV_ACTUAL && dual_port_ready()) post_stop_and_pass();
        jp_set_master_phase(CURRENT_STATE);
    }
    if (jp_environment == JP_ENV_ACTUAL && dual_port_ready()) end_job_motion_function();
    assert(master_phase == CURRENT_STATE);
}

// Loops until the key pass reports something: STATUS_FINISHED once all is done, any other value
// for a stop or fault. The look-ahead is flushed on each turn so that ops still in the ring go out
// too.
void wait_queue_drained(int* status) {
    assert(jp_environment == JP_ENV_ACTUAL);
    do {
        decel_flush(nullptr);
        run_keys_check(0, status);
        if (*status == STATUS_CANCEL) card_function(job_interrupted ? 4 : 2, nullptr);
    } while (*status == 0);
    // A status of its own, so that the one that ended the loop reaches the caller.
    int s = 0;
    exec_background_pass(0, &s);
}

// Works in three steps: function 2 until the card no longer runs, function 6 until its state reads
// 0, then function 1. A cancel in either loop sends function 2 and returns 3, or the error of that
// send.
void wait_card_ready(int mode, int* status) {
    assert(jp_environment == JP_ENV_ACTUAL);
    *status = 0;
    bool cancelled = false;
    for (bool decided = false; !decided;) {
        const int state = read_state_for_ready();
        if (card_state_running(state)) {
            // Still busy with a sequence: stop it and look again.
            card_function(2, nullptr);
            refresh_display(4);
            if (job_cancel_requested()) {
                cancelled = true;
                decided = true;
            } else {
                delay_ms(100);
            }
            continue;
        }
        // States 1 to 4, 15 and 16 go on to function 6. State 6 is returned as a fault and the
        // others as STATUS_FINISHED, and both end the wait.
        switch (state) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 15:
        case 16:
            *status = 0;
            decided = true;
            break;
        case 6:
            *status = STATUS_CARD_FAULT;
            decided = true;
            break;
        default:
            *status = STATUS_FINISHED;
            decided = true;
            break;
        }
    }
    if (!cancelled) {
        if (*status) return;
        card_function(6, status);
        if (*status) return;
        for (;;) {
            card_function(6, status);
            if (*status) return;
            const int state = read_state_for_ready();
            if (state == 0) break;
            // The card is still in one of the states accepted above, so function 6 is sent again
            // unless the operator cancels.
            if ((state >= 1 && state <= 4) || state == 15 || state == 16) {
                refresh_display(4);
                if (job_cancel_requested()) {
                    cancelled = true;
                    break;
                }
                continue;
            }
            // Any other stop the card reports ends the run as it is
            // (STATUS_CARD_WAIT_PLC, STATUS_CARD_WAIT_START, ...).
            *status = state;
            return;
        }
    }
    if (cancelled) {
        int s = 0;
        card_function(2, &s);
        *status = s ? s : 3;
        return;
    }
    if (mode == 2) {
        // Taken before function 1, so that exec_info starts from where the machine really stands;
        // jpm_reset_parse_info later hands these positions to the parser.
        update_positions(22);
        for (int a = 0; a < 5; ++a) {
            exec_info->position[a] = machine_position[a];
            exec_info->counts[a] = axis_counts[a];
        }
    }
    card_function(1, status);
}

// Waits for the card twice: first to be able to send the sync command, then, after that has
// drained, to take the positions. The STATUS_FINISHED of the drain is replaced by the result of
// the second wait, so success is 0.
void begin_card_motion(int* status) {
    card_function(8, status);
    if (*status) return;
    wait_card_ready(4, status);
    if (*status) return;
    if (run_state.control_mode != 9) {
        send_axis_flags(status);
        if (*status) return;
    }
    send_sync_command(status);
    if (*status) return;
    wait_queue_drained(status);
    if (*status != STATUS_FINISHED) return;
    wait_card_ready(2, status);
}

// The sync command goes in behind all queued motion, so once the queue has drained the motion is
// over and function 7 may end it.
void end_card_motion(int* status) {
    send_sync_command(status);
    if (*status) return;
    wait_queue_drained(status);
    if (*status != STATUS_FINISHED) return;
    end_job_motion_function();
    *status = STATUS_FINISHED;
}

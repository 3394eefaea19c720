#include "zph10/executive/current_state.h"

#include "zph10/base/job_status.h"
#include "zph10/setup/machine_params.h"
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>

#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/base/messages.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

double machine_position[5];
double part_position[5];
int32_t axis_counts[5];
int16_t following_error_max[5];
int16_t following_error_min[5];

namespace {

double held_position[5];

// An axis without a drive of its own ('@' on axis 2) may read its count from
// channel 3 or 4, scaled to its own counts per unit (parameter 130).
int32_t axis_2_count(int32_t own) {
    if (axis_info[2].label != '@') return own;
    const int bits = static_cast<int>(0.01 * machine_param(130));
    int channel = -1;
    if (bits & 2)
        channel = 3;
    else if (bits & 4)
        channel = 4;
    if (channel < 0 || axis_info[channel].counts_per_unit == 0) return own;
    const double scaled = current_state_info->counts[channel] / axis_info[channel].counts_per_unit *
                          axis_info[2].counts_per_unit;
    return static_cast<int32_t>(scaled);
}

void read_spindle_inputs(current_state_info_rec* s) {
    s->spindle_inputs[0] = plc_get_bit(238);
    s->spindle_inputs[1] = plc_get_bit(239);
    s->spindle_inputs[2] = (dual_read_io_byte(7) >> 6) & 3;
    s->spindle_inputs[3] = plc_get_bit(146);
    s->spindle_inputs[4] =
        console_type() == 6 ? plc_get_bit(parm_int(machine_param(79))) : plc_get_bit(150);
    s->spindle_inputs[5] = dual_read_spindle_override();
}

// True when the card reports tool t in the spindle, or cannot say. The PLC
// reports two BCD digits: tool 255 (none) reads 0, tools above 99 their last
// two digits.
bool card_holds_tool(int t) {
    if (jp_environment != JP_ENV_ACTUAL || !dual_port_ready()) return true;
    const int expected = t == 255 ? 0 : t % 100;
    return dual_read_tool_number() == expected;
}

// The bin a carousel's tool goes back to from the spindle: the one it came
// from. A tool the library does not hold in the spindle keeps its bin; one
// whose bin was never recorded is left without one rather than a second
// tool in the spindle.
int16_t back_to_bin(const tool_record_t& tool) {
    if (tool.atc_bin != 0) return tool.atc_bin;
    return tool.atc_putback_bin >= 1 ? tool.atc_putback_bin : int16_t(-1);
}

// The tool changer has changed the tool: the library's bins follow the
// changer's pockets. The outgoing tool comes with the op, taken before the
// change began; the job data's tool already follows the card's report by
// then. A change the card did not carry out is not booked: the change stays
// in progress, which the next run and tool change report as a fault.
void apply_tool_change_done(const op_node* op) {
    if (!misc_job_data || !tool_library) return;
    const int t = current_state_ipmodal->tool_number;
    const int p = op->u.value >= 0 ? op->u.value : misc_job_data->tool_in_spindle;
    const int mode = machine_param_int(160);
    // Only a tool of the library has bins; 255 is no tool at all.
    const bool in_library = t >= 0 && t < TOOL_COUNT;
    if (!card_holds_tool(t)) {
        job_data_changed = 1;
        if (jp_environment == JP_ENV_ACTUAL) save_job_file(cncreg_home_directory());
        return;
    }
    // The carousel turned to the bin the new tool came from.
    if (in_library && tool_library->tools[t].atc_bin >= 1)
        misc_job_data->atc_bin = tool_library->tools[t].atc_bin;
    const int bin = misc_job_data->atc_bin;
    // A call of the tool already in the spindle moves nothing.
    if (p != t) {
        if (p > 0 && p < TOOL_COUNT) {
            tool_record_t& old_tool = tool_library->tools[p];
            if (mode == 1)
                old_tool.atc_bin = back_to_bin(old_tool);
            else if (mode == 2)
                old_tool.atc_bin = static_cast<int16_t>(bin);
            old_tool.atc_putback_bin = 0;
        }
        if (in_library) {
            if (mode == 1) tool_library->tools[t].atc_putback_bin = static_cast<int16_t>(bin);
            tool_library->tools[t].atc_bin = 0;
        }
    }
    // One tool in the spindle: any other the library still holds there (the
    // changer had another tool than the library said) goes back to its bin.
    if (in_library)
        for (int k = 1; k < TOOL_COUNT; ++k) {
            tool_record_t& other = tool_library->tools[k];
            if (k == t || other.atc_bin != 0) continue;
            other.atc_bin = back_to_bin(other);
            other.atc_putback_bin = 0;
        }
    if (in_library || t == 255) misc_job_data->tool_in_spindle = static_cast<int16_t>(t);
    job_data.forced_tool_change = 0;
    job_data_changed = 1;
    if (jp_environment != JP_ENV_ACTUAL) return;
    const char* home = cncreg_home_directory();
    save_tool_library(home);
    save_job_file(home);
}

// Every op but a move's target and directions (apply_op's own cases).
[[gnu::noinline]] void apply_other_op(const op_node* op) {
    switch (op->op_type) {
    case OP_SYNC:
        assert(op->u.sync_info.final_destination_phase_id == CURRENT_STATE);
        break;
    case OP_MODAL_BYTES: {
        const int length = op->u.modal.length;
        assert(length > 0);
        op_modal_bytes_get(op, ipmodal_range(current_state_ipmodal, op->u.modal.offset, length));
        break;
    }
    case OP_GRAPH_EVENT:
        assert(op->u.value == 0 || op->u.value == 1);
        graph_apply_event(OP_GRAPH_EVENT, op->u.value);
        break;
    case OP_GRAPH_COLOUR:
        graph_apply_event(OP_GRAPH_COLOUR, op->u.value);
        break;
    case OP_TOOL_CHANGE_BEGUN:
        job_data.forced_tool_change = 1;
        job_data_changed = 1;
        if (jp_environment == JP_ENV_ACTUAL) save_job_file(cncreg_home_directory());
        break;
    case OP_TOOL_CHANGE_DONE:
        apply_tool_change_done(op);
        break;
    case OP_SPINDLE_STARTED:
        spindle_started = 1;
        break;
    default:
        assert(!"op type in post_exec_queue");
    }
}

// An op the card has passed, into the current state. The rarer ops are a
// call of their own, so that the loop over the passed ops keeps a small
// frame for the moves' targets and directions, nearly all of them.
inline void apply_op(const op_node* op) {
    current_state_info_rec* s = current_state_info;
    const int level = op->stack_level;
    assert(level >= 0 && level < JP_STACK_LEVELS);
    s->stack_level = level;
    s->program[level] = op->program_number;
    s->line[level] = op->line_number;
    s->block[level] = op->block_number;
    switch (op->op_type) {
    case OP_MOVE_TARGET:
        for (int a = 0; a < 5; ++a)
            s->position[a] = op->u.target[a];
        break;
    case OP_AXIS_DIRECTIONS:
        for (int a = 0; a < 5; ++a)
            s->move_direction[a] = op->u.directions[a];
        break;
    default:
        apply_other_op(op);
    }
}

} // namespace

void ucs_set_card_sequence(int32_t value) {
    current_state_info->sequence = value & 0xFFFFFF;
}

void ucs_read_card_state() {
    assert(jp_environment == JP_ENV_ACTUAL);
    if (!dual_port_ready()) return;
    const int card = dual_card_index;
    servo_refresh(card);
    current_state_info_rec* s = current_state_info;
    int run_state = 0, card_state = 0, third = 0;
    if (servo_status_bytes(card, &run_state, &card_state, &third) != 0) {
        // No card object behind the window: its bytes as they stand.
        run_state = dual_read_byte(DP_RUN_STATE);
        card_state = dual_read_byte(DP_CARD_STATE);
        third = dual_read_byte(DP_STATUS_1014);
    }
    s->run_state = run_state;
    s->card_state = card_state;
    s->status_byte_1014 = third;
    s->sync_op_id = static_cast<uint16_t>(servo_sync_op_id(card));
    ucs_set_card_sequence(static_cast<int32_t>(servo_sequence(card)));
    s->sequence_level = servo_exec_channel(card);
    if (machine_param_int(31) != 0) read_spindle_inputs(s);
    for (int c = 0; c < 6; ++c)
        s->counts[c] = servo_axis_position(card, c);
    s->counts[2] = axis_2_count(s->counts[2]);
    for (int a = 0; a < 5; ++a) {
        s->pid_output[a] = servo_axis_pid_out(card, a);
        const int16_t e = servo_axis_error(card, a);
        if (e > following_error_max[a]) following_error_max[a] = e;
        if (e < following_error_min[a]) following_error_min[a] = e;
    }
    s->card_byte_1006 = dual_read_byte_1006();
    s->active_m_code = dual_read_active_m_code();
    s->online_flags = dual_read_online_flags();
    s->tick_counter = static_cast<int16_t>(dual_read_byte(DP_TICK_COUNTER) |
                                           dual_read_byte(DP_TICK_COUNTER + 1) << 8);
    s->servo_on_flags = dual_read_servo_on_flags();
}

namespace {

// The ops the card has passed since the last call. Apart from its caller so
// that the caller's frequent early return does not set up this loop's frame.
[[gnu::noinline]] void apply_passed_ops(current_state_info_rec* s) {
    // The queue's anchor is checked once; unlinking keeps it consistent.
    op_node* const anchor = post_exec_queue;
    if (!op_buffer_is_empty(anchor)) {
        assert(s->sync_op_id <= MAX_OP_ID);
        // Ops up to the one the card reached apply; the next id is still ahead.
        const int target = s->sync_op_id == MAX_OP_ID ? 1 : s->sync_op_id + 1;
        for (op_node* op = anchor->next; op != anchor && op->op_id != target; op = anchor->next) {
            apply_op(op);
            op_buffer_unlink(op);
            op_node_release(op);
        }
    }
    if (s->sequence_level == s->stack_level && s->sequence > 0)
        s->line[s->stack_level] = s->sequence;
    if (anchor->next == anchor) {
        s->last_applied_sync_id = s->sync_op_id;
        s->last_applied_sequence = s->sequence;
    }
}

} // namespace

void ucs_apply_executed_ops() {
    current_state_info_rec* s = current_state_info;
    assert(s != 0);
    assert(s->info_initialized == INFO_INITIALIZED);
    if (s->sync_op_id < 1) {
        s->last_applied_sync_id = -1;
        s->last_applied_sequence = -1;
        return;
    }
    if (s->sync_op_id == s->last_applied_sync_id && s->sequence == s->last_applied_sequence) return;
    apply_passed_ops(s);
}

void get_axis_counts(int32_t out[5]) {
    assert(jp_environment == JP_ENV_ACTUAL);
    if (!doing_background_tasks) {
        ucs_read_card_state();
        ucs_apply_executed_ops();
    }
    for (int a = 0; a < 5; ++a)
        out[a] = axis_is_present(a) ? current_state_info->counts[a] : 0;
}

void update_positions(int request) {
    if (jp_environment == JP_ENV_ACTUAL) {
        get_axis_counts(axis_counts);
    } else {
        for (int a = 0; a < 5; ++a)
            axis_counts[a] = axis_is_present(a) ? current_state_info->counts[a] : 0;
    }
    for (int a = 0; a < 5; ++a) {
        const int direction = current_state_info->move_direction[a];
        if (!axis_is_present(a)) {
            machine_position[a] = 0.0;
        } else if (direction == 1 || direction == -1) {
            // Moving: the count less the leadscrew error of that direction.
            held_position[a] = counts_to_units(axis_counts[a], a, direction);
            machine_position[a] = held_position[a];
        } else {
            // At rest the count may drift within the backlash; the position
            // stays where the last move left it.
            machine_position[a] = held_position[a];
        }
    }
    if (request == 21) machine_to_part(machine_position, part_position, 5, current_state_ipmodal);
}

void read_axis_position(double* out, int axis, int* status) {
    *status = send_card_function_sync(6);
    update_positions(22);
    *out = machine_position[axis];
    if (*status == 0) send_card_function(1, status);
}

void machine_to_part(const double* in, double* out, int dimensions, const ipmodal* modal) {
    assert(dimensions >= 2 && dimensions <= 5);
    for (int i = 0; i < dimensions; ++i)
        out[i] = in[i] - modal->total_offset[i];
    if (modal->wcs_rotation_active && axis_is_present(0) && axis_is_present(1)) {
        const double c = modal->wcs_rotation_cos, s = modal->wcs_rotation_sin;
        const double x = out[0], y = out[1];
        out[0] = x * c + y * s;
        out[1] = y * c - x * s;
    }
}

void part_to_machine(const double* in, double* out, int dimensions) {
    assert(dimensions >= 2 && dimensions <= 5);
    const ipmodal* m = master_ipmodal;
    int first = 0;
    if (m->wcs_rotation_active && axis_is_present(0) && axis_is_present(1)) {
        const double c = m->wcs_rotation_cos, s = m->wcs_rotation_sin;
        const double x = in[0], y = in[1];
        out[0] = x * c - y * s + m->total_offset[0];
        out[1] = y * c + x * s + m->total_offset[1];
        first = 2;
    }
    for (int i = first; i < dimensions; ++i)
        out[i] = in[i] + m->total_offset[i];
}

void part_to_machine_vector(const double* in, double* out, int dimensions) {
    assert(dimensions >= 2 && dimensions <= 5);
    const ipmodal* m = master_ipmodal;
    for (int i = 0; i < dimensions; ++i)
        out[i] = in[i];
    if (m->wcs_rotation_active) {
        const double c = m->wcs_rotation_cos, s = m->wcs_rotation_sin;
        out[0] = in[0] * c - in[1] * s;
        out[1] = in[1] * c + in[0] * s;
    }
}

double jog_target(const double* position, int axis, int direction) {
    assert(axis >= 0 && axis < 5);
    if (wcs_data.travel_limits_set[axis])
        return wcs_data.travel_limits[direction == -1 ? 0 : 1][axis];
    const double from = position ? *position : exec_info->position[axis];
    return from + direction * machine_param(16);
}

// How long a card may take to answer a function before a motion wait reports
// it as a card that does not answer, and how often a wait releases a card
// that stopped at a sync again.
constexpr uint32_t CARD_ANSWER_MS = 10000;
constexpr int SYNC_RELEASES = 20;

namespace {

// Waits until the card has taken its function: its status blocks then show
// what the function did. The operator's cancel aborts the card (3); a card
// that never answers is reported (254).
int wait_function_taken() {
    const uint32_t start = ms_clock();
    while (dual_read_byte(DP_MAILBOX) != 0) {
        if (job_cancel_requested()) {
            int s = 0;
            send_card_function(2, &s);
            return STATUS_CANCEL;
        }
        if (ms_since(start) > CARD_ANSWER_MS) {
            if (const auto show = installed_executive_ports().show_message)
                show(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
            return STATUS_CARD_NO_ANSWER;
        }
        card_wait_round();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

} // namespace

void wait_motion_stop(int refresh, int* status) {
    *status = 0;
    if (exec_info->suppress || jp_environment == JP_ENV_SIMULATION) return;
    // A sync record: the card stops there and reports it (state 11).
    uint8_t sync[32] = {};
    sync[0] = 7;
    sync[1] = 16;
    sync[14] = 255;
    sync[15] = 255;
    send_card_command(sync, status);
    if (*status) return;
    int reached = 0;
    for (;;) {
        decel_flush(nullptr);
        run_keys_check(0, status);
        if (*status == STATUS_SYNC_STOP || *status == STATUS_PROBE_STOP) {
            reached = *status;
            break;
        }
        if (*status) return;
    }
    *status = 0;
    if (refresh) {
        update_positions(22);
        for (int a = 0; a < 5; ++a) {
            exec_info->position[a] = machine_position[a];
            exec_info->counts[a] = axis_counts[a];
        }
    }
    // A probe stop dropped the motion and what the card held behind it. What
    // reached the ring after the stop (the rest of the move, this wait's own
    // sync) would run once the stop is left: it is dropped as well.
    if (reached == STATUS_PROBE_STOP) {
        send_card_function(2, status);
        if (*status) return;
    }
    // Function 1 leaves the stop. The wait goes by what the card answers,
    // not by the clock: a card slow to take the function is waited for, and
    // one that stops at a further sync once it has taken it (a sync queued
    // by a wait that ended otherwise) is released again, a bounded number
    // of times.
    int state = 0;
    for (int releases = 0;; ++releases) {
        send_card_function(1, status);
        if (*status) return;
        *status = wait_function_taken();
        if (*status) return;
        state = servo_poll_card_state(dual_card_index);
        if (state != 11) break;
        if (releases >= SYNC_RELEASES) {
            if (const auto show = installed_executive_ports().show_message)
                show(tr("@CPU_TIMEOUT_MESSAGE"), 3000);
            *status = STATUS_CARD_NO_ANSWER;
            return;
        }
    }
    // Anything but running is the status of the pass that reads it.
    if (state != 0) {
        run_keys_check(0, status);
        if (*status) return;
    }
    *status = reached == 12 ? 12 : 0;
}

// The job continue of a block search: at the target the machine is brought
// to the state the program has there, then the job goes on from the target.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "zph10/base/job_status.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/spindle_output.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/mfunctions.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/resume_move.h"
#include "zph10/executive/spindle_speed.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"

double run_start_position[5] = {};
int32_t run_start_counts[5] = {};

namespace {

bool queues_empty() {
    return op_buffer_is_empty(&SAQS->segment_queue_anchor) &&
           op_buffer_is_empty(&SAQS->action_queue_anchor);
}

// Parses `text` as the channel's block (the job stream's text is kept).
void parse_text(const char* text, int* status) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    char* saved = job_stream->block_text;
    job_stream->block_text = buffer;
    parse_block_text(1, status);
    job_stream->block_text = saved;
}

// A block of one M code handled as the block loop would.
void run_m_code(int m_code, int* status) {
    char text[16];
    std::snprintf(text, sizeof text, "M%d", m_code);
    parse_text(text, status);
    if (*status == 0) process_m_code(status);
}

// Moves to the present position with the axes of `mask` at `target`.
void move_axes(const double target[5], int mask, int* status) {
    double to[5];
    for (int a = 0; a < 5; ++a)
        to[a] = (mask & (1 << a)) ? target[a] : parse_info->reached_position[a];
    resume_position_move(to, status);
}

// The work and tool offsets of the channel's modal state: the continue runs
// inside the execution of queued ops, where the master record is another.
void update_channel_offsets() {
    ipmodal* saved = master_ipmodal;
    master_ipmodal = parse_ipmodal;
    jpm_update_work_offsets();
    master_ipmodal = saved;
}

void set_z_direction(int direction) {
    ipm_store(parse_ipmodal, parse_ipmodal->tool_offset_direction[2],
              static_cast<int32_t>(direction));
    update_channel_offsets();
}

void queue_plain_stop(int* status) {
    uint8_t command[32] = {};
    command[0] = 7;
    command[1] = 3;
    command[14] = 255;
    command[15] = 255;
    queue_card_command(command, status);
}

void continue_steps(int tool_change, int* status) {
    if (!queues_empty()) {
        *status = STATUS_REPORTED;
        return;
    }
    parse_info->cutter_comp = 40;
    parse_info->chain_comp = 40;
    parse_info->comp_number = 0;
    parse_info->comp_radius_word = 0;

    // The search ran without the card: the machine is still where the run
    // started.
    double searched[5];
    for (int a = 0; a < 5; ++a) {
        searched[a] = exec_info->position[a];
        exec_info->position[a] = run_start_position[a];
        exec_info->counts[a] = run_start_counts[a];
        parse_info->reached_position[a] = run_start_position[a];
    }
    exec_info->suppress = 0;

    const int kept_z_direction = parse_ipmodal->tool_offset_direction[2];
    const bool change = tool_change || search_tool_change;
    const bool z_driven = axis_is_driven(2) != 0;
    if (change && z_driven) parse_ipmodal->tool_offset_direction[2] = 0;
    update_channel_offsets();
    ipmodal_mark_all_changed(parse_ipmodal);
    // The continue's ops run in the execution phase, whose modal record took
    // the search's changes without passing them on: the current state gets
    // the whole of it before the tool change and the moves.
    ipmodal_mark_all_changed(exec_ipmodal);

    queue_graph_event(0, status);
    if (*status) return;
    // Every level's program and line reach the current state.
    const int top = parse_info->top;
    for (int level = 0; level <= top && *status == 0; ++level) {
        parse_info->top = level;
        queue_sync_op(0, PARSE_PHASE, CURRENT_STATE, status);
    }
    parse_info->top = top;
    if (*status == 0) queue_stack_level_command(status);
    if (*status) return;

    const uint32_t b = static_cast<uint32_t>(parse_ipmodal->enable_mask);
    queue_enable_mask(b, 1, status);
    if (*status == 0) queue_enable_mask((b & 0x307) ^ 0x307, 0, status);
    if (*status == 0) queue_plain_stop(status);
    if (*status == 0) queue_enable_mask(512, 1, status);
    if (*status == 0) execute_queued_ops(status);
    if (*status) return;

    if (jp_environment == JP_ENV_ACTUAL && installed_executive_ports().job_continue_display)
        installed_executive_ports().job_continue_display();

    if (change) {
        parse_text("M25", status);
        if (*status == 0) retract_z_for_m_code(status);
        if (*status == 0 && tool_change) {
            move_axes(searched, 1 << 3, status);
            if (*status == 0) move_axes(searched, 3, status);
        }
        // The operator's tool change runs on a channel of its own, so that
        // a tool-change macro leaves the continue's channel as it is.
        bool own_channel = false;
        if (*status == 0 && search_tool_change) {
            execute_queued_ops(status);
            if (*status == 0) {
                jp_copy_parse_channel(1, 2);
                jp_set_parse_channel(2);
                own_channel = true;
            }
        }
        const int tool = parse_ipmodal->tool_number;
        if (*status == 0 && (tool_change || tool != 255)) {
            const bool already = machine_param(160) != 0.0 && misc_job_data &&
                                 misc_job_data->tool_in_spindle == tool;
            if (!already) {
                char text[24];
                std::snprintf(text, sizeof text, "T%d M6", tool);
                parse_text(text, status);
                if (*status == 0) process_m_code(status);
            }
        }
        if (own_channel) {
            if (*status == 0) execute_queued_ops(status);
            saqs_clear(SAQS);
            jp_set_parse_channel(1);
        }
        if (*status) return;
    }

    if (!PC_calculating_spindle_output()) {
        queue_spindle_speed(parse_ipmodal->spindle_speed, status);
        if (*status) return;
    }
    int rotary = 0;
    for (int a = 0; a < 5; ++a)
        if (axis_is_rotary(a)) rotary |= 1 << a;
    if (rotary) {
        move_axes(searched, rotary, status);
        if (*status) return;
    }
    for (const int m :
         {parse_ipmodal->spindle_mode, parse_ipmodal->coolant_mode, parse_ipmodal->m10_mode}) {
        if (m == 255) continue;
        run_m_code(m, status);
        if (*status) return;
    }
    if (parse_info->cutter_comp != 40) {
        *status = STATUS_COMP;
        return;
    }

    // The approach: up first when the target is higher, else X and Y first.
    const int z_with = 4 | ((machine_param_int(94) & 64) ? 8 : 0);
    if (z_driven && searched[2] > parse_info->reached_position[2]) {
        set_z_direction(kept_z_direction);
        move_axes(searched, z_with, status);
        if (*status) return;
    }
    if (search_tool_change) {
        // After the operator's tool change the way back is a rapid.
        double to[5];
        for (int a = 0; a < 5; ++a)
            to[a] = a < 2 ? searched[a] : parse_info->reached_position[a];
        rapid_in_legs(to, 0, status);
    } else {
        move_axes(searched, 3, status);
    }
    if (*status) return;
    if (z_driven) {
        set_z_direction(kept_z_direction);
        move_axes(searched, z_with, status);
    } else {
        queue_plain_stop(status);
    }
    if (*status) return;
    execute_queued_ops(status);
    if (*status == 0 && !queues_empty()) *status = STATUS_REPORTED;
}

} // namespace

void job_continue(int tool_change, int* status) {
    *status = 0;
    jp_set_parse_channel(1);
    continue_steps(tool_change, status);
    saqs_clear(SAQS);
    jp_set_parse_channel(0);
}

// The least behaviour of entries whose units are not built yet; each is
// removed here when its owning unit lands.
#include "zph10/executive/pending_exec16.h"

#include <cassert>

#include "zph10/executive/card_immediate.h"
#include "zph10/executive/circular_moves.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_queue.h"
#include "zph10/setup/axis_attr.h"

// Until M functions are built: no M code does anything.
void process_m_code(int* status) {
    *status = 0;
}

// Until canned cycles are built: a cycle block moves nothing.
void canned_cycle(int* status) {
    *status = 0;
}

// Until G92/G193 are built: they change nothing.
void set_work_position() {}
void preset_machine_counts(int* status) {
    *status = 0;
}

// Until the spindle output is built: the speed is kept in the modal state.
void queue_spindle_speed(double speed, int* status) {
    *status = 0;
    ipm_store(master_ipmodal, master_ipmodal->spindle_speed, speed);
}

// Until the retract is built: no M code needs it.
void retract_z_for_m_code(int* status) {
    *status = 0;
}

// Until the positions unit has them: part coordinates into machine ones.
void part_to_machine(const double* in, double* out, int dimensions) {
    assert(dimensions >= 2 && dimensions <= 5);
    const ipmodal* m = master_ipmodal;
    for (int i = 0; i < dimensions; ++i)
        out[i] = in[i] + m->total_offset[i];
    if (m->wcs_rotation_active && axis_is_present(0) && axis_is_present(1)) {
        const double c = m->wcs_rotation_cos, s = m->wcs_rotation_sin;
        out[0] = in[0] * c - in[1] * s + m->total_offset[0];
        out[1] = in[1] * c + in[0] * s + m->total_offset[1];
    }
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

// Until the execution of queued ops is built: the ops come out in op-id
// order and are carried out without cutter compensation, waits or drawing.
namespace {

op_node* next_op() {
    op_node* seg = &SAQS->segment_queue_anchor;
    op_node* act = &SAQS->action_queue_anchor;
    if (op_buffer_is_empty(seg) && op_buffer_is_empty(act)) return nullptr;
    for (;;) {
        if (!op_buffer_is_empty(seg) && seg->next->op_id == SAQS->dequeue_op_id) return seg->next;
        if (!op_buffer_is_empty(act) && act->next->op_id == SAQS->dequeue_op_id) return act->next;
        SAQS->dequeue_op_id = SAQS->dequeue_op_id >= 32000 ? 1 : SAQS->dequeue_op_id + 1;
    }
}

void execute_segment(const segment_record* s, int* status) {
    double end[5];
    for (int a = 0; a < 5; ++a)
        end[a] = s->seg_end[a];
    switch (s->seg_kind) {
    case 0: {
        // Z up first, or X, Y and the fourth axis first when Z comes down.
        double step[5];
        for (int a = 0; a < 5; ++a)
            step[a] = exec_info->position[a];
        const bool fourth_with_z = machine_param_int(94) & 0x40;
        if (!fourth_with_z) {
            if (end[2] >= step[2]) {
                step[2] = end[2];
            } else {
                step[0] = end[0], step[1] = end[1], step[3] = end[3];
            }
        } else if (end[2] >= step[2] && end[3] >= step[3]) {
            step[2] = end[2], step[3] = end[3];
        } else {
            step[0] = end[0], step[1] = end[1];
        }
        linear_move(0, step, status);
        if (*status == 0) linear_move(0, end, status);
        return;
    }
    case 2:
    case 3:
        arc_to_chords(s->seg_kind, s->seg_start, end, s->seg_center, s->seg_plane, s->plane_angle_p,
                      s->plane_angle_q, status);
        return;
    default:
        linear_move(1, end, status);
        return;
    }
}

void execute_one(op_node* node, int* status) {
    *status = 0;
    exec_info->stack_level = node->stack_level;
    exec_info->program_number = node->program_number;
    exec_info->line_number = node->line_number;
    exec_info->block_number = node->block_number;
    op_buffer_unlink(node);
    bool pass_on = false;
    switch (node->op_type) {
    case OP_SEGMENT:
        if (exec_trace.segment) exec_trace.segment(node, node->u.segment);
        execute_segment(node->u.segment, status);
        break;
    case OP_SYNC:
        if (exec_trace.action) exec_trace.action(node);
        if (node->u.sync_info.sync_kind == 1) exec_info->rotary_feed_component = 0.0;
        pass_on = node->u.sync_info.final_destination_phase_id != EXEC_PHASE;
        break;
    case OP_MODAL_BYTES: {
        if (exec_trace.action) exec_trace.action(node);
        uint8_t bytes[IPMODAL_SIZE];
        op_modal_bytes_get(node, bytes);
        ipmodal_apply_bytes(exec_ipmodal, node->u.modal.offset, node->u.modal.length, bytes);
        pass_on = true;
        break;
    }
    case OP_CARD_COMMAND:
        if (exec_trace.action) exec_trace.action(node);
        if (jp_environment == JP_ENV_ACTUAL) {
            uint8_t command[CARD_COMMAND_SIZE];
            for (int i = 0; i < CARD_COMMAND_SIZE; ++i)
                command[i] = node->u.command[i];
            send_card_command(command, status);
        }
        break;
    case OP_GRAPH_EVENT:
    case OP_GRAPH_COLOUR:
        if (exec_trace.action) exec_trace.action(node);
        pass_on = true;
        break;
    default:
        if (exec_trace.action) exec_trace.action(node);
        break;
    }
    if (pass_on)
        exec_queue_op(node);
    else
        op_node_release(node);
}

} // namespace

void execute_queued_ops(int* status) {
    queue_modal_changes(status);
    if (*status) return;
    const int phase = master_phase;
    if (phase != EXEC_PHASE) jp_set_master_phase(EXEC_PHASE);
    while (op_node* node = next_op()) {
        execute_one(node, status);
        if (*status) break;
    }
    if (phase != EXEC_PHASE) jp_set_master_phase(phase);
}

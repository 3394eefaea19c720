#include <algorithm>
#include "zph10/executive/op_execution.h"

#include "zph10/base/job_status.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/setup/machine_params.h"
#include <cassert>
#include <cmath>
#include <cstring>

#include "zph10/executive/block_execution.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/circular_moves.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/move_services.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

// An op buffer holds nothing when its anchor links to itself.
inline bool queue_empty(const op_node* anchor) {
    return anchor->next == anchor;
}

void draw_segment(const op_node* node) {
    if (installed_executive_ports().graph_segment) installed_executive_ports().graph_segment(node);
}

// Rapid in two steps: Z up first, or across first and Z down last; with
// parameter 94 bit value 0x40 the fourth axis travels with Z.
void rapid_move(const double target[5], int* status) {
    double step[5];
    for (int a = 0; a < 5; ++a)
        step[a] = exec_info->position[a];
    if (!(parm_int(machine_param(94)) & 0x40)) {
        if (!(target[2] < step[2])) {
            step[2] = target[2];
        } else {
            step[0] = target[0];
            step[1] = target[1];
            step[3] = target[3];
        }
    } else if (!(target[2] < step[2]) && !(target[3] < step[3])) {
        step[2] = target[2];
        step[3] = target[3];
    } else {
        step[0] = target[0];
        step[1] = target[1];
    }
    linear_move(0, step, status);
    if (*status) return;
    linear_move(0, target, status);
}

// A line from the execution position to the start of a segment's
// compensated copy, carried out at once with the segment's header.
void connecting_move(op_node* node, int* status) {
    const segment_record* copy = op_segment(segment_comp_copy(node));
    double start[SEG_AXES], end[SEG_AXES];
    position_fill(start, 0.0);
    for (int a = 0; a < 5; ++a)
        start[a] = exec_info->position[a];
    std::memcpy(end, copy->seg_start, sizeof end);
    op_node* line = new_line_segment_op(start, end);
    if (!line) {
        *status = STATUS_NO_MEMORY;
        return;
    }
    line->op_id = node->op_id;
    line->stack_level = node->stack_level;
    line->program_number = node->program_number;
    line->line_number = node->line_number;
    line->block_number = node->block_number;
    execute_op(line, status);
    if (*status) return;
    if (parse_info->cutter_comp == 40) parse_info->segment_draw_pending = 1;
}

} // namespace

op_node* saqs_next_op() {
    saqs_rec* q = SAQS;
    op_node* segment = q->segment_queue_anchor.next;
    op_node* action = q->action_queue_anchor.next;
    const bool any_segment = segment != &q->segment_queue_anchor;
    const bool any_action = action != &q->action_queue_anchor;
    if (!any_segment && !any_action) return nullptr;
    // Program order is queuing order. The op ids cannot tell it across the
    // two queues: they repeat after MAX_OP_ID, and a held compensated run
    // holds more ops than that. The pieces of one segment share its number
    // and come out together; the segment queue wins a tie.
    op_node* next =
        !any_action || (any_segment && segment->queue_seq <= action->queue_seq) ? segment : action;
    assert(next->queue_seq > 0 && next->op_id >= 1 && next->op_id <= MAX_OP_ID);
    q->dequeue_op_id = next->op_id;
    return next;
}

int saqs_count_segment_ops(saqs_rec* saqs) {
    const op_node* anchor = &saqs->segment_queue_anchor;
    assert(anchor->op_type == BUFFER_ANCHOR);
    int count = 0;
    int64_t last = 0;
    for (const op_node* n = anchor->next; n != anchor; n = n->next) {
        assert(n->queue_seq > 0);
        if (n->queue_seq != last) ++count;
        last = n->queue_seq;
    }
    return count;
}

void execute_segment_op(const segment_record* seg, int* status) {
    *status = 0;
    int kind = seg->seg_kind;
    // A compensated arc that shrank to a point in X/Y runs as a line.
    if (seg->un_comp_seg && (kind == 2 || kind == 3)) {
        const double tol = units_index() == 0 ? 0.0001 : 0.00254;
        if (std::fabs(seg->seg_start[0] - seg->seg_end[0]) <= tol &&
            std::fabs(seg->seg_start[1] - seg->seg_end[1]) <= tol)
            kind = 1;
    }
    double end[5];
    std::memcpy(end, seg->seg_end, sizeof end);
    switch (kind) {
    case 0:
        rapid_move(end, status);
        break;
    case 1:
        linear_move(1, end, status);
        break;
    case 32:
        thread_move(end, status);
        break;
    case 2:
    case 3:
        arc_to_chords(kind, seg->seg_start, end, seg->seg_center, seg->seg_plane,
                      seg->plane_angle_p, seg->plane_angle_q, status);
        break;
    default:
        assert(!"segment kind");
    }
}

void execute_op(op_node* node, int* status) {
    assert(node != 0);
    *status = 0;
    exec_info->stack_level = node->stack_level;
    exec_info->program_number = node->program_number;
    exec_info->line_number = node->line_number;
    exec_info->block_number = node->block_number;
    const executive_ports& ports = installed_executive_ports();
    if (node->op_type == OP_SEGMENT) {
        if (ports.trace_segment) {
            const op_node* copy = segment_comp_copy(node);
            ports.trace_segment(node, op_segment(copy ? copy : node));
        }
    } else if (ports.trace_action) {
        ports.trace_action(node);
    }
    bool pass_on = false;
    switch (node->op_type) {
    case OP_SYNC: {
        const int kind = node->u.sync_info.sync_kind;
        assert(kind == 0 || kind == 1);
        if (kind == 1) exec_info->rotary_feed_component = 0.0;
        pass_on = node->u.sync_info.final_destination_phase_id != EXEC_PHASE;
        break;
    }
    case OP_MFUNC_WAIT:
        mfunc_wait(node->u.value, status);
        break;
    case OP_CARD_COMMAND: {
        uint8_t command[CARD_COMMAND_SIZE];
        std::memcpy(command, node->u.command, sizeof command);
        send_card_command(command, status);
        break;
    }
    case OP_WAIT_STOP:
        wait_motion_stop(node->u.value, status);
        break;
    case OP_MODAL_BYTES:
        op_modal_bytes_get(node,
                           ipmodal_range(exec_ipmodal, node->u.modal.offset, node->u.modal.length));
        pass_on = true;
        break;
    case OP_JOB_CONTINUE:
        job_continue(node->u.value, status);
        break;
    case OP_GRAPH_EVENT:
    case OP_GRAPH_COLOUR:
        pass_on = true;
        break;
    case OP_SEGMENT: {
        op_node* copy = segment_comp_copy(node);
        execute_segment_op(copy ? op_segment(copy) : op_segment(node), status);
        break;
    }
    default:
        assert(!"op type");
    }
    // A node executed at once (a connecting move) sits in no queue.
    if (node->next && node->next != node) op_buffer_unlink(node);
    if (pass_on)
        exec_queue_op(node);
    else
        op_node_release(node);
}

namespace {

// The segments of a compensated run held whole, counted as the run grows
// so that a long run is not walked again at every block. The queue and its
// first node's number tell a count left by an earlier run.
struct held_run_count {
    const saqs_rec* queue = nullptr;
    int64_t first_seq = 0;
    int64_t last_seq = 0; // the last segment counted
    int count = 0;
};
held_run_count held;

int held_segments() {
    const op_node* anchor = &SAQS->segment_queue_anchor;
    const op_node* first = anchor->next;
    if (first == anchor) return held = held_run_count{}, 0;
    if (held.queue != SAQS || held.first_seq != first->queue_seq)
        held = {SAQS, first->queue_seq, 0, 0};
    // Segments queued since the last count sit at the queue's end.
    int added = 0;
    int64_t previous = 0;
    const op_node* n = anchor->prev;
    for (; n != anchor && n->queue_seq > held.last_seq; n = n->prev) {
        if (n->queue_seq != previous) ++added;
        previous = n->queue_seq;
    }
    held.count = held.last_seq == 0 || n != anchor ? held.count + added
                                                   : saqs_count_segment_ops(SAQS);
    held.last_seq = anchor->prev->queue_seq;
    return held.count;
}

// The pass over queued ops once something is queued. Kept out of line: most
// calls find both queues empty (a line made at once), and the short test in
// execute_queued_ops should not carry this one's frame.
[[gnu::noinline]] void execute_queued_ops_now(int* status) {
    const bool comp_on = parse_info->cutter_comp != 40;
    // A compensated run is held whole until it ends (G40, M0/M1, the
    // program's end), so that it is compensated and checked as one chain
    // before any of it reaches the card; nothing queued after its start runs
    // before it.
    if (comp_on && parse_info->chain_comp == 40) {
        if (held_segments() > CC_RUN_LIMIT) cc_refuse_long_run(status);
        return;
    }
    held = held_run_count{};
    // The execution side's ops and modal changes belong to the execution
    // phase; the parse phase comes back afterwards.
    const int phase = master_phase;
    if (phase != EXEC_PHASE) jp_set_master_phase(EXEC_PHASE);

    // With compensation on, at least the segments a corner join needs stay
    // queued behind the one about to run: the next move in the plane, and one
    // without a move in the plane (a plunge, an empty move) before it.
    // Without them corners go unjoined and an inside corner is cut into.
    constexpr int MIN_COMP_HOLD_BACK = 2;
    const int h = comp_on ? std::max(parm_int(machine_param(99)), MIN_COMP_HOLD_BACK) : 0;
    // Only the hold-back counts the queued segments; without it the pass
    // asks only whether any is queued (every queued op has an id).
    int t =
        comp_on ? saqs_count_segment_ops(SAQS) : (queue_empty(&SAQS->segment_queue_anchor) ? 0 : 1);
    execute_comp_pass(t, h, status);
    for (op_node* x = *status ? nullptr : saqs_next_op(); x && (h == 0 || (comp_on && t > h));
         x = saqs_next_op()) {
        if (x->op_type == OP_SEGMENT) {
            if (jp_environment == JP_ENV_SIMULATION && parse_info->segment_draw_pending) {
                draw_segment(x);
                parse_info->segment_draw_pending = 0;
            }
            if (segment_comp_copy(x)) {
                segment_record* s = op_segment(x);
                if (s->starts_at_tool || segment_is_lead_in_line(s)) {
                    for (int a = 0; a < 5; ++a)
                        s->seg_start[a] = exec_info->position[a];
                } else {
                    connecting_move(x, status);
                    if (*status) break;
                    // A move that ends compensation (the lead-out) goes from
                    // where the tool stands to its programmed end: drawn so.
                    if (s->comp_mode == 40)
                        for (int a = 0; a < 5; ++a)
                            s->seg_start[a] = exec_info->position[a];
                }
                if (jp_environment == JP_ENV_SIMULATION) draw_segment(x);
            }
        }
        execute_op(x, status);
        if (*status) break;
        // Only the hold-back of compensation needs the count.
        if (h != 0) t = saqs_count_segment_ops(SAQS);
    }
    if (phase != EXEC_PHASE) jp_set_master_phase(phase);
}

} // namespace

void execute_queued_ops(int* status) {
    *status = 0;
    // Most passes follow no modal change: the record's range says so
    // without the call.
    if (!ipmodal_is_unchanged(master_phase == PARSE_PHASE ? parse_ipmodal : exec_ipmodal)) {
        queue_modal_changes(status);
        if (*status) return;
    }
    if (queue_empty(&SAQS->segment_queue_anchor) && queue_empty(&SAQS->action_queue_anchor)) return;
    execute_queued_ops_now(status);
}

void graph_segment_chain(op_node* first) {
    for (op_node* n = first; n; n = segchain_next(n)) {
        draw_segment(n);
        if (op_segment(n)->chain_d) graph_segment_chain(op_segment(n)->chain_d);
    }
}

bool m_code_needs_z_retract(int m_code) {
    if (m_code == 2 || m_code == 25) return true;
    return m_code == 6 && !(parm_int(machine_param(10)) & 8);
}

void retract_z_for_m_code(int* status) {
    if (!axis_is_driven(2)) return;
    if (!m_code_needs_z_retract(parse_block->m_code)) {
        *status = 0;
        return;
    }
    if (!axis_homed_flag(2)) {
        *status = STATUS_NOT_HOMED;
        return;
    }
    double target[5];
    for (int a = 0; a < 5; ++a)
        target[a] = parse_info->reached_position[a];
    target[2] = wcs_data.return_points[0][2];
    if (parm_int(machine_param(94)) & 0x40) target[3] = wcs_data.return_points[0][3];
    rapid_in_legs(target, 0, status);
    parse_block->axis_mask &= ~4;
}

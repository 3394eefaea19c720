#include "zph10/executive/enqueue.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/circular_moves.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/exec_trace.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/toolpath_service.h"
#include "zph10/executive/units_counts.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int PATH_MODE_ROUNDED = 63; // G63: corners between lines rounded
constexpr double CORNER_TOLERANCE = 1e-8;

// The line segment held back by corner rounding (at most one).
op_node* held_segment = nullptr;
// Path mode of the last segment that was queued rather than made at once;
// the fast path waits one segment after rounding is switched off.
int remembered_path_mode = PATH_MODE_ROUNDED;

// Queues a segment op and counts it into the run of segments before it.
void enqueue_segment(op_node* n) {
    saqs_enqueue(n);
    const op_node* before = n->prev;
    if (before->op_type == OP_SEGMENT)
        n->u.segment->seg_run_count = before->u.segment->seg_run_count + 1;
}

// The two coordinates (axis indexes) of an orthogonal plane.
void plane_axes(int plane, int* c0, int* c1) {
    *c0 = plane == 19 ? 1 : 0;
    *c1 = plane == 17 ? 1 : 2;
}

// The orthogonal plane holding the corner S-C-E of two lines; false when it
// lies in none.
bool corner_plane(const double* s, const double* c, const double* new_start, const double* e,
                  int* plane) {
    if (s[2] == c[2] && c[2] == new_start[2])
        *plane = 17;
    else if (s[0] == c[0] && c[0] == e[0])
        *plane = 19;
    else if (s[1] == c[1] && c[1] == e[1])
        *plane = 18;
    else
        return false;
    return true;
}

// Radius of the arc whose middle passes machine parameter 59 (0.0001 units)
// from the corner, for corner angles within parameters 57..58 degrees; 0
// when the corner is not to be rounded.
double corner_radius(const double* s, const double* c, const double* e, int c0, int c1) {
    const tg_tolerance_scope corner(CORNER_TOLERANCE);
    const double a0 = s[c0] - c[c0], a1 = s[c1] - c[c1];
    const double b0 = e[c0] - c[c0], b1 = e[c1] - c[c1];
    const double la = std::hypot(a0, a1), lb = std::hypot(b0, b1);
    double radius = 0.0;
    // A line without length in the plane has no corner angle.
    if (parmnonzero(la) && parmnonzero(lb)) {
        const double cosine = std::clamp((a0 * b0 + a1 * b1) / (la * lb), -1.0, 1.0);
        const double angle = std::acos(cosine) * TG_RAD_TO_DEG;
        const double half = std::sin(angle / 2.0 * TG_DEG_TO_RAD);
        if (parmle(machine_param(57), angle) && parmle(angle, machine_param(58)) &&
            parmne(half, 1.0))
            radius = machine_param(59) * 0.0001 * half / (1.0 - half);
        if (radius > 9999.0) radius = 0.0;
    }
    return radius;
}

// A line in path mode 63 of a job run: held until the next line shows its
// corner, which is then rounded by a tangent arc when it qualifies.
void round_corner(op_node* line, int* status) {
    op_node* held = held_segment;
    held_segment = line;
    if (!held) return;

    segment_record* h = held->u.segment;
    segment_record* n = line->u.segment;
    int plane = 0;
    if (!corner_plane(h->seg_start, h->seg_end, n->seg_start, n->seg_end, &plane)) {
        enqueue_segment(held);
        return;
    }
    int c0 = 0, c1 = 0;
    plane_axes(plane, &c0, &c1);
    const double radius = corner_radius(h->seg_start, h->seg_end, n->seg_end, c0, c1);
    const double p1[2] = {h->seg_start[c0], h->seg_start[c1]};
    const double p2[2] = {h->seg_end[c0], h->seg_end[c1]};
    const double p3[2] = {n->seg_end[c0], n->seg_end[c1]};
    int direction = 0;
    double centre[2], tangent1[2], tangent2[2];
    if (fillet_between_lines(p1, p2, p3, radius, &direction, centre, tangent1, tangent2,
                             CORNER_TOLERANCE) != 0) {
        enqueue_segment(held);
        return;
    }
    op_node* arc = op_node_copy(line, status);
    if (!arc) {
        enqueue_segment(held);
        return;
    }
    h->seg_end[c0] = tangent1[0];
    h->seg_end[c1] = tangent1[1];
    n->seg_start[c0] = tangent2[0];
    n->seg_start[c1] = tangent2[1];

    segment_record* a = arc->u.segment;
    // The plane's coordinates run X, Z in ZX, which views the arc from -Y.
    if (plane == 18) direction = direction == 2 ? 3 : 2;
    a->seg_kind = direction;
    std::memcpy(a->seg_start, h->seg_end, sizeof a->seg_start);
    std::memcpy(a->seg_end, n->seg_start, sizeof a->seg_end);
    std::memcpy(a->seg_center, h->seg_end, sizeof a->seg_center);
    a->seg_center[c0] = centre[0];
    a->seg_center[c1] = centre[1];
    a->seg_plane = plane;
    a->plane_angle_p = n->plane_angle_p;
    a->plane_angle_q = n->plane_angle_q;
    a->seg_radius = radius;
    arc->prev = arc;
    arc->next = arc;
    enqueue_segment(held);
    enqueue_segment(arc);
}

// Segments are made at once only when nothing is waiting in the channel and
// neither corner rounding nor cutter compensation needs to see them.
bool fast_path_allowed(int seg_kind) {
    return parse_info->path_mode != PATH_MODE_ROUNDED &&
           remembered_path_mode != PATH_MODE_ROUNDED && seg_kind >= 1 && seg_kind <= 3 &&
           parse_channel == 0 && parse_info->cutter_comp == 40 && parse_info->comp_cancelled == 0 &&
           parse_info->segment_draw_pending == 0 && parse_info->chain_comp == 40 &&
           op_buffer_is_empty(&SAQS->action_queue_anchor) &&
           op_buffer_is_empty(&SAQS->segment_queue_anchor);
}

// `scaled` is scaled_position_axes() of queue_segment's count check: between
// it and the line's conversion lie only the queueing of pending modal bytes
// (an op into the queue) and the trace port (it prints or records the
// segment), so the mask still holds for the line.
void move_at_once(int seg_kind, const double center[8], const double end[8], unsigned scaled,
                  int* status) {
    const int top = parse_info->top;
    exec_info->stack_level = top;
    exec_info->program_number = parse_info->stack_program[top];
    exec_info->line_number = parse_info->stack_line[top];
    exec_info->block_number = parse_info->stack_block_number[top];
    trace_segment_at_once(seg_kind, parse_info->reached_position, center, end, parse_info->plane);
    if (seg_kind == 1) {
        linear_feed_move_scaled(end, scaled, status);
    } else {
        arc_to_chords(seg_kind, parse_info->reached_position, end, center, parse_info->plane,
                      parse_info->plane_tilt[0], parse_info->plane_tilt[1], status);
    }
    std::memcpy(parse_info->reached_position, end, sizeof parse_info->reached_position);
}

// The first axis whose end, or for an arc whose farthest point in the arc's
// plane, lies beyond the card's counters; -1 when every axis fits. `scaled`
// is scaled_position_axes().
int axis_beyond_counts(int seg_kind, const double center[8], const double end[8],
                       unsigned scaled) {
    // An axis without a scale has no counts to overflow.
    const auto fits = [scaled](double position, int a) {
        const double cpu = axis_info[a].counts_per_unit;
        return (scaled & (1u << a)) || cpu == 0.0 ? scaled_position_fits(position, cpu)
                                                   : units_fit_counts(position, a);
    };
    // Every axis is tested (the test has no effects) and the lowest that
    // fails is the answer: unrolled, the five tests run without the loop's
    // own steps. An axis scaled alone has a scale (scaled_position_axes
    // says so only of such an axis): its test needs no check of the scale.
    unsigned beyond = 0;
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        const bool fit = (scaled & (1u << a))
                             ? scaled_product_fits(end[a], axis_info[a].counts_per_unit)
                             : fits(end[a], a);
        beyond |= static_cast<unsigned>(!fit) << a;
    }
    if (beyond != 0) return std::countr_zero(beyond);
    if (seg_kind != 2 && seg_kind != 3) return -1;
    int c0 = 0, c1 = 0;
    plane_axes(parse_info->plane, &c0, &c1);
    const double* start = parse_info->reached_position;
    const double d0 = center[c0] - end[c0], d1 = center[c1] - end[c1];
    // The circle's four extremes are the only points of the arc that can lie
    // beyond what its ends reach. When all four fit, so does every part of
    // the arc, whichever of them it passes: its angles are not needed.
    const auto circle_fits = [&](double r) {
        bool fit = true;
        for (int k = 0; k < 4 && fit; ++k) {
            const int c = k % 2 == 0 ? c0 : c1;
            fit = fits(center[c] + (k < 2 ? r : -r), c);
        }
        return fit;
    };
    // An axis counted by its scaled position alone (or without a scale)
    // fits on one interval of positions. A circle of those two axes fits when
    // a larger one about the same centre does: 1.5 times the larger offset
    // is more than the radius (at most 1.4143 times it) and needs no hypot.
    const auto on_interval = [scaled](int a) {
        return (scaled & (1u << a)) || axis_info[a].counts_per_unit == 0.0;
    };
    if (on_interval(c0) && on_interval(c1) &&
        circle_fits(1.5 * std::max(std::fabs(d0), std::fabs(d1))))
        return -1;
    const double r = std::hypot(d0, d1);
    if (circle_fits(r)) return -1;
    // The plane's coordinates run X, Z in ZX, which views the arc from -Y.
    const bool ccw = (seg_kind == 3) != (parse_info->plane == 18);
    const double two_pi = 2.0 * M_PI;
    const double a_start = std::atan2(start[c1] - center[c1], start[c0] - center[c0]);
    const double a_end = std::atan2(end[c1] - center[c1], end[c0] - center[c0]);
    double sweep = std::fmod((ccw ? a_end - a_start : a_start - a_end) + 2.0 * two_pi, two_pi);
    if (sweep == 0.0) sweep = two_pi; // a full circle
    // The arc reaches the circle's extreme in a direction when it passes it.
    for (int k = 0; k < 4; ++k) {
        const double at = k * M_PI / 2.0;
        const double from_start =
            std::fmod((ccw ? at - a_start : a_start - at) + 2.0 * two_pi, two_pi);
        if (from_start > sweep) continue;
        const int c = k % 2 == 0 ? c0 : c1;
        const double extreme = center[c] + (k < 2 ? r : -r);
        if (!fits(extreme, c)) return c;
    }
    return -1;
}

// An op without payload to post_exec_queue.
void exec_queue_marker(int op_type, int* status) {
    op_node* n = op_node_create(op_type, status);
    if (n) exec_queue_op(n);
}

int next_op_id(int id) {
    return id >= MAX_OP_ID ? 1 : id + 1;
}

// Pending modal changes, then an op carrying an integer, to the SAQS.
void queue_int_op(int op_type, int value, int* status) {
    queue_modal_changes(status);
    if (*status) return;
    op_node* n = op_node_create(op_type, status);
    if (!n) return;
    n->u.value = value;
    saqs_enqueue(n);
}

} // namespace

namespace {

// exec_queue_op, inline where a move queues its target op once a move.
inline void exec_queue_node(op_node* node_to_queue) {
    assert(node_to_queue != 0);
    assert(exec_info->op_id <= 32000);
    if (jp_environment == JP_ENV_ACTUAL && exec_info->suppress) {
        op_node_release(node_to_queue);
        return;
    }
    exec_info->op_id = next_op_id(exec_info->op_id);
    node_to_queue->op_id = exec_info->op_id;
    node_to_queue->stack_level = exec_info->stack_level;
    node_to_queue->program_number = exec_info->program_number;
    node_to_queue->line_number = exec_info->line_number;
    node_to_queue->block_number = exec_info->block_number;
    op_buffer_insert_after(node_to_queue, post_exec_queue->prev);
}

} // namespace

void exec_queue_op(op_node* node_to_queue) {
    exec_queue_node(node_to_queue);
}

namespace {
// Shared by the channels and never reset, so that a number names one op for
// the life of the process (a held run is known again by its first).
int64_t last_queue_seq = 0;
} // namespace

void saqs_enqueue(op_node* node_to_queue) {
    assert(node_to_queue != 0);
    assert(SAQS->enqueue_op_id <= 32000);
    const int level = parse_info->top;
    node_to_queue->op_id = SAQS->enqueue_op_id;
    node_to_queue->queue_seq = ++last_queue_seq;
    node_to_queue->stack_level = level;
    node_to_queue->program_number = parse_info->stack_program[level];
    if (node_to_queue->line_number == -1)
        node_to_queue->line_number = parse_info->stack_line[level];
    node_to_queue->block_number = parse_info->stack_block_number[level];
    op_node* anchor = node_to_queue->op_type == OP_SEGMENT ? &SAQS->segment_queue_anchor
                                                           : &SAQS->action_queue_anchor;
    op_buffer_insert_after(node_to_queue, anchor->prev);
    SAQS->enqueue_op_id = next_op_id(SAQS->enqueue_op_id);
}

namespace {

// queue_modal_changes once something changed. Kept out of line: nearly every
// call (once a block) finds nothing changed, and that answer should not set
// up this one's frame.
[[gnu::noinline]] void queue_changed_range(ipmodal* m, int length, int* status) {
    op_node* n = op_node_create(OP_MODAL_BYTES, status);
    if (!n) return;
    if (!op_modal_bytes_set(n, m->changed_first, length, ipmodal_bytes(m) + m->changed_first)) {
        op_node_release(n);
        *status = STATUS_NO_MEMORY; // the range stays marked
        return;
    }
    if (master_phase == PARSE_PHASE)
        saqs_enqueue(n);
    else
        exec_queue_op(n);
    ipmodal_mark_unchanged(m);
}

} // namespace

void queue_modal_changes(int* status) {
    *status = 0;
    ipmodal* m = master_phase == PARSE_PHASE ? parse_ipmodal : exec_ipmodal;
    const int length = m->changed_end - m->changed_first;
    if (length <= 0) return;
    queue_changed_range(m, length, status);
}

void queue_sync_op(int sync_kind, int origination_phase_id, int final_destination_phase_id,
                   int* status) {
    assert(origination_phase_id == PARSE_PHASE || origination_phase_id == EXEC_PHASE);
    assert(origination_phase_id > final_destination_phase_id);
    op_node* n = op_node_create(OP_SYNC, status);
    if (!n) return;
    n->u.sync_info.sync_kind = sync_kind;
    n->u.sync_info.final_destination_phase_id = final_destination_phase_id;
    if (origination_phase_id == PARSE_PHASE)
        saqs_enqueue(n);
    else
        exec_queue_op(n);
}

void queue_mfunc_wait_op(int argument, int* status) {
    queue_int_op(OP_MFUNC_WAIT, argument, status);
}
void queue_wait_stop_op(int refresh_flag, int* status) {
    queue_int_op(OP_WAIT_STOP, refresh_flag, status);
}
void queue_graph_event(int value, int* status) {
    queue_int_op(OP_GRAPH_EVENT, value, status);
}
void queue_graph_colour(int colour, int* status) {
    queue_int_op(OP_GRAPH_COLOUR, colour, status);
}

void queue_move_op(const double target[5], int* status) {
    op_node* n = op_node_create(OP_MOVE_TARGET, status);
    if (!n) return;
    std::memcpy(n->u.target, target, sizeof n->u.target);
    exec_queue_node(n);
}

void queue_axis_directions(int* status) {
    *status = 0;
    bool changed = false;
    for (int a = 0; a < 5; ++a) {
        if (exec_info->move_direction[a] != exec_info->last_queued_direction[a]) {
            exec_info->last_queued_direction[a] = exec_info->move_direction[a];
            changed = true;
        }
    }
    if (!changed) return;
    op_node* n = op_node_create(OP_AXIS_DIRECTIONS, status);
    if (!n) return;
    for (int a = 0; a < 5; ++a)
        n->u.directions[a] = exec_info->move_direction[a];
    exec_queue_op(n);
}

void queue_tool_change_begun(int* status) {
    exec_queue_marker(OP_TOOL_CHANGE_BEGUN, status);
}
void queue_tool_change_done(int outgoing_tool, int* status) {
    op_node* n = op_node_create(OP_TOOL_CHANGE_DONE, status);
    if (!n) return;
    n->u.value = outgoing_tool;
    exec_queue_op(n);
}
void queue_spindle_start_marker(int* status) {
    exec_queue_marker(OP_SPINDLE_STARTED, status);
}

void queue_card_command(const unsigned char* command, int* status) {
    *status = 0;
    assert(command[0] == 6 || command[0] == 7 || command[0] == 10 || command[0] == 14);
    assert(master_phase == PARSE_PHASE || master_phase == EXEC_PHASE);
    if (master_phase == EXEC_PHASE) {
        uint8_t copy[CARD_COMMAND_SIZE];
        std::memcpy(copy, command, CARD_COMMAND_SIZE);
        send_card_command(copy, status);
        return;
    }
    queue_modal_changes(status);
    if (*status) return;
    op_node* n = op_node_create(OP_CARD_COMMAND, status);
    if (!n) return;
    std::memcpy(n->u.command, command, CARD_COMMAND_SIZE);
    // Commands of a rigid-tapping cycle travel as their own class.
    if (n->u.command[0] == 7 && parse_info->tap_m_code == 1) n->u.command[0] = 12;
    saqs_enqueue(n);
}

void queue_stack_level_command(int* status) {
    uint8_t command[CARD_COMMAND_SIZE] = {};
    command[0] = 7;
    command[1] = 12;
    command[12] = static_cast<uint8_t>(master_phase == PARSE_PHASE ? parse_info->top
                                                                   : exec_info->stack_level);
    command[14] = 1;
    queue_card_command(command, status);
}

void queue_job_continue(int tool_change, int* status) {
    *status = 0;
    if (parse_info->job_continue_queued) return;
    parse_info->job_continue_queued = 1;
    run_state.global_search_mode = 0;
    ipm_store(master_ipmodal, master_ipmodal->search_mode, 0);
    queue_modal_changes(status);
    if (*status) return;
    if (parse_channel != 1) jp_copy_parse_channel(parse_channel, 1);
    op_node* n = op_node_create(OP_JOB_CONTINUE, status);
    if (!n) return;
    n->u.value = tool_change ? 1 : 0;
    saqs_enqueue(n);
}

void queue_segment(int seg_kind, const double center[8], const double end[8], int z_only_move,
                   int* status) {
    // Beyond what the card's counters carry the counts would saturate and
    // the move run short (or not at all): refused before anything moves.
    const unsigned scaled = scaled_position_axes();
    const int axis = axis_beyond_counts(seg_kind, center, end, scaled);
    if (axis >= 0) {
        char text[200];
        std::snprintf(text, sizeof text, tr("@POSITION_BEYOND_COUNTS_FMT"),
                      parse_info->stack_line[parse_info->top], axis_letter(axis));
        job_message(PARSE_PHASE, text);
        *status = STATUS_REPORTED;
        return;
    }
    queue_modal_changes(status);
    if (*status) return;
    if (fast_path_allowed(seg_kind)) {
        move_at_once(seg_kind, center, end, scaled, status);
        return;
    }

    remembered_path_mode = parse_info->path_mode;
    op_node* node = op_node_create(OP_SEGMENT, status);
    if (!node) return;
    segment_record* s = node->u.segment;
    s->comp_mode = parse_info->cutter_comp;
    const double c = parse_info->comp_radius;
    s->comp_radius = c > 0.0 ? c - CC_RADIUS_INSET : (c < 0.0 ? c + CC_RADIUS_INSET : 0.0);
    s->comp_seg = nullptr;
    s->z_only_move = z_only_move;
    s->seg_kind = seg_kind;
    // A new record is zeroed: the start's coordinates beyond the five axes
    // are 0.0 already.
    std::memcpy(s->seg_start, parse_info->reached_position, sizeof parse_info->reached_position);
    std::memcpy(s->seg_center, center, sizeof s->seg_center);
    std::memcpy(s->seg_end, end, sizeof s->seg_end);
    s->seg_plane = parse_info->plane;
    s->plane_angle_p = parse_info->plane_tilt[0];
    s->plane_angle_q = parse_info->plane_tilt[1];
    if (segment_is_arc(s)) {
        // Measured in the arc's plane: an X-Y distance is no radius for a
        // G18 or G19 arc.
        int c0 = 0, c1 = 0;
        plane_axes(s->seg_plane, &c0, &c1);
        s->seg_radius =
            arc_plane_radius(center[c0] - s->seg_start[c0], center[c1] - s->seg_start[c1]) + 1e-8;
    }
    std::memcpy(parse_info->reached_position, end, sizeof parse_info->reached_position);
    node->line_number = parse_info->stack_line[parse_info->top];

    if (run_state.control_mode == 1 && segment_is_line(s) && parse_info->path_mode == PATH_MODE_ROUNDED) {
        round_corner(node, status);
    } else {
        if (run_state.control_mode == 1) flush_held_segments();
        enqueue_segment(node);
    }
    parse_info->last_segment_mode = seg_kind;
}

void flush_held_segments() {
    if (!held_segment) return;
    op_node* n = held_segment;
    held_segment = nullptr;
    enqueue_segment(n);
}

// The compensation pass of queued-op execution: the segments held back in
// the segment queue are compensated as one chain, the empty segments that
// compensation set aside are put back, and the chain goes back into the queue.
#include <cassert>
#include <cmath>
#include <cstdio>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"


using namespace cc;

namespace {

// Empty segments set aside after a node go back in behind the node and the
// pieces compensation made of it; their copies stay where the path is. The
// pieces (a corner's arc) run at the node's end height: the tool goes round
// the corner first and the moves set aside (a plunge after a step-over)
// follow at the arc's end, so that it does not plunge onto the corner's
// wall, nor go down round it.
void put_back_set_aside(op_node* first) {
    for (op_node* n = first; n; n = n->next) {
        segment_record* s = seg(n);
        if (!s->chain_d) continue;
        op_node* last_inserted = n;
        while (last_inserted->next && segment_flag_b_is_set(seg(last_inserted->next)) &&
               seg(last_inserted->next)->seg_run_count <= s->seg_run_count) {
            last_inserted = last_inserted->next;
            if (copy_of(n) && copy_of(last_inserted)) {
                segment_record* piece = seg(copy_of(last_inserted));
                for (int i = 2; i < SEG_AXES; ++i)
                    piece->seg_start[i] = piece->seg_end[i] = seg(copy_of(n))->seg_end[i];
                piece->seg_center[2] = piece->seg_end[2];
            }
        }
        assert(last_inserted != 0);
        op_node* chain = s->chain_d;
        s->chain_d = nullptr;
        if (seg(chain)->z_only_move == 0) seg(chain)->null_flag = 1;
        op_node* chain_last = segchain_last(chain);
        segchain_insert_after(chain, last_inserted);
        for (op_node* m = chain;; m = m->next) {
            op_node* prev_copy = m->prev ? copy_of(m->prev) : nullptr;
            op_node* c = copy_of(m);
            if (c && prev_copy) {
                segment_record* cs = seg(c);
                const double* at = seg(prev_copy)->seg_end;
                cs->seg_start[0] = cs->seg_end[0] = at[0];
                cs->seg_start[1] = cs->seg_end[1] = at[1];
                if (m->next) {
                    for (int i = 2; i < SEG_AXES; ++i)
                        cs->seg_end[i] = seg(m)->seg_end[i];
                    if (copy_of(m->next))
                        for (int i = 2; i < SEG_AXES; ++i)
                            seg(copy_of(m->next))->seg_start[i] = cs->seg_end[i];
                }
            }
            if (m == chain_last) break;
        }
    }
}

const char* refusal_text(cc_refusal::kind_t kind) {
    switch (kind) {
    case cc_refusal::GOUGE:
        return tr("@COMP_CORNER_GOUGE_MESSAGE");
    case cc_refusal::RADIUS_CHANGE:
        return tr("@COMP_RADIUS_CHANGE_MESSAGE");
    case cc_refusal::LEAD_GOUGE:
        return tr("@COMP_LEAD_GOUGE_MESSAGE");
    case cc_refusal::WALL_LEFT:
        return tr("@COMP_WALL_NOT_CUT_MESSAGE");
    case cc_refusal::CROSSES_ITSELF:
        return tr("@COMP_CROSSES_ITSELF_MESSAGE");
    case cc_refusal::STEP_OVER_CROSSES:
        return tr("@COMP_STEP_OVER_MESSAGE");
    case cc_refusal::SIDE_SWITCH:
        return tr("@COMP_SIDE_SWITCH_MESSAGE");
    case cc_refusal::LIVE_READ:
        return tr("@COMP_LIVE_READ_MESSAGE");
    case cc_refusal::TOO_LONG:
        break;
    }
    static char text[160];
    std::snprintf(text, sizeof text, tr("@COMP_RUN_TOO_LONG_FMT"), CC_RUN_LIMIT);
    return text;
}

// The compensation refusal: the message with the program line of the wall;
// the job's status names the same line.
void refuse(const cc_refusal& r) {
    exec_info->line_number = r.line;
    exec_info->program_number = r.program;
    exec_info->block_number = r.block;
    job_message(EXEC_PHASE, refusal_text(r.kind));
}

// Refuses at the block being parsed, with its line.
void refuse_here(cc_refusal::kind_t kind, int* status) {
    job_message(PARSE_PHASE, refusal_text(kind));
    *status = STATUS_COMP;
}

} // namespace

int cc_build_run(op_node* first, const cc_comp_mode& mode, cc_run_record* run, cc_refusal* refusal) {
    run->tolerance = mode.tolerance;
    if (!cc_note_walls(first, run, refusal)) return STATUS_COMP;
    if (int st = cc_build_comp_path(first, mode)) return st;
    put_back_set_aside(first);
    return 0;
}

int cc_compensate_run(op_node* first, const cc_comp_mode& mode, cc_refusal* refusal) {
    if (!first) return 0;
    cc_run_record run;
    if (int st = cc_build_run(first, mode, &run, refusal)) return st;
    int built = 0;
    if (cc_construct_run(first, &run, refusal, &built)) return 0;
    return built != 0 ? built : STATUS_COMP;
}

cc_comp_mode cc_channel_mode() {
    cc_comp_mode mode;
    mode.tolerance = check_tolerance();
    mode.round_off = tg_standard_tolerance();
    mode.carried_comp = &parse_info->chain_comp;
    return mode;
}

void execute_comp_pass(int queued_segments, int hold_depth, int* status) {
    *status = 0;
    op_node* anchor = &SAQS->segment_queue_anchor;
    const bool comp_on = parse_info->cutter_comp != 40;
    const bool due = comp_on ? queued_segments > hold_depth
                             : queued_segments >= 1 && !op_buffer_is_empty(anchor) &&
                                   seg(anchor->next)->comp_mode != 40;
    if (!due || op_buffer_is_empty(anchor)) return;

    const tg_tolerance_scope fine(1e-8);

    op_node* first = anchor->next;
    const bool run_starts = parse_info->chain_comp == 40;
    int remembered_z_only = 0;
    if (run_starts) {
        remembered_z_only = seg(first)->z_only_move;
        SAQS->comp_state.start_pending = 1;
        SAQS->comp_state.z_only_start = 0;
    }

    // The queue becomes a plain chain while compensation works on it.
    op_node* segment_list_start = anchor->next;
    assert(segment_list_start != 0);
    anchor->prev->next = nullptr;
    segment_list_start->prev = nullptr;
    op_buffer_init(anchor);
    for (op_node* n = segment_list_start; n; n = n->next)
        seg(n)->seg_flag_b = 1;

    // The run is held whole: its walls are noted before compensation
    // changes the nodes, and its path is checked whole before any of it
    // leaves the queue.
    cc_run_record run;
    cc_refusal refusal{};
    // The copies and corner joins; the path is built of them below.
    int st = cc_build_run(segment_list_start, cc_channel_mode(), &run, &refusal);
    if (st == STATUS_COMP) refuse(refusal);
    first = segment_list_start;
    if (st == 0) {
        op_node* c = copy_of(first);
        if (run_starts && remembered_z_only && c) {
            seg(c)->seg_end[0] = seg(first)->seg_start[0];
            seg(c)->seg_end[1] = seg(first)->seg_start[1];
        } else if (!run_starts && SAQS->comp_state.start_pending && SAQS->comp_state.z_only_start && c) {
            seg(c)->seg_start[0] = seg(first)->seg_start[0];
            seg(c)->seg_start[1] = seg(first)->seg_start[1];
            SAQS->comp_state.start_pending = 0;
        }
        SAQS->comp_state.z_only_start = remembered_z_only;
        int built = 0;
        if (!cc_construct_run(first, &run, &refusal, &built)) {
            if (built == 0) refuse(refusal);
            st = built != 0 ? built : STATUS_COMP;
        }
    }

    // Back into the queue, in chain order.
    for (op_node* n = first; n;) {
        op_node* next = n->next;
        op_buffer_insert_after(n, anchor->prev);
        n = next;
    }
    *status = st;
}

bool cc_run_is_held() {
    return parse_info->cutter_comp != 40 && !op_buffer_is_empty(&SAQS->segment_queue_anchor);
}

void cc_refuse_live_read(int* status) {
    refuse_here(cc_refusal::LIVE_READ, status);
}

void cc_refuse_long_run(int* status) {
    refuse_here(cc_refusal::TOO_LONG, status);
}

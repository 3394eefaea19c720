// The compensation pass of queued-op execution: the segments held back in
// the segment queue are compensated as one chain, the empty segments that
// compensation set aside are put back, and the chain goes back into the queue.
#include <cassert>
#include <cmath>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/geometry/geometry.h"

// Draws a chain of segments and the chains set aside from it (graphing).
void graph_segment_chain(op_node* first);

using namespace cc;

namespace {

// A compensation run that started in an earlier batch, and whether it began
// with a move in Z alone; carried from one batch to the next.
int start_pending = 0;
int z_only_start = 0;

// Empty segments set aside after a node go back in behind the node and the
// pieces compensation made of it; their copies stay where the path is.
void put_back_set_aside(op_node* first) {
    for (op_node* n = first; n; n = n->next) {
        segment_record* s = seg(n);
        if (!s->chain_d) continue;
        op_node* last_inserted = n;
        while (last_inserted->next && segment_flag_b_is_set(seg(last_inserted->next)) &&
               seg(last_inserted->next)->seg_run_count <= s->seg_run_count)
            last_inserted = last_inserted->next;
        assert(last_inserted != 0);
        op_node* chain = s->chain_d;
        s->chain_d = nullptr;
        if (seg(chain)->seg_word_e == 0) seg(chain)->null_flag = 1;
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
                    for (int i = 2; i < 8; ++i)
                        cs->seg_end[i] = seg(m)->seg_end[i];
                    if (copy_of(m->next))
                        for (int i = 2; i < 8; ++i)
                            seg(copy_of(m->next))->seg_start[i] = cs->seg_end[i];
                }
            }
            if (m == chain_last) break;
        }
    }
}

// After a loop was cut out, the path may have to change height before the
// rest of the crossed segment.
int connect_heights(op_node* first) {
    for (op_node* n = first; n; n = n->next) {
        segment_record* s = seg(n);
        if (jp_environment == JP_ENV_SIMULATION && s->chain_c) graph_segment_chain(s->chain_c);
        op_node* next = n->next;
        if (!s->chain_c || !next) continue;
        const segment_record* ns = seg(next);
        if (ns->seg_start[2] == s->seg_end[2] && ns->seg_start[3] == s->seg_end[3]) continue;
        op_node* link = node_like(n);
        if (!link) return STATUS_NO_MEMORY;
        segment_record* ls = seg(link);
        if (is_arc(ls)) ls->seg_kind = 1;
        ls->seg_word_e = 1;
        for (int i = 2; i < 8; ++i)
            ls->seg_end[i] = ns->seg_end[i];
        if (!segment_make_comp_copy(link)) {
            segment_node_free(link);
            return STATUS_NO_MEMORY;
        }
        segment_record* lc = seg(copy_of(link));
        segment_copy_data(copy_of(link), ls);
        const double* at = s->comp_seg ? seg(copy_of(n))->seg_end : s->seg_end;
        for (int i = 0; i < 8; ++i)
            lc->seg_start[i] = lc->seg_end[i] = at[i];
        for (int i = 2; i < 8; ++i)
            lc->seg_end[i] = ns->seg_start[i];
        segchain_insert_after(link, n);
        n = link;
    }
    return 0;
}

// ---- the entry of a compensation run ----

// Where the lead-in of the run in progress leaves the tool: the start of the
// first compensated move. The tool stands there before the segments that
// follow are known, so every wall of the run that comes into the hold-back
// is measured from it: a wall nearer than the tool radius (a concave corner
// within the tool's reach of the entry, ahead of it or where the contour
// closes behind it) would be cut into. While the lead-in is still queued the
// run is refused before it moves; afterwards before the wall's own move.
// A run that starts on an arc has no lead-in line: the zero-length move that
// compensation puts in front of the arc takes the tool to the arc's offset
// start, and serves as its lead-in.
struct run_entry {
    bool known = false;
    bool arc_start = false; // the lead-in is the move in front of a first arc
    int lead_in_id = 0;     // op id of the lead-in while it may still be queued
    double at[3] = {};      // the tool's entry point, X Y Z
    double radius = 0.0;    // tool radius there
    double start[2] = {};   // the programmed end of the lead-in: where the contour closes
};
run_entry entry;

bool comp_mode_on(const segment_record* s) {
    return s->comp_mode == 41 || s->comp_mode == 42;
}

// Distance in X and Y from (x, y) to a programmed line or arc.
double distance_to_wall(const segment_record* s, double x, double y) {
    const double sx = s->seg_start[0], sy = s->seg_start[1];
    const double ex = s->seg_end[0], ey = s->seg_end[1];
    if (is_arc(s) && s->seg_radius > 0.0) {
        const double cx = s->seg_center[0], cy = s->seg_center[1];
        const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
        const tg_pnt p{x, y};
        double sweep = segment_sweep(s, &st, &en);
        if (sweep == 0.0) sweep = TWO_PI;
        if (segment_sweep(s, &st, &p) <= sweep)
            return std::fabs(std::hypot(x - cx, y - cy) - s->seg_radius);
        return std::fmin(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey));
    }
    const double dx = ex - sx, dy = ey - sy;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0.0 ? ((x - sx) * dx + (y - sy) * dy) / l2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(x - sx - t * dx, y - sy - t * dy);
}

bool moves_in_plane(const segment_record* s) {
    return !positions_xy_equal(s->seg_start, s->seg_end, -1.0) ||
           (is_arc(s) && s->seg_radius > 0.0);
}

// A wall of the run: a compensated move in the plane past the lead-in whose
// height range holds the entry's (a wall wholly below is a deeper step, one
// wholly above a move over the work).
bool is_wall(const segment_record* s, double z) {
    if (!comp_mode_on(s) || s->seg_flag_d || s->seg_word_c || s->seg_word_e) return false;
    if (!moves_in_plane(s)) return false;
    const double tol = unit_tolerance();
    return z >= std::fmin(s->seg_start[2], s->seg_end[2]) - tol &&
           z <= std::fmax(s->seg_start[2], s->seg_end[2]) + tol;
}

// Whether the node is followed by a compensated arc that starts at its point.
bool arc_follows(const op_node* n) {
    if (!n->next || !comp_mode_on(seg(n->next)) || !is_arc(seg(n->next))) return false;
    const segment_record* arc = seg(n->next);
    return positions_xy_equal(seg(n)->seg_end, arc->seg_start, -1.0) &&
           seg(n)->seg_end[2] == arc->seg_start[2];
}

// The zero-length move in front of an arc that starts a run: at the arc's
// programmed start, uncompensated, its copy carrying the tool to the arc's
// offset start. When a loop was cut out behind its copy, the arc follows
// the rest of the move in the part cut out.
bool is_arc_lead_in(const op_node* n) {
    const segment_record* s = seg(n);
    if (s->comp_mode != 40 || s->seg_word_c || s->seg_flag_d || s->seg_word_e || !copy_of(n))
        return false;
    if (moves_in_plane(s) || s->seg_start[2] != s->seg_end[2]) return false;
    return arc_follows(n) || (s->chain_c && arc_follows(s->chain_c));
}

bool is_lead_in(const op_node* n, bool arc_start) {
    if (!copy_of(n)) return false;
    return arc_start ? is_arc_lead_in(n) : segment_flag_d_is_set(seg(n));
}

// Notes the entry when a run starts in this chain, follows it while its
// lead-in is queued, and measures the run's walls in the chain from it. The
// node to stop at (the lead-in, or the first wall too near), or none.
const op_node* check_entry(const op_node* first, bool run_starts) {
    if (run_starts) {
        entry = run_entry{};
        for (const op_node* n = first; n && (comp_mode_on(seg(n)) || is_arc_lead_in(n));
             n = n->next) {
            const bool arc_start = is_arc_lead_in(n);
            if (!is_lead_in(n, arc_start)) continue;
            entry.known = true;
            entry.arc_start = arc_start;
            entry.lead_in_id = n->op_id;
            entry.radius = std::fabs(seg(arc_start ? n->next : n)->comp_radius);
            entry.start[0] = seg(n)->seg_end[0];
            entry.start[1] = seg(n)->seg_end[1];
            break;
        }
    }
    if (!entry.known || cc_closed_contour) return nullptr;
    const op_node* lead_in = nullptr;
    for (const op_node* n = first; n; n = n->next)
        if (n->op_id == entry.lead_in_id && is_lead_in(n, entry.arc_start)) {
            lead_in = n;
            const segment_record* c = seg(copy_of(n));
            for (int i = 0; i < 3; ++i)
                entry.at[i] = c->seg_end[i];
            break;
        }
    // The walls from the lead-in, or the whole chain once it has run, to
    // the end of the run.
    const op_node* from = lead_in ? lead_in->next : first;
    const double limit = entry.radius - unit_tolerance();
    // The move onto a first arc takes part in the loop search: when it
    // crosses the offset of a later wall the tool leaves it there, and the
    // walls cut out of the path behind it (the arc among them) stay walls of
    // the run that the tool must clear.
    if (lead_in && entry.arc_start)
        for (const op_node* n = seg(lead_in)->chain_c; n; n = n->next)
            if (is_wall(seg(n), entry.at[2]) &&
                distance_to_wall(seg(n), entry.at[0], entry.at[1]) < limit)
                return lead_in;
    for (const op_node* n = from; n; n = n->next) {
        const segment_record* s = seg(n);
        if (s->comp_mode == 40) {
            entry.known = false;
            break;
        }
        if (!is_wall(s, entry.at[2])) continue;
        if (distance_to_wall(s, entry.at[0], entry.at[1]) < limit) return lead_in ? lead_in : n;
    }
    return nullptr;
}

// The compensation refusal: the message with the program line of `at`.
void refuse_at(const op_node* at) {
    const int line = exec_info->line_number, program = exec_info->program_number;
    const int block = exec_info->block_number;
    exec_info->line_number = at->line_number;
    exec_info->program_number = at->program_number;
    exec_info->block_number = at->block_number;
    job_message(EXEC_PHASE, tr("@COMP_CORNER_GOUGE_MESSAGE"));
    exec_info->line_number = line;
    exec_info->program_number = program;
    exec_info->block_number = block;
    entry.known = false;
}

} // namespace

void execute_comp_pass(int queued_segments, int hold_depth, int* status) {
    *status = 0;
    op_node* anchor = &SAQS->segment_queue_anchor;
    const bool comp_on = parse_info->cutter_comp != 40;
    const bool due = comp_on ? queued_segments > hold_depth
                             : queued_segments >= 1 && !op_buffer_is_empty(anchor) &&
                                   seg(anchor->next)->comp_mode != 40;
    if (!due || op_buffer_is_empty(anchor)) return;

    const double saved_roundoff = tg_get_tolerance();
    tg_set_tolerance(1e-8);

    op_node* first = anchor->next;
    const bool run_starts = parse_info->chain_comp == 40;
    int remembered_z_only = 0;
    if (run_starts) {
        remembered_z_only = seg(first)->seg_word_e;
        start_pending = 1;
        z_only_start = 0;
    }

    // The queue becomes a plain chain while compensation works on it.
    op_node* segment_list_start = anchor->next;
    assert(segment_list_start != 0);
    anchor->prev->next = nullptr;
    segment_list_start->prev = nullptr;
    op_buffer_init(anchor);
    for (op_node* n = segment_list_start; n; n = n->next)
        seg(n)->seg_flag_b = 1;

    if (run_starts) entry.known = false;
    // Only a lead-in line marks where the contour closes.
    run_start_known = entry.known && !entry.arc_start;
    run_start_xy[0] = entry.start[0];
    run_start_xy[1] = entry.start[1];
    int st = cutter_comp(segment_list_start);
    run_start_known = false;
    first = segment_list_start;
    if (st == 0) {
        put_back_set_aside(first);
        st = connect_heights(first);
    }
    if (st == 0) {
        op_node* c = copy_of(first);
        if (run_starts && remembered_z_only && c) {
            seg(c)->seg_end[0] = seg(first)->seg_start[0];
            seg(c)->seg_end[1] = seg(first)->seg_start[1];
        } else if (!run_starts && start_pending && z_only_start && c) {
            seg(c)->seg_start[0] = seg(first)->seg_start[0];
            seg(c)->seg_start[1] = seg(first)->seg_start[1];
            start_pending = 0;
        }
        z_only_start = remembered_z_only;
        if (const op_node* stop = check_entry(first, run_starts)) {
            refuse_at(stop);
            st = STATUS_COMP;
        }
    }

    // Back into the queue, in chain order.
    for (op_node* n = first; n;) {
        op_node* next = n->next;
        op_buffer_insert_after(n, anchor->prev);
        n = next;
    }
    tg_set_tolerance(saved_roundoff);
    *status = st;
}

// The copies of a run's moves held compactly while the run's path is
// trimmed and judged, and made again as they were.
#include <algorithm>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"

using namespace cc;

namespace {

bool same_bits(const void* a, const void* b, size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// Whether copy c of node n is what make_copy(n) gives, with c's shape (its
// kind, its ends' and centre's X, Y and Z, its radius) put in and its box
// recomputed: then it can
// be freed and made again exactly. A copy that a pass gave anything else
// (crossing records, a loop, a field of its own) stays in place.
bool remakes_exactly(op_node* n, op_node* c) {
    const segment_record* s = seg(n);
    segment_record* cs = seg(c);
    if (c->op_type != n->op_type || c->op_id != n->op_id || c->program_number != n->program_number ||
        c->line_number != n->line_number || c->block_number != n->block_number ||
        c->stack_level != n->stack_level || c->queue_seq != n->queue_seq || c->prev || c->next)
        return false;
    if (cs->link_node || cs->comp_seg || cs->un_comp_seg != n || cs->chain_a || cs->chain_b || cs->cut_loop ||
        cs->chain_d)
        return false;
    if (cs->seg_plane != s->seg_plane || cs->comp_mode != s->comp_mode || cs->seg_run_count != s->seg_run_count ||
        cs->check_flag != 1 || cs->seg_flag_b != s->seg_flag_b || cs->starts_at_tool != s->starts_at_tool ||
        cs->lead_in_line != s->lead_in_line || cs->null_flag != s->null_flag || cs->z_only_move != s->z_only_move)
        return false;
    if (!same_bits(&cs->plane_angle_p, &s->plane_angle_p, sizeof(double)) ||
        !same_bits(&cs->plane_angle_q, &s->plane_angle_q, sizeof(double)) ||
        !same_bits(&cs->comp_radius, &s->comp_radius, sizeof(double)) ||
        !same_bits(cs->lead_in_offset_start, s->lead_in_offset_start, sizeof cs->lead_in_offset_start) ||
        !same_bits(cs->seg_center + 3, s->seg_center + 3, (SEG_AXES - 3) * sizeof(double)) ||
        !same_bits(cs->seg_start + 3, s->seg_start + 3, (SEG_AXES - 3) * sizeof(double)) ||
        !same_bits(cs->seg_end + 3, s->seg_end + 3, (SEG_AXES - 3) * sizeof(double)))
        return false;
    // The box as the shape gives it.
    const double box[4] = {cs->orig_start_xy[0], cs->orig_start_xy[1], cs->orig_end_xy[0], cs->orig_end_xy[1]};
    cc_seg_extents(c);
    const double again[4] = {cs->orig_start_xy[0], cs->orig_start_xy[1], cs->orig_end_xy[0], cs->orig_end_xy[1]};
    cs->orig_start_xy[0] = box[0];
    cs->orig_start_xy[1] = box[1];
    cs->orig_end_xy[0] = box[2];
    cs->orig_end_xy[1] = box[3];
    return same_bits(box, again, sizeof box);
}

} // namespace

void cc::cc_hold_copies(const std::vector<op_node*>& nodes, size_t first, size_t end, cc_held_copies* hc) {
    hc->nodes = &nodes;
    hc->first = first;
    hc->end = std::max(first, end);
    hc->held.clear();
    // The copies left in place (the leads', a copy with fields of its own)
    // move among the programmed records first: the blocks the freed copies
    // were cut from then go back to the system as they empty, while the
    // held list grows, and the run's copies are never held twice.
    std::vector<char> exact(hc->end - first, 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        op_node* n = nodes[i];
        const bool held_here = i >= first && i < hc->end;
        if (held_here) exact[i - first] = remakes_exactly(n, copy_of(n)) ? 1 : 0;
        if (copy_of(n) && !(held_here && exact[i - first]) && !segment_move_comp_copy(n)) break;
    }
    hc->held.reserve(hc->end - first);
    for (size_t i = first; i < hc->end; ++i) {
        op_node* n = nodes[i];
        op_node* c = copy_of(n);
        const segment_record* cs = seg(c);
        cc_held_copy h{};
        std::memcpy(h.start, cs->seg_start, sizeof h.start);
        std::memcpy(h.end, cs->seg_end, sizeof h.end);
        std::memcpy(h.centre, cs->seg_center, sizeof h.centre);
        h.radius = cs->seg_radius;
        h.kind = cs->seg_kind;
        h.set_aside = exact[i - first] != 0;
        if (h.set_aside) segment_node_free(c);
        hc->held.push_back(h);
    }
}

cc_move cc::cc_held_move(const cc_held_copies& hc, size_t i) {
    op_node* n = (*hc.nodes)[i];
    if (i < hc.first || i >= hc.end || !hc.held[i - hc.first].set_aside) return move_of_copy(n);
    const cc_held_copy& h = hc.held[i - hc.first];
    return move_of_shape(n, h.start, h.end, h.centre, h.radius, h.kind);
}

void cc::cc_held_axes(const cc_held_copies& hc, size_t i, double t, double out[SEG_AXES]) {
    // A copy set aside had its node's axes past Z.
    const op_node* n = (*hc.nodes)[i];
    const segment_record* c = i < hc.first || i >= hc.end || !hc.held[i - hc.first].set_aside ? seg(copy_of(n)) : seg(n);
    for (int k = 3; k < SEG_AXES; ++k)
        out[k] = lerp(c->seg_start[k], c->seg_end[k], t);
}

size_t cc::cc_held_index(const cc_held_copies& hc, const op_node* node, size_t hint) {
    const std::vector<op_node*>& nodes = *hc.nodes;
    size_t i = hint;
    while (i < nodes.size() && nodes[i] != node)
        ++i;
    return i;
}

int cc::cc_remake_copy(cc_held_copies* hc, size_t i) {
    if (i < hc->first || i >= hc->end) return 0;
    cc_held_copy& h = hc->held[i - hc->first];
    if (!h.set_aside) return 0;
    op_node* n = (*hc->nodes)[i];
    op_node* c = make_copy(n);
    if (!c) return STATUS_NO_MEMORY;
    segment_record* cs = seg(c);
    std::memcpy(cs->seg_start, h.start, sizeof h.start);
    std::memcpy(cs->seg_end, h.end, sizeof h.end);
    std::memcpy(cs->seg_center, h.centre, sizeof h.centre);
    cs->seg_radius = h.radius;
    cs->seg_kind = h.kind;
    cc_seg_extents(c);
    h.set_aside = false;
    return 0;
}

int cc::cc_remake_copies(cc_held_copies* hc) {
    for (size_t i = hc->first; i < hc->end; ++i)
        if (int st = cc_remake_copy(hc, i)) return st;
    return 0;
}

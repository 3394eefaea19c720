// Cutter radius compensation: the offset path. The programmed chain is
// prepared (arcs repaired and split, empty segments set aside), every segment
// gets a copy moved sideways by the tool radius, and neighbouring copies are
// joined at each corner: trimmed where they cross, bridged by an arc about
// the corner where they part.
#include "zph10/executive/cutter_comp.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/geometry/path_clearance.h"

using namespace cc;

namespace {

bool has_xy_length(const segment_record* s) {
    return !positions_xy_equal(s->seg_start, s->seg_end, -1.0);
}

void set_xy(double v[SEG_AXES], double x, double y) {
    v[0] = x;
    v[1] = y;
}

void copy_position(double dst[SEG_AXES], const double src[SEG_AXES]) {
    std::memcpy(dst, src, sizeof(double) * SEG_AXES);
}

// The segment's box, rounded outward into its floats.
void set_box(segment_record* s, double x0, double y0, double x1, double y1) {
    s->orig_start_xy[0] = tg_float_below(x0);
    s->orig_start_xy[1] = tg_float_below(y0);
    s->orig_end_xy[0] = tg_float_above(x1);
    s->orig_end_xy[1] = tg_float_above(y1);
}

// A zero-length programmed line at `at` (all entries), data of `like`.
op_node* zero_line_like(const op_node* like, const double at[SEG_AXES]) {
    op_node* n = node_like(like);
    if (!n) return nullptr;
    segment_record* s = seg(n);
    s->seg_flag_b = 1;
    s->lead_in_line = 0;
    s->starts_at_tool = 0;
    copy_position(s->seg_start, at);
    copy_position(s->seg_end, at);
    s->seg_center[0] = 0.0;
    s->seg_center[1] = 0.0;
    s->seg_radius = 0.0;
    s->seg_kind = 1;
    set_box(s, at[0], at[1], at[0], at[1]);
    return n;
}

// Puts `n` in front of `before`. At the head of the chain the two nodes
// exchange their records instead, so that the caller's first node stays first.
void insert_before(op_node* n, op_node* before) {
    if (before->prev) {
        segchain_insert_after(n, before->prev);
        return;
    }
    segchain_insert_after(n, before);
    std::swap(n->u.segment, before->u.segment);
    for (op_node* x : {n, before})
        if (seg(x)->comp_seg) seg(seg(x)->comp_seg)->un_comp_seg = x;
}

// ---- offsetting ----

void offset_line(segment_record* c, int mode, double r, bool keep_start) {
    const double dx = c->seg_end[0] - c->seg_start[0];
    const double dy = c->seg_end[1] - c->seg_start[1];
    if (parmzero(dx) && parmzero(dy)) return;
    const double len = std::hypot(dx, dy);
    // Left of the direction of travel for 41, right for 42; a negative radius
    // puts the tool on the other side.
    double side = mode == 41 ? 1.0 : -1.0;
    if (r < 0.0) side = -side;
    const double ox = -dy / len * std::fabs(r) * side;
    const double oy = dx / len * std::fabs(r) * side;
    const bool axis_parallel = parmzero(dx) || parmzero(dy);
    if (!(axis_parallel && keep_start)) {
        c->seg_start[0] += ox;
        c->seg_start[1] += oy;
    }
    c->seg_end[0] += ox;
    c->seg_end[1] += oy;
}

// The radius of an arc's copy offset by r with `mode`: negative where the
// copy passes its centre.
double offset_arc_radius(const segment_record* c, int mode, double r) {
    const bool cw = c->seg_kind == 2;
    return ((cw && mode == 41) || (!cw && mode == 42)) ? c->seg_radius + r : c->seg_radius - r;
}

void offset_arc(op_node* copy, int mode, double r) {
    segment_record* c = seg(copy);
    const double big_r = c->seg_radius;
    if (parmzero(big_r)) {
        c->seg_kind = 1;
        set_xy(c->seg_end, c->seg_start[0], c->seg_start[1]);
        return;
    }
    const double new_r = offset_arc_radius(c, mode, r);
    const double f = new_r / big_r;
    const double cx = c->seg_center[0], cy = c->seg_center[1];
    set_xy(c->seg_start, cx + (c->seg_start[0] - cx) * f, cy + (c->seg_start[1] - cy) * f);
    set_xy(c->seg_end, cx + (c->seg_end[0] - cx) * f, cy + (c->seg_end[1] - cy) * f);
    // A negative radius leaves the arc on the far side of its centre, with the
    // same sweep; the loop removal cuts it out later.
    c->seg_radius = std::fabs(new_r);
    if (parmzero(new_r)) {
        c->seg_kind = 1;
        if (c->comp_mode == 40) {
            assert(c->un_comp_seg != 0);
            copy_position(c->seg_end, seg(c->un_comp_seg)->seg_end);
        }
    }
}

// Offsets a copy by its own mode and radius; a copy of mode 40 stays.
void offset_copy(op_node* copy, bool keep_start) {
    segment_record* c = seg(copy);
    if (c->comp_mode != 41 && c->comp_mode != 42) return;
    if (is_arc(c))
        offset_arc(copy, c->comp_mode, c->comp_radius);
    else
        offset_line(c, c->comp_mode, c->comp_radius, keep_start);
}

// ---- passes ----

bool end_beyond_radius(const segment_record* s) {
    return parmgt(xy_distance(s->seg_center, s->seg_end), s->seg_radius);
}

// The centre moved the least that puts both the arc's ends on its circle:
// onto the chord's bisector. Keeping the radius instead would swing the
// centre of an arc of nearly half a circle far along the bisector, and its
// copy away from the middle of the wall. False for a chord of no length.
bool centre_between_ends(const segment_record* s, double centre[2]) {
    const double sx = s->seg_start[0], sy = s->seg_start[1];
    const double dx = s->seg_end[0] - sx, dy = s->seg_end[1] - sy;
    const double chord2 = dx * dx + dy * dy;
    if (chord2 <= 1e-24) return false;
    const double mx = sx + 0.5 * dx, my = sy + 0.5 * dy;
    const double along = ((s->seg_center[0] - mx) * dx + (s->seg_center[1] - my) * dy) / chord2;
    centre[0] = s->seg_center[0] - along * dx;
    centre[1] = s->seg_center[1] - along * dy;
    return true;
}

// How far the circle about `centre` through the arc's start strays from the
// written circle (the start's radius about the written centre) along the
// arc's span: the most of 33 directions from its start to its end.
double stray_from_written(const segment_record* s, const double centre[2]) {
    const double cx = s->seg_center[0], cy = s->seg_center[1];
    const double r0 = std::hypot(s->seg_start[0] - cx, s->seg_start[1] - cy);
    const double r1 = std::hypot(s->seg_start[0] - centre[0], s->seg_start[1] - centre[1]);
    const double a0 = std::atan2(s->seg_start[1] - cy, s->seg_start[0] - cx);
    const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
    double sweep = segment_sweep(s, &st, &en);
    if (sweep == 0.0) sweep = TWO_PI;
    const double way = s->seg_kind == 2 ? -1.0 : 1.0;
    const double dx = centre[0] - cx, dy = centre[1] - cy;
    double most = 0.0;
    for (int i = 0; i <= 32; ++i) {
        const double a = a0 + way * sweep * static_cast<double>(i) / 32.0;
        const double du = dx * std::cos(a) + dy * std::sin(a);
        // Where the ray from the written centre meets the moved circle.
        const double q = r1 * r1 - (dx * dx + dy * dy) + du * du;
        if (q < 0.0) return HUGE_VAL;
        most = std::max(most, std::fabs(du + std::sqrt(q) - r0));
    }
    return most;
}

int pass_arc_repair(op_node* first, const cc_comp_mode& mode) {
    for (op_node* n = first; n && n->next; n = n->next) {
        segment_record* s = seg(n);
        if (!is_arc(s) || !s->check_flag || !end_beyond_radius(s)) continue;
        // An end off the circle by no more than the parse lets through (the
        // round-off of the program's words) is on it: a line of that length
        // would stand across the path and its corners would swing the tool
        // into the wall.
        const double allowed = std::fmax(5.0 * mode.round_off, 0.001 * s->seg_radius);
        if (xy_distance(s->seg_center, s->seg_end) - s->seg_radius <= allowed) {
            // On the chord's bisector, unless that swings the arc off its
            // written circle somewhere along it by more than the end's own
            // round-off and a rounding (an arc of most of a circle, whose
            // centre moves by about its radius times the round-off over the
            // chord: its copy would run that much into the wall as written
            // on one side, and off it on the other). Such an arc keeps its
            // centre and radius, and its end lies off its circle by the
            // round-off, as a tangent join's may: the card's chords keep the
            // start's radius.
            double centre[2];
            const double round_off = std::fabs(xy_distance(s->seg_center, s->seg_end) -
                                               xy_distance(s->seg_center, s->seg_start));
            if (centre_between_ends(s, centre) &&
                stray_from_written(s, centre) <= round_off + mode.tolerance / 8.0) {
                s->seg_center[0] = centre[0];
                s->seg_center[1] = centre[1];
                s->seg_radius = std::hypot(s->seg_start[0] - centre[0], s->seg_start[1] - centre[1]);
            }
            continue;
        }
        recompute_arc_centre(s);
        if (!end_beyond_radius(s)) continue;
        if (xy_distance(s->seg_center, s->seg_end) - s->seg_radius <= allowed) continue;
        // The end cannot lie on the circle: the arc ends where it would have
        // ended on its circle, and a line takes the rest.
        const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
        const double sweep = segment_sweep(s, &st, &en);
        const tg_pnt p = segment_point_advanced(s, &st, s->seg_kind == 2 ? -sweep : sweep);
        op_node* line = node_like(n);
        if (!line) return STATUS_NO_MEMORY;
        segment_record* l = seg(line);
        l->seg_kind = 1;
        copy_position(l->seg_start, s->seg_end);
        set_xy(l->seg_start, p.x, p.y);
        set_xy(s->seg_end, p.x, p.y);
        segchain_insert_after(line, n);
        n = line;
    }
    return 0;
}

// Splits an arc `delta` along its direction from its start; the new part
// follows it in the chain.
int split_arc(op_node* n, double delta, double sweep) {
    segment_record* s = seg(n);
    const tg_pnt st = position_xy(s->seg_start);
    const tg_pnt p = segment_point_advanced(s, &st, s->seg_kind == 2 ? -delta : delta);
    op_node* rest = node_like(n);
    if (!rest) return STATUS_NO_MEMORY;
    segment_record* t = seg(rest);
    const double full = sweep == 0.0 ? TWO_PI : sweep;
    const double pz = s->seg_start[2] + (delta / full) * (s->seg_end[2] - s->seg_start[2]);
    copy_position(t->seg_start, s->seg_end);
    set_xy(t->seg_start, p.x, p.y);
    t->seg_start[2] = pz;
    copy_position(s->seg_end, t->seg_start);
    s->seg_center[2] = 0.5 * (s->seg_start[2] + s->seg_end[2]);
    t->seg_center[2] = 0.5 * (t->seg_start[2] + t->seg_end[2]);
    segchain_insert_after(rest, n);
    return 0;
}

bool arc_is_closed(const segment_record* s) {
    return positions_xy_equal(s->seg_start, s->seg_end, -1.0);
}

int pass_split_long_arcs(op_node* first) {
    for (op_node* n = first; n; n = n->next) {
        segment_record* s = seg(n);
        if (!is_arc(s) || parmzero(s->seg_radius)) continue;
        const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
        const double sweep = segment_sweep(s, &st, &en);
        const bool at_centre = positions_xy_equal(s->seg_start, s->seg_center, -1.0);
        if (sweep > THREE_QUARTER_PI || (arc_is_closed(s) && !at_centre)) {
            if (int st_ = split_arc(n, HALF_PI, sweep)) return st_;
        }
    }
    return 0;
}

int pass_split_closed_arcs(op_node* first) {
    for (op_node* n = first; n; n = n->next) {
        segment_record* s = seg(n);
        if (!is_arc(s) || parmzero(s->seg_radius) || !arc_is_closed(s)) continue;
        const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
        double sweep = segment_sweep(s, &st, &en);
        if (sweep == 0.0) sweep = TWO_PI;
        if (int st_ = split_arc(n, sweep / 2.0, sweep)) return st_;
        n = n->next;
    }
    return 0;
}

// Empty programmed segments in front of a segment to be compensated leave the
// path; queued-op execution puts them back afterwards. Segments compensated in
// an earlier batch (corner arcs, connecting lines) keep their place.
int pass_set_empty_aside(op_node* first) {
    op_node* pred = first;
    for (op_node* n = first->next; n;) {
        op_node* next = n->next;
        segment_record* s = seg(n);
        if (!s->comp_seg && segment_is_null(s) && next && segment_flag_b_is_set(seg(next))) {
            segchain_unlink(n);
            if (is_arc(s)) s->seg_kind = 1;
            s->null_flag = 1;
            if (!make_copy(n)) return STATUS_NO_MEMORY;
            segchain_append(&seg(pred)->chain_d, n);
        } else {
            pred = n;
        }
        n = next;
    }
    return 0;
}

// A zero-length programmed line at `at` (the arc's programmed start or end),
// mode 40, whose copy runs from `from` to `to`: the move between an arc
// lead's programmed end and its copy.
op_node* arc_lead_line(const op_node* arc, const double at[SEG_AXES], const double from[SEG_AXES],
                       const double to[SEG_AXES]) {
    op_node* l = zero_line_like(arc, at);
    if (!l) return nullptr;
    seg(l)->comp_mode = 40;
    op_node* lc = make_copy(l);
    if (!lc) {
        segment_node_free(l);
        return nullptr;
    }
    copy_position(seg(lc)->seg_start, from);
    copy_position(seg(lc)->seg_end, to);
    cc_seg_extents(lc);
    return l;
}

// An arc on the G41/G42 block: a line in front of it carries the tool from
// the arc's programmed start to the start of its copy.
int insert_arc_lead_in(op_node* arc) {
    const segment_record* s = seg(arc);
    op_node* l = arc_lead_line(arc, s->seg_start, s->seg_start, seg(copy_of(arc))->seg_start);
    if (!l) return STATUS_NO_MEMORY;
    insert_before(l, arc);
    return 0;
}

// An arc on the G40 block leaves the contour as an arc on the G41/G42 block
// enters it: its copy runs on the circle offset by the radius of the move
// before, on the side compensation had (`side_mode`), and a line after it
// carries the tool from the copy's end to the arc's programmed end. An arc
// whose offset circle passes its centre (smaller than the tool on the
// tool's side) has no copy to run: it stands at the offset of its start,
// and the line goes straight on from there.
int offset_arc_lead_out(op_node* arc, int side_mode) {
    segment_record* s = seg(arc);
    segment_record* cs = seg(copy_of(arc));
    const double r = arc->prev ? seg(arc->prev)->comp_radius : s->comp_radius;
    const bool passes_centre = !parmzero(cs->seg_radius) && !parmgt(offset_arc_radius(cs, side_mode, r), 0.0);
    offset_arc(copy_of(arc), side_mode, r);
    if (passes_centre) {
        cs->seg_kind = 1;
        cs->seg_radius = 0.0;
        set_xy(cs->seg_end, cs->seg_start[0], cs->seg_start[1]);
    }
    cs->comp_radius = r;
    op_node* l = arc_lead_line(arc, s->seg_end, cs->seg_end, s->seg_end);
    if (!l) return STATUS_NO_MEMORY;
    seg(copy_of(l))->comp_radius = 0.0;
    segchain_insert_after(l, arc);
    return 0;
}

int make_and_offset(op_node* n, const cc_comp_mode& mode) {
    segment_record* s = seg(n);
    int32_t& chain_comp = *mode.carried_comp;
    const int r_mode = chain_comp;
    const int m = s->comp_mode;
    op_node* c = make_copy(n);
    if (!c) return STATUS_NO_MEMORY;
    segment_record* cs = seg(c);
    if (r_mode == 40 && m == 40) {
        if (is_arc(cs)) recompute_arc_centre(cs);
    } else if (r_mode == 40 && (m == 41 || m == 42)) {
        // Compensation starts here.
        offset_copy(c, true);
        if (!is_arc(s)) {
            if (has_xy_length(s)) {
                std::memcpy(cs->lead_in_offset_start, cs->seg_start, sizeof cs->lead_in_offset_start);
                s->lead_in_line = cs->lead_in_line = 1;
            } else if (parmeq(s->seg_start[2], s->seg_end[2])) {
                s->starts_at_tool = cs->starts_at_tool = 1;
            } else {
                s->z_only_move = cs->z_only_move = 1;
            }
            // The lead-in runs from the programmed point to the offset end.
            copy_position(cs->seg_start, s->seg_start);
        } else {
            assert(!n->prev || copy_of(n->prev) != 0);
            if (int st = insert_arc_lead_in(n)) return st;
        }
        if (!s->z_only_move) chain_comp = m;
    } else if (r_mode == 41 || r_mode == 42) {
        offset_copy(c, false);
        if (m == 40 && !is_arc(s) && n->prev) {
            // Lead-out: from the offset start to the programmed end.
            offset_line(cs, r_mode, seg(n->prev)->comp_radius, false);
            cs->comp_mode = 40;
            cs->comp_radius = 0.0;
            copy_position(cs->seg_end, s->seg_end);
        } else if (m == 40 && is_arc(s)) {
            if (int st = offset_arc_lead_out(n, r_mode)) return st;
        } else if (m == 41 || m == 42) {
            if (is_arc(cs)) recompute_arc_centre(cs);
        }
        chain_comp = m;
    } else {
        chain_comp = m;
    }
    cc_seg_extents(c);
    return 0;
}

int pass_offset(op_node* first, const cc_comp_mode& mode) {
    op_node* n = first;
    for (; n; n = n->next) {
        segment_record* s = seg(n);
        if (s->seg_flag_b != 1) continue;
        if (is_arc(s) && parmzero(s->seg_radius)) s->seg_kind = 1;
        if (s->comp_seg) continue;
        if (is_arc(s)) recompute_arc_centre(s);
        cc_seg_extents(n);
        if (int st = make_and_offset(n, mode)) return st;
    }
    op_node* last = segchain_last(first);
    if (seg(last)->comp_mode == 40 && last->prev && copy_of(last) && copy_of(last->prev)) {
        copy_position(seg(copy_of(last))->seg_start, seg(copy_of(last->prev))->seg_end);
        cc_seg_extents(copy_of(last));
    }
    return 0;
}

bool copy_is_empty(const op_node* n) {
    return !copy_of(n) || segment_is_null(seg(copy_of(n)));
}

void pass_first_fixup(op_node* first) {
    if (!copy_of(first) || !first->next) return;
    segment_record* s = seg(first);
    segment_record* c = seg(copy_of(first));
    if (!is_arc(s) && !has_xy_length(s)) {
        for (op_node* g = first->next; g; g = g->next) {
            if (copy_is_empty(g)) continue;
            set_xy(c->seg_end, seg(copy_of(g))->seg_start[0], seg(copy_of(g))->seg_start[1]);
            break;
        }
    }
    // The lead-in ends where the next copy starts in the plane alone; its
    // other axes stay as written, so a lead-in kept high before a plunge
    // does not take the plunge's depth.
    if (s->lead_in_line && copy_of(first->next)) {
        const double* to = seg(copy_of(first->next))->seg_start;
        set_xy(c->seg_end, to[0], to[1]);
    }
}

void pass_set_empty_copies_aside(op_node* first) {
    op_node* pred = first;
    for (op_node* n = first->next; n;) {
        op_node* next = n->next;
        if (copy_of(n) && segment_is_null(seg(copy_of(n))) && copy_of(pred)) {
            segchain_unlink(n);
            segment_record* c = seg(copy_of(n));
            if (is_arc(c) && is_arc(seg(copy_of(pred)))) c->seg_kind = 1;
            c->null_flag = 1;
            segchain_append(&seg(pred)->chain_d, n);
        } else {
            pred = n;
        }
        n = next;
    }
}

// ---- corner joining ----

bool compensated(int mode) {
    return mode == 41 || mode == 42;
}

op_node* record_nearest(op_node* owner, const double at[SEG_AXES]) {
    op_node* best = nullptr;
    double best_d = 1e100;
    for (op_node* r = seg(owner)->chain_a; r; r = r->next) {
        const double d = xy_distance(seg(r)->intersection_point, at);
        if (d < best_d) {
            best_d = d;
            best = r;
        }
    }
    return best;
}

bool copies_collinear(op_node* ca, op_node* cb) {
    if (!op_segment_is_line(ca) || !op_segment_is_line(cb)) return false;
    return std::fabs(line_segment_slope(ca) - line_segment_slope(cb)) <= 1e-7 &&
           std::fabs(line_segment_intercept(ca) - line_segment_intercept(cb)) <= 1e-7;
}

void flip_arc(segment_record* s) {
    s->seg_kind = s->seg_kind == 2 ? 3 : 2;
}

double arc_sweep(const segment_record* s) {
    const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
    return segment_sweep(s, &st, &en);
}

// The point of an arc's circle in the direction of `toward` from its centre.
void onto_circle(const segment_record* arc, const double toward[SEG_AXES], double out[SEG_AXES]) {
    const double dx = toward[0] - arc->seg_center[0], dy = toward[1] - arc->seg_center[1];
    const double d = std::hypot(dx, dy);
    if (d == 0.0) return;
    set_xy(out, arc->seg_center[0] + dx / d * arc->seg_radius,
           arc->seg_center[1] + dy / d * arc->seg_radius);
}

// A point of the arc's circle a hair from `p`, turned by `delta` (radians).
void turned_point(const segment_record* arc, const double p[SEG_AXES], double delta, double out[SEG_AXES]) {
    const tg_pnt q = position_xy(p);
    const tg_pnt t = segment_point_advanced(arc, &q, delta);
    set_xy(out, t.x, t.y);
}

// Corner arc and neighbour with unequal radii: the arc runs at the larger
// radius until it meets the neighbouring copy. While the crossing is sought
// the arc spans almost its whole circle, since its far end is what is being
// found.
void meet_unequal_radii(op_node* a, op_node* b, op_node* arc_node, const cc_comp_mode& mode) {
    constexpr double HAIR = 1e-6;
    op_node* ca = copy_of(a);
    op_node* cb = copy_of(b);
    op_node* arc = copy_of(arc_node);
    segment_record* ac = seg(arc);
    const double behind = ac->seg_kind == 2 ? HAIR : -HAIR; // against the travel
    if (std::fabs(seg(a)->comp_radius) > std::fabs(seg(b)->comp_radius)) {
        ac->seg_radius = std::fabs(seg(a)->comp_radius);
        ac->comp_radius = seg(a)->comp_radius;
        copy_position(ac->seg_start, seg(ca)->seg_end);
        turned_point(ac, ac->seg_start, behind, ac->seg_end);
        op_node* best = nullptr;
        if (cc_seg_intersect(arc, cb, mode) > 0) {
            const tg_pnt st = position_xy(ac->seg_start);
            double best_sweep = 1e100;
            for (op_node* r = ac->chain_a; r; r = r->next) {
                const tg_pnt p = position_xy(seg(r)->intersection_point);
                const double sw = segment_sweep(ac, &st, &p);
                if (sw < best_sweep) {
                    best_sweep = sw;
                    best = r;
                }
            }
        }
        if (best) {
            const double* p = seg(best)->intersection_point;
            set_xy(ac->seg_end, p[0], p[1]);
            set_xy(seg(cb)->seg_start, p[0], p[1]);
            if (is_arc(seg(cb)) && arc_sweep(seg(cb)) > PI) flip_arc(seg(cb));
            cc_seg_extents(cb);
        } else {
            // No crossing: the arc ends on its circle facing the neighbour's
            // start; the move between them is made when the path runs.
            onto_circle(ac, seg(cb)->seg_start, ac->seg_end);
        }
    } else {
        ac->seg_radius = std::fabs(seg(b)->comp_radius);
        ac->comp_radius = seg(b)->comp_radius;
        copy_position(ac->seg_end, seg(cb)->seg_start);
        turned_point(ac, ac->seg_end, -behind, ac->seg_start);
        op_node* best = nullptr;
        if (cc_seg_intersect(arc, ca, mode) > 0) {
            const tg_pnt en = position_xy(ac->seg_end);
            double best_sweep = -1.0;
            for (op_node* r = ac->chain_a; r; r = r->next) {
                const tg_pnt p = position_xy(seg(r)->intersection_point);
                const double sw = segment_sweep(ac, &en, &p);
                if (sw > best_sweep) {
                    best_sweep = sw;
                    best = r;
                }
            }
        }
        if (best) {
            const double* p = seg(best)->intersection_point;
            set_xy(ac->seg_start, p[0], p[1]);
            segment_record* as = seg(ca);
            set_xy(as->seg_end, p[0], p[1]);
            if (is_arc(as) && arc_sweep(as) > PI) {
                flip_arc(as);
                recompute_arc_centre(as);
            }
            cc_seg_extents(ca);
        } else {
            copy_position(ac->seg_start, seg(ca)->seg_end);
            onto_circle(ac, seg(ca)->seg_end, ac->seg_start);
        }
    }
    free_records(arc);
    cc_seg_extents(arc);
}

// Copies that meet but for the round-off of the program's words (tangent
// arcs, the parts of a split arc) are joined exactly: a gap left open would
// run as a feed of its own, a count long. A's end moves, so that an arc's
// chords keep the radius of its start.
void meet_exactly(op_node* ca, const op_node* cb) {
    set_xy(seg(ca)->seg_end, seg(cb)->seg_start[0], seg(cb)->seg_start[1]);
    cc_seg_extents(ca);
}

// Whether line b goes straight on from line a (no corner between them).
bool goes_straight_on(const segment_record* a, const segment_record* b) {
    if (is_arc(a) || is_arc(b)) return false;
    const double ax = a->seg_end[0] - a->seg_start[0], ay = a->seg_end[1] - a->seg_start[1];
    const double bx = b->seg_end[0] - b->seg_start[0], by = b->seg_end[1] - b->seg_start[1];
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    return la > 0.0 && lb > 0.0 && ax * bx + ay * by > 0.0 && std::fabs(ax * by - ay * bx) <= 1e-9 * la * lb;
}

// A D change within a straight side: the tool steps straight across, on
// the normal at the D block's start, from the one copy to the other, under
// the smaller radius (the D block's when the radius shrinks, the block
// before's when it grows), so that the step keeps every wall that radius
// and reaches the side's point there at both.
int step_to_other_radius(op_node* a, op_node* b) {
    const bool shrinks = std::fabs(seg(b)->comp_radius) < std::fabs(seg(a)->comp_radius);
    op_node* n = zero_line_like(shrinks ? b : a, seg(a)->seg_end);
    if (!n) return STATUS_NO_MEMORY;
    copy_position(seg(n)->seg_center, seg(a)->seg_end);
    op_node* nc = make_copy(n);
    if (!nc) {
        segment_node_free(n);
        return STATUS_NO_MEMORY;
    }
    segment_record* step = seg(nc);
    copy_position(step->seg_start, seg(copy_of(a))->seg_end);
    copy_position(step->seg_end, seg(copy_of(b))->seg_start);
    step->seg_kind = 1;
    step->seg_radius = 0.0;
    cc_seg_extents(nc);
    segchain_insert_after(n, a);
    return 0;
}

int fill_corner(op_node* a, op_node* b, const cc_comp_mode& mode) {
    op_node* ca = copy_of(a);
    op_node* cb = copy_of(b);
    segment_record* sa = seg(ca);
    segment_record* sb = seg(cb);
    // Compensation ends: a lead-out line leaves from where the copy before
    // it ends; an arc on the G40 block runs on its offset circle, and is
    // joined to the copy before it like the next wall.
    if (seg(b)->comp_mode == 40 && !(is_arc(seg(b)) && compensated(seg(a)->comp_mode))) return 0;
    if (xy_distance(sa->seg_end, sb->seg_start) <= JOIN_TOL) {
        meet_exactly(ca, cb);
        return 0;
    }
    const segment_record* pa = seg(a);
    // A copy with no length in the plane is joined straight to the next (a
    // move in Z alone stands where the next copy starts). A copy that the
    // corner before cut back to its very end (a notch exactly as deep as
    // the tool's radius) still stands on this corner's circle: it goes
    // round like any other, or the straight join would cut the corner.
    const bool cut_back_to_its_end =
        has_xy_length(pa) &&
        std::fabs(xy_distance(sa->seg_end, pa->seg_end) - std::fabs(pa->comp_radius)) <= JOIN_TOL;
    if (!is_arc(sa) && !has_xy_length(sa) && !cut_back_to_its_end) {
        set_xy(sa->seg_end, sb->seg_start[0], sb->seg_start[1]);
        cc_seg_extents(ca);
        return 0;
    }
    if (!is_arc(sb) && !has_xy_length(sb)) {
        set_xy(sb->seg_start, sa->seg_end[0], sa->seg_end[1]);
        cc_seg_extents(cb);
        return 0;
    }
    if (parmne(sa->comp_radius, sb->comp_radius) && goes_straight_on(pa, seg(b)))
        return step_to_other_radius(a, b);
    op_node* n = zero_line_like(a, pa->seg_end);
    if (!n) return STATUS_NO_MEMORY;
    copy_position(seg(n)->seg_center, pa->seg_end);
    op_node* nc = make_copy(n);
    if (!nc) {
        segment_node_free(n);
        return STATUS_NO_MEMORY;
    }
    segment_record* arc = seg(nc);
    const double r = pa->comp_radius;
    const bool cw = (pa->comp_mode == 41 && r >= 0.0) || (pa->comp_mode == 42 && r < 0.0);
    arc->seg_kind = cw ? 2 : 3;
    arc->seg_radius = std::fabs(r);
    copy_position(arc->seg_start, sa->seg_end);
    copy_position(arc->seg_end, sb->seg_start);
    copy_position(arc->seg_center, pa->seg_end);
    arc->seg_center[2] = 0.5 * (arc->seg_start[2] + arc->seg_end[2]);
    segchain_insert_after(n, a);
    if (parmne(sa->comp_radius, sb->comp_radius)) meet_unequal_radii(a, b, n, mode);
    if (!parmzero(arc->seg_radius) && arc_sweep(arc) > PI + ONE_DEGREE) {
        flip_arc(arc);
        seg(n)->seg_kind = arc->seg_kind;
    }
    cc_seg_extents(nc);
    return 0;
}

int insert_connecting_line(op_node* a, op_node* b) {
    op_node* n = zero_line_like(a, seg(a)->seg_end);
    if (!n) return STATUS_NO_MEMORY;
    seg(n)->comp_mode = seg(b)->comp_mode;
    op_node* nc = make_copy(n);
    if (!nc) {
        segment_node_free(n);
        return STATUS_NO_MEMORY;
    }
    copy_position(seg(nc)->seg_start, seg(copy_of(a))->seg_end);
    copy_position(seg(nc)->seg_end, seg(copy_of(b))->seg_start);
    cc_seg_extents(nc);
    segchain_insert_after(n, a);
    return 0;
}

// Whether a lead-in line meets the arc after it from the tool's side (the
// path turns toward the tool or goes straight on), the arc's copy lying on
// the same side of its centre as the arc.
bool leads_onto_arc_from_tool_side(const segment_record* line, const segment_record* arc,
                                   const segment_record* arc_copy) {
    if (acts_as_line(arc) || acts_as_line(arc_copy)) return false;
    const double rx = arc->seg_start[0] - arc->seg_center[0], ry = arc->seg_start[1] - arc->seg_center[1];
    const double cx = arc_copy->seg_start[0] - arc->seg_center[0],
                 cy = arc_copy->seg_start[1] - arc->seg_center[1];
    if (rx * cx + ry * cy <= 0.0) return false;
    const double dx = line->seg_end[0] - line->seg_start[0], dy = line->seg_end[1] - line->seg_start[1];
    // The arc's direction of travel at its start.
    const double tx = arc->seg_kind == 3 ? -ry : ry, ty = arc->seg_kind == 3 ? rx : -rx;
    const double left = tool_on_left(line) ? 1.0 : -1.0;
    const double turn = (dx * ty - dy * tx) * left;
    return turn >= -1e-9 * std::hypot(dx, dy) * std::hypot(tx, ty);
}

// A line's copy cut back at its start to where the copy before it crosses
// (the bottom of a notch as wide as the tool, its sides' copies on one line)
// can be crossed by the next copy a hair behind that start: the path
// turns there, not round the corner into the notch's far side. A hair is
// up to the chain's clearance tolerance: a notch that much narrower than the tool
// still has its walls reached, and turning there comes no nearer the first
// side than the next copy runs anyway.
bool crosses_behind_start(const segment_record* sa, const segment_record* sb, double p[2], const cc_comp_mode& mode) {
    if (!acts_as_line(sa) || !acts_as_line(sb)) return false;
    const double ax = sa->seg_end[0] - sa->seg_start[0], ay = sa->seg_end[1] - sa->seg_start[1];
    const double bx = sb->seg_end[0] - sb->seg_start[0], by = sb->seg_end[1] - sb->seg_start[1];
    const double det = ax * by - ay * bx;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (std::fabs(det) <= 1e-9 * la * lb) return false;
    const double wx = sb->seg_start[0] - sa->seg_start[0], wy = sb->seg_start[1] - sa->seg_start[1];
    const double u = (wx * by - wy * bx) / det; // along a
    const double v = (ay * wx - ax * wy) / det; // along b
    const double hair = mode.tolerance;
    if (u >= 0.0 || -u * la > hair || v < 0.0 || v > 1.0) return false;
    p[0] = sa->seg_start[0] + u * ax;
    p[1] = sa->seg_start[1] + u * ay;
    return true;
}

// A lead-out line that leaves the copy of a hollow arc (the tool on its
// centre's side) and ends outside the copy's circle by no more than the
// clearance tolerance crosses the copy again on its way: it ends where the
// tool already stands against the wall. Between its two crossings it runs
// inside the circle, away from the arc's wall, so the arc is cut whole and
// the lead-out leaves from its end; cut back to the crossing, the arc would
// leave the wall beyond it uncut.
bool leaves_hollow_arc_within_tolerance(const segment_record* arc, const segment_record* arc_copy,
                                        const segment_record* lead_out, const cc_comp_mode& mode) {
    if (lead_out->comp_mode != 40 || !acts_as_line(lead_out) || acts_as_line(arc) || acts_as_line(arc_copy))
        return false;
    if (arc_copy->seg_radius >= arc->seg_radius) return false;
    const double beyond = std::hypot(lead_out->seg_end[0] - arc_copy->seg_center[0],
                                     lead_out->seg_end[1] - arc_copy->seg_center[1]) -
                          arc_copy->seg_radius;
    return beyond <= mode.tolerance;
}

int join_corner(op_node* a, op_node* b, const cc_comp_mode& mode) {
    segment_record* pa = seg(a);
    segment_record* pb = seg(b);
    if (!pa->check_flag && !pb->check_flag) return 0;
    if (!positions_xy_equal(pa->seg_end, pb->seg_start, -1.0)) return 0;
    op_node* ca = copy_of(a);
    op_node* cb = copy_of(b);
    segment_record* sa = seg(ca);
    segment_record* sb = seg(cb);
    const bool lead_in = segment_is_lead_in_line(sa);
    if (lead_in && leads_onto_arc_from_tool_side(pa, pb, sb)) {
        // The tool enters the arc where the program does: trimmed where the
        // copies cross, or swung round the corner, the entry would move along
        // the arc and leave the wall before it uncut.
        set_xy(sa->seg_end, sb->seg_start[0], sb->seg_start[1]);
        cc_seg_extents(ca);
        return 0;
    }
    // While joined, the lead-in's copy starts at its offset start; its other
    // axes are read by none of the join and are set with the programmed
    // start below.
    if (lead_in) std::memcpy(sa->seg_start, sa->lead_in_offset_start, sizeof sa->lead_in_offset_start);
    int status = 0;
    cc_crossing_search how;
    int crossings = cc_seg_intersect_as(ca, cb, mode, how);
    if (crossings == 0 && !acts_as_line(sa) && !acts_as_line(sb)) {
        // A small arc's copy meeting a large one at a shallow corner
        // crosses it within the unit tolerance of a touch; filled round the
        // corner instead of trimmed, the path would swing into the small arc.
        how.exact_circles = true;
        crossings = cc_seg_intersect_as(ca, cb, mode, how);
    }
    if (crossings > 0) {
        if (!copies_collinear(ca, cb) && !leaves_hollow_arc_within_tolerance(pa, sa, sb, mode)) {
            // Of several crossings the one nearest the programmed corner.
            const double* p = seg(record_nearest(ca, pa->seg_end))->intersection_point;
            set_xy(sa->seg_end, p[0], p[1]);
            set_xy(sb->seg_start, p[0], p[1]);
            if (is_arc(sa)) collapse_closed_arc(sa, mode.round_off);
            if (is_arc(sb)) collapse_closed_arc(sb, mode.round_off);
            cc_seg_extents(ca);
            cc_seg_extents(cb);
        }
        free_records(ca);
    } else if (pa->comp_mode == pb->comp_mode || (compensated(pa->comp_mode) && !compensated(pb->comp_mode))) {
        const double gap = xy_distance(sa->seg_end, sb->seg_start);
        double behind[2];
        if (gap > CORNER_GAP && pb->comp_mode != 40 && crosses_behind_start(sa, sb, behind, mode)) {
            set_xy(sa->seg_end, behind[0], behind[1]);
            set_xy(sb->seg_start, behind[0], behind[1]);
            cc_seg_extents(ca);
            cc_seg_extents(cb);
        } else if (gap > CORNER_GAP)
            status = fill_corner(a, b, mode);
        else if (gap > 0.0 && pb->comp_mode != 40)
            meet_exactly(ca, cb);
    } else if (!lead_in && (std::fabs(sa->seg_end[0] - sb->seg_start[0]) > CORNER_GAP ||
                            std::fabs(sa->seg_end[1] - sb->seg_start[1]) > CORNER_GAP)) {
        status = insert_connecting_line(a, b);
    }
    if (lead_in) {
        copy_position(sa->seg_start, pa->seg_start);
        cc_seg_extents(ca);
    }
    return status;
}

op_node* next_solid(op_node* n) {
    for (n = n ? n->next : nullptr; n && copy_is_empty(n); n = n->next) {
    }
    return n;
}

// Whether a lead-out line from `from` to `to` keeps the radius r, within the
// clearance tolerance `tol`, from the programmed walls of the contour b to a.
bool lead_out_clears(const op_node* b, const op_node* a, const double from[SEG_AXES], const double to[SEG_AXES],
                     double r, double tol) {
    std::vector<tg_path_piece> walls;
    for (const op_node* n = b; n; n = n->next) {
        if (compensated(seg(n)->comp_mode) && copy_of(n)) walls.push_back(path_piece_of(seg(n)));
        if (n == a) break;
    }
    tg_path_piece line{};
    line.start = position_xy(from);
    line.end = position_xy(to);
    return tg_path_wall_distance(&line, 1, walls.data(), walls.size(), nullptr) >= r - tol;
}

// A contour led in and out by lines that closes where the lead-in meets it:
// where a loop spans the closing point (a notch narrower than the tool
// entered at its corner), the corner there is filled like any other, before
// the lead-out, so that the loop closes and the loop removal cuts it out;
// the lead-out then leaves from where the lead-in came. So it does where,
// leaving from the last copy, it would pass a wall nearer than the radius
// (the far corner of a notch a hair wider than the tool). Elsewhere the
// lead-out leaves from the last copy, as programmed; copies that cross
// where the contour closes are trimmed by the construction of the run's
// path.
int join_closing_corner(op_node* lead_in, const cc_comp_mode& mode) {
    if (!lead_in || !seg(lead_in)->lead_in_line) return 0;
    op_node* b = next_solid(lead_in);
    if (!b || !compensated(seg(b)->comp_mode)) return 0;
    op_node* a = b;
    op_node* out = next_solid(b);
    for (; out && compensated(seg(out)->comp_mode); out = next_solid(out))
        a = out;
    if (!out || a == b || is_arc(seg(out)) || !copy_of(out)) return 0;
    const segment_record* pa = seg(a);
    const segment_record* pb = seg(b);
    if (pa->comp_mode != pb->comp_mode || parmne(pa->comp_radius, pb->comp_radius)) return 0;
    if (!positions_xy_equal(pa->seg_end, pb->seg_start, -1.0)) return 0;
    op_node* ca = copy_of(a);
    segment_record* sb = seg(copy_of(b));
    if (xy_distance(seg(ca)->seg_end, sb->seg_start) <= JOIN_TOL) return 0;
    if (!is_arc(seg(ca)) && !has_xy_length(seg(ca))) return 0;
    if (!is_arc(sb) && !has_xy_length(sb)) return 0;
    const int crossings = cc_seg_intersect(ca, copy_of(b), mode);
    free_records(ca);
    if (crossings > 0) return 0;
    if (int st = fill_corner(a, b, mode)) return st;
    op_node* corner = a->next;
    if (corner == out || !copy_of(corner)) return 0;
    int loops = 0;
    for (op_node* m = next_solid(b); m && m != a && loops == 0; m = next_solid(m)) {
        loops = cc_seg_intersect(copy_of(corner), copy_of(m), mode);
        free_records(copy_of(corner));
    }
    segment_record* oc = seg(copy_of(out));
    const double r = std::fabs(pa->comp_radius) + CC_RADIUS_INSET;
    if (loops == 0 && (lead_out_clears(b, a, seg(ca)->seg_end, oc->seg_end, r, mode.tolerance) ||
                       !lead_out_clears(b, a, sb->seg_start, oc->seg_end, r, mode.tolerance))) {
        segchain_unlink(corner);
        segment_node_free(corner);
        return 0;
    }
    set_xy(oc->seg_start, sb->seg_start[0], sb->seg_start[1]);
    cc_seg_extents(copy_of(out));
    return 0;
}

int pass_join_corners(op_node* first, const cc_comp_mode& mode) {
    op_node* a = first;
    while (a && copy_is_empty(a))
        a = a->next;
    op_node* start = a;
    while (a) {
        op_node* b = next_solid(a);
        if (!b) break;
        if (int st = join_corner(a, b, mode)) return st;
        a = b;
    }
    return join_closing_corner(start, mode);
}

} // namespace

void cc_seg_extents(op_node* node) {
    segment_record* s = seg(node);
    if (!is_arc(s) || parmzero(s->seg_radius)) {
        set_box(s, tolmin(s->seg_start[0], s->seg_end[0]), tolmin(s->seg_start[1], s->seg_end[1]),
                tolmax(s->seg_start[0], s->seg_end[0]), tolmax(s->seg_start[1], s->seg_end[1]));
        return;
    }
    const tg_pnt st = position_xy(s->seg_start), en = position_xy(s->seg_end);
    if (pnteq(&st, &en)) {
        set_box(s, st.x, st.y, st.x, st.y);
        return;
    }
    const tg_circle circle{s->seg_center[0], s->seg_center[1], s->seg_radius};
    tg_box box;
    if (s->seg_kind == 3)
        arcextents(&circle, &st, &en, &box);
    else
        arcextents(&circle, &en, &st, &box);
    set_box(s, box.xmin, box.ymin, box.xmax, box.ymax);
}

int cc_build_comp_path(op_node* first, const cc_comp_mode& given) {
    const tg_tolerance_scope fine(1e-8);
    if (!first) return 0;
    // A chain that carries no mode from a batch before starts with
    // compensation off.
    int32_t fresh = 40;
    cc_comp_mode mode = given;
    if (!mode.carried_comp) mode.carried_comp = &fresh;
    if (int st = pass_arc_repair(first, mode)) return st;
    if (int st = pass_split_long_arcs(first)) return st;
    if (int st = pass_split_closed_arcs(first)) return st;
    if (int st = pass_set_empty_aside(first)) return st;
    if (int st = pass_offset(first, mode)) return st;
    pass_first_fixup(first);
    pass_set_empty_copies_aside(first);
    return pass_join_corners(first, mode);
}

// ---- shared helpers ----

namespace cc {


double xy_distance(const double a[SEG_AXES], const double b[SEG_AXES]) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

op_node* make_copy(op_node* node) {
    if (!segment_make_comp_copy(node)) return nullptr;
    op_node* c = copy_of(node);
    segment_copy_data(c, seg(node));
    seg(c)->seg_plane = seg(node)->seg_plane;
    seg(c)->plane_angle_p = seg(node)->plane_angle_p;
    seg(c)->plane_angle_q = seg(node)->plane_angle_q;
    return c;
}

op_node* node_like(const op_node* src) {
    op_node* n = segment_node_create(OP_SEGMENT, src->op_id, src->program_number, src->line_number,
                                     src->block_number, src->stack_level);
    if (!n) return nullptr;
    n->queue_seq = src->queue_seq; // runs where its source does, among the actions
    segment_copy_data(n, seg(src));
    seg(n)->seg_plane = seg(src)->seg_plane;
    seg(n)->plane_angle_p = seg(src)->plane_angle_p;
    seg(n)->plane_angle_q = seg(src)->plane_angle_q;
    return n;
}

void free_records(op_node* owner) {
    segchain_free(seg(owner)->chain_a);
    seg(owner)->chain_a = nullptr;
}

void collapse_closed_arc(segment_record* s, double round_off) {
    if (!positions_xy_equal(s->seg_start, s->seg_end, round_off)) return;
    s->seg_radius = 0.0;
    set_xy(s->seg_end, s->seg_start[0], s->seg_start[1]);
    set_xy(s->seg_center, s->seg_start[0], s->seg_start[1]);
}

void recompute_arc_centre(segment_record* s) {
    const double sx = s->seg_start[0], sy = s->seg_start[1];
    const double ex = s->seg_end[0], ey = s->seg_end[1];
    const double half = 0.5 * std::hypot(ex - sx, ey - sy);
    const double r = s->seg_radius;
    if (half <= 1e-12 || half > r) return;
    const double mx = 0.5 * (sx + ex), my = 0.5 * (sy + ey);
    const double h = std::sqrt(r * r - half * half);
    // Unit normal of the chord; the centre is on the side of the present one.
    const double nx = -(ey - sy) / (2.0 * half), ny = (ex - sx) / (2.0 * half);
    const double side = (s->seg_center[0] - mx) * nx + (s->seg_center[1] - my) * ny;
    const double k = side >= 0.0 ? h : -h;
    s->seg_center[0] = mx + k * nx;
    s->seg_center[1] = my + k * ny;
}

} // namespace cc

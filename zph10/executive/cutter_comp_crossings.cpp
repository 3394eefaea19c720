// Cutter radius compensation: where two compensated segments cross, recorded
// on the first (its chain_a) and linked to the second; the building passes
// join neighbouring copies at their corners there.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/cutter_comp_util.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

using namespace cc;

namespace {

constexpr int MAX_PINCH_POINTS = 20;

// End points of segments count as crossings only within this distance.
constexpr double END_TOLERANCE = 1e-7;

bool near_xy(const tg_pnt& p, const double v[SEG_AXES], double tol) {
    return std::fabs(p.x - v[0]) <= tol && std::fabs(p.y - v[1]) <= tol;
}

bool changes_z(const segment_record* s) {
    return parmne(s->seg_start[2], s->seg_end[2]);
}

bool near_end(const segment_record* s, const tg_pnt& p) {
    return near_xy(p, s->seg_start, JOIN_TOL) || near_xy(p, s->seg_end, JOIN_TOL);
}

// A helix's point counts only at its ends, within the round-off.
bool on_segment(const segment_record* s, const tg_pnt& p, double round_off) {
    if (acts_as_line(s)) {
        return parmge(p.x, std::fmin(s->seg_start[0], s->seg_end[0])) &&
               parmle(p.x, std::fmax(s->seg_start[0], s->seg_end[0])) &&
               parmge(p.y, std::fmin(s->seg_start[1], s->seg_end[1])) &&
               parmle(p.y, std::fmax(s->seg_start[1], s->seg_end[1]));
    }
    if (changes_z(s)) {
        return near_xy(p, s->seg_start, round_off) || near_xy(p, s->seg_end, round_off);
    }
    // Angles measured from the arc's first point in counter-clockwise order.
    const double a_start = segment_point_angle(s, s->seg_start[0], s->seg_start[1]);
    const double a_end = segment_point_angle(s, s->seg_end[0], s->seg_end[1]);
    const double a_p = segment_point_angle(s, p.x, p.y);
    const double turn = TWO_PI - (s->seg_kind == 3 ? a_start : a_end);
    auto turned = [turn](double a) {
        a += turn;
        return a >= TWO_PI ? a - TWO_PI : a;
    };
    const double other = turned(s->seg_kind == 3 ? a_end : a_start);
    double at = turned(a_p);
    // A point a hair before the first point is the first point.
    if (parmeq(at, TWO_PI)) at = 0.0;
    return !parmgt(at, other);
}

bool accept_candidate(const segment_record* s1, const segment_record* s2, const tg_pnt& p,
                      const cc_comp_mode& mode) {
    const double tol = END_TOLERANCE;
    const bool end_of_1 = near_xy(p, s1->seg_start, tol) || near_xy(p, s1->seg_end, tol);
    const bool end_of_2 = near_xy(p, s2->seg_start, tol) || near_xy(p, s2->seg_end, tol);
    if (end_of_1 && end_of_2) return false;
    return on_segment(s1, p, mode.round_off) && on_segment(s2, p, mode.round_off);
}

tg_ls line_of(const segment_record* s) {
    tg_ls ls;
    tg_make_segment(s->seg_start[0], s->seg_start[1], s->seg_end[0], s->seg_end[1], &ls);
    return ls;
}

tg_circle circle_of(const segment_record* s) {
    return tg_circle{s->seg_center[0], s->seg_center[1], s->seg_radius};
}

// The end of the overlap of two lines on one line that lies first in X (in Y
// for an upright line): a point of both lines at any slope.
tg_pnt overlap_start(const tg_ls& a, const tg_ls& b) {
    const double dx = a.end.x - a.start.x, dy = a.end.y - a.start.y;
    const bool by_x = std::fabs(dx) >= std::fabs(dy);
    auto key = [&](const tg_pnt& p) { return by_x ? p.x : p.y; };
    auto lower = [&](const tg_pnt& p, const tg_pnt& q) { return key(p) <= key(q) ? p : q; };
    const tg_pnt from_a = lower(a.start, a.end), from_b = lower(b.start, b.end);
    return key(from_a) >= key(from_b) ? from_a : from_b;
}

// Candidate crossings of two segments by kind; returns how many.
int candidates(const segment_record* sa, const segment_record* sb, tg_pnt out[2],
               const cc_comp_mode& mode, const cc_crossing_search& how) {
    const bool line_a = acts_as_line(sa), line_b = acts_as_line(sb);
    if (line_a && line_b) {
        const tg_ls la = line_of(sa), lb = line_of(sb);
        if (pnteq(&la.start, &la.end) || pnteq(&lb.start, &lb.end)) return 0;
        int status = 0;
        if (intsegments_status(&la, &lb, &out[0], &status) == 1) return 1;
        if (status != 1) return 0;
        if (pntonseg(&la, &lb.start) || pntonseg(&la, &lb.end) || pntonseg(&lb, &la.start) ||
            pntonseg(&lb, &la.end)) {
            out[0] = overlap_start(la, lb);
            return 1;
        }
        return 0;
    }
    if (line_a != line_b) {
        const segment_record* line = line_a ? sa : sb;
        const segment_record* arc = line_a ? sb : sa;
        const tg_ls ls = line_of(line);
        if (pnteq(&ls.start, &ls.end)) {
            const double d =
                std::hypot(ls.start.x - arc->seg_center[0], ls.start.y - arc->seg_center[1]);
            if (std::fabs(d - arc->seg_radius) > END_TOLERANCE ||
                !on_segment(arc, ls.start, mode.round_off))
                return 0;
            out[0] = ls.start;
            return 1;
        }
        const tg_circle c = circle_of(arc);
        int16_t count = 0;
        intcircleln_ls(&c, &ls, &out[0], &out[1], &count);
        return count;
    }
    const tg_circle ca = circle_of(sa), cb = circle_of(sb);
    const double saved = tg_get_tolerance();
    tg_pnt p1{}, p2{};
    int16_t count = 0;
    {
        const tg_tolerance_scope round_off(how.exact_circles ? saved : mode.round_off);
        intcircles(&ca, &cb, &p1, &p2, &count);
    }
    // Circles that cross by less than the tolerance are taken for touching
    // at a point between them, inside both. Away from the copies' joint
    // (copies of tangent arcs meet there) that point would end the trimmed
    // copies nearer their corners than the radius: they meet where they cross.
    const double d = std::hypot(ca.cx - cb.cx, ca.cy - cb.cy);
    const bool cross = d < ca.r + cb.r - saved && d > std::fabs(ca.r - cb.r) + saved;
    if (count == 1 && cross && !near_end(sa, p1) && !near_end(sb, p1)) intcircles(&ca, &cb, &p1, &p2, &count);
    int n = 0;
    // A helix meets another arc only at its ends: its first point counts only
    // for flat arcs.
    if (count >= 1 && !changes_z(sa) && !changes_z(sb)) out[n++] = p1;
    if (count == 2 && !pnteq(&p1, &p2)) out[n++] = p2;
    return n;
}

struct box2 {
    double xmin, ymin, xmax, ymax;
};

box2 box_of(const segment_record* s) {
    box2 b{std::fmin(s->seg_start[0], s->seg_end[0]), std::fmin(s->seg_start[1], s->seg_end[1]),
           std::fmax(s->seg_start[0], s->seg_end[0]), std::fmax(s->seg_start[1], s->seg_end[1])};
    if (!acts_as_line(s)) {
        // The whole circle: cheap and never too small.
        b = {s->seg_center[0] - s->seg_radius, s->seg_center[1] - s->seg_radius,
             s->seg_center[0] + s->seg_radius, s->seg_center[1] + s->seg_radius};
    }
    return b;
}

bool boxes_apart(const segment_record* a, const segment_record* b, double round_off) {
    const double m = 2.0 * round_off + 1e-6;
    const box2 p = box_of(a), q = box_of(b);
    return p.xmax + m < q.xmin || q.xmax + m < p.xmin || p.ymax + m < q.ymin || q.ymax + m < p.ymin;
}

op_node* new_record(op_node* owner, const double point_xy[2], op_node* link) {
    op_node* r = segment_node_create(OP_SEGMENT, owner->op_id, owner->program_number,
                                     owner->line_number, owner->block_number, owner->stack_level);
    if (!r) return nullptr;
    segment_record* rs = seg(r);
    rs->intersection_point[0] = point_xy[0];
    rs->intersection_point[1] = point_xy[1];
    rs->link_node = link;
    return r;
}

int records_linking(const op_node* a, const op_node* b) {
    int n = 0;
    for (op_node* r = seg(a)->chain_a; r; r = r->next)
        if (seg(r)->link_node == b) ++n;
    return n;
}

// Crossings at the joint of two neighbouring segments are where they meet,
// not where the path crosses itself.
int drop_joint_crossings(op_node* a, op_node* b, int count) {
    const segment_record* sa = seg(a);
    const segment_record* sb = seg(b);
    op_node *pa, *pb;
    if (!sa->un_comp_seg && !sb->un_comp_seg) {
        if (sa->comp_seg || sb->comp_seg) return count;
        pa = a;
        pb = b;
    } else if (sa->un_comp_seg && sb->un_comp_seg) {
        pa = sa->un_comp_seg;
        pb = sb->un_comp_seg;
    } else {
        return count;
    }
    const bool closing = !pa->prev && !pb->next;
    if (pa->next != pb && !closing) return count;
    op_node* r = sa->chain_a;
    while (r) {
        op_node* next = r->next;
        if (seg(r)->link_node == b) {
            const tg_pnt p = position_xy(seg(r)->intersection_point);
            const bool drop =
                closing ? near_xy(p, sb->seg_end, JOIN_TOL) && near_xy(p, sa->seg_start, JOIN_TOL)
                        : near_xy(p, sa->seg_end, JOIN_TOL) && near_xy(p, sb->seg_start, JOIN_TOL);
            if (drop) {
                segchain_remove(&seg(a)->chain_a, r);
                segment_node_free(r);
            }
        }
        r = next;
    }
    return records_linking(a, b);
}

} // namespace

int cc_seg_intersect(op_node* a, op_node* b, const cc_comp_mode& mode) {
    return cc_seg_intersect_as(a, b, mode, cc_crossing_search{});
}

int cc::cc_seg_intersect_as(op_node* a, op_node* b, const cc_comp_mode& mode,
                            const cc_crossing_search& how) {
    segment_record* sa = seg(a);
    segment_record* sb = seg(b);
    if (boxes_apart(sa, sb, mode.round_off)) return 0;
    tg_pnt cand[2];
    const int n = candidates(sa, sb, cand, mode, how);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!accept_candidate(sa, sb, cand[i], mode)) continue;
        const double p[2] = {cand[i].x, cand[i].y};
        op_node* r = new_record(a, p, b);
        if (!r) return 0;
        segchain_append(&sa->chain_a, r);
        ++count;
    }
    if (count > 0) count = drop_joint_crossings(a, b, count);
    return count;
}

// Cutter radius compensation: crossings of compensated segments and the loops
// they close. Where the tool is larger than a feature of the part, offset
// copies cross; the part of the path between the crossings would cut into
// the part, so it is taken out of the path and kept beside it for graphing.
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
double end_tolerance(const cc_comp_mode& mode, const cc_crossing_search& how) {
    return mode.closed_contour && !how.joining_corner ? mode.round_off : 1e-7;
}

bool near_xy(const tg_pnt& p, const double v[SEG_AXES], double tol) {
    return std::fabs(p.x - v[0]) <= tol && std::fabs(p.y - v[1]) <= tol;
}

bool changes_z(const segment_record* s) {
    return parmne(s->seg_start[2], s->seg_end[2]);
}

// Whether the heights two copies run through lie more than `tol` apart.
bool heights_apart(const segment_record* a, const segment_record* b, double tol) {
    const double a0 = std::fmin(a->seg_start[2], a->seg_end[2]), a1 = std::fmax(a->seg_start[2], a->seg_end[2]);
    const double b0 = std::fmin(b->seg_start[2], b->seg_end[2]), b1 = std::fmax(b->seg_start[2], b->seg_end[2]);
    return a0 > b1 + tol || b0 > a1 + tol;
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
                      const cc_comp_mode& mode, const cc_crossing_search& how) {
    const double tol = end_tolerance(mode, how);
    const bool end_of_1 = near_xy(p, s1->seg_start, tol) || near_xy(p, s1->seg_end, tol);
    const bool end_of_2 = near_xy(p, s2->seg_start, tol) || near_xy(p, s2->seg_end, tol);
    if (end_of_1 && end_of_2 && !how.far_copies) return false;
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

// The library takes two lines for parallel when the cross product of their
// direction vectors is within the round-off, whatever their length: the
// short pieces of a finely divided contour meet at small angles below that.
// Their crossing, when their directions differ by more than a hair and it
// lies within both, is found here.
bool short_lines_cross(const tg_ls& s1, const tg_ls& s2, tg_pnt* p) {
    const tg_pnt a = {s1.end.x - s1.start.x, s1.end.y - s1.start.y};
    const tg_pnt b = {s2.end.x - s2.start.x, s2.end.y - s2.start.y};
    const tg_pnt w = {s2.start.x - s1.start.x, s2.start.y - s1.start.y};
    const double det = b.x * a.y - b.y * a.x;
    if (std::fabs(det) <= 1e-9 * std::hypot(a.x, a.y) * std::hypot(b.x, b.y)) return false;
    const double u = (b.x * w.y - b.y * w.x) / det;
    const double v = (a.x * w.y - a.y * w.x) / det;
    const double t = georoundoff;
    if (u < -t || u > 1.0 + t || v < -t || v > 1.0 + t) return false;
    p->x = s1.start.x + u * a.x;
    p->y = s1.start.y + u * a.y;
    return true;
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
        if (status == 1 && mode.closed_contour && short_lines_cross(la, lb, &out[0])) return 1;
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
            if (std::fabs(d - arc->seg_radius) > end_tolerance(mode, how) ||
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
    // Copies apart from each other along the path whose circles lie outside
    // each other, however near (round a notch or a neck a hair wider than
    // the tool), do not cross: the tool fits in between, and taking the part
    // between them out as a loop would leave its walls uncut.
    if (how.far_copies && std::hypot(ca.cx - cb.cx, ca.cy - cb.cy) >= ca.r + cb.r) return 0;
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

void copy_reshaped(op_node* copy);

// Splits X's copy at P (X, Y): X's copy ends there and a new node after X
// (data and copy data of X) carries the rest, its other axes starting where
// X ends. Null when out of memory.
op_node* split_node_at(op_node* x, const double p[2], double round_off) {
    op_node* n1 = node_like(x);
    if (!n1) return nullptr;
    if (!segment_make_comp_copy(n1)) {
        segment_node_free(n1);
        return nullptr;
    }
    segment_record* xc = seg(copy_of(x));
    segment_record* nc = seg(copy_of(n1));
    segment_copy_data(copy_of(n1), xc);
    nc->seg_plane = xc->seg_plane;
    for (int i = 2; i < SEG_AXES; ++i)
        nc->seg_start[i] = seg(x)->seg_end[i];
    nc->seg_start[0] = p[0];
    nc->seg_start[1] = p[1];
    xc->seg_end[0] = p[0];
    xc->seg_end[1] = p[1];
    if (is_arc(xc)) collapse_closed_arc(xc, round_off);
    if (is_arc(nc)) collapse_closed_arc(nc, round_off);
    copy_reshaped(copy_of(x));
    copy_reshaped(copy_of(n1));
    segchain_insert_after(n1, x);
    return n1;
}

struct xy {
    double x, y;
};

bool same_xy(const xy& a, const xy& b) {
    return parmeq(a.x, b.x) && parmeq(a.y, b.y);
}

bool in_box(const xy& p, const box2& b) {
    return parmge(p.x, b.xmin) && parmle(p.x, b.xmax) && parmge(p.y, b.ymin) && parmle(p.y, b.ymax);
}

bool box_contains(const box2& outer, const box2& inner) {
    return parmle(outer.xmin, inner.xmin) && parmle(outer.ymin, inner.ymin) &&
           parmge(outer.xmax, inner.xmax) && parmge(outer.ymax, inner.ymax);
}

bool boxes_overlap(const box2& a, const box2& b) {
    auto probe = [](const box2& from, const box2& into) {
        const double mx = 0.5 * (from.xmin + from.xmax), my = 0.5 * (from.ymin + from.ymax);
        const xy pts[8] = {{from.xmin, from.ymin}, {from.xmax, from.ymin}, {from.xmin, from.ymax},
                           {from.xmax, from.ymax}, {mx, from.ymin},        {mx, from.ymax},
                           {from.xmin, my},        {from.xmax, my}};
        for (const xy& p : pts)
            if (in_box(p, into)) return true;
        return false;
    };
    return probe(a, b) || probe(b, a);
}

box2 box_of_ends(const segment_record* c1, const segment_record* c2) {
    return {std::fmin(std::fmin(c1->seg_start[0], c1->seg_end[0]),
                      std::fmin(c2->seg_start[0], c2->seg_end[0])),
            std::fmin(std::fmin(c1->seg_start[1], c1->seg_end[1]),
                      std::fmin(c2->seg_start[1], c2->seg_end[1])),
            std::fmax(std::fmax(c1->seg_start[0], c1->seg_end[0]),
                      std::fmax(c2->seg_start[0], c2->seg_end[0])),
            std::fmax(std::fmax(c1->seg_start[1], c1->seg_end[1]),
                      std::fmax(c2->seg_start[1], c2->seg_end[1]))};
}

xy start_of(const op_node* n) {
    return {seg(copy_of(n))->seg_start[0], seg(copy_of(n))->seg_start[1]};
}
xy end_of(const op_node* n) {
    return {seg(copy_of(n))->seg_end[0], seg(copy_of(n))->seg_end[1]};
}

bool solid_copy(const op_node* n) {
    return copy_of(n) && !segment_is_null(seg(copy_of(n)));
}

// The points within the tolerance of each point, found through a grid of
// cells as wide as the tolerance, so that long contours are searched in
// linear time: for point i, how many points j > i (not the last point) lie
// within the tolerance.
std::vector<int> later_neighbours(const std::vector<xy>& pts) {
    const double cell = std::max(georoundoff, 1e-12) * 2.0;
    auto cell_of = [cell](double v) { return static_cast<long long>(std::floor(v / cell)); };
    auto key = [](long long ix, long long iy) {
        return static_cast<unsigned long long>(ix) * 0x9E3779B97F4A7C15ull ^
               static_cast<unsigned long long>(iy);
    };
    std::unordered_map<unsigned long long, std::vector<size_t>> cells;
    cells.reserve(pts.size() * 2);
    for (size_t i = 0; i < pts.size(); ++i) cells[key(cell_of(pts[i].x), cell_of(pts[i].y))].push_back(i);
    std::vector<int> counts(pts.size(), 0);
    const size_t count = pts.size();
    for (size_t i = 0; i < count; ++i) {
        const long long ix = cell_of(pts[i].x), iy = cell_of(pts[i].y);
        std::vector<size_t> seen;
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy) {
                const auto it = cells.find(key(ix + dx, iy + dy));
                if (it == cells.end()) continue;
                for (size_t j : it->second)
                    if (j > i && j + 1 < count && same_xy(pts[i], pts[j])) seen.push_back(j);
            }
        // Cells sharing a key are visited twice; count each point once.
        std::sort(seen.begin(), seen.end());
        counts[i] = static_cast<int>(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
    return counts;
}

// The points where the copies from the node on touch themselves: each start
// or end point, but the last two, that two later points (not the very last)
// coincide with, in chain order, without repeats, at most MAX_PINCH_POINTS.
std::vector<xy> pinch_points(const op_node* node) {
    std::vector<xy> pts;
    for (const op_node* n = node; n; n = n->next) {
        if (!solid_copy(n)) continue;
        pts.push_back(start_of(n));
        pts.push_back(end_of(n));
    }
    std::vector<xy> pinches;
    const size_t count = pts.size();
    const std::vector<int> same_later = later_neighbours(pts);
    for (size_t i = 0; i + 2 < count && pinches.size() < MAX_PINCH_POINTS; ++i) {
        if (same_later[i] < 2) continue;
        if (!pinches.empty() && same_xy(pinches.back(), pts[i])) continue;
        pinches.push_back(pts[i]);
    }
    return pinches;
}

// The direction in which a segment leaves its start or reaches its end: a
// line's own direction, an arc's tangent there. An arc's chord can point far
// from the way the path runs at its ends, to the other side of a
// neighbouring copy, and make a crossing look like a touch.
xy direction_of(const segment_record* c, bool at_end) {
    if (acts_as_line(c)) return {c->seg_end[0] - c->seg_start[0], c->seg_end[1] - c->seg_start[1]};
    const double* q = at_end ? c->seg_end : c->seg_start;
    const double rx = q[0] - c->seg_center[0], ry = q[1] - c->seg_center[1];
    return c->seg_kind == 3 ? xy{-ry, rx} : xy{ry, -rx};
}
// The same of the node's copy.
xy direction_at(const op_node* n, bool at_end) {
    return direction_of(seg(copy_of(n)), at_end);
}

// A closed contour whose offset touches itself at a point splits there into
// two contours; the part that closes on itself becomes the node's cut_loop.
void split_at_pinch_point(op_node* node, const cc_comp_mode& mode) {
    if (!mode.pinch_search) return;
    const std::vector<xy> pinches = pinch_points(node);
    for (const xy& p : pinches) {
        op_node *s1 = nullptr, *s2 = nullptr, *e1 = nullptr, *e2 = nullptr;
        for (op_node* n = node; n; n = n->next) {
            if (!solid_copy(n)) continue;
            if (same_xy(start_of(n), p)) (s1 ? s2 : s1) = n;
            if (same_xy(end_of(n), p)) (e1 ? e2 : e1) = n;
        }
        if (!s1 || !s2 || !e1 || !e2) return;
        const box2 b1 = box_of_ends(seg(copy_of(s1)), seg(copy_of(e1)));
        const box2 b2 = box_of_ends(seg(copy_of(s2)), seg(copy_of(e2)));
        if (box_contains(b1, b2) || box_contains(b2, b1)) return;
        if (!boxes_overlap(b1, b2)) continue;
        const xy d2 = direction_at(s2, false);
        const xy v{-d2.y, d2.x};
        const xy d1 = direction_at(s1, false), de = direction_at(e2, true);
        const float a = static_cast<float>(d1.x * v.x + d1.y * v.y);
        const float b = static_cast<float>(de.x * v.x + de.y * v.y);
        if ((a > 0 && b > 0) || (a < 0 && b < 0)) continue;
        // The contour passes the point as e1 s1 ... e2 s2; the node itself
        // stays on the contour that goes on. Anything else is left whole.
        const bool in_order = e1->next == s1 && e2->next == s2 && segchain_contains(s1, e2) &&
                              segchain_contains(node, e1);
        if (!in_order) return;
        e1->next = s2;
        s2->prev = e1;
        s1->prev = nullptr;
        e2->next = nullptr;
        segchain_append(&seg(node)->cut_loop, s1);
        return;
    }
}

// How the crossed segment meets the start of the node: the programmed path
// comes back to where the node starts at the end of the crossed segment
// (CLOSED_BY), or has come back there when it starts (CLOSED_BEFORE, the
// lead-out of a closed contour). Either way the copies cross where a closed
// contour closes, whatever its orientation and wherever it is entered: all
// between is the contour itself, never a loop to cut out.
enum closure_kind { NOT_CLOSED, CLOSED_BY, CLOSED_BEFORE };

bool compensating(const op_node* n) {
    return seg(n)->comp_mode == 41 || seg(n)->comp_mode == 42;
}

closure_kind closes_contour(const op_node* node, const op_node* record, const cc_comp_mode& mode) {
    if (mode.closed_contour) return NOT_CLOSED;
    const op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    if (!b || b == node) return NOT_CLOSED;
    const tg_pnt start = position_xy(seg(node)->seg_start);
    if (near_xy(start, seg(b)->seg_end, JOIN_TOL)) return CLOSED_BY;
    if (near_xy(start, seg(b)->seg_start, JOIN_TOL)) return CLOSED_BEFORE;
    // The contour closes where the node ends (the node a tangent arc that
    // brought the tool onto it): their copies meet at their ends.
    if (near_xy(position_xy(seg(node)->seg_end), seg(b)->seg_end, JOIN_TOL) && b != node->next)
        return CLOSED_BEFORE;
    // A lead-out that runs on along the first elements of the contour it
    // leaves (past the first corner) crosses the copies of the elements
    // after the first: it starts where an earlier compensated element of
    // the contour starts.
    if (compensating(b) || !compensating(node)) return NOT_CLOSED;
    // A lead-out that starts where the node ends (a tangent arc that brought
    // the tool onto the contour ends where the contour closes) leaves the
    // contour there: crossing the lead-in on its way out closes no loop.
    if (near_xy(position_xy(seg(node)->seg_end), seg(b)->seg_start, JOIN_TOL)) return CLOSED_BEFORE;
    const op_node* a = node->prev;
    for (; a && compensating(a); a = a->prev) {
        if (a == b) return NOT_CLOSED;
        if (near_xy(position_xy(seg(a)->seg_start), seg(b)->seg_start, JOIN_TOL)) return CLOSED_BEFORE;
    }
    return NOT_CLOSED;
}

bool same_point_xy(const double a[SEG_AXES], const double b[SEG_AXES]) {
    return std::fabs(a[0] - b[0]) <= JOIN_TOL && std::fabs(a[1] - b[1]) <= JOIN_TOL;
}

// Moves an end of a neighbouring copy that met the trimmed copy at `was` to
// P: empty copies in between move whole, a line's end moves; an arc stays.
void follow_to(op_node* n, bool backwards, const double was[SEG_AXES], const double p[2]) {
    for (; n && copy_of(n); n = backwards ? n->prev : n->next) {
        segment_record* c = seg(copy_of(n));
        double* end = backwards ? c->seg_end : c->seg_start;
        if (!same_point_xy(end, was)) return;
        const bool empty = segment_is_null(c);
        if (empty) {
            c->seg_start[0] = c->seg_end[0] = p[0];
            c->seg_start[1] = c->seg_end[1] = p[1];
        } else if (!is_arc(c)) {
            end[0] = p[0];
            end[1] = p[1];
        }
        copy_reshaped(copy_of(n));
        if (!empty) return;
    }
}

// Whether an end of a copy may move to P: some copy meets it there, so the
// path stays joined.
bool has_neighbour_copy(const op_node* n) {
    return n && copy_of(n);
}

// Where a closed contour closes, the copies of its first and last segments
// cross (an inside corner, or the two halves of a side the contour was
// entered on): the first copy starts and the last ends at the crossing, and
// the lead-in and lead-out meet them there. The parts beyond the crossing
// would cut into the walls. The crossing lies on both copies, so an arc's
// copy keeps its circle and only gets shorter.
void trim_at_closure(op_node* a, op_node* record, double round_off) {
    op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    const double p[2] = {seg(record)->intersection_point[0], seg(record)->intersection_point[1]};
    segment_record* ac = seg(copy_of(a));
    segment_record* bc = seg(copy_of(b));
    if (has_neighbour_copy(a->prev)) {
        double was[SEG_AXES];
        std::copy(ac->seg_start, ac->seg_start + SEG_AXES, was);
        ac->seg_start[0] = p[0];
        ac->seg_start[1] = p[1];
        if (is_arc(ac)) collapse_closed_arc(ac, round_off);
        copy_reshaped(copy_of(a));
        follow_to(a->prev, true, was, p);
    }
    if (has_neighbour_copy(b->next)) {
        double was[SEG_AXES];
        std::copy(bc->seg_end, bc->seg_end + SEG_AXES, was);
        bc->seg_end[0] = p[0];
        bc->seg_end[1] = p[1];
        if (is_arc(bc)) collapse_closed_arc(bc, round_off);
        copy_reshaped(copy_of(b));
        follow_to(b->next, false, was, p);
    }
}

// The length in the plane of a piece from `st` to `en` along it.
double piece_length(const segment_record* s, tg_pnt st, tg_pnt en) {
    if (acts_as_line(s)) return std::hypot(en.x - st.x, en.y - st.y);
    return s->seg_radius * (pnteq(&st, &en) ? TWO_PI : segment_sweep(s, &st, &en));
}

// Whether the tool, standing at the offset of a contour's first element's
// start (where the lead-in brings it), keeps its radius from the wall of b
// within the tolerance. Inside a concave corner's reach it does not, and the
// run is refused naming the wall the lead-in would cut.
bool entry_clears(const op_node* first, const op_node* b, double tol) {
    const segment_record* s = seg(first);
    const double r = std::fabs(s->comp_radius);
    const bool left = tool_on_left(s);
    double ux, uy; // unit vector from the start toward the tool
    if (acts_as_line(s)) {
        const double dx = s->seg_end[0] - s->seg_start[0], dy = s->seg_end[1] - s->seg_start[1];
        const double len = std::hypot(dx, dy);
        if (len <= 0.0) return false;
        ux = (left ? -dy : dy) / len;
        uy = (left ? dx : -dx) / len;
    } else {
        const double rx = s->seg_start[0] - s->seg_center[0], ry = s->seg_start[1] - s->seg_center[1];
        const double len = std::hypot(rx, ry);
        if (len <= 0.0) return false;
        // The centre lies left of a counterclockwise arc.
        const double away = (s->seg_kind == 3) == left ? -1.0 : 1.0;
        ux = away * rx / len;
        uy = away * ry / len;
    }
    tg_path_piece at{};
    at.start = at.end = {s->seg_start[0] + r * ux, s->seg_start[1] + r * uy};
    const tg_path_piece wall = path_piece_of(seg(b));
    return tg_path_wall_distance(&at, 1, &wall, 1, nullptr) >= std::fabs(seg(b)->comp_radius) - tol;
}

// A copy of a closed contour that crosses the copy of a later element, not
// its last (but for a corner's arc at a notch or a tooth narrower than the
// tool that the contour was entered at), where the contour's end and its
// start (the place it was entered, in a channel narrower than the tool, or
// just past walls that lie in the closing corner's reach) are the shorter
// way round from one to the other: that way is the loop, and the copies
// between the two are the contour the tool cuts. Sets the contour's first
// and last elements. Only where the lead-in and the lead-out are lines,
// whose ends can follow the crossing.
bool wraps_closed_contour(op_node* node, const op_node* record, op_node** first, op_node** last,
                          const cc_comp_mode& mode) {
    if (mode.closed_contour || !compensating(node)) return false;
    op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    if (!b || b == node || !compensating(b) || !copy_of(node) || !copy_of(b)) return false;
    // Whether the node starts the contour and b ends it (or comes just
    // before its last element) is read from their neighbours; the run is
    // walked to its ends only for a crossing that may close it (walking it
    // for each crossing would take time in the square of its length).
    const bool node_first = !(node->prev && compensating(node->prev) && !seg(node->prev)->lead_in_line);
    const bool b_last = !(b->next && compensating(b->next));
    const bool b_before_last = !b_last && !(b->next->next && compensating(b->next->next));
    // The arc filling the corner before the last wall (the notch entered at
    // its bottom corner) closes the contour as the last copy does.
    const bool at_last = b_last || (b_before_last && copy_of(b) && is_arc(seg(copy_of(b))) &&
                                    near_xy(position_xy(seg(b)->seg_start), seg(b)->seg_end, JOIN_TOL));
    const bool line_at_closure = !node_first && b_last && !is_arc(seg(node)) && !is_arc(seg(copy_of(node)));
    if (node_first) {
        // A crossing of the last copy is where the contour closes.
        if (b_last) return false;
        // The first copy crossing the copy of a wall before the last: the
        // walls after it (shorter than the tool's reach) lie in the closing
        // corner, unless the entry itself lies in that corner's reach.
        if (!entry_clears(node, b, mode.tolerance)) return false;
    } else if (!line_at_closure && !is_arc(seg(node)) && !(at_last && is_arc(seg(copy_of(node))))) {
        // Only the copy of an arc that comes back round past the entry, or
        // of a corner's arc that crosses the last copy or the corner's arc
        // before it (a notch or a tooth narrower than the tool at the
        // entry): a line's copy crossing near the entry is a concave
        // corner's reach.
        return false;
    }
    // The loop is the shorter way round: measured along the copies, from
    // the crossing on the node's copy to the crossing on b's, and the rest
    // of the way round, walked out from both crossings only as far as it
    // stays shorter (a crossing near its neighbour needs no walk of the run).
    const segment_record* nc = seg(copy_of(node));
    const segment_record* bc = seg(copy_of(b));
    const tg_pnt x = position_xy(seg(record)->intersection_point);
    auto whole = [](const segment_record* c) {
        return segment_is_null(c) ? 0.0 : piece_length(c, position_xy(c->seg_start), position_xy(c->seg_end));
    };
    // The crossing lies on both copies within the round-off: a hair past an
    // end of an arc's copy, the way to it would measure nearly a whole turn
    // round the arc's circle, and that end is taken instead.
    auto part = [&](const segment_record* c, tg_pnt from, tg_pnt to, bool from_x) {
        const double d = pnteq(&from, &to) ? 0.0 : piece_length(c, from, to);
        const double all_of = whole(c);
        if (d <= all_of) return d;
        const tg_pnt st = position_xy(c->seg_start), en = position_xy(c->seg_end);
        const bool nearer_end = std::hypot(x.x - en.x, x.y - en.y) < std::hypot(x.x - st.x, x.y - st.y);
        return nearer_end == from_x ? 0.0 : all_of;
    };
    const double node_on = part(nc, x, position_xy(nc->seg_end), true);
    const double b_on = part(bc, position_xy(bc->seg_start), x, false);
    double between = node_on + b_on;
    op_node* n = node->next;
    for (; n && n != b; n = n->next)
        if (copy_of(n)) between += whole(seg(copy_of(n)));
    if (!n) return false;
    double rest = (whole(nc) - node_on) + (whole(bc) - b_on);
    if (rest >= between) return false;
    op_node* l = b;
    while (l->next && compensating(l->next)) {
        l = l->next;
        if (copy_of(l)) rest += whole(seg(copy_of(l)));
        if (rest >= between) return false;
    }
    op_node* f = node;
    while (f->prev && compensating(f->prev) && !seg(f->prev)->lead_in_line) {
        f = f->prev;
        if (copy_of(f)) rest += whole(seg(copy_of(f)));
        if (rest >= between) return false;
    }
    if (line_at_closure) {
        // A line's copy crossing the last copy where the contour closes at a
        // corner: the walls before it (shorter than the tool's reach) lie in
        // the closing corner. An entry in the middle of a side within a
        // corner's reach stays refused: the entry stays where it is written.
        const xy d0 = direction_of(seg(l), true), d1 = direction_of(seg(f), false);
        const double turn = std::atan2(d0.x * d1.y - d0.y * d1.x, d0.x * d1.x + d0.y * d1.y);
        if (std::fabs(turn) <= ONE_DEGREE) return false;
    }
    const op_node* in = f->prev;
    const op_node* out = l->next;
    if (!in || !out || !copy_of(in) || !copy_of(out) || !seg(in)->lead_in_line) return false;
    if (!acts_as_line(seg(copy_of(in))) || !acts_as_line(seg(copy_of(out)))) return false;
    if (!near_xy(position_xy(seg(f)->seg_start), seg(l)->seg_end, JOIN_TOL)) return false;
    *first = f;
    *last = l;
    return true;
}

// Cuts the loop round a closed contour's start out: the copies from its
// first element to the node and from the crossed one to its last become
// points at the crossing, where the lead-in now ends and the lead-out starts.
void trim_around_closure(op_node* node, op_node* record, op_node* first, op_node* last, double round_off) {
    op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    const double p[2] = {seg(record)->intersection_point[0], seg(record)->intersection_point[1]};
    auto to_point = [&](op_node* n) {
        segment_record* c = seg(copy_of(n));
        c->seg_start[0] = c->seg_end[0] = p[0];
        c->seg_start[1] = c->seg_end[1] = p[1];
        c->seg_kind = 1;
        c->seg_start[2] = c->seg_end[2];
        copy_reshaped(copy_of(n));
    };
    for (op_node* n = first; n != node; n = n->next)
        if (copy_of(n)) to_point(n);
    for (op_node* n = b->next; n && n != last->next; n = n->next)
        if (copy_of(n)) to_point(n);
    segment_record* in = seg(copy_of(first->prev));
    in->seg_end[0] = p[0];
    in->seg_end[1] = p[1];
    copy_reshaped(copy_of(first->prev));
    segment_record* out = seg(copy_of(last->next));
    out->seg_start[0] = p[0];
    out->seg_start[1] = p[1];
    copy_reshaped(copy_of(last->next));
    segment_record* ac = seg(copy_of(node));
    ac->seg_start[0] = p[0];
    ac->seg_start[1] = p[1];
    if (is_arc(ac)) collapse_closed_arc(ac, round_off);
    copy_reshaped(copy_of(node));
    segment_record* bc = seg(copy_of(b));
    bc->seg_end[0] = p[0];
    bc->seg_end[1] = p[1];
    if (is_arc(bc)) collapse_closed_arc(bc, round_off);
    copy_reshaped(copy_of(b));
}

// A copy's shape changed: its extents are taken again.
void copy_reshaped(op_node* copy) {
    cc_seg_extents(copy);
}

} // namespace

bool cc_touches_itself(const op_node* node) {
    return !pinch_points(node).empty();
}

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
        if (!accept_candidate(sa, sb, cand[i], mode, how)) continue;
        const double p[2] = {cand[i].x, cand[i].y};
        op_node* r = new_record(a, p, b);
        if (!r) return 0;
        segchain_append(&sa->chain_a, r);
        ++count;
    }
    if (count > 0 && !mode.closed_contour) count = drop_joint_crossings(a, b, count);
    return count;
}

namespace {

// A copy of no length in the plane (a plunge, a point between pieces).
bool zero_piece(const op_node* copy) {
    const segment_record* c = seg(copy);
    return acts_as_line(c) && near_xy(position_xy(c->seg_start), c->seg_end, 1e-9);
}

// cc_intersect_following.
int intersect_following(op_node* node, op_node* from, const cc_comp_mode& mode) {
    op_node* c = copy_of(node);
    if (!c) return 0;
    free_records(c);
    segment_record* cs = seg(c);
    if (segment_is_null(cs)) {
        if (node->next) {
            cs->seg_start[0] = cs->seg_end[0];
            cs->seg_start[1] = cs->seg_end[1];
        }
        return 0;
    }
    const segment_record* sn = seg(node);
    int total = 0;
    // Heights within the cutting tolerance (five round-offs: 0.0005 in,
    // 0.0127 mm) are one height.
    const double z_tolerance = 5.0 * mode.round_off;
    auto meet = [&](op_node* f) {
        const segment_record* sf = seg(f);
        if (!sn->check_flag && !sf->check_flag) return;
        if (sn->lead_in_line || sf->lead_in_line || sn->starts_at_tool || sf->starts_at_tool) return;
        if (!sf->comp_seg) return;
        // Copies at heights apart (laps at two depths, the turns of a ramp)
        // pass over each other: the tool does not come back to the same
        // point there, and no loop closes.
        if (!mode.closed_contour && heights_apart(seg(c), seg(sf->comp_seg), z_tolerance)) return;
        // Copies of neighbouring segments meet at their joint; any other
        // copies that meet there cross.
        const bool neighbours = f == node->next || f == node->prev || (!f->next && !node->prev);
        cc_crossing_search how;
        how.far_copies =
            !mode.closed_contour && !neighbours && !zero_piece(c) && !zero_piece(sf->comp_seg);
        total += cc_seg_intersect_as(c, sf->comp_seg, mode, how);
    };
    for (op_node* f = from ? from : node->next; f && f->u.segment; f = f->next)
        meet(f);
    return total;
}

int remove_loops(op_node* node, const cc_comp_mode& mode);

} // namespace

int cc_intersect_following(op_node* node, op_node* from, const cc_comp_mode& mode) {
    return intersect_following(node, from, mode);
}

op_node* cc_nearest_intersection(op_node* node) {
    op_node* c = copy_of(node);
    if (!c) return nullptr;
    const segment_record* cs = seg(c);
    op_node* best = nullptr;
    double best_d = 1e100;
    for (op_node* r = cs->chain_a; r; r = r->next) {
        const double dx = seg(r)->intersection_point[0] - cs->seg_start[0];
        const double dy = seg(r)->intersection_point[1] - cs->seg_start[1];
        const double d = dx * dx + dy * dy;
        if (d < best_d) {
            best_d = d;
            best = r;
        }
    }
    return best;
}

namespace {

// Whether the tool passes between two programmed pieces within the
// clearance tolerance: they lie at least the tool's width apart, less half
// the tolerance. Their copies then cross only where a neck is as wide as
// the tool (or touch within the round-off); the path through it keeps the
// radius within the tolerance, where cutting it out as a loop would leave
// everything beyond the neck uncut.
bool passes_between(const op_node* a, const op_node* b, double tol) {
    const tg_path_piece pa = path_piece_of(seg(a)), pb = path_piece_of(seg(b));
    const double width = std::fabs(seg(a)->comp_radius) + std::fabs(seg(b)->comp_radius);
    return tg_path_wall_distance(&pa, 1, &pb, 1, nullptr) >= width - tol / 2.0;
}

} // namespace

op_node* cc_choose_crossing(op_node* node, const cc_comp_mode& mode) {
    op_node* p = cc_nearest_intersection(node);
    if (mode.closed_contour) return p;
    op_node* c = copy_of(node);
    while (p) {
        // The programmed segments whose copies cross: when they cross each
        // other too, the crossing is the shape's own. (Measured between the
        // ends of the whole chain, a run held whole would take a lead-in and
        // a lead-out along one line for such a crossing, and cut no loop.)
        op_node* a = node;
        op_node* b = seg(seg(p)->link_node)->un_comp_seg;
        if (!b) return nullptr;
        if (a == b) return nullptr;
        const bool no_radius = parmzero(seg(a)->comp_radius) && parmzero(seg(b)->comp_radius);
        const bool programmed_cross = !no_radius && cc_seg_intersect(a, b, mode) > 0;
        free_records(a);
        if (!no_radius && !programmed_cross && !passes_between(a, b, mode.tolerance)) return p;
        // The programmed path crosses itself here, or the tool passes
        // between the two: the crossing is the shape's own, not a loop of
        // the offset. Set it aside.
        free_records(node);
        op_node* kept = new_record(node, seg(p)->intersection_point, seg(p)->link_node);
        if (!kept) return nullptr;
        segchain_append(&seg(node)->chain_b, kept);
        segchain_remove(&seg(c)->chain_a, p);
        segment_node_free(p);
        p = cc_nearest_intersection(node);
    }
    return nullptr;
}

namespace {

// cc_split_at_intersection.
int split_at_intersection(op_node* a, op_node* record, bool attach, double round_off) {
    op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    const double p[2] = {seg(record)->intersection_point[0], seg(record)->intersection_point[1]};
    op_node* n1 = split_node_at(a, p, round_off);
    if (!n1) return STATUS_NO_MEMORY;
    a->next = nullptr;
    n1->prev = nullptr;
    segment_record* ac = seg(copy_of(a));
    if (near_xy(tg_pnt{p[0], p[1]}, ac->seg_start, JOIN_TOL)) {
        // The loop starts where a's copy starts: a's copy only changes height.
        ac->seg_kind = 1;
        ac->seg_end[0] = ac->seg_start[0];
        ac->seg_end[1] = ac->seg_start[1];
        ac->seg_end[2] = seg(b)->seg_start[2];
        ac->z_only_move = 1;
        seg(a)->z_only_move = 1;
    }
    op_node* n2 = split_node_at(b, p, round_off);
    if (!n2) return STATUS_NO_MEMORY;
    b->next = nullptr;
    a->next = n2;
    n2->prev = a;
    if (attach) {
        segchain_append(&seg(a)->cut_loop, n1);
    } else {
        b->next = n1;
        n1->prev = b;
    }
    return 0;
}

} // namespace

int cc_split_at_intersection(op_node* a, op_node* record, bool attach, const cc_comp_mode& mode) {
    return split_at_intersection(a, record, attach, mode.round_off);
}

namespace {

// A tangent arc that brings the tool onto a closed contour, wider than the
// concave place it joins, runs through the walls before that place, which
// the contour comes back along at its end: its copy crosses theirs. The arc's
// copy ends at the first such crossing, from where the tool goes straight to
// the contour's first copy; the walls it passed are cut at the contour's end.
bool is_lead_in_arc(const op_node* arc) {
    return arc->prev && seg(arc->prev)->lead_in_line && is_arc(seg(arc)) && !parmzero(seg(arc)->seg_radius) &&
           compensating(arc) && arc->next && copy_of(arc->next);
}

bool cuts_into_contour_end(op_node* arc, const op_node* record) {
    op_node* b = seg(seg(record)->link_node)->un_comp_seg;
    if (!b || b == arc->next || !compensating(b)) return false;
    // Copies that meet where the arc ends: the contour closes there.
    if (near_xy(position_xy(seg(record)->intersection_point), seg(copy_of(arc))->seg_end, JOIN_TOL)) return false;
    bool closes = false;
    for (const op_node* w = b; w && compensating(w) && !closes; w = w->next)
        closes = near_xy(position_xy(seg(w)->seg_end), seg(arc)->seg_end, JOIN_TOL);
    // Whether the arc itself crosses the wall or only its copy crosses the
    // copy of a wall in the closing corner's reach, the crossing is no loop:
    // cut out, it would take the whole contour with it.
    return closes;
}

// The crossing of a copy nearest its start with the copy of a compensated
// segment: the lead-out crossing a lead-in arc closes nothing. (An arc here
// spans at most three quarters of a turn, so nearer its start is nearer
// along it.)
op_node* first_contour_crossing(op_node* node) {
    const segment_record* cs = seg(copy_of(node));
    op_node* best = nullptr;
    double best_d = 1e100;
    for (op_node* r = cs->chain_a; r; r = r->next) {
        const op_node* b = seg(seg(r)->link_node)->un_comp_seg;
        if (!b || !compensating(b)) continue;
        const double d = xy_distance(seg(r)->intersection_point, cs->seg_start);
        if (d < best_d) best_d = d, best = r;
    }
    return best;
}

void trim_lead_in_arc(op_node* arc, op_node* record) {
    segment_record* c = seg(copy_of(arc));
    c->seg_end[0] = seg(record)->intersection_point[0];
    c->seg_end[1] = seg(record)->intersection_point[1];
    copy_reshaped(copy_of(arc));
    free_records(copy_of(arc));
}

// A corner arc filled round a concave corner, where the copies at the corner
// part without crossing: it swings through the walls that meet there (it
// turns against the way a convex corner's arc turns), so none of it may stay
// in the path. Only in a job's run: the clean-out's closed contours keep
// their own loop removal.
bool fills_concave_corner(const op_node* n, const cc_comp_mode& mode) {
    const segment_record* s = seg(n);
    if (mode.closed_contour || !n->prev || !copy_of(n) || !copy_of(n->prev) || !compensating(n) ||
        !parmzero(s->seg_radius))
        return false;
    if (!near_xy(position_xy(s->seg_start), s->seg_end, JOIN_TOL)) return false;
    const segment_record* c = seg(copy_of(n));
    if (!is_arc(c) || parmzero(c->seg_radius) || !near_xy(position_xy(c->seg_center), s->seg_start, JOIN_TOL))
        return false;
    const bool convex_cw = tool_on_left(s);
    return (c->seg_kind == 2) != convex_cw;
}

// A loop that starts on a concave corner's arc starts instead where the copy
// before the corner, carried on past its end along its line or circle (no
// farther than the corner arc is long), first meets a later copy: the copy
// before the corner ends there, the corner arc becomes a point there, and
// the crossing record names that point and copy. False when they do not
// meet so.
bool carry_on_to_crossing(op_node* corner, op_node* record, const cc_comp_mode& mode) {
    op_node* a = corner->prev;
    segment_record* ac = seg(copy_of(a));
    const segment_record* cc = seg(copy_of(corner));
    if (segment_is_null(ac) || changes_z(ac)) return false;
    const tg_pnt from = position_xy(ac->seg_end);
    const tg_pnt cs = position_xy(cc->seg_start), ce = position_xy(cc->seg_end);
    const double reach = cc->seg_radius * segment_sweep(cc, &cs, &ce);
    segment_record on = *ac;
    on.chain_a = nullptr;
    on.seg_start[0] = from.x;
    on.seg_start[1] = from.y;
    if (acts_as_line(ac)) {
        const double dx = ac->seg_end[0] - ac->seg_start[0], dy = ac->seg_end[1] - ac->seg_start[1];
        const double len = std::hypot(dx, dy);
        if (len <= 0.0) return false;
        on.seg_end[0] = from.x + dx / len * reach;
        on.seg_end[1] = from.y + dy / len * reach;
    } else {
        const double turn = std::min(reach / ac->seg_radius, PI);
        const tg_pnt to = segment_point_advanced(ac, &from, ac->seg_kind == 2 ? -turn : turn);
        on.seg_end[0] = to.x;
        on.seg_end[1] = to.y;
    }
    // The crossed copy, or a later one (the crossed segment's next part):
    // the first met along the way on.
    tg_pnt x{};
    op_node* met = nullptr;
    double best_d = 1e100;
    for (op_node* f = corner->next; f; f = f->next) {
        if (!solid_copy(f) || boxes_apart(&on, seg(copy_of(f)), mode.round_off)) continue;
        const segment_record* fc = seg(copy_of(f));
        if (changes_z(fc)) continue;
        tg_pnt cand[2];
        const int n = candidates(&on, fc, cand, mode, cc_crossing_search{});
        for (int i = 0; i < n; ++i) {
            if (!on_segment(&on, cand[i], mode.round_off) || !on_segment(fc, cand[i], mode.round_off)) continue;
            const double d = acts_as_line(&on) ? std::hypot(cand[i].x - from.x, cand[i].y - from.y)
                                               : segment_sweep(&on, &from, &cand[i]);
            if (d < best_d) best_d = d, x = cand[i], met = copy_of(f);
        }
    }
    if (!met) return false;
    seg(record)->link_node = met;
    ac->seg_end[0] = x.x;
    ac->seg_end[1] = x.y;
    copy_reshaped(copy_of(a));
    segment_record* c = seg(copy_of(corner));
    c->seg_kind = 1;
    c->seg_radius = 0.0;
    c->seg_start[0] = c->seg_end[0] = x.x;
    c->seg_start[1] = c->seg_end[1] = x.y;
    copy_reshaped(copy_of(corner));
    seg(record)->intersection_point[0] = x.x;
    seg(record)->intersection_point[1] = x.y;
    return true;
}

// cc_remove_loops on the walk of the chain, with its index when long.
int remove_loops(op_node* node, const cc_comp_mode& mode) {
    const int n = intersect_following(node, nullptr, mode);
    if (n > 0) {
        op_node* first_crossing = is_lead_in_arc(node) ? first_contour_crossing(node) : nullptr;
        if (first_crossing && cuts_into_contour_end(node, first_crossing)) {
            trim_lead_in_arc(node, first_crossing);
            seg(node)->check_flag = 0;
            return 0;
        }
        int status = 0;
        // The crossing where a contour closes is handled and passed over: a
        // loop that starts farther along the copy (a side shorter than the
        // tool's reach before a concave corner) is still cut out.
        while (op_node* crossing = cc_choose_crossing(node, mode)) {
            const closure_kind closure = closes_contour(node, crossing, mode);
            op_node *first = nullptr, *last = nullptr;
            if (closure == NOT_CLOSED &&
                wraps_closed_contour(node, crossing, &first, &last, mode)) {
                trim_around_closure(node, crossing, first, last, mode.round_off);
            } else if (closure == NOT_CLOSED) {
                if (fills_concave_corner(node, mode))
                    carry_on_to_crossing(node, crossing, mode);
                status = split_at_intersection(node, crossing, true, mode.round_off);
                break;
            }
            if (closure == CLOSED_BY) trim_at_closure(node, crossing, mode.round_off);
            segchain_remove(&seg(copy_of(node))->chain_a, crossing);
            segment_node_free(crossing);
        }
        if (copy_of(node)) free_records(copy_of(node));
        if (status) return status;
    } else if (mode.closed_contour) {
        split_at_pinch_point(node, mode);
    }
    seg(node)->check_flag = 0;
    return 0;
}

} // namespace

int cc_remove_loops(op_node* node, const cc_comp_mode& mode) {
    return remove_loops(node, mode);
}

#include "zph10/toolpath/cleanout_contour.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/geometry/path_crossing.h"
#include "zph10/geometry/region_offset.h"
#include "zph10/toolpath/floor_coverage.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/path_fitting.h"
#include "zph10/vantorix/operation_lists.h"

double cleanout_last_point[2] = {99999.0, 99999.0};

namespace {

constexpr double TWO_PI = 2.0 * M_PI;

// The island lists as they were at the last merge and the last link test:
// crossings with them force a retract between rings.
cleanout_contour_list merge_snapshot, link_snapshot;

segment_record* rec(const op_node* n) {
    return n->u.segment;
}
bool is_arc(const segment_record* s) {
    return s->seg_kind == 2 || s->seg_kind == 3;
}

// Angle of a point about the arc's centre.
double angle_of(const segment_record* s, double x, double y) {
    return std::atan2(y - s->seg_center[1], x - s->seg_center[0]);
}

// Sweep of an arc along its direction of travel, in (0, 2 pi]; a full turn
// when it ends where it starts.
double travel_sweep(const segment_record* s) {
    const double a0 = angle_of(s, s->seg_start[0], s->seg_start[1]);
    const double a1 = angle_of(s, s->seg_end[0], s->seg_end[1]);
    double sweep = s->seg_kind == 3 ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += TWO_PI;
    while (sweep > TWO_PI + 1e-12) sweep -= TWO_PI;
    if (std::hypot(s->seg_end[0] - s->seg_start[0], s->seg_end[1] - s->seg_start[1]) <
        vm_unit_roundoff() * 0.01)
        sweep = TWO_PI;
    return sweep;
}

double arc_radius(const segment_record* s) {
    return std::hypot(s->seg_start[0] - s->seg_center[0], s->seg_start[1] - s->seg_center[1]);
}

// The point a fraction t of the way along the segment.
void point_along(const segment_record* s, double t, double* x, double* y) {
    if (!is_arc(s)) {
        *x = s->seg_start[0] + t * (s->seg_end[0] - s->seg_start[0]);
        *y = s->seg_start[1] + t * (s->seg_end[1] - s->seg_start[1]);
        return;
    }
    const double a0 = angle_of(s, s->seg_start[0], s->seg_start[1]);
    const double a = a0 + (s->seg_kind == 3 ? 1.0 : -1.0) * travel_sweep(s) * t;
    const double r = arc_radius(s);
    *x = s->seg_center[0] + r * std::cos(a);
    *y = s->seg_center[1] + r * std::sin(a);
}

// Distance from a point to a segment's extent.
double distance_to(const segment_record* s, double x, double y) {
    const double sx = s->seg_start[0], sy = s->seg_start[1];
    const double ex = s->seg_end[0], ey = s->seg_end[1];
    if (is_arc(s)) {
        const double r = arc_radius(s);
        const double a0 = angle_of(s, sx, sy);
        const double a = angle_of(s, x, y);
        double along = s->seg_kind == 3 ? a - a0 : a0 - a;
        while (along < 0) along += TWO_PI;
        while (along >= TWO_PI) along -= TWO_PI;
        if (along <= travel_sweep(s))
            return std::fabs(std::hypot(x - s->seg_center[0], y - s->seg_center[1]) - r);
        return std::min(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey));
    }
    const double dx = ex - sx, dy = ey - sy;
    const double len2 = dx * dx + dy * dy;
    if (len2 <= 0.0) return std::hypot(x - sx, y - sy);
    const double t = ((x - sx) * dx + (y - sy) * dy) / len2;
    if (t < 0.0 || t > 1.0) return std::min(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey));
    return std::fabs((x - sx) * dy - (y - sy) * dx) / std::sqrt(len2);
}

void grow_box(const segment_record* s, double min[2], double max[2]) {
    auto take = [&](double x, double y) {
        min[0] = std::min(min[0], x), min[1] = std::min(min[1], y);
        max[0] = std::max(max[0], x), max[1] = std::max(max[1], y);
    };
    take(s->seg_start[0], s->seg_start[1]);
    take(s->seg_end[0], s->seg_end[1]);
    if (is_arc(s))
        for (int k = 1; k < 16; ++k) {
            double x, y;
            point_along(s, k / 16.0, &x, &y);
            take(x, y);
        }
    if (is_arc(s)) {
        // The quadrant points the arc passes give the exact box.
        const double r = arc_radius(s);
        const double a0 = angle_of(s, s->seg_start[0], s->seg_start[1]);
        const double sweep = travel_sweep(s);
        for (int q = 0; q < 4; ++q) {
            const double a = q * M_PI / 2.0;
            double along = s->seg_kind == 3 ? a - a0 : a0 - a;
            while (along < 0) along += TWO_PI;
            while (along >= TWO_PI) along -= TWO_PI;
            if (along <= sweep) take(s->seg_center[0] + r * std::cos(a), s->seg_center[1] + r * std::sin(a));
        }
    }
}

void relink(cleanout_contour* c) {
    if (!c->first) {
        c->last = nullptr;
        return;
    }
    c->first = segchain_first(c->first);
    c->last = segchain_last(c->first);
}

cleanout_contour* new_contour(op_node* chain) {
    cleanout_contour* c = new (std::nothrow) cleanout_contour{};
    if (!c) return nullptr;
    c->first = chain;
    c->link_flag = 1;
    relink(c);
    return c;
}

void append_contour(cleanout_contour_list* list, cleanout_contour* c) {
    c->prev = list->last;
    c->next = nullptr;
    if (list->last)
        list->last->next = c;
    else
        list->first = c;
    list->last = c;
    ++list->count;
}

void unlink_contour(cleanout_contour_list* list, cleanout_contour* c) {
    if (c->prev)
        c->prev->next = c->next;
    else
        list->first = c->next;
    if (c->next)
        c->next->prev = c->prev;
    else
        list->last = c->prev;
    c->next = c->prev = nullptr;
    --list->count;
}

void free_contour(cleanout_contour* c) {
    if (c->children) {
        cleanout_list_empty(c->children);
        delete c->children;
    }
    segchain_free(c->first);
    delete c;
}

// The clean-out's contours are compensated as closed contours; crossings of
// the leads and of the islands are sought as along an open chain. Either is
// built to the tolerances of the program posted, in its units, and starts
// with compensation off: nothing of a G-code program the control may have
// read decides a post.
cc_comp_mode comp_mode(bool closed_contour) {
    cc_comp_mode mode;
    mode.closed_contour = closed_contour;
    mode.tolerance = tg_build_tolerance(vtx_units_code());
    mode.round_off = vm_unit_roundoff();
    return mode;
}

// Runs cutter compensation with the caller's tolerance kept.
template <typename F> int with_comp(F f) {
    tg_tolerance_scope keep(georoundoff);
    return f();
}

void free_crossing_records(op_node* n) {
    op_node* c = rec(n)->comp_seg;
    if (!c) return;
    segchain_free(rec(c)->chain_a);
    rec(c)->chain_a = nullptr;
}

// Midpoint of the segment or of its compensated copy; false when that is
// null.
bool midpoint_of(const op_node* n, bool compensated, double* x, double* y) {
    const op_node* s = compensated ? rec(n)->comp_seg : n;
    if (!s || op_segment_is_null(s)) return false;
    cleanout_segment_midpoint(s, x, y);
    return true;
}

// The segment as a piece of a path.
tg_path_piece piece_of(const op_node* n) {
    const segment_record* s = rec(n);
    tg_path_piece p{};
    p.start = {s->seg_start[0], s->seg_start[1]};
    p.end = {s->seg_end[0], s->seg_end[1]};
    p.is_arc = is_arc(s);
    p.centre = {s->seg_center[0], s->seg_center[1]};
    p.ccw = s->seg_kind == 3;
    return p;
}

// Whether the lead passes through the segment anywhere but at its own ends
// (where it meets the contour).
bool lead_crosses(const op_node* lead, const op_node* segment) {
    tg_pnt at[2];
    const int n = tg_pieces_meet(piece_of(lead), piece_of(segment), at);
    const segment_record* l = rec(lead);
    const double tol = vm_unit_roundoff();
    for (int i = 0; i < n; ++i) {
        const bool at_start = std::hypot(at[i].x - l->seg_start[0], at[i].y - l->seg_start[1]) <= tol;
        const bool at_end = std::hypot(at[i].x - l->seg_end[0], at[i].y - l->seg_end[1]) <= tol;
        if (!at_start && !at_end) return true;
    }
    return false;
}

bool contour_crossed(op_node* lead, const cleanout_contour* k) {
    for (op_node* s = k->first; s; s = s->next)
        if (lead_crosses(lead, s)) return true;
    return false;
}

// A lead is unusable when it leaves the region between the contour and the
// other outlines or crosses any of them.
bool lead_unusable(op_node* lead, const cleanout_contour* k, const cleanout_contour_list* first,
                   bool island, const cleanout_contour_list* second) {
    if (contour_crossed(lead, k)) return true;
    double mx, my;
    cleanout_segment_midpoint(lead, &mx, &my);
    if (cleanout_point_in_polygon(mx, my, k) == island) return true;
    if (island && second)
        for (const cleanout_contour* o = second->first; o; o = o->next)
            if (o != k && contour_crossed(lead, o)) return true;
    if (first)
        for (const cleanout_contour* o = first->first; o; o = o->next) {
            if (o == k) continue;
            if (contour_crossed(lead, o)) return true;
            if (cleanout_point_in_polygon(mx, my, o) != island) return true;
        }
    return false;
}

bool make_leads(const op_node* s, op_node* in, op_node* out, double d) {
    const segment_record* r = rec(s);
    double mx, my;
    cleanout_segment_midpoint(s, &mx, &my);
    double tx, ty;
    if (is_arc(r)) {
        const double rx = mx - r->seg_center[0], ry = my - r->seg_center[1];
        if (r->seg_kind == 3)
            tx = -ry, ty = rx;
        else
            tx = ry, ty = -rx;
    } else {
        tx = r->seg_end[0] - mx, ty = r->seg_end[1] - my;
    }
    const double len = std::hypot(tx, ty);
    if (len <= 1e-12) return false;
    tx /= len, ty /= len;
    // To the side the tool is compensated to.
    double nx, ny;
    if (r->comp_mode == 42)
        nx = d * ty, ny = -d * tx;
    else
        nx = -d * ty, ny = d * tx;
    const double cx = mx + nx, cy = my + ny;
    for (op_node* lead : {in, out}) {
        segment_copy_data(lead, r);
        segment_record* l = rec(lead);
        l->seg_kind = r->comp_mode == 42 ? 2 : 3;
        l->seg_radius = d;
        l->seg_center[0] = cx, l->seg_center[1] = cy;
        l->comp_seg = nullptr;
    }
    segment_record* a = rec(in);
    a->seg_start[0] = cx - d * tx, a->seg_start[1] = cy - d * ty;
    a->seg_end[0] = mx, a->seg_end[1] = my;
    segment_record* b = rec(out);
    b->seg_start[0] = mx, b->seg_start[1] = my;
    b->seg_end[0] = cx + d * tx, b->seg_end[1] = cy + d * ty;
    return true;
}

} // namespace

// ---- lists -------------------------------------------------------------------

void cleanout_list_init(cleanout_contour_list* list) {
    *list = cleanout_contour_list{};
    cleanout_last_point[0] = cleanout_last_point[1] = 99999.0;
}

cleanout_contour* cleanout_list_add(cleanout_contour_list* list, op_node* chain) {
    if (!chain) return nullptr;
    cleanout_contour* c = new_contour(chain);
    if (c) append_contour(list, c);
    return c;
}

void cleanout_list_remove(cleanout_contour_list* list, cleanout_contour* contour) {
    unlink_contour(list, contour);
    free_contour(contour);
}

void cleanout_list_empty(cleanout_contour_list* list) {
    while (list->first) cleanout_list_remove(list, list->first);
    list->count = 0;
}

int cleanout_list_copy(cleanout_contour_list* destination, const cleanout_contour_list* source) {
    cleanout_list_empty(destination);
    for (const cleanout_contour* c = source->first; c; c = c->next) {
        op_node* chain = copy_segment_chain(c->first);
        if (c->first && !chain) return STATUS_NO_MEMORY;
        if (!chain) continue;
        if (!cleanout_list_add(destination, chain)) {
            segchain_free(chain);
            return STATUS_NO_MEMORY;
        }
    }
    return 0;
}

void cleanout_free_snapshots() {
    cleanout_list_empty(&merge_snapshot);
    cleanout_list_empty(&link_snapshot);
}

namespace {

// Each run joined into its first segment, the run's other segments freed.
// A contour whose segments still carry their offset copies is left as it
// is.
void join_contour(cleanout_contour* c) {
    std::vector<tg_path_piece> pieces;
    for (const op_node* n = c->first; n; n = n->next) {
        if (rec(n)->comp_seg) return;
        pieces.push_back(piece_of(n));
    }
    const std::vector<joined_piece> joined = join_pieces(pieces, cleanout_fit_tolerance());
    if (joined.size() == pieces.size()) return;
    op_node* n = c->first;
    for (const joined_piece& j : joined) {
        if (j.run > 1) {
            segment_record* s = rec(n);
            s->seg_kind = j.piece.is_arc ? (j.piece.ccw ? 3 : 2) : 1;
            s->seg_start[0] = j.piece.start.x, s->seg_start[1] = j.piece.start.y;
            s->seg_end[0] = j.piece.end.x, s->seg_end[1] = j.piece.end.y;
            s->seg_center[0] = j.piece.centre.x, s->seg_center[1] = j.piece.centre.y;
            s->seg_radius = j.piece.is_arc ? arc_radius(s) : 0.0;
            for (size_t k = 1; k < j.run; ++k) segment_node_free(n->next);
        }
        n = n->next;
    }
    relink(c);
}

} // namespace

void cleanout_join_tree(cleanout_contour_list* list) {
    for (cleanout_contour* c = list ? list->first : nullptr; c; c = c->next) {
        if (c->first) join_contour(c);
        cleanout_join_tree(c->children);
    }
}

void cleanout_list_box(const cleanout_contour_list* list, double min[2], double max[2]) {
    min[0] = min[1] = DBL_MAX;
    max[0] = max[1] = -DBL_MAX;
    for (const cleanout_contour* c = list->first; c; c = c->next) {
        double a[2], b[2];
        cleanout_contour_box(c, a, b);
        min[0] = std::min(min[0], a[0]), min[1] = std::min(min[1], a[1]);
        max[0] = std::max(max[0], b[0]), max[1] = std::max(max[1], b[1]);
    }
}

void cleanout_set_feeds(cleanout_contour_list* list, double feed, double plunge_feed) {
    if (!list) return;
    for (cleanout_contour* c = list->first; c; c = c->next) {
        if (feed > georoundoff) c->feed = feed;
        if (plunge_feed > georoundoff) c->plunge_feed = plunge_feed;
        cleanout_set_feeds(c->children, feed, plunge_feed);
    }
}

// ---- one contour -------------------------------------------------------------

int cleanout_close_contour(cleanout_contour* contour) {
    if (!contour->first) return -1;
    relink(contour);
    const segment_record* last = rec(contour->last);
    const segment_record* first = rec(contour->first);
    if (positions_xy_equal(last->seg_end, first->seg_start, -1.0)) return 0;
    op_node* closing = segment_node_create(OP_SEGMENT, contour->last->op_id, 0,
                                           contour->last->line_number, -1, 0);
    if (!closing) return STATUS_NO_MEMORY;
    segment_copy_data(closing, first);
    segment_record* s = rec(closing);
    s->seg_kind = 1;
    for (int i = 0; i < SEG_AXES; ++i) {
        s->seg_start[i] = last->seg_end[i];
        s->seg_end[i] = first->seg_start[i];
    }
    s->check_flag = 1;
    segchain_insert_after(closing, contour->last);
    relink(contour);
    return 0;
}

int cleanout_contour_area(const cleanout_contour* contour) {
    if (!contour->first) return 0;
    double sum = 0.0;
    for (const op_node* n = contour->first; n; n = n->next) {
        const segment_record* s = rec(n);
        const op_node* next = n->next ? n->next : contour->first;
        const double* ns = rec(next)->seg_start;
        if (!is_arc(s)) {
            sum += s->seg_start[0] * ns[1] - ns[0] * s->seg_start[1];
            continue;
        }
        double px = s->seg_start[0], py = s->seg_start[1];
        for (int k = 1; k <= 9; ++k) {
            double x, y;
            point_along(s, k / 9.0, &x, &y);
            sum += px * y - x * py;
            px = x, py = y;
        }
        // From the arc's end on to the next segment's start.
        sum += px * ns[1] - ns[0] * py;
    }
    const double area = sum / 2.0;
    if (area > 0.0) return 2;
    if (area < 0.0) return 1;
    return 0;
}

void cleanout_reverse_contour(cleanout_contour* contour) {
    std::vector<op_node*> nodes;
    for (op_node* n = contour->first; n; n = n->next) nodes.push_back(n);
    for (op_node* n : nodes) {
        segment_record* s = rec(n);
        for (int i = 0; i < SEG_AXES; ++i) std::swap(s->seg_start[i], s->seg_end[i]);
        if (s->seg_kind == 2)
            s->seg_kind = 3;
        else if (s->seg_kind == 3)
            s->seg_kind = 2;
        std::swap(n->prev, n->next);
    }
    if (!nodes.empty()) {
        contour->first = nodes.back();
        contour->last = nodes.front();
    }
}

int cleanout_orient_contour(cleanout_contour* contour, int direction, bool island) {
    if (direction != 1 && direction != 2) return -1;
    const int sign = cleanout_contour_area(contour);
    if (sign == 0) return -1;
    // A boundary runs clockwise for conventional cutting, an island the
    // other way round, so that the tool is always on the material's side.
    const bool want_clockwise = (direction == 1) != island;
    if ((sign == 1) != want_clockwise) cleanout_reverse_contour(contour);
    for (op_node* n = contour->first; n; n = n->next)
        rec(n)->comp_mode = direction == 1 ? 42 : 41;
    return 0;
}

namespace {

// Makes an arc the two lines of its tangents at its ends, which meet at the
// corner the arc rounds.
int split_at_tangents_corner(op_node* n) {
    segment_record* s = rec(n);
    const double half = travel_sweep(s) / 2.0;
    const double mx = (s->seg_start[0] + s->seg_end[0]) / 2.0 - s->seg_center[0];
    const double my = (s->seg_start[1] + s->seg_end[1]) / 2.0 - s->seg_center[1];
    const double stretch = 1.0 / (std::cos(half) * std::cos(half));
    op_node* second = segment_node_create(OP_SEGMENT, n->op_id, 0, n->line_number, -1, 0);
    if (!second) return STATUS_NO_MEMORY;
    segment_copy_data(second, s);
    s->seg_kind = 1;
    s->seg_radius = 0.0;
    s->seg_end[0] = s->seg_center[0] + mx * stretch;
    s->seg_end[1] = s->seg_center[1] + my * stretch;
    segment_record* t = rec(second);
    t->seg_kind = 1;
    t->seg_radius = 0.0;
    t->seg_start[0] = s->seg_end[0], t->seg_start[1] = s->seg_end[1];
    segchain_insert_after(second, n);
    return 0;
}

} // namespace

int cleanout_offset_contour(cleanout_contour* contour, double distance) {
    if (!contour->first) return 0;
    for (op_node* n = contour->first; n; n = n->next) {
        segment_record* s = rec(n);
        s->comp_radius = distance;
        s->check_flag = 1;
        // An arc that the offset turns inside out (the tool on its centre's
        // side, its radius below the distance) is not offset as an arc: the
        // copy of the inverted arc leaves loops too small to be found.
        const bool towards_centre = (s->comp_mode == 41 && s->seg_kind == 3) ||
                                    (s->comp_mode == 42 && s->seg_kind == 2);
        if (towards_centre && arc_radius(s) < distance &&
            !positions_xy_equal(s->seg_start, s->seg_end, vm_unit_roundoff())) {
            // Less than a half turn offsets as the corner of its tangents,
            // whose offset keeps the radius off the arc and goes as far into
            // the corner as the arc lets the tool (its chord kept the tool
            // off floor it reaches); a longer arc as its chord.
            if (travel_sweep(s) < M_PI * 0.95) {
                if (split_at_tangents_corner(n) != 0) return STATUS_NO_MEMORY;
                continue;
            }
            s->seg_kind = 1;
        }
        // So does an arc that bulges off its chord by less than the
        // round-off (a piece of a finely divided outline, whose neighbours
        // meet it at a kink): its copy shrinks faster than the gap between
        // its neighbours' copies, which clip it from both ends until it runs
        // backwards and the ring falls apart into slivers.
        if (is_arc(s) && travel_sweep(s) < M_PI &&
            arc_radius(s) * (1.0 - std::cos(travel_sweep(s) / 2.0)) < vm_unit_roundoff())
            s->seg_kind = 1;
    }
    const int status =
        with_comp([&] { return cc_build_comp_path(contour->first, comp_mode(true)); });
    relink(contour);
    return status;
}

void cleanout_take_offset_path(cleanout_contour* contour) {
    for (op_node* n = contour->first; n; n = n->next) {
        segment_record* s = rec(n);
        segchain_free(s->cut_loop);
        s->cut_loop = nullptr;
        op_node* copy = s->comp_seg;
        if (!copy) continue;
        segment_copy_data(n, rec(copy));
        s->seg_radius = is_arc(s) ? arc_radius(s) : 0.0;
        s->comp_seg = nullptr;
        rec(copy)->un_comp_seg = nullptr;
        segment_node_free(copy);
        s->check_flag = 1;
    }
}

void cleanout_drop_null_segments(cleanout_contour* contour) {
    op_node* n = contour->first;
    while (n) {
        op_node* next = n->next;
        if (op_segment_is_null(n)) {
            if (n == contour->first) contour->first = next;
            segment_node_free(n);
        }
        n = next;
    }
    relink(contour);
}

void cleanout_contour_box(const cleanout_contour* contour, double min[2], double max[2]) {
    min[0] = min[1] = DBL_MAX;
    max[0] = max[1] = -DBL_MAX;
    for (const op_node* n = contour->first; n; n = n->next) grow_box(rec(n), min, max);
}

namespace {

// Whether the box from a to b reaches out of the box from min to max.
bool box_exceeds(const double a[2], const double b[2], const double min[2], const double max[2]) {
    return parmlt(a[0], min[0]) || parmlt(a[1], min[1]) || parmgt(b[0], max[0]) || parmgt(b[1], max[1]);
}

} // namespace

bool cleanout_box_exceeds(const cleanout_contour* contour, const double min[2],
                          const double max[2]) {
    if (!contour->first) return false;
    double a[2], b[2];
    cleanout_contour_box(contour, a, b);
    return box_exceeds(a, b, min, max);
}

void cleanout_segment_midpoint(const op_node* segment, double* x, double* y) {
    const segment_record* s = rec(segment);
    if (op_segment_is_null(segment)) {
        *x = s->seg_start[0], *y = s->seg_start[1];
        return;
    }
    point_along(s, 0.5, x, y);
}

bool cleanout_point_on_segment(double x, double y, const op_node* segment) {
    const segment_record* s = rec(segment);
    if (s->seg_kind < 0 || s->seg_kind > 3) return false;
    const double d = op_segment_is_null(segment)
                         ? std::hypot(x - s->seg_start[0], y - s->seg_start[1])
                         : distance_to(s, x, y);
    tg_tolerance_scope tolerance(vm_unit_roundoff());
    return parmlt(std::fabs(d), std::fabs(s->comp_radius));
}

bool cleanout_point_in_polygon(double x, double y, const cleanout_contour* contour,
                               bool compensated) {
    std::vector<std::pair<double, double>> poly;
    for (const op_node* n = contour->first; n; n = n->next) {
        const op_node* s = compensated && rec(n)->comp_seg ? rec(n)->comp_seg : n;
        const segment_record* r = rec(s);
        poly.emplace_back(r->seg_start[0], r->seg_start[1]);
        if (is_arc(r)) {
            // Enough points along an arc that a point near its bulge is
            // told inside or out.
            for (int k = 1; k < 8; ++k) {
                double px, py;
                point_along(r, k / 8.0, &px, &py);
                poly.emplace_back(px, py);
            }
        }
    }
    if (poly.empty()) return false;
    poly.push_back(poly.front());
    bool inside = false;
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const double ax = poly[i].first, ay = poly[i].second;
        const double bx = poly[i + 1].first, by = poly[i + 1].second;
        if ((ay <= y && y < by) || (by <= y && y < ay)) {
            const double cx = ax + (bx - ax) * (y - ay) / (by - ay);
            if (cx > x) inside = !inside;
        }
    }
    return inside;
}

int cleanout_split_at_midpoint(cleanout_contour* contour, op_node* segment) {
    op_node* s2 = segment_node_create(OP_SEGMENT, segment->op_id, 0, segment->line_number, -1, 0);
    if (!s2) return STATUS_NO_MEMORY;
    segment_copy_data(s2, rec(segment));
    double mx, my;
    cleanout_segment_midpoint(segment, &mx, &my);
    rec(s2)->seg_start[0] = mx, rec(s2)->seg_start[1] = my;
    rec(segment)->seg_end[0] = mx, rec(segment)->seg_end[1] = my;
    rec(s2)->check_flag = rec(segment)->check_flag;
    // The contour now starts at the midpoint with the segment's second half,
    // goes round and ends there with its first half.
    std::vector<op_node*> nodes;
    for (op_node* n = contour->first; n; n = n->next) nodes.push_back(n);
    size_t at = 0;
    while (nodes[at] != segment) ++at;
    std::vector<op_node*> order{s2};
    for (size_t i = at + 1; i < nodes.size(); ++i) order.push_back(nodes[i]);
    for (size_t i = 0; i <= at; ++i) order.push_back(nodes[i]);
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->prev = i ? order[i - 1] : nullptr;
        order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
    contour->first = order.front();
    contour->last = order.back();
    return 0;
}

void cleanout_link_flag(cleanout_contour* k, const cleanout_contour_list* islands) {
    if (islands && islands->first) cleanout_list_copy(&link_snapshot, islands);
    if (!k->parent || !k->first || !k->parent->first) {
        k->link_flag = 1;
        return;
    }
    op_node* line = new_line_segment_op(rec(k->parent->first)->seg_start, rec(k->first)->seg_start);
    if (!line) {
        k->link_flag = 1;
        return;
    }
    rec(line)->check_flag = 1;
    bool hit = false;
    for (op_node* s = k->parent->first; s && !hit; s = s->next) hit = lead_crosses(line, s);
    for (const cleanout_contour_list* l : {&link_snapshot, &merge_snapshot})
        for (const cleanout_contour* c = l->first; c && !hit; c = c->next)
            for (op_node* s = c->first; s && !hit; s = s->next)
                if (rec(s)->comp_seg) hit = lead_crosses(line, rec(s)->comp_seg);
    segment_node_free(line);
    k->link_flag = hit ? 1 : 0;
}

bool cleanout_add_leads(cleanout_contour* contour, double radius,
                        const cleanout_contour_list* first_list, bool island,
                        const cleanout_contour_list* second_list) {
    if (!contour->first) return false;
    op_node* in = segment_node_create(OP_SEGMENT, contour->first->op_id, 0,
                                      contour->first->line_number, -1, 0);
    op_node* out = segment_node_create(OP_SEGMENT, contour->first->op_id, 0,
                                       contour->first->line_number, -1, 0);
    if (!in || !out) {
        segment_node_free(in);
        segment_node_free(out);
        return false;
    }
    op_node* chosen = nullptr;
    for (op_node* s = contour->first; s && !chosen; s = s->next) {
        if (!make_leads(s, in, out, radius)) continue;
        if (lead_unusable(in, contour, first_list, island, second_list)) continue;
        if (lead_unusable(out, contour, first_list, island, second_list)) continue;
        chosen = s;
    }
    if (!chosen || cleanout_split_at_midpoint(contour, chosen) != 0) {
        segment_node_free(in);
        segment_node_free(out);
        return false;
    }
    in->prev = nullptr;
    in->next = contour->first;
    contour->first->prev = in;
    contour->first = in;
    out->next = nullptr;
    out->prev = contour->last;
    contour->last->next = out;
    contour->last = out;
    return true;
}

// ---- lists of contours -----------------------------------------------------

namespace {

// Cuts the loops where each contour's offset path crosses itself off as
// contours of their own.
int split_off_loops(cleanout_contour_list* list) {
    for (cleanout_contour* c = list->first; c; c = c->next) {
        // The search for points where the path touches itself is made once
        // per contour and again after each cut, not at every segment.
        bool touches = c->first && with_comp([&] { return int(cc_touches_itself(c->first)); });
        for (op_node* s = c->first; s && s->next; s = s->next) {
            cc_comp_mode mode = comp_mode(true);
            mode.pinch_search = touches;
            const int status = with_comp([&] { return cc_remove_loops(s, mode); });
            if (status) return status;
            segment_record* r = rec(s);
            if (r->cut_loop) {
                touches = with_comp([&] { return int(cc_touches_itself(s)); });
                op_node* loop = r->cut_loop;
                r->cut_loop = nullptr;
                loop->prev = nullptr;
                if (!cleanout_list_add(list, loop)) {
                    segchain_free(loop);
                    return STATUS_NO_MEMORY;
                }
            }
        }
        relink(c);
    }
    return 0;
}

} // namespace

int cleanout_split_loops(cleanout_contour_list* list, bool nesting, double* widest_gouging) {
    const int status = split_off_loops(list);
    if (status) return status;
    if (nesting)
        cleanout_remove_nested(list, false);
    else
        cleanout_remove_gouging(list, widest_gouging);
    return 0;
}

namespace {

// The segments of a list of contours bucketed by the square cells that lie
// within their compensation distance, so that the segments a point may lie
// on are found without visiting every segment of the list.
struct reach_grid {
    double x0 = 0, y0 = 0, h = 1;
    long nx = 1, ny = 1;
    std::vector<std::vector<const op_node*>> cells;

    long col(double x) const { return std::clamp(long(std::floor((x - x0) / h)), 0L, nx - 1); }
    long row(double y) const { return std::clamp(long(std::floor((y - y0) / h)), 0L, ny - 1); }

    explicit reach_grid(const cleanout_contour_list* list) : reach_grid(list->first, nullptr) {}
    // Over one contour alone.
    explicit reach_grid(const cleanout_contour* contour) : reach_grid(contour, contour->next) {}

  private:
    // Over the contours from `first` up to `stop`.
    reach_grid(const cleanout_contour* first, const cleanout_contour* stop) {
        struct item {
            const op_node* n;
            double box[4];
        };
        std::vector<item> items;
        double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX}, widest = 0;
        const double margin = 2.0 * vm_unit_roundoff();
        for (const cleanout_contour* o = first; o && o != stop; o = o->next)
            for (const op_node* t = o->first; t; t = t->next) {
                const segment_record* r = rec(t);
                if (r->seg_kind < 0 || r->seg_kind > 3) continue; // never under a point
                item it{t, {std::min(r->seg_start[0], r->seg_end[0]), std::min(r->seg_start[1], r->seg_end[1]),
                            std::max(r->seg_start[0], r->seg_end[0]), std::max(r->seg_start[1], r->seg_end[1])}};
                if (is_arc(r) && !op_segment_is_null(t)) {
                    const double a = arc_radius(r);
                    it.box[0] = std::min(it.box[0], r->seg_center[0] - a);
                    it.box[1] = std::min(it.box[1], r->seg_center[1] - a);
                    it.box[2] = std::max(it.box[2], r->seg_center[0] + a);
                    it.box[3] = std::max(it.box[3], r->seg_center[1] + a);
                }
                const double reach = std::fabs(r->comp_radius) + margin;
                it.box[0] -= reach, it.box[1] -= reach, it.box[2] += reach, it.box[3] += reach;
                lo[0] = std::min(lo[0], it.box[0]), lo[1] = std::min(lo[1], it.box[1]);
                hi[0] = std::max(hi[0], it.box[2]), hi[1] = std::max(hi[1], it.box[3]);
                widest = std::max(widest, 2.0 * reach);
                items.push_back(it);
            }
        if (items.empty()) return;
        // Cells about as wide as a segment's reach, but no more than
        // 256 across the list.
        const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
        h = std::max({widest, extent / 256.0, 1e-9});
        x0 = lo[0], y0 = lo[1];
        nx = long((hi[0] - lo[0]) / h) + 1, ny = long((hi[1] - lo[1]) / h) + 1;
        cells.resize(size_t(nx * ny));
        for (const item& it : items)
            for (long i = col(it.box[0]); i <= col(it.box[2]); ++i)
                for (long j = row(it.box[1]); j <= row(it.box[3]); ++j) cells[size_t(i * ny + j)].push_back(it.n);
    }

  public:
    const std::vector<const op_node*>* at(double x, double y) const {
        if (cells.empty()) return nullptr;
        return &cells[size_t(col(x) * ny + row(y))];
    }
};

// Whether a point lies on a segment of the grid's list other than `own`: a
// point of an offset path there cuts into a wall.
bool point_on_other(double x, double y, const op_node* own, const reach_grid& grid) {
    const std::vector<const op_node*>* near = grid.at(x, y);
    if (near)
        for (const op_node* t : *near)
            if (t != own && cleanout_point_on_segment(x, y, t)) return true;
    return false;
}

// Splits the segment's compensated copy at its midpoint: a new segment with
// the same data follows it and carries the copy's second half. Null when
// out of memory.
op_node* split_copy_at_midpoint(op_node* n) {
    op_node* rest = segment_node_create(OP_SEGMENT, n->op_id, 0, n->line_number, -1, 0);
    if (!rest) return nullptr;
    segment_copy_data(rest, rec(n));
    rec(rest)->check_flag = rec(n)->check_flag;
    if (!segment_make_comp_copy(rest)) {
        segment_node_free(rest);
        return nullptr;
    }
    op_node* first_half = rec(n)->comp_seg;
    op_node* second_half = rec(rest)->comp_seg;
    segment_copy_data(second_half, rec(first_half));
    double mx, my;
    cleanout_segment_midpoint(first_half, &mx, &my);
    rec(first_half)->seg_end[0] = rec(second_half)->seg_start[0] = mx;
    rec(first_half)->seg_end[1] = rec(second_half)->seg_start[1] = my;
    rest->prev = n;
    rest->next = n->next;
    if (n->next) n->next->prev = rest;
    n->next = rest;
    return rest;
}

// Makes the contour's offset path start at a point that stays in it. Loops
// are cut from each segment on towards the end, so a loop that runs on
// through the start is never found as one: it stays in the path, and the
// whole ring is then taken for gouging (a star whose points are narrower
// than the tool). A path that starts clear of the walls is left as it is;
// otherwise it starts at the midpoint of the first copy that lies clear of
// them. 0 or 210.
int start_on_path(cleanout_contour* c, const reach_grid& grid) {
    auto clear = [&](const op_node* n, bool at_start) {
        const op_node* copy = rec(n)->comp_seg;
        if (!copy || op_segment_is_null(copy)) return false;
        double x = rec(copy)->seg_start[0], y = rec(copy)->seg_start[1];
        if (!at_start) cleanout_segment_midpoint(copy, &x, &y);
        return !point_on_other(x, y, n, grid);
    };
    if (!c->first || clear(c->first, true)) return 0;
    op_node* n = c->first;
    while (n && !clear(n, false)) n = n->next;
    if (!n) return 0;
    op_node* rest = split_copy_at_midpoint(n);
    if (!rest) return STATUS_NO_MEMORY;
    relink(c);
    c->last->next = c->first;
    c->first->prev = c->last;
    c->last = n;
    n->next = nullptr;
    rest->prev = nullptr;
    c->first = rest;
    return 0;
}

} // namespace

void cleanout_remove_gouging(cleanout_contour_list* list, double* widest) {
    const reach_grid grid(list);
    for (cleanout_contour* c = list->first; c; c = c->next) {
        c->removal = c->first ? 0 : 1;
        for (op_node* s = c->first; s && !c->removal; s = s->next) {
            double mx, my;
            if (midpoint_of(s, true, &mx, &my) && point_on_other(mx, my, s, grid)) c->removal = 1;
        }
    }
    for (cleanout_contour* c = list->first; c;) {
        cleanout_contour* next = c->next;
        if (c->removal) {
            double a[2] = {DBL_MAX, DBL_MAX}, b[2] = {-DBL_MAX, -DBL_MAX};
            for (const op_node* n = c->first; n; n = n->next)
                if (rec(n)->comp_seg) grow_box(rec(rec(n)->comp_seg), a, b);
            if (widest && a[0] <= b[0]) *widest = std::max(*widest, std::hypot(b[0] - a[0], b[1] - a[1]));
            cleanout_list_remove(list, c);
        }
        c = next;
    }
}

void cleanout_remove_nested(cleanout_contour_list* list, bool uncompensated) {
    if (list->count < 2) return;
    for (cleanout_contour* a = list->first; a; a = a->next) {
        for (cleanout_contour* b = list->first; b;) {
            cleanout_contour* next = b->next;
            if (b == a) {
                b = next;
                continue;
            }
            double mx = 0, my = 0;
            bool found = false;
            for (op_node* s = b->first; s && !found; s = s->next)
                found = midpoint_of(s, !uncompensated, &mx, &my);
            if (!found || cleanout_point_in_polygon(mx, my, a, !uncompensated))
                cleanout_list_remove(list, b);
            b = next;
        }
    }
}

namespace {

// Whether the start of the segment's copy lies within the offset outline of
// an island.
bool starts_in_island(const op_node* n, const cleanout_contour_list* islands) {
    const op_node* copy = rec(n)->comp_seg;
    if (!copy || op_segment_is_null(copy)) return true;
    const double x = rec(copy)->seg_start[0], y = rec(copy)->seg_start[1];
    for (const cleanout_contour* i = islands->first; i; i = i->next)
        if (cleanout_point_in_polygon(x, y, i, true)) return true;
    return false;
}

// Makes the contour start where its offset path lies outside every island:
// the merge walks the path from its start and splices an island in where the
// path first meets it, so a path that started inside an island would keep
// the part that runs through the island.
void start_outside_islands(cleanout_contour* c, const cleanout_contour_list* islands) {
    if (!c->first || !starts_in_island(c->first, islands)) return;
    op_node* n = c->first->next;
    while (n && starts_in_island(n, islands)) n = n->next;
    if (!n) return;
    c->last->next = c->first;
    c->first->prev = c->last;
    c->last = n->prev;
    c->last->next = nullptr;
    n->prev = nullptr;
    c->first = n;
}

} // namespace

int cleanout_merge_islands(cleanout_contour* contour, cleanout_contour_list* islands) {
    if (!islands->first) return 0;
    if (cleanout_list_copy(&merge_snapshot, islands) != 0) return STATUS_NO_MEMORY;
    start_outside_islands(contour, islands);
    for (op_node* s = contour->first; s; s = s->next) {
        if (!rec(s)->comp_seg) continue;
        double best_d = DBL_MAX;
        cleanout_contour* best_island = nullptr;
        for (cleanout_contour* island = islands->first; island; island = island->next) {
            free_crossing_records(s);
            if (cc_intersect_following(s, island->first, comp_mode(false)) <= 0) continue;
            op_node* r = cc_nearest_intersection(s);
            if (!r) continue;
            const double* p = rec(r)->intersection_point;
            const double* c0 = rec(rec(s)->comp_seg)->seg_start;
            const double d = (p[0] - c0[0]) * (p[0] - c0[0]) + (p[1] - c0[1]) * (p[1] - c0[1]);
            if (!best_island || d < best_d - georoundoff) {
                best_d = d;
                best_island = island;
            }
        }
        free_crossing_records(s);
        if (!best_island) continue;
        // The crossing with the nearest island found again, to split there.
        cc_intersect_following(s, best_island->first, comp_mode(false));
        op_node* record = cc_nearest_intersection(s);
        if (!record || !rec(record)->link_node || !rec(rec(record)->link_node)->un_comp_seg) {
            free_crossing_records(s);
            continue;
        }
        // The island joined into a ring, spliced into the contour at the
        // crossing: the path goes once round the island and back.
        relink(best_island);
        best_island->last->next = best_island->first;
        best_island->first->prev = best_island->last;
        const int status = cc_split_at_intersection(s, record, false, comp_mode(false));
        free_crossing_records(s);
        if (status) return STATUS_NO_MEMORY;
        best_island->first = best_island->last = nullptr;
        cleanout_list_remove(islands, best_island);
        relink(contour);
        if (!islands->first) break;
    }
    relink(contour);
    return 0;
}

int cleanout_merge_crossed_islands(cleanout_contour_list* list, cleanout_contour_list* islands,
                                   double* widest_gouging) {
    const int before = islands->count;
    for (cleanout_contour* c = list->first; c && islands->first; c = c->next) {
        const int status = cleanout_merge_islands(c, islands);
        if (status) return status;
    }
    if (islands->count < before) return cleanout_split_loops(list, false, widest_gouging);
    return 0;
}

namespace {

// The signed area of a contour's offset path: positive counter-clockwise.
double offset_area(const cleanout_contour* c) {
    double sum = 0.0, px = 0.0, py = 0.0, fx = 0.0, fy = 0.0;
    bool started = false;
    for (const op_node* n = c->first; n; n = n->next) {
        const op_node* copy = rec(n)->comp_seg;
        if (!copy || op_segment_is_null(copy)) continue;
        const segment_record* s = rec(copy);
        if (!started) fx = px = s->seg_start[0], fy = py = s->seg_start[1], started = true;
        sum += px * s->seg_start[1] - s->seg_start[0] * py;
        px = s->seg_start[0], py = s->seg_start[1];
        for (int k = 1, steps = is_arc(s) ? 9 : 1; k <= steps; ++k) {
            double x, y;
            point_along(s, double(k) / steps, &x, &y);
            sum += px * y - x * py;
            px = x, py = y;
        }
    }
    return started ? (sum + px * fy - fx * py) / 2.0 : 0.0;
}

// Whether a contour's offset path is only a few round-offs across.
bool tiny_offset(const cleanout_contour* c) {
    double a[2] = {DBL_MAX, DBL_MAX}, b[2] = {-DBL_MAX, -DBL_MAX};
    for (const op_node* n = c->first; n; n = n->next)
        if (rec(n)->comp_seg) grow_box(rec(rec(n)->comp_seg), a, b);
    return !(std::hypot(b[0] - a[0], b[1] - a[1]) >= 20.0 * vm_unit_roundoff());
}

// Whether a loop of the merged island offsets is a hole of them: a region
// the tool centre reaches but cannot get into or out of. It lies inside
// another loop and runs the other way round; the overlap of two offsets
// runs the same way, and the small loops a concave corner leaves lie within
// the compensation distance of a wall.
bool encloses_region(const cleanout_contour* c, const cleanout_contour_list* merged,
                     const reach_grid& grid) {
    const double area = offset_area(c);
    double mx, my;
    if (!c->first || !midpoint_of(c->first, true, &mx, &my) || tiny_offset(c)) return false;
    for (const op_node* n = c->first; n; n = n->next)
        if (midpoint_of(n, true, &mx, &my) && point_on_other(mx, my, n, grid)) return false;
    midpoint_of(c->first, true, &mx, &my);
    for (const cleanout_contour* o = merged->first; o; o = o->next)
        if (o != c && cleanout_point_in_polygon(mx, my, o, true) && offset_area(o) * area < 0.0)
            return true;
    return false;
}

// An island's boxes: of its outline and of its offset path.
struct island_box {
    const cleanout_contour* island;
    double min[2], max[2], offset_min[2], offset_max[2];
};

island_box boxes_of(const cleanout_contour* i) {
    island_box box{i, {DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX}, {DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX}};
    cleanout_contour_box(i, box.min, box.max);
    for (const op_node* n = i->first; n; n = n->next)
        grow_box(rec(rec(n)->comp_seg ? rec(n)->comp_seg : n), box.offset_min, box.offset_max);
    return box;
}

// Whether a contour, whose box is given, lies inside an island or inside
// its offset outline: its tool would cut into the island all round (a ring
// that a stepover carries from outside the offset wholly into it). The
// contour crosses no island's offset, so a point of it on either side is
// enough to tell; either of two points inside is taken as inside, so that a
// contour touching the outline from within is not kept.
bool within_island(const cleanout_contour* c, const double min[2], const double max[2], const island_box& box) {
    if (!c->first || !box.island->first) return false;
    double mx, my;
    if (!box_exceeds(min, max, box.min, box.max) && midpoint_of(c->first, false, &mx, &my) &&
        cleanout_point_in_polygon(mx, my, box.island))
        return true;
    if (box_exceeds(min, max, box.offset_min, box.offset_max)) return false;
    const op_node* middle = c->first;
    for (const op_node* n = c->first; n && n->next; n = n->next->next) middle = middle->next;
    for (const op_node* n : {static_cast<const op_node*>(c->first), middle})
        if (midpoint_of(n, false, &mx, &my) && cleanout_point_in_polygon(mx, my, box.island, true)) return true;
    return false;
}

} // namespace

int cleanout_merge_island_list(cleanout_contour_list* islands, cleanout_contour_list* enclosed) {
    // Each island's offset path starts where it keeps its distance from the
    // island, so that the loops its sharp points leave are found as loops.
    for (cleanout_contour* c = islands->first; c; c = c->next)
        if (start_on_path(c, reach_grid(c))) return STATUS_NO_MEMORY;
    cleanout_contour_list merged;
    merged = cleanout_contour_list{};
    while (islands->first) {
        cleanout_contour* c = islands->first;
        unlink_contour(islands, c);
        const int status = cleanout_merge_islands(c, islands);
        append_contour(&merged, c);
        if (status) {
            cleanout_list_empty(&merged);
            return status;
        }
    }
    int status = split_off_loops(&merged);
    if (!status && enclosed) {
        const reach_grid grid(&merged);
        std::vector<cleanout_contour*> holes;
        for (cleanout_contour* c = merged.first; c; c = c->next)
            if (encloses_region(c, &merged, grid)) holes.push_back(c);
        for (cleanout_contour* c : holes) {
            unlink_contour(&merged, c);
            append_contour(enclosed, c);
        }
    }
    if (!status) cleanout_remove_nested(&merged, false);
    for (cleanout_contour* c = merged.first; c; c = c->next)
        for (op_node* s = c->first; s; s = s->next) segment_set_check_flag(s);
    while (merged.first) {
        cleanout_contour* c = merged.first;
        unlink_contour(&merged, c);
        append_contour(islands, c);
    }
    return status;
}

double cleanout_fit_tolerance() {
    return tg_build_tolerance(vtx_units_code()) / 4.0;
}

int cleanout_offset_list(cleanout_contour_list* list, cleanout_contour_list* islands, double distance,
                         double* widest_gouging) {
    if (!list->first) return -1;
    for (cleanout_contour* c = list->first; c; c = c->next) cleanout_drop_null_segments(c);
    // The offsets keep the way round of the outlines they come from; a piece
    // that runs the other way (or encloses nothing) is the remains of a loop
    // too small to be found, not a region to cut.
    const int way_round = cleanout_contour_area(list->first);
    for (cleanout_contour* c = list->first; c; c = c->next) {
        const int status = cleanout_offset_contour(c, distance);
        if (status) return status;
    }
    {
        const reach_grid grid(list);
        for (cleanout_contour* c = list->first; c; c = c->next)
            if (start_on_path(c, grid)) return STATUS_NO_MEMORY;
    }
    double min[2], max[2];
    cleanout_list_box(list, min, max);
    int status = cleanout_split_loops(list, false, widest_gouging);
    if (status) return status;
    const int islands_before = islands->count;
    status = cleanout_merge_crossed_islands(list, islands, widest_gouging);
    if (status) return status;
    const bool merged = islands->count < islands_before;
    std::vector<island_box> island_boxes;
    for (const cleanout_contour* i = islands->first; i; i = i->next) island_boxes.push_back(boxes_of(i));
    for (cleanout_contour* c = list->first; c;) {
        cleanout_contour* next = c->next;
        // An island whose offset the ring only touches is merged at that
        // point and comes off again as a loop of its own, running the
        // island's way round: it goes back to the islands as it is, so that
        // the rings inside still keep off it.
        const double area = c->first ? offset_area(c) : 0.0;
        if (merged && area != 0.0 && (area > 0.0 ? 2 : 1) != way_round && !tiny_offset(c)) {
            for (op_node* s = c->first; s; s = s->next) segment_set_check_flag(s);
            unlink_contour(list, c);
            append_contour(islands, c);
            island_boxes.push_back(boxes_of(c));
            c = next;
            continue;
        }
        cleanout_take_offset_path(c);
        double a[2], b[2];
        cleanout_contour_box(c, a, b);
        bool drop = c->first && box_exceeds(a, b, min, max);
        for (size_t k = 0; k < island_boxes.size() && !drop; ++k) drop = within_island(c, a, b, island_boxes[k]);
        if (!drop && c->first && cleanout_contour_area(c) != way_round) drop = true;
        // Nor is a piece a few round-offs across: what it would clear lies
        // within the reach of the ring it was offset from.
        if (!drop && c->first)
            drop = std::hypot(b[0] - a[0], b[1] - a[1]) < std::min(distance, 20.0 * vm_unit_roundoff());
        if (drop || !c->first) cleanout_list_remove(list, c);
        c = next;
    }
    return 0;
}

namespace {

// The outline of a contour's path, or of its offset path where it has one.
floor_outline outline_of(const cleanout_contour* c, bool island) {
    floor_outline o{{}, island};
    for (const op_node* n = c->first; n; n = n->next) o.pieces.push_back(piece_of(rec(n)->comp_seg ? rec(n)->comp_seg : n));
    return o;
}

// The outlines as captured while the tree is built from them, and the
// radius its rings keep from them.
struct tree_source {
    std::vector<floor_outline> outlines;
    double radius;
    // The widest loop of a ring gone as gouging so far.
    double widest_gouging = 0.0;
    // Where the tool centre keeps the radius off the outlines, as polygons,
    // once a polygon ring needs it (the same for every ring of the tree).
    bool fits_made = false;
    std::vector<std::vector<tg_pnt>> fits;
};

const std::vector<std::vector<tg_pnt>>& fits_of(tree_source& source) {
    if (!source.fits_made) source.fits = floor_fits(source.outlines, source.radius, vm_unit_roundoff());
    source.fits_made = true;
    return source.fits;
}

double box_area(const cleanout_contour* c) {
    double a[2], b[2];
    cleanout_contour_box(c, a, b);
    return (b[0] - a[0]) * (b[1] - a[1]);
}

// Twice the signed area of a polygon: positive counter-clockwise.
double polygon_area2(const std::vector<tg_pnt>& points) {
    double sum = 0.0;
    for (size_t k = 0, j = points.size() - 1; k < points.size(); j = k++)
        sum += points[j].x * points[k].y - points[k].x * points[j].y;
    return sum;
}

// Points along a ring: each piece's start, and an arc's middle too.
std::vector<tg_pnt> corners_of(const std::vector<tg_path_piece>& ring) {
    std::vector<tg_pnt> points;
    for (const tg_path_piece& p : ring) {
        points.push_back(p.start);
        if (!p.is_arc) continue;
        segment_record s{};
        s.seg_kind = p.ccw ? 3 : 2;
        s.seg_start[0] = p.start.x, s.seg_start[1] = p.start.y;
        s.seg_end[0] = p.end.x, s.seg_end[1] = p.end.y;
        s.seg_center[0] = p.centre.x, s.seg_center[1] = p.centre.y;
        double x, y;
        point_along(&s, 0.5, &x, &y);
        points.push_back({x, y});
    }
    return points;
}

// A ring of the pieces, its segments made after `pattern`, run the way the
// clean-out cuts for `direction`: the outside of a region (counter-
// clockwise, as the pieces or points run) as the boundary does, what stands
// in it (clockwise) as an island; null when memory runs out.
cleanout_contour* ring_of_pieces(const std::vector<tg_path_piece>& pieces, bool clockwise,
                                 const segment_record* pattern, int direction) {
    op_node* chain = nullptr;
    op_node* last = nullptr;
    for (const tg_path_piece& piece : pieces) {
        op_node* n = segment_node_create(OP_SEGMENT, -1, 0, -1, -1, 0);
        if (!n) {
            segchain_free(chain);
            return nullptr;
        }
        segment_copy_data(n, pattern);
        segment_record* s = rec(n);
        s->seg_kind = piece.is_arc ? (piece.ccw ? 3 : 2) : 1;
        s->seg_start[0] = piece.start.x, s->seg_start[1] = piece.start.y;
        s->seg_end[0] = piece.end.x, s->seg_end[1] = piece.end.y;
        s->seg_center[0] = piece.centre.x, s->seg_center[1] = piece.centre.y;
        s->seg_radius = piece.is_arc ? std::hypot(piece.start.x - piece.centre.x, piece.start.y - piece.centre.y) : 0.0;
        s->check_flag = 1;
        if (last)
            segchain_insert_after(n, last);
        else
            chain = n;
        last = n;
    }
    cleanout_contour* c = new_contour(chain);
    if (!c) {
        segchain_free(chain);
        return nullptr;
    }
    cleanout_orient_contour(c, direction, clockwise);
    return c;
}

// The rings of where the tool centre keeps the radius off the walls the
// tree is built from and, given a ring `c`, `within` off its outline inside
// it and the radius and `within` off the islands, exactly: the offsets of
// those outlines as lines and arcs. False where they cannot be built so.
bool exact_rings(const tree_source& source, const cleanout_contour* c, double within,
                 std::vector<std::vector<tg_path_piece>>* rings) {
    std::vector<tg_offset_outline> outlines;
    for (const floor_outline& o : source.outlines)
        outlines.push_back({o.pieces, !o.island, source.radius + (o.island ? within : 0.0)});
    if (c) outlines.push_back({outline_of(c, false).pieces, true, within});
    return tg_offset_region(outlines, vm_unit_roundoff(), rings);
}

// The rings within `c` that a stepover after another clear what it
// encloses, less the islands' offsets: the rings at each level are the
// outlines of where the tool centre keeps that many stepovers off the ring
// and off the islands' offsets, and the radius off the walls; each is the
// child of the innermost ring of the level before that holds it, and is
// entered from above. They are the walls' offsets, lines and arcs, where
// those close into rings, and polygons (joined back into lines and arcs)
// where they do not. A ring offset from one that runs round an island can
// cross itself where the island's part meets the wall's, and its loops go
// as gouging: this way nothing inside is left standing. 0 or 210.
int rings_within(cleanout_contour* c, const cleanout_contour_list* islands, double stepover,
                 tree_source& source, cleanout_contour_list* children) {
    const segment_record pattern = *rec(c->first);
    const int direction = cleanout_contour_area(c) == 1 ? 1 : 2;
    std::vector<floor_outline> outlines{outline_of(c, false)};
    for (const cleanout_contour* i = islands->first; i; i = i->next)
        if (i->first) outlines.push_back(outline_of(i, true));
    // The rings of the level before, each with the list that holds it.
    std::vector<std::pair<cleanout_contour*, cleanout_contour_list*>> level{{c, nullptr}};
    // The polygons of the levels, made only where a level's offsets do not
    // close.
    bool stepped = false;
    floor_ring_steps steps;
    for (int k = 1; k <= 20000 && !level.empty(); ++k) {
        decltype(level) next;
        std::vector<std::vector<tg_path_piece>> exact;
        std::vector<std::pair<std::vector<tg_path_piece>, bool>> rings;
        if (exact_rings(source, c, k * stepover, &exact)) {
            for (std::vector<tg_path_piece>& r : exact) {
                const std::vector<tg_pnt> corners = corners_of(r);
                rings.emplace_back(std::move(r), polygon_area2(corners) < 0.0);
            }
        } else {
            if (!stepped) steps = floor_ring_start(outlines, stepover, fits_of(source), vm_unit_roundoff());
            stepped = true;
            for (const std::vector<tg_pnt>& points : floor_ring_level(steps, k)) {
                if (polygon_area2(points) == 0.0) continue;
                rings.emplace_back(fit_lines_and_arcs(points, true, cleanout_fit_tolerance()),
                                   polygon_area2(points) < 0.0);
            }
        }
        for (const auto& [pieces, clockwise] : rings) {
            if (pieces.empty()) continue;
            const std::vector<tg_pnt> points = corners_of(pieces);
            cleanout_contour* ring = ring_of_pieces(pieces, clockwise, &pattern, direction);
            if (!ring) return STATUS_NO_MEMORY;
            // Rings of two levels can share a stretch along an island's
            // offset: the parent is the ring that holds most of (a sample
            // of) the ring's corners, the innermost of those that hold as many.
            const std::pair<cleanout_contour*, cleanout_contour_list*>* parent = nullptr;
            int most = 0;
            for (const auto& p : level) {
                int held = 0;
                for (size_t q = 0; q < points.size(); q += std::max<size_t>(1, points.size() / 16))
                    held += cleanout_point_in_polygon(points[q].x, points[q].y, p.first) ? 1 : 0;
                if (held > most || (held == most && held && box_area(p.first) < box_area(parent->first)))
                    parent = &p, most = held;
            }
            if (!parent) {
                free_contour(ring);
                continue;
            }
            cleanout_contour_list* list = parent->first == c ? children : parent->first->children;
            if (!list) {
                list = new (std::nothrow) cleanout_contour_list{};
                if (!list) {
                    free_contour(ring);
                    return STATUS_NO_MEMORY;
                }
                list->parent = parent->second;
                parent->first->children = list;
            }
            ring->parent = parent->first;
            append_contour(list, ring);
            next.emplace_back(ring, list);
        }
        level = std::move(next);
    }
    return 0;
}

// The rings stepping in from `c`; `source`, when given, the outlines the
// tree is built from, for the polygon rings where offsetting fails.
cleanout_contour_list* build_children(cleanout_contour* c, cleanout_contour_list* islands, double stepover,
                                      tree_source* source, int* status, int depth) {
    cleanout_contour_list* list = new (std::nothrow) cleanout_contour_list{};
    if (!list) {
        *status = STATUS_NO_MEMORY;
        return nullptr;
    }
    op_node* chain = copy_segment_chain(c->first);
    if (!chain || !cleanout_list_add(list, chain)) {
        segchain_free(chain);
        delete list;
        *status = STATUS_NO_MEMORY;
        return nullptr;
    }
    double widest_gouging = 0.0;
    const int s = cleanout_offset_list(list, islands, stepover, &widest_gouging);
    if (s > 0) {
        *status = s;
        return list;
    }
    if (source) source->widest_gouging = std::max(source->widest_gouging, widest_gouging);
    // No ring left, and a loop wider than a few stepovers gone as gouging:
    // the floor inside would be left standing.
    if (source && !list->first && widest_gouging > 4.0 * stepover) {
        cleanout_list_empty(list);
        *status = rings_within(c, islands, stepover, *source, list);
        return list;
    }
    // A ring that keeps its size would never end the recursion.
    if (depth > 20000) return list;
    for (cleanout_contour* k = list->first; k; k = k->next) {
        k->parent = c;
        cleanout_link_flag(k, islands);
        k->children = build_children(k, islands, stepover, source, status, depth + 1);
        if (k->children) k->children->parent = list;
        if (*status) return list;
    }
    return list;
}

} // namespace

cleanout_contour_list* cleanout_build_children(cleanout_contour* contour, cleanout_contour_list* islands,
                                               double stepover, int* status) {
    *status = 0;
    return build_children(contour, islands, stepover, nullptr, status, 0);
}

bool cleanout_contours_cross(const cleanout_contour* a, const cleanout_contour* b) {
    for (op_node* s = a->first; s; s = s->next)
        if (contour_crossed(s, b)) return true;
    return false;
}

namespace {

// Whether each region of where the tool centre keeps the radius and half a
// stepover off the walls and islands lies mostly (three of four of a
// sample of its corners) within one of the rings.
bool rings_hold_floor(const cleanout_contour_list* rings, tree_source& source, double stepover) {
    for (const std::vector<tg_pnt>& points : polygons_shrunk(fits_of(source), stepover / 2, vm_unit_roundoff())) {
        if (polygon_area2(points) <= 0.0) continue;
        int held = 0, tried = 0;
        for (size_t q = 0; q < points.size(); q += std::max<size_t>(1, points.size() / 16)) {
            ++tried;
            for (const cleanout_contour* c = rings->first; c; c = c->next)
                if (c->first && cleanout_point_in_polygon(points[q].x, points[q].y, c)) {
                    ++held;
                    break;
                }
        }
        if (4 * held < 3 * tried) return false;
    }
    return true;
}

// The tree's rings built again from the walls, in place of those offset
// ring from ring: the outlines of where the tool centre keeps the radius off
// the walls and islands (their offsets, or polygons where those do not close),
// and those that step in from them (what stands in the region is rounded by
// the islands' own rings). 0 or 210.
int walls_offset_tree(cleanout_contour_list* boundaries, const cleanout_contour_list* islands, double stepover,
                 tree_source& source, const segment_record& pattern, int direction) {
    cleanout_list_empty(boundaries);
    std::vector<std::pair<std::vector<tg_path_piece>, bool>> tops;
    std::vector<std::vector<tg_path_piece>> exact;
    if (exact_rings(source, nullptr, 0.0, &exact)) {
        for (std::vector<tg_path_piece>& r : exact) {
            const bool clockwise = polygon_area2(corners_of(r)) < 0.0;
            if (!clockwise) tops.emplace_back(std::move(r), false);
        }
    } else {
        for (const std::vector<tg_pnt>& points : fits_of(source))
            if (polygon_area2(points) > 0.0)
                tops.emplace_back(fit_lines_and_arcs(points, true, cleanout_fit_tolerance()), false);
    }
    for (const auto& [pieces, clockwise] : tops) {
        cleanout_contour* ring = ring_of_pieces(pieces, clockwise, &pattern, direction);
        if (!ring) return STATUS_NO_MEMORY;
        append_contour(boundaries, ring);
        ring->children = new (std::nothrow) cleanout_contour_list{};
        if (!ring->children) return STATUS_NO_MEMORY;
        ring->children->parent = boundaries;
        const int status = rings_within(ring, islands, stepover, source, ring->children);
        if (status) return status;
    }
    return 0;
}

void tree_pieces(const cleanout_contour_list* list, std::vector<tg_path_piece>* path) {
    for (const cleanout_contour* c = list ? list->first : nullptr; c; c = c->next) {
        const floor_outline o = outline_of(c, false);
        path->insert(path->end(), o.pieces.begin(), o.pieces.end());
        tree_pieces(c->children, path);
    }
}

// Whether a ring of the tree comes nearer the outlines it was built from
// than the radius less the tolerance a path is built to.
bool tree_gouges(const cleanout_contour_list* rings, const tree_source& source) {
    std::vector<tg_path_piece> path, walls;
    tree_pieces(rings, &path);
    for (const floor_outline& o : source.outlines) walls.insert(walls.end(), o.pieces.begin(), o.pieces.end());
    return !tg_path_clears_walls(path.data(), path.size(), walls.data(), walls.size(), source.radius,
                                 tg_build_tolerance(vtx_units_code()), nullptr);
}

int build_tree(cleanout_contour_list* boundaries, cleanout_contour_list* islands, double radius,
               double stepover, tree_source& source) {
    for (cleanout_contour* i = islands->first; i; i = i->next) {
        const int status = cleanout_offset_contour(i, radius);
        if (status) return status;
    }
    int status = cleanout_merge_island_list(islands);
    if (status) return status;
    if (!boundaries->first || !boundaries->first->first) return -1;
    const segment_record pattern = *rec(boundaries->first->first);
    const int direction = cleanout_contour_area(boundaries->first) == 1 ? 1 : 2;
    double widest_gouging = 0.0;
    status = cleanout_offset_list(boundaries, islands, radius, &widest_gouging);
    if (status > 0) return status;
    // A loop of the first ring wider than a few stepovers gone as gouging
    // (the ring, merged with the islands it crosses, runs through another's
    // offset), and a region of the floor the tool centre reaches that no
    // ring left holds: that floor would be left standing.
    if (widest_gouging > 4.0 * stepover && !rings_hold_floor(boundaries, source, stepover))
        return walls_offset_tree(boundaries, islands, stepover, source, pattern, direction);
    source.widest_gouging = widest_gouging;
    for (cleanout_contour* b = boundaries->first; b; b = b->next) {
        int s = 0;
        b->children = build_children(b, islands, stepover, &source, &s, 0);
        if (b->children) b->children->parent = boundaries;
        if (s) return s;
    }
    // A ring of the tree that comes nearer a wall or an island than the
    // radius (a ring offset from one that went round an island, run back
    // through it where the islands' offsets overlap): looked for only where
    // wide loops went as gouging.
    if (source.widest_gouging > 4.0 * stepover && tree_gouges(boundaries, source))
        return walls_offset_tree(boundaries, islands, stepover, source, pattern, direction);
    return 0;
}

} // namespace

int cleanout_build_tree(cleanout_contour_list* boundaries, cleanout_contour_list* islands,
                        double radius, double stepover) {
    tree_source source{};
    source.radius = radius;
    for (const cleanout_contour_list* l : {boundaries, islands})
        for (const cleanout_contour* c = l->first; c; c = c->next) source.outlines.push_back(outline_of(c, l == islands));
    return build_tree(boundaries, islands, radius, stepover, source);
}

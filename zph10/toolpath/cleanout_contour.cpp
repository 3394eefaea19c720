#include "zph10/toolpath/cleanout_contour.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/path_crossing.h"
#include "zph10/geometry/region_offset.h"
#include "zph10/toolpath/floor_coverage.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/path_fitting.h"
#include "zph10/vantorix/operation_lists.h"

double cleanout_last_point[2] = {99999.0, 99999.0};

namespace {

constexpr double TWO_PI = 2.0 * M_PI;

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

namespace {

// Each run joined into its first segment, the run's other segments freed.
void join_contour(cleanout_contour* c, double tolerance) {
    std::vector<tg_path_piece> pieces;
    for (const op_node* n = c->first; n; n = n->next) pieces.push_back(piece_of(n));
    const std::vector<joined_piece> joined = join_pieces(pieces, tolerance);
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

void cleanout_join_tree(cleanout_contour_list* list, double tolerance) {
    if (tolerance < 0.0) tolerance = cleanout_fit_tolerance();
    for (cleanout_contour* c = list ? list->first : nullptr; c; c = c->next) {
        if (c->first) join_contour(c, tolerance);
        cleanout_join_tree(c->children, tolerance);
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

void cleanout_contour_box(const cleanout_contour* contour, double min[2], double max[2]) {
    min[0] = min[1] = DBL_MAX;
    max[0] = max[1] = -DBL_MAX;
    for (const op_node* n = contour->first; n; n = n->next) grow_box(rec(n), min, max);
}

void cleanout_segment_midpoint(const op_node* segment, double* x, double* y) {
    const segment_record* s = rec(segment);
    if (op_segment_is_null(segment)) {
        *x = s->seg_start[0], *y = s->seg_start[1];
        return;
    }
    point_along(s, 0.5, x, y);
}

bool cleanout_point_in_polygon(double x, double y, const cleanout_contour* contour) {
    std::vector<std::pair<double, double>> poly;
    for (const op_node* n = contour->first; n; n = n->next) {
        const segment_record* r = rec(n);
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

// ---- the ring tree -----------------------------------------------------------

double cleanout_fit_tolerance() {
    return tg_build_tolerance(vtx_units_code()) / 4.0;
}

namespace {

// The outline of a contour's path.
floor_outline outline_of(const cleanout_contour* c, bool island) {
    floor_outline o{{}, island};
    for (const op_node* n = c->first; n; n = n->next) o.pieces.push_back(piece_of(n));
    return o;
}

// The walls a tree or a set of contours is built from, and the radius its
// rings keep from them.
struct tree_source {
    std::vector<floor_outline> outlines;
    double radius = 0.0;
    // Where the tool centre keeps the radius off the outlines, as polygons,
    // once a polygon ring needs it (the same for every ring of the tree).
    bool fits_made = false;
    std::vector<std::vector<tg_pnt>> fits;
    // The walls indexed, once a link between rings is judged.
    std::vector<tg_path_piece> walls;
    tg_wall_index_ptr wall_index;
};

void take_outlines(tree_source* source, const cleanout_contour_list* boundaries,
                   const cleanout_contour_list* islands) {
    for (const cleanout_contour_list* l : {boundaries, islands})
        for (const cleanout_contour* c = l->first; c; c = c->next)
            if (c->first) source->outlines.push_back(outline_of(c, l == islands));
}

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

// A ring's pieces, and whether it runs clockwise (round what stands in the
// region, not round the region's outside).
using sided_ring = std::pair<std::vector<tg_path_piece>, bool>;

// The rings of where the tool centre keeps the radius off the walls: the
// walls' exact offsets, or where those do not close, the polygons of where
// the centre fits joined back into lines and arcs.
std::vector<sided_ring> region_rings(tree_source& source) {
    std::vector<sided_ring> rings;
    std::vector<std::vector<tg_path_piece>> exact;
    if (exact_rings(source, nullptr, 0.0, &exact)) {
        for (std::vector<tg_path_piece>& r : exact) {
            const bool clockwise = polygon_area2(corners_of(r)) < 0.0;
            rings.emplace_back(std::move(r), clockwise);
        }
        return rings;
    }
    for (const std::vector<tg_pnt>& points : fits_of(source)) {
        const double area2 = polygon_area2(points);
        if (area2 != 0.0) rings.emplace_back(fit_lines_and_arcs(points, true, cleanout_fit_tolerance()), area2 < 0.0);
    }
    return rings;
}

// Whether the tool, standing where it closed the ring `from`, may feed
// straight to the start of `ring` at the cutting depth (the move keeps the
// rings' radius off every wall, less the tolerance paths are built to);
// else it goes up and across.
void set_link(cleanout_contour* ring, const cleanout_contour* from, tree_source& source) {
    ring->link_flag = 1;
    if (!from || !from->first || !ring->first) return;
    if (!source.wall_index) {
        for (const floor_outline& o : source.outlines) source.walls.insert(source.walls.end(), o.pieces.begin(), o.pieces.end());
        source.wall_index = tg_index_walls(source.walls.data(), source.walls.size(), source.radius / 2.0);
    }
    tg_path_piece line{};
    line.start = piece_of(from->first).start;
    line.end = piece_of(ring->first).start;
    if (tg_indexed_path_clears(source.wall_index.get(), &line, 1, source.radius, tg_build_tolerance(vtx_units_code()),
                               nullptr))
        ring->link_flag = 0;
}

// The rings within `c` that a stepover after another clear what it
// encloses, less the islands' offsets: the rings at each level are the
// outlines of where the tool centre keeps that many stepovers off the ring
// and off the islands' offsets, and the radius off the walls; each is the
// child of the innermost ring of the level before that holds it, and is
// entered by a feed from that ring's start where the feed keeps off the
// walls, else from above. They are the walls' offsets, lines and arcs, where
// those close into rings, and polygons (joined back into lines and arcs)
// where they do not. 0 or 210.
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
            set_link(ring, parent->first, source);
            next.emplace_back(ring, list);
        }
        level = std::move(next);
    }
    return 0;
}

} // namespace

int cleanout_build_tree(cleanout_contour_list* boundaries, cleanout_contour_list* islands,
                        double radius, double stepover) {
    if (!boundaries->first || !boundaries->first->first) return -1;
    const segment_record pattern = *rec(boundaries->first->first);
    const int direction = cleanout_contour_area(boundaries->first) == 1 ? 1 : 2;
    tree_source source;
    source.radius = radius;
    take_outlines(&source, boundaries, islands);
    cleanout_list_empty(boundaries);
    cleanout_list_empty(islands);
    for (const auto& [pieces, clockwise] : region_rings(source)) {
        if (pieces.empty()) continue;
        cleanout_contour* ring = ring_of_pieces(pieces, clockwise, &pattern, direction);
        if (!ring) return STATUS_NO_MEMORY;
        append_contour(clockwise ? islands : boundaries, ring);
    }
    for (cleanout_contour* ring = boundaries->first; ring; ring = ring->next) {
        ring->children = new (std::nothrow) cleanout_contour_list{};
        if (!ring->children) return STATUS_NO_MEMORY;
        ring->children->parent = boundaries;
        const int status = rings_within(ring, islands, stepover, source, ring->children);
        if (status) return status;
    }
    return 0;
}

int cleanout_region_rings(const cleanout_contour_list* boundaries, const cleanout_contour_list* islands,
                          double radius, int direction, cleanout_contour_list* outsides,
                          cleanout_contour_list* around_islands, cleanout_contour_list* closed_off) {
    if (!boundaries->first || !boundaries->first->first) return -1;
    const segment_record pattern = *rec(boundaries->first->first);
    tree_source source;
    source.radius = radius;
    take_outlines(&source, boundaries, islands);
    std::vector<tg_path_piece> walls;
    for (const floor_outline& o : source.outlines)
        if (!o.island) walls.insert(walls.end(), o.pieces.begin(), o.pieces.end());
    const double tolerance = tg_build_tolerance(vtx_units_code());
    for (const auto& [pieces, clockwise] : region_rings(source)) {
        if (pieces.empty()) continue;
        cleanout_contour_list* list = around_islands;
        if (!clockwise)
            list = tg_path_wall_distance(pieces.data(), pieces.size(), walls.data(), walls.size(), nullptr) <
                           radius + tolerance
                       ? outsides
                       : closed_off;
        cleanout_contour* ring = ring_of_pieces(pieces, clockwise, &pattern, direction);
        if (!ring) return STATUS_NO_MEMORY;
        append_contour(list, ring);
    }
    return 0;
}

#include "zph10/digitize/cam_chain.h"

#include "zph10/base/job_status.h"
#include "zph10/digitize/cam_settings.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/setup_files.h"

#include <cmath>
#include <cstdarg>

namespace {

constexpr int PLANE_XY = 17;

op_node* chain = nullptr;
bool first_point = true;
double previous[5] = {};
int side = 42;
double comp_radius = 0;
// Op ids of the chain's nodes; they go on rising across runs.
int next_id = 0;

double unit_tolerance(int units) {
    return units == 1 ? 0.00254 : 0.0001;
}

double min_spacing(int units) {
    return units == 1 ? 0.0508 : 0.002;
}

segment_record* rec(const op_node* n) {
    return n->u.segment;
}

// The compares of the chain take the tolerance they work to; the geometry
// library's round-off is set only round the compensation, which reads it.
bool differ(double a, double b, double tol) {
    return std::fabs(a - b) > tol;
}

// A line of the chain that moves in the plane by more than `tol`.
bool line_with_length(const op_node* n, double tol) {
    const segment_record* s = rec(n);
    return op_segment_is_line(n) && s->null_flag == 0 &&
           (differ(s->seg_start[0], s->seg_end[0], tol) || differ(s->seg_start[1], s->seg_end[1], tol));
}

// A node copying the segment of n, a line.
op_node* copy_node(const op_node* n) {
    op_node* c = segment_node_create(OP_SEGMENT, ++next_id, 0, 0, -1, 0);
    if (!c) return nullptr;
    segment_copy_data(c, rec(n));
    rec(c)->seg_kind = 1;
    rec(c)->seg_plane = rec(n)->seg_plane;
    return c;
}

// The point a segment brings the path to: its end, or with compensation the
// end of its compensated copy.
const double* point_of(const op_node* n, bool compensated) {
    const segment_record* s = rec(n);
    if (compensated && s->comp_seg) return rec(s->comp_seg)->seg_end;
    return s->seg_end;
}

bool compensated_arc(const op_node* n, bool compensated) {
    const segment_record* s = rec(n);
    return compensated && s->comp_seg && segment_is_arc(rec(s->comp_seg));
}

// fprintf that reports a failed write.
bool put(FILE* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(f, format, args);
    va_end(args);
    return n >= 0 && !std::ferror(f);
}

// An axis word of the contour, with the unit's decimals.
bool put_word(FILE* f, int axis, double v, int units) {
    return put(f, "%c%.*f ", axis_letter(axis), units == 1 ? 3 : 4, v);
}

bool put_xy(FILE* f, const double* p, int units) {
    return put_word(f, 0, p[0], units) && put_word(f, 1, p[1], units);
}

// Compensates the chain as the control compensates a job's run that starts
// with compensation off: the copies built, the path trimmed where they cross
// and judged whole against the recorded walls, to the tolerance of the
// contour's units (`units` 1 millimetres), the fine tolerance for its
// compares. The chain's zero-length head at the middle of a straight side
// becomes the lead-in: it comes from the tolerance beyond the radius off the
// side, on the side the path is offset to, so that the contour closes where
// it was entered and the lead, as short as it can be, crosses no wall (only
// where the lead-in ends is written). 0, 30 (the path is refused) or 210.
int compensate(op_node* head, int units) {
    const op_node* side_start = head->next;
    segment_record* h = rec(head);
    const double tolerance = tg_clearance_tolerance(units == 1);
    if (side_start && op_segment_is_null(head)) {
        const segment_record* s = rec(side_start);
        const double dx = s->seg_end[0] - s->seg_start[0], dy = s->seg_end[1] - s->seg_start[1];
        const double len = std::hypot(dx, dy);
        if (len > 0) {
            const double off = (s->comp_mode == 41 ? 1.0 : -1.0) * (s->comp_radius + tolerance) / len;
            h->seg_start[0] = h->seg_end[0] - dy * off;
            h->seg_start[1] = h->seg_end[1] + dx * off;
        }
    }
    const tg_tolerance_scope fine(1e-8);
    cc_comp_mode mode;
    mode.tolerance = tolerance;
    mode.round_off = unit_tolerance(units);
    cc_refusal refusal{};
    return cc_compensate_run(head, mode, &refusal);
}

} // namespace

void cam_chain_begin(int comp_side, double radius) {
    cam_chain_release();
    first_point = true;
    side = comp_side;
    comp_radius = radius;
}

void cam_chain_release() {
    segchain_free(chain);
    chain = nullptr;
}

op_node* cam_chain_head() {
    return chain;
}

int cam_add_segment(const double point[5]) {
    if (first_point)
        for (int a = 0; a < 5; ++a)
            previous[a] = point[a];
    op_node* n = segment_node_create(OP_SEGMENT, next_id + 1, 0, 0, -1, 0);
    if (!n) return STATUS_NO_MEMORY;
    ++next_id;
    segment_record* s = rec(n);
    s->seg_kind = 1;
    for (int a = 0; a < 3; ++a) {
        s->seg_start[a] = previous[a];
        s->seg_end[a] = point[a];
    }
    s->seg_plane = PLANE_XY;
    s->comp_mode = side;
    s->comp_radius = comp_radius;
    s->seg_flag_b = 1;
    s->check_flag = 1;
    segchain_append(&chain, n);
    for (int a = 0; a < 5; ++a)
        previous[a] = point[a];
    first_point = false;
    return 0;
}

int cam_chain_set_part_side(bool inside) {
    if (!chain) return 0;
    // Twice the signed area: positive when the contour turns left (CCW).
    double area = 0;
    for (op_node* n = segchain_first(chain); n; n = n->next) {
        const segment_record* r = rec(n);
        area += r->seg_start[0] * r->seg_end[1] - r->seg_end[0] * r->seg_start[1];
    }
    const op_node* first = segchain_first(chain);
    const op_node* last = segchain_last(chain);
    area += rec(last)->seg_end[0] * rec(first)->seg_start[1] -
            rec(first)->seg_start[0] * rec(last)->seg_end[1];
    // Going left round a boss the part is on the left (41); round a cavity
    // on the right.
    const bool ccw = area > 0;
    const int s = (ccw != inside) ? 41 : 42;
    for (op_node* n = segchain_first(chain); n; n = n->next)
        rec(n)->comp_mode = s;
    side = s;
    return s;
}

int cam_close_contour() {
    if (!chain) return 0;
    const double tol = unit_tolerance(units_index());
    op_node* first = segchain_first(chain);
    op_node* last = segchain_last(chain);
    rec(first)->seg_start[0] = rec(last)->seg_end[0];
    rec(first)->seg_start[1] = rec(last)->seg_end[1];
    op_node* side_start = nullptr;
    for (op_node* n = first; n && !side_start; n = n->next)
        if (line_with_length(n, tol)) side_start = n;
    // A contour without a straight side of any length stays as it is.
    if (!side_start) return 0;
    // Around the ring so that the straight side comes first.
    if (side_start != first) {
        last->next = first;
        first->prev = last;
        side_start->prev->next = nullptr;
        side_start->prev = nullptr;
        last = segchain_last(side_start);
    }
    chain = side_start;
    segment_record* s = rec(side_start);
    double mid[2];
    for (int a = 0; a < 2; ++a)
        mid[a] = s->seg_start[a] + (s->seg_end[a] - s->seg_start[a]) / 2;
    // Its first half goes to the end of the chain ...
    op_node* half = copy_node(side_start);
    if (!half) return -1;
    rec(half)->seg_end[0] = mid[0];
    rec(half)->seg_end[1] = mid[1];
    segchain_insert_after(half, last);
    s->seg_start[0] = mid[0];
    s->seg_start[1] = mid[1];
    // ... and a zero-length line at the middle heads it.
    op_node* head = copy_node(side_start);
    if (!head) return -1;
    for (int a = 0; a < 3; ++a)
        rec(head)->seg_end[a] = rec(head)->seg_start[a];
    head->next = side_start;
    side_start->prev = head;
    chain = head;
    return 0;
}

int cam_level_count(double z_depth, double z_inc, double tol) {
    if (!(z_inc > 0)) return 1;
    const int n = int(z_depth / z_inc);
    return differ(n * z_inc, z_depth, tol) ? n + 1 : n;
}

int cam_write_gcode(FILE* f, const cam_settings_t& s, int units) {
    const double tol = unit_tolerance(units);
    const int levels = cam_level_count(s.z_depth, s.z_inc, tol);
    const bool partial = s.z_inc > 0 && levels > int(s.z_depth / s.z_inc);
    if (cam_close_contour() != 0) return STATUS_NO_MEMORY;
    if (!chain) return 0;
    const bool comp = differ(s.probe_diam, 0.0, 1e-8);
    if (comp) {
        const int status = compensate(chain, units);
        if (status) return status;
        chain = segchain_first(chain);
    }
    const double spacing = min_spacing(units);
    bool ok = put(f, "\nO9800\n") && put(f, "G1 F%.4f", double(s.replay_feed)) &&
              put_xy(f, point_of(chain, comp), units) && put(f, "\n");
    const double* before = nullptr;
    op_node* last = chain;
    for (op_node* n = chain; n && ok; n = n->next) {
        last = n;
        const double* p = point_of(n, comp);
        bool write = !before || differ(p[0], before[0], tol) || differ(p[1], before[1], tol);
        // A corner arc too short to matter is left out.
        if (write && before && compensated_arc(n, comp))
            write = std::hypot(p[0] - before[0], p[1] - before[1]) > spacing;
        if (write) ok = put(f, "G1 ") && put_xy(f, p, units) && put(f, "\n");
        before = p;
    }
    if (ok)
        ok = put(f, "M99\n") && put(f, "\n; Add Comp here\n") && put(f, "%125s", " ") &&
             put(f, "\nM25 \nG0 ") && put_xy(f, point_of(last, comp), units) && put(f, "\n") &&
             put_word(f, 2, s.z_surface + s.z_clear, units) && put(f, "\n");
    for (int i = 1; i <= levels && ok; ++i) {
        const double z = (i == levels && (partial || !(s.z_inc > 0)))
                             ? s.z_surface - s.z_depth
                             : s.z_surface - i * s.z_inc;
        ok = put(f, "G1 F%.4f ", double(s.plunge_feed)) && put_word(f, 2, z, units) && put(f, "\n") &&
             put(f, "G65 P9800\n\n");
    }
    if (!ok) return STATUS_OUTPUT_WRITE;
    cam_chain_release();
    return 0;
}

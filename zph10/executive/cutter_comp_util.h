// Small helpers shared by the two compensation units (not for other callers).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/path_clearance.h"

namespace cc {

constexpr double PI = 3.14159265358979323846;
constexpr double HALF_PI = PI / 2.0;
constexpr double THREE_QUARTER_PI = 2.356194490192345;
constexpr double TWO_PI = 2.0 * PI;
constexpr double CORNER_GAP = 1e-7;
constexpr double JOIN_TOL = 0.0001;
constexpr double ONE_DEGREE = 0.017453292519943295;

inline segment_record* seg(const op_node* n) {
    return n->u.segment;
}
inline op_node* copy_of(const op_node* n) {
    return n->u.segment->comp_seg;
}
inline bool is_arc(const segment_record* s) {
    return s->seg_kind == 2 || s->seg_kind == 3;
}
// A line, or an arc of no radius (a point).
inline bool acts_as_line(const segment_record* s) {
    return !is_arc(s) || parmzero(s->seg_radius);
}
// Whether the tool stands left of the path: G41, or G42 with a negative
// radius.
inline bool tool_on_left(const segment_record* s) {
    return (s->comp_mode == 41) == (s->comp_radius >= 0.0);
}

// How crossings of two copies are sought, passed down the search:
// - exact_circles: two arc copies that the unit tolerance takes for tangent
//   are searched again for where they cross exactly.
struct cc_crossing_search {
    bool exact_circles = false;
};
// cc_seg_intersect sought the given way.
int cc_seg_intersect_as(op_node* a, op_node* b, const cc_comp_mode& mode,
                        const cc_crossing_search& how);

// Whether a programmed move moves in the plane (a move in Z alone or in
// place does not).
inline bool moves_in_plane(const segment_record* s) {
    return !positions_xy_equal(s->seg_start, s->seg_end, -1.0) || (is_arc(s) && s->seg_radius > 0.0);
}
// A programmed move of the run that the tool's edge follows: compensated and
// moving in the plane (a move in Z alone or in place has no side).
inline bool follows_wall(const segment_record* s) {
    return (s->comp_mode == 41 || s->comp_mode == 42) && moves_in_plane(s);
}

// Where the run's walls (as made ready) cut into each other: the refusal
// becomes the crossing's, naming the first wall that crosses one before it;
// false, and the refusal as it was, where none does.
bool cc_refuse_crossing(const cc_run_record& run, cc_refusal* refusal);
// Where a step-over runs, where the tool meets the walls of the contour it
// steps to, on a point off that contour's side (its inside for a pocket,
// its outside round a boss): the path from there to where the contour
// closes crosses one of its walls, so no clean path exists. The refusal
// becomes the step-over's, naming its move that runs there (the last such);
// false, and the refusal as it was, where none does.
bool cc_refuse_step_over(const cc_run_record& run, cc_refusal* refusal);
// The tool's radius along a move of a run (the D in force at its block,
// the lead-out's too), as the check and the trimming read it where it is
// below a wall's (a move after a D change to a smaller tool); 0 (none)
// where the move has none.
inline double tool_radius_of(const segment_record* s) {
    if (s->comp_radius == 0.0) return 0.0;
    return std::fabs(s->comp_radius) + CC_RADIUS_INSET;
}

// The tolerance a run is judged to, by the program's units (a millimetre
// program to 0.013 mm, an inch program to 0.0005 in), in the machine's units.
double check_tolerance();
// The tolerance a run is judged to: its own, else the job's.
double run_tolerance(const cc_run_record& run);

// The move the executor will make of a node's copy (the node has one).
cc_move move_of_copy(const op_node* n);
// The same of a copy's shape held elsewhere: X, Y and Z of its ends, its
// centre in the plane, its radius and its kind.
cc_move move_of_shape(const op_node* n, const double start[3], const double end[3], const double centre[2],
                      double radius, int kind);

// A programmed move as a piece of the plane, for the clearance measures.
tg_path_piece path_piece_of(const segment_record* s);
// The value at fraction t of the way from a to b, a and b themselves at the
// ends.
inline double lerp(double a, double b, double t) {
    return t <= 0.0 ? a : t >= 1.0 ? b : a + t * (b - a);
}
// Distance between the X-Y parts of two positions.
double xy_distance(const double a[SEG_AXES], const double b[SEG_AXES]);
// A compensated copy of `node` holding the node's own data; null when out
// of memory.
op_node* make_copy(op_node* node);
// A new free segment node with the header and the data of `src`; null when
// out of memory.
op_node* node_like(const op_node* src);
// Frees a node's list of crossing records.
void free_records(op_node* owner);
// An arc whose end has come back to its start (within the round-off)
// becomes a point: radius 0, end and centre at the start.
void collapse_closed_arc(segment_record* s, double round_off);
// Puts the centre of an arc back on the bisector of its chord at its radius,
// on the side of the present centre; nothing when the chord does not allow it.
void recompute_arc_centre(segment_record* s);

// The copies of a run's moves between its leads, held compactly while the
// run's path is trimmed and judged: a long run would otherwise hold each
// copy's whole record beside the trimming's and the check's own. A copy
// that its node's data and its shape make again exactly is freed here and
// made again, as it was, when its node takes its built moves or when the
// chain is left as built; any other copy stays in place.
// X, Y and Z of the copy's ends and centre; the axes past Z are its node's.
struct cc_held_copy {
    double start[3], end[3];
    double centre[3];
    double radius;
    int32_t kind;
    bool set_aside; // freed, to be made again
};
struct cc_held_copies {
    const std::vector<op_node*>* nodes = nullptr;
    size_t first = 0, end = 0; // nodes[first .. end) are held here
    lp_vector<cc_held_copy> held;
};
// Holds the copies of nodes[first .. end) (each node has one). The
// entries of nodes whose copies are made again may be given back
// (lp_release_front): nothing reads them again.
void cc_hold_copies(const std::vector<op_node*>& nodes, size_t first, size_t end, cc_held_copies* hc);
// The move of nodes[i]'s copy, held here or in place (move_of_copy).
cc_move cc_held_move(const cc_held_copies& hc, size_t i);
// The axes past Z at fraction t of the move of nodes[i]'s copy, into
// out[3 .. SEG_AXES - 1].
void cc_held_axes(const cc_held_copies& hc, size_t i, double t, double out[SEG_AXES]);
// The index of `node` among the nodes, from `hint` on (the node itself or one
// after it).
size_t cc_held_index(const cc_held_copies& hc, const op_node* node, size_t hint);
// Makes nodes[i]'s copy again when it was set aside; 0 or 210.
int cc_remake_copy(cc_held_copies* hc, size_t i);
// Makes every copy set aside again: the chain is as built. 0 or 210.
int cc_remake_copies(cc_held_copies* hc);

} // namespace cc

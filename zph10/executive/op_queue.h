// Op nodes, op buffers (circular lists headed by an anchor), the per-channel
// segment and action queues, segment records and segment chains.
#pragma once

#include <cassert>
#include <cstdint>

#include "zph10/card/card_commands.h"
#include "zph10/geometry/geometry.h"

constexpr int BUFFER_ANCHOR = 0;
constexpr int OP_SYNC = 1;
constexpr int OP_MFUNC_WAIT = 2;
constexpr int OP_CARD_COMMAND = 3;
constexpr int OP_WAIT_STOP = 4;
constexpr int OP_MOVE_TARGET = 5;
constexpr int OP_AXIS_DIRECTIONS = 6;
constexpr int OP_MODAL_BYTES = 7;
constexpr int OP_JOB_CONTINUE = 8;
constexpr int OP_GRAPH_EVENT = 9;
constexpr int OP_SEGMENT = 10;
constexpr int OP_TOOL_CHANGE_BEGUN = 11;
constexpr int OP_TOOL_CHANGE_DONE = 12;
constexpr int OP_SPINDLE_STARTED = 13;
constexpr int OP_GRAPH_COLOUR = 14;

constexpr int MAX_OP_ID = 32000;
constexpr int OP_INLINE_BYTES = 24;      // modal bytes kept in the node
constexpr int OP_INLINE_HEAD_BYTES = 20; // kept in the node when the rest is on the heap
// CARD_COMMAND_SIZE: the card link's 32-byte command record.

struct op_node;
struct segment_record;

struct sync_info_rec {
    int32_t sync_kind;
    int32_t final_destination_phase_id;
};

// The 40-byte payload. Modal bytes: offset, length, 20 inline bytes, then
// either 4 more inline bytes or the heap block holding bytes 21 and up.
struct modal_bytes_rec {
    int32_t offset;
    int32_t length;
    uint8_t data[OP_INLINE_HEAD_BYTES];
    union {
        uint8_t* heap;
        uint8_t tail[4];
    };
};

union op_payload {
    segment_record* segment;
    sync_info_rec sync_info;
    int32_t value;
    uint8_t command[CARD_COMMAND_SIZE];
    double target[5];
    int16_t directions[5];
    modal_bytes_rec modal;
    uint8_t raw[40];
};
static_assert(sizeof(op_payload) == 40);

// The numbers first, then the links: no padding between them, so a node
// takes one size class less of the allocator.
struct op_node {
    int32_t op_type;
    int32_t op_id;
    int32_t stack_level;
    int32_t program_number;
    int32_t line_number;
    int32_t block_number;
    op_node* prev;
    op_node* next;
    // Order of queuing, from 1, never wrapping nor repeating: the two queues
    // of a SAQS interleave by it, as op ids repeat after MAX_OP_ID and a held
    // compensated run holds more ops than that. Pieces of one segment share
    // it; 0 until queued.
    int64_t queue_seq;
    op_payload u;
};
static_assert(sizeof(op_node) <= 88);

// A segment's positions hold the five axes the control moves (X, Y, Z and
// two more); nothing is ever kept beyond them, so the record has no spare
// entries.
constexpr int SEG_AXES = 5;

// Laid out with the wider fields first, so that no padding falls between
// the flags: a held compensated run holds a few hundred thousand.
struct segment_record {
    double seg_start[SEG_AXES];
    double seg_end[SEG_AXES];
    double seg_center[SEG_AXES];
    double plane_angle_p;
    double plane_angle_q;
    double comp_radius;
    double seg_radius;
    union {
        // A crossing record: where the two copies cross, in the plane.
        double intersection_point[2];
        // A lead-in line's copy: its offset start (X, Y, Z), which the corner
        // join takes while the copy otherwise starts at the programmed point.
        double lead_in_offset_start[3];
    };
    op_node* link_node;
    op_node* comp_seg;
    op_node* un_comp_seg;
    op_node* chain_a;
    op_node* chain_b;
    // The loop removal (pocket clean-out, digitized chains): the nodes of a
    // loop cut out of the path behind this node's copy.
    op_node* cut_loop;
    op_node* chain_d;
    // The segment's box in the plane (X, Y): minimum and maximum, in floats
    // rounded outward (it holds the segment still).
    float orig_start_xy[2];
    float orig_end_xy[2];
    int32_t seg_run_count;
    // Codes and flags in a byte each: a held compensated run holds a few
    // hundred thousand records, and none of them holds more than a code.
    int8_t seg_kind; // 0 rapid, 1 feed line, 2 cw arc, 3 ccw arc, 32 threading; -1 unset
    int8_t seg_plane; // 17, 18, 19
    int8_t comp_mode; // 40, 41, 42
    int8_t check_flag;
    int8_t seg_flag_b;
    // Compensation: the move starts where the tool stands, with no
    // connecting move in front of it (a start in place).
    int8_t starts_at_tool;
    // Compensation starts with this line: the tool runs from the programmed
    // start to the offset end (the lead-in).
    int8_t lead_in_line;
    int8_t null_flag;
    // The move is in Z alone (as queued; compensation's height links too).
    int8_t z_only_move;
};
static_assert(sizeof(segment_record) <= 264);

// What the compensation pass carries from one batch of the segment queue
// to the next: a run that started in an earlier batch, and whether it began
// with a move in Z alone.
struct saqs_comp_state {
    int32_t start_pending;
    int32_t z_only_start;
};

struct saqs_rec {
    int32_t enqueue_op_id;
    int32_t dequeue_op_id;
    op_node segment_queue_anchor;
    op_node action_queue_anchor;
    saqs_comp_state comp_state;
};

// Nodes and buffers.
op_node* op_node_create(int op_type, int* status);
void op_node_release(op_node* node_to_release);
void op_buffer_init(op_node* anchor);
// Checks an anchor's consistency: an anchor, and linked to anchors on both
// sides or to ops on both sides.
inline void op_buffer_check(const op_node* op_buffer) {
    assert(op_buffer != 0);
    assert(op_buffer->op_type == BUFFER_ANCHOR);
    assert(
        !(op_buffer->next->op_type == BUFFER_ANCHOR && op_buffer->prev->op_type != BUFFER_ANCHOR));
    assert(
        !(op_buffer->prev->op_type == BUFFER_ANCHOR && op_buffer->next->op_type != BUFFER_ANCHOR));
    (void)op_buffer;
}
// Inline: asked several times a block, where a call costs more than the
// checks, which all stay.
inline bool op_buffer_is_empty(const op_node* op_buffer) {
    op_buffer_check(op_buffer);
    return op_buffer->next->op_type == BUFFER_ANCHOR;
}
void op_buffer_clear(op_node* op_buffer);
void op_buffer_insert_after(op_node* node, op_node* after);
void op_buffer_unlink(op_node* node);
void saqs_init(saqs_rec* saqs);
void saqs_clear(saqs_rec* saqs);
op_node* op_node_copy(const op_node* node, int* status);
// Op nodes and segment records created and not yet released: what the queues
// hold, and what a leak would grow.
long op_nodes_in_use();

// Modal-bytes payload access: stores `length` bytes (inline up to 24, else
// 20 inline and the rest on the heap); false when the heap block fails.
bool op_modal_bytes_set(op_node* node, int offset, int length, const uint8_t* bytes);
// Copies the payload bytes out into `out` (at least `length` bytes).
void op_modal_bytes_get(const op_node* node, uint8_t* out);

// Segment records.
op_node* segment_node_create(int op_type, int op_id, int program_number, int line_number,
                             int block_number, int stack_level);
op_node* new_line_segment_op(const double start[SEG_AXES], const double end[SEG_AXES]);
void segment_node_free(op_node* node);
bool segment_make_comp_copy(op_node* node);
void segment_copy_data(op_node* dest_node, const segment_record* source_segment);
// Moves the node's compensated copy, as it is, among the programmed
// segments' records: a copy that outlives the copies made with it, so that
// their blocks can go back to the system once they are freed. Only a copy
// that points at nothing but its node moves. False when out of memory.
bool segment_move_comp_copy(op_node* node);
op_node* copy_segment_chain(op_node* first);

segment_record* op_segment(const op_node* node);
op_node* segment_comp_copy(const op_node* node);
op_node* segment_un_comp(const op_node* node);

bool segment_is_line(const segment_record* seg);
bool segment_is_arc(const segment_record* seg);
bool segment_flag_b_is_set(const segment_record* seg);
bool segment_is_lead_in_line(const segment_record* seg);
bool segment_is_zero_line(const segment_record* seg);
bool segment_is_null(const segment_record* seg);
bool op_segment_is_line(const op_node* node);
bool op_segment_is_null(const op_node* node);
void segment_set_check_flag(op_node* node);

// Null-terminated segment chains through prev and next.
op_node* segchain_next(const op_node* node);
void segchain_set_next(op_node* node, op_node* next);
void segchain_set_prev(op_node* node, op_node* prev);
op_node* segchain_first(op_node* node);
op_node* segchain_last(op_node* node);
bool segchain_contains(op_node* from, const op_node* node);
void segchain_unlink(op_node* node);
void segchain_insert_after(op_node* chain, op_node* after);
void segchain_append(op_node** head, op_node* chain);
void segchain_remove(op_node** head, op_node* node);
void segchain_free(op_node* chain);

// Position and line helpers (positions of SEG_AXES entries).
void position_fill(double vector[SEG_AXES], double value);
tg_pnt position_xy(const double vector[SEG_AXES]);
// Equal within `tolerance`; a negative tolerance compares with the current one.
bool points_equal_tol(const tg_pnt* a, const tg_pnt* b, double tolerance);
bool point_equals_position_xy(const tg_pnt* point, const double vector[SEG_AXES], double tolerance);
bool positions_xy_equal(const double a[SEG_AXES], const double b[SEG_AXES], double tolerance);
// Angle of (x, y) about an arc segment's centre, 0..2 pi; 0 without a
// segment, with a zero radius or for the centre itself.
double segment_point_angle(const segment_record* seg, double x, double y);
// Angle swept along the arc from p1 to p2 in the arc's own direction.
double segment_sweep(const segment_record* seg, const tg_pnt* p1, const tg_pnt* p2);
// The point moved along the arc by the angle delta; unchanged for a zero radius.
tg_pnt segment_point_advanced(const segment_record* seg, const tg_pnt* point, double delta);
// The geometry library's arc of an arc segment, counter-clockwise (a
// clockwise arc runs from its end to its start), with angles in the unit of
// `pntangle`'s mode (0 pseudo-angle, 1 degrees, 2 radians); the end angle is
// a full turn above the start when it is not above it, so a full circle
// spans a full turn. All zero for a line.
tg_arc segment_arc_geometry(const segment_record* seg, int mode);
double line_segment_slope(const op_node* node);
double line_segment_intercept(const op_node* node);

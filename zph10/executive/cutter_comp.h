// Cutter radius compensation (G41 tool left of the path, G42 right, G40
// off): every programmed segment of a chain gets a compensated copy, the path
// of the tool centre; corners are trimmed or filled, and loops that the tool
// cannot follow are cut out of the path.
#pragma once

#include <cstdint>

#include "zph10/executive/op_queue.h"

// Set by the pocket clean-out around its calls: the chain is a closed
// contour (the last segment joins the first), its start stays offset (no
// lead-in from the programmed point) and crossings are found within the unit
// tolerance.
extern uint8_t cc_closed_contour;

// Builds the copies of a null-terminated chain of segment nodes and removes
// the loops; 0, 210 (out of memory). The caller sets the round-off to 1e-8.
// The first node stays the first node of the path.
int cutter_comp(op_node* first);
// The building passes alone: arcs repaired and split, empty segments set
// aside, copies made and offset, corners joined.
int cc_build_comp_path(op_node* first);
// Bounding box of the node's segment into orig_start_xy (minimum X, Y) and
// orig_end_xy (maximum X, Y).
void cc_seg_extents(op_node* node);

// Crossings of a and b accepted and recorded on a (chain_a), linked to b.
int cc_seg_intersect(op_node* a, op_node* b);
// Crossings of the node's copy with the copies of the nodes that follow it
// (from `from`, else from the next node).
int cc_intersect_following(op_node* node, op_node* from);
// The record of the node's copy nearest to the copy's start; none when empty.
op_node* cc_nearest_intersection(op_node* node);
// The crossing that closes a loop, or none.
op_node* cc_choose_crossing(op_node* node);
// Cuts the first loop that starts on the node's copy; 0 or 210.
int cc_remove_loops(op_node* node);
// Whether the copies from the node on touch themselves at a point (closed
// contours). Since the copies from any later node touch themselves only
// where these do, a caller that walks a contour node by node may clear
// cc_pinch_search while this is false and the chain is not cut, so that
// cc_remove_loops skips the search; it is set again afterwards.
bool cc_touches_itself(const op_node* node);
extern bool cc_pinch_search;
// Cuts the path at a crossing: a's copy continues into the rest of the
// crossed copy; the part in between goes to a's cut_loop when `attach` is set,
// otherwise it is closed into a ring after the crossed segment. 0 or 210.
int cc_split_at_intersection(op_node* a, op_node* record, bool attach);

// The compensation pass of queued-op execution: when compensation is on and
// more than `hold_depth` segment ids are queued (`queued_segments`), or
// compensation has just been switched off with compensated segments still
// queued, the segment queue of the current channel is compensated in place.
// Status 0 (also when there is nothing to do) or the status of compensation.
void execute_comp_pass(int queued_segments, int hold_depth, int* status);

// Segments a compensated run holds back before its first move, so that it is
// compensated as one chain and checked whole before any of it is sent; a
// longer run is compensated and checked that far, then held back by
// parameter 99 as usual.
constexpr int CC_RUN_READ_AHEAD = 500;

// What refuses a run: a path nearer a wall than the tool radius (gouge), or
// a wall the path never reaches; the program line of that wall.
struct cc_refusal {
    bool gouge;
    int line, program, block;
};

// Notes the programmed walls of the chain (the segment queue made a chain)
// before compensation changes its nodes; the next cc_check_run measures
// against them.
void cc_note_walls(const op_node* first, bool run_starts);
// Checks the compensated chain (the queue as it will run from the tool's
// position) against the programmed walls of the run: no point of the path
// nearer a wall at its height than the tool radius less 0.0005 inch, and,
// when the chain holds the whole run, every wall reached except where its
// offset vanishes between two concave corners. `run_starts` for the run's
// first chain, `run_ends` for its last. True when the run may go on; false
// with the refusal filled in.
bool cc_check_run(const op_node* first, bool run_starts, bool run_ends, cc_refusal* refusal);

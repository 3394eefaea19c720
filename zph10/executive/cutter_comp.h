// Cutter radius compensation (G41 tool left of the path, G42 right, G40
// off): every programmed segment of a chain gets a compensated copy, the path
// of the tool centre; corners are trimmed or filled, and the run's path is
// built from the copies where they keep the walls the tool meets
// (cc_construct_run).
#pragma once

#include <cstdint>

#include <vector>

#include "zph10/executive/op_queue.h"
#include "zph10/geometry/path_clearance.h"
#include "zph10/geometry/reach_judge.h"
#include "zph10/geometry/reach_trim.h"

// How a chain is compensated, passed down every pass that depends on it:
// - tolerance and round_off: the lengths the chain is built to, in the
//   units of its coordinates: the tolerance its path is judged to, and the
//   round-off of a program's words (0.0001 in). They come from whoever
//   owns the chain (a job's run from its program, a digitized chain from
//   its own), never from a record of the executive; a mode made without
//   them is an inch chain's;
// - carried_comp: the compensation mode after the last segment built,
//   carried from one batch of a chain to the next (a job keeps it in its
//   channel's parse record); null: the chain starts with compensation off.
struct cc_comp_mode {
    double tolerance = TG_CLEARANCE_TOLERANCE_INCH;
    double round_off = TG_TOL_INCH;
    int32_t* carried_comp = nullptr;
};

// The mode of a job's compensated run on the current channel: judged to the
// tolerance of its program's units and rounded as the machine's units, in
// which its segments are held; the mode carried in the channel's record.
cc_comp_mode cc_channel_mode();

// A segment's compensation radius lies this far inside the tool's, so that
// offsets that just touch still meet; the run is judged with the tool's.
constexpr double CC_RADIUS_INSET = 1e-8;

// The building passes alone: arcs repaired and split, empty segments set
// aside, copies made and offset, corners joined.
int cc_build_comp_path(op_node* first, const cc_comp_mode& mode);
// Bounding box of the node's segment into orig_start_xy (minimum X, Y) and
// orig_end_xy (maximum X, Y).
void cc_seg_extents(op_node* node);

// Crossings of a and b accepted and recorded on a (chain_a), linked to b.
int cc_seg_intersect(op_node* a, op_node* b, const cc_comp_mode& mode);

// The compensation pass of queued-op execution: when compensation is on and
// more than `hold_depth` segment ids are queued (`queued_segments`), or
// compensation has just been switched off with compensated segments still
// queued, the segment queue of the current channel is compensated in place.
// Status 0 (also when there is nothing to do) or the status of compensation.
void execute_comp_pass(int queued_segments, int hold_depth, int* status);

// The most segments a compensated run may hold: the run is held whole
// before its first move, so that it is compensated and checked as one
// chain; a longer run is refused before any of it moves.
constexpr int CC_RUN_LIMIT = 200000;

// What refuses a run, and the program line of the wall or move concerned:
// the path gouges a wall (at a corner it cannot reach; where the tool
// cannot follow a D change, named at the block where the new radius takes
// effect; a lead cuts into it), leaves a wall standing, the contour crosses
// itself (the path cannot keep to the tool's side of walls that cut into
// each other), a step-over crosses a wall of the contour it steps to where
// that wall stands, the run switches sides, is too long, or reads the
// machine.
struct cc_refusal {
    enum kind_t {
        GOUGE,
        RADIUS_CHANGE,
        LEAD_GOUGE,
        WALL_LEFT,
        CROSSES_ITSELF,
        STEP_OVER_CROSSES,
        SIDE_SWITCH,
        TOO_LONG,
        LIVE_READ
    } kind;
    int line, program, block;
};

// The programmed walls of a run, noted before compensation changes its
// nodes, with the program position of each.
struct cc_run_record {
    struct source {
        int line, program, block;
    };
    lp_vector<tg_reach_wall> walls;
    std::vector<source> sources;
    // The run's first wall and the first compensated move after its last
    // wall (none when it has none): the moves before the one and from the
    // other on are leads, and so are moves the building passes split off
    // them (a split wall's parts lie between).
    const op_node* first_wall = nullptr;
    const op_node* first_lead_out = nullptr;
    // Where the run closes more than one contour: the step-over after each
    // contour but the last, through waste to the next: its first move and
    // the one that reaches where the next closes; the next contour's walls
    // (indices into walls, from and one past the last); and a height below
    // which the tool surely meets those walls (no lap of the run that could
    // cover them lies lower).
    struct step_over {
        const op_node* first_move;
        const op_node* last_move;
        size_t walls_from, walls_to;
        double walls_met_below;
    };
    std::vector<step_over> steps_over;
    // The walls made ready for the trimming and the check (taken over from
    // `walls` when the run's path is built).
    tg_reach_walls_ptr ready;
    // The tolerance the run is judged to, in the units of its coordinates;
    // 0: a job's run, judged to its program's units.
    double tolerance = 0;
};

// Notes the programmed walls of the whole run (the segment queue made a
// chain). Leads are moves through waste, not walls: where the run's path
// comes back in the plane to a point it reached before (the end of an
// earlier move), the first such point is where its contour closes, and the
// lead-in is every move up to the first that reaches it, the lead-out every
// move after the last that does; where those close a contour of their own
// (another outline, a lap at another depth), the moves up to where it
// closes step over to it through waste and are no walls either, and so
// on; in a run that does not close, the lead-in is its first move in the
// plane, and an arc right after it that joins the next move tangentially,
// and an arc right before the G40 block that joins the move before it
// tangentially, are leads as well. Of the lead-in and the lead-out of a run
// that closes, only the way in and out go through waste: the first move,
// and such an arc after it, and the move onto the closing point; the move
// off it, and such an arc before the G40 block. The moves between are a
// profile cut on the way in or out, whose walls are walls (the path is
// built round them as for leads). The G40 block's move is the lead-out's
// last. Every other move in the plane is a wall. A lead owes nothing and
// may be crossed; along its whole length it keeps the tool's radius less
// the tolerance from every wall. False (with the refusal) for a side
// switched from G41 to G42 or back without G40.
bool cc_note_walls(const op_node* first, cc_run_record* run, cc_refusal* refusal);
// A move of a compensated chain as the executor will make it: the node it
// belongs to, its X, Y and Z at start and end and its shape, and whether it
// runs from where the tool stands (a lead-in line; a first arc is reached in
// a straight line). The axes past Z, which the check does not read, are
// held where they are: in the node's copy (as built) at fraction t0 of its
// move for the start and t1 for the end, or at the end of the move before,
// or at the start of the move after; they are read back from there when
// the moves are put in place of the copies.
struct cc_move {
    enum axes_t : unsigned char { AXES_OF_COPY, AXES_OF_MOVE_BEFORE, AXES_OF_MOVE_AFTER };
    op_node* node;
    double start[3], end[3];
    double centre[2];
    double t0, t1;
    bool is_arc, ccw;
    bool from_tool;
    axes_t start_axes, end_axes;
};
// The moves of the chain's copies, in order.
lp_vector<cc_move> cc_moves_of_chain(const op_node* first);
// Checks the moves against the run's walls (as made ready, or else as
// noted) by what the tool can reach, leads along their whole length
// (tg_path_reaches_walls). True when the run may go; false with the refusal
// filled in.
bool cc_check_moves(const lp_vector<cc_move>& moves, const cc_run_record& run, cc_refusal* refusal);
// Builds the run's path one way from the copies and corner joins the
// building passes made (tg_reach_trim_path: kept where they keep the walls
// the tool meets at their height, bridged straight where they cross or the
// tool does not fit; the lead-in line ends and the lead-out line starts
// where the path does, in the plane only), judges it apart from the chain,
// and only when it passes puts it in place of the copies. False with the
// refusal when no clean path is found (where the run's walls cross each
// other, the refusal says so, naming the first wall that crosses one before
// it); 210 in *status when memory runs out.
// Once a path has passed, the run's walls are given back before the copies
// take it, so that the walls and the whole path are not held at once.
bool cc_construct_run(op_node* first, cc_run_record* run, cc_refusal* refusal, int* status);
// The first half of a run's compensation, before its path is built: notes
// the walls of the chain (a whole run; to the mode's tolerance), builds the
// copies and corner joins, and puts the empty segments set aside back. The
// caller sets the round-off to 1e-8. 0, 30 (refused, with the refusal: a
// side switched) or 210.
int cc_build_run(op_node* first, const cc_comp_mode& mode, cc_run_record* run, cc_refusal* refusal);
// A chain that starts with compensation off compensated as one whole run,
// the way a job's run is (cc_build_run, then cc_construct_run): 0, 30
// refused (with the refusal; the chain's copies are as built) or 210. The
// caller sets the round-off to 1e-8.
int cc_compensate_run(op_node* first, const cc_comp_mode& mode, cc_refusal* refusal);

// Whether a compensated run is being held (compensation on and segments
// queued): none of its moves has been sent, so what the machine reports now
// is where it stood before the run.
bool cc_run_is_held();
// Refuses a read of the machine (its position, the block-delete switch)
// inside a held run: status 30 and the message, with the read's line.
void cc_refuse_live_read(int* status);
// Refuses a run longer than CC_RUN_LIMIT segments: status 30 and the message.
void cc_refuse_long_run(int* status);

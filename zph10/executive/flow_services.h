// What program flow (block loop, calls, M functions, canned cycles) uses of
// other units: executive operations declared as their own units declare
// them, and the services of higher layers (graphing, homing, the operator's
// key loop), which reach the executive through hooks installed at start-up.
#pragma once

// ---- executive operations of other units ----
#include "zph10/executive/block_execution.h" // execute_block, block_target, rapid_in_legs
#include "zph10/executive/card_immediate.h"  // run_keys_check, job_cancel_requested
#include "zph10/executive/current_state.h"   // wait_motion_stop
#include "zph10/executive/job_run.h"         // run globals
#include "zph10/executive/jp_begin_end.h"    // begin_card_motion, end_card_motion
#include "zph10/executive/lookahead.h"       // decel_init
#include "zph10/executive/op_execution.h"    // execute_queued_ops
// The block being processed is the target of the running block search.
bool search_target_reached();

// ---- higher layers ----
// The graph's block range, chosen on the graphing screen and reset by it
// before each graph run: kind 0 none, 1 by line number, 2 by block number.
struct graph_range_rec {
    int kind;
    int first;
    int last;
    int started;
    int end_reached;
    int stopped;
};
extern graph_range_rec graph_range;

struct flow_hooks_rec {
    // Graphing (simulation environment): a "::::" limit line into the graph
    // range; the graphing screen's keys after every block (3 stops the graph);
    // a canned-cycle hole marker at the current hole position.
    void (*graph_apply_program_limits)(int* status);
    void (*graph_poll_keys)(int* status);
    void (*graph_draw_hole)();
    // Homing: the current position of an axis becomes machine zero; the
    // distance an axis moved while homing checked against the home log
    // (false on a mismatch); the all-axes-homed flag recomputed.
    void (*zero_machine_position)(int axis);
    bool (*check_home_against_log)(int axis, double distance);
    void (*homed_flags_changed)();
    // The operator at a program stop, in the idle key loop with its hot keys:
    // 0 resume (start key or a hot key used), 3 Esc, 514 the console code.
    // Without a hook a stop cancels, so nothing runs on unattended.
    int (*program_stop_wait)();
    // The status display (action 4 shows it).
    void (*status_display)(int action);
};
extern flow_hooks_rec flow_hooks;

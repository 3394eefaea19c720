// What program flow (block loop, calls, M functions, canned cycles) uses of
// other units: executive operations declared as their own units declare
// them; the services of higher layers (graphing, homing, the operator's key
// loop) come through the executive's port record (executive_ports.h).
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

/*
 * Fills, applies, recomputes and checks the parameter blocks of the clean-out and island start
 * operations. The init functions build a block from the modal current values, and the apply
 * functions write a block back to them, so that later operations inherit its settings. Recomputing
 * derives end points and settles feed and plunge rates against the shared master rates, which
 * makes the order of operations matter. Blocks from older program versions get their rate modes
 * from the same masters.
 */
#include "zph10/vantorix/cleanout_parameters.h"

#include <cmath>
#include <cstdlib>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/tool_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// Shared modal state: writing through this name changes the defaults that later operations start
// from.
vm_current_values_t& cv = vm_current_values;

// Diameter offset of a library tool; 0 without a library or for a tool
// outside it.
double tool_diameter(int tool) {
    // The lookup has two steps, tool to offset number to diameter, and each index is checked. An
    // offset number out of range also gives 0, which leaves cleanout_check_params with a stepover
    // limit of 0.
    if (!tool_library || tool < 0 || tool >= TOOL_COUNT) return 0.0;
    const int d = tool_library->tools[tool].d_number;
    if (d < 0 || d >= TOOL_COUNT) return 0.0;
    return tool_library->diameter_offsets[d];
}

// A rate without a master becomes the master (mode modal); a rate without a
// mode takes the master.
void follow_master(vtx_operation* op, int rate, int mode, double* master, double* prev) {
    // With a master of 0, a plunge rate of 5 becomes the master and the operation turns modal,
    // whatever its mode was. A following operation without a mode then has its own rate replaced
    // by 5. Modal and fixed rates are left alone once a master exists.
    if (*master == 0.0) {
        *prev = *master;
        *master = vp_f64(op, rate);
        vp_set_i16(op, mode, VM_RATE_MODAL);
    } else if (vp_i16(op, mode) == VM_RATE_NONE) {
        vp_set_f64(op, rate, *master);
    }
}

// A modal rate replaces the master, while a fixed one holds for its own operation and only raises
// a flag. Neither flag is cleared here, so they collect the outcome of several calls.
void mode_rule(int16_t mode, double rate, double* master) {
    if (mode == VM_RATE_MODAL) {
        vm_rate_modal_set = 1;
        *master = rate;
    } else if (mode == VM_RATE_FIXED) {
        vm_rate_fixed_set = 2;
    }
}

} // namespace

// Defaults for a new clean-out. op->end must already be set, because the position is copied from
// it.
void cleanout_init_params(vtx_operation* op) {
    op->in_cleanout = 1;
    for (int i = 0; i < 3; ++i)
        vp_set_f64(op, clean_p::POSITION + 8 * i, op->end[i]);
    vp_set_f64(op, clean_p::ROUGH_FEED, cv.cur_rough_feedrate);
    vp_set_f64(op, clean_p::FINISH_FEED, cv.cur_feedrate);
    vp_set_f64(op, clean_p::PLUNGE_RATE, cv.cur_plunge_rate);
    vp_set_i16(op, clean_p::PLUNGE_RATE_MODE, 0);
    vp_set_i16(op, clean_p::ROUGH_FEED_MODE, 0);
    vp_set_i16(op, clean_p::FINISH_FEED_MODE, 0);
    vp_set_f64(op, clean_p::FINISH_AMOUNT, 0.0);
    // DEPTH is the total depth, although its modal value is called cur_depth_per_pass; the depth
    // of one pass has its own value on the next line. cleanout_apply_modes uses the same pairing,
    // and both must change together.
    vp_set_f64(op, clean_p::DEPTH, cv.cur_depth_per_pass);
    vp_set_f64(op, clean_p::DEPTH_PER_PASS, cv.cur_cleanout_depth_per_pass);
    vp_set_i32(op, clean_p::ROUGH_TOOL, cv.cur_tool);
    vp_set_i32(op, clean_p::FINISH_TOOL, cv.cur_tool);
    // Half the diameter, thus the tool radius, is the largest stepover cleanout_check_params
    // accepts: 0.25 for a tool of 0.5.
    vp_set_f64(op, clean_p::STEPOVER, tool_diameter(cv.cur_tool) / 2.0);
    vp_set_i32(op, clean_p::SURFACE_INC, 0);
    vp_set_i32(op, clean_p::CLEARANCE_INC, cv.cur_clearance_inc);
    // The rapid depth starts as a distance above the surface, whereas the clearance follows the
    // current incremental setting.
    vp_set_i32(op, clean_p::RAPID_DEPTH_INC, 1);
    vp_set_i32(op, clean_p::RESERVED_FLAG1, 1);
    vp_set_i32(op, clean_p::RESERVED_FLAG2, 0);
    vp_set_i32(op, clean_p::ROUGH_DIR, 1);
    vp_set_f64(op, clean_p::SURFACE, cv.cur_surface);
    vp_set_f64(op, clean_p::CLEARANCE, cv.cur_clearance);
    vp_set_f64(op, clean_p::RAPID_DEPTH, cv.cur_rapid_depth);
    vp_set_i32(op, clean_p::FINISH_DIR, cv.cur_finish_dir);
    vp_set_i32(op, clean_p::PLUNGE_TYPE, 1);
    vp_set_i16(op, clean_p::CLEANOUT_TYPE, 0);
}

// The counterpart of cleanout_init_params: the block's values become the defaults for what
// follows.
void cleanout_apply_modes(vtx_operation* op) {
    cv.cur_rough_feedrate = vp_f64(op, clean_p::ROUGH_FEED);
    cv.cur_feedrate = vp_f64(op, clean_p::FINISH_FEED);
    cv.cur_plunge_rate = vp_f64(op, clean_p::PLUNGE_RATE);
    cv.cur_depth_per_pass = vp_f64(op, clean_p::DEPTH);
    cv.cur_cleanout_depth_per_pass = vp_f64(op, clean_p::DEPTH_PER_PASS);
    cv.cur_rough_dir = int16_t(vp_i32(op, clean_p::ROUGH_DIR));
    cv.cur_surface = vp_f64(op, clean_p::SURFACE);
    cv.cur_clearance = vp_f64(op, clean_p::CLEARANCE);
    cv.cur_rapid_depth = vp_f64(op, clean_p::RAPID_DEPTH);
    cv.cur_finish_dir = int16_t(vp_i32(op, clean_p::FINISH_DIR));
    cv.cur_plunge_type = int16_t(vp_i32(op, clean_p::PLUNGE_TYPE));
    // The finish tool, not the rough tool, is carried on to the operations after the clean-out.
    cv.cur_tool = int16_t(vp_i32(op, clean_p::FINISH_TOOL));
    // Index 2 is Z: an island start created later takes its Z mode from here.
    cv.cur_inc[2] = uint8_t(vp_i32(op, clean_p::SURFACE_INC));
    cv.cur_clearance_inc = uint8_t(vp_i32(op, clean_p::CLEARANCE_INC));
    cv.cur_rapid_depth_inc = uint8_t(vp_i32(op, clean_p::RAPID_DEPTH_INC));
    // Cleared first, so that after the three calls below the flags describe this operation alone.
    vm_rate_modal_set = 0;
    vm_rate_fixed_set = 0;
    mode_rule(vp_i16(op, clean_p::PLUNGE_RATE_MODE), cv.cur_plunge_rate, &vm_master_rates.plunge);
    mode_rule(vp_i16(op, clean_p::FINISH_FEED_MODE), cv.cur_feedrate, &vm_master_rates.feed);
    mode_rule(vp_i16(op, clean_p::ROUGH_FEED_MODE), cv.cur_rough_feedrate, &vm_master_rates.rough);
}

// The clean-out has no X and Y of its own: it ends where the next operation ends, as that stands
// at the time of the call. At the end of the list the old X and Y remain.
int cleanout_recompute(vtx_operation* op) {
    op->in_cleanout = 1;
    const vtx_operation* next = op->next_operation;
    if (!vtx_is_sentinel(next)) {
        op->end[0] = next->end[0];
        op->end[1] = next->end[1];
    }
    const double clearance = vp_f64(op, clean_p::CLEARANCE);
    // The end height is the clearance. With surface -0.5 and clearance 0.1 it is -0.4 when
    // incremental and 0.1 when absolute.
    op->end[2] = vp_i32(op, clean_p::CLEARANCE_INC) == 1
                     ? vp_f64(op, clean_p::SURFACE) + clearance
                     : clearance;
    vm_master_rates_t& m = vm_master_rates;
    follow_master(op, clean_p::PLUNGE_RATE, clean_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
    follow_master(op, clean_p::FINISH_FEED, clean_p::FINISH_FEED_MODE, &m.feed, &m.prev_feed);
    follow_master(op, clean_p::ROUGH_FEED, clean_p::ROUGH_FEED_MODE, &m.rough, &m.prev_rough);
    return 0;
}

// Returns 0 when all values pass, otherwise the result of vtx_op_error for the first failing test.
// It also changes the block, as the rough tool is set to the current tool before the stepover is
// measured against it.
int cleanout_check_params(vtx_operation* op) {
    vp_set_i32(op, clean_p::ROUGH_TOOL, vm_current_values.cur_tool);
    // Comparisons through the parm functions work within half the round-off while this object
    // lives, so values that differ only by rounding count as equal. The two plain comparisons with
    // 0.00001 and 0.0001 are not affected.
    const tg_tolerance_scope half(vm_round_off() / 2.0);
    const double s = vp_f64(op, clean_p::SURFACE);
    const double clearance = vp_f64(op, clean_p::CLEARANCE);
    const double rapid = vp_f64(op, clean_p::RAPID_DEPTH);
    const bool c_inc = vp_i32(op, clean_p::CLEARANCE_INC) != 0;
    const bool r_inc = vp_i32(op, clean_p::RAPID_DEPTH_INC) != 0;
    // Both heights are made absolute so that they can be compared with the surface: surface 1 and
    // an incremental clearance of 0.5 give 1.5.
    const double C = clearance + (c_inc ? s : 0.0);
    const double R = rapid + (r_inc ? s : 0.0);
    const double stepover = vp_f64(op, clean_p::STEPOVER);
    const double finish = vp_f64(op, clean_p::FINISH_AMOUNT);
    const double depth = vp_f64(op, clean_p::DEPTH);
    const double per_pass = vp_f64(op, clean_p::DEPTH_PER_PASS);
    const char* range = "Clearance height out of range";
    const char* step = "Stepover must be greater than 0 and less than tool radius";
    int result = 0;
    // The order decides which message appears when several values are wrong. A stepover equal to
    // the radius passes, a finish feedrate is required only with a finish amount above 0, and the
    // plunge rate counts only in axis mode 3.
    if (c_inc && parmlt(clearance, 0.0))
        result = vtx_op_error(600, tr(range));
    else if (r_inc && parmlt(rapid, 0.0))
        result = vtx_op_error(600, tr(range));
    else if (parmlt(C, s))
        result = vtx_op_error(600, tr(range));
    else if (parmlt(R, s))
        result = vtx_op_error(
            490, tr("Rapid height must be between surface height and clearance height"));
    else if (parmgt(stepover, tool_diameter(vp_i32(op, clean_p::ROUGH_TOOL)) / 2.0))
        result = vtx_op_error(630, tr(step));
    else if (stepover <= 0.00001)
        result = vtx_op_error(630, tr(step));
    else if (parmle(vp_f64(op, clean_p::ROUGH_FEED), 0.0))
        result = vtx_op_error(-480, tr("Feedrate must be greater than 0"));
    else if (parmlt(finish, 0.0))
        result = vtx_op_error(379, tr("Finish Amount must be greater than or equal to 0"));
    else if (parmle(vp_f64(op, clean_p::FINISH_FEED), 0.0) && parmgt(finish, 0.0))
        result = vtx_op_error(-470, tr("Finish feedrate must be greater than zero"));
    else if (vp_i32(op, clean_p::FINISH_TOOL) <= 0)
        result = vtx_op_error(-382, tr("Finish Tool number must be greater than 0"));
    else if (parmle(depth, 0.0))
        result = vtx_op_error(500, tr("Depth must be greater than 0"));
    else if (per_pass <= 0.0001)
        result = vtx_op_error(-260, tr("Depth increment must be greater than 0"));
    else if (parmgt(per_pass, depth))
        result = vtx_op_error(
            -260, tr("Depth increment must be more than 0 and cannot exceed total depth"));
    else if (vm_axis_mode == 3 && parmle(vp_f64(op, clean_p::PLUNGE_RATE), 0.0))
        result = vtx_op_error(-460, tr("Plunge rate must be greater than 0"));
    return result;
}

// Sets up a move that goes nowhere: an incremental axis gets distance 0 and an absolute axis gets
// its start coordinate. Changing a modal flag therefore does not shift the new operation.
void island_start_init_params(vtx_operation* op) {
    for (int i = 0; i < 3; ++i) {
        vp_set_u8(op, rapid_p::END_INC + i, cv.cur_inc[i]);
        vp_set_f64(op, rapid_p::END + 8 * i, cv.cur_inc[i] ? 0.0 : op->start[i]);
    }
    // Inside a clean-out Z is incremental by 0 whatever the current mode, so the island start
    // stays at the height it begins from.
    if (op->in_cleanout) {
        vp_set_u8(op, rapid_p::END_INC + 2, 1);
        vp_set_f64(op, rapid_p::END + 16, 0.0);
    }
    vp_set_f64(op, rapid_p::ANGLE, 0.0);
    vp_set_f64(op, rapid_p::LENGTH, 0.0);
    vp_set_u8(op, rapid_p::ROTARY_INC, 1);
}

// The Z flag forced on inside a clean-out is passed on to the current values as well.
void island_start_apply_modes(vtx_operation* op) {
    for (int i = 0; i < 3; ++i)
        cv.cur_inc[i] = vp_u8(op, rapid_p::END_INC + i);
}

int island_start_recompute(vtx_operation* op) {
    // A distance cannot be added to the home marker, so a Z move that starts there is made
    // absolute and stays at home.
    if (vp_u8(op, rapid_p::END_INC + 2) && op->start[2] == VTX_Z_HOME) {
        vp_set_f64(op, rapid_p::END + 16, VTX_Z_HOME);
        vp_set_u8(op, rapid_p::END_INC + 2, 0);
    }
    for (int i = 0; i < 3; ++i) {
        const double v = vp_f64(op, rapid_p::END + 8 * i);
        op->end[i] = vp_u8(op, rapid_p::END_INC + i) ? op->start[i] + v : v;
    }
    // This comes after the end point is worked out, so the end Z still reflects the values used in
    // the loop, home included. The stored Z is then reset, and a later recompute from a normal
    // height ends at its start height.
    if (op->in_cleanout) {
        vp_set_f64(op, rapid_p::END + 16, 0.0);
        vp_set_u8(op, rapid_p::END_INC + 2, 1);
    }
    return 0;
}

int island_start_check(vtx_operation* op) {
    return op->operation_parameters ? 0 : -1;
}

// Gives rate modes to blocks from versions below 81.00; text that does not begin with a number
// reads as 0 and counts as old. Blocks must come in program order, because each one is compared
// with the master left by those before it.
int cleanout_upgrade_params(const char* version, uint8_t* block, uint8_t* new_block) {
    if (!version || !block || !new_block) return 0;
    if (std::strtod(version, nullptr) >= 81.00) return 0;
    vm_master_rates_t& m = vm_master_rates;
    const double plunge = le::get_f64(block, clean_p::PLUNGE_RATE);
    // Only a change of rate is marked modal. With a master of 10 and blocks of 10, 15 and 15, just
    // the second is marked, and 15 becomes the master that the third matches.
    if (plunge != m.plunge) {
        le::put_i16(block, clean_p::PLUNGE_RATE_MODE, VM_RATE_MODAL);
        m.plunge = plunge;
    }
    const double finish = le::get_f64(block, clean_p::FINISH_FEED);
    if (finish != m.feed) {
        le::put_i16(block, clean_p::FINISH_FEED_MODE, VM_RATE_MODAL);
        m.feed = finish;
    }
    return 0;
}

// The repeat operations (Repeat to Depth, Repeat, Mirror, Rotate): each
// repetition pushes its transform on the stack, approaches the start of the
// range and posts the range's operations again through their generators.
#include <cstdio>
#include <string>

#include "zph10/setup/machine_params.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

// Set around each generator call in vm_gen_repeat's loop. The silent pass of move_to_range_start
// runs the same generators without setting it.
int vm_in_repetition;

namespace {

// A range that starts with one of these gets no approach from the outer repeat; a nested repeat
// looks after its own under the combined transforms.
bool is_repeat_type(int type) {
    return type >= VTX_DEPTH_REPEAT && type <= 35;
}

// An operation whose type is outside the table or has no generator posts nothing and counts as
// success, so it does not stop a range.
int generate(vtx_operation* op) {
    const int type = op->operation_type;
    const vm_generator g = type >= 0 && type < VTX_TYPE_COUNT ? vm_generators[type] : nullptr;
    return g ? g(op) : 0;
}

// The approach of one repetition: the silent writers find where the range's
// first motion goes under the transform, then a rapid at the clearance
// height over it and the plunge to it.
int move_to_range_start(vtx_operation* first, vtx_operation* last, double clearance,
                        bool clearance_incremental, double plunge_rate) {
    // The silent pass runs the real generators, which change the position and the tracked tool and
    // feed. They are saved here and put back before anything is written, or the approach would be
    // measured from where that pass stopped.
    const int mode = vm_get_writer_mode();
    const int skip = vm_transform_skip;
    double position[4];
    for (int i = 0; i < 4; ++i) position[i] = vm_last_position[i];
    const double length = vm_tracked_length, diameter = vm_tracked_diameter, feed = vm_tracked_feed;
    vm_select_writers(1);
    int status = 0;
    // An operation without motion returns 0 and the search goes on to the next, up to the range's
    // last. VTX_POST_FIRST_MOTION is the wanted way out.
    for (vtx_operation* op = first;; op = op->next_operation) {
        status = generate(op);
        if (status != 0 || op == last || vtx_is_sentinel(op->next_operation)) break;
    }
    const bool found = status == VTX_POST_FIRST_MOTION;
    // A negative tracked feed marks the motion found as a rapid. This and the position below must
    // be read before the restore.
    const bool rapid_first = found && vm_tracked_feed < 0.0;
    double kept[3] = {vm_last_position[0], vm_last_position[1], vm_last_position[2]};
    vm_select_writers(mode);
    vm_tracked_length = length, vm_tracked_diameter = diameter, vm_tracked_feed = feed;
    for (int i = 0; i < 4; ++i) vm_last_position[i] = position[i];
    // A true failure goes to the caller; a range without motion needs no approach.
    if (status != 0 && !found) return status;
    if (!found) return 0;

    double target[3];
    // A range that begins with a rapid is approached over that rapid's end, which the silent pass
    // left transformed. One that begins with a cut is approached over the first operation's start,
    // which still has to go through the repeat stack.
    if (rapid_first) {
        target[0] = kept[0], target[1] = kept[1];
    } else {
        double x = first->start[0], y = first->start[1], z = first->start[2];
        vm_apply_repeat_stack(&x, &y, &z);
        target[0] = x, target[1] = y;
    }
    target[2] = clearance;
    tg_tolerance_scope tolerance(vm_unit_roundoff());
    status = 0;
    if (!parmeq(target[0], vm_last_position[0]) || !parmeq(target[1], vm_last_position[1]) ||
        !parmeq(target[2], vm_last_position[2])) {
        if (mode == 0)
            std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "; %s \n", tr("Retraction move"));
        // X and Y are transformed already; an absolute clearance stays.
        vm_transform_skip = 3 | (clearance_incremental ? 0 : 4);
        // The mask is 7 for an absolute clearance and 3 for an incremental one, so only the
        // incremental Z goes through the repeat stack.
        status = vm_rapid(target[0], target[1], target[2]);
    }
    double plunge_z;
    if (rapid_first) {
        plunge_z = kept[2];
    } else {
        double x = first->start[0], y = first->start[1], z = first->start[2];
        vm_apply_repeat_stack(&x, &y, &z);
        plunge_z = z;
    }
    if (status == 0 && !parmeq(plunge_z, vm_last_position[2]) && vm_axis_mode == 3) {
        if (!rapid_first) vm_feed(plunge_rate);
        if (mode == 0 && machine_param(100) != 0.0)
            std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "; %s \n",
                          tr("Move to start of contour"));
        // X, Y and Z are all final here, so 7 keeps the transform off each of them.
        vm_transform_skip = 7;
        status = rapid_first ? vm_rapid(target[0], target[1], plunge_z)
                             : vm_feed_move(target[0], target[1], plunge_z);
    }
    // A prefix that neither move used must not turn up on the range's first line.
    vm_line_prefix[0] = 0;
    vm_transform_skip = skip;
    return status;
}

struct repeat_fields {
    int count;
    double clearance;
    bool clearance_inc;
    double plunge_rate;
    int skip_list; // offset of the skip list, -1 without one
    double depth_increment;
};

repeat_fields fields_of(const vtx_operation* op) {
    // The defaults count: a mirror sets no count and so runs once, and a depth repeat and a mirror
    // keep -1 for no skip list.
    repeat_fields f{1, 0.0, false, 0.0, -1, 0.0};
    switch (op->operation_type) {
    case VTX_DEPTH_REPEAT: {
        const double total = vp_f64(op, drep_p::TOTAL_DEPTH);
        f.depth_increment = vp_f64(op, drep_p::DEPTH_INCREMENT);
        // A count the repeat cannot run is left at 0 and refused by the caller.
        if (!vm_step_count_ok(total, f.depth_increment)) {
            f.count = 0;
            break;
        }
        // Counts the increments after the first, a part one as a whole. Total 1.0 by 0.25 gives 3
        // + 0.9999, cut to 3; 1.0 by 0.3 gives 2.3333 + 0.9999, also 3. The check above has to
        // come before this division.
        f.count = int((total - f.depth_increment) / f.depth_increment + 0.9999);
        if (f.count < 1) f.count = 1;
        f.clearance = vp_f64(op, drep_p::CLEARANCE);
        f.clearance_inc = vp_u8(op, drep_p::CLEARANCE_INC) != 0;
        f.plunge_rate = vp_f64(op, drep_p::PLUNGE_RATE);
        break;
    }
    case VTX_REPEAT:
        f.count = vp_i16(op, rep_p::COPIES);
        f.clearance = vp_f64(op, rep_p::CLEARANCE);
        f.clearance_inc = vp_u8(op, rep_p::CLEARANCE_INC) != 0;
        f.plunge_rate = vp_f64(op, rep_p::PLUNGE_RATE);
        f.skip_list = rep_p::SKIP_LIST;
        break;
    case VTX_MIRROR:
        f.clearance = vp_f64(op, mir_p::CLEARANCE);
        f.clearance_inc = vp_u8(op, mir_p::CLEARANCE_INC) != 0;
        f.plunge_rate = vp_f64(op, mir_p::PLUNGE_RATE);
        break;
    default: // Rotate
        f.count = vp_i16(op, rot_p::COPIES);
        f.clearance = vp_f64(op, rot_p::CLEARANCE);
        f.clearance_inc = vp_u8(op, rot_p::CLEARANCE_INC) != 0;
        f.plunge_rate = vp_f64(op, rot_p::PLUNGE_RATE);
        f.skip_list = rot_p::SKIP_LIST;
        break;
    }
    return f;
}

// Repetitions are numbered from 1, so an entry of 0 matches none.
bool in_skip_list(const vtx_operation* op, int offset, int repetition) {
    if (offset < 0) return false;
    for (int i = 0; i < VTX_SKIP_ENTRIES; ++i)
        if (vp_i32(op, offset + 4 * i) == repetition) return true;
    return false;
}

// The operation at a block number, provided it comes before the repeat.
vtx_operation* range_op(const vtx_operation* repeat, int block) {
    // Blocks count from 1 in the posted copy. Stopping at the repeat keeps it out of its own
    // range, where it would generate itself without end.
    int b = 1;
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_POST].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++b) {
        if (op == repeat) return nullptr;
        if (b == block) return op;
    }
    return nullptr;
}

} // namespace

int vm_gen_repeat(vtx_operation* op) {
    if (op->operation_type == 35) return 0;
    repeat_fields f = fields_of(op);
    if (op->operation_type == VTX_DEPTH_REPEAT && f.count == 0)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Depth must be greater than 0"));
    const int start_block = vp_i16(op, 0), end_block = vp_i16(op, 2);
    vtx_operation* first = range_op(op, start_block);
    if (!first) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid start block"));
    vtx_operation* last = range_op(op, end_block);
    if (!last) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid end block"));
    bool approach_inc = false;
    if (f.clearance_inc) {
        const int here = vtx_block_of_op(VTX_LIST_POST, op);
        // An incremental clearance is measured from the range's highest Z. With that at 0, a
        // clearance of 0.1 and a depth increment of 0.25, a depth repeat gets 0.35, and its
        // approach Z then goes through the repeat stack; the other repeats use their sum as an
        // absolute height.
        f.clearance += vtx_max_z_in_range(VTX_LIST_POST, here, start_block, end_block);
        if (op->operation_type == VTX_DEPTH_REPEAT) {
            f.clearance += f.depth_increment;
            approach_inc = true;
        }
    }
    const int comp = vm_comp_code;
    // In an enclosing repeat's silent pass the writer mode is not 0, and this comment must stay
    // out of the output.
    if (vm_get_writer_mode() == 0) {
        std::snprintf(vm_line_prefix, sizeof vm_line_prefix, "  ; %s",
                      tr("Begin code repetitions"));
        vm_dwell(0.0);
    }
    int status = 0;
    for (int n = 0; n < f.count && status == 0; ++n) {
        // A skipped repetition still uses up its number: 4 copies with 2 in the list run n = 0, 2
        // and 3.
        if (in_skip_list(op, f.skip_list, n + 1)) continue;
        status = vm_push_repeat_transform(op, n);
        if (status) return vtx_post_error(status, vm_repeat_error);
        vm_stack_angle = vm_stack_rotation();
        // The compensation in force before the repeat is set again under the mirror's transform,
        // before the approach.
        if (op->operation_type == VTX_MIRROR) vm_cutter_comp(comp);
        if (!is_repeat_type(first->operation_type))
            status = move_to_range_start(first, last, f.clearance, approach_inc, f.plunge_rate);
        for (vtx_operation* r = first; status == 0; r = r->next_operation) {
            if (vm_axis_mode == 3 && machine_param(100) != 0.0 && vm_get_writer_mode() == 0) {
                int name = r->operation_type;
                if (name == VTX_COOLANT && vp_u8(r, coolant_p::COOLANT) == 9) ++name;
                const std::string text = "; --- " + vm_op_names[name] + " ---\n";
                vtx_post_append(text.c_str());
            }
            // Ends a line left open; where none is open, the flush drops the empty line.
            if (r->operation_type == VTX_MG_CODES) vtx_post_append("\n");
            vm_in_repetition = 1;
            status = generate(r);
            vm_in_repetition = 0;
            if (status != 0) {
                // VTX_POST_FIRST_MOTION is no error: it passes up to the silent pass that asked
                // for it, so no block number is added to the message.
                if (status != VTX_POST_FIRST_MOTION)
                    vtx_post_add_block_number(vtx_post_error_msg, sizeof vtx_post_error_msg,
                                              vtx_block_of_op(VTX_LIST_POST, r));
                break;
            }
            // Flushing after each operation lets a failed write end the range here instead of
            // after all repetitions.
            if (vm_get_writer_mode() == 0) vtx_post_flush(&status);
            // A nested repeat leaves the angle at 0.0 when it ends, so it is worked out again from
            // the stack for the next operation.
            vm_stack_angle = vm_stack_rotation();
            if (r == last) break;
        }
        // Reached after a failure in the range too, so each successful push is matched by one pop.
        vm_pop_repeat_transform();
        vm_stack_angle = 0.0;
    }
    // The range may have switched compensation; what follows the repeat expects the code that was
    // in force before it.
    if (status == 0 && vm_comp_code != comp) vm_cutter_comp(comp);
    return status;
}

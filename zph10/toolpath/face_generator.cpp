// The Face operation: rows across a rectangle at the cutting depth, one
// step apart and alternating in direction.
#include <algorithm>
#include <cmath>

#include "zph10/setup/machine_params.h"
#include "zph10/base/messages.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

// Reads the rectangle, depth and rates from the operation's parameters, plunges at the first
// corner and cuts the first row along X. A loop then steps over in Y and cuts back, tracking the
// distance covered and the X end the tool stands at. Each move's status is checked, and a nonzero
// one ends the operation there.
int vm_gen_face(vtx_operation* op) {
    vm_cancel_cutter_comp();
    double x0 = vm_param_axis(op, face_p::POSITION, 0), y0 = vm_param_axis(op, face_p::POSITION, 1);
    if (vp_u8(op, face_p::POSITION_INC)) x0 += op->start[0];
    if (vp_u8(op, face_p::POSITION_INC + 1)) y0 += op->start[1];
    double surface = vp_f64(op, face_p::SURFACE);
    // The home value is a marker, so it takes no offset; shifted, it would fail the comparisons
    // below.
    if (vp_u8(op, face_p::Z_INC) && surface != VTX_Z_HOME) surface += op->start[2];
    const double length = vp_f64(op, face_p::LENGTH), width = vp_f64(op, face_p::WIDTH);
    const double depth = vp_f64(op, face_p::DEPTH), step = vp_f64(op, face_p::STEP);
    const double z_cut = (surface == VTX_Z_HOME ? vm_z_home_position : surface) - depth;
    // A two-axis machine goes to the cutting level at once (the operator's
    // Z move); the plunge that follows then stays at that level.
    const double z_start = vm_axis_mode == 2         ? z_cut
                           : surface == VTX_Z_HOME ? vm_z_home_position
                                                   : surface + machine_param(101);
    int status = vm_rapid(x0, y0, z_start);
    if (status != 0) return status;
    vm_incremental = 1;
    vm_feed(vm_axis_mode == 2 ? 3.0 : vp_f64(op, face_p::PLUNGE_RATE));
    if ((status = vm_feed_move(x0, y0, z_cut)) != 0) return status;
    vm_feed(vp_f64(op, face_p::FEEDRATE));
    if ((status = vm_feed_move(x0 + length, y0, z_cut)) != 0) return status;
    const double s = width < 0.0 ? -1.0 : 1.0;
    double t = 0.0;
    bool at_far_end = true;
    // Only the step advances the loop, so a zero step would never end it; a zero width runs no
    // steps and skips that check.
    if (!std::isfinite(length) || !std::isfinite(depth) || !std::isfinite(width) ||
        (std::fabs(width) > 0.0 && !vm_step_count_ok(width, step)))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid step increment"));
    while (t < std::fabs(width)) {
        // Clamped so the last row lands on the edge: width 10 and step 4 give 4, 8, 10.
        t = std::min(t + step, std::fabs(width));
        if ((status = vm_feed_move(at_far_end ? x0 + length : x0, y0 + s * t, z_cut)) != 0)
            return status;
        // Flipped between the two moves, so the same expression now names the opposite end.
        at_far_end = !at_far_end;
        if ((status = vm_feed_move(at_far_end ? x0 + length : x0, y0 + s * t, z_cut)) != 0)
            return status;
        vtx_post_flush(&status);
        if (status != 0) return status;
    }
    vm_incremental = 0;
    // Changes only Z, before any travel in X or Y.
    if ((status = vm_rapid(at_far_end ? x0 + length : x0, y0 + s * t, op->end[2])) != 0)
        return status;
    if (at_far_end) status = vm_rapid(op->end[0], op->end[1], op->end[2]);
    return status;
}

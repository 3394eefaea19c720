// The frame: once around a rectangle or a circle per depth pass, inside or
// outside it, with rounded corners where asked, entered by a plunge beside
// the contour (ramped along its first side) or by a small arc.
#include <algorithm>
#include <cmath>

#include "zph10/setup/machine_params.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// Starts the clearance guard on the frame's wall: the circle of diameter a,
// or the a by b rectangle round (xc, yc) with corners of radius `corner`.
void guard_frame_walls(vm_guard_state& guard, double xc, double yc, double a, double b, double corner, bool circle,
                       double surface, double radius) {
    vm_guard_start(guard, surface, radius);
    if (circle) {
        vm_guard_wall_arc(guard, xc + a / 2, yc, xc + a / 2, yc, xc, yc, 3);
        return;
    }
    const double r = std::clamp(corner, 0.0, std::min(a, b) / 2), hx = a / 2, hy = b / 2;
    const double ix = hx - r, iy = hy - r;
    vm_guard_wall_line(guard, xc - ix, yc - hy, xc + ix, yc - hy);
    vm_guard_wall_line(guard, xc + hx, yc - iy, xc + hx, yc + iy);
    vm_guard_wall_line(guard, xc + ix, yc + hy, xc - ix, yc + hy);
    vm_guard_wall_line(guard, xc - hx, yc + iy, xc - hx, yc - iy);
    if (r <= 0.0) return;
    vm_guard_wall_arc(guard, xc + ix, yc - hy, xc + hx, yc - iy, xc + ix, yc - iy, 3);
    vm_guard_wall_arc(guard, xc + hx, yc + iy, xc + ix, yc + hy, xc + ix, yc + iy, 3);
    vm_guard_wall_arc(guard, xc - ix, yc + hy, xc - hx, yc + iy, xc - ix, yc + iy, 3);
    vm_guard_wall_arc(guard, xc - hx, yc - iy, xc - ix, yc - hy, xc - ix, yc - iy, 3);
}

} // namespace

int vm_gen_frame(vtx_operation* op) {
    const double zc = op->end[2];
    if (zc == VTX_Z_HOME) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid frame"));
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 10.0);
    const int bits = vp_u8(op, frame_p::FRAME_BITS);
    const int type = (bits >> 2) & 15;
    const bool outside = type == 1 || type == 3, circle = type >= 2;
    double xc = vp_f64(op, frame_p::CENTER), yc = vp_f64(op, frame_p::CENTER + 8);
    if (vp_u8(op, frame_p::CENTER_INC)) xc += op->start[0];
    if (vp_u8(op, frame_p::CENTER_INC + 1)) yc += op->start[1];
    const double zs = zc - machine_param(101);
    const double rt = vm_tracked_diameter / 2.0;
    const double a = std::fabs(vp_f64(op, frame_p::LENGTH)), b = std::fabs(vp_f64(op, frame_p::WIDTH));
    const double corner = vp_f64(op, frame_p::CORNER_RADIUS);
    double cr;
    bool arcs;
    if (circle) {
        cr = corner * 0.5;
        arcs = true;
    } else if (!outside) {
        cr = corner < rt ? rt : corner;
        arcs = parmgt(corner, rt);
    } else {
        cr = corner;
        arcs = parmgt(corner, 0.0);
    }
    int status = 0;
    const int d = vm_mirror_arc_direction((bits & 3) == 2 ? 3 : 2, 17, &status);
    if (status) return vtx_post_error(status, vm_repeat_error);
    double s1 = d == 3 ? -1.0 : 1.0;
    if (outside) s1 = -s1;
    const int contour_direction = s1 > 0 ? 2 : 3;
    const double o = outside ? -rt : rt;
    const double hx = s1 * (a / 2 - o), hy = b / 2 - o;
    double cx = s1 * (a / 2 - cr), cy = b / 2 - cr;
    if (circle) cx = cy = 0.0;
    if (type == 1 && !arcs) cx = hx, cy = hy;
    const double depth = vp_f64(op, frame_p::DEPTH), dpp = vp_f64(op, frame_p::DEPTH_PER_PASS);
    if (!vm_step_count_ok(depth, dpp))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                              tr("Depth increment must be more than 0 and cannot "
                                 "exceed total depth"));
    const int passes = dpp > 0.0 ? std::max(1, int(std::ceil(depth / (dpp + vm_unit_roundoff() * 0.5)))) : 1;
    const bool long_y = b > a;
    const double sx = long_y ? xc - hx : xc - cx, sy = long_y ? yc + cy : yc + hy;
    double dz = dpp > 0.0 ? dpp : depth;
    double fx = sx, fy = sy;
    if (vm_axis_mode == 3 && vp_u8(op, frame_p::PLUNGE_TYPE) == 0) {
        double ramp_depth = dz;
        const double length = double(float(std::max(a, b) - 2.0 * cr));
        const double stroke = vm_ramp_steps(vp_f64(op, frame_p::PLUNGE_ANGLE), length, &ramp_depth);
        if (stroke > 0.0) {
            dz = ramp_depth;
            if (long_y)
                fy = sy - stroke;
            else
                fx = sx + s1 * stroke;
        }
    }
    const double ca = vp_f64(op, frame_p::CLEARANCE_AMOUNT);
    // The entry point lies on the wall's top, on the tool's side of it: above
    // the wall for the outside frames, below it (inside the circle) for an
    // Inside Circ, so the entrance half-circle ends tangent at S.
    const double toward = type == 2 ? -1.0 : 1.0;
    const double ex = xc, ey = yc + b / 2 + toward * ca;
    const double qx = xc, qy = yc + b / 2 + toward * (ca + rt) / 2;
    const bool arc_on = vp_u8(op, frame_p::ENTRANCE_TYPE) == 0;
    const int entrance_direction = (bits & 3) == 2 ? 3 : 2;
    const double feed = vp_f64(op, frame_p::FEEDRATE), plunge = vp_f64(op, frame_p::PLUNGE_RATE);

    vm_cancel_cutter_comp();
    vm_guard_state guard;
    guard_frame_walls(guard, xc, yc, a, b, circle ? 0.0 : corner, circle, zs, rt);
    // Every move of the frame is handed to its guard; a failed write returns
    // at once and the recording ends with the frame.
    double z = zc;
    auto arc_to = [&](double ax, double ay, double nx, double ny, int direction) {
        return vm_xy_arc(ax, ay, nx, ny, z, direction, &guard);
    };
    const double first_z = vm_axis_mode == 2 ? zs - dpp : zc;
    const double in_x = arc_on ? ex : fx, in_y = arc_on ? ey : fy;
    VM_STEP(vm_rapid(in_x, in_y, first_z, &guard));
    vm_incremental = 1;
    vm_feed(plunge);
    z = vm_axis_mode == 2 ? zs - dpp : zs;
    VM_STEP(vm_feed_move(in_x, in_y, z, &guard));
    for (int k = 1; k <= passes; ++k) {
        const double level = k == passes ? zs - depth : zs - k * dpp;
        double rem = k == passes ? depth - (k - 1) * dpp : dpp;
        while (rem > georoundoff) {
            vm_feed(feed);
            if (!arc_on) VM_STEP(vm_feed_move(fx, fy, z, &guard));
            rem = std::max(rem - dz, 0.0);
            vm_feed(plunge);
            z = level + rem;
            VM_STEP(arc_on ? vm_feed_move(ex, ey, z, &guard) : vm_feed_move(sx, sy, z, &guard));
        }
        if (arc_on) VM_STEP(arc_to(qx, qy, sx, sy, entrance_direction));
        vm_feed(feed);
        if (long_y && arcs) VM_STEP(arc_to(xc - cx, yc + cy, xc - cx, yc + hy, contour_direction));
        VM_STEP(vm_feed_move(xc + cx, yc + hy, z, &guard));
        if (arcs) VM_STEP(arc_to(xc + cx, yc + cy, xc + hx, yc + cy, contour_direction));
        VM_STEP(vm_feed_move(xc + hx, yc - cy, z, &guard));
        if (arcs) VM_STEP(arc_to(xc + cx, yc - cy, xc + cx, yc - hy, contour_direction));
        VM_STEP(vm_feed_move(xc - cx, yc - hy, z, &guard));
        if (arcs) VM_STEP(arc_to(xc - cx, yc - cy, xc - hx, yc - cy, contour_direction));
        VM_STEP(vm_feed_move(xc - hx, yc + cy, z, &guard));
        if (!long_y && arcs) VM_STEP(arc_to(xc - cx, yc + cy, sx, sy, contour_direction));
        if (vm_get_writer_mode() == 0) vtx_post_flush(&status);
        if (status) return status;
        if (arc_on) VM_STEP(arc_to(qx, qy, ex, ey, entrance_direction));
    }
    vm_incremental = 0;
    // The path ends where it started: at the contour's start, or back at the
    // arc-on point.
    status = vm_rapid(arc_on ? ex : sx, arc_on ? ey : sy, zc, &guard);
    return status ? status : vm_guard_finish(guard);
}

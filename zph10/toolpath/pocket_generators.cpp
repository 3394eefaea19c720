// The circular and rectangular pockets: rings cut outwards from the centre
// at every depth pass, entered by a plunge or by a ramp, with a finishing
// ring where asked; and the ramp into the material that the pockets and the
// frame enter by.
#include <algorithm>
#include <cmath>

#include "zph10/setup/machine_params.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_loop.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// A pocket's passes and rings are counted from its depth and width: values
// that give no count it can run are refused with the entry check's message.
int refuse_counts(double depth, double dpp, double width, double stepover) {
    if (!vm_step_count_ok(depth, dpp))
        return vtx_post_error(
            VTX_POST_PROGRAM_ERROR,
            tr("Depth increment must be more than 0 and cannot exceed total depth"));
    if (!vm_step_count_ok(width, stepover))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR,
                              tr("Rough cut stepover must be greater than 0"));
    return 0;
}

// Arc direction of a cut type (1 Conventional G2, 2 Climb G3) under the
// stack's mirrors, and its sign along X (1 for G2, -1 for G3); 0, or the
// refusal of the mirrors' error.
int cut_direction(int cut_type, int* direction, double* sign) {
    int status = 0;
    *direction = vm_mirror_arc_direction(cut_type == 2 ? 3 : 2, 17, &status);
    if (status != 0) return vtx_post_error(status, vm_repeat_error);
    *sign = *direction == 2 ? 1.0 : -1.0;
    return 0;
}

// Prepares the cut of one side of a rectangular path towards the target
// (own coordinates): the side runs at feed up to w before the ring's edge
// at travel (axis 0 X, 1 Y; sign the direction) and the rest at the corner
// feed; a tool already past the edge runs the whole side at half feed.
int rect_pocket_step(double tx, double ty, double tz, double edge, double w, double feed,
                     int axis, double sign) {
    double cur[3] = {vm_last_position[0], vm_last_position[1], vm_last_position[2]};
    vm_unapply_repeat_stack(&cur[0], &cur[1], &cur[2]);
    if ((cur[axis] - edge) * sign > 0.0) {
        vm_feed(feed * 0.5);
        return 0;
    }
    vm_feed(feed);
    const double target = axis == 0 ? tx : ty;
    if ((target - (edge - sign * w)) * sign > 0.0) {
        const double stop = edge - sign * w;
        const int status = vm_feed_move(axis == 0 ? stop : tx, axis == 1 ? stop : ty, tz);
        if (status != 0) return status;
        vm_feed(feed * machine_param(103) * 0.01);
    }
    return 0;
}

} // namespace

int vm_gen_circ_pocket(vtx_operation* op) {
    const int bits = vp_u8(op, cpoc_p::CUT_BITS);
    int status = 0, d = 2;
    double s1 = 1.0;
    if (const int refused = cut_direction(bits & 3, &d, &s1)) return refused;
    const bool finish = ((bits >> 2) & 3) != 0;
    const double f = finish ? vp_f64(op, cpoc_p::FINISH_AMOUNT) : 0.0;
    const double R = (vp_f64(op, cpoc_p::DIAMETER) - vm_tracked_diameter) * 0.5 - f;
    if (R < 0.0) return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid circular pocket"));
    const double depth = vp_f64(op, cpoc_p::DEPTH), dpp = vp_f64(op, cpoc_p::DEPTH_PER_PASS);
    const double stepover = vp_f64(op, cpoc_p::STEPOVER);
    // Without the Cleanout bit one ring is cut whatever the stepover.
    if (int refused = refuse_counts(depth, dpp, R, (bits & 0x10) ? stepover : std::max(R, 1.0)))
        return refused;
    int n = 0, p = 1;
    double s = 0.0;
    {
        tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        if (!(bits & 0x10) && parmgt(R, 0.0))
            n = 1;
        else if (stepover > 0.0)
            n = int(R / stepover + 0.9999);
        if (n > 0) {
            s = R / n;
            p = dpp > 0.0 ? int(depth / dpp + 0.9999) : 1;
        }
    }
    const double xc = op->end[0], yc = op->end[1], zc = op->end[2];
    if (zc == VTX_Z_HOME)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid circular pocket"));
    const double zs = zc - machine_param(101);
    const double rough = vp_f64(op, cpoc_p::ROUGH_FEED), plunge = vp_f64(op, cpoc_p::PLUNGE_RATE);
    const double corner = rough * machine_param(103) * 0.01;
    double dz = dpp, ys = yc, ye = yc;
    bool return_due = false;
    if (vm_axis_mode == 3 && vp_u8(op, cpoc_p::PLUNGE_TYPE) == 0) {
        const double L = vm_ramp_steps(vp_f64(op, cpoc_p::PLUNGE_ANGLE), 2.0 * R, &dz);
        if (L > R) {
            ye = yc + L / 2.0;
            return_due = true;
        }
        ys = ye - L;
    }
    if (dz <= 0.0) dz = depth > 0.0 ? depth : 1.0;
    vm_cancel_cutter_comp();
    // Positions in the operation's own coordinates; the writers transform.
    double x = xc, y = ys, z = zc;
    auto feed_to = [&](double nx, double ny, double nz) {
        x = nx, y = ny, z = nz;
        return vm_feed_move(x, y, z);
    };
    auto arc_to = [&](double cx, double cy, double nx, double ny, int direction) {
        x = nx, y = ny;
        return vm_xy_arc(cx, cy, nx, ny, z, direction);
    };
    // A two-axis machine starts at the first pass's level (the operator's
    // Z move) and stays there for the plunge.
    const double first_z = vm_axis_mode == 2 ? zs - dpp : zc;
    VM_STEP(vm_rapid(xc, ys, first_z));
    z = first_z;
    vm_incremental = 1;
    vm_feed(plunge);
    VM_STEP(feed_to(xc, ys, vm_axis_mode == 2 ? first_z : zs));
    for (int k = 1; k <= p; ++k) {
        const double target = k == p ? zs - depth : zs - k * dpp;
        double rem = k == p ? depth - (k - 1) * dpp : dpp;
        while (rem > 0.0) {
            vm_feed(corner);
            VM_STEP(feed_to(xc, ys, z));
            rem = std::max(rem - dz, 0.0);
            vm_feed(plunge);
            VM_STEP(feed_to(xc, ye, target + rem));
        }
        if (return_due) {
            vm_feed(corner);
            VM_STEP(feed_to(xc, yc, z));
        }
        if (n > 0) {
            vm_feed(corner);
            VM_STEP(arc_to(xc, yc + s / 2.0, xc, yc + s, d));
            for (int j = 1; j <= n - 1; ++j) {
                if (j == 2) vm_feed(rough);
                VM_STEP(arc_to(xc, yc, xc - s1 * j * s, yc, d));
                const double e = (2 * j + 1) * s / 2.0;
                VM_STEP(arc_to(xc + s1 * e / j, yc, xc, yc + (j + 1) * s, d));
                vtx_post_flush(&status);
                if (status != 0) return status;
            }
            vm_feed(rough);
            VM_STEP(arc_to(xc, yc, xc, yc + R, d));
        }
    }
    if (finish && f > 0.0) {
        int fd = 2;
        double s2 = 1.0;
        if (const int refused = cut_direction(((bits >> 2) & 3) == 2 ? 2 : 1, &fd, &s2))
            return refused;
        vm_feed(vp_f64(op, cpoc_p::FINISH_FEED));
        if (n > 0) {
            const double e2 = ((R + f) / R + 1.0) * f / 2.0 + R;
            VM_STEP(arc_to(xc, yc + R - e2, xc + s2 * (R + f), yc, fd));
        } else {
            VM_STEP(arc_to(xc + s2 * f / 2.0, yc, xc + s2 * (R + f), yc, fd));
        }
        VM_STEP(arc_to(xc, yc, xc + s2 * (R + f), yc, fd));
        VM_STEP(arc_to(xc + s2 * (R + f) / 2.0, yc, xc, yc, fd));
    } else if (n > 0) {
        VM_STEP(arc_to(xc, yc + R / 2.0, xc, yc, d));
    }
    vm_incremental = 0;
    return vm_rapid(x, y, zc);
}

int vm_gen_rect_pocket(vtx_operation* op) {
    const int bits = vp_u8(op, rpoc_p::CUT_BITS);
    int status = 0, d = 2;
    double s1 = 1.0;
    if (const int refused = cut_direction(bits & 3, &d, &s1)) return refused;
    const double rt = vm_tracked_diameter * 0.5;
    const double A = std::fabs(vp_f64(op, rpoc_p::LENGTH)),
                 B = std::fabs(vp_f64(op, rpoc_p::WIDTH));
    const bool finish = ((bits >> 2) & 3) != 0;
    const double f = finish ? vp_f64(op, rpoc_p::FINISH_AMOUNT) : 0.0;
    const double off = f + rt;
    const double h = std::min(A, B) / 2.0 - off;
    const double xc = op->end[0], yc = op->end[1], zc = op->end[2];
    if (h < 0.0 || zc == VTX_Z_HOME)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid rectangular pocket"));
    const double depth = vp_f64(op, rpoc_p::DEPTH), dpp = vp_f64(op, rpoc_p::DEPTH_PER_PASS);
    const double stepover = vp_f64(op, rpoc_p::STEPOVER);
    if (int refused = refuse_counts(depth, dpp, h, stepover)) return refused;
    double cr = vp_f64(op, rpoc_p::CORNER_RADIUS);
    bool arcs;
    int n = 0, q = 0, p = 1;
    double s = 0.0;
    {
        tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        if (parmle(cr, rt)) cr = rt;
        arcs = parmne(cr, rt);
        if (stepover > 0.0 && h > 0.0) n = int(h / stepover + 0.9999);
        if (n > 0) s = h / n;
        if (s > 0.0 && arcs) q = int(std::max((cr - off) / s + 0.9999, 0.0));
        q = std::min(q, n);
        p = dpp > 0.0 ? std::max(int(depth / dpp + 0.9999), 1) : 1;
    }
    const double a0 = A / 2.0 - off - n * s, a1 = B / 2.0 - off - n * s;
    const double zs = zc - machine_param(101);
    const double rough = vp_f64(op, rpoc_p::ROUGH_FEED), plunge = vp_f64(op, rpoc_p::PLUNGE_RATE);
    const double corner = rough * machine_param(103) * 0.01;
    // The ramp runs along the long axis and ends at the slot's first end.
    const bool long_y = B > A;
    double dz = dpp > 0.0 ? dpp : depth;
    double rs[2] = {xc, yc}, re[2] = {xc, yc};
    bool ramp = false;
    if (vm_axis_mode == 3 && vp_u8(op, rpoc_p::PLUNGE_TYPE) == 0) {
        const double L = vm_ramp_steps(vp_f64(op, rpoc_p::PLUNGE_ANGLE),
                                       std::max(A, B) / 2.0 - off + std::max(a0, a1), &dz);
        if (L > 0.0) {
            ramp = true;
            if (long_y) {
                re[1] = yc - a1;
                rs[1] = yc - a1 + L;
            } else {
                re[0] = xc + s1 * a0;
                rs[0] = xc + s1 * a0 - s1 * L;
            }
        }
    }
    if (dz <= 0.0) dz = depth > 0.0 ? depth : 1.0;
    vm_cancel_cutter_comp();
    double z = zc;
    auto feed_to = [&](double nx, double ny) { return vm_feed_move(nx, ny, z); };
    auto arc_to = [&](double cx, double cy, double nx, double ny, int direction) {
        return vm_xy_arc(cx, cy, nx, ny, z, direction);
    };
    // One side towards (tx, ty) along an axis, at feed up to w before the
    // edge and at the corner feed from there.
    auto side = [&](double tx, double ty, int axis, double edge, double w, double feed) {
        double own[3] = {vm_last_position[0], vm_last_position[1], z};
        vm_unapply_repeat_stack(&own[0], &own[1], &own[2]);
        const double sign = ((axis == 0 ? tx : ty) - own[axis]) >= 0.0 ? 1.0 : -1.0;
        int st = rect_pocket_step(tx, ty, z, edge, w, feed, axis, sign);
        if (st == 0) st = feed_to(tx, ty);
        return st;
    };
    // A path of half sizes hx (signed for X) and hy with the wall's corner
    // arcs about the corner centres, from and back to its top left start.
    auto arc_ring = [&](double hx, double hy, double sx, int direction, double w, double feed,
                        double corner_feed, bool with_arcs) {
        const double cx = sx * (A / 2.0 - cr), cy = B / 2.0 - cr;
        int st = 0;
        vm_feed(corner_feed);
        if ((st = feed_to(xc - hx, yc + cy)) != 0) return st;
        struct leg {
            double ccx, ccy, ax, ay; // corner centre, arc end (side start)
            double tx, ty;           // side end (next arc start)
            int axis;
            double edge;
        };
        const leg legs[4] = {
            {xc - cx, yc + cy, xc - cx, yc + hy, xc + cx, yc + hy, 0, xc + hx},
            {xc + cx, yc + cy, xc + hx, yc + cy, xc + hx, yc - cy, 1, yc - hy},
            {xc + cx, yc - cy, xc + cx, yc - hy, xc - cx, yc - hy, 0, xc - hx},
            {xc - cx, yc - cy, xc - hx, yc - cy, xc - hx, yc + cy, 1, yc + hy},
        };
        for (const leg& l : legs) {
            if (with_arcs) {
                vm_feed(corner_feed);
                if ((st = arc_to(l.ccx, l.ccy, l.ax, l.ay, direction)) != 0) return st;
            }
            if ((st = side(l.tx, l.ty, l.axis, l.edge, w, feed)) != 0) return st;
        }
        return 0;
    };
    // A two-axis machine starts at the first pass's level (the operator's
    // Z move) and has no plunge of its own.
    VM_STEP(vm_rapid(rs[0], rs[1], vm_axis_mode == 2 ? zs - dpp : zc));
    vm_incremental = 1;
    vm_feed(plunge);
    if (vm_axis_mode == 2) {
        z = zs - dpp;
    } else {
        z = zs;
        VM_STEP(feed_to(rs[0], rs[1]));
    }
    for (int k = 1; k <= p; ++k) {
        const double target = k == p ? zs - depth : zs - k * dpp;
        double rem = k == p ? depth - (k - 1) * dpp : dpp;
        while (rem > 0.0) {
            vm_feed(corner);
            VM_STEP(feed_to(rs[0], rs[1]));
            rem = std::max(rem - dz, 0.0);
            vm_feed(plunge);
            z = target + rem;
            VM_STEP(feed_to(re[0], re[1]));
        }
        vm_feed(corner);
        if (!ramp) VM_STEP(feed_to(xc + s1 * a0, yc - a1));
        VM_STEP(feed_to(xc - s1 * a0, yc + a1));
        for (int j = 1; j <= n; ++j) {
            const double dx = s1 * (a0 + j * s), dy = a1 + j * s;
            if (j <= n - q) {
                vm_feed(corner);
                VM_STEP(feed_to(xc - dx, yc + dy));
                VM_STEP(side(xc + dx, yc + dy, 0, xc + dx, s, rough));
                VM_STEP(side(xc + dx, yc - dy, 1, yc - dy, s, rough));
                VM_STEP(side(xc - dx, yc - dy, 0, xc - dx, s, rough));
                VM_STEP(side(xc - dx, yc + dy, 1, yc + dy, s, rough));
            } else {
                VM_STEP(arc_ring(dx, dy, s1, d, s, rough, corner, true));
            }
            vtx_post_flush(&status);
            if (status != 0) return status;
        }
        vm_feed(rough);
        VM_STEP(feed_to(xc, yc));
    }
    if (finish && f > 0.0) {
        int fd = 2;
        double s2 = 1.0;
        if (const int refused = cut_direction(((bits >> 2) & 3) == 2 ? 2 : 1, &fd, &s2))
            return refused;
        const double finish_feed = vp_f64(op, rpoc_p::FINISH_FEED);
        VM_STEP(arc_ring(s2 * (A / 2.0 - rt), B / 2.0 - rt, s2, fd, f, finish_feed,
                      finish_feed * machine_param(103) * 0.01, arcs));
        vm_feed(finish_feed);
        VM_STEP(feed_to(xc, yc));
    }
    vm_incremental = 0;
    return vm_rapid(xc, yc, zc);
}
double vm_ramp_steps(double angle, double available_length, double* depth) {
    tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
    const double slope = parmzero(angle) ? 1.0 : std::tan(angle * M_PI / 180.0);
    const double total = *depth / slope;
    // No length to ramp along (none, or no number) leaves the straight
    // plunge too; the stroke count then stays within ten.
    if (!(total > 0.0) || !(available_length > 0.0) || total > 10.0 * available_length)
        return 0.0;
    const int strokes = int(std::ceil(total / (available_length + georoundoff)));
    *depth /= strokes;
    return total / strokes;
}

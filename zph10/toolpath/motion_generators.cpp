// The motion operations: Rapid Traverse, and Linear and Arc with the
// connecting radius that rounds the corner towards a following Linear or
// XY Arc.
#include <cmath>
#include <cstdint>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/generators_internal.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/connecting_radius.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

// Where the last Linear or Arc really ended: the second tangent point of its
// fillet, else its end. A following Linear or Arc starts from there.
double fillet_end[3];

bool is_line_or_arc(const vtx_operation* op) {
    return op && !vtx_is_sentinel(op) &&
           (op->operation_type == VTX_LINEAR || op->operation_type == VTX_ARC ||
            op->operation_type == 27);
}

// A corner can be rounded only towards a Linear or an Arc in the XY plane.
bool fillet_partner(const vtx_operation* next) {
    if (!is_line_or_arc(next)) return false;
    return next->operation_type == VTX_LINEAR || arc_plane(vp_u8(next, arc_p::PLANE_DIR)) == 17;
}

// Centre of an Arc operation, relative to its start where it is incremental.
void arc_centre(const vtx_operation* op, const double start[3], double centre[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = vm_param_axis(op, arc_p::CENTER, axis);
        if (vp_u8(op, arc_p::CENTER_INC + axis)) centre[axis] += start[axis];
    }
}

// The fillet between this element (a line from start, or an arc about
// centre) ending at the operation's end, and the next Linear or XY Arc.
// 0 with the fillet, -2 when the corner needs none, else no fillet fits.
int corner_fillet(const vtx_operation* op, const double start[3], const double* centre,
                  int direction, double radius, vm_fillet* out) {
    const vtx_operation* next = op->next_operation;
    const tg_pnt p1{start[0], start[1]}, p2{op->end[0], op->end[1]};
    const tg_pnt p3{next->end[0], next->end[1]};
    double next_centre[3] = {0, 0, 0};
    int next_direction = 2;
    double next_radius = 0.0;
    if (next->operation_type != VTX_LINEAR) {
        arc_centre(next, op->end, next_centre);
        next_direction = arc_direction(vp_u8(next, arc_p::PLANE_DIR));
        next_radius = std::hypot(op->end[0] - next_centre[0], op->end[1] - next_centre[1]);
    }
    const tg_pnt c2{next_centre[0], next_centre[1]};
    if (!centre) {
        if (next->operation_type == VTX_LINEAR)
            return fillet_between_lines(p1, p2, p3, radius, 0.0, out);
        return vm_fillet_line_arc(p1, p2, p3, c2, next_radius, next_direction, radius, out);
    }
    const tg_pnt c1{centre[0], centre[1]};
    const double r1 = std::hypot(op->end[0] - centre[0], op->end[1] - centre[1]);
    if (next->operation_type == VTX_LINEAR)
        return vm_fillet_arc_line(p1, p2, c1, r1, direction, p3, radius, out);
    return vm_fillet_arc_arc(p1, p2, c1, direction, p3, c2, next_radius, next_direction, radius,
                             out);
}

// Writes the element up to the fillet's first tangent point and the fillet
// arc to its second, at the operation's end Z; 1 when the corner needs no
// fillet and the plain element is to be written.
int write_fillet(vtx_operation* op, const double start[3], const double* centre, int direction,
                 int* status) {
    const double radius = centre ? vp_f64(op, arc_p::CONNECT_RADIUS)
                                 : vp_f64(op, line_p::CONNECT_RADIUS);
    bool wanted;
    {
        tg_tolerance_scope tolerance(vm_unit_roundoff() * 0.5);
        wanted = parmgt(radius, 0.0) && fillet_partner(op->next_operation);
    }
    if (!wanted) return 1;
    vm_fillet f{};
    const int found = corner_fillet(op, start, centre, direction, radius, &f);
    if (found == -2) return 1;
    if (found != 0) {
        *status = vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Connecting radius too large"));
        return 0;
    }
    const double z = op->end[2];
    const double t1[3] = {f.t1.x, f.t1.y, z};
    if (centre) {
        const double c[3] = {centre[0], centre[1], centre[2]};
        *status = vm_arc(c, t1, direction, 17);
    } else {
        *status = vm_feed_move(t1[0], t1[1], z);
    }
    if (*status != 0) return 0;
    const double fc[3] = {f.centre.x, f.centre.y, z}, t2[3] = {f.t2.x, f.t2.y, z};
    *status = vm_arc(fc, t2, f.direction, 17);
    fillet_end[0] = t2[0], fillet_end[1] = t2[1], fillet_end[2] = z;
    return 0;
}

} // namespace

int vm_gen_rapid(vtx_operation* op) {
    return vm_rapid(op->end[0], op->end[1], op->end[2]);
}

int vm_gen_linear(vtx_operation* op) {
    vm_feed(vp_f64(op, line_p::FEEDRATE));
    double start[3];
    for (int axis = 0; axis < 3; ++axis)
        start[axis] = is_line_or_arc(op->previous_operation) ? fillet_end[axis] : op->start[axis];
    int status = 0;
    if (write_fillet(op, start, nullptr, 0, &status) == 0) return status;
    status = vm_feed_move(op->end[0], op->end[1], op->end[2]);
    for (int axis = 0; axis < 3; ++axis) fillet_end[axis] = op->end[axis];
    return status;
}

int vm_gen_arc(vtx_operation* op) {
    const uint8_t plane_dir = vp_u8(op, arc_p::PLANE_DIR);
    const int plane = arc_plane(plane_dir);
    const int direction = arc_direction(plane_dir);
    const bool z_home = op->start[2] == VTX_Z_HOME || op->end[2] == VTX_Z_HOME ||
                        vm_param_axis(op, arc_p::CENTER, 2) == VTX_Z_HOME;
    if (plane != 17 && (vm_axis_mode == 2 || z_home))
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Invalid arc plane"));
    if (op->previous_operation && op->previous_operation->operation_type == VTX_HEADER)
        return vtx_post_error(VTX_POST_PROGRAM_ERROR, tr("Arc cannot directly follow Header"));
    double start[3], end[3], centre[3];
    for (int axis = 0; axis < 3; ++axis) {
        start[axis] = op->start[axis];
        end[axis] = op->end[axis];
        if (start[axis] == VTX_Z_HOME) start[axis] = vm_z_home_position - vm_tracked_length;
        if (end[axis] == VTX_Z_HOME) end[axis] = vm_z_home_position - vm_tracked_length;
    }
    arc_centre(op, start, centre);
    vm_feed(vp_f64(op, arc_p::FEEDRATE));
    int status = 0;
    if (plane == 17) {
        double from[3];
        for (int axis = 0; axis < 3; ++axis)
            from[axis] = is_line_or_arc(op->previous_operation) ? fillet_end[axis] : start[axis];
        if (write_fillet(op, from, centre, direction, &status) == 0) return status;
    }
    status = vm_arc(centre, end, direction, plane);
    for (int axis = 0; axis < 3; ++axis) fillet_end[axis] = end[axis];
    return status;
}

/*
 * Keeps a stack of coordinate transforms, one for each open repetition, and runs points through
 * it. A push reduces an operation and its repetition number to plain numbers, so applying the
 * entry no longer needs the operation. Points pass from the newest entry to the oldest, and the
 * opposite walk undoes them. The total rotation, arc direction and compensation code come from the
 * same entries, so they describe only what is pushed at that moment. Each successful push needs
 * its own pop.
 */
#include "zph10/vantorix/repeat_stack.h"

#include <cmath>
#include <cstdio>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/vantorix/parameter_blocks.h"

vm_repeat_entry vm_repeat_stack[VM_REPEAT_STACK_MAX];
int vm_repeat_depth = 0;
int vm_transform_skip = 0;
char vm_repeat_error[128] = "";

namespace {

// Marks, in values[2], a mirror line given by a free angle; the angle itself is in values[0].
constexpr double ANY_ANGLE = -999.0;

// Takes no sign, because reflecting twice gives the point back. For a line at angle 0 through (0,
// 1), the point (3, 4) has its foot at (3, 1) and lands on (3, -2).
void mirror(const vm_repeat_entry& e, double* x, double* y) {
    const double a = e.values[0] * TG_DEG_TO_RAD;
    // Foot of the perpendicular from P on the line, then P reflected to 2Q - P.
    const tg_pnt p0 = {e.point[0], e.point[1]};
    const tg_pnt p1 = {e.point[0] + std::cos(a), e.point[1] + std::sin(a)};
    tg_ple line, normal;
    lineeq_ple(&p0, &p1, &line);
    const tg_pnt p = {*x, *y};
    const tg_pnt pn = {*x - std::sin(a), *y + std::cos(a)};
    lineeq_ple(&p, &pn, &normal);
    tg_pnt q;
    if (!intlines_ple(&line, &normal, &q)) return;
    *x = 2.0 * q.x - *x;
    *y = 2.0 * q.y - *y;
}

void rotate(const vm_repeat_entry& e, double angle_deg, double* x, double* y) {
    const double dx = *x - e.point[0], dy = *y - e.point[1];
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r == 0.0) return;
    const double a = std::atan2(dy, dx) + angle_deg * TG_DEG_TO_RAD;
    *x = e.point[0] + r * std::cos(a);
    *y = e.point[1] + r * std::sin(a);
}

void apply_entry(const vm_repeat_entry& e, int sign, double* x, double* y, double* z) {
    double nx = *x, ny = *y, nz = *z;
    switch (e.kind) {
    case VTX_DEPTH_REPEAT:
        // A Z of exactly VTX_Z_HOME is left alone in both directions; once shifted it would no
        // longer compare equal.
        if (nz != VTX_Z_HOME) nz += sign * e.values[2];
        break;
    case VTX_REPEAT:
        nx += sign * e.values[0];
        ny += sign * e.values[1];
        break;
    case VTX_MIRROR: mirror(e, &nx, &ny); break;
    case VTX_ROTATE: rotate(e, sign * e.values[0], &nx, &ny); break;
    default: break;
    }
    // The mask acts on results only: with bit 1 set X keeps its value, yet a rotation still uses
    // that X to compute Y.
    if (!(vm_transform_skip & 1)) *x = nx;
    if (!(vm_transform_skip & 2)) *y = ny;
    if (!(vm_transform_skip & 4)) *z = nz;
}

} // namespace

// A full stack is left unchanged, so the caller must not pop after a failure: that would remove an
// enclosing repetition's entry.
int vm_push_repeat_transform(const vtx_operation* op, int n) {
    if (vm_repeat_depth >= VM_REPEAT_STACK_MAX) {
        std::snprintf(vm_repeat_error, sizeof vm_repeat_error, "%s",
                      tr("Maximum repeat stack limit exceeded"));
        return STATUS_POST_FAILED;
    }
    vm_repeat_entry e{};
    e.kind = op->operation_type;
    switch (op->operation_type) {
    case VTX_DEPTH_REPEAT: {
        const double inc = vp_f64(op, drep_p::DEPTH_INCREMENT);
        const double limit = std::fabs(vp_f64(op, drep_p::TOTAL_DEPTH) - inc);
        double shift = -(n + 1) * inc;
        // With increment 0.25 and total depth 1.0 the limit is 0.75: repetitions 0 to 2 shift Z by
        // -0.25, -0.5 and -0.75, and repetition 3 stays at -0.75 instead of reaching -1.0.
        if (std::fabs(shift) > limit) shift = shift < 0 ? -limit : limit;
        e.values[2] = shift;
        break;
    }
    case VTX_REPEAT:
        e.values[0] = (n + 1) * vp_f64(op, rep_p::INCREMENT);
        e.values[1] = (n + 1) * vp_f64(op, rep_p::INCREMENT + 8);
        break;
    case VTX_MIRROR: {
        e.point[0] = vp_f64(op, mir_p::X_OFFSET);
        e.point[1] = vp_f64(op, mir_p::Y_OFFSET);
        const int line = vp_i16(op, mir_p::MIRROR_LINE);
        if (line == 0) {
            e.values[0] = 0.0;
        } else if (line == 1) {
            e.values[0] = 90.0;
        } else if (line == 2) {
            e.values[0] = vp_f64(op, mir_p::ANGLE);
            e.values[2] = ANY_ANGLE;
        } else {
            e.kind = 0; // identity
        }
        break;
    }
    case VTX_ROTATE:
        for (int i = 0; i < 2; ++i)
            e.point[i] = vp_f64(op, rot_p::CENTER + 8 * i) +
                         (vp_i16(op, rot_p::CENTER_INC + 2 * i) ? op->start[i] : 0.0);
        // Repetition 0 gets the start angle itself, whereas Repeat is already one increment away
        // at 0. Start 30 and increment 45 give 120 at n = 2.
        e.values[0] = vp_f64(op, rot_p::START_ANGLE) + n * vp_f64(op, rot_p::ANGLE_INCREMENT);
        break;
    default: e.kind = 0; break;
    }
    // An identity entry is pushed too, which keeps pushes and pops paired.
    vm_repeat_stack[vm_repeat_depth++] = e;
    return 0;
}

void vm_pop_repeat_transform() {
    if (vm_repeat_depth > 0) --vm_repeat_depth;
}

void vm_clear_repeat_stack() {
    vm_repeat_depth = 0;
}

void vm_apply_repeat_stack(double* x, double* y, double* z) {
    for (int i = vm_repeat_depth - 1; i >= 0; --i)
        apply_entry(vm_repeat_stack[i], +1, x, y, z);
}

// Walks from oldest to newest because mirrors, rotations and shifts do not commute: the last one
// applied must be undone first.
void vm_unapply_repeat_stack(double* x, double* y, double* z) {
    for (int i = 0; i < vm_repeat_depth; ++i)
        apply_entry(vm_repeat_stack[i], -1, x, y, z);
}

double vm_stack_rotation() {
    double sum = 0.0;
    for (int i = vm_repeat_depth - 1; i >= 0; --i) {
        if (vm_repeat_stack[i].kind == VTX_ROTATE) sum += vm_repeat_stack[i].values[0];
        // Reverses the turns collected from the entries above: Rotate 30 pushed onto a Mirror
        // gives -30, a Mirror pushed onto Rotate 30 leaves 30.
        if (vm_repeat_stack[i].kind == VTX_MIRROR) sum = -sum;
    }
    return sum;
}

// Writes status only on failure, so the caller must set it beforehand.
int vm_mirror_arc_direction(int direction, int plane, int* status) {
    for (int i = vm_repeat_depth - 1; i >= 0; --i) {
        const vm_repeat_entry& e = vm_repeat_stack[i];
        if (e.kind != VTX_MIRROR) continue;
        if (e.values[2] == ANY_ANGLE && (plane == 18 || plane == 19)) {
            std::snprintf(vm_repeat_error, sizeof vm_repeat_error, "Mirroring is not allowed");
            if (status) *status = STATUS_POST_FAILED;
            return direction;
        }
        // A line at 90 degrees changes X alone, so an arc in plane 19 (YZ) keeps its direction; a
        // line at 0 changes Y alone and spares plane 18 (XZ).
        if (plane == 19 && parmeq(e.values[0], 90.0)) continue;
        if (plane == 18 && parmeq(e.values[0], 0.0)) continue;
        direction = direction == 2 ? 3 : direction == 3 ? 2 : direction;
    }
    return direction;
}

// Each mirror swaps 41 and 42, so two cancel out; other codes pass through unchanged.
int vm_mirror_comp_code(int code) {
    for (int i = vm_repeat_depth - 1; i >= 0; --i)
        if (vm_repeat_stack[i].kind == VTX_MIRROR) code = code == 41 ? 42 : code == 42 ? 41 : code;
    return code;
}

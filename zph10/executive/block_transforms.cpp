#include "zph10/executive/block_transforms.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

const int circular_axes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

namespace {

constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;

void message(const char* key) {
    job_message(PARSE_PHASE, tr(key));
}

bool axis_given(const parse_block_rec* b, int axis) {
    return (b->axis_mask & (1 << axis)) != 0;
}

bool ijk_given(const parse_block_rec* b, int k) {
    return (b->ijk_mask & (1 << k)) != 0;
}

// Whether the end lies on the circle through the start about the centre:
// within 0.0005 inch (0.0127 mm) or 0.1 % of the radius, whichever is more,
// which the round-off of the program's words stays well inside.
bool end_on_circle(const double start[5], const double end[5], const double centre[5], int c0,
                   int c1) {
    const double r_start = std::hypot(start[c0] - centre[c0], start[c1] - centre[c1]);
    const double r_end = std::hypot(end[c0] - centre[c0], end[c1] - centre[c1]);
    const double absolute = machine_default_units() == 20 ? 0.0005 : 0.0127;
    return std::fabs(r_end - r_start) <= std::fmax(absolute, 0.001 * r_start);
}

// Coordinates and radii up to this size (in units) keep the round-off of
// an R word's centre far below the end-on-circle check's threshold.
constexpr double R_CENTRE_KNOWN_SIZE = 1e6;

// Whether the end-on-circle check must pass for a centre just placed from
// R: the centre lies at r from the start and, by the chord and its half
// angle, at r from the end. What departs from r is the round-off of the
// values (a few units in the last place of the coordinates, about 1e-9 at
// this size) and, for a chord taken as the diameter, at most the tolerance
// by which it was longer; the check allows five times the tolerance. Beyond
// this size, or with anything not finite, the check is made.
bool r_centre_on_circle(const double start[5], const double end[5], int c0, int c1, double r) {
    const double size = R_CENTRE_KNOWN_SIZE;
    return std::fabs(start[c0]) <= size && std::fabs(start[c1]) <= size &&
           std::fabs(end[c0]) <= size && std::fabs(end[c1]) <= size && r <= size;
}

// The centre's offset from the start of an R arc, from the chord (d0, d1),
// its length (the diameter when it was longer by the round-off), the radius
// and the side of the chord the centre lies on. Kept from the arc before
// with the chord, the radius and the side (their bits; the length follows
// from them): a program that repeats an arc (a serpentine's turns) finds it
// kept, any other arc works it out.
struct r_centre_offset {
    bool kept = false;
    double d0 = 0.0, d1 = 0.0, r = 0.0;
    bool plus = false;
    double o0 = 0.0, o1 = 0.0;
};

bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

const r_centre_offset& r_centre_offset_of(double d0, double d1, double r, double chord,
                                          bool plus) {
    static r_centre_offset kept;
    if (kept.kept && kept.plus == plus && same_bits(kept.d0, d0) && same_bits(kept.d1, d1) &&
        same_bits(kept.r, r))
        return kept;
    kept.kept = true;
    kept.d0 = d0;
    kept.d1 = d1;
    kept.r = r;
    kept.plus = plus;
    const double half = std::acos(chord / (2.0 * r));
    const double a = std::atan2(d1, d0);
    const double angle = plus ? a + half : a - half;
    kept.o0 = r * std::cos(angle);
    kept.o1 = r * std::sin(angle);
    return kept;
}

// The distance mode the block runs in: its own G90/G91, else the modal one
// (for the steps that run before the block's modal groups apply).
int block_distance_mode() {
    const parse_block_rec* b = parse_block;
    return b->g_distance_mode != PB_NOT_GIVEN ? b->g_distance_mode : parse_info->distance_mode;
}

// The block's motion: its own motion group, else the modal move mode.
int block_motion() {
    const parse_block_rec* b = parse_block;
    return b->g_motion != PB_NOT_GIVEN ? b->g_motion : parse_info->move_mode;
}

// A canned cycle in force for this block before its modal groups apply: a
// motion code cancels it, a cycle code other than G80 starts one.
bool cycle_active_for_block() {
    const parse_block_rec* b = parse_block;
    if (b->g_canned_cycle != PB_NOT_GIVEN) return b->g_canned_cycle != 80;
    if (b->g_motion != PB_NOT_GIVEN) return false;
    return parse_info->cycle_code != 80;
}

int plane_index(int plane) {
    return plane == 18 ? 1 : plane == 19 ? 2 : 0;
}

} // namespace

bool absolute_centres(int distance_mode) {
    return distance_mode != 91 && (machine_param_int(2) & 1);
}

void tilt_rotate_about(double vector[3], int about_axis, double angle) {
    assert(about_axis >= 0 && about_axis < 3);
    const int qi = (about_axis + 1) % 3;
    const int ri = (about_axis + 2) % 3;
    const double s = std::sin(angle), c = std::cos(angle);
    const double q = vector[qi], r = vector[ri];
    vector[ri] = s * q + c * r;
    vector[qi] = q * c - s * r;
}

void tilted_plane_transform(double point[5], const double origin[5], int plane, double angle_p,
                            double angle_q, int direction) {
    const int plane_index = plane - 17;
    assert(plane_index >= 0 && plane_index <= 2);
    const int first = circular_axes[plane_index][0];
    const int second = circular_axes[plane_index][1];
    for (int a = 0; a < 5; ++a)
        point[a] -= origin[a];
    const double p = angle_p * DEG_TO_RAD, q = angle_q * DEG_TO_RAD;
    if (direction == 1) {
        tilt_rotate_about(point, second, -q);
        tilt_rotate_about(point, first, -p);
    } else {
        tilt_rotate_about(point, first, p);
        tilt_rotate_about(point, second, q);
    }
    for (int a = 0; a < 5; ++a)
        point[a] += origin[a];
}

void rotate_point_in_plane(double point[5], int direction) {
    const parse_info_rec* pi = parse_info;
    const int index = plane_index(pi->rotation_plane);
    // The rotation's axes pair as X,Y / X,Z / Y,Z, the centre holds X, Y, Z.
    const int a = index == 2 ? 1 : 0;
    const int b = index == 0 ? 1 : 2;
    double t = pi->rotation_angle * DEG_TO_RAD;
    if (direction == 1) t = -t;
    const double x = point[a] - pi->rotation_centre[a];
    const double y = point[b] - pi->rotation_centre[b];
    point[a] = x * std::cos(t) - y * std::sin(t) + pi->rotation_centre[a];
    point[b] = y * std::cos(t) + x * std::sin(t) + pi->rotation_centre[b];
}

void r_to_arc_centre(int* status) {
    *status = 0;
    parse_info_rec* pi = parse_info;
    parse_block_rec* b = parse_block;
    if (pi->move_mode != 2 && pi->move_mode != 3) return;
    if (pi->cycle_code != 80) return;
    if (!(b->axis_mask & (0x1f | PB_R_GIVEN)) && !(b->ijk_mask & 7)) return;

    const tg_tolerance_scope standard(machine_default_units() == 20 ? TG_TOL_INCH : TG_TOL_MM);

    const bool absolute = pi->distance_mode != 91;
    const bool abs_centres = absolute_centres(pi->distance_mode);
    double start[5], end[5], centre[5];
    // Unrolled, each axis's word flags are fixed bits (an arc a block).
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        start[a] = pi->reached_position[a];
        end[a] = start[a];
        if (axis_given(b, a)) end[a] = absolute ? b->axis_value[a] : start[a] + b->axis_value[a];
        centre[a] = start[a];
        if (a < 3 && ijk_given(b, a))
            centre[a] = abs_centres ? b->ijk_value[a] : start[a] + b->ijk_value[a];
    }
    const bool tilted = pi->plane_orthogonal == 0;
    if (tilted) {
        tilted_plane_transform(centre, start, pi->plane, pi->plane_tilt[0], pi->plane_tilt[1], 1);
        tilted_plane_transform(end, start, pi->plane, pi->plane_tilt[0], pi->plane_tilt[1], 1);
    }
    const int c0 = circular_axes[plane_index(pi->plane)][0];
    const int c1 = circular_axes[plane_index(pi->plane)][1];
    bool straight = false;
    // Set when the centre is placed from R within the sizes where its end is
    // known to lie on the circle.
    bool on_circle = false;

    if (b->axis_mask & PB_R_GIVEN) {
        b->axis_mask &= ~PB_R_GIVEN;
        // The chord as programmed places the centre: the round-off only says
        // whether the end is the start.
        const double d0 = axis_given(b, c0) ? end[c0] - start[c0] : 0.0;
        const double d1 = axis_given(b, c1) ? end[c1] - start[c1] : 0.0;
        double r = b->r_value;
        if (parmzero(d0) && parmzero(d1)) {
            message("@UNKNOWN_ARC_MESSAGE");
            straight = true;
        } else if (parmzero(r)) {
            message("@ZERO_RADIUS_MESSAGE");
            straight = true;
        } else {
            const bool long_arc = r < 0.0;
            r = std::fabs(r);
            double chord = std::sqrt(d0 * d0 + d1 * d1);
            if (chord > 2.0 * r) {
                // A chord longer than the diameter has no arc: only a rounding
                // difference is taken as the half circle; anything more would
                // cut another path than the one programmed.
                if (parmgt(chord, 2.0 * r)) {
                    message("@ARC_RADIUS_TOO_SMALL_MESSAGE");
                    *status = STATUS_REFUSED;
                    return;
                }
                chord = 2.0 * r;
            }
            const bool plus = (pi->move_mode == 2 && long_arc) || (pi->move_mode == 3 && !long_arc);
            const r_centre_offset& offset = r_centre_offset_of(d0, d1, r, chord, plus);
            centre[c0] = start[c0] + offset.o0;
            centre[c1] = start[c1] + offset.o1;
            on_circle = r_centre_on_circle(start, end, c0, c1, r);
        }
    }
    if (!straight) {
        if (parmeq(centre[c0], start[c0]) && parmeq(centre[c1], start[c1])) {
            message("@ZERO_RADIUS_MESSAGE");
            straight = true;
        } else if (parmeq(centre[c0], end[c0]) && parmeq(centre[c1], end[c1])) {
            message("@UNKNOWN_ARC_MESSAGE");
            straight = true;
        } else if (!on_circle && !end_on_circle(start, end, centre, c0, c1)) {
            // A typing error in I, J or K would cut another part.
            char text[200];
            std::snprintf(text, sizeof text, tr("@ARC_END_OFF_CIRCLE_FMT"),
                          pi->stack_line[pi->top]);
            job_message(PARSE_PHASE, text);
            *status = STATUS_REFUSED;
            return;
        }
    }
    if (tilted)
        tilted_plane_transform(centre, start, pi->plane, pi->plane_tilt[0], pi->plane_tilt[1], 0);
    if (straight) b->g_motion = 1;
    // A centre offset is kept however small: it places the centre.
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        if (straight || centre[a] == start[a]) {
            b->ijk_mask &= ~(1 << a);
        } else {
            b->ijk_mask |= 1 << a;
            b->ijk_value[a] = abs_centres ? centre[a] : centre[a] - start[a];
        }
    }
}

void block_to_machine() {
    parse_block_rec* b = parse_block;
    const parse_info_rec* pi = parse_info;
    if (b->oneshot_g_code == 53) return;
    const bool incremental = pi->distance_mode == 91;
    const bool cycle = pi->cycle_code != 80;
    const bool absolute = !incremental || b->oneshot_g_code == 193;
    double part[5];
    if (absolute && !parse_ipmodal->wcs_rotation_active && !master_ipmodal->wcs_rotation_active) {
        // The usual block: without a work rotation machine_to_part and
        // part_to_machine are one subtraction and one addition of the
        // offsets an axis, done here in the same order, so the same values.
        const double* parse_offset = parse_ipmodal->total_offset;
        const double* master_offset = master_ipmodal->total_offset;
        // Unrolled: each axis's flag is then a fixed bit (a block a line).
#pragma GCC unroll 5
        for (int a = 0; a < 5; ++a) {
            part[a] = pi->reached_position[a] - parse_offset[a];
            if (!axis_given(b, a)) b->axis_value[a] = part[a];
            b->axis_value[a] += master_offset[a];
        }
        if (cycle && (b->axis_mask & PB_R_GIVEN)) b->r_value += parse_ipmodal->total_offset[2];
    } else {
        machine_to_part(pi->reached_position, part, 5, parse_ipmodal);
        if (absolute) {
            for (int a = 0; a < 5; ++a)
                if (!axis_given(b, a)) b->axis_value[a] = part[a];
            // Under a work rotation an X or a Y word moves both machine axes. Without
            // one the other axis keeps its flag clear, so that a G28 X1 sends only
            // X to the reference point.
            if ((b->axis_mask & 3) && parse_ipmodal->wcs_rotation_active) b->axis_mask |= 3;
            double out[5];
            part_to_machine(b->axis_value, out, 5);
            for (int a = 0; a < 5; ++a)
                b->axis_value[a] = out[a];
            if (cycle && (b->axis_mask & PB_R_GIVEN)) b->r_value += parse_ipmodal->total_offset[2];
        } else if (parse_ipmodal->wcs_rotation_active) {
            if (!axis_given(b, 0)) b->axis_value[0] = 0.0;
            if (!axis_given(b, 1)) b->axis_value[1] = 0.0;
            if (b->axis_mask & 3) b->axis_mask |= 3;
            double out[2];
            part_to_machine_vector(b->axis_value, out, 2);
            b->axis_value[0] = out[0];
            b->axis_value[1] = out[1];
        }
    }

    if (!cycle && (pi->move_mode == 2 || pi->move_mode == 3)) {
        if (absolute_centres(pi->distance_mode)) {
            for (int k = 0; k < 3; ++k)
                if (!ijk_given(b, k)) b->ijk_value[k] = part[k];
            if (b->ijk_mask & 3) b->ijk_mask |= 3;
            double out[3];
            part_to_machine(b->ijk_value, out, 3);
            for (int k = 0; k < 3; ++k)
                b->ijk_value[k] = out[k];
        } else {
            if (!ijk_given(b, 0)) b->ijk_value[0] = 0.0;
            if (!ijk_given(b, 1)) b->ijk_value[1] = 0.0;
            if (b->ijk_mask & 3) b->ijk_mask |= 3;
            double out[2];
            part_to_machine_vector(b->ijk_value, out, 2);
            b->ijk_value[0] = out[0];
            b->ijk_value[1] = out[1];
        }
    }

    if (b->m_axis_mask) {
        if (!incremental) {
            for (int a = 0; a < 5; ++a)
                if (!(b->m_axis_mask & (1 << a))) b->m_axis_value[a] = part[a];
            double out[5];
            part_to_machine(b->m_axis_value, out, 5);
            for (int a = 0; a < 5; ++a)
                b->m_axis_value[a] = out[a];
        } else {
            if (!(b->m_axis_mask & 1)) b->m_axis_value[0] = 0.0;
            if (!(b->m_axis_mask & 2)) b->m_axis_value[1] = 0.0;
            double out[2];
            part_to_machine_vector(b->m_axis_value, out, 2);
            b->m_axis_value[0] = out[0];
            b->m_axis_value[1] = out[1];
        }
        if (b->m_axis_mask & 3) b->m_axis_mask |= 3;
    }
}

void scaling_start_check(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    if (b->g_nonmodal == 52) {
        message("@NO_G51_AND_G52_MESSAGE");
        *status = STATUS_REFUSED;
        return;
    }
    if (b->axis_mask & 0x18) {
        b->axis_mask &= ~0x18;
        message("@INV_SCALE_CENTER_MESSAGE");
        *status = STATUS_REFUSED;
        return;
    }
    if ((b->ijk_mask & 7) || (b->axis_mask & PB_P_GIVEN)) {
        if (parse_info->scaling == 51) {
            message("@CANNOT_SCALE_WHILE_SCALING_MSG");
            *status = STATUS_REFUSED;
        }
        return;
    }
    message("@INV_SCALE_PARM_MESSAGE");
    *status = STATUS_REFUSED;
}

void scaling_block_check(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    const parse_info_rec* pi = parse_info;
    if (b->g_motion == 2 || b->g_motion == 3) {
        const int index = plane_index(pi->plane);
        // Scale factors are kept for X, Y, Z: the plane's two axes among them.
        const int fa = index == 2 ? 1 : 0;
        const int fb = index == 0 ? 1 : 2;
        if ((pi->scale_factor[fa] < 0.0) != (pi->scale_factor[fb] < 0.0))
            b->g_motion = b->g_motion == 2 ? 3 : 2;
    }
    const int g = b->oneshot_g_code;
    if (g == 28 || g == 29 || g == 30 || g == 92) {
        message("@NO_G_CODE_WHILE_SCALE_MESSAGE");
        *status = STATUS_REFUSED;
    }
}

void apply_scaling() {
    parse_block_rec* b = parse_block;
    const parse_info_rec* pi = parse_info;
    const double* f = pi->scale_factor;
    const double* c = pi->scale_centre;
    const bool incremental = block_distance_mode() == 91;
    const bool cycle = cycle_active_for_block();
    const bool abs_centres = absolute_centres(block_distance_mode());

    const int centre_words = cycle ? 2 : 3;
    for (int k = 0; k < centre_words; ++k) {
        if (!ijk_given(b, k)) continue;
        b->ijk_value[k] =
            abs_centres ? (b->ijk_value[k] - c[k]) * f[k] + c[k] : b->ijk_value[k] * f[k];
    }
    const int motion = block_motion();
    if ((motion == 2 || motion == 3) && (b->axis_mask & PB_R_GIVEN)) {
        const int index = plane_index(pi->plane);
        const int fa = index == 2 ? 1 : 0;
        const int fb = index == 0 ? 1 : 2;
        b->r_value *= std::max(std::fabs(f[fa]), std::fabs(f[fb]));
    }
    const bool g10_value = b->oneshot_g_code == 10 && (b->axis_mask & PB_R_GIVEN);
    if (g10_value || b->oneshot_g_code == 53) return;
    const bool relative = incremental || b->g_nonmodal == 52;
    for (int a = 0; a < 3; ++a) {
        if (!axis_given(b, a)) continue;
        // The X word of a dwell is its time.
        if (a == 0 && b->oneshot_g_code == 4) continue;
        b->axis_value[a] =
            relative ? b->axis_value[a] * f[a] : (b->axis_value[a] - c[a]) * f[a] + c[a];
    }
    if (cycle && (b->axis_mask & PB_R_GIVEN))
        b->r_value = relative ? b->r_value * f[2] : (b->r_value - c[2]) * f[2] + c[2];
}

void apply_rotation() {
    parse_block_rec* b = parse_block;
    const parse_info_rec* pi = parse_info;
    if (b->oneshot_g_code == 53) return;
    const int index = plane_index(pi->rotation_plane);
    const int a = index == 2 ? 1 : 0;
    const int c = index == 0 ? 1 : 2;
    const bool incremental = block_distance_mode() == 91;

    double part[5];
    machine_to_part(pi->reached_position, part, 5, parse_ipmodal);
    double unrotated[5];
    for (int i = 0; i < 5; ++i)
        unrotated[i] = part[i];
    rotate_point_in_plane(unrotated, 1);

    const bool has_ijk = (b->ijk_mask & 7) != 0;
    if (!axis_given(b, a) && !axis_given(b, c) && !has_ijk) {
        b->axis_mask &= ~((1 << a) | (1 << c));
        return;
    }
    double target[5];
    for (int i = 0; i < 5; ++i)
        target[i] = unrotated[i];
    for (int axis : {a, c}) {
        if (axis_given(b, axis))
            target[axis] = b->axis_value[axis] + (incremental ? unrotated[axis] : 0.0);
        else
            b->axis_mask |= 1 << axis;
    }
    rotate_point_in_plane(target, 0);
    for (int axis : {a, c})
        b->axis_value[axis] = target[axis] - (incremental ? part[axis] : 0.0);

    const int motion = block_motion();
    if (motion == 2 || motion == 3 || pi->move_mode == 2 || pi->move_mode == 3) {
        const bool abs_centres = absolute_centres(incremental ? 91 : 90);
        double centre[5];
        for (int i = 0; i < 5; ++i)
            centre[i] = unrotated[i];
        for (int axis : {a, c}) {
            if (!ijk_given(b, axis)) continue;
            centre[axis] = abs_centres ? b->ijk_value[axis] : unrotated[axis] + b->ijk_value[axis];
        }
        rotate_point_in_plane(centre, 0);
        for (int axis : {a, c}) {
            b->ijk_value[axis] = abs_centres ? centre[axis] : centre[axis] - part[axis];
            b->ijk_mask |= 1 << axis;
        }
    }
}

/*
 * Works out where an operation starts and ends, and rewrites the values in its parameter block
 * that follow from others. vm_op_recompute takes the start from the previous operation's end, sets
 * the end to the start as a default, and then branches by operation type to the helpers that move
 * the end. The helpers read positions against op->start, so the start must be in place before they
 * run. Feed, plunge and rough rates pass from operation to operation through the shared
 * vm_master_rates. Both chains run forward, so operations must be recomputed in list order.
 */
#include "zph10/vantorix/operation_recompute.h"

#include <cassert>
#include <cmath>

#include "zph10/geometry/circles.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/geometry/points_lines.h"
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/cleanout_parameters.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/parameter_blocks.h"

// A units code other than 20 gets the millimetre value. The geometry code here uses half of this
// as its zero threshold: 0.00005 inch or 0.00127 mm.
double vm_round_off() {
    return vtx_units_code() == 20 ? 0.0001 : 0.00254;
}

namespace {

// The list that holds op (its sentinel is one of the four list heads).
int list_of(const vtx_operation* op) {
    // Follows next_operation to the sentinel; the guard ends the walk after a million steps, so a
    // broken chain cannot loop forever.
    const vtx_operation* s = op;
    for (int guard = 0; !vtx_is_sentinel(s) && guard < 1000000; ++guard)
        s = s->next_operation;
    // The list is identified by the address of its head, not by any value stored in the operation.
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        if (s == &vtx_op_lists[i]) return i;
    return VTX_LIST_PROGRAM;
}

// Rule A: the first rate of its kind becomes the master (mode modal);
// afterwards a rate without a mode takes the master.
void rule_a(vtx_operation* op, int rate_offset, int mode_offset, double* master, double* prev) {
    // A master of 0.0 means "not set yet", so a first rate of zero leaves it unset and the next
    // operation tries again. With a master of 20, a rate in mode none is overwritten by 20, while
    // a modal or fixed rate stays as it is and leaves the master alone.
    if (*master == 0.0) {
        *prev = *master;
        *master = vp_f64(op, rate_offset);
        vp_set_i16(op, mode_offset, VM_RATE_MODAL);
    } else if (vp_i16(op, mode_offset) == VM_RATE_NONE) {
        vp_set_f64(op, rate_offset, *master);
    }
}

// Rule B: any rate that differs from the master becomes the master.
void rule_b(vtx_operation* op, int rate_offset, int mode_offset, double* master, double* prev) {
    // The difference is tested before the mode, so even a fixed rate that differs takes over and
    // turns modal. With master 20 and rate 12, the previous master becomes 20 and the master 12.
    const double rate = vp_f64(op, rate_offset);
    if (*master == 0.0 || rate != *master) {
        *prev = *master;
        *master = rate;
        vp_set_i16(op, mode_offset, VM_RATE_MODAL);
    } else if (vp_i16(op, mode_offset) == VM_RATE_NONE) {
        vp_set_f64(op, rate_offset, *master);
    }
}

// Gives the absolute coordinate of a field that may be stored relative to the start. Needs
// op->start to be set; a start of 2 and a flagged value of 3 give 5.
double abs_value(const vtx_operation* op, int value_offset, int flag_offset, int axis) {
    return vp_f64(op, value_offset) + (vp_u8(op, flag_offset) ? op->start[axis] : 0.0);
}

// Z Home rules of a feed move: a Z Home target from a start that is not Z
// Home keeps the height (0 incremental); an incremental Z from Z Home goes
// to Z Home.
void feed_z_rules(vtx_operation* op, int z_offset, int z_flag) {
    // Changes value and flag together, and has to run before end_xyz, which computes the end
    // height from both.
    const bool start_home = op->start[2] == VTX_Z_HOME;
    if (!vp_u8(op, z_flag) && vp_f64(op, z_offset) == VTX_Z_HOME && !start_home) {
        vp_set_f64(op, z_offset, 0.0);
        vp_set_u8(op, z_flag, 1);
    } else if (vp_u8(op, z_flag) && start_home) {
        vp_set_f64(op, z_offset, VTX_Z_HOME);
        vp_set_u8(op, z_flag, 0);
    }
}

// An incremental zero holds the height at the start, whatever Z the block held before.
void cleanout_z(vtx_operation* op, int z_offset, int z_flag) {
    vp_set_f64(op, z_offset, 0.0);
    vp_set_u8(op, z_flag, 1);
}

// Expects three consecutive doubles at point and three consecutive flag bytes at flags, in X, Y, Z
// order.
void end_xyz(vtx_operation* op, int point, int flags) {
    for (int i = 0; i < 3; ++i) {
        const double v = vp_f64(op, point + 8 * i);
        // VTX_Z_HOME is a marker, not a length, so it is passed on unchanged instead of being
        // added to the start.
        op->end[i] = (vp_u8(op, flags + i) && v != VTX_Z_HOME) ? op->start[i] + v : v;
        // An incremental Z from Z Home has no real height to add to, so the end stays at Z Home.
        if (vp_u8(op, flags + i) && i == 2 && op->start[2] == VTX_Z_HOME) op->end[2] = VTX_Z_HOME;
    }
}

double abs_clearance(double clearance, bool relative, double surface) {
    if (clearance == VTX_Z_HOME) return VTX_Z_HOME;
    return relative ? clearance + surface : clearance;
}

// Lets recompute_holes serve drilling, boring and tapping, which keep the same fields at different
// offsets in their blocks.
struct hole_offsets {
    int position, surface, clearance, clearance_inc, num_holes, position_inc, bhc_radius,
        bhc_start, array_increment, array_count, end_block;
};
// The initialisers are matched by position to the members of hole_offsets. They are plain ints, so
// two swapped entries would compile and read the wrong fields.
constexpr hole_offsets DRILL_O = {drill_p::POSITION,        drill_p::SURFACE,
                                  drill_p::CLEARANCE,       drill_p::CLEARANCE_INC,
                                  drill_p::NUM_HOLES,       drill_p::POSITION_INC,
                                  drill_p::BHC_RADIUS,      drill_p::BHC_START_ANGLE,
                                  drill_p::ARRAY_INCREMENT, drill_p::ARRAY_COUNT,
                                  drill_p::END_BLOCK};
constexpr hole_offsets BORE_O = {bore_p::POSITION,        bore_p::SURFACE,
                                 bore_p::CLEARANCE,       bore_p::CLEARANCE_INC,
                                 bore_p::NUM_HOLES,       bore_p::POSITION_INC,
                                 bore_p::BHC_RADIUS,      bore_p::BHC_START_ANGLE,
                                 bore_p::ARRAY_INCREMENT, bore_p::ARRAY_COUNT,
                                 bore_p::END_BLOCK};
constexpr hole_offsets TAP_O = {tap_p::POSITION,      tap_p::SURFACE,         tap_p::CLEARANCE,
                                tap_p::CLEARANCE_INC, tap_p::NUM_HOLES,       tap_p::POSITION_INC,
                                tap_p::BHC_RADIUS,    tap_p::BHC_START_ANGLE, tap_p::ARRAY_INCREMENT,
                                tap_p::ARRAY_COUNT,   tap_p::END_BLOCK};

// End of a hole operation: the last hole of its pattern at clearance height.
void recompute_holes(vtx_operation* op, const hole_offsets& O, bool tap, int list) {
    const int t = op->operation_type;
    const bool bolt = t == VTX_DRILL_BHC || t == VTX_BORE_BHC || t == VTX_TAP_BHC;
    const int holes = vp_u16(op, O.num_holes);
    // n is the number of incremental steps from the start to the last hole. A bolt circle takes
    // one step, to its centre; a drill or bore count of zero acts as one, while a tap count of
    // zero leaves flagged axes at the start.
    int n = holes;
    if (bolt || (!tap && n == 0)) n = 1;
    for (int i = 0; i < 2; ++i) {
        const double p = vp_f64(op, O.position + 8 * i);
        // With start 1.0, increment 0.5 and 4 holes the last hole is at 3.0, because the first
        // hole is already one step away from the start.
        op->end[i] = vp_u8(op, O.position_inc + i) ? op->start[i] + n * p : p;
    }
    // The end now holds the circle's centre, and this moves it to the last hole. Four holes from a
    // start angle of 0 put that hole at 90 * 3 = 270 degrees. The test on holes also prevents a
    // division by zero.
    if (bolt && holes > 0) {
        const double a = ((360.0 / holes) * (holes - 1) + vp_f64(op, O.bhc_start)) * TG_DEG_TO_RAD;
        const double r = vp_f64(op, O.bhc_radius);
        op->end[0] += r * std::cos(a);
        op->end[1] += r * std::sin(a);
    }
    // Uses the second 16-bit count and the second increment, the Y pair: 3 rows spaced 0.5 apart
    // add 1.0. X keeps the value set above.
    if (t == VTX_DRILL_ARRAY || t == VTX_BORE_ARRAY || t == VTX_TAP_ARRAY)
        op->end[1] += (vp_i16(op, O.array_count + 2) - 1) * vp_f64(op, O.array_increment + 8);
    if (t == VTX_DRILL_REPEAT || t == VTX_BORE_REPEAT || t == VTX_TAP_REPEAT) {
        // A reference outside the list leaves the end where it is.
        const int e = vp_i16(op, O.end_block);
        // Block numbers are 1-based, and the range is checked before the lookup.
        if (e >= 1 && e <= vtx_list_count(list)) {
            const vtx_operation* ref = vtx_op_at_block(list, e);
            // Takes the referenced operation's stored end, which must already be up to date. Its Z
            // is not used, since the clearance below sets the height.
            op->end[0] = ref->end[0];
            op->end[1] = ref->end[1];
        }
    }
    op->end[2] = abs_clearance(vp_f64(op, O.clearance), vp_u8(op, O.clearance_inc) != 0,
                               vp_f64(op, O.surface));
}

// Moves the end from the frame's centre, which the caller must have stored there, to a point
// offset by the frame's size, tool and corner radius.
void frame_offsets(vtx_operation* op) {
    // Bits 0-1 hold the cut and bits 2-5 the frame type, so 0x0E means cut 2 and type 3.
    const uint8_t bits = vp_u8(op, frame_p::FRAME_BITS);
    const int frame_type = (bits >> 2) & 0xF;
    const int cut = bits & 3;
    const double T = (frame_type == 1 || frame_type == 3) ? -1.0 : 1.0;
    const double U = cut == 2 ? -1.0 : 1.0;
    const double s = U * T;
    const double r = T * vm_tool_diameter() / 2.0;
    const double cr = vp_f64(op, frame_p::CORNER_RADIUS);
    // These two types have no length or width of their own. Both are overwritten with the corner
    // radius in the block, before the values are read below.
    if (frame_type == 2 || frame_type == 3) {
        vp_set_f64(op, frame_p::LENGTH, cr);
        vp_set_f64(op, frame_p::WIDTH, cr);
    }
    const double length = vp_f64(op, frame_p::LENGTH);
    const double width = vp_f64(op, frame_p::WIDTH);
    // One axis uses the corner radius and the other the tool radius; equal sides count as length
    // being the longer.
    const double h = length >= width ? cr : r;
    const double k = width > length ? cr : r;
    // For length 4, width 2, corner radius 0.5, tool diameter 0.5 and both signs positive, h is
    // 0.5 and k is 0.25, so X moves by -1.5 and Y by +0.75.
    op->end[0] -= (length / 2.0 - h) * s;
    op->end[1] += width / 2.0 - k;
}

// Moves the end from the thread axis out to the entry point. An approach other than 1 leaves it on
// the axis.
void thread_entry(vtx_operation* op) {
    if (vp_u8(op, thread_p::APPROACH) != 1) return;
    const double threads = vp_f64(op, thread_p::THREADS);
    // No pitch without threads: the check reports it; the end stays on the axis.
    if (threads == 0.0 || !std::isfinite(1.0 / threads)) return;
    const double pitch = 1.0 / threads;
    // The part of the depth left after whole pitches. With 10 threads the pitch is 0.1, and a
    // depth of 0.53 leaves 0.03.
    const double m = std::fmod(vp_f64(op, thread_p::DEPTH), pitch);
    double a = vp_f64(op, thread_p::CLEARANCE_ANGLE);
    // A remainder within half the round-off counts as none. One that rounding leaves just below a
    // full pitch needs no such test, since it turns the angle by almost 360 degrees and ends in
    // nearly the same direction.
    if (!(std::fabs(m) <= vm_round_off() / 2.0) && vp_u8(op, thread_p::TOOL_TYPE) != 1) {
        // The remainder as a share of a turn: 0.03 of a 0.1 pitch is 108 degrees, negated when the
        // direction and type bytes are equal.
        double turn = m * 360.0 / pitch;
        if (vp_u8(op, thread_p::THREAD_DIRECTION) == vp_u8(op, thread_p::THREAD_TYPE)) turn = -turn;
        a = turn + a;
    }
    // Adds the whole tool diameter, not its half, to the thread radius. The diameter comes from
    // the shared current values, so the result depends on the tool that is current at the call.
    const double radius = vp_f64(op, thread_p::DIAMETER) / 2.0 +
                          vm_current_values.cur_tool_diameter +
                          vp_f64(op, thread_p::CLEARANCE_AMOUNT);
    op->end[0] += radius * std::cos(a * TG_DEG_TO_RAD);
    op->end[1] += radius * std::sin(a * TG_DEG_TO_RAD);
}

// Ends at the last referenced block's end, as moved by the final repetition. The offsets start out
// as those of a depth repeat and are replaced for the other types.
void recompute_repeat(vtx_operation* op, int block, int list) {
    const int t = op->operation_type;
    int clearance = drep_p::CLEARANCE, clearance_inc = drep_p::CLEARANCE_INC,
        rate = drep_p::PLUNGE_RATE, mode = drep_p::PLUNGE_RATE_MODE;
    int repetition = 0;
    if (t == VTX_REPEAT) {
        clearance = rep_p::CLEARANCE, clearance_inc = rep_p::CLEARANCE_INC;
        rate = rep_p::PLUNGE_RATE, mode = rep_p::PLUNGE_RATE_MODE;
        // Repetitions count from zero, so 3 copies make the last one number 2.
        repetition = vp_i16(op, rep_p::COPIES) - 1;
    } else if (t == VTX_MIRROR) {
        clearance = mir_p::CLEARANCE, clearance_inc = mir_p::CLEARANCE_INC;
        rate = mir_p::PLUNGE_RATE, mode = mir_p::PLUNGE_RATE_MODE;
    } else if (t == VTX_ROTATE) {
        clearance = rot_p::CLEARANCE, clearance_inc = rot_p::CLEARANCE_INC;
        rate = rot_p::PLUNGE_RATE, mode = rot_p::PLUNGE_RATE_MODE;
        repetition = vp_i16(op, rot_p::COPIES) - 1;
    } else {
        const double total = vp_f64(op, drep_p::TOTAL_DEPTH);
        const double inc = vp_f64(op, drep_p::DEPTH_INCREMENT);
        const double h = vm_round_off() / 2.0;
        double q = 1.0;
        // Without a usable total or increment q stays 1 and the repetition 0; this also keeps the
        // division away from zero.
        if (std::fabs(total) > h && std::fabs(inc) > h) {
            // Adding 0.9999 before truncation rounds a partial step up. Total 1.0 with increment
            // 0.25 gives 3.9999 and repetition 2; total 1.1 gives 4.3999 and repetition 3.
            q = (total - inc) / inc + 0.9999;
            if (q == 0.0) q = 1.0;
        }
        repetition = parm_int(std::trunc(q - 1.0));
    }
    int first = 0, last = 0;
    vtx_op_block_refs(op, &first, &last);
    const int count = vtx_list_count(list);
    // Both references must lie in the list. If not, the clearance is untouched and the end stays
    // at the start, but the plunge rate rule below still applies.
    const bool range_ok = first >= 1 && last >= 1 && first <= count && last <= count;
    // A clearance relative to Z Home has no usable height, so it is rewritten as an absolute Z
    // Home.
    if (range_ok && vp_u8(op, clearance_inc) &&
        vtx_max_z_in_range(list, block, first, last) == VTX_Z_HOME) {
        vp_set_f64(op, clearance, VTX_Z_HOME);
        vp_set_u8(op, clearance_inc, 0);
    }
    if (range_ok) {
        const vtx_operation* ref = vtx_op_at_block(list, last);
        double x = ref->end[0], y = ref->end[1], z = ref->end[2];
        // The transform is popped only after a successful push, which keeps the shared stack
        // balanced. If the push fails, the untransformed end is used.
        if (vm_push_repeat_transform(op, repetition) == 0) {
            vm_apply_repeat_stack(&x, &y, &z);
            vm_pop_repeat_transform();
        }
        op->end[0] = x, op->end[1] = y, op->end[2] = z;
    }
    rule_a(op, rate, mode, &vm_master_rates.plunge, &vm_master_rates.prev_plunge);
}

} // namespace

// Derives the corner from the centre when the position type is 0, and the centre from the corner
// otherwise. Reads op->start for flagged coordinates, so the start must be set first.
void vm_rect_pocket_sync(vtx_operation* op) {
    const bool frame = op->operation_type == VTX_FRAME;
    const int center = frame ? frame_p::CENTER : rpoc_p::CENTER;
    const int center_inc = frame ? frame_p::CENTER_INC : rpoc_p::CENTER_INC;
    const int corner = frame ? frame_p::CORNER : rpoc_p::CORNER;
    const int corner_inc = frame ? frame_p::CORNER_INC : rpoc_p::CORNER_INC;
    const int sign = frame ? frame_p::CORNER_SIGN : rpoc_p::CORNER_SIGN;
    const int ptype = frame ? frame_p::POSITION_TYPE : rpoc_p::POSITION_TYPE;
    const double size[2] = {vp_f64(op, frame ? frame_p::LENGTH : rpoc_p::LENGTH),
                            vp_f64(op, frame ? frame_p::WIDTH : rpoc_p::WIDTH)};
    for (int i = 0; i < 2; ++i) {
        if (vp_u8(op, ptype) == 0) {
            // Centre 5 with length 4 gives corner 3. The result is absolute, which is why its
            // incremental flag is cleared.
            const double c = abs_value(op, center + 8 * i, center_inc + i, i);
            vp_set_f64(op, corner + 8 * i, c - size[i] / 2.0);
            vp_set_u8(op, corner_inc + i, 0);
            vp_set_i16(op, sign + 2 * i, 1);
        } else {
            const double k = abs_value(op, corner + 8 * i, corner_inc + i, i);
            // A negative size extends the rectangle the other way from the corner: corner 5 with
            // length -4 gives centre 3 and sign -1. A size of zero also gets sign -1, with the
            // centre on the corner.
            const bool positive = size[i] > 0.0;
            vp_set_f64(op, center + 8 * i,
                       positive ? k + size[i] / 2.0 : k - std::fabs(size[i]) / 2.0);
            vp_set_u8(op, center_inc + i, 0);
            vp_set_i16(op, sign + 2 * i, positive ? 1 : -1);
        }
    }
}

void vm_frame_sync(vtx_operation* op) {
    // The shared routine picks the frame's offsets from the operation type, so op must be a
    // VTX_FRAME.
    vm_rect_pocket_sync(op);
}

// The arc type decides which fields are input; the others are computed and written back. It needs
// op->start. An error returns at once, and the radius may already have been stored by then.
int vm_arc_complete(vtx_operation* op) {
    const double half = vm_round_off() / 2.0;
    tg_tolerance_scope tol(half);
    const uint8_t pd = vp_u8(op, arc_p::PLANE_DIR);
    // An unknown plane is treated as 17 and an unknown direction as 2, in these locals only.
    int plane = arc_plane(pd);
    if (plane != 18 && plane != 19) plane = 17;
    int dir = arc_direction(pd) == 3 ? 3 : 2;
    // In-plane axes and the normal axis.
    const int a0 = plane == 17 ? 0 : plane == 18 ? 2 : 1;
    const int a1 = plane == 17 ? 1 : plane == 18 ? 0 : 2;
    const int an = plane == 17 ? 2 : plane == 18 ? 1 : 0;
    const tg_pnt P = {op->start[a0], op->start[a1]};
    const double W = op->start[an];
    auto absp = [&](int point, int flags) {
        return tg_pnt{abs_value(op, point + 8 * a0, flags + a0, a0),
                      abs_value(op, point + 8 * a1, flags + a1, a1)};
    };
    // The reverse of absp: a flagged axis is stored relative to the start, and the flag itself is
    // left as it was.
    auto store = [&](int point, int flags, const tg_pnt& v) {
        double x = v.x - (vp_u8(op, flags + a0) ? P.x : 0.0);
        double y = v.y - (vp_u8(op, flags + a1) ? P.y : 0.0);
        snap_zero(&x);
        snap_zero(&y);
        vp_set_f64(op, point + 8 * a0, x);
        vp_set_f64(op, point + 8 * a1, y);
    };
    auto angle_of = [](const tg_pnt& c, const tg_pnt& p) {
        double a = std::atan2(p.y - c.y, p.x - c.x) * TG_RAD_TO_DEG;
        // atan2 gives -180 to 180; the shift makes angles comparable on a 0 to 360 scale.
        if (a < 0.0) a += 360.0;
        return a;
    };
    tg_pnt C{}, E{};
    double R = 0.0, included = 0.0, mid_fraction = 0.5;
    const int type = vp_u8(op, arc_p::ARC_TYPE);
    if (type == ARC_CP_A) {
        C = absp(arc_p::CENTER, arc_p::CENTER_INC);
        R = distpntpnt(&C, &P);
        vp_set_f64(op, arc_p::RADIUS, R);
        if (parmzero(R)) return 1;
        included = vp_f64(op, arc_p::ANGLE);
        // Direction 2 is clockwise and subtracts. From start (1, 0) around (0, 0), 90 degrees
        // clockwise ends at (0, -1).
        const double a = angle_of(C, P) + (dir == 2 ? -included : included);
        E = {C.x + R * std::cos(a * TG_DEG_TO_RAD), C.y + R * std::sin(a * TG_DEG_TO_RAD)};
        store(arc_p::END, arc_p::END_INC, E);
    } else if (type == ARC_CP_EP) {
        C = absp(arc_p::CENTER, arc_p::CENTER_INC);
        E = absp(arc_p::END, arc_p::END_INC);
        R = distpntpnt(&C, &P);
        vp_set_f64(op, arc_p::RADIUS, R);
        if (parmzero(R)) return 1;
        // This limit is a fixed 0.001 in either unit, independent of the round-off.
        if (std::fabs(distpntpnt(&C, &E) - R) > 0.001) return 3;
        const double s = angle_of(C, P), e = angle_of(C, E);
        // Start and end in the same direction mean a full circle, not an empty arc. Otherwise the
        // clockwise sweep is taken: from 90 to 0 is 90 degrees, from 0 to 90 is 270.
        if (std::fabs(s - e) <= 1e-9)
            included = 360.0;
        else
            included = s > e ? s - e : 360.0 - (e - s);
        // Counter-clockwise covers the rest of the circle. A full circle is left out, as it would
        // become 0.
        if (dir == 3 && included != 360.0) included = 360.0 - included;
        vp_set_f64(op, arc_p::ANGLE, included);
    } else if (type == ARC_3_POINT) {
        const tg_pnt M = absp(arc_p::MID, arc_p::MID_INC);
        E = absp(arc_p::END, arc_p::END_INC);
        tg_arc arc;
        if (tg_arc_3pnts(&P, &M, &E, &arc) != 0) return 2;
        C = {arc.cx, arc.cy};
        R = arc.r;
        vp_set_f64(op, arc_p::RADIUS, R);
        if (parmzero(R)) return 1;
        if (std::fabs(distpntpnt(&C, &E) - R) > 0.001) return 3;
        const double s = angle_of(C, P);
        // Both angles are measured counter-clockwise from the start, so they show which point is
        // met first.
        double inc_e = angle_of(C, E) - s, inc_m = angle_of(C, M) - s;
        if (inc_e < 0.0) inc_e += 360.0;
        if (inc_m < 0.0) inc_m += 360.0;
        // Meeting the mid point before the end means counter-clockwise. With the start at 0 and
        // the end at 180, a mid point at 90 gives direction 3; one at 270 gives direction 2, with
        // both angles turned into clockwise ones.
        if (inc_m < inc_e) {
            dir = 3;
        } else {
            dir = 2;
            inc_e = 360.0 - inc_e;
            inc_m = 360.0 - inc_m;
        }
        included = inc_e;
        mid_fraction = included > 0.0 ? inc_m / included : 0.5;
        // 0x9F clears bits 5 and 6, where the new direction goes, and keeps the plane bits.
        vp_set_u8(op, arc_p::PLANE_DIR, uint8_t((pd & 0x9F) | (dir << 5)));
        vp_set_f64(op, arc_p::ANGLE, included);
        store(arc_p::CENTER, arc_p::CENTER_INC, C);
    } else {
        E = absp(arc_p::END, arc_p::END_INC);
        const double r = vp_f64(op, arc_p::RADIUS);
        const bool over = vp_u8(op, arc_p::OVER_180) != 0;
        // The centre lies at distance r from both start and end, so it is where two circles of
        // that radius around them meet.
        tg_circle c1 = {P.x, P.y, r}, c2 = {E.x, E.y, r};
        tg_pnt i1{}, i2{};
        int16_t count = 0;
        // Written as a negation so that a NaN radius is rejected as well.
        if (!(r > 0.0) || !std::isfinite(r)) {
            count = 0;
        } else {
            intcircles(&c1, &c2, &i1, &i2, &count);
        }
        // No meeting point: equal start and end leave the centre undetermined, while distinct ones
        // are too far apart for the radius.
        if (count <= 0) return pnteq(&P, &E) ? 2 : 1;
        R = r;
        // The circles just touch, so the radius is half the chord and the arc a semicircle.
        if (count == 1) {
            C = i1;
            included = 180.0;
        } else {
            // Depends on the order in which intcircles returns its two points; a change there
            // would swap the short and the long arc.
            C = ((dir == 2 && !over) || (dir == 3 && over)) ? i1 : i2;
            double d = std::fabs(angle_of(C, E) - angle_of(C, P));
            // The difference may be either side of the circle. 270 without the over-180 flag
            // becomes 90, and 90 with it becomes 270.
            if ((d > 180.0) != over) d = 360.0 - d;
            included = d;
        }
        vp_set_f64(op, arc_p::ANGLE, included);
        store(arc_p::CENTER, arc_p::CENTER_INC, C);
    }
    // Centre on the start's plane level; the mid point of the arc.
    vp_set_f64(op, arc_p::CENTER + 8 * an, vp_u8(op, arc_p::CENTER_INC + an) ? 0.0 : W);
    // From here cx and cy hold the chord from start to end, not the centre.
    double cx = E.x - P.x, cy = E.y - P.y;
    const double chord = std::sqrt(cx * cx + cy * cy);
    tg_pnt M;
    if (chord > 1e-12) {
        cx /= chord, cy /= chord;
        // Chord turned +90 degrees for a clockwise arc, -90 for counter-clockwise.
        const double nx = dir == 2 ? -cy : cy, ny = dir == 2 ? cx : -cx;
        // A clockwise arc from (-1, 0) to (1, 0) around (0, 0) gets the mid point (0, 1). It also
        // holds for arcs over 180 degrees, since the offset is taken from the centre.
        M = {C.x + R * nx, C.y + R * ny};
    } else {
        // Start and end coincide, so the mid point is the start mirrored through the centre.
        M = {2.0 * C.x - P.x, 2.0 * C.y - P.y};
    }
    store(arc_p::MID, arc_p::MID_INC, M);
    const double end_n = abs_value(op, arc_p::END + 8 * an, arc_p::END_INC + an, an);
    double mid_n;
    // Interpolating towards the Z Home marker would give a meaningless height, so the marker is
    // passed on.
    if (W == VTX_Z_HOME || vp_f64(op, arc_p::END + 8 * an) == VTX_Z_HOME)
        mid_n = VTX_Z_HOME;
    else
        mid_n = W + (end_n - W) * mid_fraction;
    // Z Home is stored unchanged even where the flag says incremental.
    vp_set_f64(op, arc_p::MID + 8 * an,
               (vp_u8(op, arc_p::MID_INC + an) && mid_n != VTX_Z_HOME) ? mid_n - W : mid_n);
    // The margin keeps a semicircle with rounding error from being flagged as over 180.
    vp_set_u8(op, arc_p::OVER_180, included > 180.005 ? 1 : 0);
    return 0;
}

// The previous operation must be recomputed already. block_number is passed on only for the repeat
// types.
int vm_op_recompute(vtx_operation* op, int block_number) {
    assert(block_number >= 1);
    assert(op->operation_type != 255);
    const vtx_operation* prev = op->previous_operation;
    if (vtx_is_sentinel(prev)) {
        op->start[0] = op->start[1] = op->start[2] = 0.0;
    } else if (prev->operation_type == VTX_CLEANOUT) {
        // A cleanout passes on only its height; X and Y continue from the operation before it.
        const vtx_operation* before = prev->previous_operation;
        op->start[0] = vtx_is_sentinel(before) ? 0.0 : before->end[0];
        op->start[1] = vtx_is_sentinel(before) ? 0.0 : before->end[1];
        op->start[2] = prev->end[2];
    } else {
        for (int i = 0; i < 3; ++i)
            op->start[i] = prev->end[i];
    }
    // Types that set just Z, or nothing, rely on this default to carry the position forward.
    for (int i = 0; i < 3; ++i)
        op->end[i] = op->start[i];
    // The cleanout state is inherited, so it lasts until an operation clears it.
    op->in_cleanout = vtx_is_sentinel(prev) ? 0 : prev->in_cleanout;
    op->reserved_doubles[0] = op->reserved_doubles[1] = 0.0;
    op->reserved_long1 = op->reserved_long2 = 0;
    op->reserved_longs[0] = op->reserved_longs[1] = op->reserved_longs[2] = 0;
    op->reserved_chars[0] = op->reserved_chars[1] = op->reserved_chars[2] = 0;
    op->reserved_byte = 0;

    vm_master_rates_t& m = vm_master_rates;
    const double p101 = machine_param(101);
    const int t = op->operation_type;
    switch (t) {
    case VTX_RAPID:
        if (vp_u8(op, rapid_p::END_INC + 2) && op->start[2] == VTX_Z_HOME) {
            vp_set_f64(op, rapid_p::END + 16, VTX_Z_HOME);
            vp_set_u8(op, rapid_p::END_INC + 2, 0);
        }
        end_xyz(op, rapid_p::END, rapid_p::END_INC);
        if (op->in_cleanout) cleanout_z(op, rapid_p::END + 16, rapid_p::END_INC + 2);
        break;
    case VTX_LINEAR:
        // Z is adjusted first, so that end_xyz sees the final value.
        if (op->in_cleanout)
            cleanout_z(op, line_p::END + 16, line_p::END_INC + 2);
        else
            feed_z_rules(op, line_p::END + 16, line_p::END_INC + 2);
        end_xyz(op, line_p::END, line_p::END_INC);
        rule_a(op, line_p::FEEDRATE, line_p::FEEDRATE_MODE, &m.feed, &m.prev_feed);
        break;
    case VTX_ARC: {
        if (op->in_cleanout) {
            cleanout_z(op, arc_p::END + 16, arc_p::END_INC + 2);
            cleanout_z(op, arc_p::MID + 16, arc_p::MID_INC + 2);
            cleanout_z(op, arc_p::CENTER + 16, arc_p::CENTER_INC + 2);
        } else {
            feed_z_rules(op, arc_p::END + 16, arc_p::END_INC + 2);
            feed_z_rules(op, arc_p::MID + 16, arc_p::MID_INC + 2);
        }
        // In the XY plane the centre's Z is the normal coordinate and follows the start. In the
        // other planes it is real input and is kept.
        if (arc_plane(vp_u8(op, arc_p::PLANE_DIR)) == 17)
            vp_set_f64(op, arc_p::CENTER + 16,
                       vp_u8(op, arc_p::CENTER_INC + 2) ? 0.0 : op->start[2]);
        // Has to precede end_xyz, because an arc given by centre and angle gets its END field
        // here.
        vm_arc_complete(op);
        end_xyz(op, arc_p::END, arc_p::END_INC);
        rule_a(op, arc_p::FEEDRATE, arc_p::FEEDRATE_MODE, &m.feed, &m.prev_feed);
        break;
    }
    case VTX_DRILL:
    case VTX_DRILL_BHC:
    case VTX_DRILL_ARRAY:
    case VTX_DRILL_REPEAT:
        recompute_holes(op, DRILL_O, false, list_of(op));
        rule_a(op, drill_p::PLUNGE_RATE, drill_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        break;
    case VTX_BORE:
    case VTX_BORE_BHC:
    case VTX_BORE_ARRAY:
    case VTX_BORE_REPEAT:
        recompute_holes(op, BORE_O, false, list_of(op));
        rule_a(op, bore_p::PLUNGE_RATE, bore_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        break;
    case VTX_TAP:
    case VTX_TAP_BHC:
    case VTX_TAP_ARRAY:
    case VTX_TAP_REPEAT:
        // A stored 1 is kept; any other value is replaced according to machine parameter 36.
        if (vp_u16(op, tap_p::TAP_HEAD) != 1)
            vp_set_u16(op, tap_p::TAP_HEAD, machine_param(36) != 0.0 ? 2 : 0);
        recompute_holes(op, TAP_O, true, list_of(op));
        break;
    case VTX_FACE:
        op->end[0] = abs_value(op, face_p::POSITION, face_p::POSITION_INC, 0);
        // The end lies one full width beyond the position in Y.
        op->end[1] = abs_value(op, face_p::POSITION + 8, face_p::POSITION_INC + 1, 1) +
                     vp_f64(op, face_p::WIDTH);
        op->end[2] = vp_f64(op, face_p::SURFACE) + p101;
        rule_a(op, face_p::PLUNGE_RATE, face_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        rule_a(op, face_p::FEEDRATE, face_p::FEEDRATE_MODE, &m.feed, &m.prev_feed);
        break;
    case VTX_RECT_POCKET:
        // Must come before CENTER is read, since a pocket given by its corner gets its centre
        // here.
        vm_rect_pocket_sync(op);
        op->end[0] = abs_value(op, rpoc_p::CENTER, rpoc_p::CENTER_INC, 0);
        op->end[1] = abs_value(op, rpoc_p::CENTER + 8, rpoc_p::CENTER_INC + 1, 1);
        op->end[2] = vp_f64(op, rpoc_p::SURFACE) + p101;
        // Pockets of this type use rule B, so a differing rate replaces the master for later
        // operations.
        rule_b(op, rpoc_p::PLUNGE_RATE, rpoc_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        rule_b(op, rpoc_p::FINISH_FEED, rpoc_p::FINISH_FEED_MODE, &m.feed, &m.prev_feed);
        rule_b(op, rpoc_p::ROUGH_FEED, rpoc_p::ROUGH_FEED_MODE, &m.rough, &m.prev_rough);
        break;
    case VTX_CIRC_POCKET:
        op->end[0] = abs_value(op, cpoc_p::CENTER, cpoc_p::CENTER_INC, 0);
        op->end[1] = abs_value(op, cpoc_p::CENTER + 8, cpoc_p::CENTER_INC + 1, 1);
        op->end[2] = vp_f64(op, cpoc_p::SURFACE) + p101;
        rule_a(op, cpoc_p::PLUNGE_RATE, cpoc_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        rule_a(op, cpoc_p::FINISH_FEED, cpoc_p::FINISH_FEED_MODE, &m.feed, &m.prev_feed);
        rule_a(op, cpoc_p::ROUGH_FEED, cpoc_p::ROUGH_FEED_MODE, &m.rough, &m.prev_rough);
        break;
    case VTX_FRAME:
        vm_frame_sync(op);
        op->end[0] = abs_value(op, frame_p::CENTER, frame_p::CENTER_INC, 0);
        op->end[1] = abs_value(op, frame_p::CENTER + 8, frame_p::CENTER_INC + 1, 1);
        // Works on the centre stored in the end just above, so the order matters.
        frame_offsets(op);
        op->end[2] = vp_f64(op, frame_p::SURFACE) + p101;
        rule_a(op, frame_p::PLUNGE_RATE, frame_p::PLUNGE_RATE_MODE, &m.plunge, &m.prev_plunge);
        rule_a(op, frame_p::FEEDRATE, frame_p::FEEDRATE_MODE, &m.feed, &m.prev_feed);
        break;
    case VTX_TOOL_CHANGE:
        op->end[0] = abs_value(op, tool_p::POSITION, tool_p::POSITION_INC, 0);
        op->end[1] = abs_value(op, tool_p::POSITION + 8, tool_p::POSITION_INC + 1, 1);
        op->end[2] = VTX_Z_HOME;
        break;
    case VTX_COOLANT:
        // A setup value of 1000 leaves the operation's coolant alone, and a stored 9 is not
        // overwritten.
        if (vtx_setup_coolant != 1000 && vp_u32(op, coolant_p::COOLANT) != 9)
            vp_set_u32(op, coolant_p::COOLANT, uint32_t(vtx_setup_coolant));
        break;
    case VTX_HEADER:
        op->end[2] = VTX_Z_HOME;
        op->in_cleanout = 0;
        break;
    case VTX_END_PROGRAM:
    case VTX_Z_HOME_OP: op->end[2] = VTX_Z_HOME; break;
    case VTX_DEPTH_REPEAT:
    case VTX_REPEAT:
    case VTX_MIRROR:
    case VTX_ROTATE: recompute_repeat(op, block_number, list_of(op)); break;
    case VTX_THREAD_MILL:
        op->end[0] = abs_value(op, thread_p::CENTER, thread_p::CENTER_INC, 0);
        op->end[1] = abs_value(op, thread_p::CENTER + 8, thread_p::CENTER_INC + 1, 1);
        // Adds to the end, so the axis coordinates must be stored first.
        thread_entry(op);
        op->end[2] =
            abs_clearance(vp_f64(op, thread_p::CLEARANCE), vp_u8(op, thread_p::CLEARANCE_INC) != 0,
                          vp_f64(op, thread_p::SURFACE));
        rule_a(op, thread_p::PLUNGE_RATE, thread_p::PLUNGE_RATE_MODE, &m.plunge,
               &m.prev_plunge);
        rule_a(op, thread_p::FEEDRATE, thread_p::FEEDRATE_MODE, &m.feed, &m.prev_feed);
        break;
    case VTX_CLEANOUT: return cleanout_recompute(op);
    case VTX_ISLAND_START: return island_start_recompute(op);
    // Stops the inherited cleanout state, so the moves that follow keep their own Z again.
    case VTX_END_CLEANOUT: op->in_cleanout = 0; break;
    default: break;
    }
    return 0;
}

/*
 * Validates the parameter block of one operation before it is used. vm_op_check is the way in: it
 * records the operation as the last checked, sets a comparison tolerance and hands over to
 * check_op, which switches on the operation type to a routine for that type. The routines read
 * fields by offset from the raw block and stop at the first failure, so the order of tests decides
 * which message the operator sees. Some of them also bring the block up to date before testing it,
 * so a check can change the operation.
 */
#include "zph10/vantorix/parameter_checks.h"

#include <cassert>
#include <cmath>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/vantorix/cleanout_parameters.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

constexpr const char* FEED_MSG = "Feedrate must be greater than 0";
constexpr const char* CR_MSG = "Connect radius must be greater than or equal to 0";
constexpr const char* CLEARANCE_MSG = "Clearance height out of range";
constexpr const char* RAPID_MSG = "Rapid height must be between surface height and clearance height";
constexpr const char* DEPTH_MSG = "Depth must be greater than 0";
constexpr const char* DEPTH_INC_MSG =
    "Depth increment must be more than 0 and cannot exceed total depth";
constexpr const char* DEPTH_INC_ZERO_MSG = "Depth increment must be greater than 0";
constexpr const char* PLUNGE_MSG = "Plunge rate must be greater than 0";
constexpr const char* HOLES_MSG = "Number of holes must be greater than 0";
constexpr const char* DWELL_MSG = "Dwell must be greater than or equal to 0";
constexpr const char* CORNER_HALF_MSG = "Corner radius cannot exceed half of the length or width";
constexpr const char* CORNER_TOOL_MSG = "Corner radius must be equal to or greater than tool radius";
constexpr const char* LENGTH_MSG = "Length must be greater than 0";
constexpr const char* WIDTH_MSG = "Width must be greater than 0";
constexpr const char* TPU_INCH_MSG = "Threads per unit must be greater than 0";
constexpr const char* TPU_MM_MSG = "Units per thread must be greater than 0";

// The form row changes with the units as well as the wording, so both pairs are handed over and
// the choice is left to vtx_op_error_by_units.
int threads_error() {
    return vtx_op_error_by_units(-282, tr(TPU_INCH_MSG), -281, tr(TPU_MM_MSG));
}

// Byte offsets into a parameter block, not values. Drill, bore and tap keep the same fields at
// their own offsets, so one table for each lets check_heights and check_hole_count serve all
// three.
struct hole_fields {
    int surface, clearance, clearance_inc, rapid, rapid_inc, depth, num_holes, position_inc,
        bhc_radius, dwell;
};
// The initializers are positional: their order must follow the declaration of hole_fields exactly,
// since a swapped pair of ints would compile and read the wrong field.
constexpr hole_fields DRILL_F = {drill_p::SURFACE,     drill_p::CLEARANCE,
                                 drill_p::CLEARANCE_INC, drill_p::RAPID_DEPTH,
                                 drill_p::RAPID_DEPTH_INC, drill_p::DEPTH,
                                 drill_p::NUM_HOLES,   drill_p::POSITION_INC,
                                 drill_p::BHC_RADIUS,  drill_p::DWELL};
constexpr hole_fields BORE_F = {bore_p::SURFACE,       bore_p::CLEARANCE, bore_p::CLEARANCE_INC,
                                bore_p::RAPID_DEPTH,   bore_p::RAPID_DEPTH_INC, bore_p::DEPTH,
                                bore_p::NUM_HOLES,     bore_p::POSITION_INC, bore_p::BHC_RADIUS,
                                bore_p::DWELL};
constexpr hole_fields TAP_F = {tap_p::SURFACE,     tap_p::CLEARANCE, tap_p::CLEARANCE_INC,
                               tap_p::RAPID_DEPTH, tap_p::RAPID_DEPTH_INC, tap_p::DEPTH,
                               tap_p::NUM_HOLES,   tap_p::POSITION_INC, tap_p::BHC_RADIUS,
                               tap_p::DWELL};

// Clearance above the surface, "Rapid to" between them, a positive depth.
int check_heights(const vtx_operation* op, const hole_fields& F, int clearance_row,
                  bool clearance_test) {
    // Half the round-off is the slack for the height compares below, which are written out here on
    // differences instead of going through the parm helpers.
    const double h = vm_round_off() / 2.0;
    const double S = vp_f64(op, F.surface);
    // A set increment flag means the height is stored relative to the surface. With surface 2.0
    // and clearance 0.5, the flag gives C = 2.5, which is above the surface; without it C = 0.5
    // and C - S = -1.5 is refused.
    const double C = vp_f64(op, F.clearance) + (vp_u8(op, F.clearance_inc) ? S : 0.0);
    const double R = vp_f64(op, F.rapid) + (vp_u8(op, F.rapid_inc) ? S : 0.0);
    // Clearance has to be at least h above the surface, so with a positive round-off a clearance
    // equal to the surface fails.
    if (clearance_test && C - S < h) return vtx_op_error(clearance_row, tr(CLEARANCE_MSG));
    // The rapid height may coincide with the surface or with the clearance: the slack is negative
    // here, so only a height outside that range by more than h is refused.
    if (R - S < -h || C - R < -h) return vtx_op_error(490, tr(RAPID_MSG));
    if (parmle(vp_f64(op, F.depth), 0.0)) return vtx_op_error(500, tr(DEPTH_MSG));
    return 0;
}

// The hole count matters only for a bolt circle or when one of two adjacent increment flags is
// set, at position_inc and the byte after it. A single hole at an absolute position passes with a
// count of zero.
int check_hole_count(const vtx_operation* op, const hole_fields& F, bool bolt) {
    const bool inc = vp_u8(op, F.position_inc) || vp_u8(op, F.position_inc + 1);
    if ((inc || bolt) && vp_u16(op, F.num_holes) == 0) return vtx_op_error(-240, tr(HOLES_MSG));
    if (bolt && parmle(vp_f64(op, F.bhc_radius), 0.0)) return vtx_op_error(190, tr("@RAD_GT_ZERO"));
    return 0;
}

int check_drill(vtx_operation* op) {
    const int t = op->operation_type;
    // An array is judged by its two hole counts alone and returns before the height, peck and
    // plunge tests. The counts are signed 16-bit values side by side, so zero and negative numbers
    // both fail.
    if (t == VTX_DRILL_ARRAY) {
        if (vp_i16(op, drill_p::ARRAY_COUNT) < 1 || vp_i16(op, drill_p::ARRAY_COUNT + 2) < 1)
            return vtx_op_error(661, tr("Array X and Y number of holes must be greater than 0"));
        return 0;
    }
    // A drill's clearance is compared with the surface only in axis mode 3, when operations
    // program Z. The rapid height and depth are tested in either mode.
    if (check_heights(op, DRILL_F, -235, vm_axis_mode == 3)) return -1;
    const uint8_t cycle = vp_u8(op, drill_p::CYCLE_TYPE);
    // Only cycles 'S' and 'I' use the peck fields. The increment must be positive and no larger
    // than the depth: for a depth of 10, a peck of 10 passes and a peck of 12 is refused.
    if (cycle == 'S' || cycle == 'I') {
        const double peck = vp_f64(op, drill_p::PECK_INCREMENT);
        if (parmlt(vp_f64(op, drill_p::DEPTH), peck) || parmle(peck, 0.0))
            return vtx_op_error(-260, tr(DEPTH_INC_MSG));
        if (parmle(vp_f64(op, drill_p::PECK_CLEARANCE), 0.0))
            return vtx_op_error(590, tr("Peck clearance must be greater than 0"));
    }
    if (parmle(vp_f64(op, drill_p::PLUNGE_RATE), 0.0)) return vtx_op_error(-460, tr(PLUNGE_MSG));
    if (check_hole_count(op, DRILL_F, t == VTX_DRILL_BHC)) return -1;
    // Dwell is looked at only for cycle 'Q'; in another cycle a leftover negative value does not
    // block the operation.
    if (cycle == 'Q' && parmlt(vp_f64(op, drill_p::DWELL), 0.0))
        return vtx_op_error(-236, tr(DWELL_MSG));
    return 0;
}

int check_bore(vtx_operation* op) {
    // Unlike the drill, the clearance is tested in both axis modes, and its error goes to row 232
    // instead of -235.
    if (check_heights(op, BORE_F, 232, true)) return -1;
    if (parmle(vp_f64(op, bore_p::PLUNGE_RATE), 0.0)) return vtx_op_error(-460, tr(PLUNGE_MSG));
    if (check_hole_count(op, BORE_F, op->operation_type == VTX_BORE_BHC)) return -1;
    if (parmlt(vp_f64(op, bore_p::DWELL), 0.0)) return vtx_op_error(-236, tr(DWELL_MSG));
    return 0;
}

int check_tap(vtx_operation* op) {
    if (check_heights(op, TAP_F, 232, true)) return -1;
    // Tested before the hole count, so an operation with both faults reports the thread value
    // first.
    if (parmle(vp_f64(op, tap_p::THREADS), 0.0)) return threads_error();
    if (check_hole_count(op, TAP_F, op->operation_type == VTX_TAP_BHC)) return -1;
    if (parmlt(vp_f64(op, tap_p::DWELL), 0.0)) return vtx_op_error(-236, tr(DWELL_MSG));
    return 0;
}

// The pocket checks from the depth on, shared by both pockets.
struct pocket_fields {
    int depth, per_pass, stepover, plunge, plunge_angle, cut_bits, finish_amount, finish_feed,
        rough_feed;
};
// Positional like the hole tables: the offsets must stay in the order of pocket_fields.
constexpr pocket_fields RPOC_F = {rpoc_p::DEPTH,         rpoc_p::DEPTH_PER_PASS,
                                  rpoc_p::STEPOVER,      rpoc_p::PLUNGE_RATE,
                                  rpoc_p::PLUNGE_ANGLE,  rpoc_p::CUT_BITS,
                                  rpoc_p::FINISH_AMOUNT, rpoc_p::FINISH_FEED,
                                  rpoc_p::ROUGH_FEED};
constexpr pocket_fields CPOC_F = {cpoc_p::DEPTH,         cpoc_p::DEPTH_PER_PASS,
                                  cpoc_p::STEPOVER,      cpoc_p::PLUNGE_RATE,
                                  cpoc_p::PLUNGE_ANGLE,  cpoc_p::CUT_BITS,
                                  cpoc_p::FINISH_AMOUNT, cpoc_p::FINISH_FEED,
                                  cpoc_p::ROUGH_FEED};

// Total depth is tested first, so the per-pass compare has a positive limit. A pass equal to the
// total is allowed: depth 10 with 10 per pass is a single cut, while 12 per pass is refused.
int check_depths(const vtx_operation* op, int depth_offset, int per_pass_offset) {
    const double depth = vp_f64(op, depth_offset), per_pass = vp_f64(op, per_pass_offset);
    if (parmle(depth, 0.0)) return vtx_op_error(500, tr(DEPTH_MSG));
    if (parmle(per_pass, 0.0)) return vtx_op_error(-260, tr(DEPTH_INC_ZERO_MSG));
    if (parmgt(per_pass, depth)) return vtx_op_error(-260, tr(DEPTH_INC_MSG));
    return 0;
}

// The caller decides whether the stepover counts: the rectangular pocket always asks for the test,
// the circular one only when bit 0x10 of its cut bits is set.
int check_pocket_rest(const vtx_operation* op, const pocket_fields& F, bool stepover_test) {
    if (check_depths(op, F.depth, F.per_pass)) return -1;
    if (stepover_test && parmle(vp_f64(op, F.stepover), 0.0))
        return vtx_op_error(630, tr("Rough cut stepover must be greater than 0"));
    // The plunge rate is needed only when operations program Z. In axis mode 2 Z is moved by hand,
    // so a zero rate is accepted.
    if (vm_axis_mode == 3 && parmle(vp_f64(op, F.plunge), 0.0))
        return vtx_op_error(-460, tr(PLUNGE_MSG));
    const double angle = vp_f64(op, F.plunge_angle);
    // The accepted range includes 0 but not 90.
    if (parmlt(angle, 0.0) || parmge(angle, 90.0))
        return vtx_op_error(120, tr("Plunge angle must be positive and less than 90"));
    const uint8_t bits = vp_u8(op, F.cut_bits);
    // The finish feed is required when either 0x0C bit is set and there is a finish amount to cut.
    // With an amount of zero the feed may stay zero too.
    if ((bits & 0x0C) && parmnonzero(vp_f64(op, F.finish_amount)) &&
        parmle(vp_f64(op, F.finish_feed), 0.0))
        return vtx_op_error(-470, tr(FEED_MSG));
    // The two low bits call for a rough feed. These tests are independent of the finish bits, so a
    // pocket with bits from both groups needs both feeds.
    if ((bits & 0x03) && parmle(vp_f64(op, F.rough_feed), 0.0))
        return vtx_op_error(-480, tr(FEED_MSG));
    return 0;
}

// Corner radius within half the smaller side (exact compares) and, when
// asked, at least the tool radius.
int check_corner_radius(double length, double width, double cr, bool tool_rule) {
    // The sides are taken without sign because the callers refuse negative ones only for position
    // type 0. For a width of 2 and a longer length, a radius of 1.0 passes, since 2.0 is not less
    // than 2.0, and 1.01 fails.
    if (std::fabs(width) < 2.0 * cr || std::fabs(length) < 2.0 * cr)
        return vtx_op_error(362, tr(CORNER_HALF_MSG));
    // A radius of zero is exempt from the tool rule. With a tool of diameter 0.5, a radius of 0.25
    // passes and 0.2 is refused.
    if (tool_rule && parmnonzero(cr) && parmlt(cr, vm_tool_diameter() / 2.0))
        return vtx_op_error(362, tr(CORNER_TOOL_MSG));
    return 0;
}

int check_rect_pocket(vtx_operation* op) {
    // The sync must come before the reads, so that the tests see the length and width it leaves in
    // the block.
    vm_rect_pocket_sync(op);
    const double length = vp_f64(op, rpoc_p::LENGTH), width = vp_f64(op, rpoc_p::WIDTH);
    // Only position type 0 needs positive sides; with another type the signs are left alone.
    if (vp_u8(op, rpoc_p::POSITION_TYPE) == 0) {
        if (parmle(length, 0.0)) return vtx_op_error(110, tr(LENGTH_MSG));
        if (parmle(width, 0.0)) return vtx_op_error(610, tr(WIDTH_MSG));
    }
    if (check_corner_radius(length, width, vp_f64(op, rpoc_p::CORNER_RADIUS), true)) return -1;
    return check_pocket_rest(op, RPOC_F, true);
}

int check_circ_pocket(vtx_operation* op) {
    const double d = vp_f64(op, cpoc_p::DIAMETER);
    // In normal use the pocket must be at least as wide as the tool. In oneshot mode the tool
    // diameter is not consulted: the pocket diameter must be positive and vm_oneshot_diameter must
    // not be negative.
    if (!oneshot_mode) {
        if (parmlt(d, vm_tool_diameter()))
            return vtx_op_error(650, tr("Diameter must be equal to or greater than tool diameter"));
    } else {
        if (parmle(d, 0.0)) return vtx_op_error(650, tr("Diameter must be greater than zero"));
        if (vm_oneshot_diameter < 0.0) return vtx_op_error(106, tr("Diameter must be positive"));
    }
    return check_pocket_rest(op, CPOC_F, (vp_u8(op, cpoc_p::CUT_BITS) & 0x10) != 0);
}

int check_frame(vtx_operation* op) {
    // Runs before any field is read, because the frame bits and sizes below are taken from the
    // block as the sync leaves it.
    vm_frame_sync(op);
    // The type sits in bits 2 to 5. FRAME_BITS of 0x08 gives (0x08 >> 2) & 0xF = 2, a circle.
    const int type = (vp_u8(op, frame_p::FRAME_BITS) >> 2) & 0xF;
    const bool circle = type == 2 || type == 3;
    const double T = vm_tool_diameter();
    const double cr = vp_f64(op, frame_p::CORNER_RADIUS);
    if (circle) {
        // A circle has one size, held in CORNER_RADIUS, and it is copied over both sides. The
        // block itself is changed, even if a later test fails.
        vp_set_f64(op, frame_p::LENGTH, cr);
        vp_set_f64(op, frame_p::WIDTH, cr);
        if (vp_u8(op, frame_p::ENTRANCE_TYPE) == 0 &&
            parmlt(vp_f64(op, frame_p::CLEARANCE_AMOUNT), T))
            return vtx_op_error(453, tr("Tool diameter must be less than arc on clearance amount"));
    } else {
        // Entrance type 0 is kept for circles only; other frames are set to type 1 here.
        vp_set_u8(op, frame_p::ENTRANCE_TYPE, 1);
    }
    // Read only now, since the circle branch above may have overwritten both sides.
    const double length = vp_f64(op, frame_p::LENGTH), width = vp_f64(op, frame_p::WIDTH);
    // For type 2 the length is the circle size copied above, so the tool diameter is compared with
    // that value directly.
    if (type == 2 && parmgt(T, length))
        return vtx_op_error(362, tr("Tool diameter is greater than frame diameter"));
    if (type == 0 && parmgt(T, length))
        return vtx_op_error(110, tr("Tool diameter is greater than frame length"));
    if (type == 0 && parmgt(vm_current_values.cur_tool_diameter, width))
        return vtx_op_error(610, tr("Tool diameter is greater than frame width"));
    if (vp_u8(op, frame_p::POSITION_TYPE) == 0) {
        if (parmle(length, 0.0)) return vtx_op_error(110, tr(LENGTH_MSG));
        if (parmle(width, 0.0)) return vtx_op_error(610, tr(WIDTH_MSG));
    }
    // A negative radius has to be refused here: doubled, it is below any side length, so it would
    // slip past the half-side compare in check_corner_radius.
    if (parmlt(cr, 0.0)) return vtx_op_error(362, tr("Value must be positive"));
    if (!circle && check_corner_radius(length, width, cr, type == 0)) return -1;
    if (check_depths(op, frame_p::DEPTH, frame_p::DEPTH_PER_PASS)) return -1;
    if (vm_axis_mode == 3 && parmle(vp_f64(op, frame_p::PLUNGE_RATE), 0.0))
        return vtx_op_error(-460, tr(PLUNGE_MSG));
    if (parmle(vp_f64(op, frame_p::FEEDRATE), 0.0)) return vtx_op_error(-131, tr(FEED_MSG));
    return 0;
}

int check_repeat(vtx_operation* op, int block) {
    int first = 0, last = 0;
    // Both numbers start at zero, which vm_check_block_refs reports as an invalid block, so
    // references that are not filled in cannot pass.
    vtx_op_block_refs(op, &first, &last);
    if (vm_check_block_refs(op, block, first, last)) return -1;
    const int t = op->operation_type;
    // Each repeat type keeps its plunge rate at its own offset. The branches only pick the offset,
    // and the one test after them serves all types.
    int rate = drep_p::PLUNGE_RATE;
    if (t == VTX_DEPTH_REPEAT) {
        // A missing total depth and a missing increment share row 500; only an increment larger
        // than the total is reported on row -260.
        const double total = vp_f64(op, drep_p::TOTAL_DEPTH);
        const double inc = vp_f64(op, drep_p::DEPTH_INCREMENT);
        if (parmle(total, 0.0) || parmle(inc, 0.0)) return vtx_op_error(500, tr(DEPTH_MSG));
        if (parmgt(inc, total)) return vtx_op_error(-260, tr(DEPTH_INC_MSG));
    } else if (t == VTX_REPEAT) {
        rate = rep_p::PLUNGE_RATE;
    } else if (t == VTX_MIRROR) {
        rate = mir_p::PLUNGE_RATE;
    } else {
        rate = rot_p::PLUNGE_RATE;
    }
    if (vm_axis_mode == 3 && parmle(vp_f64(op, rate), 0.0))
        return vtx_op_error(-460, tr(PLUNGE_MSG));
    // Mirror and depth repeat have no copy count to test. The counts are signed, so a negative one
    // fails like zero.
    if ((t == VTX_REPEAT && vp_i16(op, rep_p::COPIES) < 1) ||
        (t == VTX_ROTATE && vp_i16(op, rot_p::COPIES) < 1))
        return vtx_op_error(660, tr("Number of copies must be greater than 0"));
    return 0;
}

int check_thread(vtx_operation* op) {
    if (parmle(vp_f64(op, thread_p::FEEDRATE), 0.0)) return vtx_op_error(-131, tr(FEED_MSG));
    if (parmle(vp_f64(op, thread_p::PLUNGE_RATE), 0.0)) return vtx_op_error(-460, tr(PLUNGE_MSG));
    const bool external = vp_u8(op, thread_p::APPROACH) == 1;
    // Approach 1 is the external thread, which needs a least clearance of 0.05 or 1.3 depending on
    // the units. This compare is exact, without the tolerance.
    if (external && vp_f64(op, thread_p::CLEARANCE_AMOUNT) < vtx_by_units(0.05, 1.3))
        return vtx_op_error(290, tr("Clearance amount must be larger"));
    // Otherwise the tool works inside the thread, so the thread diameter must exceed the tool's;
    // an equal diameter is refused.
    if (!external &&
        parmle(vp_f64(op, thread_p::DIAMETER), vm_current_values.cur_tool_diameter))
        return vtx_op_error(288, tr("Thread diameter must be greater than tool diameter"));
    if (vp_f64(op, thread_p::THREADS) == 0.0) return threads_error();
    return 0;
}

int check_op(vtx_operation* op, int block) {
    const int t = op->operation_type;
    switch (t) {
    case VTX_LINEAR: {
        // Moves inside a cleanout may have no feedrate of their own, so the test is skipped for
        // them. The arc case does the same.
        if (!op->in_cleanout && parmle(vp_f64(op, line_p::FEEDRATE), 0.0))
            return vtx_op_error(-131, tr(FEED_MSG));
        const double cr = vp_f64(op, line_p::CONNECT_RADIUS);
        if (parmlt(cr, 0.0)) return vtx_op_error(192, tr(CR_MSG));
        // With a driven rotary axis, a connecting radius passes only when the rotary move is
        // incremental and zero. An absolute angle is refused even at 0, because it can still mean
        // a turn from the present position.
        if (vm_rotary_axis_driven() && parmnonzero(cr) &&
            (parmnonzero(vp_f64(op, line_p::ROTARY_ANGLE)) || !vp_u8(op, line_p::ROTARY_INC)))
            return vtx_op_error(192, tr("Connecting radius not allowed with rotary movement"));
        return 0;
    }
    case VTX_ARC: {
        // The arc is completed first, because the angle tested below is read from the block
        // afterwards. Codes 1 to 3 say why no arc could be made, each on the row of a different
        // field.
        switch (vm_arc_complete(op)) {
        case 1: return vtx_op_error(190, tr("Arc radius too small"));
        case 2: return vtx_op_error(180, tr("Arc center indeterminate"));
        case 3: return vtx_op_error(170, tr("End point not on arc"));
        default: break;
        }
        // The angle is compared without its sign, so arcs of either direction pass once they reach
        // 0.005.
        if (std::fabs(vp_f64(op, arc_p::ANGLE)) < 0.005)
            return vtx_op_error(120, tr("Angle cannot be 0"));
        if (!op->in_cleanout && parmle(vp_f64(op, arc_p::FEEDRATE), 0.0))
            return vtx_op_error(-131, tr(FEED_MSG));
        if (parmlt(vp_f64(op, arc_p::CONNECT_RADIUS), 0.0)) return vtx_op_error(192, tr(CR_MSG));
        return 0;
    }
    case VTX_DRILL:
    case VTX_DRILL_BHC:
    case VTX_DRILL_ARRAY: return check_drill(op);
    case VTX_BORE:
    case VTX_BORE_BHC:
    case VTX_BORE_ARRAY: return check_bore(op);
    case VTX_TAP:
    case VTX_TAP_BHC:
    case VTX_TAP_ARRAY: return check_tap(op);
    case VTX_DRILL_REPEAT:
    case VTX_BORE_REPEAT:
    case VTX_TAP_REPEAT: {
        int first = 0, last = 0;
        vtx_op_block_refs(op, &first, &last);
        return vm_check_block_refs(op, block, first, last);
    }
    case VTX_FACE:
        if (parmle(vp_f64(op, face_p::STEP), 0.0))
            return vtx_op_error(630, tr("Step increment must be greater than 0"));
        if (parmle(vp_f64(op, face_p::DEPTH), 0.0)) return vtx_op_error(620, tr(DEPTH_MSG));
        if (parmle(vp_f64(op, face_p::FEEDRATE), 0.0)) return vtx_op_error(-131, tr(FEED_MSG));
        if (vm_axis_mode == 3 && parmle(vp_f64(op, face_p::PLUNGE_RATE), 0.0))
            return vtx_op_error(-460, tr(PLUNGE_MSG));
        return 0;
    case VTX_RECT_POCKET: return check_rect_pocket(op);
    case VTX_CIRC_POCKET: return check_circ_pocket(op);
    case VTX_FRAME: return check_frame(op);
    case VTX_TOOL_CHANGE:
        if (vp_u8(op, tool_p::TOOL_NUMBER) == 0)
            return vtx_op_error(-209, tr("Tool number must be greater than 0"));
        return 0;
    case VTX_DEPTH_REPEAT:
    case VTX_REPEAT:
    case VTX_MIRROR:
    case VTX_ROTATE: return check_repeat(op, block);
    case VTX_THREAD_MILL: return check_thread(op);
    case VTX_HEADER:
        // The program's numbers are in its own units and the post writes
        // them under the machine's G20 or G21 unconverted: a program in the
        // other units would be cut 25.4 times too large or too small.
        if (vp_u8(op, header_p::UNITS) != vtx_units_code()) return vtx_op_error(0, tr("@PROGRAM_UNITS_MSG"));
        return 0;
    case VTX_CLEANOUT: return cleanout_check_params(op);
    case VTX_ISLAND_START: return island_start_check(op);
    // Types without a case have nothing to check and count as valid.
    default: return 0;
    }
}

} // namespace

int vm_check_block_refs(vtx_operation* op, int n, int start_block, int end_block) {
    (void)op;
    // Zero is what a cleared range holds, so it gets its own message instead of the one about
    // order.
    if (start_block == 0) return vtx_op_error(-390, tr("Invalid block number"));
    if (end_block == 0) return vtx_op_error(-392, tr("Invalid block number"));
    const char* order = "Block reference must be after header and before this operation";
    // Block 1 is the header and n is the operation being checked, so both ends must lie in 2 to n
    // - 1. For n = 5 that is 2 to 4; for n = 2 no reference is valid.
    if (start_block < 2 || start_block > n - 1) return vtx_op_error(-390, tr(order));
    if (end_block < 2 || end_block > n - 1) return vtx_op_error(-392, tr(order));
    // Equal numbers are allowed and stand for a range of one block.
    if (start_block > end_block) return vtx_op_error(-390, tr("@END_BLOCK_MSG"));
    if (vtx_range_splits_cleanout(start_block, end_block))
        return vtx_op_error(-390, tr("Start/End range must completely enclose the Cleanout."));
    return 0;
}

int vm_op_check(vtx_operation* op, int block_number) {
    if (!op) return 0;
    // A parameter block must exist exactly when the type has a size for one. The checks read
    // through the pointer without testing it again.
    if (vtx_block_size(op->operation_type) > 0)
        assert(op->operation_parameters != 0);
    else
        assert(op->operation_parameters == 0);
    // Recorded before the checks run and left in place on failure, so the failing operation and
    // its block can still be found after the return.
    vtx_checked_op = op;
    vtx_checked_block = block_number;
    int result = 0;
    {
        // The braces limit the tolerance to check_op; the scope object ends with them.
        const tg_tolerance_scope half(vm_round_off() / 2.0);
        // The checks may return whatever vtx_op_error gives; every nonzero result becomes -1 here.
        result = check_op(op, block_number) == 0 ? 0 : -1;
    }
    if (result == 0) {
        vtx_checked_op = nullptr;
        vtx_checked_block = 0;
    }
    return result;
}

/*
 * Makes the two-leg rapid moves of G28, G30 and G29. The outward call goes to the intermediate
 * point and then to a stored return point; the way back goes to the same intermediate point and
 * then to the programmed target. The two share ref_intermediate and ref_return_done in parse_info,
 * so a completed outward call must come first. Both steer block_target by rewriting the block's
 * axis values, axis mask and distance mode, and put the distance mode back at the end.
 */
#include "zph10/executive/ref_return.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/wcs_file.h"

namespace {

// One bit for each of the five axes, bit 0 for axis 0.
constexpr int AXIS_FLAGS = 0x1f;
constexpr int NON_AXIS_FLAGS = 0xf00; // R, P and Q stay

// Axes 3 and 4 may be kept out of the returns (machine parameter 64).
void hold_extra_axes(double target[5]) {
    // The low four bits hold axis 3 and the high four axis 4: 0x10 holds only axis 4. A held axis
    // gets the position it has already reached as its target, so it does not move.
    const int p64 = machine_param_int(64) & 0xff;
    if (p64 & 0x0f) target[3] = parse_info->reached_position[3];
    if (p64 & 0xf0) target[4] = parse_info->reached_position[4];
}

} // namespace

void reference_return(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    parse_info_rec* pi = parse_info;
    int point = 0;
    if (b->oneshot_g_code == 28) {
        point = 1;
    } else if (b->oneshot_g_code == 30) {
        point = 2;
        if (b->axis_mask & PB_P_GIVEN) {
            point = round_to_int(b->p_value);
            if (point < 1 || point > 4) {
                job_message(PARSE_PHASE, tr("@INVALID_REF_MESSAGE"));
                *status = STATUS_PARM_UNKNOWN;
                return;
            }
            b->axis_mask &= ~PB_P_GIVEN;
        }
    } else {
        return;
    }
    const int kept_mode = pi->distance_mode;

    // The intermediate point, in the block's own distance mode.
    double target[5];
    block_target(target);
    hold_extra_axes(target);
    rapid_in_legs(target, 0, status);
    if (*status == 0) {
        // Stored without the offsets, so that G29 can add those in force when it runs.
        for (int a = 0; a < 5; ++a)
            pi->ref_intermediate[a] = pi->reached_position[a] - pi->parse_offsets[a];
        pi->distance_mode = 90;
        // Points count from 1 and rows from 0: G30 without P uses point 2, row 1.
        for (int a = 0; a < 5; ++a)
            b->axis_value[a] = wcs_data.return_points[point - 1][a];
        // A block without axis words sends each driven axis home; with axes 0 to 2 driven the mask
        // becomes 7.
        if (!(b->axis_mask & AXIS_FLAGS))
            for (int a = 0; a < 5; ++a)
                if (axis_is_driven(a)) b->axis_mask |= 1 << a;
        block_target(target);
        hold_extra_axes(target);
        rapid_in_legs(target, 0, status);
        if (*status == 0) {
            // Set only after both legs succeed, so a failed return does not enable G29.
            pi->ref_return_done = 1;
            b->axis_mask &= NON_AXIS_FLAGS;
        }
    }
    pi->distance_mode = kept_mode;
}

void return_from_reference(int* status) {
    *status = 0;
    parse_block_rec* b = parse_block;
    parse_info_rec* pi = parse_info;
    const int kept_mode = pi->distance_mode;
    // The first leg overwrites the block's values and mask, which the second leg needs again.
    double kept_values[5];
    for (int a = 0; a < 5; ++a)
        kept_values[a] = b->axis_value[a];
    const int kept_mask = b->axis_mask;

    if (pi->ref_return_done == 0) {
        job_message(PARSE_PHASE, tr("@NO_PRIOR_G28_MESSAGE"));
        *status = STATUS_NO_PRIOR_G28;
        return;
    }
    // Cleared before the legs, so one return serves one G29, even if a leg fails.
    pi->ref_return_done = 0;
    pi->distance_mode = 90;
    // The intermediate point in the machine coordinates of the offsets now in
    // force.
    for (int a = 0; a < 5; ++a) {
        // Reached at 150 under an offset of 100, the point was stored as 50; with a total offset
        // of 120 now, the leg goes to 170.
        b->axis_value[a] = pi->ref_intermediate[a] + parse_ipmodal->total_offset[a];
        if (axis_is_driven(a)) b->axis_mask |= 1 << a;
    }
    double target[5];
    block_target(target);
    rapid_in_legs(target, 0, status);
    if (*status == 0) {
        for (int a = 0; a < 5; ++a)
            b->axis_value[a] = kept_values[a];
        b->axis_mask = kept_mask;
        pi->distance_mode = kept_mode;
        block_target(target);
        rapid_in_legs(target, 0, status);
        if (*status == 0) b->axis_mask &= NON_AXIS_FLAGS;
    }
    pi->distance_mode = kept_mode;
}

/*
 * Turns the digits of machine parameter 75 into five axis records, then uses them to take
 * positions relative to a partner, switch readout flags and watch hand-driven axes. Decoding must
 * come first: the readout and limit functions work on the records as they stand. The periodic
 * check decodes, then goes axis by axis, comparing the machine position with the one kept in the
 * record. While a job runs it can stop with a manual movement status; otherwise it brings the
 * linked axis's limit offsets up to date.
 */
#include "zph10/executive/paired_axes.h"

#include "zph10/base/job_status.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/setup/machine_params.h"
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "zph10/base/message_log.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

axis_pairing_rec axis_pairing[5];

namespace {

int32_t last_pairing_parameter = -1;
// The parameter's value that last_pairing_parameter was taken from.
bool last_pairing_value_known = false;
uint64_t last_pairing_value_bits = 0;
// Set while a check runs, so that a nested call returns 0 at once; each way out of the check has
// to clear it.
int32_t pairing_check_busy = 0;
// The axes whose record has a partner (bit 1 << axis), set wherever the
// records' partners are: all five while the records hold their zeroed
// start (partner 0) before the first decode.
unsigned partnered_axes = 0x1f;

void note_partnered_axes() {
    partnered_axes = 0;
    for (int a = 0; a < 5; ++a)
        if (axis_pairing[a].partner >= 0) partnered_axes |= 1u << a;
}

// DBL_MAX stands for nothing sent and no position seen yet, so the first offsets count as changed
// and the first check finds a drift far above the tolerance.
void reset_records() {
    for (axis_pairing_rec& r : axis_pairing) {
        r.partner = -1;
        r.link = -1;
        r.secondary = r.show_on_own_drift = r.show_on_partner_drift = 0;
        r.lower_offset = r.upper_offset = 0.0;
        r.sent_lower_offset = r.sent_upper_offset = DBL_MAX;
        r.last_position = DBL_MAX;
    }
}

// True when following partners from some axis comes back to it: positions
// relative to each other have no fixed point, so the pairing is refused.
bool partners_form_loop() {
    for (int start = 0; start < 5; ++start) {
        int axis = axis_pairing[start].partner;
        // The step bound ends a walk that falls into a loop without its start, as 0 to 1 to 2 to
        // 1; that loop is found when the walk starts at 1 or 2.
        for (int steps = 0; axis >= 0 && steps < 5; ++steps) {
            if (axis == start) return true;
            axis = axis_pairing[axis].partner;
        }
    }
    return false;
}

void readout_redraw() {
    if (installed_executive_ports().dro_update) installed_executive_ports().dro_update(2);
}

double drift_tolerance() {
    return machine_readout_units() == 20 ? 0.00005 : 0.0005;
}

bool limits_valid(int axis) {
    return wcs_data.travel_limits_set[axis] != 0;
}

} // namespace

void decode_axis_pairing() {
    const double value = machine_param(75);
    // The same value as last time decodes to the same number: its bits
    // compare in fewer steps than the conversion, and the moves ask this
    // several times each.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    if (last_pairing_value_known && bits == last_pairing_value_bits) return;
    last_pairing_value_known = true;
    last_pairing_value_bits = bits;
    // Out-of-range values pair nothing (as a negative parameter does).
    int32_t p = std::fabs(value) < 1e9 ? static_cast<int32_t>(value) : 0;
    // Another value with the same whole part, such as 10.4 after 10, keeps the records with their
    // last positions and sent offsets.
    if (p == last_pairing_parameter) return;
    last_pairing_parameter = p;
    reset_records();
    for (int j = 0; j < 5; ++j) {
        const int d = p % 10;
        p /= 10;
        axis_pairing_rec& r = axis_pairing[j];
        if (d >= 1 && d <= 5) {
            // Digit d names axis d - 1; an axis naming itself gets no partner. With 10, axis 1
            // gets partner and link 0, and axis 0 gets link 1 but no partner. With 110, axes 1 and
            // 2 both name axis 0, whose link ends as 2, the later one.
            const int k = d - 1 == j ? -1 : d - 1;
            r.partner = k;
            if (k >= 0) {
                r.link = k;
                axis_pairing[k].link = j;
            }
        } else if (d >= 6 && d <= 8) {
            r.secondary = 1;
            if (d == 7) r.show_on_own_drift = 1;
            if (d == 8) r.show_on_partner_drift = 1;
        }
    }
    // A value of 12 makes axes 0 and 1 each other's partner. The number is already remembered, so
    // repeated calls do not show the message again.
    if (partners_form_loop()) {
        reset_records();
        const char* text = "Axis pairing refused: parameter 75 pairs axes with each other";
        card_show_message(text, 3000);
        log_message(text, 1, cncreg_home_directory());
    }
    note_partnered_axes();
}

// Does not decode first: the answer belongs to the parameter as last decoded.
unsigned axis_partnered_axes() {
    return partnered_axes;
}

bool axis_pairing_decoded_from(uint64_t bits) {
    return last_pairing_value_known && bits == last_pairing_value_bits;
}

const axis_pairing_rec& axis_pairing_record(int axis) {
    decode_axis_pairing();
    return axis_pairing[axis];
}

double paired_axis_position(int axis) {
    decode_axis_pairing();
    const int partner = axis_pairing[axis].partner;
    return partner >= 0 ? machine_position[partner] : 0.0;
}

// Touches only records decoded from digit 7 (own movement) or 8 (the linked axis's movement), and
// redraws only on a change. With 18, movement of axis 1 clears the flag of axis 0.
void pairing_mark_readout(int on, int axis) {
    axis_pairing_rec& r = axis_pairing[axis];
    if (r.show_on_own_drift && r.secondary != on) {
        r.secondary = on;
        readout_redraw();
    }
    const int k = r.link;
    if (k >= 0 && axis_pairing[k].show_on_partner_drift && axis_pairing[k].secondary != on) {
        axis_pairing[k].secondary = on;
        readout_redraw();
    }
}

// Without limits, or with parameter 76 at zero, low stays at DBL_MAX and the window is empty. With
// -2 and a lower limit of -10 it spans -10 to -8; with 2 and an upper limit of 10, 8 to 10.
void pairing_slave_window(int axis, double* low, double* high) {
    *low = DBL_MAX;
    *high = DBL_MIN;
    if (!limits_valid(axis)) return;
    const double w = machine_param(76);
    if (w < 0) {
        *low = wcs_data.travel_limits[0][axis];
        *high = wcs_data.travel_limits[0][axis] - w;
    } else if (w > 0) {
        *low = wcs_data.travel_limits[1][axis] - w;
        *high = wcs_data.travel_limits[1][axis];
    }
}

// The offsets can only narrow the linked axis's range: at position 2 the lower offset is 0 and the
// upper -2, at position -2 they are 2 and 0.
void pairing_resync_limits(int axis) {
    const int k = axis_pairing[axis].link;
    if (k < 0 || !limits_valid(axis) || !limits_valid(k)) return;
    const double p = machine_position[axis];
    const double lower = wcs_data.travel_limits[0][k];
    const double upper = wcs_data.travel_limits[1][k];
    const double lo = std::fmax(lower - p, lower);
    const double hi = std::fmin(upper - p, upper);
    axis_pairing_rec& r = axis_pairing[k];
    r.lower_offset = lo - lower;
    r.upper_offset = hi - upper;
    if (r.lower_offset == r.sent_lower_offset && r.upper_offset == r.sent_upper_offset) return;
    // Without a card window the offsets wait for the next check.
    if (!dual_port_ready()) return;
    int status = 0;
    send_machine_setup(&status);
    // Only a successful send is remembered, so a failed one is tried again at a later check.
    if (status == 0) {
        r.sent_lower_offset = r.lower_offset;
        r.sent_upper_offset = r.upper_offset;
    }
}

int check_paired_axes(int flag) {
    if (pairing_check_busy) return 0;
    pairing_check_busy = 1;
    decode_axis_pairing();
    if (parm_int(machine_param(75)) == 0) {
        pairing_check_busy = 0;
        return 0;
    }
    const int run_state = dual_read_run_state();
    update_positions(22);
    const double t = drift_tolerance();
    int status = 0;
    for (int axis = 0; axis < 5 && status == 0; ++axis) {
        axis_pairing_rec& r = axis_pairing[axis];
        const double pos = machine_position[axis];
        const double d = std::fabs(r.last_position - pos);
        const bool hand_axis = axis_letter(axis) == 'M';
        if (flag == 0) {
            // Set before the movement test below, which clears it again: during a job the flag
            // stays on only for an axis that stands still.
            if (run_state == 1) pairing_mark_readout(1, axis);
            if (!hand_axis && d > t) {
                pairing_mark_readout(0, axis);
                r.last_position = pos;
            }
        }
        if (!hand_axis || r.link < 0) continue;
        if (run_state == 1) {
            if (d > t + machine_param(77)) {
                double low, high;
                pairing_slave_window(axis, &low, &high);
                // On failure the last position is left alone, so the movement still counts at the
                // next check.
                const double q = machine_position[r.partner >= 0 ? axis : r.link];
                if (q < low || q > high)
                    status = STATUS_MANUAL_MOVEMENT;
                else
                    r.last_position = pos;
            }
        } else {
            if (d > t) pairing_mark_readout(0, axis);
            // Limits are resent only once the axis has all but stopped between two checks, not
            // throughout a movement.
            if (d <= t / 2) pairing_resync_limits(axis);
            r.last_position = pos;
        }
    }
    pairing_check_busy = 0;
    return status;
}

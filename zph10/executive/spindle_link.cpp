/*
 * Joins the executive to the card layer's spindle output and serves the tool check. Two functions
 * placed in the card ports let the output read the spindle inputs and write the speed back, both
 * through the current state. The retract and the slave test stand apart from these and work on
 * axis data.
 */
#include "zph10/executive/spindle_link.h"

#include <cstdio>

#include "zph10/base/messages.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/spindle_output.h"
#include "zph10/executive/canned_cycles.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

// The spindle inputs the current state copied from the card and the PLC:
// on, minus direction, gear range, automatic (programmed speed), override
// enabled, override percent.
bool read_spindle_state(spindle_exec_state_t* s) {
    // Without a current state the record is left untouched and false is returned.
    if (!current_state_info) return false;
    const int32_t* in = current_state_info->spindle_inputs;
    s->on = in[0] != 0;
    s->reversed = in[1] != 0;
    s->gear_range = in[2] & 3;
    s->speed_mode = in[3] != 0;
    s->override_enabled = in[4] != 0;
    s->override_percent = in[5];
    s->programmed_speed = current_state_ipmodal ? current_state_ipmodal->spindle_speed : 0.0;
    s->gear_factor = tap_speed_ratio;
    return true;
}

void set_current_speed(double speed) {
    if (current_state_ipmodal)
        ipm_store(current_state_ipmodal, current_state_ipmodal->spindle_speed, speed);
}

} // namespace

void spindle_link_card_ports(card_ports& ports) {
    ports.spindle_read_state = read_spindle_state;
    ports.spindle_set_current_speed = set_current_speed;
}

void tool_check_retract(int no_message) {
    // The work is done in the actual environment; the caller's is put back at the end unless none
    // was set (negative).
    const int saved = jp_environment;
    jp_set_environment(JP_ENV_ACTUAL);
    if (axis_homed_flag(2) && axis_is_driven(2)) {
        update_positions(22);
        // Positive when the return point is above Z. The tolerance is slightly negative, so Z at
        // the point still counts as below it: in unit 21, Z 0.0005 above gives -0.0005 and moves,
        // 0.5 above does not unless bit 4 of p[93] forces it.
        const double d = wcs_data.return_points[0][2] - machine_position[2];
        const double tolerance = control_info.default_units_of_measure == 21 ? -0.001 : -0.0001;
        const bool always = parm_int(machine_info ? machine_info->p[93] : 0) & 4;
        const bool fourth_with_z = parm_int(machine_info ? machine_info->p[94] : 0) & 64;
        if (d > tolerance || always) {
            // An axis mask: 4 is axis 2 alone, 12 adds axis 3.
            if (installed_executive_ports().move_to_g28_point)
                installed_executive_ports().move_to_g28_point(fourth_with_z ? 12 : 4);
        } else if (!no_message && installed_executive_ports().show_message) {
            char text[160];
            std::snprintf(
                text, sizeof text,
                get_translated_format("@AXIS_G28_TOO_LOW_FMT", "%c axis is above its G28 point"),
                axis_info[2].label);
            installed_executive_ports().show_message(text, 2000);
        }
    }
    if (saved >= 0) jp_set_environment(saved);
}

bool axis_is_slave(int axis) {
    if (axis < 0 || axis >= 5) return false;
    // The pairing is decoded first because the record read below depends on it.
    decode_axis_pairing();
    return axis_info[axis].label == 'M' && axis_pairing_record(axis).partner >= 0;
}

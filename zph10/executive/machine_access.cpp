/*
 * Answers reads of the machine configuration by number, so that callers such as home_search need
 * not know the setup records. Axis and control fields are looked up by code and converted to
 * double; an unknown code returns false and leaves the value as it was, which lets a caller preset
 * a default.
 */
#include "zph10/executive/machine_access.h"

#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

// A stored code other than 21 counts as inch, so callers can compare with 20 alone.
int machine_default_units() {
    return control_info.default_units_of_measure == 21 ? 21 : 20;
}

int machine_readout_units() {
    return control_info.display_units_of_measure;
}

bool axis_config_value(int axis, int field, double* value) {
    if (axis < 0 || axis >= SETUP_AXES) return false;
    const axis_info_t& a = axis_info[axis];
    const PID_info_t& p = PID_info[axis];
    const drive_info_t& d = drive_info[axis];
    // axis_info doubles in record order.
    const double doubles[] = {a.slow_jog,        a.fast_jog, a.max_rate,  a.pitch,     a.lash,
                              a.counts_per_unit, a.accel,    a.deadstart, a.delta_vmax};
    const double bytes[] = {double(a.minus_limit_input),  double(a.plus_limit_input),
                            double(a.minus_home_input),   double(a.plus_home_input),
                            double(a.direction_reversed), double(a.screw_comp)};
    const int16_t gains[] = {p.Kp, p.limit, p.Kg, p.Ki, p.Kv1, p.Kd, p.Ka};
    // Codes 200, 202 and 203 are out of record order; 200 is the maximum rate.
    switch (field) {
    case 200:
        *value = doubles[2];
        return true;
    case 201:
        *value = static_cast<unsigned char>(a.label);
        return true;
    case 202:
        *value = doubles[0];
        return true;
    case 203:
        *value = doubles[1];
        return true;
    case 210:
        *value = a.encoder_counts;
        return true;
    default:
        break;
    }
    // Starts at index 3: 204 is the pitch, 206 the counts per unit, 209 delta_vmax.
    if (field >= 204 && field <= 209) {
        *value = doubles[field - 204 + 3];
        return true;
    }
    // home_search takes its inputs from here, 213 for the minus and 214 for the plus side.
    if (field >= 211 && field <= 216) {
        *value = bytes[field - 211];
        return true;
    }
    if (field >= 217 && field <= 223) {
        const double g = gains[field - 217];
        // Codes 217 and 222 are stored as 256ths, so 512 reads 2.0. Code 220 reads as a
        // reciprocal, 4 giving 0.25, with zero kept as zero.
        if (field == 217 || field == 222)
            *value = g / 256.0;
        else if (field == 220)
            *value = g == 0 ? 0.0 : 1.0 / g;
        else
            *value = g;
        return true;
    }
    if (field >= 224 && field <= 231) {
        const double dv[] = {double(d.motor_poles),
                             double(d.drive_current),
                             double(d.offset_angle),
                             d.pwm_kp,
                             d.pwm_ki,
                             d.pwm_kd,
                             d.abrupt_kp,
                             d.ff_kp};
        *value = dv[field - 224];
        return true;
    }
    return false;
}

bool control_config_value(int field, double* value) {
    const control_info_t& c = control_info;
    switch (field) {
    case 25000:
        *value = c.display_units_of_measure;
        return true;
    case 25001:
        *value = c.default_units_of_measure;
        return true;
    case 25002:
        *value = c.plc_type;
        return true;
    case 25003:
        *value = c.console_index;
        return true;
    // Reads inverted: a stored 0 gives 1 and another value gives 0.
    case 25004:
        *value = c.console_option == 0 ? 1.0 : 0.0;
        return true;
    case 25005:
        *value = c.spindle_min_high;
        return true;
    case 25006:
        *value = c.spindle_max_high;
        return true;
    case 25007:
        *value = c.home_at_powerup;
        return true;
    // Milliseconds become minutes: 300000 reads 5.
    case 25008:
        *value = static_cast<double>(c.screen_blank_ms / 60000);
        return true;
    default:
        return false;
    }
}

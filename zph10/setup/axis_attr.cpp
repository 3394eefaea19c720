/*
 * Answers questions about an axis by reading the configuration records and machine parameters
 * afresh on each call; nothing is cached here, so callers see changed settings at once. Most
 * yes/no answers combine the axis letter, the spindle encoder axis and the bits from axis_flags.
 * The unit factors pair the default unit with the display unit, using codes 20 for inch and 21 for
 * millimetre.
 */
#include "zph10/setup/axis_attr.h"

#include <cassert>
#include <cmath>

#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"

namespace {

int machine_default_units() {
    return control_info.default_units_of_measure == 21 ? 21 : 20;
}

int spindle_encoder_axis() {
    // The mask yields 0 to 7; a result of 5, 6 or 7 matches none of the five axes, so no axis is
    // then treated as the encoder.
    return machine_param_int(35) & 7;
}

// An axis is present unless its letter is N; the spindle encoder's axis always is.
bool present(int axis, int encoder_axis) {
    return axis == encoder_axis || axis_letter(axis) != 'N';
}

} // namespace

int axis_flags(int axis) {
    const double p = axis == 4 ? machine_param(166) : machine_param(91 + axis);
    // Casting a NaN, an infinity or a value beyond int is undefined in C++, so such a parameter
    // reads as no flags. The cast below drops the fraction: 257.9 becomes 257, which is 0x101, so
    // both the rotary and the tilt bit are set.
    if (!std::isfinite(p) || std::fabs(p) > 2147483647.0) return 0;
    return static_cast<int>(p);
}

int axis_is_driven(int axis) {
    assert(axis >= 0 && axis < 5);
    if (axis == spindle_encoder_axis()) return 0;
    const char c = axis_letter(axis);
    return (c == 'M' || c == 'N' || c == '@' || c == 'S') ? 0 : 1;
}

int axis_is_present(int axis) {
    assert(axis >= 0 && axis < 5);
    return present(axis, spindle_encoder_axis()) ? 1 : 0;
}

unsigned present_axes_mask() {
    const int encoder_axis = spindle_encoder_axis();
    unsigned mask = 0;
    for (int a = 0; a < 5; ++a)
        if (present(a, encoder_axis)) mask |= 1u << a;
    return mask;
}

int axis_is_rotary(int axis) {
    assert(axis >= 0 && axis < 5);
    return (axis_flags(axis) & 0x1) ? 1 : 0;
}

int axis_is_tilt_axis(int axis) {
    assert(axis >= 0 && axis < 5);
    return (axis_flags(axis) & 0x100) ? 1 : 0;
}

int axis_no_angle_format(int axis) {
    assert(axis >= 0 && axis < 5);
    return (axis_flags(axis) & 0x20) ? 1 : 0;
}

int axis_shown_on_dro(int axis) {
    assert(axis >= 0 && axis < 5);
    const setup_ports& up = installed_setup_ports();
    if (up.axis_secondary && up.axis_secondary(axis)) return 0;
    if (up.axis_handwheel_hidden && up.axis_handwheel_hidden(axis)) return 0;
    // The letter is tested again because axis_is_present accepts the encoder axis even when its
    // letter is N.
    return axis_is_present(axis) && axis_letter(axis) != 'N' && !(axis_flags(axis) & 0x200);
}

void copy_axis_vector(double dest[5], const double src[5]) {
    for (int i = 0; i < 5; ++i)
        dest[i] = src[i];
}

void clear_axis_vector(double v[5]) {
    for (int i = 0; i < 5; ++i)
        v[i] = 0.0;
}

double units_factor(int from, int to) {
    if (from == 20 && to == 21) return 25.4;
    if (from == 21 && to == 20) return 1.0 / 25.4;
    // Equal codes, and pairs with an unknown code, leave the value unscaled.
    return 1.0;
}

double default_to_machine_units_factor() {
    return units_factor(machine_default_units(), control_info.display_units_of_measure);
}

double machine_to_default_units_factor() {
    return units_factor(control_info.display_units_of_measure, machine_default_units());
}

double convert_temperature(double value, int from, int to) {
    if (from == 20 && to == 21) return (value - 32.0) * 5.0 / 9.0;
    if (from == 21 && to == 20) return value * 1.8 + 32.0;
    return value;
}

void get_axis_unit_scales(double counts_per_unit[5], double unit_factor[5]) {
    for (int a = 0; a < 5; ++a) {
        if (counts_per_unit) counts_per_unit[a] = axis_info[a].counts_per_unit;
        // A rotary axis keeps factor 1.0 because angles do not change between inch and millimetre.
        if (unit_factor)
            unit_factor[a] = axis_is_rotary(a) ? 1.0 : default_to_machine_units_factor();
    }
}

// Conversions between machine positions and encoder counts, with the paired
// axis offset, the tilt-table geometry and the leadscrew compensation tables;
// the tilt-table limits and the conversion self-test.
#pragma once

#include <cmath>
#include <cstdint>

#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/setup_files.h"

// True when an axis's count is its position times its scale alone, with one
// rounding (no partner axis, no tilt-table lengths, no leadscrew table): a
// loop over many positions may then count them without units_to_counts.
bool counts_are_scaled_position(int axis);
// counts_are_scaled_position of every axis with a scale (bit 1 << axis; clear
// for one without), read once for a whole move: a move changes none of what
// it depends on (the pairing parameter, the axis setup, the leadscrew tables).
unsigned scaled_position_axes();
// The count units_to_counts gives a position on such an axis.
inline int32_t scaled_position_counts(double position, double counts_per_unit) {
    return round_to_long(position * counts_per_unit);
}
// Whether units_fit_counts holds for a position on such an axis;
// scaled_product_fits for a scale known not to be 0.
// With a scale the product's test alone decides: an infinite or NaN position
// gives an infinite or NaN product, which fails it as the position would.
inline bool scaled_product_fits(double position, double counts_per_unit) {
    return std::fabs(position * counts_per_unit) <= 2147483647.0;
}
inline bool scaled_position_fits(double position, double counts_per_unit) {
    if (counts_per_unit == 0.0) return std::isfinite(position);
    return scaled_product_fits(position, counts_per_unit);
}
// Counts of a position in machine units (degrees for a rotary axis);
// direction (+1 or -1, never 0) >= 0 selects the forward table.
int32_t units_to_counts(double position, int axis, double direction);
// Whether the counts of a position fit the card's 32-bit counters in either
// direction (beyond them the counts would saturate and the move go short).
bool units_fit_counts(double position, int axis);
// The position in machine units of an encoder count; direction >= 0 selects
// the forward table.
double counts_to_units(int32_t counts, int axis, int direction);
// counts_to_units of an axis that scaled_position_axes() has just reported
// scaled alone: the count over the scale, with the partner's 0.0 added as
// the full conversion adds it (a -0.0 comes back as 0.0), so the bits are
// the same. counts_to_units takes this way itself for such an axis.
inline double counts_to_units_scaled_alone(int32_t counts, int axis) {
    return counts / axis_info[axis].counts_per_unit + 0.0;
}

// Travel of the linear actuator of a tilt-table axis for an angle in degrees
// and back; any other axis (or one whose three lengths are not all set) gets
// its value unchanged.
double tilt_angle_to_travel(int axis, double angle);
double tilt_travel_to_angle(int axis, double travel);
// Whether a tilt-table axis can stand at an angle (within `tolerance` of the
// arms' reach): beyond it the triangle folds back, and the travel of such an
// angle is that of an angle inside. Any other axis reaches every angle.
bool tilt_angle_reachable(int axis, double angle, double tolerance);
// Narrows the soft limits of every tilt-table axis to the angles its arm
// lengths allow; inconsistent lengths switch the axis off (letter 'N').
void compute_tilt_table_limits();
// The lower (which 0) or upper (which 1) soft limit of an axis as the card's
// machine setup carries it.
double axis_setup_position(int which, int axis);

// Lets the card's machine setup take the soft limits from
// axis_setup_position (0 while an axis is not homed).
struct card_ports;
void units_counts_card_ports(card_ports& ports);

// The difference between a position and its round trip through the counts;
// differences of 0.00005 or more are logged (at most 100 per self-test).
double check_units_counts_roundtrip(double position, int axis, double direction);
// The self-test over the axis's soft-limit range in steps of 0.0001 inch
// (0.001 mm), logged.
void test_units_counts_conversion(int axis);

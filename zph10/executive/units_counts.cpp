#include "zph10/executive/units_counts.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "zph10/base/message_log.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

constexpr double DEG = M_PI / 180.0;

// Round-trip differences logged since the last self-test.
double conversion_error_count = 0.0;

// The three tilt-table lengths of an axis, when it is a tilt-table axis
// whose lengths are all set.
bool tilt_lengths(int axis, double* a, double* b, double* c) {
    if (!axis_is_tilt_axis(axis)) return false;
    *a = axis_info[axis].tilt_a;
    *b = axis_info[axis].tilt_b;
    *c = axis_info[axis].tilt_c;
    return *a != 0.0 && *b != 0.0 && *c != 0.0;
}

// The actuator angle (degrees) of a tilt table at rest; NaN when the lengths
// cannot form a triangle.
double tilt_rest_angle(double a, double b, double c) {
    return std::acos((a * a + b * b - c * c) / (2.0 * a * b)) / DEG;
}

// Table index of x (intervals from point 0), kept within -1 .. n so that
// far-away positions cannot overflow the integer.
int table_index(double x, int n) {
    if (!(x >= 0.0)) return -1; // before the table (and NaN)
    if (x >= n) return n;
    return static_cast<int>(x);
}

} // namespace

namespace {

// The count of a position before its one rounding.
double scaled_counts(double position, int axis, double direction) {
    double p = position - paired_axis_position(axis);
    p = tilt_angle_to_travel(axis, p);
    const axis_info_t& info = axis_info[axis];
    // The compensation joins the scaled position before the one rounding:
    // rounding it on its own first could put the count a whole count off,
    // beyond what the way back can tell.
    double comp = 0.0;
    if (leadscrew_table_in_use(axis)) {
        const lead_screw_info_t& ls = lead_screw_info[axis];
        const int32_t* t = direction >= 0.0 ? ls.forward_table : ls.backward_table;
        const int n = ls.total_entries;
        const double x = (p - ls.table_start) * ls.entries_per_unit;
        // Floor, not truncation: a position within the first interval before
        // the table takes point 0 like every other position before it, so the
        // conversion stays monotonic across the table's start.
        const int i = table_index(x, n);
        // The step between neighbours in double: entries at the limits the
        // loader accepts lie 2^32 apart, beyond what int subtracts.
        if (i >= 0 && i < n)
            comp = t[i] + (x - i) * (static_cast<double>(t[i + 1]) - t[i]);
        else
            comp = t[std::clamp(i, 0, n)];
    }
    return p * info.counts_per_unit + comp;
}

} // namespace

namespace {

// counts_are_scaled_position once the pairing parameter is decoded.
// The axis record is read through one reference, and its compensation flag
// before the table's own test: this runs for every axis of every move. The
// tilt flag is a parameter's conversion, asked only of an axis whose three
// lengths are set (rare), so the common path stays a few loads.
// scaled_alone without the partner's test.
inline bool alone_of_table_and_tilt(int axis, const axis_info_t& i) {
    if (i.screw_comp == 1 && lead_screw_info[axis].forward_table != nullptr) return false;
    if (i.tilt_a != 0.0 && i.tilt_b != 0.0 && i.tilt_c != 0.0) return !axis_is_tilt_axis(axis);
    return true;
}
inline bool scaled_alone(int axis, const axis_info_t& i) {
    if (axis_pairing[axis].partner >= 0) return false;
    return alone_of_table_and_tilt(axis, i);
}

} // namespace

bool counts_are_scaled_position(int axis) {
    assert(axis >= 0 && axis < 5);
    decode_axis_pairing();
    return scaled_alone(axis, axis_info[axis]);
}

unsigned scaled_position_axes() {
    // The decode's own first test, without its call: this runs several
    // times a move.
    if (!axis_pairing_decoded_from(std::bit_cast<uint64_t>(machine_param(75))))
        decode_axis_pairing();
    unsigned scaled = 0;
    // Unrolled, each axis's fields are read at fixed addresses: a move asks
    // this once for every axis, and the loop's own steps cost as much as the
    // tests. The partners, scaled_alone's first test, come as one mask.
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        const axis_info_t& i = axis_info[a];
        if (i.counts_per_unit != 0.0 && alone_of_table_and_tilt(a, i)) scaled |= 1u << a;
    }
    return scaled & ~axis_partnered_axes();
}

int32_t units_to_counts(double position, int axis, double direction) {
    assert(direction != 0.0);
    assert(axis >= 0 && axis < 5);
    return round_to_long(scaled_counts(position, axis, direction));
}

bool units_fit_counts(double position, int axis) {
    assert(axis >= 0 && axis < 5);
    if (!std::isfinite(position)) return false;
    if (axis_info[axis].counts_per_unit == 0.0) return true;
    // Without a leadscrew table both directions give the same count.
    const bool two_ways = leadscrew_table_in_use(axis);
    for (double direction : {1.0, -1.0}) {
        const double c = scaled_counts(position, axis, direction);
        if (!(std::fabs(c) <= 2147483647.0)) return false;
        if (!two_ways) break;
    }
    return true;
}

namespace {

// counts_to_units through the leadscrew table, the tilt geometry and the
// partner's position. Kept out of line: the graph converts every axis of
// every move, nearly always an axis scaled alone, and the short path should
// not carry this one's frame.
[[gnu::noinline]] double converted_counts_to_units(int32_t counts, int axis, int direction) {
    const double cpu = axis_info[axis].counts_per_unit;
    double c = counts;
    double position = 0.0;
    bool solved = false;
    if (leadscrew_table_in_use(axis) && lead_screw_info[axis].total_entries >= 1) {
        const lead_screw_info_t& ls = lead_screw_info[axis];
        assert(ls.total_length != 0);
        const int32_t* t = direction >= 0 ? ls.forward_table : ls.backward_table;
        const int n = ls.total_entries;
        const double k = ls.counts_per_interval;
        const double s = round_to_int(ls.table_start * cpu);
        const bool increase = ls.counts_increase != 0;
        // The interval of the uncompensated count, within 0 .. n: a count
        // before the table's start must not be mirrored into it.
        int i = std::max(table_index((c - s) / k, n), 0);
        // One step toward the interval that holds the compensated count; a
        // step out of the table leaves the index outside, never reads there.
        if (i < n) {
            const double b = std::trunc(i * k + s);
            const double lo = b + t[i], hi = b + k + t[i + 1];
            if (increase ? lo > c : lo < c)
                --i;
            else if (increase ? c > hi : c < hi)
                ++i;
        } else {
            const double b = std::trunc(n * k + s);
            if (increase ? c < b + t[n] : c > b + t[n]) i = n - 1;
        }
        if (i >= 0 && i < n) {
            const double t0 = t[i], t1 = t[i + 1];
            const double slope = (t1 - t0) * ls.entries_per_unit + cpu;
            bool usable = false;
            {
                const tg_tolerance_scope fine(1e-8);
                usable = parmnonzero(slope);
            }
            if (usable) {
                position = (c - s - t0 + i * (t1 - t0)) / slope + ls.table_start;
                solved = true;
            }
        } else {
            c -= t[std::clamp(i, 0, n)];
        }
    }
    if (!solved) position = c / cpu;
    return tilt_travel_to_angle(axis, position) + paired_axis_position(axis);
}

} // namespace

double counts_to_units(int32_t counts, int axis, int direction) {
    assert(axis >= 0 && axis < 5);
    // The pairing first, then the axis's record: nothing is kept across the
    // call, so the common path saves and restores fewer registers.
    decode_axis_pairing();
    const axis_info_t& i = axis_info[axis];
    assert(i.counts_per_unit != 0);
    // An axis scaled alone has no table, no tilt geometry and no partner:
    // the full conversion would divide and add the partner's 0.0 (which
    // turns a -0.0 into 0.0), and so does this.
    if (scaled_alone(axis, i)) return counts_to_units_scaled_alone(counts, axis);
    return converted_counts_to_units(counts, axis, direction);
}

double tilt_angle_to_travel(int axis, double angle) {
    double a, b, c;
    if (!tilt_lengths(axis, &a, &b, &c)) return angle;
    const double rest = tilt_rest_angle(a, b, c);
    return std::sqrt(a * a + b * b - 2.0 * a * b * std::cos((angle + rest) * DEG)) - c;
}

double tilt_travel_to_angle(int axis, double travel) {
    double a, b, c;
    if (!tilt_lengths(axis, &a, &b, &c)) return travel;
    const double rest = tilt_rest_angle(a, b, c);
    const double l = std::clamp(travel + c, std::fabs(a - b), a + b);
    return std::acos(std::clamp((a * a + b * b - l * l) / (2.0 * a * b), -1.0, 1.0)) / DEG - rest;
}

bool tilt_angle_reachable(int axis, double angle, double tolerance) {
    const axis_info_t& i = axis_info[axis];
    // The lengths first: asked on every move, and nearly every axis has none.
    if (i.tilt_a == 0.0 || i.tilt_b == 0.0 || i.tilt_c == 0.0 || !axis_is_tilt_axis(axis))
        return true;
    const double rest = tilt_rest_angle(i.tilt_a, i.tilt_b, i.tilt_c);
    // Lengths without a triangle switch the axis off (compute_tilt_table_limits).
    if (!std::isfinite(rest)) return true;
    return angle + tolerance >= -rest && angle - tolerance <= 180.0 - rest;
}

void compute_tilt_table_limits() {
    for (int axis = 0; axis < 5; ++axis) {
        if (!axis_is_tilt_axis(axis)) continue;
        const double s = axis_info[axis].tilt_a;
        const double b = axis_info[axis].tilt_b;
        const double c = axis_info[axis].tilt_c;
        bool zero = false;
        {
            const tg_tolerance_scope tolerance(georoundoff == 0.0 ? tg_standard_tolerance() : georoundoff);
            zero = parmzero(s) || parmzero(b) || parmzero(c);
        }
        const double q = zero ? 2.0 : (s * s + b * b - c * c) / (2.0 * b * s);
        if (zero || !(q >= -1.0 && q <= 1.0)) {
            card_show_message("Invalid Tilt table parameter", 3000);
            if (installed_executive_ports().op_window)
                installed_executive_ports().op_window(11, "487: Invalid tilt table parameters");
            axis_info[axis].label = 'N';
            save_config_file(cncreg_home_directory());
            if (installed_executive_ports().dro_update) installed_executive_ports().dro_update(27);
            return;
        }
        const double angle = std::acos(q) / DEG;
        double& lower = wcs_data.travel_limits[0][axis];
        double& upper = wcs_data.travel_limits[1][axis];
        if (wcs_data.travel_limits_set[axis]) {
            lower = dmin(dmax(lower, -angle), 180.0 - angle);
            upper = dmin(dmax(upper, -angle), 180.0 - angle);
        } else {
            lower = -angle;
            upper = 180.0 - angle;
            wcs_data.travel_limits_set[axis] = 1;
        }
    }
}

double axis_setup_position(int which, int axis) {
    assert(which == 0 || which == 1);
    const double limit = wcs_data.travel_limits[which][axis];
    if (axis_is_tilt_axis(axis)) return tilt_angle_to_travel(axis, limit);
    const axis_pairing_rec& pairing = axis_pairing_record(axis);
    // The upper limit takes the upper offset that the resync prepared for it.
    return limit + (which == 0 ? pairing.lower_offset : pairing.upper_offset);
}

void units_counts_card_ports(card_ports& ports) {
    ports.axis_setup_position = [](int which, int axis) {
        return axis_homed_flag(axis) ? axis_setup_position(which, axis) : 0.0;
    };
}

double check_units_counts_roundtrip(double position, int axis, double direction) {
    const int32_t counts = units_to_counts(position, axis, direction);
    const double back = counts_to_units(counts, axis, direction >= 0.0 ? 1 : -1);
    const double d = std::fabs(position - back);
    if (d >= 0.00005 && conversion_error_count < 100) {
        char line[96];
        std::snprintf(line, sizeof line, "%10.5f %8.0d %10.5f %7.5f", position, counts, back, d);
        log_message(line, 1, cncreg_home_directory());
        conversion_error_count += 1;
        if (conversion_error_count >= 100)
            log_message("Error limit exceeded", 1, cncreg_home_directory());
    }
    return d;
}

void test_units_counts_conversion(int axis) {
    conversion_error_count = 0;
    const double scale = units_index() == 0 ? 10000.0 : 1000.0;
    const double lower = wcs_data.travel_limits[0][axis];
    const double upper = wcs_data.travel_limits[1][axis];
    const char* dir = cncreg_home_directory();
    char line[128];
    log_message("Units<->counts conversion test", 1, dir);
    std::snprintf(line, sizeof line, "Axis: %d  From %.4f to %.4f by %.4f", axis, lower, upper,
                  1.0 / scale);
    log_message(line, 1, dir);
    double max_error = 0.0, last = 0.0;
    int points = 0;
    const long end = static_cast<long>(upper * scale);
    for (long k = static_cast<long>(lead_screw_info[axis].table_start * scale); k < end; ++k) {
        last = k / scale;
        max_error = std::max(max_error, check_units_counts_roundtrip(last, axis, 1.0));
        max_error = std::max(max_error, check_units_counts_roundtrip(last, axis, -1.0));
        ++points;
    }
    std::snprintf(line, sizeof line, "Max Error: %.6f  Points: %d", max_error, points);
    log_message(line, 1, dir);
    std::snprintf(line, sizeof line, "end units: %f", last);
    log_message(line, 1, dir);
}

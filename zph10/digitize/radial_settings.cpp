/*
 * Keeps the current radial settings and centre as globals, converts the settings to and from their
 * packed block in job_data, and does the angle arithmetic of a run. Round one contour,
 * radial_start_angle gives the first angle, radial_target the point to aim at, and
 * radial_next_angle turns the contact into the next angle or reports the end. The settings hold
 * degrees, but the angles passed between these three are radians.
 */
#include "zph10/digitize/radial_settings.h"

#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"

#include <cmath>
#include <cstring>

radial_digitize_settings_t radial_digitize_settings;
double radial_centre[5] = {};
bool radial_centre_set = false;
bool radial_sector_defined = false;

// The last field starts at byte 67 and takes 8, which gives the 75. Resizing a field shifts the
// later offsets in both encode_radial and decode_radial.
static_assert(RADIAL_RECORD_SIZE == DIGITIZE_BLOCK2_SIZE);

void encode_radial(const radial_digitize_settings_t& r, uint8_t* b) {
    le::put_f64(b, 0, r.containment_radius);
    le::put_f64(b, 8, r.z_length);
    le::put_f64(b, 16, r.z_step);
    le::put_f64(b, 24, r.contour_step);
    le::put_i16(b, 32, r.pattern);
    // The name is stored blank-padded to eight characters and a zero.
    char name[9];
    std::memset(name, ' ', 8);
    name[8] = 0;
    std::memcpy(name, r.file_name, strnlen(r.file_name, 8));
    std::memcpy(b + 34, name, 9);
    le::put_f32(b, 43, r.replay_feedrate);
    le::put_i16(b, 47, r.full_partial);
    le::put_f64(b, 49, r.start_angle);
    le::put_f64(b, 57, r.end_angle);
    le::put_i16(b, 65, r.move_between);
    le::put_f64(b, 67, r.clearance);
}

void decode_radial(const uint8_t* b, radial_digitize_settings_t& r) {
    r.containment_radius = le::get_f64(b, 0);
    r.z_length = le::get_f64(b, 8);
    r.z_step = le::get_f64(b, 16);
    r.contour_step = le::get_f64(b, 24);
    r.pattern = le::get_i16(b, 32);
    std::memcpy(r.file_name, b + 34, 9);
    r.file_name[8] = 0;
    // Strips the padding from the end only, so "AB" plus six blanks comes back as "AB", while a
    // blank inside a name stays.
    for (int i = 7; i >= 0 && (r.file_name[i] == ' ' || r.file_name[i] == 0); --i)
        r.file_name[i] = 0;
    r.replay_feedrate = le::get_f32(b, 43);
    r.full_partial = le::get_i16(b, 47);
    r.start_angle = le::get_f64(b, 49);
    r.end_angle = le::get_f64(b, 57);
    r.move_between = le::get_i16(b, 65);
    r.clearance = le::get_f64(b, 67);
}

void load_radial_settings() {
    decode_radial(job_data.digitize2, radial_digitize_settings);
}

// Changes the block in memory; the file follows when save_job_file is called afterwards.
void store_radial_settings() {
    encode_radial(radial_digitize_settings, job_data.digitize2);
}

int radial_contours_expected(double z_length, double z_step) {
    if (parmzero(z_length)) return 1;
    const double length = std::fabs(z_length);
    if (!(z_step > 0)) return 2;
    // Whole steps, a quotient a rounding below a whole number counting as it.
    int whole = int(std::floor(length / z_step));
    if (parmeq((whole + 1) * z_step, length)) ++whole;
    // Length 1.0 with step 0.3 has 3 whole steps, so 4 levels, and the 0.1 left over adds the end
    // level: 5.
    int n = whole + 1;
    if (parmnonzero(length - whole * z_step)) ++n;
    return n;
}

namespace {

// The sweep of a partial contour in degrees, from its reference start round
// to its reference end in the contour's own direction.
double sweep_degrees(const radial_digitize_settings_t& r) {
    // Clockwise runs down from start to end, so 90 to 0 sweeps 90. Counter-clockwise 270 to 90
    // crosses zero and sweeps 180. Equal angles count as a full 360.
    if (r.pattern == RADIAL_CW)
        return r.start_angle > r.end_angle ? r.start_angle - r.end_angle
                                           : r.start_angle + 360 - r.end_angle;
    return r.end_angle > r.start_angle ? r.end_angle - r.start_angle
                                       : r.end_angle + 360 - r.start_angle;
}

} // namespace

long radial_points_expected(const radial_digitize_settings_t& r, int contours) {
    if (!(r.contour_step > 0)) return 0;
    // Radius 1.0, step 0.01 and one contour give 628 points; a 90 degree sector cuts that to 157.
    long points = long(2 * M_PI * r.containment_radius / r.contour_step * contours);
    if (r.full_partial == RADIAL_PARTIAL) points = long(double(points) * sweep_degrees(r) / 360);
    return points;
}

void radial_target(double angle, const double centre[5], double radius, double target[5]) {
    for (int a = 0; a < 5; ++a)
        target[a] = centre[a];
    target[0] = centre[0] + radius * std::cos(angle);
    target[1] = centre[1] + radius * std::sin(angle);
}

double radial_start_angle(const radial_digitize_settings_t& r, int direction) {
    const bool cw = r.pattern == RADIAL_CW;
    // Start and end belong to the pattern's own direction, so a zig-zag contour going clockwise
    // begins at end_angle.
    const double degrees = (direction == 1) != cw ? r.start_angle : r.end_angle;
    return degrees * M_PI / 180;
}

bool radial_next_angle(const radial_digitize_settings_t& r, const double contact[2],
                       const double centre[2], int direction, double* angle, bool* complete,
                       double* fraction) {
    const bool cw = r.pattern == RADIAL_CW;
    const double s = (cw ? r.end_angle : r.start_angle) * M_PI / 180;
    const double w = sweep_degrees(r) * M_PI / 180;
    const double measured = std::hypot(contact[0] - centre[0], contact[1] - centre[1]);
    // A contact on the centre has no direction to step round.
    if (parmzero(measured)) return false;
    const double delta = r.contour_step / measured;
    // Brings an angle below s up one turn. With a sector from 270 to 90, an angle of 90 counts as
    // 450, so 180 degrees are travelled.
    const double a = *angle < s ? *angle + 2 * M_PI : *angle;
    const double travelled = a - s;
    const double next_travelled = travelled + direction * delta;
    *angle += direction * delta;
    *complete = false;
    if (direction == 1 && next_travelled >= w && travelled < w) {
        *angle = (cw ? r.start_angle : r.end_angle) * M_PI / 180;
        *complete = true;
    } else if (direction == -1 && next_travelled <= 0 && travelled > 0) {
        *angle = s;
        *complete = true;
    }
    *fraction = w > 0 ? std::fabs(travelled / w) : 1;
    // The fraction describes the contact just made, before the step, and a clockwise contour
    // counts from the far end.
    if (direction == -1) *fraction = 1 - *fraction;
    return true;
}

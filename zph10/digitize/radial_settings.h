// The radial digitizing settings (`radial_digitize_settings`), kept whole as
// a 75-byte block of the job information file, the radial centre, and the
// geometry of a radial run: how many contours, how many points, where the
// probe aims and which angle comes next.
#pragma once

#include <cstdint>

constexpr int RADIAL_RECORD_SIZE = 75;

constexpr int RADIAL_CCW = 0, RADIAL_ZIG_ZAG = 1, RADIAL_CW = 2;
constexpr int RADIAL_FULL = 0, RADIAL_PARTIAL = 1;
constexpr int RADIAL_MOVE_CLEARANCE = 0, RADIAL_MOVE_CENTER = 1, RADIAL_MOVE_DIRECT = 2;

struct radial_digitize_settings_t {
    double containment_radius = 1.0; // the circle the probe moves toward
    double z_length = 1.0;           // signed: positive upward from the start Z
    double z_step = 0.01;            // between levels
    double contour_step = 0.01;      // arc length between points; also the back-off
    int16_t pattern = RADIAL_ZIG_ZAG;
    char file_name[9] = {};          // at most 8 characters
    float replay_feedrate = 3.0f;
    int16_t full_partial = RADIAL_FULL;
    double start_angle = 0;          // degrees, 0 to below 360
    double end_angle = 90;           // degrees, above 0 to 360
    int16_t move_between = RADIAL_MOVE_CLEARANCE;
    double clearance = 0.01;         // above the top of the patch
};

extern radial_digitize_settings_t radial_digitize_settings;

// The radial centre in machine coordinates, set with F1 on the set-up screen;
// both flags start clear with the control and are never cleared.
extern double radial_centre[5];
extern bool radial_centre_set;
extern bool radial_sector_defined;

void encode_radial(const radial_digitize_settings_t& r, uint8_t* record);
void decode_radial(const uint8_t* record, radial_digitize_settings_t& r);
// From and into the job information block.
void load_radial_settings();
void store_radial_settings();

// Levels of a run: 1 for a zero Z length, else every Z step and the end.
int radial_contours_expected(double z_length, double z_step);
// The estimate of points for the disk-space check.
long radial_points_expected(const radial_digitize_settings_t& r, int contours);

// The point at `angle` (radians) on the containment circle round centre.
void radial_target(double angle, const double centre[5], double radius, double target[5]);

// The angle a contour of direction d (+1 CCW, -1 CW) starts at, in radians.
double radial_start_angle(const radial_digitize_settings_t& r, int direction);

// One step round the centre: from the contact measured at angle *angle, the
// next angle one contour step of arc further at the measured radius;
// complete once the contour's reference end is reached, fraction how much of
// the contour is done. False (nothing changed) for a contact on the centre.
bool radial_next_angle(const radial_digitize_settings_t& r, const double contact[2],
                       const double centre[2], int direction, double* angle, bool* complete,
                       double* fraction);

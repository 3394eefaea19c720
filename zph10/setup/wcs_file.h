// Work coordinate file zph10m.wcs: return points, travel limits, work
// coordinate systems with their rotations, and the work envelope.
#pragma once

#include <cstddef>

constexpr int WCS_SYSTEMS = 18;
constexpr size_t WCS_FILE_SIZE = 3512;

struct wcs_data_t {
    double return_points[4][5]; // [0] is the G28 return point
    double travel_limits[2][5]; // minus, plus
    int travel_limits_set[5];
    double wcs_origins[WCS_SYSTEMS][5]; // systems 1 (G54) .. 18
    double wcs_rotation[WCS_SYSTEMS];
    double work_envelope[2][5]; // minus, plus
    int envelope_minus_set[5];
    int envelope_plus_set[5];
    int wcs_file_resave;
};

extern wcs_data_t wcs_data;

void load_wcs_file(const char* dir);
// True when the file was written.
bool save_wcs_file(const char* dir);

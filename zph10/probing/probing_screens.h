// Probing menus and screens: the cycle selection with the probe tip's
// diameter, a set-up screen per cycle (picture, instructions, fields), the
// result window, and the two screens that set the rotation of the active
// work coordinate system.
#pragma once

#include <cstdint>

constexpr int PROBING_SCREENS = 9;
constexpr int PROBING_SETTING_SIZE = 22;

struct probing_setting_t {
    int16_t orientation = 0;
    int16_t side = 0;
    int16_t manual = 0;
    double value = 0;
    double clearance = 0;
};
// One record per screen (0 bore .. 8 manual rotation); the first eight are
// kept in the job file (job_data.digitize4).
extern probing_setting_t probing_settings[PROBING_SCREENS];
void load_probing_settings();
void store_probing_settings();
void encode_probing_setting(const probing_setting_t& s, uint8_t* record);
void decode_probing_setting(const uint8_t* record, probing_setting_t& s);

// The job information and the work coordinate data must be saved.
extern int job_info_changed;
extern int wcs_changed;

// flags bit 0: stay after a cycle; bit 1: show the result of a successful
// cycle. 0 after a successful single cycle, 3 on Esc.
int probing_selection_menu(int flags);
int probing_screen(int cycle);
void probing_result_window(int cycle);
void rotation_screen_loop();
void manual_rotation_screen_loop();
int manual_rotation_two_points();

// The cycle arguments a screen's settings give (see the set-up screens).
void probing_cycle_axis_dir(int orientation, int* axis, int* dir);
void probing_outside_corner_args(int side, int orientation, int* axis, int* dir, int* side_dir);
void probing_inside_corner_dirs(int orientation, int* dir_x, int* dir_y);
// Field limits of a screen's field (0 value, 1 clearance) in the units.
void probing_field_limits(int cycle, int field, bool millimetre, double* minimum, double* maximum);
// What a number field holds when the stored value lies outside its limits.
double probing_field_default(bool millimetre);

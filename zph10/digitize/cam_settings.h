// The contour digitizing settings, kept whole as an 89-byte block of the job
// information file, and the checks and texts of their set-up screen.
#pragma once

#include <cstdint>
#include <string>

constexpr int CAM_RECORD_SIZE = 89;
constexpr int CAM_FIELDS = 12;

// Copy types.
constexpr int CAM_TYPE_CAM = 0, CAM_TYPE_WALL = 1, CAM_TYPE_DEPTH_WALL = 2;

struct cam_settings_t {
    int32_t copy_type = CAM_TYPE_CAM;
    double x_length = 0, y_length = 0; // the digitizing box about the centre
    double step = 0.01;                // grid pitch of the wall following
    double z_surface = 0, z_clear = 0.1;
    double z_depth = 0.01, z_inc = 0.01;
    double probe_diam = 0.125;
    int16_t current_axis = 0; // written by the run
    int16_t reserved = 0;
    char file_name[9] = {};   // at most 8 characters
    float replay_feed = 10, plunge_feed = 10;
};

extern cam_settings_t cam_settings;

void encode_cam_settings(const cam_settings_t& s, uint8_t* record);
void decode_cam_settings(const uint8_t* record, cam_settings_t& s);
// From and into the job information block.
void load_cam_settings();
void store_cam_settings();

// The screen's rows: 0 copy type, 1 X length, 2 Y length, 3 step, 4 file
// name, 5 replay feed, 6 plunge feed, 7 Z surface, 8 Z clearance, 9 Z depth,
// 10 Z increment, 11 probe diameter. units: 0 inch, 1 millimetre.
std::string cam_field_text(const cam_settings_t& s, int field, int units);
// Takes a typed text into the field; null, or the message key of the refusal.
const char* cam_field_accept(cam_settings_t& s, int field, const char* text, int units);
// The copy type row: CAM and Wall; a stored Z Depth Wall becomes CAM.
void cam_field_toggle(cam_settings_t& s);

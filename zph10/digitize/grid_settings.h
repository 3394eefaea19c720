// The grid digitizing settings (`digitize`), kept whole as a 75-byte block of
// the job information file, and their limits by units.
#pragma once

#include <cstdint>

constexpr int DIGITIZE_RECORD_SIZE = 75;

struct digitize_t {
    double x_length = 1, y_length = 1; // signed travel from the start
    double x_step = 0.01, y_step = 0.01;
    double z_depth = 1;
    double z_step_up = 0.1;
    double probe_diam = 0.125;
    int16_t first_axis = 0;      // 0 rows along X, 1 along Y
    int16_t multiple_patch = 0;  // 1 append as a further patch
    int16_t replay_pattern = 1;  // 1 zig zag, else one way
    char file_name[9] = {};      // at most 8 characters
    float replay_feedrate = 3;
};

extern digitize_t digitize;

void encode_digitize(const digitize_t& d, uint8_t* record);
void decode_digitize(const uint8_t* record, digitize_t& d);
// From and into the job information block.
void load_digitize_settings();
void store_digitize_settings();

struct digitize_limits_t {
    double travel_min, travel_max, step_min, z_step_min, feed_min, feed_max;
    int decimals;
};
// Index 0 inch, 1 millimetre.
const digitize_limits_t& digitize_limits(int units);

/*
 * Moves the grid settings between `digitize` and their byte record in the job data, and supplies
 * the limits for typed values. Encoding and decoding share the same offsets, so both must change
 * together. Loading and storing touch memory alone; writing the job file is a separate step.
 */
#include "zph10/digitize/grid_settings.h"

#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"

#include <cstring>

digitize_t digitize;

// Seven doubles fill bytes 0 to 55, the 16-bit values start at 56, 58 and 60, the name at 62, and
// the float at 71 ends the 75.
static_assert(DIGITIZE_RECORD_SIZE == DIGITIZE_BLOCK1_SIZE);

void encode_digitize(const digitize_t& d, uint8_t* r) {
    const double v[] = {d.x_length, d.y_length, d.x_step, d.y_step,
                        d.z_depth,  d.z_step_up, d.probe_diam};
    for (int i = 0; i < 7; ++i)
        le::put_f64(r, size_t(i) * 8, v[i]);
    le::put_i16(r, 56, d.first_axis);
    le::put_i16(r, 58, d.multiple_patch);
    le::put_i16(r, 60, d.replay_pattern);
    std::memcpy(r + 62, d.file_name, 9);
    le::put_f32(r, 71, d.replay_feedrate);
}

void decode_digitize(const uint8_t* r, digitize_t& d) {
    double* v[] = {&d.x_length, &d.y_length, &d.x_step, &d.y_step,
                   &d.z_depth,  &d.z_step_up, &d.probe_diam};
    for (int i = 0; i < 7; ++i)
        *v[i] = le::get_f64(r, size_t(i) * 8);
    d.first_axis = le::get_i16(r, 56);
    d.multiple_patch = le::get_i16(r, 58);
    d.replay_pattern = le::get_i16(r, 60);
    std::memcpy(d.file_name, r + 62, 9);
    // Forces an end to the name even when the record's ninth byte is not zero.
    d.file_name[8] = 0;
    // The name is kept blank-padded: trailing blanks are no part of it.
    for (int i = 7; i >= 0 && (d.file_name[i] == ' ' || d.file_name[i] == 0); --i)
        d.file_name[i] = 0;
    d.replay_feedrate = le::get_f32(r, 71);
}

void load_digitize_settings() {
    decode_digitize(job_data.digitize1, digitize);
}

void store_digitize_settings() {
    encode_digitize(digitize, job_data.digitize1);
}

const digitize_limits_t& digitize_limits(int units) {
    static const digitize_limits_t limits[2] = {
        {-9999.9999, 9999.9999, 0.0001, 0.01, 0.0001, 39370.0787, 4},
        {-253999.997, 253999.997, 0.003, 0.245, 0.003, 999999.999, 3},
    };
    // Just 1 selects millimetres; other values get the inch limits.
    return limits[units == 1 ? 1 : 0];
}

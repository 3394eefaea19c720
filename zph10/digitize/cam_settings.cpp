/*
 * Converts the contour settings between three forms: the struct, the byte block in the job data
 * and the texts of the set-up rows. Loading and storing move the global cam_settings from and to
 * that block, and storing only marks the job data as changed, so the caller still has to save the
 * job file. The text and accept functions work on the struct they are given, which lets a screen
 * edit its own copy first. One table of limits by units supplies both the decimals shown and the
 * ranges accepted.
 */
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/cam_settings.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/str_util.h"
#include "zph10/screen/cell_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

cam_settings_t cam_settings;

// The last float is written at offset 85 and ends the record at 89 bytes, so the block must have
// exactly that size.
static_assert(CAM_RECORD_SIZE == DIGITIZE_BLOCK3_SIZE);

namespace {

// The control's common input limits by units (inch, millimetre).
struct limits_t {
    double length_min, length_max, feed_min, feed_max;
    int decimals;
};
const limits_t LIMITS[2] = {{-9999.9999, 9999.9999, 0.0001, 39370.0787, 4},
                            {-253999.997, 253999.997, 0.003, 999999.999, 3}};

// A units value other than 1 selects the inch row, so the index cannot leave the table.
const limits_t& limits(int units) {
    return LIMITS[units == 1 ? 1 : 0];
}

// Null marks the rows that hold no double: copy type, name and the two feeds.
double* length_of(cam_settings_t& s, int field) {
    switch (field) {
    case 1: return &s.x_length;
    case 2: return &s.y_length;
    case 3: return &s.step;
    case 7: return &s.z_surface;
    case 8: return &s.z_clear;
    case 9: return &s.z_depth;
    case 10: return &s.z_inc;
    case 11: return &s.probe_diam;
    default: return nullptr;
    }
}

} // namespace

void encode_cam_settings(const cam_settings_t& s, uint8_t* r) {
    le::put_i32(r, 0, s.copy_type);
    const double v[] = {s.x_length, s.y_length, s.step,  s.z_surface,
                        s.z_clear,  s.z_depth,  s.z_inc, s.probe_diam};
    // The doubles fill bytes 4 to 67; the step, i = 2, lies at 20. The decoder lists them in the
    // same order.
    for (int i = 0; i < 8; ++i)
        le::put_f64(r, 4 + size_t(i) * 8, v[i]);
    le::put_i16(r, 68, s.current_axis);
    le::put_i16(r, 70, s.reserved);
    // The name is kept blank-padded to eight characters.
    char name[9];
    // Short names are padded and long ones cut, so the nine bytes copied always include the
    // terminator.
    std::snprintf(name, sizeof name, "%-8.8s", s.file_name);
    std::memcpy(r + 72, name, 9);
    le::put_f32(r, 81, s.replay_feed);
    le::put_f32(r, 85, s.plunge_feed);
}

void decode_cam_settings(const uint8_t* r, cam_settings_t& s) {
    s.copy_type = le::get_i32(r, 0);
    double* v[] = {&s.x_length, &s.y_length, &s.step,  &s.z_surface,
                   &s.z_clear,  &s.z_depth,  &s.z_inc, &s.probe_diam};
    for (int i = 0; i < 8; ++i)
        *v[i] = le::get_f64(r, 4 + size_t(i) * 8);
    s.current_axis = le::get_i16(r, 68);
    s.reserved = le::get_i16(r, 70);
    std::memcpy(s.file_name, r + 72, 9);
    // The block may hold no terminator, so one is forced before the padding is stripped from the
    // end.
    s.file_name[8] = 0;
    for (int i = 7; i >= 0 && (s.file_name[i] == ' ' || s.file_name[i] == 0); --i)
        s.file_name[i] = 0;
    s.replay_feed = le::get_f32(r, 81);
    s.plunge_feed = le::get_f32(r, 85);
}

void load_cam_settings() {
    decode_cam_settings(job_data.digitize3, cam_settings);
}

void store_cam_settings() {
    encode_cam_settings(cam_settings, job_data.digitize3);
    job_data_changed = 1;
}

std::string cam_field_text(const cam_settings_t& s, int field, int units) {
    char text[64] = "";
    const int d = limits(units).decimals;
    // length_of needs a struct it may change, hence the copy.
    cam_settings_t copy = s;
    if (const double* v = length_of(copy, field)) {
        std::snprintf(text, sizeof text, "%10.*f", d, *v);
    } else if (field == 5 || field == 6) {
        std::snprintf(text, sizeof text, "%10.*f", d,
                      double(field == 5 ? s.replay_feed : s.plunge_feed));
    } else if (field == 4) {
        std::snprintf(text, sizeof text, "%8s", s.file_name);
    } else if (field == 0) {
        const char* label = s.copy_type == CAM_TYPE_WALL         ? "@WALL_TYPE_LABEL"
                            : s.copy_type == CAM_TYPE_DEPTH_WALL ? nullptr
                                                                 : "@CAM_TYPE_LABEL";
        std::snprintf(text, sizeof text, "%s", label ? tr(label) : "Depth Wall");
    }
    return text;
}

const char* cam_field_accept(cam_settings_t& s, int field, const char* text, int units) {
    const limits_t& lim = limits(units);
    if (field == 4) return dig_accept_file_name(text, s.file_name, sizeof s.file_name);
    if (field <= 0 || field >= CAM_FIELDS) return "@ERR_INVALID_VALUE";
    double v = 0;
    if (!cell_text_number(text, &v)) return "@ERR_INVALID_VALUE";
    bool ok = false;
    switch (field) {
    case 1:
    case 2:
    case 3:
    // These rows take either sign but not zero; the Z surface below may be zero.
    case 8: ok = v >= lim.length_min && v <= lim.length_max && v != 0; break;
    case 7: ok = v >= lim.length_min && v <= lim.length_max; break;
    case 9:
    case 10:
    case 11: ok = v > 0 && v <= lim.length_max; break;
    case 5:
    case 6: ok = v >= lim.feed_min && v <= lim.feed_max; break;
    }
    if (!ok) return "@ERR_INVALID_VALUE";
    // The struct is written only after the range check, so a refused text leaves the old value in
    // place.
    if (field == 5)
        s.replay_feed = float(v);
    else if (field == 6)
        s.plunge_feed = float(v);
    else
        *length_of(s, field) = v;
    return nullptr;
}

void cam_field_toggle(cam_settings_t& s) {
    s.copy_type = s.copy_type == CAM_TYPE_CAM ? CAM_TYPE_WALL : CAM_TYPE_CAM;
}

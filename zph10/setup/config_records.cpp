// The configuration records in memory and their field codecs.
#include "zph10/setup/le_codec.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/setup_files.h"

#include <cassert>
#include <cstring>

// These globals are the one shared copy of the configuration: load_config_file fills them,
// save_config_file writes them out, and the axis and console queries read them directly. As
// globals they start out as zeros.
axis_info_t axis_info[SETUP_AXES];
PID_info_t PID_info[SETUP_AXES];
drive_info_t drive_info[SETUP_AXES];
control_info_t control_info;
char lan_path[LAN_PATH_SIZE];
// Twelve characters and a terminator, the size the console lookups write into.
char cfg_model[13];
double config_file_version;
double max_accel_time;

// Fields sit at fixed byte offsets without padding, for example a double at offset 1, so the
// record cannot be copied as a struct. Clearing it first gives the unused bytes, such as 81, a
// defined zero and with it a repeatable checksum. An offset changed here must change in
// decode_axis_info as well.
void encode_axis_info(const axis_info_t& a, uint8_t* r) {
    std::memset(r, 0, AXIS_INFO_SIZE);
    le::put_u8(r, 0, uint8_t(a.label));
    le::put_f64(r, 1, a.slow_jog);
    le::put_f64(r, 9, a.fast_jog);
    le::put_f64(r, 17, a.max_rate);
    le::put_f64(r, 25, a.pitch);
    le::put_f64(r, 33, a.lash);
    le::put_f64(r, 41, a.counts_per_unit);
    le::put_f64(r, 49, a.accel);
    le::put_f64(r, 57, a.deadstart);
    le::put_f64(r, 65, a.delta_vmax);
    le::put_u16(r, 73, a.encoder_counts);
    le::put_u8(r, 75, a.minus_limit_input);
    le::put_u8(r, 76, a.plus_limit_input);
    le::put_u8(r, 77, a.minus_home_input);
    le::put_u8(r, 78, a.plus_home_input);
    le::put_u8(r, 79, a.direction_reversed);
    le::put_u8(r, 80, a.screw_comp);
    le::put_f64(r, 82, a.tilt_a);
    le::put_f64(r, 90, a.tilt_b);
    le::put_f64(r, 98, a.tilt_c);
}

// Bytes without a field are not read, so whatever a file holds there is lost when the
// configuration is saved again.
void decode_axis_info(const uint8_t* r, axis_info_t& a) {
    a.label = char(le::get_u8(r, 0));
    a.slow_jog = le::get_f64(r, 1);
    a.fast_jog = le::get_f64(r, 9);
    a.max_rate = le::get_f64(r, 17);
    a.pitch = le::get_f64(r, 25);
    a.lash = le::get_f64(r, 33);
    a.counts_per_unit = le::get_f64(r, 41);
    a.accel = le::get_f64(r, 49);
    a.deadstart = le::get_f64(r, 57);
    a.delta_vmax = le::get_f64(r, 65);
    a.encoder_counts = le::get_u16(r, 73);
    a.minus_limit_input = le::get_u8(r, 75);
    a.plus_limit_input = le::get_u8(r, 76);
    a.minus_home_input = le::get_u8(r, 77);
    a.plus_home_input = le::get_u8(r, 78);
    a.direction_reversed = le::get_u8(r, 79);
    a.screw_comp = le::get_u8(r, 80);
    a.tilt_a = le::get_f64(r, 82);
    a.tilt_b = le::get_f64(r, 90);
    a.tilt_c = le::get_f64(r, 98);
}

void encode_pid_info(const PID_info_t& p, uint8_t* r) {
    std::memset(r, 0, PID_INFO_SIZE);
    le::put_i16(r, 0, p.Kp);
    le::put_i16(r, 2, p.limit);
    le::put_i16(r, 4, p.Kg);
    // The signed store keeps the bit pattern, so a scaled gain above 32767, held as a negative
    // number, comes back unchanged.
    le::put_i16(r, 6, p.Ki);
    le::put_i16(r, 8, p.Kv1);
    le::put_i16(r, 10, p.Kd);
    le::put_i16(r, 12, p.Ka);
}

void decode_pid_info(const uint8_t* r, PID_info_t& p) {
    p.Kp = le::get_i16(r, 0);
    p.limit = le::get_i16(r, 2);
    p.Kg = le::get_i16(r, 4);
    p.Ki = le::get_i16(r, 6);
    p.Kv1 = le::get_i16(r, 8);
    p.Kd = le::get_i16(r, 10);
    p.Ka = le::get_i16(r, 12);
}

// The fields end at byte 34; the rest of the record is written as zeros.
void encode_control_info(const control_info_t& c, uint8_t* r) {
    std::memset(r, 0, CONTROL_INFO_SIZE);
    le::put_i16(r, 0, c.display_units_of_measure);
    le::put_i16(r, 2, c.default_units_of_measure);
    le::put_i16(r, 4, c.plc_type);
    le::put_u8(r, 6, c.console_index);
    le::put_u8(r, 7, c.console_option);
    le::put_f64(r, 8, c.spindle_min_high);
    le::put_f64(r, 16, c.spindle_max_high);
    le::put_i16(r, 24, c.reserved_24);
    le::put_i16(r, 26, c.home_at_powerup);
    le::put_i16(r, 28, c.reserved_28);
    le::put_i32(r, 30, c.screen_blank_ms);
}

// Values are taken as stored, without range checks; load_config_body corrects plc_type and the
// console row afterwards.
void decode_control_info(const uint8_t* r, control_info_t& c) {
    c.display_units_of_measure = le::get_i16(r, 0);
    c.default_units_of_measure = le::get_i16(r, 2);
    c.plc_type = le::get_i16(r, 4);
    c.console_index = le::get_u8(r, 6);
    c.console_option = le::get_u8(r, 7);
    c.spindle_min_high = le::get_f64(r, 8);
    c.spindle_max_high = le::get_f64(r, 16);
    c.reserved_24 = le::get_i16(r, 24);
    c.home_at_powerup = le::get_i16(r, 26);
    c.reserved_28 = le::get_i16(r, 28);
    c.screen_blank_ms = le::get_i32(r, 30);
}

// Three words fill bytes 0 to 5, so the five doubles start at 6 and end at 46, leaving the tail of
// the record zero.
void encode_drive_info(const drive_info_t& d, uint8_t* r) {
    std::memset(r, 0, DRIVE_INFO_SIZE);
    le::put_i16(r, 0, d.motor_poles);
    le::put_i16(r, 2, d.drive_current);
    le::put_i16(r, 4, d.offset_angle);
    le::put_f64(r, 6, d.pwm_kp);
    le::put_f64(r, 14, d.pwm_ki);
    le::put_f64(r, 22, d.pwm_kd);
    le::put_f64(r, 30, d.abrupt_kp);
    le::put_f64(r, 38, d.ff_kp);
}

void decode_drive_info(const uint8_t* r, drive_info_t& d) {
    d.motor_poles = le::get_i16(r, 0);
    d.drive_current = le::get_i16(r, 2);
    d.offset_angle = le::get_i16(r, 4);
    d.pwm_kp = le::get_f64(r, 6);
    d.pwm_ki = le::get_f64(r, 14);
    d.pwm_kd = le::get_f64(r, 22);
    d.abrupt_kp = le::get_f64(r, 30);
    d.ff_kp = le::get_f64(r, 38);
}

int units_index() {
    // Gives 0 for inch (20) and 1 for millimetre (21). Other field values fall outside that pair,
    // 0 giving -20, so the result suits an array index only when the field holds 20 or 21.
    return control_info.default_units_of_measure - 20;
}

void units_to_geometry() {
    tg_set_default_units(control_info.default_units_of_measure);
    tg_set_tolerance(tg_standard_tolerance());
}

char axis_letter(int axis) {
    // The range is a precondition checked in debug builds; callers must pass 0 to SETUP_AXES - 1.
    assert(axis >= 0 && axis < SETUP_AXES);
    return axis_info[axis].label;
}

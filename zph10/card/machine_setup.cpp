// Machine setup, servo gains and drive records built from the configuration,
// the jog-panel and PLC-type announcements, and axis power.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int AXES = 5;

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where a plain floor(v +
// 0.5) would give -2.
int round_half_away(double v) {
    return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}
int trunc_int(double v) {
    return int(std::trunc(v));
}
// The card's 16-bit fields: a value beyond them (a backlash of inches at
// tens of thousands of counts) is held at the nearest end, never wrapped.
int16_t saturated_i16(double v) {
    const double t = std::trunc(v);
    // Written as a negated comparison so that NaN enters this branch too. NaN is not below 0 and
    // so yields 0, while a value of -32768 or less is held at -32768.
    if (!(t > -32768)) return t < 0 ? int16_t(-32768) : int16_t(0);
    return t > 32767 ? int16_t(32767) : int16_t(t);
}

// P188..P199 input assignment code.
uint8_t input_code(double v) {
    // The two ranges interleave: 21 to 26 give the even codes 12 to 22, and 31 to 36 the odd codes
    // 13 to 23. So 22 becomes 14 and 32 becomes 15. Apart from 14, a value outside them gives 0.
    if (v >= 21 && v <= 26) return uint8_t(2 * trunc_int(v - 21) + 12);
    if (v >= 31 && v <= 36) return uint8_t(2 * trunc_int(v - 31) + 13);
    if (v == 14) return 65;
    return 0;
}

void announce(int function, int* status) {
    send_card_function(function, status);
}

} // namespace

void build_setup_axis_record(uint8_t* r) {
    std::memset(r, 0, 96);
    // A shared value, rebuilt on each call as the largest accel among the driven axes and kept
    // between 0.01 and 1.0.
    max_accel_time = 0.01;
    for (int a = 0; a < AXES; ++a) {
        // Changes the shared axis table, not a copy, so later readers also see 1.0 in place of 0.
        if (axis_info[a].counts_per_unit == 0) axis_info[a].counts_per_unit = 1.0;
        if (axis_is_driven(a)) max_accel_time = std::max(max_accel_time, axis_info[a].accel);
    }
    max_accel_time = std::min(max_accel_time, 1.0);

    const int p35 = round_half_away(machine_param(35));
    // Bit 16 of P35 enables the entry and the low three bits give the axis. P35 = 18 sets bit 2 of
    // r[4]; an axis labelled 'M' sets its own bit there as well.
    if (p35 & 16) r[4] |= uint8_t(1 << (p35 & 7));
    for (int a = 0; a < AXES; ++a) {
        const axis_info_t& ax = axis_info[a];
        // A present axis gets its bit in r[1] when driven and in r[2] when not, never in both. An
        // absent axis gets neither, though its 16-byte block below is still filled.
        if (axis_is_present(a)) {
            if (axis_is_driven(a))
                r[1] |= uint8_t(1 << a);
            else
                r[2] |= uint8_t(1 << a);
            if (axis_flags(a) & 1) r[3] |= uint8_t(1 << a);
        }
        if (ax.label == 'M') r[4] |= uint8_t(1 << a);
        // Five blocks of 16 bytes after the 16-byte header end exactly at 96, so a sixth axis
        // would not fit in the record.
        const int base = 16 + 16 * a;
        le::put_f32(r, base, float(ax.counts_per_unit));
        // Backlash is converted to counts, and fabs keeps a negative scale from turning its sign.
        // At 40000 counts per unit, 0.25 gives 10000, while 1.0 is held at 32767.
        int16_t lash = saturated_i16(std::fabs(ax.counts_per_unit) * ax.lash);
        // Backlash is sent as 0 when the axis has screw compensation or a laser run is active.
        if (ax.screw_comp || installed_card_ports().laser_run_active()) lash = 0;
        le::put_i16(r, base + 4, lash);
        le::put_i16(r, base + 6, saturated_i16(ax.slow_jog));
        le::put_i16(r, base + 8, saturated_i16(ax.fast_jog));
        le::put_i16(r, base + 10, saturated_i16(ax.max_rate));
        le::put_f32(r, base + 12, float(ax.accel));
    }
    r[10] = uint8_t(trunc_int(machine_param(64)));
    r[11] =
        uint8_t((control_info.default_units_of_measure == 21 ? 1 : 0) |
                (trunc_int(machine_param(19)) & 2) | (trunc_int(machine_param(148)) != 0 ? 4 : 0));
    le::put_f32(r, 12, float(max_accel_time));
}

void build_setup_inputs_record(uint8_t* r) {
    // This record has 112 bytes, not 96, and goes out through send_setup_record instead of
    // send_card_record.
    std::memset(r, 0, 112);
    r[0] = 4;
    const int p1 = trunc_int(machine_param(1));
    const bool b2 = p1 & 2, b4 = p1 & 4;
    // Bits 2 and 4 of P1 select how codes 12 to 15 are spread over r[27] to r[30]. With bit 2
    // alone only two of the bytes are set, and with neither bit all four stay 0.
    if (b2 && b4) {
        r[27] = 14, r[28] = 15, r[29] = 13, r[30] = 12;
    } else if (b2) {
        r[29] = 15, r[30] = 14;
    } else if (b4) {
        r[27] = 14, r[28] = 15, r[29] = 12, r[30] = 13;
    }
    for (int i = 0; i < 10; ++i)
        r[39 + i] = input_code(machine_param(188 + i));
    r[54] = input_code(machine_param(198));
    r[55] = input_code(machine_param(199));
}

void build_setup_limits_record(uint8_t* r) {
    std::memset(r, 0, 96);
    r[0] = 5;
    const int p35 = round_half_away(machine_param(35));
    // The axis number in the low three bits is sent counting from 1, with bit 8 passed through.
    // P35 = 10 gives 8 | 3 = 11.
    r[1] = uint8_t((p35 & 8) | ((p35 & 7) + 1));
    const int p11 = std::abs(trunc_int(machine_param(11)));
    // The sign of P11 travels as the top bit: 5 is sent as 0x85 and -5 as 0x05.
    r[3] = uint8_t(machine_param(11) > 0 ? (p11 | 0x80) : (p11 & 0x7F));
    const auto& link = installed_card_ports();
    for (int a = 0; a < AXES; ++a) {
        if (axis_is_driven(a)) {
            r[4 + 2 * a] = axis_info[a].minus_limit_input;
            r[5 + 2 * a] = axis_info[a].plus_limit_input;
        }
        // A reversed axis exchanges its two travel positions, so the pair keeps its order as seen
        // by the card.
        const bool reversed = axis_info[a].direction_reversed == 1;
        le::put_f32(r, 16 + 8 * a, float(link.axis_setup_position(reversed ? 1 : 0, a)));
        le::put_f32(r, 20 + 8 * a, float(link.axis_setup_position(reversed ? 0 : 1, a)));
    }
    le::put_f32(r, 64, float(machine_param(40)));
    le::put_f32(r, 68, float(machine_param(41)));
    le::put_i16(r, 72, int16_t(round_half_away(machine_param(62))));
    le::put_i16(r, 74, int16_t(round_half_away(machine_param(60))));
    le::put_i16(r, 76, int16_t(round_half_away(machine_param(61) * 4000)));
    // With zph9.hex the value is fixed at 100 and P39 is ignored. firmware_drive_type is set by
    // download_card_firmware, so that has to run before this record is built.
    le::put_i16(r, 78,
                int16_t(firmware_drive_type == 2 ? 100 : round_half_away(machine_param(39))));
    le::put_i16(r, 80, int16_t(round_half_away(machine_param(85))));
}

void build_pid_record(uint8_t* r) {
    std::memset(r, 0, 96);
    r[0] = 8;
    const collection_settings_t& c = job_data.collection;
    r[1] = uint8_t(c.axis & 0xFF);
    // Density is packed less one into five bits, with the type above it. Density 20 and type 2
    // give 19 | 64 = 83.
    r[2] = uint8_t(((c.density - 1) & 0x1F) | (c.type << 5));
    for (int a = 0; a < AXES; ++a) {
        const PID_info_t& p = PID_info[a];
        // The order of these words is the record layout. They fill the first 14 bytes of the axis
        // block, and P187 takes the last two, the same for each axis.
        const int16_t words[7] = {p.Kp, p.limit, p.Kg, p.Ki, p.Kv1, p.Kd, p.Ka};
        for (int i = 0; i < 7; ++i)
            le::put_i16(r, 16 + 16 * a + 2 * i, words[i]);
        le::put_i16(r, 30 + 16 * a, int16_t(round_half_away(machine_param(187))));
    }
}

void build_drive_record(uint8_t* r) {
    std::memset(r, 0, 96);
    r[0] = 13;
    le::put_i16(r, 2, int16_t(std::abs(trunc_int(machine_param(34)))));
    for (int a = 0; a < AXES; ++a) {
        const drive_info_t& d = drive_info[a];
        const int base = 16 + 16 * a;
        // Without a pole count the offset angle and the last two gains are sent as 0; the current
        // and the three pwm gains are sent regardless.
        const bool poles = (d.motor_poles & 0xFF) != 0;
        r[base] = uint8_t(d.motor_poles & 0xFF);
        le::put_u16(r, base + 2, axis_info[a].encoder_counts);
        r[base + 4] = uint8_t(std::clamp<int>(d.drive_current, 0, 16));
        r[base + 5] = poles ? uint8_t(int8_t(std::clamp<int>(d.offset_angle, -45, 45))) : 0;
        // Gains travel as scaled integers: a pwm_kp of 1.5 becomes 6144, and a pwm_ki of 0.25
        // becomes 16384.
        le::put_i16(r, base + 6, int16_t(trunc_int(d.pwm_kp * 4096)));
        le::put_i16(r, base + 8, int16_t(trunc_int(d.pwm_ki * 65536)));
        le::put_i16(r, base + 10, int16_t(trunc_int(d.pwm_kd * 4096)));
        le::put_i16(r, base + 12, poles ? int16_t(trunc_int(d.abrupt_kp * 65536)) : 0);
        le::put_i16(r, base + 14, poles ? int16_t(trunc_int(d.ff_kp * 65536)) : 0);
    }
}

void send_pid_parameters(int* status) {
    uint8_t r[96];
    build_pid_record(r);
    send_card_record(r, status);
}

void send_machine_setup(int* status) {
    uint8_t axes[96], limits[96], inputs[112], drives[96];
    *status = 1;
    // Both records are built before the first exchange, although the limits record is sent last.
    build_setup_axis_record(axes);
    build_setup_limits_record(limits);
    send_card_record(axes, status);
    if (*status != 0) return;
    // Function 255 follows each record before the next one is sent, and twice after the inputs
    // record. The first status that is not 0 ends the sequence, so later records are not sent.
    send_card_function(255, status);
    if (*status != 0) return;
    build_setup_inputs_record(inputs);
    send_setup_record(inputs, status);
    if (*status != 0) return;
    send_card_function(255, status);
    if (*status == 0) send_card_function(255, status);
    if (*status != 0) return;
    send_pid_parameters(status);
    if (*status != 0) return;
    send_card_function(255, status);
    if (*status != 0) return;
    build_drive_record(drives);
    send_card_record(drives, status);
    if (*status != 0) return;
    send_card_function(255, status);
    if (*status != 0) return;
    send_card_record(limits, status);
}

void set_jog_panel_type() {
    int function;
    switch (console_info[control_info.console_index].type) {
    case 1:
        function = 22;
        break;
    case 2:
        function = 23;
        break;
    case 3:
        function = 24;
        break;
    case 4:
        function = 25;
        break;
    case 5:
        function = 38;
        break;
    case 7:
        function = 42;
        break;
    default:
        function = 39;
        break;
    }
    int status = 0;
    announce(function, &status);
    // The console option is announced only after the card has accepted the panel type, and one
    // message covers a failure of either step.
    if (status == 0) announce(control_info.console_option ? 12 : 11, &status);
    if (status != 0) card_show_message("@SET_JOG_ERROR", 3000);
}

void set_plc_type() {
    int status = 0;
    switch (control_info.plc_type) {
    case 0:
        return;
    case 1:
        announce(14, &status);
        if (status != 0) card_show_message("@SET_PLC_PRESENT_ERROR", 3000);
        return;
    case 2:
        announce(13, &status);
        if (status != 0) card_show_message("@SET_PLC_LITE_ERROR", 3000);
        return;
    case 3:
        announce(15, &status);
        if (status != 0) card_show_message("@SET_PLC_DUAL_ERROR", 3000);
        return;
    default: // refused by the configuration loader; nothing to announce
        return;
    }
}

// Only the axes named in mask get the 1 that marks their entry, followed by the level. Axis 2, for
// example, uses offsets 10 and 12. The mark is what tells releasing an axis at level 0 from
// leaving it alone.
int set_axes_power_level(int mask, int power_level) {
    assert((power_level == 1) || (power_level == 0));
    uint8_t r[CARD_COMMAND_SIZE] = {};
    r[0] = 11;
    r[1] = 11;
    for (int a = 0; a < AXES; ++a)
        if (mask & (1 << a)) {
            le::put_i16(r, 2 + 4 * a, 1);
            le::put_i16(r, 4 + 4 * a, int16_t(power_level));
        }
    int status = 0;
    send_card_record(r, &status);
    return status;
}

int release_axes(int mask) {
    return set_axes_power_level(mask, 0);
}
int engage_axes(int mask) {
    return set_axes_power_level(mask, 1);
}

/*
 * Lets a hand-turned encoder axis drive a motor axis by handing the PLC driver a table of pairs,
 * ratios and limits. Machine parameters become handwheel_pairs, the table is built from those
 * pairs and the panel's step factor, and the background task switches it on and off, rewrites it
 * when the step changes and reports limit stops read back from the driver. Code that moves axes
 * itself calls handwheels_off before the motion and handwheels_rearm after it; the shared
 * last_switch flag then lets the next background pass bring the wheels back.
 */
#include "zph10/operation/handwheels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_driver.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/units_counts.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/leadscrew_question.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/wcs_file.h"

handwheel_pair_t handwheel_pairs[5];
int handwheel_axis_group = 0;

namespace {

bool records_built = false;
bool any_pair = false;
bool wheels_on = false;
bool disabled = true;
// Switch state last acted on; the background task turns the wheels on or off only when the live
// switch differs from it.
bool last_switch = true;
// Set when the background task itself took the wheels off for the dual port flag, so that it
// rearms them only in that case.
bool suspended = false;
double last_step_factor = -1.0;
int32_t last_stop_count[HANDWHEEL_ENTRIES] = {};
bool task_running = false;

// Rounds half away from zero (a parameter far out of range reads as 0).
long round_away(double v) {
    // The test is negated so that NaN, which fails the comparison, also returns 0.
    if (!(std::fabs(v) < 1e15)) return 0;
    return long(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

void put_word(uint8_t* t, int entry, int w, int32_t v) {
    le::put_i32(t, (entry * HANDWHEEL_WORDS + w) * 4, v);
}
int32_t get_word(const uint8_t* t, int entry, int w) {
    return le::get_i32(t, (entry * HANDWHEEL_WORDS + w) * 4);
}

void write_off_table() {
    uint8_t t[HANDWHEEL_TABLE_SIZE] = {};
    for (int e = 0; e < HANDWHEEL_ENTRIES; ++e)
        put_word(t, e, 0, -1);
    plcdev_write_handwheels(t);
}

void write_table() {
    if (!records_built) map_handwheel_axes();
    const double f = handwheel_step_factor();
    // The card runs the destination axes without the two gains that would
    // fight the driver; the configuration keeps them.
    int16_t saved_kg[5], saved_ka[5];
    for (int a = 0; a < 5; ++a) {
        saved_kg[a] = PID_info[a].Kg;
        saved_ka[a] = PID_info[a].Ka;
    }
    uint8_t t[HANDWHEEL_TABLE_SIZE];
    handwheels_build_table(t, f);
    for (int e = 0; e < HANDWHEEL_ENTRIES; ++e) {
        // Word 12 of a fresh table is 0, so the remembered count restarts with it; a stale one
        // would be reported as a new stop.
        last_stop_count[e] = 0;
        const int s = get_word(t, e, 0) >= 0 ? get_word(t, e, 1) : -1;
        if (s >= 0 && s < 5) PID_info[s].Kg = PID_info[s].Ka = 0;
    }
    int status = 0;
    send_pid_parameters(&status);
    // Only the memory copy is restored here, which lets the resend in handwheels_off give the card
    // its normal gains back.
    for (int a = 0; a < 5; ++a) {
        PID_info[a].Kg = saved_kg[a];
        PID_info[a].Ka = saved_ka[a];
    }
    plcdev_write_handwheels(t);
}

void poll_limits() {
    const double f = handwheel_step_factor();
    if (f != last_step_factor) {
        // A new step means a new ratio. The off table ends the old pairing before the new one,
        // with fresh axis counts, is written.
        write_off_table();
        write_table();
        last_step_factor = f;
    }
    uint8_t t[HANDWHEEL_TABLE_SIZE];
    if (plcdev_read_handwheels(t) != 0) return;
    for (int e = 0; e < HANDWHEEL_ENTRIES; ++e) {
        if (get_word(t, e, 0) < 0) continue;
        const int32_t stops = get_word(t, e, 12);
        // Any change of the count gives one message, so several stops between two polls are
        // reported once.
        if (stops == last_stop_count[e]) continue;
        last_stop_count[e] = stops;
        const int dest = get_word(t, e, 1);
        if (dest < 0 || dest > 4) continue;
        const char letter[2] = {axis_letter(dest), 0};
        char text[120];
        std::snprintf(text, sizeof text,
                      get_translated_format("@SOFT_LIMIT_FMT", "%s soft limit reached"), letter);
        oper_op_window(11, text);
    }
}

} // namespace

// Five decimal digits of parameter 128 name the partners, counted from 1: the fourth decimal
// belongs to axis 0, the units digit to axis 4. With 0.0003 the scaled value is 3, so axis 0 gets
// partner 2 and axis 2 gets partner 0.
void map_handwheel_axes() {
    any_pair = false;
    long a = round_away(machine_param(128) * 10000);
    long b = round_away(machine_param(129) * 10000);
    // The tens digit lies above the five pairing digits. A 1 there, as in 10.0003, adds
    // handwheel_axis_group to the partner, so group 1 turns partner 2 into 3.
    const long g =
        std::fabs(machine_param(128)) < 1e15 ? long(std::trunc(0.1 * machine_param(128))) : 0;
    for (int i = 0; i < 5; ++i)
        handwheel_pairs[i] = {-1, 0, 0, axis_counts[i]};
    for (int i = 0; i < 5; ++i) {
        const int d = int(a % 10);
        a /= 10;
        if (d - 1 == i || d < 1) continue;
        int p = d - 1 > 4 ? -1 : d - 1;
        if (g == 1) p += handwheel_axis_group;
        // A shifted partner beyond the axes, or the axis itself, pairs nothing.
        if (p > 4 || p == i) p = -1;
        handwheel_pairs[i].partner = p;
        // The pair is recorded on both sides, so the 'M' axis finds its partner whichever of the
        // two axes had the digit.
        if (p >= 0) handwheel_pairs[p].partner = i;
    }
    for (int k = 0; k < 5; ++k) {
        const int e = int(b % 10);
        b /= 10;
        if (axis_info[k].label != 'M' || handwheel_pairs[k].partner < 0) continue;
        // Parameter 129 uses the same digit positions; a 0 hides the 'M' axis, which is enabled
        // either way.
        handwheel_pairs[k].hidden = e == 0;
        handwheel_pairs[k].enabled = 1;
        any_pair = true;
    }
    dro_update(2);
    records_built = true;
}

void handwheels_build_table(uint8_t t[HANDWHEEL_TABLE_SIZE], double f) {
    std::memset(t, 0, HANDWHEEL_TABLE_SIZE);
    for (int e = 0; e < HANDWHEEL_ENTRIES; ++e)
        put_word(t, e, 0, -1);
    int used = 0;
    for (int k = 0; k < 5 && used < HANDWHEEL_ENTRIES; ++k) {
        if (!handwheel_pairs[k].enabled) continue;
        const int s = handwheel_pairs[k].partner;
        if (s < 0 || s > 4) continue;
        const int e = used++;
        put_word(t, e, 0, k);
        put_word(t, e, 1, s);
        put_word(t, e, 6, axis_counts[k]);
        put_word(t, e, 7, axis_counts[s]);
        le::put_f32(t, (e * HANDWHEEL_WORDS + 8) * 4, 0.0f);
        put_word(t, e, 9, 4096);
        const axis_info_t& src = axis_info[k];
        if (src.pitch != 0 && src.encoder_counts != 0 && f != 0) {
            // A numerator beyond 32 bits keeps its ratio with fewer digits.
            double num = std::trunc(10000 * axis_info[s].counts_per_unit * src.pitch * f);
            double den = double(src.encoder_counts) * 10000;
            while (std::fabs(num) > 2147483647.0 && den >= 10) {
                num = std::trunc(num / 10);
                den = std::trunc(den / 10);
            }
            num = std::clamp(num, -2147483647.0, 2147483647.0);
            put_word(t, e, 2, int32_t(num));
            put_word(t, e, 3, int32_t(den));
        } else {
            // The ratio 0/1 gives no motion and keeps the denominator nonzero.
            put_word(t, e, 2, 0);
            put_word(t, e, 3, 1);
        }
        put_word(t, e, 5, 100);
        int32_t lower = 0, upper = 0;
        if (wcs_data.travel_limits_set[s]) {
            lower = units_to_counts(wcs_data.travel_limits[0][s], s, -1);
            upper = units_to_counts(wcs_data.travel_limits[1][s], s, 1);
            // Conversion can reverse the order of the limits; word 10 must hold the smaller count.
            if (upper < lower) std::swap(lower, upper);
        }
        put_word(t, e, 10, lower);
        put_word(t, e, 11, upper);
        put_word(t, e, 12, 0);
    }
}

// The low two panel bits select the multiplier of parameter 40: with 0.1 there, selection 1 gives
// 1.0. A result of 0 makes the table's ratio 0, so the wheels stay on without moving anything.
double handwheel_step_factor() {
    const int n = dual_port_ready() ? dual_read_jog_panel_state() & 3 : 0;
    double m = 0;
    switch (n) {
    case 0:
        m = 1;
        break;
    case 1:
        m = 10;
        break;
    case 2:
        m = (std::lround(machine_param(19)) & 2) ? machine_param(41) : 0;
        break;
    default:
        m = 0;
        break;
    }
    return machine_param(40) * m;
}

bool handwheel_switch_on() {
    if (!dual_port_ready()) return false;
    if (dual_read_jog_panel_state() & 0x80) return false;
    const int bit = machine_param(0) != 0 ? int(machine_param(0)) : 155;
    return plc_get_bit(bit) == 0;
}

void handwheels_off() {
    write_off_table();
    // The message and the gain resend belong to a real change from on to off; repeated calls only
    // write the off table again.
    if (wheels_on) {
        oper_op_window(11, tr("@HANDWHEELS_OFF"));
        int status = 0;
        send_pid_parameters(&status);
    }
    wheels_on = false;
}

// Stores the opposite of the live switch, so the next background pass sees a change and applies
// the switch position again.
void handwheels_rearm() {
    last_switch = !handwheel_switch_on();
}

void handwheels_on(int* status) {
    // A refused request leaves *status untouched. The background task has then still noted the
    // switch as handled, so a later handwheels_rearm is needed to try again.
    if (run_state.control_mode != 0 || !any_pair || disabled) return;
    *status = 0;
    oper_op_window(11, tr("@HANDWHEELS_ON"));
    wheels_on = true;
    write_table();
    last_step_factor = handwheel_step_factor();
}

void handwheels_disable() {
    disabled = true;
    handwheels_off();
}

void handwheels_enable() {
    disabled = false;
    handwheels_rearm();
}

void handwheels_off_at_exit() {
    write_off_table();
    wheels_on = false;
}

void cycle_handwheel_axes() {
    // The wheels go off before the pairs change, since the running table still names the old
    // partners.
    handwheels_off();
    handwheel_axis_group = (handwheel_axis_group + 1) % 3;
    map_handwheel_axes();
    handwheels_enable();
}

bool handwheels_are_on() {
    return wheels_on;
}

void jog_background_task() {
    jog_request_kick();
    // Keeps a call made from within the task, for example by the key poll, from running the switch
    // logic twice.
    if (task_running) return;
    task_running = true;
    if (installed_operation_ports().aux_keys_poll) installed_operation_ports().aux_keys_poll();
    const bool s = handwheel_switch_on();
    if (s != last_switch) {
        if (s) {
            int status = 0;
            handwheels_on(&status);
        } else {
            handwheels_off();
        }
        last_switch = s;
    }
    if (dual_port_ready() && dual_flag_1007_set()) {
        // While the flag is set the wheels are kept off, even if the switch has just turned them
        // on above; once it clears, the rearm restores them on the next pass.
        if (wheels_on) {
            handwheels_off();
            suspended = true;
        }
    } else if (suspended) {
        handwheels_rearm();
        suspended = false;
    }
    if (wheels_on && !suspended) {
        poll_limits();
        if (jog_card_status != 0 && jog_card_status != STATUS_RING_FULL &&
            jog_card_status != STATUS_FINISHED) {
            int status = 0;
            send_card_function(31, &status);
        }
    }
    task_running = false;
}

void operation_setup_ports(setup_ports& ports) {
    // Reads the pair record at each call, so a remapped axis group shows at once.
    ports.axis_handwheel_hidden = [](int axis) { return int(handwheel_pairs[axis].hidden); };
}

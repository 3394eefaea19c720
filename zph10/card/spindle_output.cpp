/*
 * Turns the executive's spindle state into a motor speed and sends it to a serial drive, to the
 * card's analog output, or to both. init_spindle_control picks the mode and must succeed in
 * opening the port before any text goes to the drive; shutdown_spindle_control stops the output
 * and allows a new start. In between, each background pass reads the state, computes the speed and
 * sends it when speed, running or direction differs from the values remembered from the last send.
 * Those remembered values and the drive's enable flag are shared by start, passes and stop.
 */
#include "zph10/card/spindle_output.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/hw/serial_port.h"
#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

int spindle_control_initialized = 0;
int using_comm_port = 0;
long pc_spindle_output = 0;

namespace {

// A drive that stops taking bytes must not hold the control up.
constexpr int SERIAL_WRITE_TIMEOUT_MS = 1000;

double g_ratio[4] = {1.0, 1.0, 1.0, 1.0};
double g_gear_factor = 1.0;
int g_port = -1;
// What was sent last: speed (rpm), running and direction; the drive's enable.
double g_last_speed = -1.0;
// -1 equals neither 0 nor 1, so the first pass after a start finds a difference and sends.
int g_last_running = -1;
int g_last_reversed = -1;
int g_drive_enabled = 0;
bool g_updating = false;

// Without a port to read from, the defaults stand and the spindle is off. The gear range is forced
// into 0..3 because it indexes g_ratio.
spindle_exec_state_t read_state() {
    spindle_exec_state_t s;
    if (installed_card_ports().spindle_read_state) installed_card_ports().spindle_read_state(&s);
    if (s.gear_range < 0 || s.gear_range > 3) s.gear_range = 0;
    return s;
}

// Sets speed zero in the wanted direction before the enable, so the drive does not start on an
// older speed.
void send_enable(int reversed) {
    spindle_serial_send(reversed ? "V-0\rE\r" : "V0\rE\r");
    g_drive_enabled = 1;
}

// The card's analog output: 0..4095 over the speed range.
void card_output(double speed) {
    if (!dual_port_ready()) return;
    const double low = control_info.spindle_min_high;
    const double span = control_info.spindle_max_high - low;
    long value = 0;
    if (speed != 0.0 && span > 0.0) {
        // With a range of 0 to 6000, a speed of 3000 gives 2047.5, rounded to 2048. Speeds outside
        // the range end at 0 or 4095.
        const double v = std::round((std::fabs(speed) - low) / span * 4095.0);
        value = v < 0.0 ? 0 : v > 4095.0 ? 4095 : static_cast<long>(v);
    }
    if (wait_card_function_done(100) == 0) {
        // The argument has to be in place before function 34 is posted, and the wait above keeps
        // it from changing under an earlier function.
        dual_set_command_argument(static_cast<int>(value));
        int status = 0;
        send_card_function(34, &status);
    } else {
        // The mailbox is busy: the next pass sends again.
        g_last_speed -= 1.0;
    }
}

} // namespace

unsigned baud_code(int baud) {
    return hw::serial_speed_code(baud);
}

int sio_open(int port, int baud) {
    assert(port == 0 || port == 1);
    // One port at a time: opening again first closes the port held.
    if (g_port >= 0) sio_close();
    g_port = hw::serial_open(port, baud);
    return g_port >= 0 ? 0 : -1;
}

int sio_write(const char* data, int length) {
    assert(g_port >= 0);
    if (!data || length < 0) return -1;
    return hw::serial_write_all(g_port, data, static_cast<size_t>(length), SERIAL_WRITE_TIMEOUT_MS);
}

void sio_close() {
    hw::serial_close(g_port);
    g_port = -1;
}

void spindle_serial_send(const char* text) {
    // Both flags must be set before the first text, which is why the start sets them ahead of its
    // own sends. A failed write is logged and not returned, so callers carry on.
    assert(spindle_control_initialized && using_comm_port);
    if (sio_write(text, static_cast<int>(std::strlen(text))) != 0) {
        char line[120];
        std::snprintf(line, sizeof line, "Spindle drive: write to %s failed",
                      hw::serial_device_path(g_port < 0 ? 0 : g_port).c_str());
        log_message(line, 2, nullptr);
    }
}

// One command with a number to the drive. Every speed the setup accepts
// fits the buffer with room to spare (24,000 rpm times 5 reversed is
// "V-120000\r"); a text that does not fit is not sent cut short.
static void send_number(const char* format, double value) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, format, value);
    if (n > 0 && n < static_cast<int>(sizeof text)) spindle_serial_send(text);
}

// Any rounded value other than 0 counts, -1 included.
bool PC_calculating_spindle_output() {
    return std::lround(machine_param(31)) != 0;
}

double pc_spindle_output_value() {
    return static_cast<double>(pc_spindle_output);
}

double spindle_range_ratio(int range) {
    return range >= 0 && range < 4 ? g_ratio[range] : 1.0;
}

// The limits are scaled by parameter 33 just as the speeds of each pass are, so the drive compares
// like with like: 24000 with a factor of 5 is sent as 120000.
void spindle_serial_send_params() {
    if (!using_comm_port || !spindle_control_initialized) return;
    send_number("P2002 %.0f\r", control_info.spindle_min_high * machine_param(33));
    send_number("P2003 %.0f\r", control_info.spindle_max_high * machine_param(33));
}

void init_spindle_control(int* status) {
    if (status) *status = 0;
    // A second call changes nothing: new ratios or a new mode need a shutdown first.
    if (spindle_control_initialized) return;
    g_ratio[0] = 1.0;
    // The parameters are not in range order: range 1 takes 67, range 2 takes 65 and range 3 takes
    // 66.
    g_ratio[1] = machine_param(67);
    g_ratio[2] = machine_param(65);
    g_ratio[3] = machine_param(66);
    if (installed_card_ports().spindle_set_current_speed)
        installed_card_ports().spindle_set_current_speed(3.0);
    g_last_speed = -1.0;
    g_last_running = g_last_reversed = -1;
    g_drive_enabled = 0;
    const int mode = parm_int(machine_param(31));
    switch (mode) {
    // Returns with spindle_control_initialized still 0, so another call posts function 32 again
    // and a shutdown sends nothing.
    case 0:
        send_card_function(32, status);
        return;
    case 1:
    case 2: {
        card_show_message("@INIT_SPIN_MESSAGE", 0);
        const int baud = parm_int(machine_param(32));
        if (sio_open(mode - 1, baud) == 0) {
            spindle_control_initialized = 1;
            using_comm_port = 1;
            spindle_serial_send(read_state().reversed ? "\r\rV-0\rE\r" : "\r\rV0\rE\r");
            // The text above has enabled the drive. If the spindle is off, the first pass sees
            // this flag and sends the disable.
            g_drive_enabled = 1;
            spindle_serial_send("ECHO_OFF\r");
        } else {
            // Without the port the control runs without the serial drive; the
            // operator is told which port is missing.
            char text[200];
            std::snprintf(text, sizeof text,
                          get_translated_format("@SPINDLE_PORT_OPEN_ERR_FMT",
                                                "Spindle drive port %s cannot be opened"),
                          hw::serial_device_path(mode - 1).c_str());
            log_message(text, 1, nullptr);
            card_show_message("", -1);
            card_show_message(text, 3000);
        }
        g_gear_factor = 1.0;
        break;
    }
    case -1:
        send_card_function(33, status);
        g_gear_factor = 1.0;
        break;
    default:
        assert(!"spindle_serial_port_parm_value == -1");
        return;
    }
    card_show_message("", -1);
    // Also reached when the port did not open: using_comm_port is 0 then, so the call below sends
    // nothing and the passes skip the serial part.
    spindle_control_initialized = 1;
    spindle_serial_send_params();
}

void shutdown_spindle_control() {
    if (spindle_control_initialized) {
        if (using_comm_port) {
            // Speed zero goes out before the disable, with the sign of the last direction, and the
            // port is closed after that.
            spindle_serial_send(g_last_reversed == 1 ? "V-0\rD\r\r" : "V0\rD\r\r");
            sio_close();
            using_comm_port = 0;
        } else if (dual_port_ready() && wait_card_function_done(100) == 0) {
            dual_set_command_argument(0);
            int status = 0;
            send_card_function(34, &status);
        }
    }
    pc_spindle_output = 0;
    spindle_control_initialized = 0;
    g_drive_enabled = 0;
}

void update_pc_spindle_output(int* status) {
    if (status) *status = 0;
    assert(doing_background_tasks);
    // A call made while a pass is still running returns with status 0, so two passes never mix
    // their sends.
    if (g_updating) return;
    g_updating = true;
    const spindle_exec_state_t s = read_state();
    const double low = control_info.spindle_min_high;
    const double high = control_info.spindle_max_high;
    const double ratio = g_ratio[s.gear_range];
    double speed = 0.0;
    if (s.on) {
        double override = s.override_enabled ? s.override_percent * 0.01 : 1.0;
        if (override < 0.02) override = 0.02;
        if (s.speed_mode) {
            g_gear_factor = s.gear_factor < 0.0 ? 0.0 : s.gear_factor > 1.0 ? 1.0 : s.gear_factor;
            // A gear range without a ratio asks for no speed of its own.
            speed = ratio != 0.0 ? s.programmed_speed * g_gear_factor / ratio : 0.0;
            // The override scales the part above the low limit: with low 1000 and speed 5000, 50
            // percent gives 3000, not 2500.
            speed = (speed - low) * override + low;
        } else {
            // Without a programmed speed the middle of the range is used: 0 to 6000 at 100 percent
            // gives 3000.
            speed = (high - low) * override * 0.5 + low;
        }
        if (speed < low) speed = low;
        if (speed > high) speed = high;
        // Back from motor to spindle speed: S1000 at ratio 0.5 asks the motor for 2000, and 1000
        // is kept here.
        pc_spindle_output = std::lround(speed * ratio);
    } else {
        pc_spindle_output = 0;
    }
    if (speed != g_last_speed || s.on != g_last_running || s.reversed != g_last_reversed) {
        // Stored before parameter 33 is applied, so the next comparison is in the same units, and
        // before card_output, which alters g_last_speed to force a resend when the mailbox is
        // busy.
        g_last_speed = speed;
        g_last_running = s.on;
        g_last_reversed = s.reversed;
        speed *= machine_param(33);
        if (using_comm_port && spindle_control_initialized) {
            if (speed == 0.0) {
                if (g_drive_enabled && !s.on) {
                    spindle_serial_send("D\r");
                    g_drive_enabled = 0;
                } else if (!g_drive_enabled && s.on) {
                    send_enable(s.reversed);
                }
            } else if (!g_drive_enabled) {
                send_enable(s.reversed);
            }
            // A reversed zero is -0.0, which prints as "V-0", the same text the enable uses for
            // that direction.
            send_number("V%.0f\r", s.reversed ? -speed : speed);
        }
        card_output(speed);
    }
    g_updating = false;
}

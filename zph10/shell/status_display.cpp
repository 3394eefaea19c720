/*
 * Turns the state of the motion card and the PLC into the screen's displays, status lines and
 * operator prompt. status_display is the periodic entry: action 2 must come first and forgets the
 * remembered card codes, action 4 follows; it repaints the displays when 54 ms have passed and
 * looks for messages on every call. Messages are posted on change, by comparison with the last
 * codes, bits and flags kept in file-level state. The status window works the same way, field by
 * field, through the copies in sw. Spindle and feed measurements average small rings of samples.
 */
#include "zph10/shell/status_display.h"

#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/digitize/radial_setup.h"
#include "zph10/base/messages.h"
#include "zph10/base/plc_messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_driver.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/sysvars.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/screen/drawing.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_menu.h"
#include "zph10/screen/message_window.h"
#include "zph10/shell/op_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int stall_detection_enabled = 1;
double percent_complete = 0.0;
int32_t run_start_ms = 0;

namespace {
// Status texts stay below this length (cut, not asserted: translations and
// PLC texts may be longer).
constexpr size_t STATUS_TEXT_MAX = 40;

// Motion state byte (run state) beyond its low two bits (0 at rest,
// 1 moving, 2 jogging, 3 paused).
constexpr int MS_SMALL_VECTOR = 0x04;
constexpr int MS_BRAKING_RESISTOR = 0x08;
constexpr int MS_BRAKE = 0x20;
constexpr int MS_MOTION_FAULT = 0x40;
// All bits are set in this value, so motion_lines tests it before any single flag.
constexpr int MS_CPU_OFFLINE = 255;
// Console flags (byte 977): feed not held.
constexpr int CONSOLE_FEED_RELEASED = 0x10;
// Card drive-power bit of the servo flags (byte 899).
constexpr int SERVO_FLAGS_DRIVE_POWER = 0x80;

// bit is a mask, not a bit number, and a mask with several bits asks for any of them: parm_bit(78,
// 6) is true for 2, 4 or 6.
bool parm_bit(int n, int bit) {
    return (parm_int(machine_param(n)) & bit) != 0;
}

// Returns at most n - 1 characters, 39 for n = 40, so the result with its closing zero fits a
// buffer of size n.
std::string cut(const std::string& s, size_t n) {
    return s.size() < n ? s : s.substr(0, n - 1);
}

// Without the card's window every offset reads 0. A flag that is active when 0 then looks active:
// feed_held returns true.
int card_byte(int offset) {
    return dual_port_ready() ? dual_read_byte(offset) : 0;
}
// PLC bits 1..240; anything else reads 0.
int plc_bit(int bit) {
    return bit > 0 && bit <= 240 && dual_port_ready() ? plc_get_bit(bit) : 0;
}
int xplc_bit(int kind, int index) {
    return zplc_active ? zplc_get_bit(kind, index) : 0;
}
bool feed_held() {
    return (card_byte(DP_CONSOLE_FLAGS) & CONSOLE_FEED_RELEASED) == 0;
}
bool job_runs() {
    return run_state.control_mode == 1;
}
bool digitizing() {
    return run_state.control_mode == 6 || run_state.control_mode == 8;
}
int spindle_state() {
    return current_state_ipmodal ? current_state_ipmodal->spindle_mode : 0;
}
bool spindle_on() {
    return spindle_state() == 3 || spindle_state() == 4;
}
// The card's 16-bit time stamp as the current state last read it from the
// window, beside the encoder counts.
uint16_t card_time_stamp() {
    return current_state_info ? static_cast<uint16_t>(current_state_info->tick_counter) : 0;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
// A translated format with one argument (translations are data, so the
// format is not checked at compile time).
// `builtin` is the program's own format, with the one conversion arg fills.
template <typename T> std::string tformat(const char* key, const char* builtin, T arg) {
    char buf[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(buf, sizeof buf, get_translated_format(key, builtin), arg);
#pragma GCC diagnostic pop
    return buf;
}

std::string axis_text(int axis) {
    // An axis outside 0 to 4 is shown with the letter of axis 0 rather than passed on.
    const char letter[2] = {axis_letter(axis >= 0 && axis < 5 ? axis : 0), 0};
    return letter;
}

// ---- message state ----
bool reset_was_received = false;
uint32_t last_refresh = 0;
// The displays follow the card at most this often.
constexpr uint32_t DISPLAY_PERIOD_MS = 54;
// -1 before the first look; online_messages then compares with 0, so the devices already on line
// are announced once.
int last_online = -1;
int last_code = -1, last_detail = -1, last_activity = -1;
int last_stop_code = -1;
// 1 after the input was seen tripped, 0 after the release was posted. Starting at -1 lets the
// first refresh announce a released E-stop that was never seen tripped.
int estop_seen = -1;        // -1 none recorded yet
bool first_refresh = false; // the first refresh after a full redraw is due
long last_plc_code = 0;
// Held from plc_code_messages until fault_text uses it under stop code 6 and sets it back to 0.
int last_fault_code = 0;
uint8_t last_message_bytes[4] = {};
int braking_count = 0;
int limit_watched = 0; // the PLC input of a tripped limit, 0 none

// ---- measurement state ----
int32_t spindle_last_count = 0;
uint16_t spindle_last_stamp = 0;
bool spindle_primed = false;
long spindle_samples[7] = {};
int spindle_ring = 0;
double feed_last_pos[5] = {};
uint16_t feed_last_stamp = 0;
bool feed_primed = false;
double feed_samples[3] = {};
int feed_ring = 0;

void post_status(const std::string& text, int action = 11) {
    if (!text.empty()) op_window(action, cut(text, STATUS_TEXT_MAX).c_str());
}

std::string plc_text(long number) {
    // Line ends are stripped because each text becomes a status line; a number without a text is
    // still reported, with the number in brackets.
    if (const char* text = plc_msg_lookup(number)) {
        std::string t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
            t.pop_back();
        return t;
    }
    return format("%s (%ld)", tr("UNDEFINED PLC MESSAGE"), number);
}

// The extended PLC's message code: kind 2 posts its text, kind 1 is a fault
// that stop code 6 shows.
void plc_code_messages(int32_t code) {
    // The code is read on each call, so an unchanged one is ignored. It is posted again once
    // another value, such as 0, has come between.
    if (code == last_plc_code) return;
    last_plc_code = code;
    if (plc_msg_kind(code) == 2) post_status(plc_text(plc_msg_number(code)));
    if (plc_msg_kind(code) == 1) last_fault_code = code;
}

// Memory bits 201..232 (I/O bytes 25..28) that carry a message: each newly
// set one posts its message.
void plc_bit_messages() {
    if (!plc_message_bits || !dual_port_ready()) return;
    for (int i = 0; i < 4; ++i) {
        const int now = dual_read_io_byte(25 + i);
        // Only bits that went from 0 to 1 count. With 0x01 before and 0x05 now in byte 26, risen
        // is 0x04, n is 8 + 2 = 10 and the text of bit 211 is posted.
        const int risen = now & ~last_message_bytes[i];
        last_message_bytes[i] = static_cast<uint8_t>(now);
        for (int b = 0; b < 8; ++b) {
            const int n = 8 * i + b;
            if (!(risen & (1 << b)) || !(plc_message_bits & (1u << n))) continue;
            if (const char* text = plc_bit_message(201 + n)) post_status(text);
        }
    }
}

void online_messages() {
    static const char* const names[7] = {"@PLC_NAME",     "@JOG_PANEL_NAME", "@FEEDRATE_NAME",
                                         "@SPINDLE_NAME", "@MPG_NAME",       "@KRN4_PIC_NAME",
                                         "@EXT_PLC_NAME"};
    const int now = card_byte(DP_ONLINE_FLAGS) & 0x7F;
    if (last_online < 0) last_online = 0;
    for (int bit = 0; bit < 7; ++bit) {
        const int was = (last_online >> bit) & 1, is = (now >> bit) & 1;
        if (was == is) continue;
        if (is) {
            // The first device coming on line is news only for PLC types 1 and 3; its loss is
            // reported for any type.
            if (bit == 0 && !(control_info.plc_type == 1 || control_info.plc_type == 3)) continue;
            post_status(std::string(tr(names[bit])) + " " + tr("@ONLINE_MESSAGE"));
        } else {
            post_status(std::string(tr(names[bit])) + " " + tr("@OFFLINE_MESSAGE"));
            if (bit >= 1 && bit <= 3) post_status(tr("@CHECK_JOG_CABLE_MESSAGE"));
            if (bit == 4) post_status(tr("@CHECK_MPG_CABLE_MESSAGE"));
            if (bit == 6) post_status(tr("@CHECK_SERIAL_CABLE_MESSAGE"));
        }
    }
    last_online = now;
}

// A PLC fault under stop code 6: the first fault bit set, else a new
// extended-PLC fault code (logged with the I/O image), else the E-stop.
std::string fault_text(bool estop) {
    // The order is the priority: of several faults present together one text is returned, and the
    // bit that gave it is kept to look up a configured message.
    int bit = 0;
    std::string text;
    if (plc_bit(96)) {
        bit = 96;
        text = tr("@PLC_FAULT_MESSAGE");
    } else if (plc_bit(145)) {
        bit = 145;
        text = tr("@SPINDLE_FAULT_MESSAGE");
    } else if (plc_bit(144)) {
        bit = 144;
        text = tr(card_byte(DP_SERVO_FLAGS) & SERVO_FLAGS_DRIVE_POWER
                      ? "@SERVO_DRIVE_SHUTDOWN_MESSAGE"
                      : "@SERVO_POWER_REMOVED_MESSAGE");
    } else if (plc_bit(143)) {
        bit = 143;
        text = tr("@LUBE_LOW_MESSAGE");
    } else if (last_fault_code != 0) {
        text = plc_text(plc_msg_number(last_fault_code));
        // Taken once: the next call no longer finds the code and falls through to the E-stop. The
        // log line adds the first 30 I/O bytes in hex as they stand at this moment.
        last_fault_code = 0;
        std::string bytes;
        for (int i = 0; i < 30 && dual_port_ready(); ++i)
            bytes += format("%02X ", dual_read_io_byte(i));
        log_message((text + " " + bytes).c_str(), 1, nullptr);
    } else if (estop) {
        // Parameter 0 names the E-stop bit, 155 when it is 0; status_display uses the same rule.
        bit = machine_param(0) != 0 ? parm_int(machine_param(0)) : 155;
        text = tr("@E_STOP_DET_MESSAGE");
    }
    // A message configured for the bit replaces the built-in text. The extended PLC's code leaves
    // bit at 0 and so keeps its own.
    if (bit > 0 && bit <= 240)
        if (const char* m = plc_bit_message(bit)) text = m;
    return text;
}

// Waiting for a PLC bit or operation (stop code 8); bit 156 stands for a
// PLC operation, named by the M code that started it.
std::string wait_text(int bit, int m_code) {
    // A configured message comes first, then the bits with a fixed meaning, and the numbered
    // ranges last, because 32, 75 and 156 lie inside those ranges. Ranges are renumbered from 1:
    // bit 100 is output 20, bit 200 is memory bit 40.
    std::string text;
    if (bit > 0 && bit <= 240 && plc_bit_message(bit))
        text = plc_bit_message(bit);
    else if (bit == 32)
        text = tr("@WAIT_AUTO_CHANGE_MESSAGE");
    else if (bit == 75)
        text = tformat("@WAIT_START_FMT", "Waiting: %s", start_prompt_text());
    else if (bit == 156 && m_code >= 3 && m_code <= 5)
        text = tr("@WAIT_SPIN_AUTO_MESSAGE");
    else if (bit == 156 && m_code >= 7 && m_code <= 9)
        text = tr("@WAIT_COOLANT_AUTO_MESSAGE");
    else if (bit == 156)
        text = tr("@WAIT_PLC_OP_MESSAGE");
    else if (bit >= 1 && bit <= 80)
        text = tformat("@WAIT_INPUT_FMT", "Waiting for input %d", bit);
    else if (bit >= 81 && bit <= 160)
        text = tformat("@WAIT_OUTPUT_FMT", "Waiting for output %d", bit - 80);
    else if (bit >= 161 && bit <= 240)
        text = tformat("@WAIT_MEMORY_FMT", "Waiting for memory bit %d", bit - 160);
    else
        text = tformat("@WAIT_IO_FMT", "Waiting for PLC bit %d", bit);
    if (m_code > 0) text += format(" (M%d)", m_code);
    return text;
}

// What one state contributes: line goes to the status lines through action, state to the current
// message. With state_set false card_messages may fill in a job prompt; an empty state with it
// true keeps the prompt away.
struct lines_t {
    std::string line;
    std::string state;
    bool state_set = false;
    int action = 11;
};

// The line of the motion state, or false when it gives none.
bool motion_lines(int motion, int detail, lines_t* out) {
    if (motion == MS_CPU_OFFLINE) {
        out->line = tr("@CPU_OFFLINE_MESSAGE");
        return true;
    }
    if (motion & MS_BRAKING_RESISTOR) {
        // Counts calls with the flag set, not time. With parameter 80 at 100 a message goes out on
        // the 100th and the count starts again; at 0 or less none goes out. There is no return
        // here, as the other flags may still give a line.
        if (++braking_count >= machine_param(80) && machine_param(80) > 0) {
            post_status(
                tformat("@BRAKING_RESISTER_MESSAGE", "Braking resistor active (%d)", braking_count),
                17);
            braking_count = 0;
        }
    }
    // From here the first match wins: fault, brake, small vector, then the plain motion in the low
    // two bits.
    if (motion & MS_MOTION_FAULT) {
        out->line = tformat("@MOTION_FAULT_FMT", "Motion fault %d", detail);
        out->state = tr("@POWER_DOWN_MESSAGE");
        out->state_set = true;
        return true;
    }
    const int low = motion & 3;
    if (motion & MS_BRAKE) {
        out->line = low == 3   ? "451 Current braking while paused"
                    : low != 0 ? "451 Current brake applied (moving)"
                               : "451 Current brake applied (stopping)";
        out->line = tr(out->line.c_str());
        out->action = 17;
        return true;
    }
    if (motion & MS_SMALL_VECTOR) {
        out->line = tr("@SMALL_VECTOR_MESSAGE");
        return true;
    }
    switch (low) {
    case 1:
        out->line = tr("@MOVING_MESSAGE");
        return true;
    case 2: {
        // Parameter 11 is the probe's input; 0 or less means none, and the plain jogging text is
        // used.
        const int probe = parm_int(machine_param(11));
        out->line =
            tr(probe > 0 && plc_bit(probe) ? "@JOGGING_PROBE_DETECT_MESSAGE" : "@JOGGING_MESSAGE");
        return true;
    }
    case 3:
        out->line = tr("@PAUSED_MESSAGE");
        out->state = tr("@RELEASE_PAUSE_MESSAGE");
        out->state_set = true;
        return true;
    }
    // None of the states above applies, so the stop code decides.
    return false;
}

void stop_code_lines(int code, int detail, bool estop, lines_t* out) {
    const bool mdi = run_state.control_mode == 2;
    std::string& line = out->line;
    auto set_state = [out](const std::string& s) {
        out->state = s;
        out->state_set = true;
    };
    switch (code) {
    case 0:
        line = tr(mdi ? "@MDI_MESSAGE" : "@PROCESSING_MESSAGE");
        // Here the detail is the axis number plus 1, with 0 for no axis: 2 gives the letter of
        // axis 1. Code 15 passes the axis number itself.
        if (detail)
            line = tformat("@INDEX_PULSE_TOO_CLOSE_TO_LIMIT_FMT",
                           "%s index pulse too close to limit", axis_text(detail - 1).c_str());
        set_state(mdi ? tr("@ESC_CANCEL_MESSAGE") : cancel_prompt_text());
        break;
    case 1:
    case 3:
        line = tr(mdi ? "@MDI_MESSAGE" : "@STOPPED_MESSAGE");
        // Outside MDI the state stays unset, so card_messages chooses it: a job start prompt when
        // the control mode is 0, else an empty text.
        if (mdi) set_state(tr("@ESC_CANCEL_MESSAGE"));
        break;
    case 2: {
        // The detail is the limit input; its axis is the one whose home switch
        // inputs name it.
        int axis = 0;
        // No early exit: if two axes name the same input the last one is reported, and axis 0 if
        // none does.
        for (int a = 0; a < 5; ++a)
            if (axis_info[a].minus_limit_input == detail || axis_info[a].plus_limit_input == detail)
                axis = a;
        const char* m = detail > 0 && detail <= 240 ? plc_bit_message(detail) : nullptr;
        line = m ? std::string(m)
                 : tformat("@LIMIT_TRIPPED_FMT", "%s limit tripped", axis_text(axis).c_str());
        break;
    }
    case 4:
        line = tr("@TIMER_EXPIRED_MESSAGE");
        break;
    case 6:
        line = fault_text(estop);
        break;
    // Gives no line, and post_status drops empty texts, so only the prompt can change.
    case 7:
        break;
    case 8:
        line = wait_text(detail, card_byte(DP_ACTIVE_M_CODE));
        set_state(cancel_prompt_text());
        break;
    case 9:
        if (detail == 6) {
            const int tool = current_state_ipmodal ? current_state_ipmodal->tool_number : 0;
            line = tr("@TOOL_CHANGE_MESSAGE");
            // The tool number indexes the library, so it is checked against 1 to TOOL_COUNT - 1
            // first; otherwise the line ends after the general text.
            if (tool > 0 && tool < TOOL_COUNT) {
                line += format("T%d  ", tool);
                if (tool_library) line += tool_library->tools[tool].description;
            }
            set_state(tformat("@INSERT_TOOL_FMT", "Insert tool, %s", start_prompt_text()));
        } else {
            const char* m = plc_bit_message(75);
            line =
                m ? std::string(m) : tformat("@WAIT_START_FMT", "Waiting: %s", start_prompt_text());
            set_state(start_prompt_text());
        }
        break;
    case 10:
        line =
            std::string(tr("@WAIT_DWELL_MESSAGE")) + format(" (M%d)", card_byte(DP_ACTIVE_M_CODE));
        set_state(cancel_prompt_text());
        break;
    case 11:
    case 12:
    case 13:
        // Empty but set: the current message is blanked and no start prompt appears.
        set_state("");
        break;
    case 15:
        line = tformat("@SOFT_LIMIT_FMT", "%s soft limit reached", axis_text(detail).c_str());
        break;
    case 16:
        line = tr("@JOG_FAULT_MESSAGE");
        break;
    case 254:
        line = tr("@CPU_TIMEOUT_MESSAGE");
        set_state(tr("@POWER_DOWN_MESSAGE"));
        break;
    default:
        // Code 17 shows just the power-down prompt and adds no status line.
        if (code != 17) line = tformat("@CPU_FAULT_FMT", "Motion card fault %d", code);
        set_state(tr("@POWER_DOWN_MESSAGE"));
        break;
    }
}

void card_messages(int motion, int code, int detail, bool estop) {
    lines_t out;
    // The stop code is turned into a line only when the motion state gave none, so a waiting PLC
    // fault code is also taken by fault_text only then.
    const bool from_motion = motion_lines(motion, detail, &out);
    if (!from_motion) stop_code_lines(code, detail, estop, &out);
    // A tripped limit is watched from the line that reported it until its
    // input clears, whether or not the card still reports the stop.
    if (limit_watched && !plc_bit(limit_watched)) {
        post_status(tr("@LIMIT_CLEARED_MESSAGE"));
        limit_watched = 0;
    }
    // 1000 keeps motion states clear of the stop codes, which are one byte: moving gives 1001,
    // stop code 1 gives 1. A line is posted when this key, the detail or the control mode changes,
    // so a steady state is reported once.
    const int key = from_motion ? 1000 + motion : code;
    if (key != last_code || detail != last_detail || run_state.control_mode != last_activity) {
        post_status(out.line, out.action);
        if (!from_motion && code == 2) limit_watched = detail;
        last_code = key;
        last_detail = detail;
        last_activity = run_state.control_mode;
    }
    // The E-stop release is posted once when the stop code leaves 6 (but for
    // 7), or on the first refresh after a full redraw.
    const bool release_due = first_refresh || (last_stop_code == 6 && code != 6 && code != 7);
    first_refresh = false;
    last_stop_code = code;
    if (estop) estop_seen = 1;
    // After the release is posted estop_seen is 0, so later redraws stay quiet until the input has
    // been seen tripped again.
    if (release_due && !estop && estop_seen != 0) {
        post_status(tr("@E_STOP_REL_MESSAGE"));
        estop_seen = 0;
    }
    std::string state = out.state;
    // While the brake flag is set no start prompt is offered, even with no mode active.
    if (!out.state_set && !(motion & MS_BRAKE)) {
        assert(idle_job_prompt >= 0 && idle_job_prompt <= 3);
        state = run_state.control_mode ? "" : job_start_prompt(idle_job_prompt);
    }
    op_window(12, cut(state, OP_LINE_SIZE).c_str());
}
} // namespace

bool spindle_speed_sample(int32_t count_change, uint16_t last_stamp, uint16_t stamp,
                          double counts_per_rev, long* rpm) {
    // The card's time stamp is 16 bits: take the change modulo 2^16.
    const uint16_t dt = static_cast<uint16_t>(stamp - last_stamp);
    // Refuses rather than divides by 0, leaving *rpm alone. Stamps 65530 and 10 give a dt of 16.
    // 4000 counts in a dt of 400 at 8000 counts per turn give 10 * 240000 / 8000 = 300; the sign
    // is dropped and fractions round up.
    if (dt == 0 || counts_per_rev == 0 || !std::isfinite(counts_per_rev)) return false;
    *rpm = parm_int(std::ceil(std::fabs(count_change / double(dt) * 240000.0 / counts_per_rev)));
    return true;
}

bool feedrate_sample(const double* unit_changes, int axes, uint16_t last_stamp, uint16_t stamp,
                     double* per_minute) {
    const uint16_t dt = static_cast<uint16_t>(stamp - last_stamp);
    if (dt == 0) return false;
    // The axes are combined into one path length: changes of 3 and 4 in a dt of 4000 give 5 / 4000
    // * 240000 = 300 per minute, whatever the direction.
    double sum = 0;
    for (int i = 0; i < axes; ++i)
        sum += unit_changes[i] * unit_changes[i];
    *per_minute = std::sqrt(sum) / dt * 240000.0;
    return true;
}

long statwin_measure_spindle_speed(int action) {
    // Parameter 35 selects the axis whose counts give the spindle speed: 0 to 4 are measured, 5
    // just returns the stored average, 6 and 7 clear it.
    const int axis = parm_int(machine_param(35)) & 7;
    if (action == 2 || axis >= 6) {
        for (long& s : spindle_samples)
            s = 0;
        spindle_primed = false;
        set_measured_spindle_speed(0);
        return 0;
    }
    if (axis < 5 && dual_port_ready()) {
        const int32_t count = dual_read_axis_counts(axis);
        const uint16_t stamp = card_time_stamp();
        long rpm = 0;
        // The first call after a clear has nothing to compare with and only stores the starting
        // point.
        if (spindle_primed && spindle_speed_sample(count - spindle_last_count, spindle_last_stamp,
                                                   stamp, machine_param(34), &rpm)) {
            spindle_samples[spindle_ring] = rpm;
            spindle_ring = (spindle_ring + 1) % 7;
        }
        // The starting point moves only when the stamp has. If counts were taken over under the
        // same stamp, their motion would be missing from the next sample.
        if (!spindle_primed || stamp != spindle_last_stamp) {
            spindle_last_count = count;
            spindle_last_stamp = stamp;
        }
        spindle_primed = true;
    }
    long sum = 0;
    for (long s : spindle_samples)
        sum += s;
    set_measured_spindle_speed(static_cast<double>(sum / 7)); // system variable #25009
    return sum / 7;
}

double statwin_measure_feedrate(int action) {
    // 2 clears, 4 takes a sample, 5 only returns the average of what is there.
    assert(action == 2 || action == 4 || action == 5);
    if (action == 2) {
        for (double& s : feed_samples)
            s = 0;
        feed_primed = false;
        return 0;
    }
    if (action == 4 && dual_port_ready()) {
        double pos[5] = {}, change[5] = {};
        int n = 0;
        for (int axis = 0; axis < 5; ++axis) {
            // Skipped axes take no part in the sum, and the test keeps a count scale of 0 out of
            // the division below. change is packed, with n entries, while pos stays indexed by
            // axis.
            if (!axis_is_driven(axis) || axis_info[axis].counts_per_unit == 0) continue;
            pos[axis] = dual_read_axis_counts(axis) / axis_info[axis].counts_per_unit;
            change[n++] = pos[axis] - feed_last_pos[axis];
        }
        const uint16_t stamp = card_time_stamp();
        double v = 0;
        if (feed_primed && feedrate_sample(change, n, feed_last_stamp, stamp, &v)) {
            feed_samples[feed_ring] = v;
            feed_ring = (feed_ring + 1) % 3;
        }
        if (!feed_primed || stamp != feed_last_stamp) {
            std::memcpy(feed_last_pos, pos, sizeof pos);
            feed_last_stamp = stamp;
        }
        feed_primed = true;
    }
    return (feed_samples[0] + feed_samples[1] + feed_samples[2]) / 3 *
           units_factor(control_info.default_units_of_measure,
                        control_info.display_units_of_measure);
}

// ---- status window ----
namespace {
// Layout, and copies of what is on the screen. The layout values here are replaced when
// statwin_update(2) measures the font; in the numeric copies -1 marks a field as not yet drawn.
struct statwin_t {
    bool shown = false;
    int h = 14;
    int value_x = 60;
    int coolant_x = 40;
    int auto_x = 80;
    char speed_format[12] = "%s%-6.0f%s";
    // Last texts drawn per field; cleared by a full redraw so that every field
    // is drawn once.
    std::string job, label18, value18, right18, label36, value36, right36, label55, value55,
        right55, coolant;
    int hold = -1;
    int feed_gauge = -1, spindle_gauge = -1;
    int stall = -1;
    uint32_t stall_checked = 0;
    bool tool_change_wait = false; // the last stop was a tool-change wait
    long last_run_second = -1;
};
statwin_t sw;

// Spindle-at-speed state.
int at_speed = 1;
// Set while the hold in force came from statwin_check_spindle_at_speed; the status window then
// does not show its hold symbol.
bool spindle_hold_active = false;

constexpr int ROW_Y[5] = {2, 18, 36, 55, 73};
constexpr int RIGHT_X = 155;

int statwin_width() {
    return region_status.right - region_status.left;
}

void draw_field(int x, int y, int x2, const std::string& text, TColor fg = scr_colors[SC_TEXT],
                TColor bg = scr_colors[SC_BACKGROUND]) {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(x, y, x2, y + 16);
    mlgt_set_colors(fg, bg);
    mlgt_draw_text(text.c_str(), x, y, 0);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Draws text at (x, y) up to x2 when it differs from the copy.
void update_field(std::string& copy, int x, int y, int x2, const std::string& text) {
    if (text == copy) return;
    draw_field(x, y, x2, text);
    copy = text;
}

std::string spindle_text() {
    double speed;
    if (PC_calculating_spindle_output()) {
        speed = pc_spindle_output_value();
    } else {
        // One output byte spans the speed range: with a minimum of 0 and a maximum of 6000, 51
        // gives 1200, and the range ratio is applied after that. The range is bits 6 and 7 of the
        // image's byte 7, inputs 63 and 64.
        const int o = card_byte(DP_SPINDLE_OUTPUT);
        const int range = (card_byte(DP_IO_IMAGE + 7) >> 6) & 3;
        speed = (o * (control_info.spindle_max_high - control_info.spindle_min_high) / 255.0 +
                 control_info.spindle_min_high) *
                spindle_range_ratio(range);
    }
    if (parm_bit(78, 1)) speed = statwin_measure_spindle_speed(4);
    char mode[8], direction[8] = "";
    // Bit 146 set shows the automatic label, with a sign only if bit 65 is set as well. mode and
    // direction hold 7 characters, so a longer translation is cut.
    if (plc_bit(146)) {
        std::snprintf(mode, sizeof mode, "%s", tr("@SHORT_AUTO_LABEL"));
        if (plc_bit(65))
            std::snprintf(direction, sizeof direction, "%s",
                          plc_bit(33)   ? "+"
                          : plc_bit(34) ? "-"
                                        : "");
    } else {
        std::snprintf(mode, sizeof mode, "%s", tr("@SHORT_MANUAL_LABEL"));
        if (xplc_bit(2, 252) && xplc_bit(2, 241) == 1)
            std::snprintf(direction, sizeof direction, "%s", xplc_bit(2, 242) ? "-" : "+");
    }
    char buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, sw.speed_format, direction, speed, mode);
#pragma GCC diagnostic pop
    return buf;
}

std::string feed_text() {
    if (!job_runs()) {
        unsigned feed = static_cast<unsigned>(card_byte(DP_FEED_OVERRIDE));
        // An override of 101 is shown as 100. The text is kept at 9 characters, which the
        // assertion below checks; the remainder by 1000 keeps the number within three digits.
        if (feed == 101) feed = 100;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%3u%%     ", feed % 1000);
        assert(std::strlen(buf) == 9);
        return buf;
    }
    double f;
    // Mask 2 of parameter 56 shows the modal feedrate scaled by the override, 20 at 50 percent
    // giving 10, instead of the measured feed.
    if (parm_bit(56, 2))
        f = (current_state_ipmodal ? current_state_ipmodal->feedrate : 0.0) *
            card_byte(DP_FEED_OVERRIDE) / 100.0;
    else
        f = statwin_measure_feedrate(4); // the window measures while it shows it
    const bool inch = control_info.display_units_of_measure != 21;
    // From 9.95 on, one decimal would round to 10.0, so the decimals are dropped there: 9.94 shows
    // 9.9 and 9.96 shows 10.
    std::string t = format(f >= 9.95 ? "%.0f " : "%.1f ", f) +
                    tr(inch ? "@INCHES_PER_MIN_LABEL" : "@MM_PER_MIN_LABEL");
    const size_t pad = inch ? 9 : 10;
    if (t.size() < pad) t.append(pad - t.size(), ' ');
    return t;
}

std::string jog_increment_text(double increment) {
    if (control_info.display_units_of_measure == 21)
        return tformat("@JOG_INC_MM_FMT", "%.3f mm", increment);
    return tformat("@JOG_INC_INCHES_FMT", "%.4f in", increment);
}

bool part_count_shown() {
    return job_runs() || job_data.part_count != 0 || part_counter != 0;
}

void draw_row_18() {
    std::string label, value, right;
    int value_at = sw.value_x;
    if (digitizing()) {
        // This label is not among those measured for value_x, so the value is placed by the
        // label's own width.
        label = tr("@PERCENT_COMPLETE_LABEL");
        value_at = mlgt_text_width(label.c_str()) + 5;
        value = format("%-5.1f", percent_complete);
    } else if (job_runs() || run_state.control_mode == 2 || !parm_bit(3, 1)) {
        label = tr("@TOOL_STATUS_LABEL");
        const int tool = current_state_ipmodal ? current_state_ipmodal->tool_number : 0;
        const int h = current_state_ipmodal ? current_state_ipmodal->tool_offset_number[2] : 0;
        // 255 is the modal state's "no tool in the spindle".
        value = tool > 0 && tool != 255 ? format("T%-3d", tool) : std::string("T---");
        if (parm_bit(3, 1))
            value += "    ";
        else
            value += h > 0 ? format("H%-3d", h) : std::string("H---");
    }
    if (job_runs() && current_state_info)
        right = std::string(tr("@PROGRAM_NUMBER_LABEL")) +
                format("%-5d", current_state_info->program[0]);
    // Drawing the label wipes the field up to RIGHT_X, value included, so the value's copy is
    // emptied to have it drawn again.
    if (label != sw.label18) {
        draw_field(0, ROW_Y[1], RIGHT_X, label);
        sw.label18 = label;
        sw.value18.clear();
    }
    update_field(sw.value18, value_at, ROW_Y[1], RIGHT_X, value);
    update_field(sw.right18, RIGHT_X, ROW_Y[1], statwin_width(), right);
}

void draw_row_36() {
    // The leading digit is not drawn; it makes a change of bit 159 count as a change of label. 1,
    // for the bit clear, is drawn highlighted.
    const std::string label = std::string(plc_bit(159) ? "0" : "1") + tr("@RUNTIME_FEEDRATE_LABEL");
    if (label != sw.label36) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(0, ROW_Y[2], sw.value_x, ROW_Y[2] + 16);
        // Highlighted as the menu engine highlights: text and background swapped.
        if (label[0] == '1') mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
        mlgt_draw_text(label.c_str() + 1, 0, ROW_Y[2], 0);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        sw.label36 = label;
    }
    update_field(sw.value36, sw.value_x, ROW_Y[2], RIGHT_X, feed_text());
    std::string right;
    if (keyboard_jog_mode)
        right = read_continuous_jog_switch()
                    ? std::string("Continuous")
                    : format("Inc. %1.4f", machine_param(40) * read_jog_increment_multiplier());
    else if (part_count_shown())
        right = std::string(tr("@PART_CNT_LABEL")) + format("%-5d", std::abs(job_data.part_count));
    update_field(sw.right36, RIGHT_X, ROW_Y[2], statwin_width(), right);
}

void draw_row_55() {
    const bool jog_display = console_info[console_row()].flags[2] != 0;
    std::string label, value, right;
    if (jog_display) {
        label = tr(read_slow_jog_switch() ? "@SLOW_JOG_SYMBOL" : "@FAST_JOG_SYMBOL");
        if (read_continuous_jog_switch()) {
            value = tr("@JOG_CONTINUOUS_LABEL");
        } else {
            // A multiplier of 1 to 100 scales parameter 40, so 0.0001 at 10 gives 0.0010 in; any
            // other value selects the increment in parameter 41.
            const int m = read_jog_increment_multiplier();
            value =
                std::string(tr("@JOG_INCREMENTAL_LABEL")) + " " +
                jog_increment_text(m >= 1 && m <= 100 ? machine_param(40) * m : machine_param(41));
        }
    } else {
        label = tr("@SPINDLE_LABEL");
        value = spindle_text();
    }
    if (keyboard_jog_mode)
        right = read_slow_jog_switch() ? "Slow Jog" : "Fast Jog";
    else if (part_count_shown())
        right = tformat("@PART_NUMBER_FMT", "Part #: ", job_data.part_count >= 0 ? 24 : 25) +
                format("%-5d", part_counter);
    update_field(sw.label55, 0, ROW_Y[3], sw.value_x, label);
    update_field(sw.value55, sw.value_x, ROW_Y[3], RIGHT_X, value);
    update_field(sw.right55, RIGHT_X, ROW_Y[3], statwin_width(), right);
}

void draw_row_73(bool full) {
    // The spindle wait's own hold does not count here. After a full redraw sw.hold is -1, so
    // either result is drawn.
    const int hold = feed_held() && !spindle_hold_active ? 1 : 0;
    if (hold != sw.hold) {
        const char* symbol = tr("@FEED_HOLD_SYMBOL");
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(0, ROW_Y[4], sw.coolant_x, ROW_Y[4] + 16);
        if (hold)
            mlgt_set_colors(scr_colors[SC_FRAME], scr_colors[SC_OFF]);
        else
            mlgt_set_colors(scr_colors[SC_BACKGROUND], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(symbol, 0, ROW_Y[4], 0);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        // Requires a real change from 0 to 1: the first draw after a full redraw starts from -1
        // and must not raise the message.
        if (hold == 1 && sw.hold == 0 && sw.tool_change_wait) {
            show_message(tr("Feed hold after tool change finished"), 0);
            sw.tool_change_wait = false;
        }
        sw.hold = hold;
    }
    std::string coolant;
    if (xplc_bit(2, 252)) {
        static const char* const names[4] = {"@COOLANT_LABEL", "@MIST_SYMBOL", "@FLOOD_SYMBOL",
                                             "@FLOOD_MIST_SYMBOL"};
        // The two bits form the index: 244 alone gives 2, flood, and both give 3. The tab
        // separates the name from the mode, which are drawn in two columns.
        coolant = std::string(tr(names[2 * xplc_bit(2, 244) + xplc_bit(2, 245)])) + "\t" +
                  tr(xplc_bit(2, 246) ? "@SHORT_AUTO_LABEL" : "@SHORT_MANUAL_LABEL");
    }
    if (coolant != sw.coolant) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(sw.coolant_x, ROW_Y[4], RIGHT_X, ROW_Y[4] + 16);
        const size_t tab = coolant.find('\t');
        if (tab != std::string::npos) {
            mlgt_draw_text(coolant.substr(0, tab).c_str(), sw.coolant_x, ROW_Y[4], 0);
            mlgt_draw_text(coolant.substr(tab + 1).c_str(), sw.auto_x, ROW_Y[4], 0);
        }
        sw.coolant = coolant;
    }
    const bool timed = job_runs() || digitizing() || run_state.control_mode == 12;
    const char* label = tr("@PART_TIME_LABEL");
    if (timed) {
        // Force 2 draws the time even when the second is unchanged, as needed after the area was
        // wiped or when timing begins; otherwise the time is drawn when the second changes.
        if (full || sw.last_run_second < 0) {
            draw_field(RIGHT_X, ROW_Y[4], statwin_width(), label);
            statwin_draw_run_time(RIGHT_X + mlgt_text_width(label) + 5, ROW_Y[4],
                                  static_cast<uint32_t>(run_start_ms), 2);
        } else {
            statwin_draw_run_time(RIGHT_X + mlgt_text_width(label) + 5, ROW_Y[4],
                                  static_cast<uint32_t>(run_start_ms), 0);
        }
    } else if (sw.last_run_second >= 0 || full) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(RIGHT_X, ROW_Y[4], statwin_width(), ROW_Y[4] + 16);
        sw.last_run_second = -1;
    }
}

void draw_gauges() {
    if (!parm_bit(56, 4)) return;
    const int feed = card_byte(DP_FEED_OVERRIDE), spindle = card_byte(DP_SPINDLE_OVERRIDE);
    if (feed != sw.feed_gauge) statwin_draw_percent_bar(0, sw.h + 38, 153, feed);
    if (spindle != sw.spindle_gauge) statwin_draw_percent_bar(0, sw.h + 57, 153, spindle);
    sw.feed_gauge = feed;
    sw.spindle_gauge = spindle;
}

// The stall-detection warning at the top right of the body, checked every
// 334 ms.
void draw_stall_warning(bool full) {
    if (!full && ms_since(sw.stall_checked) < 334) return;
    sw.stall_checked = ms_clock();
    const int stall = stall_detection_enabled ? 1 : 0;
    if (stall == sw.stall && !full) return;
    sw.stall = stall;
    // The warning lies in the body area, so the viewport and font size are switched here and set
    // back to the status window's at the end; the early returns come before the switch.
    scr_set_viewport(region_body);
    mlgt_set_font_size(10);
    const char* t = tr("@MSG_DIS_STALL_DET");
    const int w = mlgt_text_width(t);
    const int x = region_body.right - region_body.left - w - 2;
    if (!stall) {
        mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(t, x, 2, 0);
    } else if (!full) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(x, 2, x + w, 2 + mlgt_text_height());
    }
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    scr_set_viewport(region_status);
}
} // namespace

bool statwin_is_shown() {
    return sw.shown;
}

int statwin_max_label_width(const char* k1, const char* k2, const char* k3, const char* k4) {
    int w = 0;
    for (const char* k : {k1, k2, k3, k4})
        if (k) w = std::max(w, mlgt_text_width(tr(k)));
    return w;
}

void statwin_draw_percent_bar(int x, int y, int width, int percent) {
    // The bar's full width stands for 200 percent. At width 153 an override of 100 fills 76, which
    // is where the middle tick is.
    percent = std::clamp(percent, 0, 200);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_rect(x, y, x + width + 1, y + 2);
    const int filled = width * percent / 200;
    if (filled > 0) {
        SetFillColor(scr_colors[SC_FRAME]);
        scr_rect(x, y, x + filled, y + 2, 1);
    }
    SetDrawColor(scr_colors[SC_FRAME]);
    for (int tick : {x, x + width / 2, x + width})
        scr_line(tick, y - 1, tick, y + 3);
}

void statwin_format_run_time(uint32_t seconds, char* out, int size) {
    // 3725 seconds come out as 1:02:05, with the hours padded to three places.
    std::snprintf(out, static_cast<size_t>(size), "%3d:%2.2d:%2.2d ",
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
}

void statwin_draw_run_time(int x, int y, uint32_t start_ms, int force) {
    const long second = static_cast<long>(ms_since(start_ms) / 1000);
    if (second == sw.last_run_second && force != 2) return;
    sw.last_run_second = second;
    char buf[32];
    statwin_format_run_time(static_cast<uint32_t>(second), buf, sizeof buf);
    draw_field(x, y, statwin_width(), buf);
}

void statwin_toggle_hold() {
    int status = 0;
    // This is a toggle: function 5 is sent while the feed is held and 4 while it is not, so a
    // caller that wants one particular result has to know the present state.
    send_card_function(feed_held() ? 5 : 4, &status);
}

void statwin_check_spindle_at_speed() {
    const double c = pc_spindle_output_value();
    const long m = statwin_measure_spindle_speed(4);
    const int k = card_byte(DP_FEED_KNOB);
    // Parameter 149 is the fraction of the commanded speed to reach: with 0.9 and 1000 commanded,
    // 899 is below and 900 is not.
    const bool below = m < c * machine_param(149);
    if (parm_bit(78, 4)) {
        if (spindle_started && spindle_on() && !below && c > 0) spindle_started = 0;
        // at_speed guards the toggle: the hold is sent once, on the first pass below speed, and
        // later passes only keep the message up.
        if (spindle_started && spindle_on() && job_runs() && below) {
            if (at_speed) {
                statwin_toggle_hold();
                spindle_hold_active = true;
                at_speed = 0;
            }
            if (!(MessageForm && MessageForm->visible()))
                show_message(tr("Waiting for spindle to get up to speed"), 0);
        } else if (!below && !at_speed) {
            // at_speed is 0 here, so the first toggle was sent above and this one is its
            // counterpart.
            statwin_toggle_hold();
            spindle_hold_active = false;
            spindle_started = 0;
            show_message("", -1);
            at_speed = 1;
            show_message(format(tr("Spindle at speed speed = %ld"), m), 500);
        }
    }
    // The override follows the knob only while the spindle-scaled feed is
    // configured; otherwise the override keys keep what they set.
    if (!parm_bit(78, 2)) return;
    // Scales the knob by measured over commanded speed: 100 at 300 of 600 gives 50, and at least 2
    // is set. A commanded speed of 0 keeps the knob's value instead of dividing by it.
    if (below && spindle_on() && job_runs() && !spindle_started)
        dual_set_feed_override(std::max(c == 0 ? k : static_cast<int>(k * m / c), 2));
    else
        dual_set_feed_override(k);
}

void statwin_update(int action) {
    if (action == 0) {
        sw.shown = false;
        return;
    }
    if (action == 1) {
        sw.shown = true;
        return;
    }
    // Actions 0 and 1 only set the flag; nothing is painted until an update follows.
    if (!sw.shown || !scr_graphics_started) return;
    scr_region_t saved;
    scr_get_viewport(&saved);
    scr_set_viewport(region_status);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const bool full = action == 2;
    if (full) {
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        sw.h = mlgt_text_height();
        sw.value_x = statwin_max_label_width("@TOOL_STATUS_LABEL", "@RUNTIME_FEEDRATE_LABEL",
                                             "@SPINDLE_LABEL", "@FEED_HOLD_SYMBOL") +
                     4;
        sw.coolant_x = mlgt_text_width(tr("@FEED_HOLD_SYMBOL")) + mlgt_text_width("X");
        sw.auto_x = sw.coolant_x +
                    statwin_max_label_width("@COOLANT_LABEL", "@MIST_SYMBOL", "@FLOOD_SYMBOL",
                                            "@FLOOD_MIST_SYMBOL") +
                    4;
        const double top = control_info.spindle_max_high;
        // The top speed sets the decimals: 8 gives two, 60 one and 6000 none, in a field of six
        // places.
        std::snprintf(sw.speed_format, sizeof sw.speed_format, "%s",
                      top < 10    ? "%s%-6.2f%s"
                      : top < 100 ? "%s%-6.1f%s"
                                  : "%s%-6.0f%s");
        assert(std::strlen(sw.speed_format) < sizeof sw.speed_format);
        mlgt_draw_text(tr("@JOB_NAME_LABEL"), 0, ROW_Y[0], 0);
        const statwin_t fresh;
        // This mark differs from the texts the rows build, empty ones included, so update_field
        // draws each field once after the area was wiped.
        sw.job = sw.label18 = sw.value18 = sw.right18 = sw.label36 = sw.value36 = sw.right36 =
            "\x01";
        sw.label55 = sw.value55 = sw.right55 = sw.coolant = "\x01";
        sw.hold = fresh.hold;
        sw.feed_gauge = sw.spindle_gauge = fresh.feed_gauge;
        sw.last_run_second = -1;
    }
    // Job name: after the last backslash, at most 29 characters.
    std::string job = job_data.current_job_path;
    const size_t bs = job.find_last_of('\\');
    if (bs != std::string::npos) job = job.substr(bs + 1);
    job = job.substr(0, 29);
    update_field(sw.job, mlgt_text_width(tr("@JOB_NAME_LABEL")), ROW_Y[0], statwin_width(), job);
    draw_row_18();
    draw_row_36();
    draw_row_55();
    draw_row_73(full);
    draw_gauges();
    // A feed hold that follows a tool-change wait gets its own message.
    if (card_byte(DP_CARD_STATE) == 9 && card_byte(DP_STATUS_1014) == 6)
        sw.tool_change_wait = true;
    else if (!job_runs())
        sw.tool_change_wait = false;
    draw_stall_warning(full);
    scr_set_viewport(saved);
}

int status_display_due_in_ms() {
    // 0 when a refresh is due, else the rest of the period: 20 ms after the last one it returns
    // 34.
    const uint32_t since = ms_since(last_refresh);
    return since >= DISPLAY_PERIOD_MS ? 0 : int(DISPLAY_PERIOD_MS - since);
}

void status_display(int action, int* stop_code) {
    assert(action == 2 || action == 4);
    // Action 2 sets reset_was_received, so an update before the first full redraw stops here in a
    // build with assertions.
    assert(action == 2 || reset_was_received);
    assert(!running_vantorix_offline);
    // The actual machine, its state brought up to date.
    const int saved_env = jp_environment;
    // op_window ignores calls in the simulation environment, so the actual one is set for the
    // messages below too; the caller's is put back at the end.
    jp_set_environment(JP_ENV_ACTUAL);
    // While background tasks run, the card state is not read here and the displays use what was
    // read last.
    if (!doing_background_tasks) {
        ucs_read_card_state();
        ucs_apply_executed_ops();
    }
    scr_region_t saved_vp;
    scr_get_viewport(&saved_vp);
    // The extended PLC's message code and the E-stop input.
    int32_t plc_code = 0;
    const bool have_code = zplc_active && plcdev_get_message_code(&plc_code) == 0;
    const int estop_bit = machine_param(0) != 0 ? parm_int(machine_param(0)) : 155;
    const bool estop = plc_bit(estop_bit) == 1;
    // A full redraw forgets every remembered card state but the devices on
    // line: a link that did not change is no news on every screen visit.
    if (action == 2) {
        last_code = last_detail = last_activity = last_stop_code = -1;
        last_plc_code = 0;
        for (uint8_t& b : last_message_bytes)
            b = 0;
        first_refresh = true;
        // Draws the message box afresh and ends a suspension, so the messages posted further down
        // are taken.
        op_window(2, "");
        reset_was_received = true;
    }
    // Displays, at most every 54 ms.
    if (action == 2 || ms_since(last_refresh) >= DISPLAY_PERIOD_MS) {
        last_refresh = ms_clock();
        dro_update(action == 2 ? 2 : 4);
        statwin_update(action);
        op_window(4, nullptr);
        servo_values_window(4);
        run_settings_panel(action);
        sync_rapid_override();
        // While the backplot is shown the listing gives it the current line.
        if (pid_display_on())
            pid_display(4);
        else if (plc_io_display_on())
            plc_io_display(4);
        else
            job_listing_draw();
        // The sector screen's marker follows the probe as it is jogged.
        radial_marker_refresh();
    }
    // Runs on each call, not just at display refreshes, and for either of the masks 2 and 4, which
    // the function tells apart.
    if (parm_bit(78, 6)) statwin_check_spindle_at_speed();
    // Messages.
    if (have_code) plc_code_messages(plc_code);
    plc_bit_messages();
    online_messages();
    const int code = card_byte(DP_CARD_STATE);
    card_messages(card_byte(DP_RUN_STATE), code, card_byte(DP_STATUS_1014), estop);
    if (stop_code) *stop_code = code;
    scr_set_viewport(saved_vp);
    if (saved_env >= 0) jp_set_environment(saved_env);
}

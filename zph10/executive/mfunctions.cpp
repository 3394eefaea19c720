/*
 * Carries out M functions as card commands, queued operations, modal changes or moves that run at
 * once. process_m_code is the way in for a block: it runs the macro program assigned to the code
 * or calls builtin_m_function, which dispatches to the helpers. The small queueing helpers share
 * one status and do nothing once it is nonzero, so a sequence needs no test between its steps.
 * Functions that depend on the real position first wait until the queue has run and the motion has
 * stopped. parse_block supplies the arguments and master_ipmodal keeps the modes.
 */
#include "zph10/executive/mfunctions.h"

#include "zph10/base/job_status.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/setup/machine_params.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/data_file_mcodes.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/sub_calls.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

// The M code that card commands carry in byte 15. Inside an M macro it keeps the code that started
// the macro: an M5 within the M6 macro still sends 6.
int pending_m_code = 255;

namespace {

// PLC codes of the modal functions.
constexpr int PLC_SPINDLE_CW = 33;
constexpr int PLC_SPINDLE_CCW = 34;
constexpr int PLC_COOLANT_FLOOD = 35;
constexpr int PLC_CLAMP = 36;
constexpr int PLC_COOLANT_MIST = 37;
constexpr int PLC_TOOL_CHANGE = 48;
constexpr int PLC_TOOL_CHANGE_BIT = 32;

bool actual() {
    return jp_environment == JP_ENV_ACTUAL;
}

bool searching() {
    return parse_ipmodal->search_mode != 0;
}

void message(const char* key, int status_value, int* status) {
    job_message(PARSE_PHASE, tr(key));
    *status = status_value;
}

bool refuse_in_search(int* status) {
    if (!searching()) return false;
    message("@SEARCH_INVALID_M_FUNC_MESSAGE", STATUS_NOT_IN_SEARCH, status);
    return true;
}

bool refuse_with_comp(const char* key, int* status) {
    if (parse_info->cutter_comp == 40) return false;
    message(key, STATUS_COMP, status);
    return true;
}

// A zero-filled card command of this handling: class, command, PLC bit or
// code, state, the tool byte and the M code.
struct m_command {
    uint8_t c[CARD_COMMAND_SIZE] = {};
    // Byte 14 holds the tool and byte 15 the M code unless a caller overwrites them, as the axis
    // commands do with byte 14.
    m_command(int cls, int cmd, int m_code_for_card) {
        c[0] = static_cast<uint8_t>(cls);
        c[1] = static_cast<uint8_t>(cmd);
        c[14] = static_cast<uint8_t>(mfunc_tool_byte());
        c[15] = static_cast<uint8_t>(m_code_for_card);
    }
    void set16(int at, int v) {
        c[at] = static_cast<uint8_t>(v & 0xFF);
        c[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    void set32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            c[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
    }
    void set_float(int at, double v) {
        const float f = static_cast<float>(v);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        set32(at, bits);
    }
};

void queue_command(m_command& m, int* status) {
    queue_card_command(m.c, status);
}

// 7/cmd with byte 12 and byte 13.
void plc_request(int cmd, int code, int state, int m_code_for_card, int* status) {
    if (*status) return;
    m_command m(7, cmd, m_code_for_card);
    m.c[12] = static_cast<uint8_t>(code);
    m.c[13] = static_cast<uint8_t>(state);
    queue_command(m, status);
}

void plain_command(int cmd, int m_code_for_card, int* status) {
    if (*status) return;
    m_command m(7, cmd, m_code_for_card);
    queue_command(m, status);
}

void value_command(int cmd, int value, int m_code_for_card, int* status) {
    if (*status) return;
    m_command m(7, cmd, m_code_for_card);
    m.set16(12, value);
    queue_command(m, status);
}

void enable_mask(uint32_t mask, int action, int* status) {
    if (*status) return;
    queue_enable_mask(mask, action, status);
}

void store_mode(int32_t& field, int value) {
    ipm_store(master_ipmodal, field, static_cast<int32_t>(value));
}

// Waits (queued) until the motion stops, then runs what is queued.
void wait_and_execute(int refresh, int* status) {
    if (*status) return;
    queue_wait_stop_op(refresh, status);
    if (!*status) execute_queued_ops(status);
}

// Needed after moves whose end the parser cannot work out, such as a search for a switch: the next
// move starts from the position really reached.
void take_execution_position() {
    for (int a = 0; a < 5; ++a)
        parse_info->reached_position[a] = exec_info->position[a];
}

// The first listed axis that is driven, or -1.
int first_listed_driven_axis() {
    const int listed = parse_block->m_argument.axis_bits;
    for (int a = 0; a < 5; ++a)
        if ((listed & (1 << a)) && axis_is_driven(a)) return a;
    return -1;
}

// With no handler installed the answer is a cancel, so a stop cannot be passed without an
// operator.
int wait_for_operator() {
    return installed_executive_ports().program_stop_wait
               ? installed_executive_ports().program_stop_wait()
               : STATUS_CANCEL;
}

// On the machine the motion is ended, the operator's answer awaited and the motion begun again.
// While graphing, or with suppress set, the stop is queued as an operation and a PLC request
// instead.
void program_stop(int m_code, int m_code_for_card, int* status) {
    if (actual() && !exec_info->suppress) {
        queue_wait_stop_op(1, status);
        if (!*status) execute_queued_ops(status);
        if (*status) return;
        end_card_motion(status);
        // STATUS_FINISHED is the expected answer to ending the motion, so it is turned into 0;
        // another value goes back to the caller.
        if (*status != STATUS_FINISHED) return;
        *status = 0;
        const int answer = wait_for_operator();
        if (answer == STATUS_CANCEL) {
            *status = STATUS_CANCEL;
            return;
        }
        if (answer == KEY_CONSOLE_CANCEL) return;
        begin_card_motion(status);
        if (!*status) take_execution_position();
        return;
    }
    flush_held_segments();
    queue_mfunc_wait_op(m_code, status);
    plc_request(1, 0, 0, m_code_for_card, status);
}

// The end of a changer's M6: the change is booked once the card has carried
// it out (the tool-change-done op); a change the card did not carry out stays
// in progress and stops the job.
void finish_tool_change(int outgoing, int* status) {
    // The first wait lets the card finish the change before the done operation is queued; the
    // second runs that operation. If forced_tool_change is still set afterwards, the change was
    // not booked and the job stops.
    wait_and_execute(0, status);
    if (!*status) queue_tool_change_done(outgoing, status);
    wait_and_execute(0, status);
    if (*status || !job_data.forced_tool_change) return;
    job_message(PARSE_PHASE, tr("@ATC_ERROR_MSG"));
    *status = STATUS_REPORTED;
}

void tool_change(int mc, int* status) {
    if (!machine_is_homed()) {
        *status = STATUS_NOT_HOMED;
        return;
    }
    // The change begins with spindle and coolant off, in the modal state as well as on the PLC, so
    // the program must start them again afterwards.
    store_mode(master_ipmodal->spindle_mode, 5);
    store_mode(master_ipmodal->coolant_mode, 9);
    plc_request(1, PLC_SPINDLE_CW, 0, mc, status);
    plc_request(1, PLC_SPINDLE_CCW, 0, mc, status);
    plc_request(1, PLC_COOLANT_FLOOD, 0, mc, status);
    plc_request(1, PLC_COOLANT_MIST, 0, mc, status);
    if (machine_param(6) == 0.0) {
        // No tool changer: a program stop for the operator's change.
        enable_mask(0x200, 0, status);
        plain_command(3, mc, status);
        enable_mask(0x200, 1, status);
        return;
    }
    const bool handshake = actual() && !searching() && machine_param(160) != 0.0;
    int outgoing = -1;
    if (handshake) {
        wait_and_execute(0, status);
        // Read after the wait and before the change is marked as begun, so it is still the tool
        // about to leave the spindle.
        outgoing = job_tool_in_spindle();
        enable_mask(0x104, 0, status);
        if (!*status) queue_tool_change_begun(status);
    }
    // Code 48 goes off, on and off again as a pulse. Bit 32 is raised inside it and outlasts it:
    // with the handshake it drops after finish_tool_change has confirmed the change.
    plc_request(1, PLC_TOOL_CHANGE, 0, mc, status);
    plain_command(11, mc, status);
    plc_request(1, PLC_TOOL_CHANGE, 1, mc, status);
    plc_request(2, PLC_TOOL_CHANGE_BIT, 1, mc, status);
    plc_request(1, PLC_TOOL_CHANGE, 0, mc, status);
    enable_mask(0x104, 1, status);
    if (handshake) finish_tool_change(outgoing, status);
    plc_request(2, PLC_TOOL_CHANGE_BIT, 0, mc, status);
}

// M25 on a machine whose Z is moved by hand: the operator moves it.
void manual_z_home(int* status) {
    const parse_block_rec* b = parse_block;
    if (!actual() || (b->axis_mask & 0x1F) != 0x4 || axis_letter(2) != '@') return;
    wait_and_execute(1, status);
    if (*status) return;
    exec_status_display(4, nullptr);
    char text[200];
    std::snprintf(text, sizeof text, tr("@MOVE_AXIS_MSG"), tr("Move Z axis to home"),
                  start_prompt_text());
    card_show_message(text, 0);
    if (wait_for_operator() == STATUS_CANCEL) *status = STATUS_CANCEL;
    card_show_message("", -1);
}

void set_home_here(int* status) {
    if (refuse_with_comp("@COMP_M26_MESSAGE", status) || refuse_in_search(status)) return;
    // A graph preview changes nothing the machine keeps.
    if (!actual()) return;
    int listed = parse_block->m_argument.axis_bits & 0x1F;
    // No axis listed means Z.
    if (listed == 0) listed = 1 << 2;
    // With 230 in the parameter the digit is 2 and axis 3 is zeroed together with Z; with 430 it
    // is axis 4. The value 2 is tested first, so a digit of 6 picks axis 3.
    const int hundreds = (machine_param_int(130) / 100) % 10;
    for (int a = 0; a < 5 && !*status; ++a) {
        if (!(listed & (1 << a))) continue;
        // Moves still queued belong to the old zero and must run before it changes.
        execute_queued_ops(status);
        if (*status) return;
        int also = -1;
        if (a == 2 && axis_letter(2) == 'Z') also = (hundreds & 2) ? 3 : (hundreds & 4) ? 4 : -1;
        if (installed_executive_ports().zero_machine_position) {
            installed_executive_ports().zero_machine_position(a);
            if (also >= 0) installed_executive_ports().zero_machine_position(also);
        }
        wait_and_execute(1, status);
        if (*status) return;
        // Set after the wait has succeeded, so an axis that failed is not taken as homed by
        // machine_is_homed.
        job_data.homed[a] = 1;
        job_data_changed = 1;
    }
    if (installed_executive_ports().homed_flags_changed)
        installed_executive_ports().homed_flags_changed();
}

void home_search(int m_code, int mc, int* status) {
    if (refuse_with_comp("@COMP_M91_MESSAGE", status) || refuse_in_search(status)) return;
    const int axis = first_listed_driven_axis();
    if (axis < 0) return;
    m_command m(7, 5, mc);
    // Overwrites the tool byte: axis commands carry the axis number there, counted from 1.
    m.c[14] = static_cast<uint8_t>(axis + 1);
    m.c[13] = m_code == 91 ? 1 : 0;
    double home_mode = 0.0, input = 0.0, first_double = 0.0, encoder = 0.0;
    control_config_value(25007, &home_mode);
    axis_config_value(axis, m_code == 91 ? 213 : 214, &input);
    axis_config_value(axis, 202, &first_double);
    axis_config_value(axis, 210, &encoder);
    const bool switch_search = home_mode == 1.0 || input != 0.0;
    if (switch_search) {
        m.c[12] = static_cast<uint8_t>(input);
        m.set_float(4, first_double);
        queue_command(m, status);
        if (*status) return;
        m.c[1] = 6;
        // The record is reused with the direction bit flipped: M91 sends 1 and then 0, M92 the
        // other way round. Without a switch search both steps are left out, which is why the final
        // direction below depends on switch_search.
        m.c[13] ^= 1;
        queue_command(m, status);
        if (*status) return;
    }
    // With L1 the search ends at the switch. Without a switch search L1 is ignored, since the
    // index step is then the whole search.
    const bool skip_index =
        switch_search && (parse_block->word_flags & PB_L_GIVEN) && parse_block->repeat_word == 1;
    // The distance is taken in encoder counts: an axis that has not moved
    // since start-up has no direction yet, and its position in units is not
    // refreshed from the card until it has one.
    int32_t noted = exec_info->counts[axis];
    if (!skip_index) {
        wait_and_execute(1, status);
        if (*status) return;
        // Taken again after the axis has stopped, so that the distance given to the log check
        // covers the index step alone.
        noted = exec_info->counts[axis];
        m.c[1] = 7;
        // Encoder counts in hundreds, rounded up: 2000 sends 20 and 2001 sends 21.
        m.c[12] = static_cast<uint8_t>((static_cast<int>(encoder) + 99) / 100);
        queue_command(m, status);
        if (*status) return;
    }
    wait_and_execute(1, status);
    if (*status) return;
    // After a switch search the axis last moved away from the switch, so M91 ends in the plus
    // direction; without one it ends in the minus direction.
    const int direction = switch_search ? (m_code == 91 ? 1 : -1) : (m_code == 91 ? -1 : 1);
    current_state_info->move_direction[axis] = static_cast<int16_t>(direction);
    take_execution_position();
    const double per_unit = axis_info[axis].counts_per_unit;
    const double moved =
        per_unit != 0.0 ? (double(exec_info->counts[axis]) - double(noted)) / per_unit : 0.0;
    if (actual() && !machine_is_homed() && installed_executive_ports().check_home_against_log &&
        !installed_executive_ports().check_home_against_log(axis, moved))
        *status = STATUS_REFUSED;
}

void axis_power(int mc, int* status) {
    int listed = parse_block->m_argument.axis_bits & 0x1F;
    // No axis listed means all five.
    if (listed == 0) listed = 0x1F;
    const bool p1 =
        (parse_block->axis_mask & PB_P_GIVEN) && round_to_int(parse_block->p_value) == 1;
    if (!p1) {
        for (int a = 0; a < 5 && !*status; ++a) {
            if (!(listed & (1 << a))) continue;
            m_command m(7, 8, mc);
            m.c[14] = static_cast<uint8_t>(a + 1);
            queue_command(m, status);
        }
        return;
    }
    wait_and_execute(0, status);
    if (*status) return;
    // The 16-bit words of the axes fill the record: no tool byte, no M code.
    uint8_t c[CARD_COMMAND_SIZE] = {10, 11};
    for (int a = 0; a < 5; ++a) {
        if (!(listed & (1 << a))) continue;
        // Axis 3 uses bytes 14 and 16, where m_command would put the tool, so the record is built
        // by hand here.
        c[2 + 4 * a] = 1;
        c[4 + 4 * a] = 1;
    }
    queue_card_command(c, status);
}

void plc_bits(int m_code, int mc, int* status) {
    for (int k = 1; k <= 20 && !*status; ++k) {
        if (!(parse_block->m_argument.bits[(k - 1) / 8] & (1 << ((k - 1) % 8)))) continue;
        // Numbers 1 to 16 map to codes 33 to 48, and 17 to 20 map to 139 to 142. Number 3 is bit 2
        // of the first byte and sends code 35, the flood code.
        const int code = k <= 16 ? k + 32 : k + 122;
        plc_request(1, code, m_code == 94 ? 1 : 0, mc, status);
    }
}

void switch_move(int m_code, int mc, int* status) {
    if (refuse_with_comp("@COMP_M105_MESSAGE", status) || refuse_in_search(status)) return;
    const int axis = first_listed_driven_axis();
    if (axis < 0) return;
    exec_info->move_direction[axis] = static_cast<int16_t>(m_code == 105 ? -1 : 1);
    if (!(parse_block->axis_mask & PB_P_GIVEN)) return;
    m_command m(7, 5, mc);
    m.c[14] = static_cast<uint8_t>(axis + 1);
    m.c[13] = static_cast<uint8_t>((m_code == 105 ? 1 : 0) + ((machine_param_int(10) & 4) ? 2 : 0));
    m.c[12] = static_cast<uint8_t>(round_to_int(parse_block->p_value));
    // P has been used up here, so later handling of the block must not take it again.
    parse_block->axis_mask &= ~PB_P_GIVEN;
    m.set_float(4, master_ipmodal->feedrate);
    queue_axis_directions(status);
    if (!*status) queue_command(m, status);
    wait_and_execute(1, status);
    if (!*status) take_execution_position();
}

// A vector move without motion that carries a line number. Bytes 14 and 15 are the count of axis 0
// in this command, so the tool and M code must be cleared or they would read as movement.
void line_report(int m_code_for_card, int* status) {
    m_command m(10, 14, m_code_for_card);
    m.c[14] = 0;
    m.c[15] = 0;
    m.set16(6, 1);
    const uint32_t line = static_cast<uint32_t>(parse_info->stack_line[parse_info->top]);
    const uint32_t slot = static_cast<uint32_t>(machine_param_int(35) & 7);
    m.set32(8, 0x30000000u | line | (slot << 24));
    queue_command(m, status);
}

// The point of the line start-target nearest to p.
void nearest_on_line(const double start[5], const double target[5], const double p[5],
                     double out[5]) {
    double dd = 0.0, dp = 0.0;
    for (int a = 0; a < 5; ++a) {
        const double d = target[a] - start[a];
        dd += d * d;
        dp += d * (p[a] - start[a]);
    }
    const double t = dd > 0.0 ? std::clamp(dp / dd, 0.0, 1.0) : 0.0;
    for (int a = 0; a < 5; ++a)
        out[a] = start[a] + t * (target[a] - start[a]);
}

// Runs the run-time checks until they report one of the two ends (or, with
// while_12, while they report 12); a cancel stops the card.
void poll_checks(bool while_12, int* status) {
    for (;;) {
        int s = 0;
        run_keys_check(0, &s);
        if (job_cancel_requested()) {
            int f = 0;
            send_card_function(2, &f);
            *status = STATUS_CANCEL;
            return;
        }
        if (while_12 ? s != STATUS_PROBE_STOP : (s == 0 || s == STATUS_PROBE_STOP)) return;
    }
}

} // namespace

// Without parameter 160 the tool number itself is sent, cut to a byte. With it the changer bin is
// sent: a bin of -1 becomes 255, the same value as for no tool.
int mfunc_tool_byte() {
    const int tool = parse_ipmodal ? parse_ipmodal->tool_number : 255;
    if (machine_param(160) == 0.0) return tool & 0xFF;
    if (tool >= 1 && tool <= 200 && tool_library) return tool_library->tools[tool].atc_bin & 0xFF;
    return 255;
}

bool changer_can_call_tool(int tool) {
    if (machine_param(160) == 0.0 || !tool_library) return true;
    return tool >= 0 && tool < TOOL_COUNT && tool_library->tools[tool].atc_bin != -1;
}

bool machine_is_homed() {
    // An odd whole part of parameter 5 waives homing: 3.5 counts as homed, 2.5 does not. Otherwise
    // one driven axis without its flag is enough for false.
    if (parm_int(std::floor(machine_param(5))) & 1) return true;
    for (int a = 0; a < 5; ++a)
        if (axis_is_driven(a) && !axis_homed_flag(a)) return false;
    return true;
}

// Mode 0 ends the watch; 1 and 2 start it, told apart by the low bit of byte 13. The command is
// sent at once instead of queued, so earlier motion has to be finished first, as probe_m_move sees
// to.
void probe_watch(int mode, int plc_bit, int* status) {
    *status = 0;
    uint8_t c[CARD_COMMAND_SIZE] = {7, 17};
    if (mode != 0) {
        c[12] = static_cast<uint8_t>(plc_bit);
        c[13] = static_cast<uint8_t>((mode == 2 ? 1 : 0) + ((machine_param_int(10) & 16) ? 2 : 0));
    }
    send_card_command(c, status);
    if (mode == 0 && *status == STATUS_PROBE_STOP) {
        // The probe had tripped: the card holds; reset it and let it settle.
        decel_init();
        send_card_function(1, status);
        while (card_background_pass() == STATUS_PROBE_STOP) {
        }
        *status = 0;
    }
}

void probe_m_move(int* status) {
    *status = 0;
    if (!actual()) return;
    if (refuse_with_comp("@COMP_M105_MESSAGE", status) || refuse_in_search(status)) return;
    wait_and_execute(1, status);
    if (*status) return;
    const parse_block_rec* b = parse_block;
    const int m = b->m_code;
    if (!(b->axis_mask & PB_P_GIVEN)) {
        job_message(PARSE_PHASE, "Missing P value");
        *status = STATUS_REPORTED;
        return;
    }
    double start[5], target[5];
    for (int a = 0; a < 5; ++a)
        start[a] = target[a] = exec_info->position[a];
    const int listed = b->m_argument.axis_bits;
    for (int a = 0; a < 5; ++a) {
        if (!(listed & (1 << a)) || !axis_is_driven(a)) continue;
        // A value given with the axis is taken as the target. Otherwise the move runs to the
        // travel limit, or by parameter 16 when no limit is set: from 2 with 10, M115 aims at -8.
        if (b->m_axis_mask & (1 << a)) {
            target[a] = b->m_axis_value[a];
            continue;
        }
        const int direction = (m == 115 || m == 125) ? -1 : 1;
        double limit = 0.0;
        if (wcs_data.travel_limits_set[a] && wcs_travel_limit(direction < 0 ? 0 : 1, a, &limit))
            target[a] = limit;
        else
            target[a] = start[a] + direction * machine_param(16);
    }
    // The sign selects the mode of the watch and the size its bit, so -3 watches bit 3 in mode 1.
    // A P of 0.4 rounds to 0 and is refused.
    const int p = round_to_int(b->p_value);
    if (p == 0 || p > 240 || p < -240) {
        job_message(PARSE_PHASE, "Invalid P value");
        *status = STATUS_REPORTED;
        return;
    }
    probe_watch(p < 0 ? 1 : 2, p < 0 ? -p : p, status);
    if (*status) return;
    bool tripped_while_commanding = false;
    linear_move(1, target, status);
    // The probe may trip while the move is still being handed over; then no stop was waited for
    // and the positions have to be fetched below.
    if (*status == STATUS_PROBE_STOP) {
        tripped_while_commanding = true;
    } else if (*status == 0) {
        wait_motion_stop(1, status);
    }
    if (*status != 0 && *status != STATUS_PROBE_STOP) return;
    // The whole move ran without contact. For M115 and M116 that is an error unless L was given;
    // for M125 and M126 it is the wanted outcome.
    if (*status == 0) {
        int s = 0;
        probe_watch(0, 0, &s);
        if ((m == 115 || m == 116) && !(b->word_flags & PB_L_GIVEN))
            *status = STATUS_NO_CONTACT;
        else
            *status = s;
        return;
    }
    if (m == 125 || m == 126) {
        *status = STATUS_UNEXPECTED_CONTACT;
        return;
    }
    *status = 0;
    if (tripped_while_commanding) {
        send_card_function(6, status);
        if (*status) return;
        poll_checks(false, status);
        if (*status) return;
        update_positions(22);
        for (int a = 0; a < 5; ++a) {
            exec_info->position[a] = machine_position[a];
            exec_info->counts[a] = axis_counts[a];
        }
    }
    // The rest of the move may still wait in the look-ahead ring and must be dropped before the
    // card is reset, or it would be sent afterwards.
    decel_init();
    send_card_function(1, status);
    if (*status) return;
    poll_checks(true, status);
    if (*status) return;
    double here[5], nearest[5];
    for (int a = 0; a < 5; ++a)
        here[a] = exec_info->position[a];
    // The axes go to the point of the programmed line nearest to where they stopped. That point
    // becomes the reached position, so the next move starts from the line.
    nearest_on_line(start, target, here, nearest);
    linear_move(0, nearest, status);
    if (!*status)
        for (int a = 0; a < 5; ++a)
            parse_info->reached_position[a] = nearest[a];
}

void builtin_m_function(int mc, int* status) {
    *status = 0;
    const parse_block_rec* b = parse_block;
    const int m = b->m_code;
    ipmodal* mm = master_ipmodal;
    switch (m) {
    case 0:
        program_stop(0, mc, status);
        return;
    case 1:
        if (stops_setting)
            program_stop(1, mc, status);
        else
            plc_request(1, 0, 0, mc, status);
        return;
    case 2:
        if (refuse_in_search(status)) return;
        enable_mask(0x200, 0, status);
        plain_command(3, mc, status);
        enable_mask(0x200, 1, status);
        return;
    case 3:
        // The opposite direction is switched off first, so the two spindle requests are not on
        // together.
        store_mode(mm->spindle_mode, 3);
        plc_request(1, PLC_SPINDLE_CCW, 0, mc, status);
        if (!*status) queue_spindle_start_marker(status);
        plc_request(1, PLC_SPINDLE_CW, 1, mc, status);
        return;
    case 4:
        store_mode(mm->spindle_mode, 4);
        plc_request(1, PLC_SPINDLE_CW, 0, mc, status);
        if (!*status) queue_spindle_start_marker(status);
        plc_request(1, PLC_SPINDLE_CCW, 1, mc, status);
        return;
    case 5:
        store_mode(mm->spindle_mode, 5);
        plc_request(1, PLC_SPINDLE_CW, 0, mc, status);
        plc_request(1, PLC_SPINDLE_CCW, 0, mc, status);
        return;
    case 6:
        tool_change(mc, status);
        return;
    case 7:
        store_mode(mm->coolant_mode, 7);
        plc_request(1, PLC_COOLANT_FLOOD, 0, mc, status);
        plc_request(1, PLC_COOLANT_MIST, 1, mc, status);
        return;
    case 8:
        store_mode(mm->coolant_mode, 8);
        plc_request(1, PLC_COOLANT_MIST, 0, mc, status);
        plc_request(1, PLC_COOLANT_FLOOD, 1, mc, status);
        return;
    case 9:
        store_mode(mm->coolant_mode, 9);
        plc_request(1, PLC_COOLANT_FLOOD, 0, mc, status);
        plc_request(1, PLC_COOLANT_MIST, 0, mc, status);
        return;
    case 10:
        store_mode(mm->m10_mode, 10);
        plc_request(1, PLC_CLAMP, 1, mc, status);
        return;
    case 11:
        store_mode(mm->m10_mode, 11);
        plc_request(1, PLC_CLAMP, 0, mc, status);
        return;
    case 25:
        manual_z_home(status);
        return;
    case 26:
        set_home_here(status);
        return;
    case 30:
    case 98:
    case 99:
        // End of program, calls and returns belong to the block loop and calls.
        return;
    case 39:
        plc_request(1, 47, 1, mc, status);
        // Command 13 with 200 is what M103 sends for a value of 2, and command 14 is that of M104.
        value_command(13, 200, mc, status);
        plc_request(2, 15, 1, mc, status);
        plc_request(1, 47, 0, mc, status);
        plain_command(14, mc, status);
        return;
    case 91:
    case 92:
        home_search(m, mc, status);
        return;
    case 93:
        axis_power(mc, status);
        return;
    case 94:
    case 95:
        plc_bits(m, mc, status);
        return;
    case 100:
        if (b->m_argument.plc_bit == 75) {
            // M100/75 ends the program's motion as M2 does.
            if (refuse_in_search(status)) return;
            enable_mask(0x200, 0, status);
            plain_command(3, mc, status);
            enable_mask(0x200, 1, status);
            return;
        }
        plc_request(2, b->m_argument.plc_bit, 1, mc, status);
        return;
    case 101:
        plc_request(2, b->m_argument.plc_bit, 0, mc, status);
        return;
    case 102:
        refuse_in_search(status);
        return;
    case 103: {
        // A value of 2 sends 200; 0.001 is raised to 1 and 500 is cut to 32767. NaN and infinity
        // send 1, as clamp cannot order a NaN.
        const double v = b->m_argument.value * 100.0;
        const double clamped = std::isfinite(v) ? std::clamp(v, 1.0, 32767.0) : 1.0;
        value_command(13, round_to_int(clamped), mc, status);
        return;
    }
    case 104:
        plain_command(14, mc, status);
        return;
    case 105:
    case 106:
        switch_move(m, mc, status);
        return;
    case 107:
        if (!(machine_param(160) != 0.0 && searching())) plain_command(11, mc, status);
        return;
    case 108:
    case 109: {
        const uint32_t mask = b->m_argument.bits[0] & 3u;
        enable_mask(mask, m == 108 ? 1 : 0, status);
        return;
    }
    case 115:
    case 116:
    case 125:
    case 126:
        probe_m_move(status);
        return;
    case 120:
        open_data_file("wt", status);
        return;
    case 121:
        open_data_file("at", status);
        return;
    case 122:
        write_axis_positions(21, status);
        return;
    case 123:
        write_data_value(status);
        return;
    case 124:
        write_axis_positions(22, status);
        return;
    case 127:
        write_date_time(status);
        return;
    case 150:
        line_report(mc, status);
        return;
    default:
        break;
    }
    // M1000 to M1015 give graph colours 0 to 15.
    if (m >= 1000 && m <= 1015) {
        queue_graph_colour(m - 1000, status);
        return;
    }
    *status = STATUS_UNKNOWN_M;
}

void process_m_code(int* status) {
    *status = 0;
    const int m = parse_block->m_code;
    if (m == PB_NOT_GIVEN) return;
    if (parse_ipmodal->mfunc_macro_level < 0) pending_m_code = m;
    int program = 0, repeat = 1, kind = CALL_NONE;
    decode_program_call(&program, &repeat, &kind);
    if (kind != CALL_MACRO_M) {
        builtin_m_function(pending_m_code, status);
        if (*status == STATUS_UNKNOWN_M) job_message(PARSE_PHASE, tr("@INV_M_FUN_MESSAGE"));
        return;
    }
    // The macro level is noted by the outermost call alone; M macros called inside it find the
    // level set and leave it.
    const int caller_top = parse_info->top;
    if (parse_ipmodal->mfunc_macro_level < 0)
        store_mode(master_ipmodal->mfunc_macro_level, caller_top + 1);
    enter_program_call(program, 1, CALL_MACRO_M, status);
    if (*status == 0) {
        const bool atc_macro = m == 6 && actual() && !searching();
        int outgoing = -1;
        if (atc_macro) {
            if (!machine_is_homed()) *status = STATUS_NOT_HOMED;
            enable_mask(0x104, 0, status);
            if (!*status && machine_param(160) != 0.0) {
                wait_and_execute(0, status);
                outgoing = job_tool_in_spindle();
                if (!*status) queue_tool_change_begun(status);
            }
        }
        // The macro stands for the function: the modal state follows it.
        if (m >= 3 && m <= 5) store_mode(master_ipmodal->spindle_mode, m);
        if (m >= 7 && m <= 9) store_mode(master_ipmodal->coolant_mode, m);
        if (m == 10 || m == 11) store_mode(master_ipmodal->m10_mode, m);
        if (!*status) run_program_level(status);
        if (!*status && atc_macro) {
            enable_mask(0x104, 1, status);
            if (!*status && machine_param(160) != 0.0) finish_tool_change(outgoing, status);
        }
        if (!*status) return_from_program_call(status);
    } else if (*status == STATUS_RECURSIVE_CALL) {
        // The macro file uses its own M code: that is the built-in function.
        builtin_m_function(pending_m_code, status);
        // If there is no built-in function either, the recursion is reported and not an unknown
        // code.
        if (*status == STATUS_UNKNOWN_M) *status = STATUS_RECURSIVE_CALL;
    }
    // Reset after failures as well, and by the call that set it: a nested call has a deeper
    // caller_top and does not match.
    if (parse_ipmodal->mfunc_macro_level == caller_top + 1)
        store_mode(master_ipmodal->mfunc_macro_level, -1);
}

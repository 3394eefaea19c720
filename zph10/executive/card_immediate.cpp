#include "zph10/executive/card_immediate.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/key_codes.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/executive/machine_access.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/le_codec.h"

namespace {

constexpr int KEY_POLL_MS = 32;
// Console flag bits (dual-port byte 977).
constexpr int CONSOLE_CANCEL = 2;
constexpr int CONSOLE_CYCLE_START = 4;
constexpr int CONSOLE_STOP = 8;
constexpr int CONSOLE_FEED_NOT_HELD = 0x10;
// Enable-mask bit of the current-state modal record that lets the console's
// stop button interrupt the run.
constexpr int STOP_ENABLE_BIT = 4;

uint8_t override_hold_latch = 0;
uint32_t last_key_poll = 0;

int console_flags() {
    return dual_port_ready() ? dual_read_console_flags() : CONSOLE_FEED_NOT_HELD;
}

void card_function(int function, int* status) {
    int s = 0;
    send_card_function(function, &s);
    if (status) *status = s;
}

// The card stops the run: held for a resume when the operator interrupted it.
void stop_for_cancel() {
    card_function(job_interrupted ? 4 : 2, nullptr);
}

// Without a shell: follow the card and report its state.
void headless_pass(int, int* status) {
    card_wait_round();
    int card_state = 0;
    if (dual_port_ready()) {
        const int saved = jp_environment;
        if (saved != JP_ENV_ACTUAL) jp_set_environment(JP_ENV_ACTUAL);
        ucs_read_card_state();
        ucs_apply_executed_ops();
        card_state = current_state_info->card_state;
        if (saved != JP_ENV_ACTUAL) jp_set_environment(saved);
    }
    if (status) *status = card_state;
}

bool keyboard_feed_keys() {
    return run_state.control_mode == 1 && console_info[console_row()].flags[3] != 0;
}

// Feed override by a step, rounded to the step, between 2 % and parameter 39.
void step_feed_override(int step) {
    if (!keyboard_feed_keys() || !dual_port_ready()) return;
    const int p = dual_read_feed_override();
    const int size = std::abs(step);
    int next = (p + step) / size * size;
    const int top = std::max(2, machine_param_int(39));
    next = std::clamp(next, 2, top);
    dual_set_feed_override(next);
    feed_override_limit_check();
}

void screen_key(int key, int* status) {
    if (installed_executive_ports().screen_key) installed_executive_ports().screen_key(key, status);
}

// The keys of the run that the executive handles itself; the rest go to the
// screens.
void handle_run_key(int key, int* status) {
    switch (key) {
    case KEY_ESC:
        *status = STATUS_CANCEL;
        return;
    case ' ':
    case KEY_F7:
        feed_hold();
        return;
    case '=':
    case KEY_F2:
        step_feed_override(1);
        return;
    case '-':
    case KEY_F1:
        step_feed_override(-1);
        return;
    case '+':
    case KEY_SHIFT_F2:
        step_feed_override(10);
        return;
    case '_':
    case KEY_SHIFT_F1:
        step_feed_override(-10);
        return;
    case KEY_ALT_O:
        if (!job_interrupted) {
            job_interrupted = 1;
            *status = STATUS_CANCEL;
        }
        return;
    case KEY_F3: // job repeat
    case KEY_F4: // block skips
        if (run_state.control_mode == 1) screen_key(key, status);
        return;
    case KEY_F5:
        if (run_state.control_mode == 1) {
            block_mode_setting = 0;
            block_mode_active = plc_get_bit(158) == 1;
            screen_key(key, status);
        }
        return;
    case KEY_F6:
        if (run_state.control_mode == 1) {
            stops_setting = 0;
            screen_key(key, status);
        }
        return;
    case KEY_ALT_S: {
        int run_state = 0, card_state = 0;
        if (dual_port_ready() &&
            servo_status_bytes(dual_card_index, &run_state, &card_state, nullptr) == 0 &&
            ((run_state == 8 && card_state == 75) || run_state == 9))
            card_function(1, status);
        [[fallthrough]];
    }
    case KEY_CONSOLE_START:
        if (feed_hold_active()) card_function(5, status);
        return;
    default:
        screen_key(key, status);
        return;
    }
}

// Outside job processing the card link's short commands go straight to the
// ring, as they did before the executive was installed.
void send_through_link(uint8_t* command, int* status) {
    if (master_phase == CURRENT_STATE)
        send_card_record(command, status);
    else
        send_card_command(command, status);
}
void queue_through_link(uint8_t* command, int* status) {
    if (master_phase == CURRENT_STATE)
        send_card_record(command, status);
    else
        queue_card_command(command, status);
}

} // namespace

bool card_state_running(int card_state) {
    switch (card_state) {
    case 0:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 17:
        return true;
    default:
        return false;
    }
}

void exec_background_pass(int mode, int* status) {
    int s = 0;
    if (installed_executive_ports().background_pass)
        installed_executive_ports().background_pass(mode, &s);
    else
        headless_pass(mode, &s);
    // A pass reports the card's state as its status; only a stop or fault
    // ends a wait, not a card that dwells or waits for an input. The status
    // display reads the state again at the pass's end, so a dwell the card
    // began after the pass read the current state is the card's state too.
    if (s != 0 && current_state_info && card_state_running(s) &&
        (s == current_state_info->card_state ||
         (dual_port_ready() && s == dual_read_byte(DP_CARD_STATE))))
        s = 0;
    if (status) *status = s;
}

void card_immediate_card_ports(card_ports& ports) {
    ports.send_card_command = send_through_link;
    ports.queue_card_command = queue_through_link;
}

namespace {
void send_to_card(uint8_t* command, int* status);
} // namespace

void send_card_command(uint8_t* command, int* status) {
    *status = 0;
    // Most commands follow no modal change: the record's range says so
    // without the call.
    if (master_phase == EXEC_PHASE && !ipmodal_is_unchanged(exec_ipmodal)) {
        queue_modal_changes(status);
        if (*status) return;
    }
    // Stamp the program line and the op the card echoes when it gets there.
    const int cls = command[0];
    const bool stamp_line = cls == 6 || cls == 7 || cls == 12 || (cls == 10 && command[1] == 14);
    if (stamp_line) {
        const int line = exec_info->line_number;
        command[8] = static_cast<uint8_t>(line);
        command[9] = static_cast<uint8_t>(line >> 8);
        command[10] = static_cast<uint8_t>(line >> 16);
        le::put_u16(command, 2, cls == 12 ? 0 : static_cast<uint16_t>(exec_info->op_id));
    }
    if (jp_environment == JP_ENV_SIMULATION) {
        if (exec_info->suppress || !graph_lookahead_wanted)
            graph_simulate_command(command, exec_info->block_number, status);
        else
            decel_lookahead(command, exec_info->block_number, status);
        return;
    }
    if (exec_info->suppress) return;
    send_to_card(command, status);
}

namespace {

// The card's side of send_card_command. Kept out of line: the simulation
// sends every command of a preview through the short path above, which
// should not carry this one's frame.
[[gnu::noinline]] void send_to_card(uint8_t* command, int* status) {
    if (dual_port_ready() && servo_card_state(dual_card_index) != 0) {
        exec_background_pass(0, status);
        if (*status && !(*status == STATUS_CANCEL && run_state.control_mode == 3)) return;
        *status = 0;
        if (job_cancel_requested()) {
            stop_for_cancel();
            *status = STATUS_CANCEL;
            return;
        }
    }
    int ring = 0;
    decel_lookahead(command, -1, &ring);
    while (ring != 0) {
        // The ring is full: keep the operator's keys alive while the card
        // works it off, but not so often that the ring starves.
        if (ms_since(last_key_poll) > KEY_POLL_MS) {
            last_key_poll = ms_clock();
            run_keys_check(0, status);
            if (*status == STATUS_CANCEL) {
                stop_for_cancel();
                return;
            }
            if (*status) return;
        } else {
            // The card takes records as its moves end: give the processor
            // away meanwhile instead of spinning.
            card_wait_round();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        decel_lookahead(command, -1, &ring);
    }
    *status = 0;
}

} // namespace

void mfunc_wait(int type, int* status) {
    assert(type == 0 || type == 1 || type == MFUNC_BLOCK_STOP);
    *status = 0;
    if (exec_info->suppress || jp_environment == JP_ENV_SIMULATION) return;
    if (type == 1 && !stops_setting) return;
    if (type == MFUNC_BLOCK_STOP) {
        if (!block_mode_active) return;
        if (exec_ipmodal->mfunc_macro_level >= 0 && !(machine_param_int(10) & 2)) return;
    }
    uint8_t command[32] = {};
    command[0] = 7;
    command[1] = 3;
    command[14] = 255;
    command[15] = static_cast<uint8_t>(type);
    send_card_command(command, status);
    if (*status == 0) wait_motion_stop(0, status);
    if (*status == 0) block_mode_active = block_mode_setting || plc_get_bit(158) == 1;
}

bool cycle_start_pressed() {
    return (console_flags() & CONSOLE_CYCLE_START) != 0;
}

bool feed_hold_active() {
    return (console_flags() & CONSOLE_FEED_NOT_HELD) == 0;
}

bool job_cancel_requested() {
    const executive_ports& link = installed_executive_ports();
    if (link.key_waiting && link.key_waiting(KEY_ESC)) return true;
    const int flags = console_flags();
    if (flags & CONSOLE_CANCEL) return true;
    if (current_state_ipmodal && (current_state_ipmodal->enable_mask & STOP_ENABLE_BIT) &&
        !job_interrupted && (flags & CONSOLE_STOP)) {
        job_interrupted = 1;
        return true;
    }
    return false;
}

void run_keys_check(int mode, int* status) {
    assert(status != 0);
    assert(jp_environment == JP_ENV_ACTUAL);
    *status = 0;
    const executive_ports& link = installed_executive_ports();
    if (mode <= 1 && link.get_key_nowait) {
        int key = link.get_key_nowait();
        if (key && link.backplot_key && link.backplot_key(key) < 0) key = 0;
        if (key) handle_run_key(key, status);
    }
    if (*status == 0) {
        exec_background_pass(mode, status);
        if (*status == 0 && job_cancel_requested()) *status = STATUS_CANCEL;
    }
}

int feed_override_limit_check() {
    if (!dual_port_ready()) return 100;
    const int p = dual_read_feed_override();
    const int limit = machine_param_int(146);
    const bool jogging = installed_executive_ports().keyboard_jog_on &&
                         installed_executive_ports().keyboard_jog_on();
    if (p < limit) {
        if (!override_hold_latch || (!jogging && !feed_hold_active())) {
            card_function(4, nullptr);
            override_hold_latch = 1;
        }
    } else if (override_hold_latch) {
        card_function(5, nullptr);
        override_hold_latch = 0;
    }
    return p;
}

int feed_override_limit_reset() {
    override_hold_latch = 0;
    return feed_override_limit_check();
}

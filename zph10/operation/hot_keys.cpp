/*
 * Turns Alt and Ctrl+function key combinations into the spindle, coolant and auxiliary actions of
 * the machine console. operation_hot_key picks the action, and the spindle and coolant keys then
 * choose a path afresh at each press: memory bits while extended_plc_takes_keys holds, otherwise
 * key codes written into the card's request cell. That cell holds one code and reads 0 once the
 * card has taken it, so each writer here checks it first. The two wait flags change what the next
 * key on the memory bit path does, and that key clears them.
 */
#include "zph10/operation/hot_keys.h"

#include <sched.h>

#include <cassert>
#include <cstdio>

#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/message_log.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/shell_state.h"

int spindle_wait_flag = 0;
int coolant_wait_flag = 0;

namespace {

constexpr int MEM = 2; // extended PLC memory bits

bool extended_plc_takes_keys() {
    return zplc_active && zplc_get_bit(MEM, 252) == 1;
}

void toggle_mem(int bit) {
    zplc_set_bit(MEM, bit, zplc_get_bit(MEM, bit) == 1 ? 0 : 1);
}

bool cell_free() {
    return dual_port_ready() && dual_read_jog_key() == 0;
}

// A code sent only when the card has taken the previous one.
void send_if_free(int code) {
    // A busy cell drops the code without a message, unlike send_after_wait.
    if (cell_free()) dual_set_jog_key(code);
}

// A code sent after the previous one was taken, waiting at most 100 ms. A
// code written into a busy cell would overwrite an untaken press or release:
// it is skipped and reported instead.
void send_after_wait(int code) {
    if (!dual_port_ready()) return;
    const uint32_t start = ms_clock();
    while (dual_read_jog_key() != 0 && ms_since(start) < 100) {
        card_wait_round();
        sched_yield();
    }
    // The loop also ends on its time limit, so the cell is read once more to tell the two endings
    // apart.
    if (dual_read_jog_key() != 0) {
        char text[120];
        std::snprintf(text, sizeof text, "Console key code %d not sent: the card is busy", code);
        oper_op_window(11, text);
        log_message(text, 2, nullptr);
        return;
    }
    dual_set_jog_key(code);
}

// Spindle key with direction r: starts a stopped spindle in its own
// direction, stops a running one whatever its direction.
void spindle_rule(int r) {
    zplc_set_bit(MEM, 242, r);
    zplc_set_bit(MEM, 241, zplc_get_bit(MEM, 241) == 1 ? 0 : 1);
}

void spindle_key_plc(int direction) {
    // During a wait with PLC bit 156 on, the key sets bit 240 and leaves the start and direction
    // bits alone. The flag is cleared either way, so the next press reaches spindle_rule unless a
    // new wait has begun.
    if (spindle_wait_flag && plc_get_bit(156) == 1) {
        zplc_set_bit(MEM, 240, 1);
    } else {
        zplc_set_bit(MEM, 240, 0);
        spindle_rule(direction);
    }
    spindle_wait_flag = 0;
    // Flips on each press, even when bits 240 to 242 end up unchanged.
    toggle_mem(248);
}

// The codes go out in pairs 64 apart (100 and 36, 102 and 38, 101 and 37), the press and release
// form that jog_key_action uses too. With first_pair set, three of the four sends may each wait up
// to 100 ms.
void spindle_key_console(bool first_pair) {
    if (first_pair) {
        send_if_free(100);
        send_after_wait(36);
    }
    if (plc_get_bit(148) == 1) {
        send_after_wait(102);
        send_after_wait(38);
        return;
    }
    send_after_wait(101);
    send_after_wait(37);
}

// Bit 246 plays the part here that bit 240 plays for the spindle; bit is 244 for flood and 245 for
// mist.
void coolant_key_plc(int bit) {
    if (coolant_wait_flag && plc_get_bit(156) == 1) {
        zplc_set_bit(MEM, 246, 1);
    } else {
        const int was = zplc_get_bit(MEM, bit);
        zplc_set_bit(MEM, 246, 0);
        zplc_set_bit(MEM, bit, was == 0 ? 1 : 0);
    }
    coolant_wait_flag = 0;
}

} // namespace

void hotkey_alt_w() {
    send_if_free(75);
}

void hotkey_flood_coolant() {
    if (extended_plc_takes_keys()) {
        coolant_key_plc(244);
        return;
    }
    if (plc_get_bit(153) == 1 && plc_get_bit(151) == 1 && cell_free()) dual_set_jog_key(40);
    send_after_wait(107);
    send_after_wait(104);
}

void hotkey_mist_coolant() {
    if (extended_plc_takes_keys()) {
        coolant_key_plc(245);
        return;
    }
    if (plc_get_bit(153) == 0 && cell_free() && plc_get_bit(151) == 1) dual_set_jog_key(104);
    send_after_wait(108);
    send_after_wait(104);
}

void hotkey_alt_y() {
    send_if_free(plc_get_bit(152) == 1 ? 105 : 106);
}

void hotkey_spindle_auto_manual() {
    if (extended_plc_takes_keys()) {
        spindle_wait_flag = 0;
        toggle_mem(240);
        toggle_mem(248);
        return;
    }
    send_if_free(99);
}

void hotkey_spindle_forward() {
    if (extended_plc_takes_keys()) {
        spindle_key_plc(0);
        return;
    }
    spindle_key_console(plc_get_bit(147) == 0);
}

void hotkey_spindle_reverse() {
    if (extended_plc_takes_keys()) {
        spindle_key_plc(1);
        return;
    }
    spindle_key_console(plc_get_bit(147) == 1);
}

void aux_key_plc_toggle(int n) {
    assert(n > 0 && n <= 12);
    // Keys 1 to 12 map to bits 221 to 232. Without the extended PLC the press changes nothing
    // here.
    if (extended_plc_takes_keys()) toggle_mem(220 + n);
}

void keyboard_aux_key(int n) {
    aux_key_plc_toggle(n);
    // The port counts the aux keys from 0, so key 1 arrives as 0.
    if (current_screen_id == 16 && installed_operation_ports().aux_key_press)
        installed_operation_ports().aux_key_press(n - 1);
}

// An unknown key is left in place for the caller to handle. The redraw pointer may be null; it is
// set to 1 only after jog mode, which returns when the operator leaves it.
bool operation_hot_key(int* key, int* redraw) {
    const int k = *key;
    switch (k) {
    case KEY_ALT_S:
    case KEY_CONSOLE_START:
        cycle_start_requested = 1;
        break;
    case KEY_ALT_J:
        run_keyboard_jog_mode();
        if (redraw) *redraw = 1;
        break;
    case KEY_ALT_G:
        cycle_handwheel_axes();
        break;
    case 4:
        dro_update(24);
        break;
    case KEY_ALT_D:
        dro_update(23);
        break;
    case KEY_ALT_Q:
        hotkey_spindle_reverse();
        break;
    case KEY_ALT_W:
        hotkey_alt_w();
        break;
    case KEY_ALT_E:
        hotkey_mist_coolant();
        break;
    case KEY_ALT_R:
        hotkey_spindle_forward();
        break;
    case KEY_ALT_Y:
        hotkey_alt_y();
        break;
    case KEY_ALT_A:
        hotkey_spindle_auto_manual();
        break;
    case KEY_ALT_C:
        hotkey_flood_coolant();
        break;
    case KEY_CTRL_F11:
    case KEY_CTRL_F12:
        // F11 and F12 count from their own base code, so Ctrl+F12 gives 1 + 11 = 12.
        keyboard_aux_key(k - KEY_CTRL_F11 + 11);
        break;
    default:
        if (k >= KEY_CTRL_F1 && k <= KEY_CTRL_F10) {
            keyboard_aux_key(k - KEY_CTRL_F1 + 1);
            break;
        }
        return false;
    }
    *key = 0;
    return true;
}

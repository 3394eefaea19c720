/*
 * Runs the keyboard jog mode, in which cursor and paging keys move the axes through the card's
 * one-code request cell. jog_mode_key_event stores key events in a ring; the mode loop takes one
 * per turn with jog_dispatch_event, which finds a handler by key and modifiers. Axis handlers put
 * press and release codes into a second ring, and jog_request_kick moves one code on whenever the
 * cell reads 0, while switch codes bypass that ring. A lost key-up must not leave an axis moving,
 * so an overflow of either ring queues releases for the ten axis keys.
 */
#include "zph10/operation/jog.h"

#include <sched.h>

#include <cassert>
#include <cmath>
#include <cstdio>

#include "zph10/base/clock.h"
#include "zph10/base/job_status.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/job_run.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

int keyboard_jog_mode = 0;
int jog_card_status = 0;
// Index into the 1, 10, 100, 1000 table of read_jog_increment_multiplier, refreshed from the
// card's panel state. Until the first read it stands at 1, which is times 10.
int jog_increment_index = 1;

namespace {

// Sub-functions: Alt 8 + Ctrl 4 + Shift 2 + key down 1.
constexpr int ALL_DOWN = -1, ALL_UP = -2;
// Alt 8 plus down 1 gives 9, Ctrl 4 plus down 1 gives 5. The match is exact: Ctrl+Alt+J is 13 and
// does not reach the Alt+J slot.
constexpr int ALT_DOWN = 9, CTRL_DOWN = 5;

constexpr int CODE_INCREMENT_UP = 69, CODE_INCREMENT_X1 = 70, CODE_INCREMENT_DOWN = 71;
constexpr int CODE_I = 73, CODE_J = 74;
// Each axis has two codes, plus then minus: 12 and 13 for the first axis, up to 20 and 21 for the
// fifth. A press is the code plus 64, so presses run from 76 to 85.
constexpr int FIRST_JOG_KEY = 12, LAST_JOG_KEY = 21;

// The mode reads the toolkit's raw key events: their keys are the UK_ codes
// of platform/ui/ui.h, not the key queue's.
struct key_event_t {
    int32_t key;
    int32_t released;
    int shift;
};
key_event_t ring[JOG_EVENT_RING];
int ring_write = 0, ring_read = 0;

// One record per key, with a slot for each combination of modifiers and up or down. last_state
// keeps the released flag of the key's latest event and starts at 1, so a key-up whose press came
// before the mode is ignored for a key that does not repeat.
struct handler_rec_t {
    jog_handler_fn handler[16];
    int32_t key;
    int32_t last_state;
    bool repeats;
};
handler_rec_t handlers[JOG_HANDLER_KEYS];
int handler_count = 0;

uint8_t requests[JOG_REQUEST_SLOTS];
int request_read = 0, request_write = 0;

// Release code of the axis key now held, 0 for none. There is room for one key, so a second press
// first releases the one before.
int held_code = 0;
bool shift_held = false, ctrl_held = false, alt_held = false;
bool j_marked = false, i_marked = false;
bool mode_done = false;
bool panel_shown = false;
TImage* panel_image = nullptr;

// Equal indexes mean an empty ring, so one slot stays unused and JOG_EVENT_RING - 1 events count
// as full. Adding the size keeps the difference positive after a wrap: in a ring of 8 with write 2
// and read 5, (2 - 5 + 8) % 8 is 5.
int ring_count() {
    return (ring_write - ring_read + JOG_EVENT_RING) % JOG_EVENT_RING;
}

void ring_push(const key_event_t& e) {
    ring[ring_write] = e;
    ring_write = (ring_write + 1) % JOG_EVENT_RING;
}

// Waits for the request cell to read 0, at most ms milliseconds.
bool wait_cell_free(uint32_t ms) {
    const uint32_t start = ms_clock();
    while (dual_read_jog_key() != 0) {
        if (ms_since(start) >= ms) return false;
        card_wait_round();
        sched_yield();
    }
    return true;
}

// Every jog key let go: the card must never be left jogging.
void release_all_jog_keys() {
    for (int key = FIRST_JOG_KEY; key <= LAST_JOG_KEY; ++key)
        jog_request_queue(key);
    held_code = 0;
}

// Ends the loop of run_keyboard_jog_mode after its current turn; the axis keys are released and
// the handwheels switched off there, not here.
void leave_mode() {
    mode_done = true;
    if (panel_shown) hide_jog_panel();
    keyboard_jog_mode = 0;
}

// A speed or mode switch the card did not take in time is reported: the
// jog that follows runs with the switch as it was.
void send_mark(int code) {
    if (jog_send_direct(code)) return;
    char text[120];
    std::snprintf(text, sizeof text, "Console key code %d not taken by the card", code);
    oper_op_window(11, text);
    log_message(text, 2, nullptr);
}

// After a key up with Shift or Ctrl the card switch is put back once the
// axis has stopped (or after a second). The key's own press and releases are
// sent first: until the card has them the axis has not even started, and
// the request cell is not free for the switch.
void restore_mark(bool* marked, int code) {
    if (!*marked) return;
    const uint32_t start = ms_clock();
    while ((jog_request_count() > 0 || dual_read_jog_key() != 0 || dual_read_run_state() != 0) &&
           ms_since(start) < 1000) {
        // The mode loop stands still during this wait, so the queue has to be emptied from here.
        jog_request_kick();
        card_wait_round();
        sched_yield();
    }
    // Sent after a timeout as well. The mark is cleared whether or not the card took the code, so
    // the switch is not tried a second time.
    send_mark(code);
    *marked = false;
}

void change_feed_override(int step) {
    const int v = step_override_percent(dual_read_feed_override(), step, true);
    dual_set_feed_override(v);
}

void change_spindle_override(int step) {
    const int v = step_override_percent(dual_read_spindle_override(), step, false);
    dual_set_spindle_override(v);
}

void increment_up() {
    jog_increment_index = dual_read_jog_panel_state() & 3;
    // From index 2 (times 100) the next step goes back to times 1, so the key does not step on to
    // index 3. With a busy cell the press is dropped, though the index has been refreshed.
    if (dual_read_jog_key() == 0)
        dual_set_jog_key(jog_increment_index == 2 ? CODE_INCREMENT_X1 : CODE_INCREMENT_UP);
}

void increment_down() {
    jog_increment_index = dual_read_jog_panel_state() & 3;
    // At index 0 there is no lower step, so the times 1 code is sent instead.
    if (dual_read_jog_key() == 0)
        dual_set_jog_key(jog_increment_index != 0 ? CODE_INCREMENT_DOWN : CODE_INCREMENT_X1);
}

void send_j() {
    send_mark(CODE_J);
}
void send_i() {
    send_mark(CODE_I);
}
void feed_hold_key() {
    if (installed_operation_ports().feed_hold) installed_operation_ports().feed_hold();
}

// Handlers take no arguments, so each axis key needs its own pair of functions with its numbers
// built in. The z_minus press becomes jog_key_action(16, 1, 64), which queues 17 + 64 = 81.
#define JOG_KEY_HANDLERS(name, base, minus)                                                        \
    void name##_press_h() {                                                                        \
        jog_key_action(base, minus, 64);                                                           \
    }                                                                                              \
    void name##_release_h() {                                                                      \
        jog_key_action(base, minus, 0);                                                            \
    }
JOG_KEY_HANDLERS(z_plus, 16, 0)
JOG_KEY_HANDLERS(z_minus, 16, 1)
JOG_KEY_HANDLERS(a4_plus, 18, 0)
JOG_KEY_HANDLERS(a4_minus, 18, 1)
JOG_KEY_HANDLERS(a5_plus, 20, 0)
JOG_KEY_HANDLERS(a5_minus, 20, 1)
#undef JOG_KEY_HANDLERS

int find_handler(int key) {
    for (int i = 0; i < handler_count; ++i)
        if (handlers[i].key == key) return i;
    return -1;
}

} // namespace

// ---- events ---------------------------------------------------------------------

void jog_mode_key_event(int key, int released, int shift) {
    // Modifiers are noted on arrival, so jog_key_action sees the newest state, while the choice of
    // handler uses the state stored with the event.
    shift_held = shift & SS_SHIFT;
    ctrl_held = shift & SS_CTRL;
    alt_held = shift & SS_ALT;
    if (run_state.control_mode != 0) kbd_translate_key(key, released, shift);
    // An auto-repeat pair (up, down) of a held key collapses into the down.
    if (ring_count() > 0 && !released) {
        const int newest = (ring_write - 1 + JOG_EVENT_RING) % JOG_EVENT_RING;
        // Stepping back drops the waiting key-up. The down that replaces it then finds last_state
        // still at down, so an axis key ignores it and the jog runs on without a stop and restart.
        if (ring[newest].released && ring[newest].key == key) ring_write = newest;
    }
    if (ring_count() == JOG_EVENT_RING - 1) {
        // The ring is full: events are lost, a key-up among them perhaps.
        ring_read = ring_write;
        // Old requests go first, so that the releases are not stuck behind presses that no longer
        // count. The event that met the full ring is still stored below.
        jog_request_clear();
        release_all_jog_keys();
        oper_op_window(11, tr("@JOG_BUFFER_FULL_MESSAGE"));
    }
    ring_push({key, released, shift});
}

void jog_dispatch_event() {
    key_event_t e{0, 0, 0};
    if (ring_count() > 0) {
        e = ring[ring_read];
        ring_read = (ring_read + 1) % JOG_EVENT_RING;
    }
    // With nothing in the ring the key stays 0 and finds no handler, so idle turns also go on to
    // the hot key port below.
    const int idx = e.key ? find_handler(e.key) : -1;
    if (idx >= 0) {
        handler_rec_t& h = handlers[idx];
        const int old = h.last_state;
        h.last_state = e.released;
        screen_blank(2);
        const int sub = ((e.shift & SS_ALT) ? 8 : 0) + ((e.shift & SS_CTRL) ? 4 : 0) +
                        ((e.shift & SS_SHIFT) ? 2 : 0) + (e.released == 0 ? 1 : 0);
        // The state was recorded above, before this test. Axis keys therefore act only on a
        // change, while override and increment keys act on each repeated down.
        if (!h.repeats && old == e.released) return;
        if (h.handler[sub]) h.handler[sub]();
        return;
    }
    // A function key ends the mode and is still translated and offered to the hot keys below.
    if (e.key >= UK_F1 && e.key <= UK_F12) leave_mode();
    // jog_mode_key_event may already have translated this event, so the queue is emptied to keep
    // the key from counting twice.
    key_queue_flush();
    kbd_translate_key(e.key, e.released, e.shift);
    int pc_key = key_queue_get();
    if (installed_operation_ports().idle_hot_keys)
        installed_operation_ports().idle_hot_keys(&pc_key, 29, nullptr);
}

// Fills one slot (0 to 15), the eight down slots (-1) or the eight up slots (-2) of a key. A later
// call overwrites an earlier one in the same slot. The first call for a key fixes its repeat
// setting, and further calls must pass the same value.
void jog_register_handler(int key, int subfunction, jog_handler_fn handler, bool repeats) {
    int idx = find_handler(key);
    if (idx < 0) {
        idx = handler_count;
        assert((idx >= 0) && (idx < JOG_HANDLER_KEYS));
        ++handler_count;
        handlers[idx] = handler_rec_t{};
        handlers[idx].key = key;
        handlers[idx].last_state = 1;
        handlers[idx].repeats = repeats;
    }
    assert(handlers[idx].repeats == repeats);
    if (subfunction == ALL_UP) {
        for (int s = 0; s < 16; s += 2)
            handlers[idx].handler[s] = handler;
    } else if (subfunction == ALL_DOWN) {
        for (int s = 1; s < 16; s += 2)
            handlers[idx].handler[s] = handler;
    } else {
        assert(subfunction >= 0 && subfunction < 16);
        handlers[idx].handler[subfunction] = handler;
    }
}

void jog_clear_handlers() {
    handler_count = 0;
}

void jog_register_mode_handlers() {
    jog_clear_handlers();
    jog_register_handler('J', ALT_DOWN, leave_mode, false);
    jog_register_handler(UK_ESCAPE, ALL_DOWN, leave_mode, false);
    jog_register_handler(0x1B, CTRL_DOWN, spindle_override_minus_100, true);
    jog_register_handler('S', ALT_DOWN, leave_mode, false);
    struct axis_keys {
        int key;
        jog_handler_fn press, release;
    };
    const axis_keys axes[10] = {
        {UK_RIGHT, jog_x_plus_press, jog_x_plus_release},
        {UK_LEFT, jog_x_minus_press, jog_x_minus_release},
        {UK_UP, jog_y_plus_press, jog_y_plus_release},
        {UK_DOWN, jog_y_minus_press, jog_y_minus_release},
        {UK_PRIOR, z_plus_press_h, z_plus_release_h},
        {UK_NEXT, z_minus_press_h, z_minus_release_h},
        {UK_HOME, a4_plus_press_h, a4_plus_release_h},
        {UK_END, a4_minus_press_h, a4_minus_release_h},
        {UK_INSERT, a5_plus_press_h, a5_plus_release_h},
        {UK_DELETE, a5_minus_press_h, a5_minus_release_h},
    };
    for (const auto& a : axes) {
        jog_register_handler(a.key, ALL_DOWN, a.press, false);
        // The release goes into all up slots, so an axis stops even when Shift or Ctrl was let go
        // before the axis key.
        jog_register_handler(a.key, ALL_UP, a.release, false);
    }
    jog_register_handler('`', ALL_DOWN, send_j, false);
    jog_register_handler('~', ALL_DOWN, send_j, false);
    jog_register_handler('\\', ALL_DOWN, send_i, false);
    jog_register_handler(0xA6, ALL_DOWN, send_i, false);
    jog_register_handler('-', ALL_DOWN, feed_override_minus_1, true);
    jog_register_handler('=', ALL_DOWN, feed_override_plus_1, true);
    jog_register_handler('_', ALL_DOWN, feed_override_minus_10, true);
    jog_register_handler('+', ALL_DOWN, feed_override_plus_10, true);
    // Must come after the plain '-' entry, which fills all down slots including 5; in the other
    // order Ctrl+- would step by 1 instead of 100.
    jog_register_handler('-', CTRL_DOWN, feed_override_minus_100, true);
    jog_register_handler('=', CTRL_DOWN, feed_override_plus_100, true);
    jog_register_handler('[', ALL_DOWN, spindle_override_minus_1, true);
    jog_register_handler(']', ALL_DOWN, spindle_override_plus_1, true);
    jog_register_handler('{', ALL_DOWN, spindle_override_minus_10, true);
    jog_register_handler('}', ALL_DOWN, spindle_override_plus_10, true);
    // The toolkit gives Ctrl+[ and Ctrl+] as the bracket keys with Ctrl held.
    jog_register_handler('[', CTRL_DOWN, spindle_override_minus_100, true);
    jog_register_handler(']', CTRL_DOWN, spindle_override_plus_100, true);
    jog_register_handler(0x1D, CTRL_DOWN, spindle_override_plus_100, true);
    jog_register_handler(',', ALL_DOWN, increment_down, true);
    jog_register_handler('.', ALL_DOWN, increment_up, true);
    jog_register_handler(' ', ALL_DOWN, feed_hold_key, false);
}

// ---- requests ----------------------------------------------------------------------

int jog_request_count() {
    return (request_write - request_read + JOG_REQUEST_SLOTS) % JOG_REQUEST_SLOTS;
}

// Index 0 is the oldest waiting code; i must stay below jog_request_count().
int jog_request_at(int i) {
    return requests[(request_read + i) % JOG_REQUEST_SLOTS];
}

void jog_request_clear() {
    request_read = request_write = 0;
}

void jog_request_queue(int code) {
    if (jog_request_count() >= JOG_REQUEST_MAX) {
        jog_request_clear();
        // The releases are written straight into the emptied ring instead of through this
        // function. The code that caused the overflow is dropped: an axis that should start stays
        // still, and the operator presses again.
        for (int key = FIRST_JOG_KEY; key <= LAST_JOG_KEY; ++key) {
            requests[request_write] = uint8_t(key);
            request_write = (request_write + 1) % JOG_REQUEST_SLOTS;
        }
        held_code = 0;
        oper_op_window(11, tr("@JOG_BUFFER_FULL_MESSAGE"));
        jog_request_kick();
        return;
    }
    requests[request_write] = uint8_t(code);
    request_write = (request_write + 1) % JOG_REQUEST_SLOTS;
    jog_request_kick();
}

// Moves at most one code per call and does nothing while the card still has one to take, so it
// must be called repeatedly until the queue is empty.
void jog_request_kick() {
    if (!dual_port_ready() || dual_read_jog_key() != 0) return;
    int code = 0;
    if (jog_request_count() > 0) {
        code = requests[request_read];
        request_read = (request_read + 1) % JOG_REQUEST_SLOTS;
    }
    // A queued 0 comes from jog_key_action when no key was held. It is taken out without a write,
    // because 0 in the cell means empty.
    if (code != 0) dual_set_jog_key(code);
}

// Goes past the queue and so needs an empty cell at the start. False means that the port was not
// ready, the cell was busy, or the card did not take the code within 100 ms; in the last case the
// code is still in the cell.
bool jog_send_direct(int code) {
    if (!dual_port_ready() || dual_read_jog_key() != 0) return false;
    dual_set_jog_key(code);
    return wait_cell_free(100);
}

// Press and release of one axis key. Pressing the first axis plus (12) queues 0 and 76. Pressing
// the second axis minus (15) while it is held queues 12, then 79, so the old jog ends before the
// new one begins.
void jog_key_action(int base, int minus, int state) {
    const int c = base + minus;
    if (state == 64) {
        // The switch codes go out directly and before the press is queued, so that the move starts
        // with the switch already changed.
        if (shift_held) {
            j_marked = true;
            send_mark(CODE_J);
        }
        if (ctrl_held) {
            i_marked = true;
            send_mark(CODE_I);
        }
        jog_request_queue(held_code);
        held_code = c;
        jog_request_queue(c + 64);
    } else {
        // Releases whichever key is held as well as the key let go. With 15 held, letting go of 12
        // queues 15 and 12, so that jog stops too.
        jog_request_queue(held_code);
        held_code = 0;
        jog_request_queue(c);
        restore_mark(&j_marked, CODE_J);
        restore_mark(&i_marked, CODE_I);
    }
}

void jog_x_plus_press() {
    jog_key_action(12, 0, 64);
}
void jog_x_plus_release() {
    jog_key_action(12, 0, 0);
}
void jog_x_minus_press() {
    jog_key_action(12, 1, 64);
}
void jog_x_minus_release() {
    jog_key_action(12, 1, 0);
}
void jog_y_plus_press() {
    jog_key_action(14, 0, 64);
}
void jog_y_plus_release() {
    jog_key_action(14, 0, 0);
}
void jog_y_minus_press() {
    jog_key_action(14, 1, 64);
}
void jog_y_minus_release() {
    jog_key_action(14, 1, 0);
}

// ---- the mode ------------------------------------------------------------------------

void run_keyboard_jog_mode() {
    if (run_state.control_mode == 2) return;
    if (run_state.control_mode != 0) {
        if (panel_shown)
            hide_jog_panel();
        else
            show_jog_panel();
        return;
    }
    jog_card_status = 0;
    // A held feed is released first: the jog keys must move.
    if (dual_port_ready() && !(dual_read_console_flags() & 16)) {
        int s = 0;
        send_card_function(5, &s);
    }
    show_jog_panel();
    keyboard_jog_mode = 1;
    send_card_function(7, &jog_card_status);
    // If the card refuses, the loop is skipped but the cleanup below still runs, so the panel and
    // the mode flag do not stay on.
    if (jog_card_status == 0) {
        handwheels_enable();
        key_queue_flush();
        jog_register_mode_handlers();
        // Events from before the mode are thrown away, so an old key press cannot start an axis.
        ring_read = ring_write = 0;
        mode_done = false;
        while (!mode_done) {
            jog_dispatch_event();
            oper_background_pass(0, &jog_card_status);
            const int s = jog_card_status;
            // These four statuses leave the operator in the mode, so running into a limit, for
            // example, does not end jogging. Any other non-zero status ends it.
            if (s != 0 && s != STATUS_RING_FULL && s != STATUS_FINISHED && s != STATUS_CANCEL &&
                s != STATUS_LIMIT_STOP)
                mode_done = true;
            const int card = servo_card_state(dual_card_index);
            if (card != 0 && card != 1 && card != 3 && card != 15) mode_done = true;
            jog_card_status = card;
        }
        // Releasing the minus keys also releases the held key.
        for (int axis = 0; axis < 5; ++axis)
            jog_key_action(FIRST_JOG_KEY + 2 * axis, 1, 0);
        handwheels_off();
    }
    run_state.control_mode = 0;
    handwheels_rearm();
    if (panel_shown) hide_jog_panel();
    keyboard_jog_mode = 0;
}

// ---- jog panel switches -------------------------------------------------------------------

int read_slow_jog_switch() {
    // Reads as off while the card's port is not ready, like the continuous switch below.
    return dual_port_ready() && (dual_read_jog_panel_state() & 0x40) ? 1 : 0;
}

int read_continuous_jog_switch() {
    return dual_port_ready() && (dual_read_jog_panel_state() & 0x20) ? 1 : 0;
}

int read_jog_increment_multiplier() {
    // The low two bits choose the multiplier: 0 gives 1, 2 gives 100. Without the port the index
    // falls back to 0.
    jog_increment_index = dual_port_ready() ? dual_read_jog_panel_state() & 3 : 0;
    static const int multiplier[4] = {1, 10, 100, 1000};
    return multiplier[jog_increment_index];
}

// ---- jog panel picture -----------------------------------------------------------------------

void show_jog_panel() {
    TCncForm* form = gr_main_form();
    if (!form) return;
    const double scale = GetScreenScale();
    const bool big = scale >= 1.6;
    // The large picture is 1.5 times the small one: 534 by 230 becomes 801 by 345.
    const int pw = big ? 801 : 534, ph = big ? 345 : 230;
    const int dx = big ? -45 : 0, dy = big ? -15 : 0;
    const bool second = machine_info && (parm_int(std::round(machine_info->p[143])) & 8);
    const scr_region_t& region = second ? region_body_right : region_body;
    const int rw = int(scale * (region.right - region.left + 1));
    const int rh = int(scale * (region.bottom - region.top + 1));
    // Centres the picture and never starts left of the region: a width of 1000 leaves (1000 - 534)
    // / 2 = 233, while a region narrower than the picture gives 0.
    int xo = std::max(0, (rw - pw) / 2);
    int yo = run_state.control_mode == 2 ? 0 : std::max(0, (rh - ph) / 2);
    if (!panel_image) panel_image = new TImage(form);
    TBitmap* pic = panel_image->picture();
    char path[64];
    std::snprintf(path, sizeof path, "bmps/%s", big ? "c_bigjogpanel.bmp" : "c_jogpanel.bmp");
    // Loaded again at each showing, which wipes the old axis letters before the current ones are
    // drawn.
    if (!pic->load_from_file(path)) {
        // Without the picture a plain panel of its size carries the letters.
        pic->set_size(pw, ph);
        pic->canvas()->brush_color = 0xC0C0C0;
        pic->canvas()->fill_rect(0, 0, pw, ph);
    }
    // One row per axis: x and y of the minus label, then x and y of the plus label.
    static const int positions[5][4] = {{418, 174, 494, 174},
                                        {456, 174, 456, 136},
                                        {494, 60, 494, 22},
                                        {456, 60, 456, 22},
                                        {418, 60, 418, 22}};
    TCanvas* c = pic->canvas();
    c->font.name = "Helvetica";
    c->font.size = 12;
    c->font.color = CL_BLACK;
    for (int a = 0; a < 5; ++a) {
        if (!axis_is_driven(a)) continue;
        const char letter = axis_letter(a);
        const std::u32string minus = {char32_t(letter), U'-'}, plus = {char32_t(letter), U'+'};
        c->text_out(positions[a][0] + dx, positions[a][1] + dy, minus);
        c->text_out(positions[a][2] + dx, positions[a][3] + dy, plus);
    }
    panel_image->set_bounds(form->surface_left + int(scale * region.left) + xo,
                            form->surface_top + int(scale * region.top) + yo + 1, pw, ph);
    panel_image->set_visible(true);
    panel_image->bring_to_front();
    panel_shown = true;
    oper_statwin_update(2);
}

void hide_jog_panel() {
    panel_shown = false;
    // The image object is kept for the next showing; it may be null if the panel was never shown.
    if (panel_image) panel_image->set_visible(false);
}

bool jog_panel_shown() {
    return panel_shown;
}

// ---- overrides ----------------------------------------------------------------------------------

int step_override_percent(int value, int step, bool is_feed) {
    if (step == 0) return value;
    // Moves to the next multiple of the step in its direction. From 95, a step of 10 gives 105 and
    // then 100, while -10 leaves 95 to be cut to 90. From 90, which is already a multiple, -10
    // subtracts first and gives 80.
    if (step > 0 || value % step == 0) value += step;
    int result = step * (value / step);
    if (is_feed) {
        const int maximum = machine_info ? parm_int(std::round(machine_info->p[39])) : 200;
        if (result > maximum) result = maximum;
        // The lower limit is applied last, so feed never goes below 2 even if the configured
        // maximum is smaller. A step of -100 from 100 gives 0 and ends at 2.
        if (result < 2) result = 2;
    }
    return result;
}

void feed_override_minus_1() {
    change_feed_override(-1);
}
void feed_override_plus_1() {
    change_feed_override(1);
}
void feed_override_minus_10() {
    change_feed_override(-10);
}
void feed_override_plus_10() {
    change_feed_override(10);
}
void feed_override_minus_100() {
    change_feed_override(-100);
}
void feed_override_plus_100() {
    change_feed_override(100);
}
void spindle_override_minus_1() {
    change_spindle_override(-1);
}
void spindle_override_plus_1() {
    change_spindle_override(1);
}
void spindle_override_minus_10() {
    change_spindle_override(-10);
}
void spindle_override_plus_10() {
    change_spindle_override(10);
}
// No limits apply to the spindle in step_override_percent: from 120 the first press gives 100 and
// the next 0.
void spindle_override_minus_100() {
    change_spindle_override(-100);
}
void spindle_override_plus_100() {
    change_spindle_override(100);
}

/*
 * Turns keyboard events, console key bytes and console buttons into one stream of key codes for
 * screens that poll or wait. A window key becomes a scan code, is looked up by modifier and rests
 * in a one-key slot; polling moves that slot and any console bytes into a fixed queue from which
 * the screens take. wait_for_key repeats this around a background pass until there is something to
 * return. key_queue_init must run before anything that polls. Reading a key through get_key_nowait
 * also paces repaints and drives screen blanking, so even a poll that finds nothing has effects.
 */
#include "zph10/screen/key_queue.h"

#include "platform/ui/scenario.h"
#include "zph10/base/key_codes.h"
#include "zph10/executive/job_run.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/step_cancel.h"

#include <cassert>
#include <cstring>

int zph10keys_initialized = 0;
// wait_for_key clears this and returns KEY_REDRAW, so several requests made before it looks give a
// single redraw.
int redraw_requested = 0;

namespace {

constexpr int SCAN_ROWS = 112;
// The order must match the argument order of the row helper in Table.
enum { COL_PLAIN, COL_SHIFT, COL_CTRL, COL_ALT };

// Keys are packed at the front and zero marks a free place, so zero can never be queued as a key.
int32_t g_queue[KEY_QUEUE_SIZE];
// Holds one translated key until the next poll; further presses are dropped while it is occupied.
int g_pending = 0;
// Bit 1 is Caps Lock, 2 Num Lock and 4 Scroll Lock.
int g_locks = 0;
// The console buttons as last read, kept so that a button held down is reported once.
int g_console_flags = 0;
bool g_have_activity = false;
uint64_t g_activity = 0;

// Key codes by scan code and modifier column. Entries that are not filled stay 0, which means the
// combination gives no key.
struct Table {
    int32_t t[SCAN_ROWS][4] = {};
    Table() {
        auto row = [&](int s, int a, int b, int c, int d) {
            t[s][0] = a;
            t[s][1] = b;
            t[s][2] = c;
            t[s][3] = d;
        };
        auto all = [&](int s, int v) { row(s, v, v, v, v); };
        all(1, 27);
        const char *digits = "1234567890", *shifted = "!@#$%^&*()";
        for (int i = 0; i < 10; ++i)
            row(2 + i, digits[i], shifted[i], i == 5 ? 30 : digits[i], KEY_ALT_1 + i);
        row(12, '-', '_', 31, 386);
        row(13, '=', '+', '=', 387);
        all(14, 8);
        row(15, 9, 271, 9, 9);
        // Each letter gives lower case, upper case, its control code and 256 plus the scan code.
        // For o, at scan code 24, that is 111, 79, 15 and 280, the last being KEY_ALT_O.
        auto letters = [&](int s0, const char* ls) {
            for (int i = 0; ls[i]; ++i)
                row(s0 + i, ls[i], ls[i] - 32, ls[i] - 'a' + 1, 256 + s0 + i);
        };
        letters(16, "qwertyuiop");
        letters(30, "asdfghjkl");
        letters(44, "zxcvbnm");
        row(26, '[', '{', 27, '[');
        row(27, ']', '}', 29, ']');
        row(28, 13, 13, 10, 13);
        row(39, ';', ':', ';', ';');
        row(40, '\'', '"', '\'', '\'');
        row(41, '`', '~', '`', '`');
        row(43, '\\', '|', 28, '\\');
        row(51, ',', '<', ',', ',');
        row(52, '.', '>', '.', '.');
        row(53, '/', '?', '/', '/');
        all(55, '*');
        all(78, '+');
        all(57, 32);
        for (int i = 0; i < 10; ++i)
            row(59 + i, KEY_F1 + i, KEY_SHIFT_F1 + i, KEY_CTRL_F1 + i, KEY_ALT_F1 + i);
        row(102, 327, 327, 375, 327);
        all(103, 328);
        all(104, 329);
        row(105, 331, 331, 371, 331);
        row(106, 333, 333, 372, 333);
        row(107, 335, 335, 373, 335);
        all(108, 336);
        all(109, 337);
        all(110, 338);
        all(111, 339);
        // Keypad in the PC BIOS layout (navigation plain, digits shifted).
        row(71, 327, '7', 375, 0);
        row(72, 328, '8', 0, 0);
        row(73, 329, '9', 0, 0);
        all(74, '-');
        row(75, 331, '4', 371, 0);
        row(76, 0, '5', 0, 0);
        row(77, 333, '6', 372, 0);
        row(79, 335, '1', 373, 0);
        row(80, 336, '2', 0, 0);
        row(81, 337, '3', 0, 0);
        row(82, 338, '0', 0, 0);
        row(83, 339, '.', 0, 0);
        row(87, 389, 391, 393, 395); // F11
        row(88, 390, 392, 394, 396); // F12
    }
};
const Table TABLE;

void queue_put(int key) {
    for (int& slot : g_queue)
        if (slot == 0) {
            slot = key;
            return;
        }
    // Full: the oldest key is lost.
    std::memmove(g_queue, g_queue + 1, sizeof(int32_t) * (KEY_QUEUE_SIZE - 1));
    g_queue[KEY_QUEUE_SIZE - 1] = key;
}

int queue_take_at(int at) {
    const int k = g_queue[at];
    // Closes the gap so that the queue stays packed. On an empty queue the result is 0 and nothing
    // changes.
    std::memmove(g_queue + at, g_queue + at + 1, sizeof(int32_t) * (KEY_QUEUE_SIZE - 1 - at));
    g_queue[KEY_QUEUE_SIZE - 1] = 0;
    return k;
}

int queue_take() {
    return queue_take_at(0);
}

// The first queued key that `held` does not hold, taken from wherever it
// stands; the held keys keep their order. 0 when there is none.
int queue_take_unheld(bool (*held)(int)) {
    // The first zero ends the search, since no key can stand behind a free place.
    for (int at = 0; at < KEY_QUEUE_SIZE && g_queue[at] != 0; ++at)
        if (!held(g_queue[at])) return queue_take_at(at);
    return 0;
}

bool uses_key_byte() {
    return installed_screen_ports().console_uses_key_byte &&
           installed_screen_ports().console_uses_key_byte() != 0;
}

void background(int mode, int* status) {
    // Without an installed pass the window messages are still processed, because key events arrive
    // through them. The status is then left as the caller set it.
    if (installed_screen_ports().background_pass)
        installed_screen_ports().background_pass(mode, status);
    else
        ui_app()->process_messages();
}

} // namespace

// ---- keyboard layer ----

int kbd_scan_code(int gui_key) {
    static const struct {
        int key, scan;
    } specials[] = {
        {UK_ESCAPE, 1},    {UK_TAB, 15},     {UK_BACKSPACE, 14},  {UK_RETURN, 28}, {UK_ENTER, 28},
        {UK_INSERT, 110},  {UK_DELETE, 111}, {UK_HOME, 102},      {UK_END, 107},   {UK_LEFT, 105},
        {UK_UP, 103},      {UK_RIGHT, 106},  {UK_DOWN, 108},      {UK_PRIOR, 104}, {UK_NEXT, 109},
        {UK_CAPSLOCK, 58}, {UK_NUMLOCK, 69}, {UK_SCROLLLOCK, 70},
    };
    // F1 to F10 map to the consecutive codes 59 to 68.
    if (gui_key >= UK_F1 && gui_key <= UK_F10) return 59 + gui_key - UK_F1;
    for (const auto& s : specials)
        if (s.key == gui_key) return s.scan;
    // Letters are recognised as capitals only; case comes later from the modifiers. S is at index
    // 1 of the second row and gives 31.
    if (gui_key >= 'A' && gui_key <= 'Z') {
        static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        static const int first[] = {16, 30, 44};
        for (int r = 0; r < 3; ++r)
            if (const char* p = std::strchr(rows[r], gui_key)) return first[r] + int(p - rows[r]);
    }
    // '*' and '+' have rows of their own, the same in every column: the
    // keypad's keys send them without Shift, and the digit row's shifted keys
    // give the same characters from there.
    if (gui_key == '*') return 55;
    if (gui_key == '+') return 78;
    // Both symbols of a US-layout key give that key's code.
    static const char* plain = "1234567890-=[];'`\\,./ ";
    static const char* shifted = "!@#$%^&*()_+{}:\"~|<>?";
    static const int scans[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 26, 27, 39, 40, 41, 43, 51, 52, 53, 57};
    // Zero must stay out: strchr would find the string's terminator and the index would run past
    // scans. The three lists run in parallel, so 1 and ! both stand at index 0 and give code 2.
    if (gui_key > 0 && gui_key < 128) {
        if (const char* p = std::strchr(plain, gui_key)) return scans[p - plain];
        if (const char* p = std::strchr(shifted, gui_key)) return scans[p - shifted];
    }
    return 0;
}

bool kbd_toggle_lock(int scan, int released) {
    int bit = scan == 58 ? 1 : scan == 69 ? 2 : scan == 70 ? 4 : 0;
    if (!bit) return false;
    // Only the press toggles the lock, but the release also returns true, so the caller treats it
    // as handled.
    if (!released) g_locks ^= bit;
    return true;
}

void kbd_translate_key(int gui_key, int released, TShiftState shift) {
    // Modifier mask.
    const int m = shift & (SS_SHIFT | SS_CTRL | SS_ALT);
    // Scan code.
    const int s = kbd_scan_code(gui_key);
    // Drops unknown keys and keeps the code inside the table's rows.
    if (s == 0 || s >= SCAN_ROWS) return;
    // Lock keys.
    if (kbd_toggle_lock(s, released)) return;
    // Releases, and a key still pending.
    if (released || g_pending != 0) return;
    // Ctrl+Alt.
    if (m == (SS_CTRL | SS_ALT)) {
        // With Ctrl+Alt only scan code 45 and the digit row give a key. Codes 2 to 13 become 376
        // to 387, so minus and equals give the same 386 and 387 as in the Alt column.
        if (s == 45)
            g_pending = 398;
        else if (s >= 2 && s <= 13)
            g_pending = s + 374;
        return;
    }
    // Column.
    int col;
    switch (m) {
    case 0:
        col = COL_PLAIN;
        break;
    case SS_SHIFT:
        col = COL_SHIFT;
        break;
    case SS_CTRL:
        col = COL_CTRL;
        break;
    case SS_ALT:
        col = COL_ALT;
        break;
    default:
        // Shift together with Ctrl or Alt has no column and gives no key.
        g_pending = 0;
        return;
    }
    // Num Lock swaps the keypad's columns.
    if ((g_locks & 2) && s >= 71 && s <= 83) {
        // With Num Lock on, scan code 71 gives the character 7 when plain and 327 with Shift; the
        // Ctrl and Alt columns stay as they are.
        if (col == COL_PLAIN)
            col = COL_SHIFT;
        else if (col == COL_SHIFT)
            col = COL_PLAIN;
    }
    // Table and Caps Lock.
    int k = TABLE.t[s][col];
    // Caps Lock works on the character already looked up, so Shift with Caps Lock gives lower case
    // again. Control codes lie outside both ranges and are unaffected.
    if (g_locks & 1) {
        if (k >= 'a' && k <= 'z')
            k -= 32;
        else if (k >= 'A' && k <= 'Z')
            k += 32;
    }
    // A zero from the table leaves the slot free, so the next press is still accepted.
    g_pending = k;
}

bool kbd_key_waiting() {
    return g_pending != 0;
}

int kbd_get_key() {
    const int k = g_pending;
    g_pending = 0;
    return k;
}

int kbd_lock_flags() {
    return g_locks;
}

// ---- queue ----

void key_queue_init() {
    if (!zph10keys_initialized) {
        std::memset(g_queue, 0, sizeof g_queue);
        zph10keys_initialized = 1;
    }
    // Draws in whatever is still waiting so that the line below can discard it; keys typed before
    // the start do not reach the first screen. The flag has to be set first, as the poll asserts
    // it.
    key_queue_poll();
    std::memset(g_queue, 0, sizeof g_queue);
}

void key_queue_poll() {
    assert(zph10keys_initialized == 1);
    for (;;) {
        int k = 0;
        if (kbd_key_waiting())
            k = kbd_get_key();
        else if (uses_key_byte() && installed_screen_ports().read_console_key)
            k = installed_screen_ports().read_console_key();
        // The loop ends only when both sources have nothing, so read_console_key must return 0
        // once it is empty.
        if (k == 0) return;
        queue_put(k);
    }
}

int key_queue_get() {
    key_queue_poll();
    return queue_take();
}

void key_queue_flush() {
    // Every round polls again, so keys that come in during the flush are discarded too.
    while (key_queue_get() != 0) {
    }
}

void key_queue_unget(int key) {
    key_queue_poll();
    // A zero at the front would make the queue look empty and hide the keys behind it.
    if (key == 0) return;
    // The returned key goes ahead of all others. A full queue loses its newest key here, whereas
    // queue_put gives up the oldest.
    std::memmove(g_queue + 1, g_queue, sizeof(int32_t) * (KEY_QUEUE_SIZE - 1));
    g_queue[0] = key;
}

int key_queue_take_repeats(int key) {
    int taken = 0;
    for (;;) {
        int next = 0;
        if (!get_key_nowait(&next) || next == 0) return taken;
        if (next != key) {
            // The first different key goes back to the front: with three KEY_UP and then KEY_ENTER
            // queued, asking for KEY_UP returns 3 and leaves KEY_ENTER as the next key.
            key_queue_unget(next);
            return taken;
        }
        ++taken;
    }
}

bool key_queue_take_through(int key) {
    // This check is what lets the loop below end, and no poll comes between them to change the
    // queue. With A, B, C queued, taking through B drops A and B and leaves C.
    if (!key_queue_contains(key)) return false;
    while (queue_take() != key) {
    }
    return true;
}

bool key_queue_contains(int key) {
    key_queue_poll();
    for (int slot : g_queue)
        if (slot != 0 && slot == key) return true;
    return false;
}

// ---- key poll and wait ----

int get_key_nowait(int* key) {
    return get_key_nowait_holding(key, nullptr);
}

int get_key_nowait_holding(int* key, bool (*held)(int)) {
    // Repaint pacing.
    UpdateScreen();
    // Keyboard and console keys. Held keys keep their places and order; a
    // key behind them that is not held still comes at once, so a stop or
    // hold key is never kept waiting by keys typed ahead.
    key_queue_poll();
    int k = held ? queue_take_unheld(held) : queue_take();
    // Console buttons: rising edges become pseudo keys.
    if (k == 0) {
        const int flags = installed_screen_ports().read_console_flags
                              ? installed_screen_ports().read_console_flags() & 14
                              : 0;
        // Only bits that were clear at the last reading count. With 2 stored and 6 read now, the
        // result is 4, which gives KEY_CONSOLE_START. Buttons are read only when no key was taken,
        // so queued keys go first.
        const int rising = flags & ~g_console_flags;
        if ((rising & 2) && !uses_key_byte())
            k = KEY_CONSOLE_CANCEL;
        else if (rising & 4)
            k = KEY_CONSOLE_START;
        else if (rising & 8)
            k = KEY_CONSOLE_THIRD;
        g_console_flags = flags;
    }
    // Machine activity.
    bool activity = false;
    if (installed_screen_ports().activity_snapshot) {
        const uint64_t now = installed_screen_ports().activity_snapshot();
        // The first snapshot has nothing to compare with and only sets the starting value.
        activity = g_have_activity && now != g_activity;
        g_activity = now;
        g_have_activity = true;
    }
    // Screen blanking: a key that arrives while blanked only wakes the screen.
    if (k != 0 || activity) {
        // The flag is tested before the wake-up call below, so that the key which wakes the screen
        // is still recognised and dropped.
        if (screen_blanked) k = 0;
        screen_blank(2);
    } else {
        screen_blank(0);
    }
    if (key) *key = k;
    return k;
}

int wait_for_key(int* key) {
    // The screen after a cancelled step is up.
    step_cancel_notice_done();
    int k = 0;
    for (;;) {
        const int act = installed_screen_ports().control_activity
                            ? installed_screen_ports().control_activity()
                            : 0;
        // A scenario script may wait for the control to rest here.
        ui_scenario_key_wait(g_queue[0] == 0 && g_pending == 0 &&
                             !(installed_screen_ports().machine_moving &&
                               installed_screen_ports().machine_moving()));
        if (act == 1 || act == 2) {
            int status = 0;
            background(0, &status);
            // A fault reported by the background pass ends the wait with the Escape code, so the
            // screen leaves as if the operator had pressed it.
            if (run_status_is_fault(status)) {
                k = 27;
                break;
            }
        } else {
            background(0, nullptr);
        }
        // A redraw comes before any queued key, which stays in the queue for the next wait.
        if (redraw_requested) {
            redraw_requested = 0;
            k = KEY_REDRAW;
            break;
        }
        if (get_key_nowait(&k) != 0) break;
    }
    // Every way out of the loop passes here, so the scenario is no longer told that a key wait is
    // at rest once the screen carries on.
    ui_scenario_key_wait(false);
    if (key) *key = k;
    return k;
}

// Key queue, key wait and keyboard translation: toolkit key events become PC
// key codes (F1 315, Shift-Tab 271, ...), console keys and buttons join them,
// and every screen reads them through wait_for_key.
#pragma once

#include "platform/ui/ui.h"
#include "zph10/base/key_codes.h"

#include <cstdint>

// Room for a line typed at once, a fast typist's or one pasted by a
// keyboard wedge, with the keys after it: a queue that dropped keys there
// would give a value the operator never typed (the last characters of an
// over-long number). A full queue still drops its oldest key.
constexpr int KEY_QUEUE_SIZE = 64;

extern int zph10keys_initialized;
// Set by other units to make the next key wait return 599.
extern int redraw_requested;

// The key wait reads the card, the console and the background pass through
// the screen port record (screen_ports.h).

void key_queue_init();
void key_queue_poll();
int key_queue_get();
void key_queue_flush();
void key_queue_unget(int key);
bool key_queue_contains(int key);
// When the key is queued, takes the keys up to it and the key itself.
bool key_queue_take_through(int key);
int get_key_nowait(int* key);
// The same, but a queued key that `held` holds is not taken: the held keys
// stay queued in their order, and the first key that is not held comes
// from wherever it stands (then the console's buttons).
int get_key_nowait_holding(int* key, bool (*held)(int));
// A held key's queued repeats: takes them up to the first other key, which
// stays queued, and returns how many were taken.
int key_queue_take_repeats(int key);
int wait_for_key(int* key);

int kbd_scan_code(int gui_key);
bool kbd_toggle_lock(int scan, int released);
void kbd_translate_key(int gui_key, int released, TShiftState shift);
bool kbd_key_waiting();
int kbd_get_key();
// Lock flags: 1 Caps Lock, 2 Num Lock, 4 Scroll Lock.
int kbd_lock_flags();

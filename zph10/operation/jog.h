// Keyboard jogging: the PC keyboard stands in for the console's jog keys.
// Key events from the main window go into a ring; their handlers turn them
// into console key request codes (key n pressed n + 64, released n) that wait
// in a queue for the card's one-byte request cell. Also the override keys
// and the readers of the card's jog panel switches.
#pragma once

#include <cstdint>

// 1 while keyboard jog mode runs: the main window passes key presses and
// releases to jog_mode_key_event instead of translating them.
extern int keyboard_jog_mode;
// Card status word of the jog mode loop (the handwheels' background task
// answers a bad one with card function 31).
extern int jog_card_status;
// Increment index 0..3 last read from the card's jog panel state.
extern int jog_increment_index;

constexpr int JOG_EVENT_RING = 200;
constexpr int JOG_HANDLER_KEYS = 50;
constexpr int JOG_REQUEST_SLOTS = 64;
constexpr int JOG_REQUEST_MAX = 63;

// Alt+J: runs keyboard jog mode until a leave key, a function key or a card
// state outside the accepted set.
void run_keyboard_jog_mode();
void jog_mode_key_event(int key, int released, int shift);
void jog_dispatch_event();

using jog_handler_fn = void (*)();
void jog_register_handler(int key, int subfunction, jog_handler_fn handler, bool repeats);
void jog_clear_handlers();
// The table of keyboard jog mode (registered each time the mode starts).
void jog_register_mode_handlers();

void jog_request_queue(int code);
void jog_request_kick();
// Waiting request codes, oldest first (tests, diagnostics).
int jog_request_count();
int jog_request_at(int i);
void jog_request_clear();

// The body of the jog-key handlers: state 64 key down, 0 key up.
void jog_key_action(int base, int minus, int state);
void jog_x_plus_press();
void jog_x_plus_release();
void jog_x_minus_press();
void jog_x_minus_release();
void jog_y_plus_press();
void jog_y_plus_release();
void jog_y_minus_press();
void jog_y_minus_release();

int read_slow_jog_switch();
int read_continuous_jog_switch();
int read_jog_increment_multiplier();
void show_jog_panel();
void hide_jog_panel();
bool jog_panel_shown();

// The nearest multiple of step from value in the step's direction; the feed
// override is kept between 2 and parameter 39.
int step_override_percent(int value, int step, bool is_feed);
void feed_override_minus_1();
void feed_override_plus_1();
void feed_override_minus_10();
void feed_override_plus_10();
void feed_override_minus_100();
void feed_override_plus_100();
void spindle_override_minus_1();
void spindle_override_plus_1();
void spindle_override_minus_10();
void spindle_override_plus_10();
void spindle_override_minus_100();
void spindle_override_plus_100();

// Writes a console key code straight into the request cell when it is free,
// then waits up to 100 ms for the card to take it. False when the cell was
// busy (nothing written) or the card did not take it in time.
bool jog_send_direct(int code);

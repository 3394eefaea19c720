// Console aux keys: the spare console keys wired to PLC inputs, each given a
// function by machine parameter 188 + i (one-shot programs, macro programs,
// part zero, freeing the axes, the power-feed menu, jog keys), plus four
// functions driven by PLC bits chosen by parameters 124 to 127.
#pragma once

constexpr int AUX_KEYS_MAX = 12;
constexpr int AUX_PLC_ENTRIES = 4;

// The function code of the one-shot program being run (6 to 60), else 0.
extern int oneshot_mode;

void aux_keys_init();
// The aux keys of functions 4 and 5 (561 to 572) stay enabled while
// aux_key_lock is set; none before aux_keys_init.
bool aux_key_stays_enabled(int key);
void aux_keys_poll();
// A keyboard press of aux key i (0-based).
void aux_key_press(int i);
void aux_key_event(int i, int pressed);
// Runs the entry of a queued aux key code (561 to 576) with its input state.
void aux_key_replay(int code);

// Introspection for screens and tests.
int aux_key_count();
// The function code (0..99) of entry i, -1 for an entry out of range.
int aux_key_function(int i);
// The key code that carries function c (0 when no key carries it).
int aux_key_code_of_function(int c);
// The macro number of aux key i (function 11).
int aux_key_macro_number(int i);
// The PLC bit of PLC-driven entry j (0..3).
int aux_key_plc_bit(int j);
// The Enter-key alternate of function 4 or 5 (350 + i), 0 when none.
int aux_key_enter_alternate(int function);

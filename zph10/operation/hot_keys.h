// Console hot keys: Alt key combinations stand in for the spindle, coolant
// and auxiliary keys of the machine console, Ctrl+F1..F12 for its twelve aux
// keys. With the extended PLC taking keyboard keys they change its memory
// bits; otherwise they go to the card as console key codes.
#pragma once

// Set by the status display while it waits for the spindle or the coolant
// that the program turned on; the hot keys clear them.
extern int spindle_wait_flag;
extern int coolant_wait_flag;

void hotkey_alt_w();
void hotkey_flood_coolant();
void hotkey_alt_y();
void hotkey_mist_coolant();
void hotkey_spindle_auto_manual();
void hotkey_spindle_forward();
void hotkey_spindle_reverse();
void keyboard_aux_key(int n);
void aux_key_plc_toggle(int n);

// The idle hot keys of manual operation: cycle start (Alt+S, 513), keyboard
// jog mode (Alt+J), the handwheel axes (Alt+G), the readout (Ctrl+D, Alt+D),
// the console hot keys and the keyboard aux keys. True (and the key cleared)
// when the key was one of them.
bool operation_hot_key(int* key, int* redraw);

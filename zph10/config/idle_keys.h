// The keys every idle screen offers after each key wait: the idle hot keys
// (console hot keys, displays, work systems, MDI, version, ...) and the
// override keys (feed hold, feed and spindle override steps).
#pragma once

// The debug flag that Ctrl-B toggles.
extern int debug_flag;

// True for the key codes the idle hot keys handle.
bool is_hot_key(int key);
// Handles the key a screen's key wait returned when it is a hot key and sets
// it to 0; MDI_state is 28 (MDI may be opened) or 29. redraw, when given, is
// set to 1 when the screen must be drawn again.
void idle_hot_keys(int* key, int MDI_state, int* redraw);
// Runs the override-table entry of a key: true when the key is one of
// ' ', '-', '=', '_', '+', '[', ']', '{', '}'.
bool handle_override_keys(int key, int* redraw = nullptr);

// The digitize menu behind main menu F9: grid digitizing, the probing menu,
// the patch manager and the conversion of digitize files to text. Radial,
// contour and feedrate detection hang on its F2, F3 and F7.
#pragma once

// Returns when the operator leaves with Esc.
void digitize_menu();
// The grid set-up screen (F1); returns when the operator leaves it.
void grid_digitize_setup();
// Hooks for the kinds of digitizing built beside grid digitizing; unset,
// their key answers "not available".
struct digitize_menu_hooks {
    void (*radial_setup)() = nullptr;
    void (*contour_setup)() = nullptr;
    void (*feedrate_detection)() = nullptr;
};
extern digitize_menu_hooks digitize_more;

// The digitize menu behind main menu F9: grid digitizing, the probing menu,
// the patch manager and the conversion of digitize files to text; radial
// digitizing on F2, contour digitizing on F3 and feedrate detection on F7.
#pragma once

// Returns when the operator leaves with Esc.
void digitize_menu();
// The grid set-up screen (F1); returns when the operator leaves it.
void grid_digitize_setup();

// The active work coordinate system: stepping it, and its line (label and
// rotation) on the part setup, power feed and probing rotation screens.
#pragma once

// Steps the active work coordinate system down (direction < 0) or up, wrapping
// between 1 and 18, and brings the work offsets up to date.
void step_active_wcs(int direction);
// The active work coordinate system's label at (x, y) of the viewport and,
// below it, its rotation when it has one.
void draw_wcs_csr_line(int x, int y);

// Services of part setup that the power-feed screen calls by their own names
// while the part-setup unit is not built: part_setup_services.cpp gives them
// until their owner replaces it.
#pragma once

// Steps the active work coordinate system down (direction < 0) or up, wrapping
// between 1 and 18, and brings the work offsets up to date.
void step_active_wcs(int direction);
// The active work coordinate system's label at (x, y) of the viewport and,
// below it, its rotation when it has one.
void draw_wcs_csr_line(int x, int y);

// Part setup: sets the origin of the active work coordinate system from where
// the machine stands, allowing for the edge finder's radius on the side the
// part was approached from, the tool's length offset, or a standoff.
#pragma once

// The screen (setup menu, F1).
void part_setup_menu();

// What a part zero needs: the axis, the part coordinate the point must read,
// the approach side (-1, 0, +1), the third column (edge-finder diameter,
// tool number on axis 2, standoff on axis 3), and whether the touch was made
// on the touch-off device of parameter 71.
struct part_zero_t {
    int axis = 0;
    double value = 0;
    int side = 0;
    double third = 0;
    bool on_touch_off_device = false;
};
// Stores the origin (and, on axis 2, the tool's length offset and current
// tool) so that the machine position reads the value; 0 or the card's status.
int set_part_zero(const part_zero_t& zero);
// The approach side's text of an axis (not axis 2).
const char* part_side_label(int axis, int side);

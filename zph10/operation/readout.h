// The position readout: the large axis display of the main and most
// operating screens and the small second readout beside it. dro_update owns
// both panels; every refresh pass of a screen ends in it.
#pragma once

#include <string>

// Coordinate selector of the main readout: 21 work, 22 machine coordinates.
extern int dro_coordinate_mode;

void dro_update(int request);
void second_dro_update(int request, int content);
void second_dro_refresh(int request);
bool dro_is_visible();
void format_wcs_label(int n, char* buffer, int size);
int axis_drive_percent(int axis);
void draw_percent_meter(int x, int y, int width, int height, int frame, int percent, int axis);

// The text of one axis value on the main readout (Latin-1, degree sign 0xB0).
struct dro_text_style_t {
    bool values = true;  // false: the value is unknown and shows dashes
    bool rotary = false; // axis_is_rotary
    bool tilt = false;   // axis_is_tilt_axis
    bool plain = false;  // axis_no_angle_format: a rotary axis shown as a number
    bool modulo = false; // angle 0..360 without a turn count
    int units = 0;       // 0 inch, 1 millimetre
    int decimals = 4;    // 4 or 5 for inch, 3 for millimetre
};
std::string dro_format_main(double v, const dro_text_style_t& style);
// The second readout's text: a plain number with 4 (inch) or 3 decimals.
std::string dro_format_second(double v, int units);

// The radial digitizing set-up screen (digitize menu F2) and its sector
// screen: the settings of the radial run edited in the digitizing field
// editor, the centre set with F1, the sector with F2, the run on cycle
// start; and the position marker that shows where the probe stands round
// the centre.
#pragma once

#include "zph10/digitize/radial_settings.h"

#include <string>

constexpr int RADIAL_ROWS = 11;
constexpr int RADIAL_ROW_PATTERN = 4, RADIAL_ROW_NAME = 6, RADIAL_ROW_FULL = 7,
              RADIAL_ROW_PATCH = 8, RADIAL_ROW_MOVE = 9, RADIAL_ROW_CLEARANCE = 10;

// The value text of a row; multiple_patch is the grid record's.
std::string radial_field_text(const radial_digitize_settings_t& r, int multiple_patch, int row,
                              int units);
// Takes a typed value into a row: the message key of a refusal, or nullptr.
const char* radial_field_accept(radial_digitize_settings_t& r, int row, const char* text,
                                int units);
// Space on a toggle row (4, 7, 8, 9).
void radial_field_toggle(radial_digitize_settings_t& r, int* multiple_patch, int row);
bool radial_row_is_toggle(int row);
// The last row the cursor reaches: 8 for zig-zag or a full run, 9 when the
// move between levels needs no clearance height, else 10.
int radial_last_row(const radial_digitize_settings_t& r);

// A typed sector angle (row 0 start, 1 end): accepted or not; both angles
// are then rounded to 0.01 degree.
bool radial_sector_accept(radial_digitize_settings_t& r, int row, const char* text);
// The angle of the probe at (x, y) round the centre into the start (row 0)
// or end (row 1): the message key of a refusal, or nullptr.
const char* radial_sector_from_position(radial_digitize_settings_t& r, int row, double x,
                                        double y, const double centre[2], int units);

// One line of the centre block: the axis (0 X, 1 Y) and its part value, or
// "not set" while no centre is set.
std::string radial_centre_line(int axis, bool set, double value, int decimals);

void radial_digitize_menu();
void radial_sector_menu();
// The marker of the probe's direction from the centre in the indicator;
// forced, it is drawn at its stored place (after the indicator was drawn).
void draw_radial_position_marker(bool forced);
// While the sector screen is up, the marker follows the probe.
void radial_marker_refresh();

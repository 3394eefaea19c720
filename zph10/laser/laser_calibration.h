// The laser calibration screen: the settings of a leadscrew measurement with
// an outside laser instrument, the measurement run itself (the axis steps
// forward and backward, dwelling at each target while the instrument
// reads), the reading of the instrument's data file into compensation
// tables, and the deletion of an axis's tables.
#pragma once

#include "zph10/laser/laser_info.h"

// The settings on the screen, in the screen's units.
extern laser_info_t laser_info;

// True while a measurement run is in progress: the machine setup then sends
// backlash 0 for every axis.
bool laser_run_active();

void laser_config_menu();
// run true: moves and then reads the data file; false: reads a data file.
// The settings are in machine units for the call and back at its end.
// Returns the run's status (0 complete, 3 cancelled).
int laser_run(laser_info_t* info, bool run);
void laser_end_from_increment(laser_info_t* info);
// The measurement moves alone (settings in machine units): 0 complete, 3
// cancelled or refused, another status when a move failed.
int laser_measure(const laser_info_t& info);

// The settings the screen starts with for an axis (machine units).
void laser_screen_defaults(laser_info_t* info, int axis);
// Targets a pass visits (the points of the table less its start).
int laser_target_count(const laser_info_t& info);
// Target k of pass p (forward on even passes, backward on odd).
double laser_target(const laser_info_t& info, int pass, int k, int n);
// Converts every length and rate to the other units.
void laser_toggle_units(laser_info_t* info);
// The value typed into a cell (3 start .. 8 feed rate) is checked and
// stored; false with the value refused or corrected (a dwell below 0.1 s
// becomes 0.1, a feed rate above the axis's maximum becomes the maximum).
bool laser_take_value(laser_info_t* info, int cell, double value);
// Renames the axis's table file to .bak and clears its compensation; false
// when the rename failed.
bool laser_delete_tables(int axis);

// The settings of one laser measurement: which instrument software wrote the
// data file, the axis, the units of the values and the measured range.
#pragma once

enum laser_software_kind { LASER_SW_OPTODYNE = 0, LASER_SW_HP = 1, LASER_SW_OPTODYNE_LESS = 2 };

struct laser_info_t {
    int laser_software; // 0..2, the dialect of the data file
    int axis;           // 0..4
    int units;          // 0 inch, 1 millimetre
    double start_position;
    double end_position;
    double move_increment;
    double fit_start; // the points between these two feed the line fit
    double fit_end;
    int number_runs; // each run is a forward and a backward pass
    double dwell_time; // seconds at each target
    double feed_rate;  // units per minute
};

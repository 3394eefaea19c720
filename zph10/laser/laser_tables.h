// Leadscrew compensation tables from a laser instrument's data file: the file
// is read in one of three dialects and checked, a plot program of the errors
// is written, a line is fitted through the errors to reject outliers, the
// errors are moved to zero at the machine's zero, and the averaged forward
// and backward errors are added to the axis's tables, which the executive
// writes and loads again.
#pragma once

#include "zph10/laser/laser_info.h"

#include <vector>

struct laser_point {
    int valid;
    double error;    // measured - target, machine units
    double position; // target, machine units
    double dev_position;
    double dev_error;
    double fitted; // the error the fitted line gives
};

// The reading in memory: passes in the order measured (forward, backward,
// ...), each point in the order it was measured.
struct laser_data_t {
    int n_points = 0;
    int n_runs = 0; // passes, always even
    double table_length = 0.0; // first to last point of the first pass, machine units
    std::vector<std::vector<laser_point>> passes;
};
extern laser_data_t laser_data;

// The result of the last fit (for the review and the tests).
struct laser_fit_t {
    double slope = 0.0, intercept = 0.0, correlation = 0.0, std_error = 0.0;
    int count = 0;
    double corrected_pitch = 0.0; // 0 when no correction was worked out
};
extern laser_fit_t laser_fit;

// Reads, checks and, when all is well, adjusts the settings (end := start +
// table length, increment := the distance of the first two points, units :=
// the file's error units) and builds the tables. run: the file follows a
// measurement just made with these settings, so its point and pass counts
// must be those of the run. Returns 1 when the tables were written.
int laser_read_data_file(const char* file_name, laser_info_t* info, bool run);
// The analysis and the table update on the reading in laser_data; 1 when
// the tables were written.
int laser_build_tables(const char* file_name, laser_info_t* info);
// The plot program's name: laser_<lower-case axis letter>.out in the home
// directory.
void laser_plot_file_name(int axis, char* out, int size);

// Grid digitizing: from where the operator placed the probe, plunge at every
// point of a rectangular grid, record the height, lift and move on to the
// next point climbing walls on the way, row by row, into a data file that
// then becomes the current job; and the end-of-run report the digitizing
// runs share.
#pragma once

#include <cstdio>
#include <string>

#include "zph10/base/job_status.h"

// Run statuses besides the probe moves' own.
constexpr int DIG_COMPLETE = STATUS_FINISHED;
constexpr int DIG_OPEN_ERROR = STATUS_OUTPUT_OPEN;
constexpr int DIG_WRITE_ERROR = STATUS_OUTPUT_WRITE;
constexpr int DIG_PATCH_FILE_ERROR = STATUS_PATCH_FILE;

// One axis word of a data line ("X1.2345 "), to the given decimals.
void dig_word(FILE* f, int decimals, int axis, double value);
// True once the data file has failed a write, with *status DIG_WRITE_ERROR.
bool dig_write_failed(FILE* f, int* status);

// Points along one grid axis: 1 for a zero length, else every step and the
// end point.
int grid_points_on_axis(double length, double step);

// One grid run with the settings in `digitize`; reports to the operator.
void grid_digitize_run();
// The run's status after grid_digitize_run (for callers and tests).
extern int grid_last_status;
extern long grid_last_points;

// Opens a run's data file at path once the drive has room for room bytes:
// written anew, or appended to as a further patch, opened with the
// operator's lines (its patch line in patch_line_format). 0 with *f open
// and *created telling whether the run made the file, else the run's status.
int dig_open_run_file(const std::string& path, long long room, bool further_patch,
                      const char* patch_line_format, FILE** f, bool* created);

struct dig_common_header;
// The common header lines' values from the machine as it stands.
void dig_fill_common_header(dig_common_header& h);

// application 0 grid, 1 radial, 3 feedrate detection. The data file is
// removed on a failure without points only when this run created it.
void digitize_report_end(int application, long points, const char* data_filename, int status,
                         bool created_by_run);

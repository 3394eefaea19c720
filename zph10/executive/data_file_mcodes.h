// Data files a part program writes while it runs: M120 (create), M121
// (append), M122 and M124 (axis positions), M123 (a value), M127 (date and
// time). One file is open at a time, in job_stream->data_file.
#pragma once

#include <ctime>

#include "zph10/base/job_status.h"

constexpr int DATA_FILE_REFUSED = STATUS_REFUSED;

// mode "wt" (M120) or "at" (M121).
void open_data_file(const char* mode, int* status);
// kind 21 part coordinates (M122), 22 machine coordinates (M124).
void write_axis_positions(int kind, int* status);
void write_data_value(int* status);
void write_date_time(int* status);
// Closes the data file, if one is open (the job's end).
void close_data_file();

// The job, work-coordinate and tool records of the setup files, as the
// executive reads them (declared in machine_access.h).
#include "zph10/executive/machine_access.h"

#include "zph10/setup/job_file.h"

int job_tool_in_spindle() { return misc_job_data ? misc_job_data->tool_in_spindle : -1; }

// The work-coordinate and tool-library records (wcs_file.h, tool_files.h)
// are not in the tree yet: until they are, these report "not available" and
// their callers refuse (unknown variable) or take no offset.
bool wcs_rotation_radians(int, double*) { return false; }
bool wcs_set_rotation_radians(int, double) { return false; }
void wcs_mark_changed() {}
bool wcs_set_stroke_limit(int, double) { return false; }
bool tool_length_offset_value(int, double*) { return false; }

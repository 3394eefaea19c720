// Radial digitizing: round a centre the operator set, level by level, the
// probe moves out from the centre toward the containment circle, records
// where it touches, backs off and steps round to the next angle, until the
// contour is closed (or the sector is covered); the points go into a data
// file that then becomes the current job and replays the contours.
#pragma once

#include <string>

#include "zph10/base/job_status.h"

// Status of a contact on the centre or a probe that left its level: the run
// cannot go round from there.
constexpr int RADIAL_LOST_LEVEL = STATUS_REPORTED;

// One run with `radial_digitize_settings` round `radial_centre`; reports to
// the operator.
void radial_digitize_run();
// The last run's status, points and data file (for callers and tests).
extern int radial_last_status;
extern long radial_last_points;
extern std::string radial_last_path;

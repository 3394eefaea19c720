// Contour digitizing: from where the operator left the probe it moves toward
// the centre set on the set-up screen until it meets a wall, then follows the
// wall round on a square grid of the step, one point per contact, until it
// is back at its first point. CAM and Wall keep the points as a contour and
// write the replay program at the end; Z Depth Wall writes every point and
// traces the wall again one Z increment lower until the depth is reached.
// The run writes <name>.cam in the digitize directory and makes it the job.
#pragma once

#include "zph10/base/job_status.h"

// Run statuses besides the probe moves' own.
constexpr int CAM_UNEXPECTED_CONTACT = STATUS_UNEXPECTED_CONTACT;
constexpr int CAM_PROBE_NOT_CLEAR = STATUS_UNABLE_TO_CLEAR;
constexpr int CAM_OUT_OF_GRID = STATUS_OUT_OF_GRID;
constexpr int CAM_NO_GRID_POINT = STATUS_NO_GRID_POINT;
constexpr int CAM_CARD_NO_ANSWER = STATUS_CARD_NO_ANSWER;

// The centre the run approaches (machine coordinates), set by the set-up
// screen's Set Center; cam_centre_set stays set once a centre was stored.
extern double cam_centre[5];
extern bool cam_centre_set;

// One run with the settings in cam_settings; reports to the operator.
void cam_digitize_run();
// The last run's status and its count of contacts (for callers and tests).
extern int cam_last_status;
extern long cam_last_points;

// The probe is deflected (machine parameter 11 names its input; negative
// when the input reads 0 while deflected, as the probe stop reads it).
bool cam_probe_tripped();

// Grid lines along one axis: origin o, step s (p the position, dir +1/-1
// the direction of travel). The back target is the nearest grid line
// strictly behind the probe, the next target one step ahead of the nearest
// grid line; 0, or CAM_NO_GRID_POINT when the grid has no such line.
int cam_grid_back(double p, double o, double s, int dir, double* out);
int cam_grid_next(double p, double o, double s, int dir, double* out);
// 0.05 units beyond p on the line from the centre through p (outward, or
// inward in inside mode); p itself when it stands on the centre.
void cam_release_point(const double centre[2], const double p[2], bool inside, double out[2]);

// Takes the card out of job motion (card function 7), asking again while it
// answers 3, at most `tries` times; CAM_CARD_NO_ANSWER with a message when it
// never lets go, else the card's last status.
int cam_release_card(void (*send)(int function, int* status), int tries);

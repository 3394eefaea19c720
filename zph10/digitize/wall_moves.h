// Wall-following probe moves: moves toward the next measuring point with the
// probe armed that, when the probe meets something on the way, back off and
// try again, climbing over the obstacle in Z or stepping around it toward a
// known free point. Positions are five machine-unit doubles.
#pragma once

#include "zph10/base/job_status.h"

// Status codes besides those of the probe-guarded moves.
constexpr int WALL_TOUCHED_FIVE_TIMES = STATUS_UNEXPECTED_CONTACT;
constexpr int WALL_TOO_HIGH = STATUS_WALL_TOO_HIGH;

// Every Z raise of the wall climb; the grid run reads and resets it.
extern int wall_climb_count;

void probe_climb_move(const double target[5], int* status);
// target's Z is raised while climbing, up to top_z; z_step is the first raise.
void probe_wall_climb(double target[5], double top_z, double z_step, int* status);
void probe_radial_arc_move(double angle, const double centre[5], int* status);
void probe_plunge_move(const double target[5], const double reference[5], int* status);

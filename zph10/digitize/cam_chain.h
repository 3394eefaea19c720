// The contour a contour digitizing run records: the probe-centre path as a
// chain of line segments, closed at the middle of a straight side, offset
// by the probe radius through the executive's cutter compensation so that it
// follows the part's surface, and written as the replay program: subprogram
// O9800 with the contour and a main part that plunges to every Z level and
// calls it.
#pragma once

#include <cstdio>

struct op_node;
struct cam_settings_t;

// Empties the chain for a new run: the compensation side (41, 42) of the
// segments and the radius, half the probe diameter.
void cam_chain_begin(int comp_side, double radius);
// Appends a line from the previous point (the first point of a run: the
// point itself) to the point, part coordinates; 0, or 210 when no node can
// be had (the chain is then unchanged).
int cam_add_segment(const double point[5]);
// The compensation side that puts the offset toward the part: the part lies
// within the contour (a boss) or around it (a cavity, inside set); the
// contour's turning direction decides. Sets it on every segment and returns
// it (0 for an empty chain).
int cam_chain_set_part_side(bool inside);
// Starts and ends the chain at the middle of its first straight side of
// non-zero length; 0, or -1 when a node cannot be had.
int cam_close_contour();
// Closes, compensates and writes the replay program into f, then frees the
// chain; 0, the compensation's status (nothing written: 30 where the
// outline cannot be built clear of the recorded path, 210) or 203 when a
// write fails. units: 0 inch, 1 millimetre.
int cam_write_gcode(FILE* f, const cam_settings_t& s, int units);
// Frees whatever the chain still holds.
void cam_chain_release();
// The chain's first node (tests look at it), or null.
op_node* cam_chain_head();
// Z levels of a depth cut in increments: the whole increments, and one more
// for a remainder longer than `tol` (the units' round-off).
int cam_level_count(double z_depth, double z_inc, double tol);

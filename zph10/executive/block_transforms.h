// Geometric rewriting of the current parsed block before its motion is
// queued: R-format arcs to centres, scaling (G51), coordinate rotation (G68),
// part-to-machine conversion, and the rotation into and out of a tilted plane.
#pragma once

// Axis indexes of the planes 17, 18, 19 (index plane - 17): the first and
// second circular axis, then the helix axis.
extern const int circular_axes[3][3];

// True when I/J/K words are absolute centre coordinates: machine parameter 2
// bit value 1 and absolute distance mode.
bool absolute_centres(int distance_mode);

// R-format arcs and centre checks of a G2/G3 block. A problem of the centre
// is a job message and makes the block a straight move (status 0); a chord
// longer than the diameter beyond the tolerance refuses the block (19).
void r_to_arc_centre(int* status);
// The block's words from part space into machine space.
void block_to_machine();
// Checks of a block that gives G51; status 19 on refusal.
void scaling_start_check(int* status);
// While scaling is on: mirrored arcs change direction, refused G codes (19).
void scaling_block_check(int* status);
void apply_scaling();
void apply_rotation();
// Rotates about the rotation centre in the rotation plane: direction 0 by
// the G68 angle, 1 by its negative.
void rotate_point_in_plane(double point[5], int direction);
// Direction 1 into the plane tilted by the two angles (degrees), 0 out of it,
// about `origin`; only the first three components turn.
void tilted_plane_transform(double point[5], const double origin[5], int plane, double angle_p,
                            double angle_q, int direction);
// Rotates a 3-vector about axis 0..2 by `angle` radians.
void tilt_rotate_about(double vector[3], int about_axis, double angle);

// Arcs of the execution phase, cut into chords sent as card commands.
#pragma once

// An arc (move_mode 2 clockwise, 3 counter-clockwise) from `start` (the
// execution position) to `end` about `centre` in `plane` (17..19), tilted by
// the two angles in degrees, as a polygon of chords whose deviation from the
// arc is at most half a count of the finest axis, then a straight feed move
// to the exact end. Status 0, 60 (limit on the machine) or a queue or card
// status.
void arc_to_chords(int move_mode, const double start[5], const double end[5],
                   const double centre[5], int plane, double tilt_p, double tilt_q, int* status);
// The plane's first and second circular axis and its helix axis.
void arc_axes(int plane, int* c0, int* c1, int* helix);
// Chords for a sweep (radians) of an arc of `radius` whose chords may stray
// `tolerance` from it.
int arc_chord_count(double sweep, double radius, double tolerance);
// hypot(d0, d1), the radius of an arc from its centre's offset in the plane.
// The last answer is kept with its offset: a queued arc's segment and its
// chords ask it of the same offset, once from each end.
double arc_plane_radius(double d0, double d1);

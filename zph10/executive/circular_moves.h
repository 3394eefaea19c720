// Arcs of the execution phase, cut into chords.
#pragma once

// An arc (move_mode 2 clockwise, 3 counter-clockwise) from `start` (the
// execution position) to `end` about `centre` in `plane`, tilted by the two
// angles in degrees. Until the chord builder is built, this queues the
// move-target op of the end and finishes with the straight move to the end
// that closes every arc; no chords are sent.
void arc_to_chords(int move_mode, const double start[5], const double end[5],
                   const double centre[5], int plane, double tilt_p, double tilt_q, int* status);

#include "zph10/executive/circular_moves.h"

#include <cassert>

#include "zph10/executive/enqueue.h"
#include "zph10/executive/linear_moves.h"

void arc_to_chords(int move_mode, const double start[5], const double end[5],
                   const double centre[5], int plane, double tilt_p, double tilt_q, int* status) {
    assert(move_mode == 2 || move_mode == 3);
    (void)start;
    (void)centre;
    (void)plane;
    (void)tilt_p;
    (void)tilt_q;
    queue_move_op(end, status);
    if (*status) return;
    linear_move(1, end, status);
}

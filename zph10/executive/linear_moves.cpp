#include "zph10/executive/linear_moves.h"

#include <cassert>

#include "zph10/executive/enqueue.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"

void linear_move(int move_mode, const double target[5], int* status) {
    assert(move_mode == 1 || move_mode == 0);
    queue_move_op(target, status);
    if (*status) return;
    for (int a = 0; a < 5; ++a)
        exec_info->position[a] = target[a];
}

#include "zph10/executive/block_execution.h"

#include "zph10/executive/enqueue.h"

void rapid_in_legs(const double target[5], int only_z, int* status) {
    double end[8] = {};
    for (int a = 0; a < 5; ++a)
        end[a] = target[a];
    queue_segment(0, end, end, only_z, status);
}

/*
 * Queues the move to the resume target as a line or as rapid legs, chosen by the mode of the last
 * segment.
 */
#include "zph10/executive/resume_move.h"

#include "zph10/executive/block_execution.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"

void resume_position_move(const double target[5], int* status) {
    if (parse_info->last_segment_mode != 0) {
        double end[8] = {};
        for (int a = 0; a < 5; ++a)
            end[a] = target[a];
        queue_segment(1, end, end, 0, status);
        return;
    }
    rapid_in_legs(target, 0, status);
}

// Straight moves of the execution phase.
#pragma once

// A straight move (move_mode 0 rapid, 1 feed) from the execution position to
// `target`. Until the move builder with its count conversion, limits, speeds
// and card commands is built, this queues the move-target op and takes the
// execution position to the target; nothing is sent to the card.
void linear_move(int move_mode, const double target[5], int* status);

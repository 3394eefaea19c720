// The positioning move of a job resume, made once the modal state is back.
#pragma once

// Moves the parse channel to the five-axis `target`: a feed line when the
// channel's last queued motion was not a rapid, else rapid legs (Z moved
// first or last). status is the status of the move queued.
void resume_position_move(const double target[5], int* status);

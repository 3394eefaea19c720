// Block execution: applies a parsed block to the parse channel and queues its
// moves.
#pragma once

// A rapid (segment kind 0) from the channel's reached position to `target`;
// only_z goes with the rapid. Until block execution is built this queues the
// one rapid to the target: no split into the Z-first or Z-last legs.
void rapid_in_legs(const double target[5], int only_z, int* status);

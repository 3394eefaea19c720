// The programmed spindle speed (S word) of a block.
#pragma once

// The speed becomes the modal spindle speed; unless the PC computes the
// spindle output (machine parameter 31), the card's output byte of each gear
// range follows behind the queued motion (card command class 7 / 10).
void queue_spindle_speed(double speed, int* status);

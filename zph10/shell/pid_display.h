// Servo diagnostic display: a lower display with one row per axis of the
// servo loop's live values from the card's status block, and the largest
// and smallest following error since the last reset.
#pragma once

#include <cstdint>

// 0 close, 1 open, 4 update.
void pid_display(int mode);
bool pid_display_on();
// The next refresh starts the largest and smallest errors again from 0.
void pid_display_reset_request();
// The extremes the display keeps, per axis.
int16_t pid_display_max_error(int axis);
int16_t pid_display_min_error(int axis);

// Entries that block execution calls in units not built yet. Each owning
// unit's header takes its declaration over when the unit lands.
#pragma once

// A programmed S word.
void queue_spindle_speed(double speed, int* status);

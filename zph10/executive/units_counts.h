// Conversions between machine positions and encoder counts.
#pragma once

#include <cstdint>

// The position in machine units of an encoder count; direction >= 0 selects
// the forward side. Leadscrew compensation, tilt tables and paired axes join
// here when their units are built; until then this is the plain scale.
double counts_to_units(int32_t counts, int axis, int direction);

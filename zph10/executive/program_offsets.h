// G10: a part program writes a tool offset or a machine parameter.
#pragma once

// Applies G10 D/H/P with R from the current parsed block and consumes the
// words it used. Status 0, or 41 after a job message for every refusal. In
// the simulation environment an offset is kept for the simulated run only
// and a parameter is checked but not stored: a graph preview changes neither
// the machine's offsets nor its parameters.
void program_offsets(int* status);

// The executive started by a program or fixture that runs jobs without the
// control's start-up (the job simulator, the graph preview's fixtures,
// benchmarks).
#pragma once

// Allocates the job records, starts the program registry, makes the
// executive's command door the card link's sender of job commands, and loads
// the machine's work offsets and saved state into the actual environment,
// which it leaves selected.
// 0, or -1 when the records or the registry cannot be set up.
int executive_standalone_start();

// Run globals of the job run.
#pragma once

// The global run mode: 0 idle, 1 job run (also the homing program), 2 MDI,
// 3 data capture, 4 manual functions, 6, 7 and 12 digitizing, 9 servo screens.
extern int control_mode;

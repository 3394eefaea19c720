// Rescales everything stored in the old units after the machine units of
// measure changed, and writes every setup file again.
#pragma once

// The conversion reaches the executive through the setup port record
// (setup_ports.h).

// dir: the directory every setup file is written into.
void convert_setup_units(const char* dir);

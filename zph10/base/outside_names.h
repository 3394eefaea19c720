// The form of a name from outside the control (typed, in a program, in a
// list, from a medium or a chooser): whether its drive is a drive at all.
// Text only, beneath the resolver and the file layer that both ask it.
#pragma once

// False for a drive-form name whose "drive" is not a letter ("1:", "\:",
// "_:", "::"); true for a letter and for a name without a drive.
bool drv_names_a_drive(const char* path);

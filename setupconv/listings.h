// The five listings of the binary setup files (-dc, -dj, -dp, -dt, -dw).
// Each returns the exit status: 0, or 7 when the file could not be loaded.
// None of them writes a file.
#pragma once

int list_config();
int list_job();
int list_parameters();
int list_tools();
int list_wcs();

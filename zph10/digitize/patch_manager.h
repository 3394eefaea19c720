// Patch manager (digitize menu F5): a table of patch files with a colour and
// a layer each, saved as a ".pm" file, shown together in the graphing screen,
// exported as one DXF drawing, and converted to inverse-time feed.
#pragma once

#include <string>

void patch_manager();

// The file side, for the screen and its tests.
// Reads "%s %hd %hd" lines into the table (the header line never fills all
// three); false when the file cannot be opened.
bool pm_read_file(const std::string& path);
// 0 saved; 1 nothing to save (the file is left as it was); 203 the file
// cannot be written (the old one stays).
int pm_write_file(const std::string& path);

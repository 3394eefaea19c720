// Small operator exchanges the digitizing tools share: the end message, a
// file that cannot be opened or written, and the current job path.
#pragma once

#include <string>

// "Done processing file" / "Press any key to continue!", then a key.
void dig_show_done();
// A formatted line naming a path, then "Press any key to continue" and a key.
void dig_show_file_error(const char* format, const std::string& path);
void dig_set_current_job(const std::string& path);
std::string dig_current_job();
// The digitize directory, ending in a separator.
std::string dig_directory();

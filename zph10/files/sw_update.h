// Software update from the utility menu: a medium's install.sh run as a
// private working copy with the source directory and --mill, its questions
// relayed to the operator through the question file, its exit code read
// (68: installed, the control must be restarted).
#pragma once

#include <string>

void update_software();
// Runs the update from a chosen source directory (drive-letter form).
void update_software_from(const std::string& source);

// Starting other programs: always with an argument vector, never through a
// shell, so that names taken from files or media cannot change the command.
#pragma once

#include <string>
#include <vector>

// Runs args[0] (looked up in PATH) and waits; its exit status, or -1 when
// it could not be started or did not end normally. quiet sends its output
// to /dev/null.
int cmd_run_wait(const std::vector<std::string>& args, bool quiet = false);

// Starts args[0] in a session of its own and returns at once; the program is
// not a child of the control, so nothing has to reap it. A missing program
// is ignored.
void cmd_run_detached(const std::vector<std::string>& args);

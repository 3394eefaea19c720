// Starting other programs: always with an argument vector, never through a
// shell, so that names taken from files or media cannot change the command.
#pragma once

#include <string>
#include <vector>

// Runs args[0] (looked up in PATH) and waits; its exit status, or -1 when
// it could not be started or did not end normally. quiet sends its output
// to /dev/null.
int cmd_run_wait(const std::vector<std::string>& args, bool quiet = false);

// Starts args[0] in a session of its own and returns at once, without
// waiting for it to end (it is reaped in the background). True when the
// program started; false when it could not be (missing, not executable,
// no process left).
bool cmd_run_detached(const std::vector<std::string>& args);

// Starting other programs: always with an argument vector, never through a
// shell, so that names taken from files or media cannot change the command.
#pragma once

#include <string>
#include <vector>

// Runs args[0] (looked up in PATH) and waits; its exit status, or -1 when
// it could not be started or did not end normally. quiet sends its output
// to /dev/null.
int cmd_run_wait(const std::vector<std::string>& args, bool quiet = false);
// The same with the folder open as `dir_fd` as the program's working folder
// (-1: this process's): a folder the caller resolved and holds, whatever is
// put at its name meanwhile. A program named by a relative path with a
// '/' is found from that folder: name it by its full path.
int cmd_run_wait_in(const std::vector<std::string>& args, int dir_fd, bool quiet = false);

// Starts args[0] in a session of its own and returns at once, without
// waiting for it to end (it is reaped in the background). True when the
// program started; false when it could not be (missing, not executable,
// no process left).
bool cmd_run_detached(const std::vector<std::string>& args);

// A program started by cmd_run_watched: its process and the unnamed file
// that holds what it writes to its standard error.
struct cmd_watch {
    int pid = -1;
    int err_fd = -1;
    long long started_ms = 0; // steady clock
};

// Starts args[0] like cmd_run_detached, its standard error kept for
// cmd_watch_end. False when it could not be started.
bool cmd_run_watched(const std::vector<std::string>& args, cmd_watch* watch);

// A wait_ms of cmd_watch_end that waits for the program however long it runs.
constexpr int CMD_WAIT_TO_END = -1;

// Ends the watch, waiting for the program to end until wait_ms after its
// start (the steady clock's, not the control's tick), or until it ends
// with CMD_WAIT_TO_END. True when
// it has ended with a failure; `said` then holds what it wrote to its
// standard error (the first few hundred bytes, trailing blanks cut), or its
// exit status when it wrote nothing. A program still running is left to run
// and reaped in the background.
bool cmd_watch_end(cmd_watch* watch, int wait_ms, std::string* said);
// The same, but a program still running at wait_ms stays watched (its
// standard error let go) for cmd_watch_ended instead of being left to run.
bool cmd_watch_check(cmd_watch* watch, int wait_ms, std::string* said);
// True once the program of a watch kept by cmd_watch_check has ended (the
// watch is then closed, its process reaped); false while it runs. A watch
// of no program has ended.
bool cmd_watch_ended(cmd_watch* watch);

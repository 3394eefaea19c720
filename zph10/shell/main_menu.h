// The control's top level after start-up: the main menu loop, the exit
// routine through which every orderly end passes, the command line and the
// start of the external part-program editor.
#pragma once

#include <string>
#include <vector>

extern int idle_job_prompt;

// The program's arguments, kept by program entry for parse_command_line.
void control_set_args(int argc, char** argv);
[[noreturn]] void main_menu();
[[noreturn]] void control_exit(int code, bool print);
void parse_command_line();
// True when the command line ends the program (--version, --setparm, a bad
// argument): it is then answered without the toolkit or a display.
bool command_line_ends_program();
void start_editor(const char* file);
// True when the command line asks only for the version, which needs no home.
bool command_line_asks_version();
// Clean-ups that run in control_exit before the process ends.
void control_at_exit(void (*fn)());
// The exit log text of a code, translated, without the code.
const char* control_exit_text(int code);
// The editor command: home_dir's bin/edit.sh (native) and the file's native
// path as its own argument; empty when the file leads out of every drive
// (drv_leads_out): the operator's editor never opens a file outside the root.
std::vector<std::string> editor_command(const char* home, const char* file);

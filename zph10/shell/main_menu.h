// The control's top level after start-up: the main menu loop, the exit
// routine through which every orderly end passes, the command line and the
// start of the external part-program editor.
#pragma once

#include "zph10/shell/editor_session.h"

#include <string>
#include <vector>

extern int idle_job_prompt;

// The program's arguments, kept by program entry for parse_command_line.
void control_set_args(int argc, char** argv);
[[noreturn]] void main_menu();
[[noreturn]] void control_exit(int code, bool print);
// The operator's way out: control_exit once the operator agrees to leave an
// editor still open (what it saves after the end is not written back);
// returns when not.
void control_exit_asked(int code, bool print);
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
// The editor command: home_dir's bin/edit.sh (native) and, with a file,
// the native path of its private copy, placed by opening `session` on it;
// empty when the file is refused (it leads out of every drive, passes a
// link, has a second name, is no plain file): the operator's editor never
// opens a file outside the root, nor a name in a drive.
std::vector<std::string> editor_command(const char* home, const char* file,
                                        edit_session_struct* session);
// The editors started on a file and not yet ended; the background pass
// looks at them (edit_sessions_poll).
extern edit_sessions_struct editor_sessions;

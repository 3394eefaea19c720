// The update protocol's files, shared by the control's update and the start
// menu: a private working copy of a medium's install script (Unix line ends,
// owner-only), the question the script may leave for the operator, and the
// meaning of its exit code.
#pragma once

#include <cstddef>
#include <string>

// The largest install script copied, and the most of a question read back.
constexpr size_t UPDATE_SCRIPT_MAX = 1024 * 1024;
constexpr size_t UPDATE_QUESTION_MAX = 4096;
// Installed, the control must be restarted.
constexpr int UPDATE_RESTART_CODE = 68;

// Copies the script at source (native path) to target as a fresh file of
// mode 0700 with carriage returns before line feeds dropped. The source must
// be a regular file, not a symbolic link, of at most UPDATE_SCRIPT_MAX bytes;
// whatever stood at target is removed first. 0, or with nothing left at
// target UPDATE_SCRIPT_TOO_LARGE for a larger script and -1 otherwise.
constexpr int UPDATE_SCRIPT_TOO_LARGE = -2;
int update_copy_script(const std::string& source, const std::string& target);

// When the question file exists: its first UPDATE_QUESTION_MAX bytes into
// text, the file removed, true. False when there is none.
bool update_take_question(const std::string& path, std::string& text);

// Exit codes of a finished install: 0, 1, 68, 69, 70.
bool update_code_installed(int code);

// Lock files: an empty file "<native path>._lock_" beside a part program marks
// it as in use by the control. The locked file's name is resolved beneath its
// drive (osi_resolve) and the lock made, sought and removed in the folder
// resolved: a name that belongs to no drive has no lock.
#pragma once

#include <string>

std::string lock_file_path(const std::string& path);
// False when the lock cannot be created (also for an empty path or one that
// belongs to no drive, and when a link or anything but a plain file stands
// at the lock's name). An existing plain lock file counts as created and is
// left untouched.
bool create_lock_file(const std::string& path);
// True when no lock remains afterwards (a name that belongs to no drive has
// none).
bool remove_lock_file(const std::string& path);
bool lock_file_exists(const std::string& path);

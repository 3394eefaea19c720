// Names from outside the control (typed, in a program, in a setup or list
// file, in an archive, from a medium or a chooser) resolved beneath their
// drive: the drive's directory is opened (the root and each drive letter's
// directory may be links: the drives' mapping as configured), then each
// folder of the name beneath it in turn, never through a link and never
// above the drive's directory. What is handed back is the open folder and
// the last name; reading, writing, renaming, removing, new folders, mode
// changes and copies act on those, so the folder that was checked is the
// folder that is read or changed. A name that belongs to no drive (a "drive"
// that is not a letter, a path outside the root, a relative name while the
// working directory lies outside every drive) is refused; only the
// control's own files (its home, as installed) are taken as named.
#pragma once

#include <sys/types.h>

#include <string>

// The longest name, in either form, that the control holds (with its final
// NUL): a longer one is refused, never cut.
constexpr int DRV_NAME_MAX = 1024;

struct drv_place_struct {
    int dir_fd = -1;    // the folder that holds the name, open while resolved
    std::string name;   // the last part of the name; "." for the drive itself
    std::string folder; // the folder's native path, as resolved (drive form kept)
    bool confined = false; // held to a drive (false for an own file outside the root)
};

// Resolves a native path as osi_native_path forms it. A path below the root
// belongs to the drive letter it names (or to the root for the root's own
// files); a relative path to the drive, or the root, that holds the working
// directory. 0, or -1 with errno: EACCES when ".." climbs above the drive's
// directory or the name belongs to no drive, ELOOP when a folder of the name
// is a link, ENAMETOOLONG for a name of DRV_NAME_MAX characters or more,
// else the folder's own error (ENOENT, ENOTDIR, ...). The place is released
// first.
int drv_resolve_native(const std::string& native, drv_place_struct* place);
// The same for a name in either form (drive letter or native); a drive that
// is not a letter ("1:", "\\:", "_:") is refused with ENODEV.
int drv_resolve(const char* path, drv_place_struct* place);
// The same as drv_resolve_native for the control's own files (its home,
// its tools' files on the host): a name outside the root is taken as named,
// its folder opened as it stands. Never for a name from outside.
int drv_resolve_own(const std::string& native, drv_place_struct* place);
// False for a drive-form name whose drive is not a letter.
bool drv_names_a_drive(const char* path);
// Closes the folder; the place may be resolved again.
void drv_release(drv_place_struct* place);

// openat on the place's last name, never following a link there (O_NOFOLLOW
// and O_CLOEXEC are added). A descriptor or -1 with errno.
int drv_open(const drv_place_struct& place, int flags, mode_t mode = 0);
// The place's native path: its folder and last name.
std::string drv_path(const drv_place_struct& place);
// Moves the place into the folder that its last name names (opened without
// following a link) with `name` as its last name; -1 with errno otherwise.
int drv_descend(drv_place_struct* place, const std::string& name);

// Native paths resolved beneath their drive, for names from outside the
// control (typed, in a program, in a list, from a medium or a chooser: the
// file layer maps them, osi_resolve) and its own files: the drive's directory is
// opened (the root and each drive letter's directory may be links: the
// drives' mapping as configured), then each folder of the name beneath it in
// turn, never through a link and never above the drive's directory. What is
// handed back is the open folder and the last name; reads (never through a
// link at the name), writes, renames, removals, new folders and mode changes
// act on those: the folder that was checked is the folder that is used.
#pragma once

#include <sys/types.h>

#include <string>

struct drv_place_struct {
    int dir_fd = -1;    // the folder that holds the name, open while resolved
    std::string name;   // the last part of the name; "." for the drive itself
    std::string folder; // the folder's native path, as resolved (drive form kept)
    bool confined = false; // held to a drive (false for a name outside the root)
};

// Resolves a native path as osi_native_path forms it, for the control's own
// files: a path below the root belongs to the drive letter it names (or to
// the root for the root's own files); a relative path to the drive, or the
// root, that holds the working directory; any other is taken as named. 0 or
// -1 with errno: EACCES when ".." climbs above the drive's directory, ELOOP
// when a folder of the name is a link, ENAMETOOLONG from 1,024 characters,
// else the folder's own error (ENOENT, ENOTDIR, ...). Releases `place` first.
// Each folder of the name is opened before the next part is looked at, and
// ".." goes back to the folder opened before it, never to a parent by name:
// "lnk\..\x" passes the link lnk and is refused with ELOOP.
int drv_resolve_native(const std::string& native, drv_place_struct* place);
// The native path of a name from outside, as osi_native_path maps it: outside
// the root EACCES; an absolute name under the root that no drive letter
// begins (the root's own files) EACCES too, unless the root is the file
// system's. Otherwise as drv_resolve_native.
int drv_resolve_outside(const std::string& native, drv_place_struct* place);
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

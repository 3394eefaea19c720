// The private stage a script of the home works in: a fresh folder of the
// control's own outside every drive (under $TMPDIR, else /tmp), mode 0700,
// made for one run and removed after it. The control copies in what the
// script reads and copies out what it leaves, each through the file layer
// (opened beneath its drive, never through a link); the script is handed the
// stage alone, so nothing put at a name in a drive while it runs reaches it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct stage_struct {
    int fd = -1;      // the stage, held open while it lives
    std::string path; // its native path, without a final '/'
};

// Makes the stage; 0, or -1 with errno (nothing is left then).
int stage_make(stage_struct* stage);
// Removes the stage and everything in it, never following a link.
void stage_remove(stage_struct* stage);
// Removes the folder `name` of the folder open as `dir_fd` with everything
// in it, never following a link (a link at the name stays).
void stage_remove_folder(int dir_fd, const char* name);
// Copies the regular file open as `in` (from its start) into a new file
// `name` of the folder open as `dir_fd` (never one there before, never
// through a link), with `mode`. 0, or -1 with errno.
int stage_copy_in(int in, int dir_fd, const char* name, mode_t mode);
// Opens the regular file at `rel` ('/'-separated) below the folder open as
// `dir_fd` for reading, entering each folder without following a link; -1
// with errno (ELOOP for a link, EINVAL for anything but a regular file).
int stage_open_file(int dir_fd, const std::string& rel);
// Places what lies at `rel` below the folder open as `from_fd` at the same
// name below the folder open as `to_fd`: each folder of the name is entered
// without following a link (made, 0755, when missing); a folder is made, a
// regular file copied under a fresh name beside its own and renamed over it
// (a link there is replaced, never written through; a folder there refuses
// it), with its permission bits. 0, or -1 with errno (ELOOP or ENOTDIR for a
// link on the way, EINVAL for neither a file nor a folder, EACCES for "..").
// Nothing is synced: the caller syncs the destination once after the last.
int stage_place(int from_fd, const std::string& rel, int to_fd);
// Runs `args` (which name the stage to the script) in the folder open as
// `dir_fd` (-1: this process's) and waits; then copies the file `name` the
// script left in the stage to `destination` (a name from outside, either
// form) with the file layer's copy. The script's exit status, or -1 when it
// could not be started or its file could not be copied out whole.
int stage_run_copy_out(const stage_struct& stage, const std::vector<std::string>& args,
                       int dir_fd, const char* name, const char* destination);

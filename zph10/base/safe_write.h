// The one way the control replaces a file: the new content goes to a
// temporary file created exclusively beside the target (never an existing
// name, never through a link), is flushed, synced and closed with every
// result checked, takes the old file's permission bits and only then is
// renamed over the target. On any failure the temporary file goes and the
// old file stays as it was. A target that is a link is replaced by the new
// file; the file it points at is not touched.
#pragma once

#include "zph10/base/drive_resolver.h"

#include <cstddef>
#include <cstdio>
#include <string>

struct safe_write_struct {
    FILE* stream = nullptr; // the writer's stream onto the temporary file
    std::string target;     // native path of the file being replaced
    std::string temp;       // native path of the temporary file
    int fd = -1;            // the temporary file's descriptor while open
    int dir_fd = -1;        // the folder of both, resolved once at the open
    std::string name;       // the target's name in that folder
    std::string temp_name;  // the temporary file's name in that folder
};

// Opens the temporary file for `path` (either path form, resolved beneath its
// drive like osi_fopen: see osi_resolve) and returns its stream, or nullptr
// with errno set. Leftover temporary files of the same target from an interrupted
// write are removed first, and links planted at older versions' fixed
// temporary names ("<name>.tmp", ".~tmp", ".new"); a file there stays.
FILE* safe_write_open(safe_write_struct* w, const char* path);
// The same for a native path of the control's own, not mapped (drv_resolve_native).
FILE* safe_write_open_native(safe_write_struct* w, const std::string& native_path);
// The same for a place already resolved; the writer takes its folder over
// (the place is released either way).
FILE* safe_write_open_at(safe_write_struct* w, drv_place_struct* place);
// Ends the write: with `keep` false, or when any write, the flush, the sync,
// the close or the rename failed, the temporary file is removed, the target
// is untouched and the answer is -1 (errno tells why); otherwise 0.
int safe_write_finish(safe_write_struct* w, bool keep);

// A whole buffer written as the file's new content; 0 or -1.
int safe_write_file(const char* path, const void* data, size_t size);
int safe_write_file_native(const std::string& native_path, const void* data, size_t size);

// Copies in-process through the writer above, keeping the permission bits (not set-ID bits) and times;
// the copy is owned by the control's user. 0 or -1. Only a regular file is
// copied: a link at the source's name, a FIFO or a device is refused without
// waiting on it. Source and destination are resolved beneath their drives.
int safe_copy_file(const char* source, const char* destination);
// The same from the regular file open as `in` (read from its start, the
// descriptor left open): a file the control opened itself, such as one a
// script left in its private stage. A folder at the destination refuses it.
int safe_copy_from_fd(int in, const char* destination);
// The same onto a place already resolved (released either way).
int safe_copy_from_fd_at(int in, drv_place_struct* place);

// Test seam: the next writes fail at the given step until the fault is set back
// to SAFE_FAULT_NONE.
enum safe_write_fault_t {
    SAFE_FAULT_NONE,
    SAFE_FAULT_WRITE,  // every write to a temporary file fails (ENOSPC)
    SAFE_FAULT_CLOSE,  // closing the temporary file fails (EIO)
    SAFE_FAULT_SYNC,   // syncing the temporary file fails (EIO)
    SAFE_FAULT_RENAME, // renaming it over the target fails (EIO)
};
void safe_write_fault(safe_write_fault_t at);

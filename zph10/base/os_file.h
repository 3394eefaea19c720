// OS file layer: drive-letter paths (c:\zph10\ncfiles\a.cnc) mapped onto the
// drive root (drive_root.h), the table of removable and network devices, and
// the file-system calls of the control. Buffers hold OSI_PATH_MAX characters.
#pragma once

#include "zph10/base/drive_resolver.h"
#include "zph10/base/drive_root.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int OSI_MAX_DEVICES = 26;

struct drive_map_struct {
    std::string mount_dir;    // with a final '/', e.g. /mnt/usb0/
    std::string drive_path;   // e.g. /cncroot/e
    std::string device_class; // '-' turned into '_': internal, usb_storage, floppy, net, ...
    std::string label;
    char letter = 0; // 0 in a row that holds no device
};

// Device table read from <root>links, and the drive list (one line per
// device: "e: " and the label or the translated device class).
extern drive_map_struct osi_drive_map[OSI_MAX_DEVICES];
extern int osi_drive_map_count;
extern std::vector<std::string> osi_drive_list;

// Path mapping (no path for a drive not a letter or 1,024 characters or more).
void osi_native_path(const char* path, char* out);
std::string osi_native_path_str(const std::string& path);
void osi_dos_path(char* path);
std::string osi_dos_path_str(const std::string& path);
void osi_drive_root(char letter, char* out);
bool osi_is_mnt_path(const char* path);
// A drive-letter path outside the protected directories c:\zph10\bin, doc,
// bmps and md5 (after resolving "." and ".." and the drive letter's case).
bool osi_is_user_dir(const char* path);
int osi_getcwd(char* out);
int osi_get_current_drive();
char* osi_fullpath(char* out, const char* path, int size);
void osi_cut_last_component(char* path);
// The longest drive, directory, name or extension part of a path.
constexpr size_t OSI_PART_MAX = 254;
// Splits a path (put in drive-letter form) into drive ("c:"), directory (up
// to and with its last separator), name, and extension (from the last '.' of
// the last component, dot included); any part may be null. Returns 1 for
// wildcards | 0x10 for a drive, or -1 when the path is OSI_PATH_MAX
// characters or more or a part asked for is longer than OSI_PART_MAX: a part
// is never cut (a cut folder names another folder), every part asked for is
// then empty.
int osi_fnsplit(const char* path, std::string* drive, std::string* dir, std::string* name,
                std::string* ext);
// Builds a drive-letter path from its parts (any may be null or empty): the
// drive's letter and ':', the directory with a '\' after it, the name, the
// extension with a '.' before it. False, and `out` empty, when a part is
// longer than OSI_PART_MAX.
bool osi_fnmerge(std::string* out, const char* drive, const char* dir, const char* name,
                 const char* ext);
bool osi_is_filename_char(int c);

// Device table.
void osi_read_device_links();
void osi_new_drive_list();
void osi_free_drive_list();
void osi_device_entry_init(drive_map_struct* row);
void osi_file_init();
void osi_file_done();

// File operations on names from outside, in either form: each resolves
// beneath its drive (osi_resolve) or is refused, told to the operator with the
// name. Changes are followed by a sync of the file system concerned.
// A mode that writes ("w", "a", any "+") opens only a regular file with no
// second hard link (EMLINK), never through a link at the name (errno ELOOP);
// "w" truncates only once the file is known to be such a file. A read opens
// the file at the name in the folder resolved, never through a link either.
FILE* osi_fopen(const char* path, const char* mode);
// A mode that only reads takes a regular file only and never waits: a FIFO,
// a device or a folder at the name is refused at once (errno EINVAL) and the
// refusal shown with the name, as by osi_open_read_native.
//
// The reading open of the control's own files (by native path): a descriptor
// of the regular file, blocking again once open, or -1 with errno. A FIFO or a
// device is never waited on. With `no_link`, a link at the name is refused
// (ELOOP). Any refusal but a missing file is shown to the operator naming
// `shown` (the native path when null).
int osi_open_read_native(const std::string& native_path, const char* shown = nullptr,
                         bool no_link = false);
// The same as a stream opened with `mode` ("r", "rb").
FILE* osi_fopen_read_native(const std::string& native_path, const char* mode = "r",
                            const char* shown = nullptr, bool no_link = false);
// The whole text of the regular file at the native path, opened as by
// osi_open_read_native; false (with errno) when it cannot be read.
bool osi_read_text_native(const std::string& native_path, std::string* text,
                          const char* shown = nullptr);
// A name from outside opened for reading as osi_fopen opens it, for a reader
// that takes a name rather than a stream: `held` is set to a name that
// reaches the very file opened (never another one put at the name since),
// valid while the returned descriptor stays open. -1 with errno when refused.
int osi_open_read_held(const char* path, std::string* held);
// The writing open of osi_fopen on a place already resolved; `shown` names
// the file in a refusal.
FILE* osi_fopen_at(const drv_place_struct& place, const char* mode, const char* shown);
// Appends `size` bytes to the file at `path` (opened as osi_fopen's "a") and
// syncs them: all of them or, when any write or the sync fails, none (the
// file is cut back to its old length). 0, or -1 with errno.
int osi_append_whole(const char* path, const char* data, size_t size);
// Flushes, syncs and closes; 0 only when every buffered byte reached the
// file, so a writer may then rename it over the file it replaces.
int osi_fclose(FILE* stream);
// Test hook: files opened for writing from now on share a budget of `bytes`
// bytes, beyond which their writes fail as on a full disk (ENOSPC). A
// negative value ends the fault.
void osi_fault_disk_space(long long bytes);
// The bytes of a write of `size` that the full-disk fault still lets through
// (all of them while it is off); what it lets through is taken from its budget.
size_t osi_fault_space_grant(size_t size);
// The native path of `path` with "." and ".." taken out; empty when ".."
// climbs out of the drive root (a check by name: opens resolve the name).
std::string osi_open_path(const char* path);
// A name from outside, either form, resolved beneath its drive: ENODEV for a
// drive not a letter, ENAMETOOLONG from 1,024 characters, else as
// drv_resolve_outside resolves its native path (osi_native_path).
int osi_resolve(const char* path, drv_place_struct* place);
// Whether a name leads out of every drive: osi_resolve refuses it for its
// drive, a climb above the drive, a link on the way, its length, or a link
// stands at its last name. A name that is merely missing does not lead out.
bool osi_leads_out(const char* path);
// Resolves a name that is to be written or changed beneath its drive
// (osi_resolve); a name that leads out of every drive, passes a link or is too
// long is told to the operator as `path`. 0, or -1 with errno (ENODEV, EACCES...).
int osi_resolve_for_change(const char* path, drv_place_struct* place);
// The same for a native path of the control's own (drv_resolve_native), told as `shown`.
int osi_resolve_native_for_change(const std::string& native, const char* shown,
                                  drv_place_struct* place);
// The native path of what a name from outside resolves to beneath its drive,
// for a name handed to a script or the editor: with `folder` a real folder,
// else a regular file with no second hard link (its other name may lie
// outside every drive), opened without following a link at the name or on
// its way. Empty, with errno (ELOOP, EMLINK, EINVAL, ...), otherwise; a
// refusal is told to the operator as `path`. Called just before the hand-over.
std::string osi_path_to_hand_over(const char* path, bool folder);
// The same, keeping what was opened: its descriptor (the caller closes it;
// a folder's to work in, whatever is put at its name meanwhile) and its
// native path in `native`. -1 with errno when refused.
int osi_open_to_hand_over(const char* path, bool folder, std::string* native);
// True when the name itself is a symbolic link, or one stands on its way.
bool osi_is_link(const char* path);
// Renames, removals, new folders and mode changes resolve each name
// beneath its drive (osi_resolve_for_change) and act on the folder resolved:
// renameat, unlinkat, mkdirat, fchmod on the file opened without following
// a link at its name.
int osi_rename(const char* old_path, const char* new_path);
int osi_remove(const char* path);
int osi_unlink(const char* path);
int osi_mkdir(const char* path, mode_t mode);
// Changes the mode on the opened file: a link at the name is refused (-1,
// errno ELOOP), a file with a second hard link too (EMLINK); neither changes.
int osi_chmod(const char* path, mode_t mode);
// Answers about a name, either form, from the name resolved beneath its
// drive as the opens resolve it (osi_resolve), never from the native text:
// the file at the last name itself, a link there answered as the link. A
// name refused by the resolver (outside every drive, a link on its way, a
// climb out) is not there (-1, the resolver's errno; false).
int osi_access(const char* path, int mode);
int osi_stat(const char* path, struct stat* buffer);
long long osi_file_size(const char* path);
bool osi_directory_exists(const std::string& path);
bool osi_file_exists(const std::string& path);
int64_t osi_disk_free(int drive);
int osi_chdir(const char* path);
// One line without CR and LF, at most n - 1 characters (the rest of a longer
// line is dropped); nonzero at the end of the file.
int osi_read_line(FILE* stream, char* buffer, int n);

// The converter's files in the current directory: the mill or lathe set of
// binary setup files, backups of replaced files, and the scratch directory
// in which the setup-file units run when nothing may be written here.
#pragma once

#include <string>

// Chosen once at start: the mill set when "zph10m.cfg" is accessible.
void choose_file_set();
bool lathe_file_set();
// "zph10m.<ext>" or "zph10t.<ext>" by the chosen set.
std::string set_file_name(const char* ext);

// "NAME.EXT" -> "NAMEEXT.BAK".
std::string backup_name(const char* name);
// 1 nothing to back up, 0 renamed to the backup name, -1 a backup exists
// already, -2 the file could not be made writable or renamed.
int backup_setup_file(const char* name);
void restore_setup_file(const char* name, unsigned bits);
// Owner read and write bits of the file (0600 when it cannot be examined); a
// read-only file is made read-write first.
unsigned file_permission_bits(const char* name);
// Gives an existing file the bits; reports a failure.
void set_permission_bits(const char* name, unsigned bits);

// A private directory outside the current one. The setup-file units read
// their files there and write back whatever they like; it is removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    // Copies name of the current directory into the scratch directory as
    // target (default: the same name); false when there is no such file.
    bool take(const std::string& name, const std::string& target = {});
    // Runs fn with the scratch directory as the current directory.
    template <class F> auto run(F fn)
    {
        enter();
        struct leave_guard {
            ScratchDir* d;
            ~leave_guard() { d->leave(); }
        } guard{this};
        return fn();
    }

private:
    void enter();
    void leave();
    std::string path_;
    int home_fd_ = -1;
};

// A directory inside the current one for files that are then moved here
// under their own names (same file system, so the move is a rename).
class StagingDir {
public:
    StagingDir();
    ~StagingDir();
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    bool ok() const { return !prefix_.empty(); }
    // Prefix for the setup-file units' directory argument, with a separator.
    const char* prefix() const { return prefix_.c_str(); }
    // Renames a file written there onto target in the current directory,
    // keeping target's owner bits; false on failure.
    bool move_out(const std::string& name, const std::string& target);

private:
    std::string prefix_;
};

// Prints the text header of a file up to its first CR, LF, end-of-file
// character or zero byte, and a new line.
void print_header_line(const std::string& name, unsigned width);
// The legacy name "zph10.<ext>" when it exists, else name.
std::string existing_setup_name(const char* ext, const std::string& name);

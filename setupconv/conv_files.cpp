/*
 * Replaces a setup file by way of a backup: the present file is renamed to its backup name, and
 * renamed back if the caller cannot write the new one. Permission bits belong to a file under its
 * own name, so they can be taken only before the backup renames it, and they go onto the new file
 * last. Links are renamed, but their modes are left alone.
 */
#include "setupconv/conv_files.h"

#include "setupconv/conv_console.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/setup_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void say(const char* text) {
    std::printf("%s\n", text);
}

void say_change_attributes(const char* name) {
    char text[400];
    std::snprintf(text, sizeof text,
                  conv_format("@CHANGE_ATTRIBUTES_FMT", "Could not change attributes of %s"), name);
    say(text);
}

void say_rename_failed(const char* from, const char* to) {
    char text[500];
    std::snprintf(text, sizeof text,
                  conv_format("@ATTEMPT_RENAME_FMT", "Attempt to rename %s to %s failed"), from,
                  to);
    say(text);
}

} // namespace

void choose_file_set() {
    set_setup_machine_letter(osi_access("zph10m.cfg", 0) == 0 ? 'm' : 't');
}

// Dropping the dot and not the extension keeps backups apart: ZPH10.CFG gives ZPH10CFG.BAK and
// ZPH10.PRM gives ZPH10PRM.BAK.
std::string backup_name(const char* name) {
    std::string result;
    for (const char* p = name; *p; ++p)
        if (*p != '.') result += *p;
    return result + ".BAK";
}

int backup_setup_file(const char* name) {
    if (osi_access(name, 0) != 0) return 1;
    std::string bak = backup_name(name);
    if (osi_access(bak.c_str(), 0) == 0) {
        char text[400];
        std::snprintf(text, sizeof text,
                      conv_format("@BACKUP_FILE_EXISTS_1_FMT", "Backup file %s already exists."),
                      bak.c_str());
        say(text);
        say(conv_text("@BACKUP_FILE_EXISTS_2_MSG"));
        return -1;
    }
    // A link is renamed as it stands: no mode is changed through it.
    struct stat st;
    // Only owner write is added to the present mode, so 0444 becomes 0644 and the other bits stay.
    if (!osi_is_link(name) &&
        (osi_stat(name, &st) != 0 || osi_chmod(name, (st.st_mode & 07777) | S_IWUSR) != 0)) {
        say_change_attributes(name);
        return -2;
    }
    if (osi_rename(name, bak.c_str()) != 0) {
        say_rename_failed(name, bak.c_str());
        return -2;
    }
    return 0;
}

// bits should be the mode from before the backup, because backup_setup_file added owner write to
// the file it renamed.
void restore_setup_file(const char* name, unsigned bits) {
    std::string bak = backup_name(name);
    if (osi_rename(bak.c_str(), name) != 0) {
        say_rename_failed(bak.c_str(), name);
        return;
    }
    if (!osi_is_link(name) && osi_chmod(name, bits) != 0) say_change_attributes(name);
}

unsigned file_permission_bits(const char* name) {
    // A link's target is not the converter's: its mode is neither taken nor
    // changed, and the new file gets the mode of a missing one.
    struct stat st;
    if (osi_is_link(name) || osi_stat(name, &st) != 0) return S_IRUSR | S_IWUSR;
    unsigned bits = st.st_mode & (S_IRUSR | S_IWUSR);
    // The bits returned are those before this change: a 0444 file becomes 0600 here but 0400 is
    // returned, so the caller can make the new file read-only again.
    if (bits == S_IRUSR && osi_chmod(name, S_IRUSR | S_IWUSR) != 0) say_change_attributes(name);
    return bits;
}

void set_permission_bits(const char* name, unsigned bits) {
    if (osi_access(name, 0) == 0 && !osi_is_link(name) && osi_chmod(name, bits) != 0)
        say_change_attributes(name);
}

void print_header_line(const std::string& name, unsigned width) {
    // One byte more than width and zero-filled, so a file that is short or cannot be opened still
    // gives a terminated string.
    std::vector<char> header(width + 1, 0);
    if (FILE* f = osi_fopen(name.c_str(), "rb")) {
        size_t n = std::fread(header.data(), 1, width, f);
        header[n] = 0;
        osi_fclose(f);
    }
    size_t len = std::strcspn(header.data(), "\r\n\x1a");
    std::printf("%.*s\n", int(len), header.data());
}

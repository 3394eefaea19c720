// File actions behind the utility menu and the file operations menu: packing
// chosen files into a zip archive and unpacking one through the home's
// bin/backup.sh and bin/restore.sh, copying and deleting the marked files of
// the current file list, and converting a digitized point file into a plain
// coordinate list. Outcomes reach the operator through the message window.
#pragma once

#include <cstdio>
#include <string>

// The list file archive_files writes in the current directory.
constexpr const char* ARCHIVE_LIST_FILE = "__zlist.tmp";
// The archive's name in the private folder of the home that the backup
// script packs into, before the control copies it to its destination.
constexpr const char* ARCHIVE_PACKED_NAME = "archive.zip";
// The restore script's status when it left out entries it refused.
constexpr int RESTORE_REFUSED_STATUS = 4;

// Lets the operator mark files of pattern (directory and patterns, drive-letter
// form) and packs them into archive (its extension becomes "zip").
void archive_files(const std::string& pattern, const std::string& archive);
// Unpacks the archive into destination (drive-letter form), resolved beneath
// its drive and held open: the script is started in that folder.
void restore_archive(const std::string& archive, const std::string& destination);
// Copies every marked file of the current file list from the current
// directory into destination, asking before it writes over a file.
void copy_selected_files(const std::string& destination);
// Deletes every marked file of the current file list from the current
// directory after the operator's answer for each.
void delete_selected_files();
// 1 when it showed a message (no room, no such directory), else 0.
int check_destination_dir(const std::string& destination);
// 1 when the converter ran, 0 when it did not (same name, a file not opened).
int convert_file(const std::string& input, const std::string& output, int converter);
// 0 at the end of the input, 1 when it stopped early.
int spline_text_converter(FILE* in, FILE* out);

using file_converter_fn = int (*)(FILE* in, FILE* out);
struct file_conversion_t {
    const char* label_key;
    file_converter_fn convert;
};
extern const file_conversion_t file_conversion_table[];
extern const int file_conversion_count;

// The answer a key gives to the overwrite question of a copy: 'a' all, 'y'
// this file, 0 skip (upper-case letters skip too).
int copy_answer(int key);
// The answer a key gives to a delete question: lower-cased, Esc stays 27.
int delete_answer(int key);
// Writes the archive list of the marked files of the current file list that
// exist in native_dir (and unmarks every item): the archive, the directory,
// then one name a line. The number of names, or -1 when the list could not
// be written (nothing is left at list_native then).
int archive_write_list(const std::string& list_native, const std::string& archive,
                       const std::string& native_dir);
// A name the archive list can carry: no line end, not empty.
bool archive_name_ok(const std::string& name);

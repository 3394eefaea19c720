// File actions behind the utility menu and the file operations menu: packing
// chosen files into a zip archive and unpacking one through the home's
// bin/backup.sh and bin/restore.sh, copying and deleting the marked files of
// the current file list, and converting a digitized point file into a plain
// coordinate list. Outcomes reach the operator through the message window.
#pragma once

#include "zph10/base/private_stage.h"

#include <cstdio>
#include <string>

// The archive's name in the private stage: the backup script packs it
// there and the restore script finds it there.
constexpr const char* ARCHIVE_PACKED_NAME = "archive.zip";
// The restore script's status when it left out entries it refused.
constexpr int RESTORE_REFUSED_STATUS = 4;
// The most parts (folders and the name) a restored entry's name may have.
constexpr int RESTORE_NAME_PARTS_MAX = 32;

// Lets the operator mark files of pattern (directory and patterns, drive-letter
// form) and packs them into archive (its extension becomes "zip").
void archive_files(const std::string& pattern, const std::string& archive);
// Unpacks the archive into destination (drive-letter form), resolved beneath
// its drive and held open: the script unpacks in a private stage, refusing
// what it may not restore, and the control places the rest beneath the
// folder it holds.
void restore_archive(const std::string& archive, const std::string& destination);
// Makes the service report with the home's bin/report.sh (in the working
// folder, the home) and writes the report.zip that bin/report_copy.sh leaves
// in a private stage into folder (drive-letter form). 0, or the scripts'
// status, or -1 when the report could not be written there whole.
int service_report_to(const std::string& folder);
// Copies every marked file of the current file list from the current
// directory into destination, asking before it writes over a file.
void copy_selected_files(const std::string& destination);
// Deletes every marked file of the current file list from the current
// directory after the operator's answer for each.
void delete_selected_files();
// 1 when it showed a message (no room, no such directory), else 0.
int check_destination_dir(const std::string& destination);
// 1 when the converter's output was written, 0 when not (same name, a file
// not opened, a write that failed: the old output then stays).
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
// Copies the marked files of the current file list that are in native_dir
// into the stage's folder "files", each opened beneath its drive (a plain
// file with one name, never through a link), names them in the stage's
// "list", one a line, and unmarks every item. The number of files, or -1
// when the stage could not take them.
int archive_stage_files(const stage_struct& stage, const std::string& native_dir);
// A name the archive list can carry: no line end, not empty.
bool archive_name_ok(const std::string& name);

// Digitize menu F6: the files marked in the file selection panel are
// converted to point text, digitize files by the text export, other files by
// the utilities' converter.
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/dig_text.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/file_services.h"
#include "zph10/files/filelist.h"
#include "zph10/files/fselect.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/message_window.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* JOB_DIRECTORY = "c:\\zph10\\ncfiles\\";

// Called again after the overwrite question, which has taken the place of this message.
void processing() {
    message_window_lines(nullptr, 0, 0);
    show_message(tr("Processing files, please wait..."), 0);
}

void cancelled() {
    show_message(tr("File Conversion Canceled"), 500);
}

// The item's path with the extension ".txt", in dest when given; empty when
// a part of either name is too long to be taken whole.
std::string output_path(const std::string& item_path, const std::string& dest) {
    // The name always comes from the item; only drive and directory are replaced by dest. For
    // example, c:\zph10\ncfiles\part.dig with dest d:\out becomes d:\out\part.txt.
    std::string drive, dir, name;
    if (osi_fnsplit(item_path.c_str(), &drive, &dir, &name, nullptr) < 0) return "";
    if (!dest.empty()) {
        std::string d = dest;
        // The closing backslash makes the split take the last part of dest as a directory and not
        // as a file name.
        if (d.back() != '.') d += '\\';
        if (osi_fnsplit(d.c_str(), &drive, &dir, nullptr, nullptr) < 0) return "";
    }
    std::string out;
    osi_fnmerge(&out, drive.c_str(), dir.c_str(), name.c_str(), ".txt");
    return out;
}

// The overwrite answer: 'y', 'n', 'a', or 0 for Esc.
int overwrite_answer(const std::string& path) {
    char text[OSI_PATH_MAX + 100];
    std::snprintf(text, sizeof text,
                  get_translated_format("File <%s> already exists, overwrite?\n (Y)es, (N)o, (A)ll",
                                        "File <%s> already exists, overwrite?\n (Y)es, (N)o, (A)ll"),
                  path.c_str());
    for (;;) {
        const int key = show_message_wait_key(text);
        if (key == KEY_ESC) return 0;
        // tolower is defined only for character values, so key codes of 256 and above become 0 and
        // count as invalid.
        const int c = key < 256 ? std::tolower(key) : 0;
        if (c == 'y' || c == 'n' || c == 'a') return c;
        show_message(tr("@ERR_INVALID_KEY"), 250);
    }
}

} // namespace

// Once the panel exists there is no early return: a cancel only clears go or sets stop, and
// control still reaches the end, where the list and panel are released and the working directory
// saved at the start is restored.
void digitize_to_text() {
    char saved[OSI_PATH_MAX] = "";
    osi_getcwd(saved);
    TCncForm* form = gr_main_form();
    if (!form) return;
    fselect* panel = new fselect(form, JOB_DIRECTORY, 1, 0);
    if (!fselect_failed(panel)) fselect_browse(panel, tr("File Selection Menu"), 1);
    std::string dest;
    // With an empty list or nothing marked, the question and the conversion are both skipped
    // without a message.
    bool go = !no_file_item() && file_item_selected();
    while (go) {
        const int key = show_message_wait_key(
            tr("(Y)es, Save in current location\n(N)o save in other location      "));
        message_window_lines(nullptr, 0, 0);
        const int c = key < 256 ? std::tolower(key) : 0;
        if (key == KEY_ESC) {
            cancelled();
            go = false;
        } else if (c == 'n') {
            dest = filelist_choose_path(tr("Destination directory: "), "transfer", "destination",
                                        ".", true, 1);
            // No choice and a directory that does not exist both cancel the run. The break below
            // leaves the loop either way, and go tells the two outcomes apart.
            if (dest.empty() || !osi_directory_exists(osi_native_path_str(dest))) {
                cancelled();
                go = false;
            }
            break;
        } else if (c == 'y') {
            // dest stays empty, which makes output_path keep each file's own directory.
            break;
        } else {
            show_message(tr("@ERR_INVALID_KEY"), 250);
        }
    }
    if (go) {
        bool all = false, stop = false;
        file_item_move(1, 0);
        // The file_item calls work on the list's current item, so the move at the bottom must come
        // after all use of it. The walk ends when that move returns anything but 1.
        while (!stop && !no_file_item()) {
            if (file_item_selected() && file_item_is_file()) {
                const std::string input = file_item_path();
                const std::string output = output_path(input, dest);
                processing();
                bool write = true;
                // Only this file is skipped; the walk goes on to the next one.
                if (output.empty()) {
                    show_message(tr("@INVALID_PATH_ERROR"), 2000);
                    write = false;
                }
                if (write && !all && osi_file_exists(osi_native_path_str(output))) {
                    const int a = overwrite_answer(output);
                    // Esc ends the whole run, but files converted before it stay written.
                    if (a == 0) {
                        cancelled();
                        stop = true;
                        break;
                    }
                    // The question is asked only while all is false, so this can set it but never
                    // takes back an earlier 'a'. An 'n' skips just this file.
                    all = a == 'a';
                    write = a != 'n';
                    processing();
                }
                if (write) {
                    if (is_digitize_file(input)) {
                        // The mark is removed only when the export returns 0, so a digitize file
                        // that failed stays marked.
                        if (export_dig_text(output, input) == 0) file_item_deselect();
                    } else if (!text_export_onto_input(output, input)) {
                        // A plain .txt input is never written over by its own output.
                        convert_file(input, output, 0);
                    }
                }
            }
            if (file_item_move(0, 1) != 1) break;
        }
        if (!stop) {
            message_window_lines(nullptr, 0, 0);
            show_message_wait_key(tr("Done processing file(s)\nPress any key to continue!"));
        }
    }
    message_window_lines(nullptr, 0, 0);
    free_file_list(0);
    delete panel;
    osi_chdir(saved);
}

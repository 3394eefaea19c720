/*
 * Shows the job directory in a panel and carries out file commands on the marked items, or on the
 * row under the cursor when nothing is marked. The constructor changes the working directory and
 * fills the shared item chain, fileops_menu_run turns keys into actions, and the destructor goes
 * back to the earlier directory. The actions work on the chain's current item, which at_item first
 * sets to the browser's row. Actions that may change the disk or the chain are followed by a new
 * scan and a reload of the browser, and a failed scan ends the menu.
 */
#include "zph10/files/fileops_menu.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/file_browser.h"
#include "zph10/files/file_services.h"
#include "zph10/files/filelist.h"
#include "zph10/files/fselect.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The captions and key names match by position, nine of each, and F6 is left out. The F2 caption
// depends on select_all_toggle, so this has to run again after that flag changes.
void soft_keys(const fileops_menu* m) {
    softkey_clear_all();
    const char* captions[] = {tr("@TOGGLE_BUTTON"),
                              tr(m->select_all_toggle ? "@SELECT_ALL_NONE_BUTTON"
                                                      : "@SELECT_NONE_ALL_BUTTON"),
                              tr("@SELECT_IMPORT_EXPORT_BUTTON"),
                              tr("@EDIT_BUTTON"),
                              tr("@REFRESH_MSG"),
                              tr("@RENAME_MSG"),
                              tr("@NEW_DIR"),
                              tr("@DELETE_BUTTON"),
                              tr("@CANCEL")};
    const char* names[] = {"F1", "F2", "F3", "F4", "F5", "F7", "F8", "F9", "F10"};
    softkey_set_by_name(captions, names, 9);
}

// Re-reads the current directory into the whole browse chain; true when it failed.
bool rescan() {
    // The old lists go first, so after a failed scan the earlier items are gone too; that is why
    // the menu then closes.
    free_file_list(0);
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    osi_dos_path(cwd);
    const std::string dir = std::string(cwd) + "\\";
    const bool failed = rescan_directory(dir.c_str(), "*", nullptr, nullptr, nullptr, false) != 0;
    build_file_item_chain(0);
    return failed;
}

// Moves the shared current item to the browser's row and tells whether it got there. The
// file_item_* questions that follow are about this row only if it returned true.
bool at_item(TFileBrowser* browser) {
    const int index = browser->GetItemIndex();
    return file_item_move(1, index) == index && !no_file_item();
}

// True means that a mark changed and the row needs redrawing. Drives, recent locations and single
// entries cannot be marked.
bool toggle_selection(TFileBrowser* browser) {
    if (!at_item(browser)) return false;
    if (!file_item_is_file() && !file_item_is_directory()) return false;
    // The parent is never deleted or copied: a mark on it would mean nothing.
    if (std::strcmp(file_item_name(), "..") == 0) return false;
    if (file_item_selected())
        file_item_deselect();
    else
        file_item_select();
    return true;
}

// The flag says what the next press does: true marks the files, false clears files and directories
// alike. Directories are never marked here, but the operator may have marked some by hand.
void select_all_none(fileops_menu* m) {
    if (m->select_all_toggle) {
        select_all_files();
        m->select_all_toggle = false;
    } else {
        deselect_all_directories();
        deselect_all_files();
        m->select_all_toggle = true;
    }
}

void export_files(TFileBrowser* browser) {
    // Only files are copied, so marks on directories are dropped before the test for an empty
    // selection.
    deselect_all_directories();
    if (!any_file_item_selected() && at_item(browser) && file_item_is_file()) file_item_select();
    if (!any_file_item_selected()) {
        show_message(tr("@SELECT_FILES"), 2000);
        return;
    }
    // The marks survive this call because the chooser puts them aside and brings them back. The
    // last argument, 1, highlights the first subdirectory.
    const std::string chosen = filelist_choose_path(
        std::string(tr("@EXPORT_TO")) + " - " + tr("Destination directory: "), "transfer",
        "destination", ".", true, 1);
    if (chosen.empty()) return;
    char full[OSI_PATH_MAX] = "";
    if (!osi_fullpath(full, chosen.c_str(), 1023)) return;
    copy_selected_files(full);
}

void edit_item(TFileBrowser* browser) {
    if (at_item(browser) && (file_item_is_file() || file_item_is_recent())) {
        // With no editor installed the key does nothing; the message below is for rows that cannot
        // be edited.
        if (installed_files_ports().start_editor) installed_files_ports().start_editor(file_item_path());
        return;
    }
    show_message(get_translated_msg("Invalid file or directory", "fileops_menu", 0), 2000);
}

void delete_items(TFileBrowser* browser) {
    if (!any_file_item_selected() && at_item(browser) &&
        (file_item_is_file() || file_item_is_directory()))
        file_item_select();
    // Neither ".." nor a protected directory, even when marked.
    file_item_move(1, 0);
    // Also undoes the mark set just above when the cursor stood on "..". The moves to index put
    // the shared item back on this row before it is changed or stepped from, wherever the checks
    // left it.
    for (int index = 0; !no_file_item(); ++index) {
        if (file_item_selected() &&
            (std::strcmp(file_item_name(), "..") == 0 || !file_item_usable(index))) {
            file_item_move(1, index);
            file_item_deselect();
        }
        file_item_move(1, index);
        if (file_item_move(0, 1) != 1) break;
    }
    delete_selected_files();
}

void rename_item(TFileBrowser* browser) {
    const int index = browser->GetItemIndex();
    if (at_item(browser) &&
        (file_item_is_file() ||
         (file_item_is_directory() && std::strcmp(file_item_name(), "..") != 0 &&
          file_item_usable(index)))) {
        // Set again after file_item_usable, so that the path is surely the one of the chosen row.
        file_item_move(1, index);
        rename_file_dialog(file_item_path());
        return;
    }
    show_message(get_translated_msg("Invalid file or directory", "fileops_menu", 0), 2000);
}

// True only when the working directory changed, which is the caller's sign to read the list again.
bool enter_item(TFileBrowser* browser) {
    if (!at_item(browser) || !(file_item_is_directory() || file_item_is_drive())) return false;
    return change_working_directory(file_item_path());
}

} // namespace

fileops_menu::fileops_menu(TControl* owner) : TPanel(owner) {
    char cwd[OSI_PATH_MAX] = "";
    // Must be read before the change to the job directory, or the destructor would return to the
    // wrong place. If it fails the string stays empty and the destructor changes nothing.
    if (getcwd(cwd, sizeof cwd)) previous_directory = cwd;
    osi_chdir(JOB_DIRECTORY);
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    soft_keys(this);
    filelist_frame_panel(this);
    title = filelist_make_label(this);
    directory_label = filelist_make_label(this);
    file_label = filelist_make_label(this);
    // Reads the working directory, so it has to follow osi_chdir. On failure the flag keeps
    // file_operations_menu from running the panel.
    if (rescan()) {
        show_message(tr("@MEM_ALLOC_ERROR"), 2000);
        failed = true;
    }
}

fileops_menu::~fileops_menu() {
    if (!previous_directory.empty() && chdir(previous_directory.c_str()) != 0) {
        // The directory vanished meanwhile: nothing to go back to.
    }
    mlgt_set_font("Helvetica");
    softkey_clear_all();
    filelist_drop_labels({title, directory_label, file_label});
    set_visible(false);
}

bool fileops_failed(const fileops_menu* menu) {
    return menu->failed;
}

void fileops_menu_run(fileops_menu* m) {
    TFileBrowser* browser =
        filelist_open_browser(m, m->title, m->directory_label, m->file_label);
    bool done = false, failed = false;
    // After a failed scan the browser is not reloaded; the loop ends and the message comes after
    // it.
    auto reread = [&] {
        failed = rescan();
        if (!failed) browser->LoadItems();
    };
    while (!done && !failed) {
        filelist_show_rows(browser, tr("@FILE_OPTIONS_MENU_TEXT"), m->title, m->directory_label,
                           m->file_label);
        switch (browser->WaitForKey()) {
        case KEY_F1:
        case KEY_SPACE:
            if (toggle_selection(browser)) browser->UpdateCurrentItem();
            break;
        case KEY_F2:
            select_all_none(m);
            // The rows are loaded again to show the new marks, and soft_keys then swaps the F2
            // caption.
            browser->LoadItems();
            browser->GoToFirstSelected();
            soft_keys(m);
            break;
        case KEY_F3:
            m->set_visible(false);
            export_files(browser);
            // The chooser has filled the chain with its own directories and cleared the soft keys,
            // so both are restored here. The scan finds the right place because Run went back to
            // the earlier directory.
            reread();
            m->set_visible(true);
            soft_keys(m);
            break;
        case KEY_F4:
            edit_item(browser);
            break;
        case KEY_F5:
            reread();
            break;
        case KEY_F7:
            rename_item(browser);
            reread();
            break;
        case KEY_F8:
            if (make_directory_dialog() != 0)
                show_message(tr("@DIRECTORY_CREATION_FAILED"), 2000);
            else
                reread();
            break;
        case KEY_F9:
            // The list stays in sight behind the delete question: the
            // operator sees what the marks are on.
            delete_items(browser);
            reread();
            break;
        case KEY_ENTER:
            if (enter_item(browser)) reread();
            break;
        case KEY_ESC:
        case KEY_F10:
            done = true;
            break;
        default:
            break;
        }
    }
    if (failed) show_message(tr("@MEM_ALLOC_ERROR"), 2000);
    browser->set_visible(false);
    delete browser;
}

void file_operations_menu() {
    TCncForm* form = gr_main_form();
    if (!form) return;
    // Lives on the stack, so the directory and the soft keys are also tidied up when the first
    // scan failed.
    fileops_menu menu(form);
    if (!fileops_failed(&menu)) fileops_menu_run(&menu);
}

/*
 * Runs a key-driven panel over the shared file list: the constructor makes the requested directory
 * current and scans it, the browse loop turns keys into moves, marks and directory changes, and
 * the destructor leaves the browse position on the result. A scan reads whatever directory is
 * current, so a directory change has to come before it. Errors are carried in the panel's failed
 * flag, not thrown, and fselect_run checks it before browsing.
 */
#include "zph10/files/fselect.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/file_browser.h"
#include "zph10/files/filelist.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cctype>

namespace {


// Frees the old list, then scans the current directory with the panel's pattern. The outcome also
// stays in failed, which ends the loop in fselect_browse.
bool rescan(fselect* panel) {
    free_file_list(0);
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    osi_dos_path(cwd);
    const std::string dir = std::string(cwd) + "\\";
    panel->failed = rescan_directory(dir.c_str(), panel->pattern.c_str(), nullptr, nullptr, nullptr,
                                     false) != 0;
    build_file_item_chain(0);
    if (panel->failed) show_message(tr("@MEM_ALLOC_ERROR"), 2000);
    return !panel->failed;
}

void set_softkeys(int mode, int accept_kind) {
    softkey_show_accept(accept_kind);
    const char* captions[] = {tr("@REFRESH_MSG"), tr("@TOGGLE_BUTTON"), tr("@SELECT_ALL_BUTTON"),
                              tr("@SELECT_NONE_BUTTON")};
    // F5 stands first so that a count of 1 shows refresh alone; the marking keys F1 to F3 need the
    // count of 4 used in mode 1.
    const char* names[] = {"F5", "F1", "F2", "F3"};
    softkey_set_by_name(captions, names, mode == 1 ? 4 : 1);
}

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// A refused path leaves the current directory as it was, so the rescan that follows lists the old
// directory again.
void change_dir(const char* path) {
    if (!path) return;
    char buf[OSI_PATH_MAX];
    std::snprintf(buf, sizeof buf, "%s", path);
    osi_dos_path(buf);
    if (!osi_directory_exists(buf) || osi_chdir(buf) != 0)
        show_message(tr("@INVALID_PATH_ERROR"), 2000);
}

} // namespace

fselect::fselect(TControl* owner, const std::string& path, int mode_, int accept)
    : TPanel(owner), mode(mode_), accept_kind(accept) {
    std::string dir = path;
    // This test also catches an empty path, on which back() must not be called.
    if (path.find('\\') == std::string::npos) {
        dir = JOB_DIRECTORY;
        pattern = "*";
    } else if (path.back() != '\\' && osi_chdir(path.c_str()) != 0) {
        // "c:\jobs\*.nc" cannot be entered, so it is cut into the directory "c:\jobs" and the
        // pattern "*.nc". A plain "c:\jobs" is entered by the test above and keeps the pattern
        // "*".
        const size_t cut = path.find_last_of('\\');
        dir = path.substr(0, std::min<size_t>(cut, 1022));
        pattern = path.substr(cut + 1);
        if (pattern.empty()) pattern = "*";
    }
    // "c:\part.nc" is cut to "c:", which in DOS paths means the drive's current directory; the
    // added backslash makes it the root.
    if (dir.size() == 2 && dir[1] == ':') dir += '\\';
    if (osi_chdir(dir.c_str()) != 0) {
        show_message(tr("@INVALID_PATH_ERROR"), 2000);
        failed = 1;
        return;
    }
    mlgt_set_font("Helvetica");
    set_softkeys(mode, accept_kind);
    filelist_frame_panel(this);
    title = filelist_make_label(this);
    directory_label = filelist_make_label(this);
    file_label = filelist_make_label(this);
    rescan(this);
}

fselect::~fselect() {
    mlgt_set_font("Helvetica");
    filelist_drop_labels({title, directory_label, file_label});
    // The browse position rests on the first marked item (the last item when none is).
    file_item_move(1, 0);
    while (!no_file_item() && !file_item_selected())
        if (file_item_move(0, 1) != 1) break;
    set_visible(false);
    // The selection's keys go with it, as the chooser's do.
    softkey_clear_all();
}

unsigned char fselect_failed(const fselect* panel) {
    return panel->failed;
}

void fselect_browse(fselect* panel, const std::string& title, int mode) {
    TFileBrowser* browser =
        filelist_open_browser(panel, panel->title, panel->directory_label, panel->file_label);
    bool done = false;
    panel->failed = 0;
    while (!done && !panel->failed) {
        filelist_show_rows(browser, title, panel->title, panel->directory_label,
                           panel->file_label);
        const int key = browser->WaitForKey();
        switch (key) {
        case KEY_ENTER:
        case KEY_F10: {
            const int index = browser->GetItemIndex();
            // An index the list cannot reach is ignored: break leaves the switch alone, and the
            // loop waits for another key.
            if (file_item_move(1, index) != index || no_file_item()) break;
            if (file_item_is_directory() || file_item_is_drive()) {
                change_dir(file_item_path());
                if (rescan(panel)) browser->LoadItems();
            } else if (file_item_is_file()) {
                // In mode 1 the marks set earlier are the choice, and the item under the cursor is
                // not added to them.
                if (mode == 0) file_item_select();
                done = true;
            }
            break;
        }
        case KEY_ESC:
            deselect_all_files();
            done = true;
            break;
        case KEY_SPACE:
        case KEY_F1:
            if (mode != 1) {
                invalid_key();
            } else if (file_item_move(1, browser->GetItemIndex()) >= 0 && file_item_is_file()) {
                if (file_item_selected())
                    file_item_deselect();
                else
                    file_item_select();
                browser->UpdateCurrentItem();
            }
            break;
        case KEY_F2:
            if (mode != 1) {
                invalid_key();
                break;
            }
            select_all_files();
            browser->LoadItems();
            browser->GoToFirstSelected();
            break;
        case KEY_F3:
            if (mode != 1) {
                invalid_key();
                break;
            }
            deselect_all_files();
            browser->LoadItems();
            break;
        case KEY_F5:
            if (rescan(panel)) browser->LoadItems();
            break;
        default:
            break;
        }
    }
    if (panel->failed) show_message(tr("@MEM_ALLOC_ERROR"), 2000);
    browser->set_visible(false);
    delete browser;
}

void fselect_run(const std::string& path, const std::string& title, int mode, int accept_kind) {
    TCncForm* form = gr_main_form();
    if (!form) return;
    // Both calls get the same mode, so the key captions match the keys accepted. The panel is
    // local: its destructor has set the browse position by the time the caller reads the marks.
    fselect panel(form, path, mode, accept_kind);
    if (!fselect_failed(&panel)) fselect_browse(&panel, title, mode);
}

/*
 * Lets the operator pick a file for the laser in a panel laid over the main window, from a
 * directory or from the recent selections. choose_laser_file builds the panel, whose constructor
 * saves the working directory and screen id and loads the first list; Run then handles keys until
 * a file is chosen, Esc leaves or a list fails to load. The choice is handed over as the file
 * list's current item, not as a return value, so its path must be read before the destructor frees
 * the list. The directory shown is the process's own working directory, which the destructor
 * restores.
 */
#include "zph10/laser/laser_browser.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/file_browser.h"
#include "zph10/files/filelist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/location_lists.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr const char* LASER_START_DIRECTORY = "c:\\zph10\\ncfiles\\";

// The buffer starts empty, so if osi_getcwd writes nothing the result is an empty string; callers
// test for that before using it.
std::string current_directory() {
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    return cwd;
}

// The viewport is shared drawing state: it is narrowed to the body for the clearing and then set
// back to the full screen.
void clear_work_area() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    scr_set_viewport(region_full);
}

// Captions and key names pair up by index; the keys must match the F1 and F5 cases in Run.
void soft_keys() {
    softkey_show_accept(0);
    const char* captions[2] = {tr("@FILTER_SELECTIONS_MSG"), tr("@REFRESH_MSG")};
    const char* names[2] = {"F1", "F5"};
    softkey_set_by_name(captions, names, 2);
}

} // namespace

laser_file_browser::laser_file_browser(TControl* owner) : TPanel(owner) {
    // Saved before the change of directory below, since the destructor returns to it.
    previous_directory = current_directory();
    previous_screen = current_screen_id;
    if (osi_directory_exists(LASER_START_DIRECTORY)) osi_chdir(LASER_START_DIRECTORY);
    dro_update(0);
    second_dro_update(0, 20);
    second_dro_refresh(0);
    if (laser_ports().hide_status_windows) laser_ports().hide_status_windows();
    clear_work_area();
    soft_keys();
    set_bevel(0, 0);
    set_color(scr_colors[SC_MSG_BACK]);
    const TCncForm* form = gr_main_form();
    // The panel ends where the soft keys begin. Without a first soft key it takes the whole
    // surface height.
    const int fkey_top =
        form->Fkeys[0] ? form->Fkeys[0]->top() : form->surface_top + form->surface_height;
    set_bounds(form->surface_left, form->surface_top, form->surface_width,
               std::max(1, fkey_top - form->surface_top));
    title_label = filelist_make_label(this);
    directory_label = filelist_make_label(this);
    file_label = filelist_make_label(this);
    pattern = "*";
    recent_view = false;
    if (List()) {
        show_message(tr("@MEM_ALLOC_ERROR"), 2000);
        failed = true;
    }
}

laser_file_browser::~laser_file_browser() {
    free_file_list(0);
    // The location lists are loaded only while recent_view is true, so they are freed only then.
    if (recent_view) location_lists_free();
    recent_view = false;
    pattern.clear();
    current_screen_id = previous_screen;
    if (laser_ports().restore_status_windows) laser_ports().restore_status_windows();
    second_dro_refresh(1);
    dro_update(1);
    clear_work_area();
    for (TLabel* l : {title_label, directory_label, file_label}) {
        l->set_visible(false);
        delete l;
    }
    if (!previous_directory.empty()) osi_chdir(previous_directory.c_str());
}

// Returns true on failure, the value callers store in failed. The old list is freed first, so item
// pointers taken before the call must not be used after it.
bool laser_file_browser::List() {
    free_file_list(0);
    int failed_scan = 0;
    if (recent_view) {
        failed_scan = rescan_recent_selections(FA_ARCHIVE, tr("@CURRENT_FILES_LIST_MSG"));
    } else {
        std::string dir = current_directory();
        if (dir.empty() || dir.back() != '\\') dir += '\\';
        failed_scan = rescan_directory(dir.c_str(), pattern.c_str(), tr("@RECENT_SELECTIONS_MSG"),
                                       nullptr, nullptr, false);
    }
    build_file_item_chain(0);
    return failed_scan != 0;
}

// Keeps recent_view in step with the loaded location lists. It does not rebuild the items, so
// callers follow it with List().
void laser_file_browser::toggle_recent() {
    if (recent_view) {
        location_lists_free();
        recent_view = false;
    } else {
        location_lists_load(load_home_native().c_str(), "laser", "recent");
        recent_view = true;
    }
}

// Returns true only for a file. The single entry switches views, and a directory or drive changes
// the working directory; both reload the list and keep Run going.
bool laser_file_browser::choose_item() {
    file_item_move(1, browser->GetItemIndex());
    if (no_file_item()) return false;
    if (file_item_is_single_entry()) {
        toggle_recent();
        failed = List();
        return false;
    }
    if (file_item_is_directory() || file_item_is_drive()) {
        std::string path = file_item_path();
        // An entry of a directory listing is joined to the working directory: "old" seen in
        // c:\jobs gives c:\jobs\old. Recent entries and drives use their item path as it stands.
        if (file_item_is_directory() && !file_item_is_recent())
            path = current_directory() + "\\" + file_item_name();
        if (!change_working_directory(path)) show_message(tr("@INVALID_PATH_ERROR"), 2000);
        failed = List();
        return false;
    }
    return true;
}

void laser_file_browser::forget_recent() {
    file_item_move(1, browser->GetItemIndex());
    if (no_file_item() || file_item_is_single_entry() || !file_item_is_recent()) return;
    const std::string path = file_item_path();
    location_history_rewind();
    // Looks for an exact match of the path. The loop returns right after the deletion, so the
    // deleted entry is not used again.
    while (location_entry* e = location_history_current()) {
        if (path == e->path) {
            location_history_delete();
            location_history_rewind();
            location_history_save();
            return;
        }
        if (!location_history_next()) return;
    }
}

bool laser_file_browser::Run() {
    browser = new (std::nothrow) TFileBrowser(this);
    if (!browser) {
        show_message(tr("@MEM_ALLOC_ERROR"), 2000);
        return false;
    }
    const int lh = ui_font_pixel_size(filelist_message_font().size) + 6;
    title_label->set_bounds(0, 0, width(), lh);
    directory_label->set_bounds(0, lh, width(), lh);
    file_label->set_bounds(0, height() - lh, width(), lh);
    // Two labels stand above the browser and one below. With height 400 and lh 20 the browser gets
    // 336 pixels, from 40 to 376, and the file label starts at 380.
    const int bh = std::max(1, height() - 3 * lh - 4);
    browser->set_bounds(0, 2 * lh, width(), bh);
    browser->LayOut(width(), bh);
    set_visible(true);
    browser->LoadItems();
    failed = false;
    bool chosen = false, done = false;
    while (!done && !failed) {
        title_label->set_caption(tr("@LASER_PROMPT_LINE2"));
        if (recent_view) {
            directory_label->set_caption(tr("@RECENT_SELECTIONS_MSG"));
        } else {
            std::string dir = current_directory();
            // Only the drive letter is lowered for display. The cast matters because tolower is
            // undefined for negative char values.
            if (!dir.empty()) dir[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(dir[0])));
            if (dir.empty() || dir.back() != '\\') dir += '\\';
            directory_label->set_caption(std::string(tr("@DIRECTORY_OF_TEXT")) + " " + dir + pattern);
        }
        // The highlight may have moved during the last key wait, so the current item is set again
        // before its path is shown.
        file_item_move(1, browser->GetItemIndex());
        const char* path = no_file_item() ? "" : file_item_path();
        file_label->set_caption(std::string(tr("@FILE_CAPTION_MSG")) + " " + (path ? path : ""));
        const int key = browser->WaitForKey();
        switch (key) {
        case KEY_ENTER:
        case KEY_F10:
            set_visible(false);
            if (choose_item()) {
                chosen = done = true;
            } else {
                browser->LoadItems();
                set_visible(true);
            }
            break;
        case KEY_F1: {
            const std::string p = ask_location("laser", "filter");
            // An empty answer keeps the old pattern; the list is reloaded either way.
            if (!p.empty()) pattern = p;
            failed = List();
            browser->LoadItems();
            break;
        }
        case KEY_F5:
            failed = List();
            browser->LoadItems();
            break;
        case KEY_DEL:
            if (recent_view) {
                forget_recent();
                failed = List();
                browser->LoadItems();
            }
            break;
        case KEY_ESC:
            // In the recent view Esc goes back to the directory list; only from there does it
            // leave without a choice.
            if (recent_view) {
                toggle_recent();
                failed = List();
                browser->LoadItems();
            } else {
                done = true;
            }
            break;
        default:
            break;
        }
    }
    if (failed) show_message(tr("@MEM_ALLOC_ERROR"), 2000);
    browser->set_visible(false);
    // The index comes from the browser, so the current item is fixed before the browser is
    // deleted.
    if (chosen) file_item_move(1, browser->GetItemIndex());
    delete browser;
    browser = nullptr;
    return chosen;
}

bool choose_laser_file(char* path, int size) {
    // The caller gets an empty path on each failure return below, provided size is positive.
    if (size > 0) path[0] = '\0';
    TCncForm* form = gr_main_form();
    if (!form) return false;
    laser_file_browser panel(form);
    if (panel.failed) return false;
    if (!panel.Run()) return false;
    const char* chosen = no_file_item() ? nullptr : file_item_path();
    if (!chosen || !*chosen) return false;
    std::snprintf(path, size, "%s", chosen);
    return true;
}

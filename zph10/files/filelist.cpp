/*
 * Runs a directory chooser and a one-line name box, both as modal loops that return a string,
 * empty after Esc. The chooser keeps three things in step: the process's working directory, which
 * browsing really changes, the shared chain of file items that rebuild fills, and the browser's
 * rows loaded from that chain. The file_item_* calls work on one current item of the chain, so the
 * code first moves it to the browser's row and then asks about it. Run goes back to the starting
 * directory before it returns. The label and layout helpers also serve the file operations panel.
 */
#include "zph10/files/filelist.h"

#include "platform/ui/scenario.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/location_lists.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

void invalid_path() {
    show_message(tr("@INVALID_PATH_ERROR"), 2000);
}

std::string current_directory() {
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    return cwd;
}

// A name box on the main window with a caption, for one answer.
std::string ask_with_caption(const char* caption) {
    TCncForm* form = gr_main_form();
    // With no main form the answer is empty, which the callers here treat like Esc.
    if (!form) return "";
    TEnterOneName box(form);
    box.set_font(filelist_message_font());
    box.set_color(scr_colors[SC_MSG_BACK]);
    box.set_caption(tr(caption));
    const double s = GetScreenScale();
    // For a font p pixels high the box is 2p + 24 high. WaitForChoice uses p + 6 for the caption
    // and p + 10 for the edit line, so p = 16 takes 22 + 26 = 48 of 56 and leaves 8 free.
    box.set_bounds(form->surface_left + static_cast<int>(120 * s),
                   form->surface_top + static_cast<int>(180 * s), static_cast<int>(400 * s),
                   ui_font_pixel_size(filelist_message_font().size) * 2 + 24);
    return box.WaitForChoice();
}

} // namespace

// ---- directory chooser ----

TFontSpec filelist_message_font() {
    TFontSpec f;
    f.name = "Helvetica";
    // The cast drops the fraction: a scale of 1.3 gives 15.6 and so 15. The lower limit of 1 keeps
    // a tiny scale from giving size 0.
    f.size = std::max(1, static_cast<int>(12 * GetScreenScale()));
    f.color = scr_colors[SC_MSG_TEXT];
    return f;
}

TLabel* filelist_make_label(TControl* parent) {
    auto* l = new TLabel(parent);
    l->set_font(filelist_message_font());
    l->set_color(scr_colors[SC_MSG_BACK]);
    return l;
}

// Top edge of the form's first function-key panel.
static int fkey_row_top(const TCncForm* form) {
    // Without a first key panel the bottom of the surface counts, so a panel framed down to it
    // gets the full height.
    return form->Fkeys[0] ? form->Fkeys[0]->top() : form->surface_top + form->surface_height;
}

// Needs the main form, which it uses without a check; filelist_choose_path and
// file_operations_menu test for it before they build a panel. With the surface top at 40 and the
// keys at 700 the panel is 660 high.
void filelist_frame_panel(TPanel* panel) {
    const TCncForm* form = gr_main_form();
    panel->set_bevel(0, 0);
    panel->set_color(scr_colors[SC_MSG_BACK]);
    panel->set_bounds(form->surface_left, form->surface_top, form->surface_width,
                      std::max(1, fkey_row_top(form) - form->surface_top));
}

TFileBrowser* filelist_open_browser(TPanel* panel, TLabel* title, TLabel* directory,
                                    TLabel* file) {
    TFileBrowser* browser = new TFileBrowser(panel);
    browser->set_visible(true);
    const int lh = ui_font_pixel_size(filelist_message_font().size) + 6;
    const int w = panel->width();
    title->set_bounds(0, 0, w, lh);
    directory->set_bounds(0, lh, w, lh);
    file->set_bounds(0, panel->height() - lh, w, lh);
    // Three text rows and a gap of 4 come off the height. At height 600 and lh 20 the browser gets
    // 536, from 40 to 576, and the file row starts at 580.
    const int bh = std::max(1, panel->height() - 3 * lh - 4);
    browser->set_bounds(0, 2 * lh, w, bh);
    browser->LayOut(w, bh);
    for (TLabel* l : {title, directory, file})
        l->set_visible(true);
    panel->set_visible(true);
    browser->LoadItems();
    return browser;
}

void filelist_show_rows(TFileBrowser* browser, const std::string& title_text, TLabel* title,
                        TLabel* directory, TLabel* file) {
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    std::string shown = cwd;
    if (!shown.empty())
        shown[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[0])));
    // "c:\jobs" gets its final backslash, while a root such as "c:\" already has one and stays as
    // it is.
    if (shown.empty() || shown.back() != '\\') shown += '\\';
    title->set_caption(title_text);
    directory->set_caption(std::string(tr("@DIRECTORY_OF_TEXT")) + " " + shown);
    // The current item is shared and may stand elsewhere; without this move the file row could
    // show another item's path.
    file_item_move(1, browser->GetItemIndex());
    file->set_caption(std::string(tr("@FILE_CAPTION_MSG")) + " " +
                      (no_file_item() ? "" : file_item_path()));
}

// The list holds copies of the pointers, so the caller's own pointers dangle afterwards and must
// not be used again.
void filelist_drop_labels(std::initializer_list<TLabel*> labels) {
    for (TLabel* l : labels) {
        if (!l) continue;
        l->set_visible(false);
        delete l;
    }
}

// Creates the controls and the soft keys only; Run lays the rows out and loads the list.
filelist::filelist(TControl* owner, const std::string& prefix, const std::string& first,
                   const std::string& second, const std::string& pats, bool dot, int highlight)
    : TPanel(owner), first_name(first), second_name(second), patterns(pats), title_prefix(prefix),
      include_dot(dot), highlight_mode(highlight) {
    title = filelist_make_label(this);
    empty_line = filelist_make_label(this);
    directory_label = filelist_make_label(this);
    browser = new TFileBrowser(this);
    filelist_frame_panel(this);
    softkey_show_accept(0);
    const char* caption = tr("@REFRESH_MSG");
    const char* name = "F5";
    softkey_set_by_name(&caption, &name, 1);
}

filelist::~filelist() {
    for (TLabel* l : {title, empty_line, directory_label}) {
        l->set_visible(false);
        delete l;
    }
    browser->set_visible(false);
    delete browser;
    // The chooser's keys go with it: they mean nothing under the messages of
    // what the caller then does with the choice.
    softkey_clear_all();
}

// Refills the chain for the present view and then the browser from it, so it must follow each
// change of directory or view. In the recent view the full flag makes no difference, and the
// location lists are loaded anew, which drops unsaved changes to them.
void filelist::rebuild(bool full) {
    const std::string dir = current_directory() + "\\";
    if (recent_view) {
        free_file_list(4);
        free_file_list(5);
        location_lists_load(load_home_native().c_str(), first_name.c_str(), second_name.c_str());
        dirlist_add_single_entry(tr("@CURRENT_FILES_LIST_MSG"), 0);
        dirlist_read_recent(FA_DIRECTORY);
        free_file_list(6);
        build_file_item_chain(4);
        build_file_item_chain(5);
    } else {
        if (full) {
            free_file_list(0);
            rescan_directory(dir.c_str(), patterns.c_str(), tr("@RECENT_SELECTIONS_MSG"), nullptr,
                             nullptr, include_dot);
        } else {
            for (int kind : {1, 3, 5, 4})
                free_file_list(kind);
            read_directory_lists(dir.c_str(), patterns.c_str(), include_dot);
            // A full rescan is handed this caption as an argument; here the entry is added by
            // hand, so that the operator can still reach the recent view.
            dirlist_add_single_entry(tr("@RECENT_SELECTIONS_MSG"), 0);
            build_file_item_chain(0);
        }
    }
    browser->LoadItems();
    file_item_move(1, 0);
    int index = 0;
    // Looks for the row to highlight, with i counting the steps from the top. In mode 0, a chain
    // of two directories and then a file stops at i = 2. If nothing matches, or the chain is
    // empty, index stays 0.
    for (int i = 0; !no_file_item(); ++i) {
        if ((highlight_mode == 0 && file_item_is_file()) ||
            (highlight_mode == 1 && file_item_is_directory())) {
            index = i;
            break;
        }
        if (highlight_mode != 0 && highlight_mode != 1) break;
        if (file_item_move(0, 1) != 1) break;
    }
    browser->SetItemIndex(index);
    directory_label->set_caption(std::string(tr("@DIRECTORY_OF_TEXT")) + " " + dir);
}

// Turns the current item into a directory and remembers it in the location history. A file stands
// for the working directory, a drive or recent item for its own path, and a subdirectory "sub" in
// c:\jobs for c:\jobs\sub. On false, chosen is left untouched.
bool filelist::accept_item(std::string& chosen) {
    file_item_move(1, browser->GetItemIndex());
    if (no_file_item() || file_item_is_single_entry()) return false;
    std::string dir;
    if (file_item_is_file())
        dir = current_directory();
    else if (file_item_is_recent() || file_item_is_drive())
        dir = file_item_path();
    else
        dir = current_directory() + "\\" + file_item_name();
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.empty() || !osi_directory_exists(dir)) {
        invalid_path();
        return false;
    }
    // Loads this chooser's own pair of lists before adding to it: in the directory view rebuild
    // has not loaded them.
    location_lists_load(load_home_native().c_str(), first_name.c_str(), second_name.c_str());
    location_history_add(dir.c_str());
    location_history_save();
    chosen = dir;
    return true;
}

// Handles Enter: directories, drives and recent items are entered, a single entry switches the
// view, and a file accepts the directory that holds it. Unless that ends the choice, the list is
// rebuilt, after an error message too.
bool filelist::open_item(std::string& chosen) {
    file_item_move(1, browser->GetItemIndex());
    bool done = false;
    if (no_file_item() || !file_item_path()[0]) {
        invalid_path();
    } else if (file_item_is_directory() || file_item_is_drive() || file_item_is_recent()) {
        if (osi_directory_exists(file_item_path()) && osi_chdir(file_item_path()) == 0)
            recent_view = false;
        else
            invalid_path();
    } else if (file_item_is_single_entry()) {
        // The entry that leads back to the current files clears the flag; a different single
        // entry, such as the one for recent selections, sets it.
        recent_view = std::string(file_item_name()) != tr("@CURRENT_FILES_LIST_MSG");
    } else if (file_item_is_file()) {
        done = accept_item(chosen);
    }
    if (!done) rebuild(false);
    return done;
}

std::string filelist::Run() {
    const int lh = ui_font_pixel_size(filelist_message_font().size) + 6;
    title->set_bounds(0, 0, width(), lh);
    empty_line->set_bounds(0, lh, width(), lh);
    directory_label->set_bounds(0, height() - lh, width(), lh);
    const int bh = std::max(1, height() - 3 * lh - 4);
    browser->set_bounds(0, 2 * lh, width(), bh);
    browser->LayOut(width(), bh);
    set_visible(true);
    // rebuild frees the file lists, so the caller's marked files are put aside first;
    // keep_selected_files at the end is the counterpart. A failure here leaves before the lists or
    // the working directory change.
    if (dirlist_copy_selected_files() != 0) return "";
    char saved[OSI_PATH_MAX];
    // getcwd and the chdir at the end work as a pair on the native path, with no drive-letter form
    // between them. An empty string means there is no directory to return to.
    if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
    recent_view = false;
    rebuild(true);
    std::string chosen;
    bool done = false;
    while (!done) {
        file_item_move(1, browser->GetItemIndex());
        // A single entry ("Recent selections") is no place: the title names
        // the directory shown.
        title->set_caption(
            file_item_is_single_entry()
                ? title_prefix + current_directory()
                : filelist_title_text(title_prefix, file_item_path(), file_item_is_file()));
        switch (browser->WaitForKey()) {
        case KEY_ENTER:
            done = open_item(chosen);
            break;
        case KEY_F10:
            done = accept_item(chosen);
            if (!done) rebuild(true);
            break;
        case KEY_F5:
            rebuild(true);
            break;
        case KEY_ESC:
            // In the recent view Esc only goes back to the directory view; a second Esc leaves the
            // chooser with an empty result.
            if (recent_view) {
                recent_view = false;
                rebuild(false);
            } else {
                chosen.clear();
                done = true;
            }
            break;
        case KEY_DEL:
            file_item_move(1, browser->GetItemIndex());
            if (recent_view && file_item_is_recent()) {
                location_history_rewind();
                // Walks the history from its start and deletes the first entry whose path equals
                // the item's. It stops there, since the deleted entry must not be used to step on.
                while (location_entry* e = location_history_current()) {
                    if (std::string(e->path) == file_item_path()) {
                        location_history_delete();
                        // Must come before the rebuild below, which loads the lists again and
                        // would bring the entry back.
                        location_history_save();
                        break;
                    }
                    location_history_next();
                }
            }
            rebuild(false);
            break;
        default:
            break;
        }
    }
    set_visible(false);
    if (saved[0] && chdir(saved) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
    keep_selected_files();
    location_lists_free();
    return chosen;
}

// Works on the text alone, without touching the disk. "c:\jobs\a.txt" as a file gives "c:\jobs",
// "c:\jobs\." gives "c:\jobs", and "c:\jobs\.." gives "c:\". A plain directory item keeps its full
// path.
std::string filelist_title_text(const std::string& prefix, const char* item_path,
                                bool item_is_file) {
    std::string dir = item_path ? item_path : "";
    // The last component of a path, kept when it is the drive's root.
    const auto drop_last = [](std::string& p) {
        const size_t bs = p.find_last_of('\\');
        if (bs == std::string::npos) return;
        // In "c:\jobs" the last backslash is at index 2 after a colon, so the cut starts at 3 and
        // leaves "c:\" rather than "c:".
        p.erase(bs == 2 && p[1] == ':' ? bs + 1 : bs);
    };
    const auto ends_with = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return dir.size() >= n && dir.compare(dir.size() - n, n, tail) == 0;
    };
    if (ends_with("\\..")) {
        dir.erase(dir.size() - 3);
        drop_last(dir);
    } else if (ends_with("\\.") || item_is_file) {
        drop_last(dir);
    }
    return prefix + dir;
}

std::string filelist_choose_path(const std::string& title_prefix, const std::string& first_name,
                                 const std::string& second_name, const std::string& patterns,
                                 bool include_dot, int highlight_mode) {
    TCncForm* form = gr_main_form();
    if (!form) return "";
    // The panel lives only for this call, and its destructor clears the soft keys, so a caller
    // with keys of its own must set them again.
    filelist panel(form, title_prefix, first_name, second_name, patterns, include_dot,
                   highlight_mode);
    return panel.Run();
}

// ---- name entry ----

TEnterOneName::TEnterOneName(TControl* owner) : TGroupBox(owner) {
    edit = new TEdit(this);
    // The handler captures this box, which owns the edit and deletes it in its destructor.
    edit->on_key_down = [this](int& key, TShiftState shift) {
        EditBoxOnKeyDownHandler(key, shift);
    };
    edit->on_enter = [this] { edit->select_all(); };
}

TEnterOneName::~TEnterOneName() {
    delete edit;
}

// Pumps messages until the key handler sets done. The text needs no reset, because both ways of
// ending write it.
std::string TEnterOneName::WaitForChoice() {
    done = false;
    edit->set_font(font());
    edit->set_color(color());
    const int caption = ui_font_pixel_size(font().size) + 6;
    edit->set_bounds(4, caption, std::max(1, width() - 8), ui_font_pixel_size(font().size) + 10);
    set_visible(true);
    bring_to_front();
    edit->set_focus();
    // The box waits for the operator's typing: a scenario may go on.
    while (!done) {
        ui_scenario_key_wait(true);
        ui_app()->process_messages();
    }
    ui_scenario_key_wait(false);
    set_visible(false);
    // Drops keys still queued from the typing, so that the next screen does not take them as
    // commands.
    key_queue_flush();
    return text;
}

// Enter takes the typed text and Esc empties it, so Enter on an empty line looks the same as Esc
// to the caller. Setting key to 0 tells the caller of the handler that nothing is left to process.
void TEnterOneName::EditBoxOnKeyDownHandler(int& key, TShiftState) {
    if (key == UK_ESCAPE) {
        text.clear();
        done = true;
        key = 0;
    } else if (key == UK_RETURN || key == UK_ENTER) {
        text = edit->text();
        done = true;
        key = 0;
    }
}

std::string ask_file_name() {
    return ask_with_caption("Please enter a file name.");
}

// A cancelled box also returns 0, so the caller shows no error for it.
int make_directory_dialog() {
    const std::string name = ask_with_caption("@LOAD_DIR_MSG");
    if (name.empty()) return 0;
    return osi_mkdir(name.c_str(), 0755) == 0 ? 0 : -1;
}

// Both names are brought to the same path form before they are used. An empty answer changes
// nothing, and a target that does not exist yet is renamed to without a question.
void rename_file_dialog(const std::string& path) {
    const std::string answer = ask_file_name();
    if (answer.empty()) return;
    const std::string from = osi_dos_path_str(path);
    const std::string to = osi_dos_path_str(answer);
    if (!osi_file_exists(to)) {
        osi_rename(from.c_str(), to.c_str());
        return;
    }
    const int key = show_message_wait_key(tr("File already exists. Overwrite?"));
    // Only a lower-case y overwrites; another key leaves both files as they are.
    if (key != 'y') return;
    osi_remove(to.c_str());
    osi_rename(from.c_str(), to.c_str());
}

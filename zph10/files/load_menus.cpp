/*
 * Puts one load menu on the main window for a given load state, runs its key loop and hands back
 * the state to go to next. The floppy, USB, hard-drive and network menus share one loop, which
 * offers a key to the medium's own handler first and then treats the common ones; device selection
 * and the advanced menu have loops of their own. A loop goes on while its result equals the menu's
 * own state, so any other value ends it: 6 with the path filled in, 7 to leave, 0 to 5 for another
 * menu. The listing is shared, not owned by a menu: read, sort, build the item chain, set the
 * cursor, then load the browser, in that order. What is known about a line comes from the chain's
 * cursor, so it is moved to the browser's line before a line is examined. The medium menus keep
 * their place in a directory string, while the advanced menu changes the current directory of the
 * process and puts it back when destroyed.
 */
#include "zph10/files/load_menus.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/drive_resolver.h"
#include "zph10/base/str_util.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/filelist.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/location_lists.h"
#include "zph10/files/serial_transfer.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

// Lives outside the menus because a panel is destroyed at each change of state: the details
// switch, the sort order and the short help thus carry over from one medium to the next. The
// advanced menu shares only the details switch and sorts by a member of its own.
load_menu_settings_t load_menu_settings;

namespace {


void refuse(const char* key) {
    show_message(tr(key), 2000);
}

// A typed name that leads out of every drive is refused with the name:
// nothing outside is listed or loaded.
bool refused_outside_drives(const std::string& path) {
    if (!osi_leads_out(path.c_str())) return false;
    const std::string text = std::string(tr("Invalid drive or directory")) + "\n" + path;
    show_message(text.c_str(), 2000);
    return true;
}

// Font height plus 6 pixels of spacing. The layouts below stack their labels by this value, so a
// change moves the browser's top and height too.
int line_height() {
    return ui_font_pixel_size(filelist_message_font().size) + 6;
}

// A text broken between words into lines of at most `width` pixels in the
// labels' font; a word wider than that stands on a line of its own.
std::string wrap_to_width(const std::string& text, int width) {
    // Nothing is drawn on this one-pixel bitmap; its canvas only carries the font for measuring.
    TBitmap measure(1, 1);
    measure.canvas()->font = filelist_message_font();
    const auto fits = [&](const std::string& line) {
        return measure.canvas()->text_width(mlgt_to_wide(line.c_str())) <= width;
    };
    std::string wrapped, line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        // The last word has no blank after it, so find gives npos; the minimum turns that into the
        // text's end, which also ends the loop through `at`.
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        if (line.empty()) {
            // The first word of a line is taken unmeasured, which is how a word that is too wide
            // still gets placed instead of blocking the loop. Runs of blanks shrink to the single
            // one put back between words.
            line = word;
        } else if (fits(line + " " + word)) {
            line += " " + word;
        } else {
            // With room for "aa bb" only, "aa bb cc" becomes "aa bb", a line break and "cc". The
            // last line gets no break, so the number of lines is the number of breaks plus one,
            // which LayOutMenu relies on.
            wrapped += line + "\n";
            line = word;
        }
        at = end;
    }
    return wrapped + line;
}

// A format of the language file applied to one text.
std::string format_with(const char* key, const std::string& text) {
    // The translated text itself is the format, so it may hold one %s and no other conversion. A
    // result longer than the buffer is cut off, not overrun.
    char buf[1400];
    std::snprintf(buf, sizeof buf, tr(key), text.c_str());
    return buf;
}

// The ASCII characters from blank (32) to tilde (126). Such a key opens the command line and
// becomes its first character; the menus call this only after their own keys have been sorted out.
bool printable(int key) {
    return key >= 32 && key < 127;
}

// The directory a drive-letter path names after entering it, with a final
// backslash; empty when it cannot be entered. The current directory stays.
std::string entered_directory(const std::string& path) {
    // The name is read back after entering instead of being put together from the path's text, so
    // a line such as ".." yields the directory it leads to. The native getcwd and chdir serve for
    // saving and restoring, the osi_ calls for the drive-letter form.
    char saved[OSI_PATH_MAX];
    // An empty string marks that the current directory could not be read; the restoring step below
    // is then skipped.
    if (!getcwd(saved, sizeof saved)) saved[0] = '\0';
    std::string result;
    if (osi_chdir(path.c_str()) == 0) {
        char cwd[OSI_PATH_MAX];
        if (osi_getcwd(cwd) == 0) {
            result = cwd;
            // A drive's root may already end in a backslash, so one is added only where it is
            // missing. Callers append file names directly to the result.
            if (result.empty() || result.back() != '\\') result += '\\';
        }
    }
    if (saved[0] && chdir(saved) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
    return result;
}

// A directory is ruled out explicitly, so a path that passes can be handed on as a file to load or
// send.
bool existing_file(const std::string& path) {
    return osi_file_exists(path) && !osi_directory_exists(path);
}

// Upload sends a file of the current directory over the serial port, Dnload
// receives one into it; the name is typed in the message window.
void serial_transfer_entry(bool upload) {
    char name[64] = "";
    const char* prompt = tr(upload ? "Enter upload filename: " : "Enter download filename: ");
    const int end = MessageFormShow(message_form(), &prompt, 1, "!!!!!!!!!!!!!!", name);
    message_window_lines(nullptr, 0, 0);
    str_trim(name, 3);
    // Only Enter and F10 confirm the entry; after any other end, or with a name that is empty once
    // trimmed, nothing is sent or received.
    if ((end != KEY_ENTER && end != KEY_F10) || !name[0]) return;
    if (upload) {
        // The bare name is looked up in the current directory, which is the one the advanced menu
        // is showing.
        if (existing_file(name))
            serial_send_file(name);
        else
            show_message(tr("@FILE_NOT_FOUND_MSG"), 2000);
        return;
    }
    // The received file goes into the current directory under a plain name.
    if (!serial_plain_name(name)) {
        show_message(tr("@INVALID_CHAR_MESSAGE"), 2000);
        return;
    }
    // Asked only once the name has been found plain. Any answer but y or Y, Esc included, keeps
    // the existing file.
    if (osi_file_exists(name)) {
        const int key = show_message_wait_key(tr("File exists. Overwrite (Y/N)? "));
        show_message("", -1);
        if (key != 'y' && key != 'Y') return;
    }
    if (serial_receive_file(name) == -1) show_message(tr("DOWNLOAD ERROR"), 2000);
}

// A non-zero result makes the advanced menu offer its upload and download lines. The value is
// stored as a double: one that is not finite counts as 0, since converting it to int would be
// undefined, and a fraction is cut off, so 0.5 also gives 0.
int serial_port() {
    if (!machine_info) return 0;
    const double p = machine_info->p[180];
    return std::isfinite(p) ? static_cast<int>(p) : 0;
}

// The menu's panel on the main window: 22 units in from the left and top,
// 596 wide, ending 11 units above the function keys.
void place_menu(TControl* panel) {
    const TCncForm* form = gr_main_form();
    const double s = GetScreenScale();
    // Without a first function key the bottom of the surface is the limit. At scale 1, with the
    // surface at 0 and the keys at 400, the panel starts at 22 and is 400 - 33 = 367 high, so it
    // ends at 389, 11 above the keys.
    const int fkey_top =
        form->Fkeys[0] ? form->Fkeys[0]->top() : form->surface_top + form->surface_height;
    panel->set_bounds(form->surface_left + static_cast<int>(22 * s),
                      form->surface_top + static_cast<int>(22 * s), static_cast<int>(596 * s),
                      std::max(1, fkey_top - form->surface_top - static_cast<int>(33 * s)));
}

// `captions` must have nine entries, for F1 to F9 in order. They are language keys, translated
// anew at each call; a null entry is passed on as null and not translated. The row is reset before
// the captions are set, so nothing from an earlier menu stays behind.
void show_keys(const char* const* captions, bool accept) {
    if (accept)
        softkey_show_accept(0);
    else
        softkey_clear_all();
    static const char* const NAMES[9] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
    const char* texts[9];
    for (int i = 0; i < 9; ++i)
        texts[i] = captions[i] ? tr(captions[i]) : nullptr;
    softkey_set_by_name(texts, NAMES, 9);
}

// Where a typed command line starts: after the prompt's own text, in screen
// units of the load screen.
int input_x(const TControl* menu, const TControl* prompt) {
    // The font has to be selected before mlgt_text_width, which measures in the current one.
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const int left = ScaleToLogical(menu->left() + prompt->left() - gr_main_form()->surface_left);
    // A prompt starting at 22 with a text 100 wide puts the input at 22 + 100 + 6 = 128. The limit
    // of 400 keeps room for typing when a translated prompt is long.
    return std::min(left + mlgt_text_width(tr("@JOB_TO_LOAD")) + 6, 400);
}

// F8: the graph of the file at the browser's line `index`; only a file has a
// graph, a directory or drive line is refused. The graph screen takes the
// whole screen: the menu steps aside meanwhile.
void graph_item(TControl* menu, int index) {
    file_item_move(1, index);
    if (no_file_item() || file_item_is_directory() || file_item_is_drive()) {
        show_message(tr("@ERR_INVALID_KEY"), 300);
        return;
    }
    menu->set_visible(false);
    view_file_graph(file_item_path());
    // The graph may have changed the graphics viewport, so it is set back to the work region and
    // cleared before the menu shows again. The callers then set their function keys anew.
    if (scr_graphics_started) {
        scr_set_viewport(region_work);
        scr_clear_viewport();
    }
    menu->set_visible(true);
}

} // namespace

// ---- the common medium menu ----

TLoadFromMenu::TLoadFromMenu(TControl* owner, int state_number)
    : TPanel(owner), state(state_number) {
    set_bevel(0, 0);
    set_color(scr_colors[SC_MSG_BACK]);
    title = filelist_make_label(this);
    help = filelist_make_label(this);
    prompt = filelist_make_label(this);
    browser = new TFileBrowser(this);
}

// The children are hidden before they are deleted. Lists 1 and 3 are global and would outlive the
// panel, so they are freed here, after the browser that showed them is gone.
TLoadFromMenu::~TLoadFromMenu() {
    for (TControl* c : {static_cast<TControl*>(browser), static_cast<TControl*>(title),
                        static_cast<TControl*>(help), static_cast<TControl*>(prompt)})
        c->set_visible(false);
    delete browser;
    delete title;
    delete help;
    delete prompt;
    free_file_list(1);
    free_file_list(3);
}

// Runs at the start and again at F7, because switching the help text changes its height and with
// it the browser's. With height 400, line height 20 and three help lines, the help ends at 80, the
// browser runs from 84 for 400 - 20 - 84 - 4 = 292 pixels to 376, and the prompt stands at 380.
void TLoadFromMenu::LayOutMenu() {
    const int lh = line_height();
    const std::string help_text =
        load_menu_settings.short_help ? tr("@USE_ARROW_KEYS_TO_SELECT") : tr(help_key());
    // The help text breaks between words and is as high as its lines.
    const std::string wrapped = wrap_to_width(help_text, width() - 4);
    help->set_caption(wrapped);
    const int help_h = lh * static_cast<int>(1 + std::count(wrapped.begin(), wrapped.end(), '\n'));
    title->set_bounds(0, 0, width(), lh);
    help->set_bounds(0, lh, width(), help_h);
    const int browser_top = lh + help_h + 4;
    prompt->set_bounds(0, height() - lh, width(), lh);
    browser->set_bounds(0, browser_top, width(), std::max(1, height() - lh - browser_top - 4));
    browser->LayOut(width(), std::max(1, height() - lh - browser_top - 4));
    browser->LoadItems();
}

std::string TLoadFromMenu::title_text() const {
    return format_with(title_key(), directory);
}

// Returns the menu's own state, which keeps `run` going, or 0 when the directory cannot be read,
// which ends the menu and leads to device selection. The old lists are freed before reading, so
// after a failure there is no earlier listing to fall back on. `directory` is not changed here;
// callers set it first.
int TLoadFromMenu::ListDirectory(const std::string& dir, const std::string& pats) {
    free_file_list(1);
    free_file_list(3);
    if (!load_menu_read_directory(dir.c_str(), pats.c_str())) return 0;
    sort_file_list(load_menu_settings.newest_first, load_menu_settings.newest_first);
    free_file_list(6);
    build_file_item_chain(1);
    build_file_item_chain(3);
    file_item_move(1, 0);
    browser->LoadItems();
    return state;
}

// Sorts what was already read, without going back to the medium. The chain depends on the order of
// the lists, so it is rebuilt after the sort and the cursor returns to the first line.
void TLoadFromMenu::ToggleSortOrder() {
    load_menu_settings.newest_first = !load_menu_settings.newest_first;
    sort_file_list(load_menu_settings.newest_first, load_menu_settings.newest_first);
    free_file_list(6);
    build_file_item_chain(1);
    build_file_item_chain(3);
    file_item_move(1, 0);
    browser->LoadItems();
}

void TLoadFromMenu::set_keys(const char* const* captions) {
    show_keys(captions, true);
}

// Gives 6 with `path` set for a file that can be loaded; otherwise it lists again and gives that
// result, so a medium that has become unreadable ends the menu with 0.
int TLoadFromMenu::accept(std::string& path) {
    file_item_move(1, browser->GetItemIndex());
    if (no_file_item()) {
        refuse("@INVALID_PATH");
        return ListDirectory(directory, patterns);
    }
    if (file_item_is_directory()) {
        const std::string entered = entered_directory(file_item_path());
        // `directory` is replaced only after the new one was really entered; otherwise the listing
        // below shows the old one again.
        if (entered.empty())
            refuse("@INVALID_PATH");
        else
            directory = entered;
        return ListDirectory(directory, patterns);
    }
    // Comes before the existence test because it reports its own reason; a second message about an
    // invalid path would hide it.
    if (!file_name_loadable(file_item_name(), true)) return ListDirectory(directory, patterns);
    // The listing may be out of date, for instance when a stick was pulled out, so the file is
    // looked for again at the moment of choice.
    if (existing_file(file_item_path())) {
        path = file_item_path();
        return 6;
    }
    refuse("@INVALID_PATH");
    return ListDirectory(directory, patterns);
}

// `key` is the character that opened the line and is already its first letter. An abandoned or
// empty entry returns the state at once, leaving the listing and the highlighted line as they
// were.
int TLoadFromMenu::command_line(int key, std::string& path) {
    std::string typed;
    const int x = input_x(this, prompt);
    const int y = ScaleToLogical(top() + prompt->top() - gr_main_form()->surface_top);
    if (!read_input_line(key, typed, x, y) || typed.empty()) return state;
    const std::string full = typed.find(':') != std::string::npos ? typed : directory + typed;
    if (refused_outside_drives(full)) return ListDirectory(directory, patterns);
    if (osi_directory_exists(full)) {
        directory = full;
        // `directory` has to end in a backslash, because typed names are joined to it without a
        // separator.
        if (directory.back() != '\\') directory += '\\';
        return ListDirectory(directory, patterns);
    }
    if (existing_file(full)) {
        path = full;
        return 6;
    }
    // A file missing from a directory that is there is not a bad path: say
    // what is wrong.
    const size_t cut = full.find_last_of('\\');
    const bool in_a_directory =
        cut != std::string::npos && osi_directory_exists(full.substr(0, cut + 1));
    refuse(in_a_directory ? "@FILE_NOT_FOUND_MSG" : "@INVALID_PATH");
    return ListDirectory(directory, patterns);
}

int TLoadFromMenu::run(std::string& path) {
    browser->SetDetails(load_menu_settings.details);
    prompt->set_caption(tr("@JOB_TO_LOAD"));
    LayOutMenu();
    SetFunctionKeys();
    int result = ListDirectory(directory, patterns);
    if (result == 0) return 0;
    // The menu's own state means "stay". Anything else is already the next load state and is
    // returned as it is.
    while (result == state) {
        title->set_caption(title_text());
        // Other code moves the shared cursor as well, so it is set to the highlighted line each
        // time round before the name is read. The name can be null, in which case the prompt
        // stands alone.
        file_item_move(1, browser->GetItemIndex());
        const char* name = file_item_name();
        prompt->set_caption(std::string(tr("@JOB_TO_LOAD")) + " " + (name ? name : ""));
        const int key = browser->WaitForKey();
        // The medium's handler comes first and reports whether it used the key. `continue` returns
        // to the loop's test, so a result it has set can also end the menu. Esc, F1, F2 and F4
        // have no case below and work only through this call.
        if (menu_key(key, path, &result)) continue;
        switch (key) {
        case KEY_ENTER:
        case KEY_F10:
            result = accept(path);
            break;
        case KEY_F3:
            load_menu_settings.details = !load_menu_settings.details;
            browser->SetDetails(load_menu_settings.details);
            break;
        case KEY_F5:
            if (!in_recent_view()) ToggleSortOrder();
            break;
        case KEY_F6:
            // A result of 0 from the editor takes the file as the choice, as if Enter had been
            // pressed on it; any other result stays in the menu.
            if (edit_file_item(browser->GetItemIndex()) == 0) {
                path = file_item_path();
                result = 6;
            }
            break;
        case KEY_F7:
            load_menu_settings.short_help = !load_menu_settings.short_help;
            LayOutMenu();
            break;
        case KEY_F8:
            graph_item(this, browser->GetItemIndex());
            SetFunctionKeys();
            break;
        case KEY_F9:
            result = 5;
            break;
        default:
            if (printable(key)) result = command_line(key, path);
            break;
        }
    }
    return result;
}

// ---- recent selections ----

TLoadFromMenuRecentSelections::~TLoadFromMenuRecentSelections() {
    // Frees only what the recent view added; the base destructor, which runs next, frees the
    // directory lists 1 and 3.
    free_file_list(5);
    location_lists_free();
}

// In the recent view the directory and patterns are ignored. The location lists are loaded again
// from the home directory each time, so a refreshed view shows the history as it is on disk. This
// branch always returns the state and so never ends the menu.
int TLoadFromMenuRecentSelections::ListDirectory(const std::string& dir, const std::string& pats) {
    if (!recent_view) return TLoadFromMenu::ListDirectory(dir, pats);
    free_file_list(5);
    location_lists_load(load_home_native().c_str(), "load", "recent");
    dirlist_read_recent(0);
    // By position: the static entries, then the history, most recent first.
    sort_recent_list(true, false);
    free_file_list(6);
    build_file_item_chain(5);
    file_item_move(1, 0);
    browser->LoadItems();
    return state;
}

// F4 switches between the directory and the recent view. Esc goes back one step: from the recent
// view to the directory, and only from there to `leave_result`, which is 7 for the hard drive and
// 0 for the network. Returns false for other keys, so `run` goes on to treat them.
bool TLoadFromMenuRecentSelections::recent_key(int key, int leave_result, int* result) {
    if (key == KEY_F4) {
        recent_view = !recent_view;
        *result = ListDirectory(directory, patterns);
        return true;
    }
    if (key != KEY_ESC) return false;
    if (recent_view) {
        recent_view = false;
        *result = ListDirectory(directory, patterns);
    } else {
        *result = leave_result;
    }
    return true;
}

// The base version rebuilds the chain from the directory lists, which would put files in place of
// the recent entries.
void TLoadFromMenuRecentSelections::ToggleSortOrder() {
    if (!recent_view) TLoadFromMenu::ToggleSortOrder();
}

// ---- floppy ----

void TLoadFromFloppyMenu::SetFunctionKeys() {
    // The captions stand by position for F1 to F9 and have to match the cases in `menu_key` and
    // `run`. F2 and F4 are blank because neither handles them for this medium.
    static const char* const keys[9] = {"@REFRESH_MSG", nullptr,         "@DETAILS_ON_OFF",
                                        nullptr,        "@DATE_ALPHA",   "@EDIT_BUTTON",
                                        "@HELP_ON_OFF", "@GRAPH_BUTTON", "@ADVANCED"};
    set_keys(keys);
}

// The start directory is left unused: this menu always begins at the root of its drive. Given
// patterns replace the menu's own, empty ones leave it in force.
int TLoadFromFloppyMenu::WaitForChoice(std::string& path, const std::string&,
                                       const std::string& pats) {
    if (!pats.empty()) patterns = pats;
    if (!floppy_drive_present(drive)) {
        refuse("@FLOPPY_READ_ERROR");
        return 0;
    }
    directory = std::string(1, drive) + ":\\";
    return run(path);
}

// A refresh that can no longer read the disk gives 0, the same result as Esc, and so returns to
// device selection.
bool TLoadFromFloppyMenu::menu_key(int key, std::string&, int* result) {
    if (key == KEY_F1)
        *result = ListDirectory(directory, patterns);
    else if (key == KEY_ESC)
        *result = 0;
    else
        return false;
    return true;
}

// ---- USB ----

void TLoadFromUSBMenu::SetFunctionKeys() {
    static const char* const keys[9] = {"@REFRESH_MSG", "@NEXT_USB",     "@DETAILS_ON_OFF",
                                        nullptr,        "@DATE_ALPHA",   "@EDIT_BUTTON",
                                        "@HELP_ON_OFF", "@GRAPH_BUTTON", "@ADVANCED"};
    set_keys(keys);
}

// `run` asks for the title before each key, so after F2 it names the stick now shown.
std::string TLoadFromUSBMenu::title_text() const {
    char vendor[80] = "", model[80] = "";
    usb_drive_description(drive, vendor, model);
    return format_with(title_key(), directory + " \"" + vendor + " " + model + "\"");
}

int TLoadFromUSBMenu::WaitForChoice(std::string& path, const std::string&,
                                    const std::string& pats) {
    if (!pats.empty()) patterns = pats;
    if (!first_usb_drive(&drive)) {
        refuse("@NO_USB_DEVICES");
        return 0;
    }
    directory = std::string(1, drive) + ":\\";
    return run(path);
}

// `drive` and `directory` change only when another drive was found. The patterns go back to "*",
// so a filter given for the earlier stick does not hide files on this one. Returns the state, or 0
// when there is no drive or it cannot be read.
int TLoadFromUSBMenu::next_drive() {
    char next = 0;
    if (!next_usb_drive(drive, &next)) {
        refuse("@NO_USB_DEVICES");
        return 0;
    }
    drive = next;
    directory = std::string(1, drive) + ":\\";
    patterns = "*";
    const int r = ListDirectory(directory, patterns);
    return r == 0 ? 0 : state;
}

bool TLoadFromUSBMenu::menu_key(int key, std::string&, int* result) {
    if (key == KEY_F1) {
        // A stick that was pulled out: on to the next one.
        *result = ListDirectory(directory, patterns);
        // Only a failed listing moves on; a stick that can still be read stays selected.
        if (*result == 0) *result = next_drive();
    } else if (key == KEY_F2) {
        *result = next_drive();
    } else if (key == KEY_ESC) {
        *result = 0;
    } else {
        return false;
    }
    return true;
}

// ---- hard drive ----

void TLoadFromHarddriveMenu::SetFunctionKeys() {
    static const char* const keys[9] = {"@GCODE_VTX",   "@FLOPPY_USB_LAN", "@DETAILS_ON_OFF",
                                        "@SHOW_RECENT", "@DATE_ALPHA",     "@EDIT_BUTTON",
                                        "@HELP_ON_OFF", "@GRAPH_BUTTON",   "@ADVANCED"};
    set_keys(keys);
}

int TLoadFromHarddriveMenu::WaitForChoice(std::string& path, const std::string& start,
                                          const std::string& pats) {
    if (!pats.empty()) patterns = pats;
    directory = start.empty() ? JOB_DIRECTORY : start;
    if (directory.back() != '\\') directory += '\\';
    // Decides where the first F1 leads: started in the job directory by default, it goes to the
    // conversational programs; started in a given directory, it goes to the job directory first.
    next_f1_to_conversational = start.empty();
    const int r = run(path);
    // Only a chosen file enters the history; leaving or changing to another menu adds nothing.
    if (r == 6) add_load_history(path);
    return r;
}

bool TLoadFromHarddriveMenu::menu_key(int key, std::string&, int* result) {
    switch (key) {
    case KEY_F1:
        // Each press takes the one directory and flips the flag for the other, so F1 alternates
        // between the two. It also ends the recent view, since ListDirectory would otherwise show
        // that instead of the new directory.
        directory = next_f1_to_conversational ? std::string(vantorix_path) : JOB_DIRECTORY;
        next_f1_to_conversational = !next_f1_to_conversational;
        recent_view = false;
        *result = ListDirectory(directory, patterns);
        return true;
    case KEY_F2:
        *result = 0;
        return true;
    default:
        return recent_key(key, 7, result);
    }
}

// ---- network ----

void TLoadFromLANMenu::SetFunctionKeys() {
    static const char* const keys[9] = {nullptr,        nullptr,         "@DETAILS_ON_OFF",
                                        "@SHOW_RECENT", "@DATE_ALPHA",   "@EDIT_BUTTON",
                                        "@HELP_ON_OFF", "@GRAPH_BUTTON", "@ADVANCED"};
    set_keys(keys);
}

int TLoadFromLANMenu::WaitForChoice(std::string& path, const std::string&,
                                    const std::string& pats) {
    if (!pats.empty()) patterns = pats;
    directory = lan_path;
    // The empty test comes first because back() on an empty string is undefined.
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    // Checked before the menu is drawn, so an unreachable network directory leads straight back to
    // device selection.
    if (!osi_directory_exists(directory)) {
        refuse("@INVALID_PATH");
        return 0;
    }
    const int r = run(path);
    if (r == 6) add_load_history(path);
    return r;
}

// Esc in the directory view returns to device selection here, whereas in the hard-drive menu it
// leaves the load screen.
bool TLoadFromLANMenu::menu_key(int key, std::string&, int* result) {
    return recent_key(key, 0, result);
}

// ---- device selection ----

TDeviceSelectionMenu::TDeviceSelectionMenu(TControl* owner) : TPanel(owner) {
    set_bevel(0, 0);
    set_color(scr_colors[SC_MSG_BACK]);
    message = filelist_make_label(this);
    message->set_alignment(0);
}

TDeviceSelectionMenu::~TDeviceSelectionMenu() {
    message->set_visible(false);
    delete message;
}

int TDeviceSelectionMenu::WaitForChoice() {
    const int lh = line_height();
    message->set_bounds(0, (height() - lh) / 2, width(), lh);
    message->set_caption(tr("@MORE_OPTIONS"));
    static const char* const keys[9] = {"@FROM_FLOPPY", "@FROM_USB", "@FROM_HD",
                                        "@FROM_LAN",    nullptr,     nullptr,
                                        nullptr,        nullptr,     "@ADVANCED"};
    show_keys(keys, false);
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        switch (key) {
        case KEY_F1:
            return 1;
        case KEY_F2:
            return 2;
        case KEY_F3:
        // Esc does not leave the load screen from here but opens the hard-drive menu, whose own
        // Esc then leaves.
        case KEY_ESC:
            return 3;
        case KEY_F4:
            return 4;
        case KEY_F9:
            return 5;
        default:
            refuse("@ERR_INVALID_KEY");
            break;
        }
    }
}

// ---- advanced ----

TAdvancedLoadMenu::TAdvancedLoadMenu(TControl* owner) : TPanel(owner) {
    set_bevel(0, 0);
    set_color(scr_colors[SC_MSG_BACK]);
    char cwd[OSI_PATH_MAX];
    // Kept in native form for the destructor. If it cannot be read it stays empty and nothing is
    // restored.
    if (getcwd(cwd, sizeof cwd)) start_cwd = cwd;
    std::string job = job_data.current_job_path;
    const size_t bs = job.find_last_of('\\');
    // The job's path up to its last backslash, without it: c:\zph10\ncfiles\a.nc gives
    // c:\zph10\ncfiles. A path without a backslash gives an empty string and leads to the job
    // directory below.
    const std::string job_dir = bs == std::string::npos ? std::string() : job.substr(0, bs);
    // The test enters the directory as its last step, so a true result means the current directory
    // has already changed.
    const bool in_job_dir =
        !job_dir.empty() && osi_directory_exists(job_dir) && osi_chdir(job_dir.c_str()) == 0;
    if (!in_job_dir && osi_directory_exists(JOB_DIRECTORY)) osi_chdir(JOB_DIRECTORY);
    job_line = filelist_make_label(this);
    directory_line = filelist_make_label(this);
    prompt_line = filelist_make_label(this);
}

TAdvancedLoadMenu::~TAdvancedLoadMenu() {
    for (TLabel* l : {job_line, directory_line, prompt_line}) {
        l->set_visible(false);
        delete l;
    }
    // WaitForChoice sets `browser` to null when its loop ends, and deleting null does nothing.
    // This matters for its early return, which leaves the browser in place.
    delete browser;
    free_file_list(0);
    location_lists_free();
    if (!start_cwd.empty() && chdir(start_cwd.c_str()) != 0) {
        // The remembered directory vanished meanwhile: nothing to go back to.
    }
}

void TAdvancedLoadMenu::SetFunctionKeys() {
    // The assignment differs from the medium menus: sorting is on F4 and refreshing on F5. F6 and
    // F9 are blank and have no case in the loop.
    static const char* const keys[9] = {"@FILTER_SELECTIONS_MSG",
                                        "@EDIT_BUTTON",
                                        "@DETAILS_ON_OFF",
                                        "@DATE_ALPHA",
                                        "@REFRESH_MSG",
                                        nullptr,
                                        "@RENAME_MSG",
                                        "@GRAPH_BUTTON",
                                        nullptr};
    show_keys(keys, true);
}

void TAdvancedLoadMenu::lay_out() {
    const int lh = line_height();
    job_line->set_bounds(0, 0, width(), lh);
    directory_line->set_bounds(0, lh, width(), lh);
    prompt_line->set_bounds(0, height() - lh, width(), lh);
    // Two lines above and one below take 3 line heights, and 8 pixels are for the gaps. With
    // height 400 and line height 20 the browser runs from 44 for 332 pixels to 376, with the
    // prompt at 380.
    const int h = std::max(1, height() - 3 * lh - 8);
    browser->set_bounds(0, 2 * lh + 4, width(), h);
    browser->LayOut(width(), h);
}

// Lists the current directory, or the recent selections in that view, where `full` makes no
// difference. Without `full` only the directory lists are read again and the other entries stay;
// with it everything is freed and built anew. A failure is left in `rebuild_failed`, which ends
// the loop in WaitForChoice.
void TAdvancedLoadMenu::rebuild(bool full) {
    char cwd[OSI_PATH_MAX] = "";
    osi_getcwd(cwd);
    if (recent_view) {
        free_file_list(4);
        free_file_list(5);
        rebuild_failed = rescan_recent_selections(0, tr("@CURRENT_FILES_LIST_MSG")) != 0;
        sort_recent_list(!sort_by_name, false);
    } else if (!full) {
        rebuild_failed = read_directory_lists(cwd, patterns.c_str(), false) != 0;
        sort_file_list(!sort_by_name, !sort_by_name);
    } else {
        free_file_list(0);
        const bool serial = serial_port() != 0;
        const std::string dir = std::string(cwd) + "\\";
        rebuild_failed =
            rescan_directory(dir.c_str(), patterns.c_str(), tr("@RECENT_SELECTIONS_MSG"),
                             serial ? tr("Upload") : nullptr, serial ? tr("Dnload") : nullptr,
                             false) != 0;
        sort_file_list(!sort_by_name, !sort_by_name);
    }
    build_file_item_chain(0);
    file_item_move(1, 0);
    if (browser) browser->LoadItems();
}

// Returns 5 to stay and 6 when `path` holds the choice. The special single lines come first: tags
// 1 and 2 are the upload and download entries, any other one switches the recent view. After a
// transfer the full rebuild lets a received file appear.
int TAdvancedLoadMenu::row_action(std::string& path) {
    file_item_move(1, browser->GetItemIndex());
    if (no_file_item()) return 5;
    if (file_item_is_single_entry()) {
        if (file_item_tag() == 1 || file_item_tag() == 2) {
            serial_transfer_entry(file_item_tag() == 1);
            rebuild(true);
            return 5;
        }
        recent_view = !recent_view;
        if (recent_view)
            location_lists_load(load_home_native().c_str(), "load", "recent");
        else
            location_lists_free();
        rebuild(true);
        return 5;
    }
    if (file_item_is_file() && !file_name_loadable(file_item_name(), true)) return 5;
    if (file_item_is_file() || file_item_is_recent()) {
        path = file_item_path();
        return 6;
    }
    // Read before the directory changes, while the cursor still stands on the chosen line;
    // rebuilding replaces the chain. Changing drive needs the full rebuild, a directory only the
    // short one.
    const bool drive = file_item_is_drive();
    if (change_working_directory(file_item_path())) rebuild(drive);
    return 5;
}

void TAdvancedLoadMenu::rename_item() {
    file_item_move(1, browser->GetItemIndex());
    if (file_item_is_file()) {
        // A file goes straight to the dialog. A directory must also be usable and must not be
        // "..", which stands for the parent and is no name of its own.
        rename_file_dialog(file_item_path());
    } else if (file_item_is_directory() && std::strcmp(file_item_name(), "..") != 0 &&
               file_item_usable(browser->GetItemIndex())) {
        rename_file_dialog(file_item_path());
    } else {
        show_message(tr("Invalid file or directory"), 2000);
    }
}

int TAdvancedLoadMenu::command_line(int key, std::string& path) {
    std::string typed;
    const int y = ScaleToLogical(top() + prompt_line->top() - gr_main_form()->surface_top);
    if (!read_input_line(key, typed, input_x(this, prompt_line), y) || typed.empty()) return 5;
    if (refused_outside_drives(typed)) return 5;
    // Anything that is not an existing file is tried as a directory. The list is rebuilt only if
    // the change succeeded, and the menu stays open either way.
    if (osi_directory_exists(typed) || !osi_file_exists(typed)) {
        if (change_working_directory(typed)) rebuild(true);
        return 5;
    }
    if (typed.find(':') != std::string::npos) {
        path = typed;
    } else {
        char cwd[OSI_PATH_MAX] = "";
        osi_getcwd(cwd);
        // The current directory is put back when this menu is destroyed, so a bare name would no
        // longer lead to the file; it is completed with the directory while that is still current.
        path = std::string(cwd) + "\\" + typed;
    }
    return 6;
}

int TAdvancedLoadMenu::WaitForChoice(std::string& path, const std::string& start_directory,
                                     const std::string& pats) {
    // When the start directory cannot be entered, the one chosen by the constructor stays current.
    if (!start_directory.empty()) osi_chdir(start_directory.c_str());
    if (!pats.empty()) patterns = pats;
    // Made while the menu is up: a new child is hidden until shown.
    browser = new TFileBrowser(this);
    browser->set_visible(true);
    lay_out();
    browser->SetDetails(load_menu_settings.details);
    rebuild(true);
    if (rebuild_failed) {
        refuse("@MEM_ALLOC_ERROR");
        return 7;
    }
    SetFunctionKeys();
    int result = 5;
    while (result == 5 && !rebuild_failed) {
        job_line->set_caption(std::string(tr("@JOB_TO_LOAD_PROMPT")) + " " +
                              job_data.current_job_path);
        if (recent_view) {
            directory_line->set_caption(tr("@RECENT_SELECTIONS_MSG"));
        } else {
            char cwd[OSI_PATH_MAX] = "";
            osi_getcwd(cwd);
            std::string dir = cwd;
            // Shows the drive letter in lower case. The cast to unsigned char is needed because
            // tolower is undefined for negative values.
            if (!dir.empty())
                dir[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(dir[0])));
            if (dir.empty() || dir.back() != '\\') dir += '\\';
            directory_line->set_caption(std::string(tr("@DIRECTORY_OF_TEXT")) + " " + dir +
                                        patterns);
        }
        file_item_move(1, browser->GetItemIndex());
        const char* name = file_item_name();
        prompt_line->set_caption(std::string(tr("@JOB_TO_LOAD")) + " " + (name ? name : ""));
        const int key = browser->WaitForKey();
        switch (key) {
        case KEY_ENTER:
        case KEY_F10:
            result = row_action(path);
            break;
        case KEY_ESC:
            // As in the medium menus, the first Esc only closes the recent view and a second one
            // leaves.
            if (recent_view) {
                recent_view = false;
                location_lists_free();
                rebuild(true);
            } else {
                result = 7;
            }
            break;
        case KEY_F1: {
            // The list steps aside while the filter is chosen: the chooser
            // would cover part of its names.
            browser->set_visible(false);
            const std::string choice = ask_location("load", "filter");
            browser->set_visible(true);
            // Leaving the chooser without a choice keeps the present filter. A filter affects only
            // which files are listed, so the short rebuild is enough.
            if (!choice.empty()) patterns = choice;
            rebuild(false);
            SetFunctionKeys();
            break;
        }
        case KEY_F2:
            file_item_move(1, browser->GetItemIndex());
            if (file_item_is_file() || file_item_is_recent())
                edit_file_item(browser->GetItemIndex());
            else
                show_message(tr("Invalid file or directory"), 2000);
            break;
        case KEY_F3:
            load_menu_settings.details = !load_menu_settings.details;
            browser->SetDetails(load_menu_settings.details);
            break;
        case KEY_F4:
            // Belongs to this panel, so each new advanced menu starts with its initial order,
            // unlike the sort order the medium menus share.
            sort_by_name = !sort_by_name;
            rebuild(true);
            break;
        case KEY_F5:
            rebuild(true);
            break;
        case KEY_F7:
            rename_item();
            rebuild(false);
            break;
        case KEY_F8:
            graph_item(this, browser->GetItemIndex());
            SetFunctionKeys();
            break;
        case KEY_DEL:
            file_item_move(1, browser->GetItemIndex());
            // Removes the first history entry with exactly this path, saves the history and stops
            // walking, since the list has just changed. Only the history is searched, so a line
            // without a match there stays. The rebuild then shows the result.
            if (recent_view && file_item_is_recent()) {
                location_history_rewind();
                while (location_entry* e = location_history_current()) {
                    if (std::strcmp(e->path, file_item_path()) == 0) {
                        location_history_delete();
                        location_history_save();
                        break;
                    }
                    location_history_next();
                }
                rebuild(true);
            }
            break;
        default:
            if (printable(key)) result = command_line(key, path);
            break;
        }
    }
    delete browser;
    browser = nullptr;
    if (rebuild_failed) refuse("@MEM_ALLOC_ERROR");
    return result;
}

// ---- the load screen's menus ----

int run_load_menu(int state, std::string& path, const std::string& start_directory,
                  const std::string& patterns) {
    TCncForm* form = gr_main_form();
    // Without a main window no menu can be shown; 7 makes the caller leave instead of trying
    // again.
    if (!form) return 7;
    int next;
    if (state == 0) {
        TDeviceSelectionMenu menu(form);
        place_menu(&menu);
        menu.set_visible(true);
        next = menu.WaitForChoice();
    } else if (state == 5) {
        TAdvancedLoadMenu menu(form);
        place_menu(&menu);
        menu.set_visible(true);
        next = menu.WaitForChoice(path, start_directory, patterns);
    } else {
        std::unique_ptr<TLoadFromMenu> menu;
        if (state == 1)
            menu = std::make_unique<TLoadFromFloppyMenu>(form);
        else if (state == 2)
            menu = std::make_unique<TLoadFromUSBMenu>(form);
        else if (state == 4)
            menu = std::make_unique<TLoadFromLANMenu>(form);
        else
            menu = std::make_unique<TLoadFromHarddriveMenu>(form);
        place_menu(menu.get());
        menu->set_visible(true);
        next = menu->WaitForChoice(path, start_directory, patterns);
    }
    // Done after the panel is gone, so none of its captions remain on the keys, whichever menu
    // ran.
    softkey_clear_all();
    return next;
}

/*
 * Shows a directory as a grid or a detailed list and carries out the chosen file action on the
 * program list. vtx_file_menu builds the menu, scans g_dir and runs it, repeating the build when
 * the layout is switched. Key handlers change vtx_file_mode, g_view or g_name and call fill, which
 * copies that state into the bound cell buffers and redraws. Enter sends g_name through
 * vtx_fm_check_name_text to the action of the mode. The scratch list holds the old program while a
 * new one is tried, and also serves to read file details.
 */
#include "zph10/vantorix/file_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/drive_resolver.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/file_browser.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/vantorix.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/screen_frame.h"

// 0 is the main menu, 1 New Part, 2 Save Part, 3 Delete File and 4 Load Dxf. fill uses it as an
// index into its titles and prompts, so it must stay within 0 to 4.
int vtx_file_mode = 0;
// Becomes VK_ESC when the operator leaves by Esc and stays 0 after a completed action.
int vtx_file_menu_key = 0;
// Works both ways: on entry its folder decides which directory Load Dxf shows, on return it is the
// chosen drawing, or empty after Esc.
std::string vtx_dxf_file_name;

namespace {

constexpr int GRID_COLUMNS = 4;
// Upper limit for the rows build may ask for, since the cells are bound to the fixed array
// g_cells.
constexpr int MAX_GRID_ROWS = 24;
constexpr int NAME_SIZE = 1024;
constexpr const char* PROGRAM_PATTERN = "*.qav;*.vtx;*.QAV;*.VTX";
constexpr const char* DXF_PATTERN = "*.dxf;*.DXF";
// The characters of a file's name the list shows: the name cell's 15 less
// the blank before the name. A longer name keeps its first characters and
// a number ("~01") that tells it from the other long names.
constexpr size_t ITEM_NAME_MAX = 14;
// Of a long name 14 - 3 = 11 characters remain in front of the number.
constexpr size_t ITEM_NAME_NUMBER = 3;

// The texts of one grid cell: the item's name, and its details.
struct item_cells {
    char name[20];
    char programmer[DIRLIST_PROGRAMMER_SIZE + 2];
    char description[DIRLIST_DESCRIPTION_SIZE + 2];
    char date[16];
};

std::string g_dir; // drive-letter form, trailing backslash
char g_dir_text[304];
char g_name[NAME_SIZE];
char g_title[64];
char g_prompt[64];
char g_headings[4][24];
item_cells g_cells[MAX_GRID_ROWS][GRID_COLUMNS];
// The shown directory's entries in browse order; the records are the file
// lists' own.
std::vector<dirlist_entry*> g_items;
// Their texts in the list, apart from each other.
std::vector<std::string> g_item_texts;
// top is the index of the first item shown; column and row place the cursor within that page.
vtx_fm_view g_view;
// The layout the menu was built for.
bool g_details = false;
// Set while a file on the page still lacks its details, which tells background that there is work
// to do.
bool g_details_pending = false;
// True while the name entry cell is open; otherwise that cell is hidden and g_name follows the
// cursor in the picking modes.
bool g_entry_active = false;
// Tells the loop in vtx_file_menu that the menu ended for a change of layout and not for good.
bool g_rebuild = false;
// Set by the drive keys, so that accept_key takes the name as a directory to show.
bool g_force_directory = false;
bool g_leave = false;
// The mode whose keys are bound now; -1 makes the next fill or build bind them afresh.
int g_keys_bound_for = -1;

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values, which accented letters can
    // have.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ext_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is no extension: "C:\a.b\part" gives an empty string,
    // "C:\a.b\part.vtx" gives ".vtx".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

// Drops the folder and the last extension: "C:\parts\plate.v2.vtx" becomes "plate.v2".
std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = n.find_last_of('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}

bool exists(const std::string& dos) {
    return osi_access(dos.c_str(), 0) == 0;
}

// A typed folder counts only beneath a drive: a climb above it names a host
// folder, never one to list or save into.
bool is_dir(const std::string& dos) {
    return !osi_leads_out(dos.c_str()) && osi_directory_exists(osi_native_path_str(dos));
}

bool details_on() {
    return misc_job_data && misc_job_data->vtx_filelist_details_on_flag;
}

// Delete File and Load Dxf pick from the grid with a cursor.
bool picking() {
    return vtx_file_mode == 3 || vtx_file_mode == 4;
}

// The parent of a directory in drive-letter form ("" at a drive root).
std::string parent_of(const std::string& dir) {
    // "C:\parts\jobs\" gives "C:\parts\". "C:\" loses its backslash, has no other left and gives
    // an empty string, which scan uses to recognise a root.
    std::string d = dir;
    if (!d.empty() && d.back() == '\\') d.pop_back();
    const size_t bs = d.find_last_of('\\');
    if (bs == std::string::npos) return "";
    return d.substr(0, bs + 1);
}

bool is_drive(const dirlist_entry* e) {
    // A drive is known by the list that owns its entry, not by its name or attributes.
    return e->owner == &drive_list;
}
bool is_parent(const dirlist_entry* e) {
    return std::strcmp(e->name, "..") == 0;
}
bool is_directory(const dirlist_entry* e) {
    return (e->attributes & FA_DIRECTORY) != 0;
}

// The path an item leads to: a directory with its trailing backslash.
std::string item_path(const dirlist_entry* e) {
    // The parent is worked out from g_dir instead of the entry's own path, so the result has no
    // ".." in it, which the name check refuses for files.
    if (is_parent(e)) return parent_of(g_dir);
    std::string p = e->path;
    if (is_directory(e) && (p.empty() || p.back() != '\\')) p += '\\';
    return p;
}

// Reads g_dir again into g_items. The old pointers are dropped first because the rescan replaces
// the records they point to. A failure leaves its text in vtx_error_text, which callers test
// afterwards.
void scan() {
    g_items.clear();
    g_details_pending = false;
    vtx_error_text[0] = 0;
    const char* pattern = vtx_file_mode == 4 ? DXF_PATTERN : PROGRAM_PATTERN;
    if (rescan_directory(g_dir.c_str(), pattern, nullptr, nullptr, nullptr, false) != 0) {
        std::snprintf(vtx_error_text, sizeof vtx_error_text, "%s", tr("@OUT_OF_MEMORY"));
        free_file_list(0);
    }
    if (no_file_item()) return;
    file_item_move(1, 0);
    const bool at_root = parent_of(g_dir).empty();
    for (dirlist_entry* e = file_item_current; e; e = e->chain_next) {
        // Above a drive's root there is nothing to go to.
        if (is_parent(e) && at_root) continue;
        g_items.push_back(e);
    }
    // Made in one go for the whole directory, since the short form of a name depends on the
    // others; fill_cells reads texts and items by the same index.
    g_item_texts = vtx_fm_item_texts(g_items, g_dir);
    g_view.count = static_cast<int>(g_items.size());
}

// The item under the cursor, or null.
dirlist_entry* cursor_item() {
    if (!picking()) return nullptr;
    // Items run down the columns: with top 20, 10 rows, column 2 and row 3 the index is 20 + 20 +
    // 3 = 43. A cursor on an empty place gives null.
    const int i = g_view.top + g_view.column * g_view.rows + g_view.row;
    return i >= 0 && i < static_cast<int>(g_items.size()) ? g_items[static_cast<size_t>(i)]
                                                           : nullptr;
}

std::string format_date(int32_t time) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = time;
    std::tm tm{};
    // A time that cannot be converted shows as an empty date. Otherwise the text has 11 characters
    // for a four-digit year, the length the date cell is bound with.
    if (!localtime_r(&t, &tm)) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%s-%04d", tm.tm_mday, MONTHS[tm.tm_mon],
                  tm.tm_year + 1900);
    return text;
}

void fill_cells(item_cells& c, size_t index) {
    // Cleared before anything else, so places past the end of the list show blank and not the item
    // of the page before.
    c = item_cells{};
    if (index >= g_items.size() || index >= g_item_texts.size()) return;
    const dirlist_entry* e = g_items[index];
    std::snprintf(c.name, sizeof c.name, "%.15s", g_item_texts[index].c_str());
    if (!g_details) return;
    if (is_drive(e)) {
        std::snprintf(c.description, sizeof c.description, "%s", tr("@DISK_DRIVE"));
    } else if (is_parent(e)) {
        std::snprintf(c.description, sizeof c.description, "%s", tr("Parent directory"));
    } else if (is_directory(e)) {
        std::snprintf(c.description, sizeof c.description, "%s", tr("Sub-directory"));
    } else {
        std::snprintf(c.programmer, sizeof c.programmer, "%s", e->programmer);
        // An empty description means the file has not been read yet. background later stores at
        // least "--", so one attempt per scan is enough.
        if (e->description[0]) {
            std::snprintf(c.description, sizeof c.description, "%s", e->description);
            std::snprintf(c.date, sizeof c.date, "%s", format_date(e->time).c_str());
        } else {
            g_details_pending = true;
        }
    }
}

void set_cell_attrib(int cell_id, int row_id, uint32_t attrib, bool on) {
    if (on)
        mb_set_cell_attribs(cell_id, row_id, attrib);
    else
        mb_clear_cell_attribs(cell_id, row_id, attrib);
}

// Declared ahead because fill binds the keys of a new mode, while the handlers bound there call
// fill themselves.
void bind_mode_keys();

// Brings the screen in line with the state: bound texts, cursor bar, prompt, hidden entry and
// keys. Handlers change the variables first and call this last.
void fill() {
    std::snprintf(g_dir_text, sizeof g_dir_text, "%s", g_dir.c_str());
    // Reset before the cells are filled, as fill_cells sets it again for a file without details.
    g_details_pending = false;
    for (int r = 0; r < g_view.rows; ++r)
        for (int c = 0; c < g_view.columns; ++c) {
            const int i = g_view.top + c * g_view.rows + r;
            fill_cells(g_cells[r][c], i < 0 ? g_items.size() : static_cast<size_t>(i));
        }
    static const char* const titles[5] = {"Vantorix File Menu", "New Part", "Save Part",
                                          "Delete File", "Load Dxf"};
    static const char* const prompts[5] = {"Go to:", "@VTX_NEW_FILE_PROMPT", "Save part as:",
                                           "File to delete:", "File to load:"};
    std::snprintf(g_title, sizeof g_title, "%s", tr(titles[vtx_file_mode]));
    const dirlist_entry* under = cursor_item();
    // On a directory Enter opens it in place of deleting or loading, and the prompt says so. With
    // the entry open the typed name counts, so the mode's own prompt stays.
    const bool go_to = !g_entry_active && under && is_directory(under);
    std::snprintf(g_prompt, sizeof g_prompt, "%s", tr(go_to ? "Go to:" : prompts[vtx_file_mode]));
    // A different menu may be active at this point; the cell calls below work on the selected one,
    // so the previous choice is put back at the end.
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_FILE);
    for (int r = 0; r < g_view.rows; ++r)
        for (int c = 0; c < g_view.columns; ++c)
            set_cell_attrib(g_details ? 0 : 2 * c, r, MB_ATTR_INVERSE,
                            picking() && c == g_view.column && r == g_view.row);
    set_cell_attrib(VTX_CELL_LABEL, -8, MB_ATTR_HIDDEN, vtx_file_mode == 0);
    set_cell_attrib(VTX_CELL_VALUE, -8, MB_ATTR_HIDDEN, vtx_file_mode == 0 || !g_entry_active);
    // Runs only after a change of mode, so ordinary cursor moves do not bind the keys again.
    if (g_keys_bound_for != vtx_file_mode) bind_mode_keys();
    mb_reload_write_through();
    mb_draw_menu(MB_MODE_FULL, 0);
    if (active >= 0) mb_select_menu(active);
}

// Opens the entry cell for editing with the text.
void edit_name(const std::string& text) {
    // The text arrives as a string of its own, so callers may pass g_name itself without copying a
    // buffer onto itself.
    std::snprintf(g_name, sizeof g_name, "%s", text.c_str());
    g_entry_active = vtx_file_mode != 0;
    // Must come before the cursor is placed: it unhides the entry cell, which could not take the
    // cursor while hidden.
    fill();
    if (!g_entry_active) return;
    mb_set_current_cell(VTX_CELL_VALUE, -8);
    mb_set_edit_request(VK_ENTER);
}

// A refused name: the text stays until a key and the name is edited again,
// the key keeping its meaning there: a character starts a new name, any
// other key goes to the refused one (Esc as it does in the open entry).
void refuse_name(const char* text, const std::string& name) {
    edit_name(show_refusal_new_entry(text) ? "" : name);
}

// Switches the mode and prepares its name: empty for New Part, the present program's name without
// extension for Save Part, and the path under the cursor when picking. The main menu has no
// cursor, so its name ends up empty.
void set_mode(int mode) {
    vtx_file_mode = mode;
    g_view.cursor = picking();
    g_view.column = g_view.row = 0;
    g_entry_active = false;
    if (mode == 1) {
        edit_name("");
    } else if (mode == 2) {
        edit_name(name_of(vtx_program_path));
    } else {
        // Picking starts on the first item; Enter takes it.
        const dirlist_entry* e = cursor_item();
        std::snprintf(g_name, sizeof g_name, "%s", e ? item_path(e).c_str() : "");
        fill();
    }
}

void navigate(int key) {
    mb_clear_pending_key();
    vtx_fm_step(g_view, key);
    // Held keys: the queued repeats move without a redraw each.
    for (int repeats = key_queue_take_repeats(key); repeats > 0; --repeats)
        vtx_fm_step(g_view, key);
    g_entry_active = false;
    // In the picking modes the name follows the cursor and Enter then needs no separate path.
    // Elsewhere there is no cursor item and the name is left alone.
    if (const dirlist_entry* e = cursor_item())
        std::snprintf(g_name, sizeof g_name, "%s", item_path(e).c_str());
    fill();
    mb_clear_pending_key();
}

// A printable key opens the hidden entry cell and starts the name with it.
void type_key(int key) {
    // Accepts codes 33 to 126. A blank cannot start a name, and with the entry already open the
    // key belongs to the cell editor.
    if (vtx_file_mode == 0 || g_entry_active || key <= ' ' || key >= 127) return;
    g_entry_active = true;
    // While picking, g_name holds the path of the item under the cursor, which must not become
    // part of the typed name.
    if (picking()) g_name[0] = 0;
    fill();
    mb_set_current_cell(VTX_CELL_VALUE, -8);
    mb_clear_pending_key();
    // The key is taken from the menu and handed to the editor, where it becomes the first
    // character.
    mb_set_edit_request(key);
}

void leave() {
    g_leave = true;
    mb_leave_menu();
}

// The details of one shown file per background pass.
void background() {
    if (!g_details_pending || !g_details) return;
    for (int r = 0; r < g_view.rows; ++r) {
        // The row alone is enough for the index, as details are shown in a single column.
        const size_t i = static_cast<size_t>(g_view.top + r);
        if (i >= g_items.size()) break;
        dirlist_entry* e = g_items[i];
        if (is_directory(e) || is_drive(e) || e->description[0]) continue;
        char programmer[DIRLIST_PROGRAMMER_SIZE] = "--";
        char description[DIRLIST_DESCRIPTION_SIZE] = "--";
        // With a directory longer than 67 characters the file is not opened, and the "--" set
        // above is stored as its result.
        if (g_dir.size() <= 67) vtx_file_details((g_dir + e->name).c_str(), programmer, description);
        std::snprintf(e->programmer, sizeof e->programmer, "%s", programmer);
        std::snprintf(e->description, sizeof e->description, "%s", description);
        fill();
        return;
    }
    g_details_pending = false;
}

// Details On/Off: the menu is built again for the other layout; a picked
// item keeps its place.
void details_key(int) {
    mb_clear_pending_key();
    if (!misc_job_data) return;
    if (picking()) {
        // Folds the column into the start of the page: top 0, column 2 and 10 rows become top 20,
        // column 0, still the same item. vtx_fm_fit_view then adapts this to the new layout.
        g_view.top += g_view.column * g_view.rows;
        g_view.column = 0;
    }
    misc_job_data->vtx_filelist_details_on_flag = !misc_job_data->vtx_filelist_details_on_flag;
    // Ends the running menu without ending the file menu: vtx_file_menu sees the flag and builds
    // again.
    g_rebuild = true;
    mb_leave_menu();
}

// Before another program replaces the list: asks whether to save the
// changes of the one in it. False when the operator cancelled or the save
// failed (the menu is left then).
bool settle_unsaved_changes() {
    if (!vtx_program_modified) return true;
    char q[200];
    std::snprintf(q, sizeof q, tr("Save changes to %s?"), vtx_program_path);
    const int a = dlg_box_yes_no(q);
    // -1 is cancel and 1 is yes. Any other answer discards the changes, so the flag and the backup
    // go as well.
    if (a == -1) return false;
    if (a == 1) {
        if (vtx_save_part() == 0) return true;
        leave();
        return false;
    }
    vtx_program_modified = 0;
    vtx_backup_delete();
    return true;
}

// New Part: the program list replaced by an empty program of that name.
void new_part(const std::string& path) {
    if (exists(path) && dlg_box_yes_no(tr("File already exists. Overwrite?")) != 1) {
        edit_name(name_of(path));
        return;
    }
    if (!settle_unsaved_changes()) return;
    vm_init_setup_values();
    vtx_list_move(VTX_LIST_PROGRAM, VTX_LIST_SCRATCH);
    vtx_error_text[0] = 0;
    vtx_operation* header = vtx_op_alloc(VTX_HEADER);
    vtx_operation* end = vtx_op_alloc(VTX_END_PROGRAM);
    if (!header || !end) {
        vtx_op_free(header);
        vtx_op_free(end);
        show_message(tr("@OUT_OF_MEMORY"), 3000);
        vtx_list_clear(VTX_LIST_PROGRAM);
        vtx_list_move(VTX_LIST_SCRATCH, VTX_LIST_PROGRAM);
        return;
    }
    // The list is circular, so the operation before its head is the last one. Inserting there
    // twice gives header, then end.
    vtx_op_insert_after(header, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
    vm_op_init_params(header);
    vtx_op_insert_after(end, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
    vm_op_init_params(end);
    // The path is global and the save writes to it, so the old one is kept for the way back.
    char old_path[VTX_PATH_SIZE];
    std::memcpy(old_path, vtx_program_path, sizeof old_path);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    char msg[200];
    std::snprintf(msg, sizeof msg, tr("Creating %s"), path.c_str());
    show_message(msg, 0);
    const int status = vtx_save_program(VTX_LIST_PROGRAM);
    show_message("", -1);
    if (status != 0) {
        show_message(vtx_error_text, 1000);
        vtx_list_clear(VTX_LIST_PROGRAM);
        vtx_list_move(VTX_LIST_SCRATCH, VTX_LIST_PROGRAM);
        std::memcpy(vtx_program_path, old_path, sizeof old_path);
        return;
    }
    // The write proved the name can be created; the file comes with the
    // first save.
    osi_remove(path.c_str());
    // From here on there is no way back, as the old program is dropped.
    vtx_list_clear(VTX_LIST_SCRATCH);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_oled_reset_cursor();
    // Makes the caller's list editor build its screen for the new program when this menu closes.
    vtx_editor_rebuild = 1;
    vtx_edit_header_first = 1;
    vtx_program_modified = 0;
    vtx_backup_delete();
    vtx_save_job_settings();
    leave();
}

void save_as(const std::string& path) {
    if (exists(path) && dlg_box_yes_no(tr("File already exists. Overwrite?")) != 1) {
        edit_name(name_of(path));
        return;
    }
    char old_path[VTX_PATH_SIZE];
    std::memcpy(old_path, vtx_program_path, sizeof old_path);
    // Equal length is refused too, because the terminating zero needs a place. Nothing has been
    // changed at this point.
    if (path.size() >= sizeof vtx_program_path) {
        refuse_name(tr("File name is too long"), name_of(path));
        return;
    }
    // vtx_save_part writes to the global path, so the new one is set first and taken back if the
    // save fails.
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    if (vtx_save_part() != 0) {
        std::memcpy(vtx_program_path, old_path, sizeof old_path);
        edit_name(name_of(path));
        return;
    }
    vtx_save_job_settings();
    leave();
}

void delete_file(const std::string& path) {
    if (!exists(path)) {
        refuse_name(tr("@FILE_NOT_FOUND_MSG"), g_name);
        return;
    }
    if (dlg_box_yes_no(tr("Are you sure?")) != 1) return;
    char msg[300];
    std::snprintf(msg, sizeof msg, tr("Deleting %s"), path.c_str());
    show_message(msg, 0);
    osi_remove(path.c_str());
    show_message("", -1);
    // Success is judged by whether the file is still there, not by the result of the remove call.
    if (exists(path)) {
        show_message(tr("Could not delete file"), 1000);
        return;
    }
    std::snprintf(msg, sizeof msg, tr("File deleted - %s"), path.c_str());
    show_message(msg, 750);
    scan();
    if (vtx_error_text[0]) show_message(vtx_error_text, 1000);
    // Deleting the last of 12 items leaves the cursor on index 11 with 11 items; it then goes back
    // to the first one. Otherwise it stays and now shows the next item.
    if (g_view.top + g_view.column * g_view.rows + g_view.row >= g_view.count)
        g_view.top = g_view.column = g_view.row = 0;
    g_entry_active = false;
    if (const dirlist_entry* e = cursor_item())
        std::snprintf(g_name, sizeof g_name, "%s", item_path(e).c_str());
    fill();
}

// Load Dxf: an existing drawing is handed to the import and the menu left.
void load_dxf(const std::string& path) {
    // A folder can pass the existence test, so it is excluded separately.
    if (!exists(path) || is_dir(path)) {
        vtx_dxf_file_name.clear();
        refuse_name(tr("@FILE_NOT_FOUND_MSG"), g_name);
        return;
    }
    vtx_dxf_file_name = path;
    leave();
}

// The common end of typing, picking and the drive keys: all three leave their choice in g_name. A
// directory is opened in the list and the mode goes on; a file goes to the action of the mode.
void accept_key(int) {
    mb_clear_pending_key();
    if (vtx_file_mode == 0) return;
    std::string full, message;
    bool directory = false;
    if (vtx_fm_check_name_text(g_dir, g_name, vtx_file_mode, &full, &directory, &message) != 0) {
        refuse_name(message.c_str(), g_name);
        return;
    }
    if (directory || g_force_directory) {
        g_force_directory = false;
        g_dir = full;
        // g_dir must end in a backslash, because names are simply appended to it.
        if (g_dir.empty() || g_dir.back() != '\\') g_dir += '\\';
        scan();
        if (vtx_error_text[0]) show_message(vtx_error_text, 1000);
        g_view.top = g_view.column = g_view.row = 0;
        // Save Part goes on with the name typed before; picking with the
        // new directory's first item.
        if (vtx_file_mode == 2)
            edit_name(name_of(vtx_program_path));
        else if (vtx_file_mode == 1)
            edit_name("");
        else
            set_mode(vtx_file_mode);
        return;
    }
    switch (vtx_file_mode) {
    case 1: new_part(full); break;
    case 2: save_as(full); break;
    case 3: delete_file(full); break;
    case 4: load_dxf(full); break;
    default: break;
    }
}

void escape_key(int) {
    mb_clear_pending_key();
    // Load Dxf is started from outside and has no main menu behind it, so Esc leaves as in mode 0.
    // The other modes return to the main menu.
    if (vtx_file_mode == 0 || vtx_file_mode == 4) {
        // Leaving Load Dxf without a choice leaves the import no name.
        if (vtx_file_mode == 4) vtx_dxf_file_name.clear();
        vtx_file_menu_key = VK_ESC;
        leave();
        return;
    }
    set_mode(0);
}

void new_key(int) {
    mb_clear_pending_key();
    set_mode(1);
}

void save_key(int) {
    mb_clear_pending_key();
    if (vtx_save_part() == 0) leave();
}

void save_as_key(int) {
    mb_clear_pending_key();
    set_mode(2);
}

void delete_key(int) {
    mb_clear_pending_key();
    set_mode(3);
}

void hard_drive_key(int) {
    mb_clear_pending_key();
    g_force_directory = true;
    std::snprintf(g_name, sizeof g_name, "%s", vtx_file_mode == 4 ? cad_path : vantorix_path);
    // The folder goes through accept_key as if it had been typed, so checking and scanning stay in
    // one place.
    mb_set_pending_key(VK_ENTER);
}

void floppy_key(int) {
    mb_clear_pending_key();
    // Tested here so that an empty drive gives its own message and leaves the name and the list as
    // they are.
    if (!is_dir("a:\\")) {
        show_message(tr("Unable to read floppy"), 2000);
        return;
    }
    g_force_directory = true;
    std::snprintf(g_name, sizeof g_name, "%s", "a:\\");
    mb_set_pending_key(VK_ENTER);
}

} // namespace

bool vtx_open_program_file(const char* path) {
    vm_init_setup_values();
    vtx_load_program_from(VTX_LIST_PROGRAM, 1 << 30, path);
    // The error text is what tells a failed load. In that case the recompute is left out and the
    // program list is not the one the caller had.
    if (vtx_error_text[0]) return false;
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    return true;
}

namespace {

void load_key(int) {
    mb_clear_pending_key();
    // The load screen rebuilds the file lists this menu shows.
    g_items.clear();
    // Nothing may be drawn from the old records until scan has run again, so the count and the
    // pending details go too.
    g_view.count = 0;
    g_details_pending = false;
    const std::string path = load_job_menu(g_dir, PROGRAM_PATTERN, false);
    // An empty path means no file was chosen; the directory is read again because the load screen
    // used the same lists.
    if (path.empty()) {
        scan();
        vtx_redraw_screen(2);
        fill();
        return;
    }
    const std::string x = lower(ext_of(path));
    if (x != ".vtx" && x != ".qav") {
        show_message(tr("Invalid file or directory"), 750);
        return;
    }
    // Asked only once a usable file type is known, so a wrong choice does not cost the operator
    // the question.
    if (!settle_unsaved_changes()) return;
    if (path.size() >= sizeof vtx_program_path) {
        show_message(tr("File name is too long"), 1000);
        return;
    }
    char msg[200];
    std::snprintf(msg, sizeof msg, tr("Loading %s"), path.c_str());
    show_message(msg, 0);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    const bool loaded = vtx_open_program_file(vtx_program_path);
    show_message("", -1);
    if (!loaded) {
        show_message(vtx_error_text, 1000);
        // The old program has already been replaced, so its path must not stay attached to
        // whatever the failed load left.
        vtx_program_path[0] = 0;
        return;
    }
    vtx_oled_reset_cursor();
    vtx_program_modified = 0;
    vtx_backup_delete();
    vtx_editor_rebuild = 1;
    vtx_save_job_settings();
    leave();
}

void bind_mode_keys() {
    g_keys_bound_for = vtx_file_mode;
    mb_remove_key(0, nullptr);
    vtx_add_catch_all_key();
    mb_add_standard_keys();
    mb_add_key(0, nullptr, type_key);
    for (int k : {VK_HOME, VK_UP, VK_PGUP, VK_LEFT, VK_RIGHT, VK_END, VK_DOWN, VK_PGDN})
        mb_add_key(k, nullptr, navigate);
    vtx_add_hot_keys();
    mb_add_key(VK_ESC, nullptr, escape_key);
    mb_add_key(VK_F9, tr("\\Details\\On/Off"), details_key);
    if (vtx_file_mode == 0) {
        mb_add_key(VK_F1, tr("New"), new_key);
        mb_add_key(VK_F2, tr("Load"), load_key);
        // Without a program in the list there is nothing to save, so both save keys are missing.
        if (!vtx_list_is_empty(VTX_LIST_PROGRAM)) {
            mb_add_key(VK_F3, tr("Save"), save_key);
            mb_add_key(VK_F4, tr("\\Save\\As"), save_as_key);
        }
        mb_add_key(VK_F5, tr("@DELETE_BUTTON"), delete_key);
    } else {
        mb_add_key(VK_ENTER, nullptr, accept_key);
        mb_add_key(VK_F10, tr("@ACCEPT_BUTTON"), accept_key);
        // New Part has no drive keys; a name typed with a drive or folder still works there.
        if (vtx_file_mode >= 2) {
            mb_add_key(VK_F1, tr("Floppy"), floppy_key);
            mb_add_key(VK_F2, tr("\\Hard\\Drive"), hard_drive_key);
        }
    }
    mb_draw_fkey_labels(MB_MODE_FULL);
}

// Checks a typed name when its edit ends, with the same function as accept_key, so a bad name is
// refused inside the cell.
void check_name(int32_t cell_id, int32_t row_id) {
    // Moving through the list or leaving ends the entry without a check.
    switch (mb_get_edit_end_key()) {
    case VK_HOME:
    case VK_UP:
    case VK_PGUP:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_END:
    case VK_DOWN:
    case VK_PGDN:
    case VK_ESC:
    case VK_F9:
        mb_clear_edit_request();
        return;
    default: break;
    }
    char text[NAME_SIZE];
    // The text is fetched from the cell being edited; g_name may not have it yet.
    mb_get_cell_string(cell_id, row_id, text);
    std::string full, message;
    bool directory = false;
    if (vtx_fm_check_name_text(g_dir, text, vtx_file_mode, &full, &directory, &message) == 0) {
        mb_clear_edit_request();
        return;
    }
    mb_refuse_cell_value(message.c_str());
}

void file_draw() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}

// Creates the menu for the present layout. Negative row ids are the frame around the list, 0 and
// up are its rows, and -8 holds the prompt and entry that fill hides and shows.
void build() {
    vtx_menu_push(VTX_MENU_FILE, 3);
    mb_create_menu(vtx_main_region(), 5, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(file_draw);
    mb_set_background_handler(background);
    // Adds a display cell that follows its buffer. The menu keeps the address, so what is passed
    // must outlive this function; that is why blank and dir_label are static.
    auto text = [](int id, int width, int just, char* var, int len) {
        mb_add_cell(id, width, just,
                    MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH);
        mb_bind_cell_string(var, len);
    };
    static char blank[2] = "";
    g_details = details_on();
    mb_add_row(-1);
    text(0, 620, 2, g_title, 60);
    mb_add_row(-3);
    static char dir_label[20];
    std::snprintf(dir_label, sizeof dir_label, "%s", tr("Directory:"));
    text(0, 80, 1, dir_label, 19);
    text(1, 540, 1, g_dir_text, 299);
    if (g_details) {
        static const char* const HEADINGS[4] = {"File", "Programmer", "Description",
                                                "Date Modified"};
        for (int i = 0; i < 4; ++i)
            std::snprintf(g_headings[i], sizeof g_headings[i], "%s", tr(HEADINGS[i]));
        mb_add_row(-5);
        text(0, 135, 1, g_headings[0], 20);
        text(1, 5, 1, blank, 1);
        text(2, 160, 1, g_headings[1], 20);
        text(3, 200, 1, g_headings[2], 20);
        text(4, 100, 1, g_headings[3], 20);
        mb_add_row(-6);
        text(0, 10, 1, blank, 1);
    }
    // Grid rows down to 5 pixels above the bottom, below the rows around.
    const int row_height = std::max<int>(MenuB_menu[active_MB_menu_id].row_height, 14);
    const int height = vtx_main_region().bottom - vtx_main_region().top;
    // Title, directory, spacer and prompt make 4 rows, headings and their spacer 2 more. With a
    // height of 470 and rows of 20 this gives 460 / 20 - 4 = 19 rows in the grid and 17 with
    // details.
    const int fixed_rows = 4 + (g_details ? 2 : 0);
    g_view.rows = std::clamp((height - 5 - 5) / row_height - fixed_rows, 1, MAX_GRID_ROWS);
    g_view.columns = g_details ? 1 : GRID_COLUMNS;
    for (int r = 0; r < g_view.rows; ++r) {
        mb_add_row(r);
        if (g_details) {
            item_cells& c = g_cells[r][0];
            text(0, 135, 1, c.name, 15);
            text(1, 5, 1, blank, 1);
            text(2, 160, 1, c.programmer, 20);
            text(3, 200, 1, c.description, 25);
            text(4, 100, 1, c.date, 11);
            continue;
        }
        for (int c = 0; c < GRID_COLUMNS; ++c) {
            text(2 * c, 135, 1, g_cells[r][c].name, 15);
            text(2 * c + 1, 20, 1, blank, 1);
        }
    }
    mb_add_row(-7);
    text(0, 10, 1, blank, 1);
    // The prompt as wide as its widest text, the entry cell the rest.
    mlgt_set_font("Helvetica");
    int prompt_width = 0;
    for (const char* prompt : {"Go to:", "@VTX_NEW_FILE_PROMPT", "File to load:", "Save part as:",
                               "File to delete:"})
        prompt_width = std::max(prompt_width, mlgt_text_width(tr(prompt)));
    prompt_width = std::min(prompt_width + 4, 400);
    mb_add_row(-8);
    text(VTX_CELL_LABEL, prompt_width, 1, g_prompt, 60);
    // Counts 9 pixels to a character: a prompt of 130 leaves 500, which is 55 characters, a cell
    // 496 wide and a text limit of 54. The cap of 400 on the prompt keeps at least 25 characters.
    const int characters = (630 - prompt_width) / 9;
    mb_add_cell(VTX_CELL_VALUE, characters * 9 + 1, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_string(g_name, characters - 1);
    mb_set_cell_check_handler(check_name);
    g_keys_bound_for = -1;
}

} // namespace

// Turns a typed name into a full path and says whether it is a directory. Returns 0 with full set,
// or -1 with a message in the operator's language. The given directory must start with a drive and
// end in a backslash, since text is joined to it unchecked. A file that does not exist is
// accepted; the actions look for it themselves.
int vtx_fm_check_name_text(const std::string& directory, const std::string& typed, int mode,
                           std::string* full, bool* is_directory, std::string* message) {
    *is_directory = false;
    std::string text = typed;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t lead = 0;
    while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead])))
        ++lead;
    text = osi_dos_path_str(text.substr(lead));
    // Remembered now, because a closing separator later tells a missing folder from a file name.
    const bool ends_in_separator = !text.empty() && (text.back() == '\\' || text.back() == '/');
    // A bare drive names its root, or the programs directory on its drive.
    if (text.size() == 2 && text[1] == ':') {
        // With programs in "C:\VTX\", typing "c:" leads there, while "d:" becomes "d:\".
        const std::string programs = vantorix_path;
        if (programs.size() >= 2 && std::tolower(static_cast<unsigned char>(programs[0])) ==
                                        std::tolower(static_cast<unsigned char>(text[0])))
            text = programs;
        else
            text += "\\";
    } else if (text.size() < 2 || text[1] != ':') {
        // In "C:\parts\", "\jobs" becomes "C:\jobs" and "jobs" becomes "C:\parts\jobs".
        if (!text.empty() && (text[0] == '\\' || text[0] == '/'))
            text = directory.substr(0, 2) + text;
        else
            text = directory + text;
    }
    for (char& c : text)
        if (c == '/') c = '\\';
    auto refuse = [&](const char* why) {
        *message = tr(why);
        return -1;
    };
    // Blanks at the ends are gone by now, so this refuses one inside the path, including one that
    // comes from the directory shown.
    if (text.find(' ') != std::string::npos) return refuse("Invalid file or directory");
    // Folders come first: a name that matches an existing folder opens it, even if a part of that
    // name with an extension exists.
    if (is_dir(text)) {
        *full = text;
        *is_directory = true;
        return 0;
    }
    if (ends_in_separator) {
        const std::string d = lower(text.substr(0, 3));
        return refuse(d == "a:\\" || d == "b:\\" ? "@FLOPPY_READ_ERROR"
                                                 : "Invalid drive or directory");
    }
    // A file is named in a plain directory: ".." may change directory, but it
    // never carries a part's name out of the folder shown.
    if (("\\" + text + "\\").find("\\..\\") != std::string::npos)
        return refuse("Invalid file or directory");
    const size_t bs = text.find_last_of('\\');
    std::string dir = text.substr(0, bs + 1);
    std::string name = text.substr(bs + 1);
    // A closing dot asks for no extension, so "plate." is handled like "plate".
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() >= 256) return refuse("File name is too long");
    if (!is_dir(dir)) return refuse("Invalid drive or directory");
    // A typed extension is kept as it is and the file is not looked for. One that is not known is
    // refused, so "plate.v2" is not completed to "plate.v2.vtx".
    std::string ext = ext_of(name);
    if (!ext.empty()) {
        const std::string x = lower(ext);
        if (x != ".vtx" && x != ".qav" && x != ".dxf") return refuse("Invalid file or directory");
        *full = dir + name;
        return 0;
    }
    // Without an extension an existing file decides: if there is just plate.qav, "plate" means
    // that file. If neither exists the first extension is used and the result is plate.vtx, or
    // plate.dxf for Load Dxf.
    const std::vector<std::string> tried =
        mode == 4 ? std::vector<std::string>{".dxf"} : std::vector<std::string>{".vtx", ".qav"};
    for (const std::string& x : tried)
        if (exists(dir + name + x)) {
            *full = dir + name + x;
            return 0;
        }
    *full = dir + name + tried.front();
    return 0;
}

// Mode -1 starts directly in Load Dxf, other values open the main menu. Results are left in
// globals: vtx_file_menu_key, vtx_dxf_file_name, vtx_editor_rebuild and the program list itself.
void vtx_file_menu(int mode) {
    vtx_file_menu_key = 0;
    g_leave = false;
    g_view = vtx_fm_view{};
    g_name[0] = 0;
    g_force_directory = false;
    g_entry_active = false;
    g_items.clear();
    vtx_file_mode = mode == -1 ? 4 : 0;
    // The shown directory is the one of the file at hand: the drawing's
    // for Load Dxf, the program's otherwise.
    const std::string at_hand = mode == -1 ? vtx_dxf_file_name : std::string(vtx_program_path);
    const size_t slash = at_hand.find_last_of("\\/");
    if (slash != std::string::npos)
        g_dir = at_hand.substr(0, slash + 1);
    else
        g_dir = mode == -1 ? cad_path : vantorix_path;
    const int active = active_MB_menu_id;
    bool first = true;
    // One pass per layout. Details On/Off ends mb_run_menu with g_rebuild set, and the next pass
    // keeps the mode, the name and the scanned items.
    do {
        g_rebuild = false;
        build();
        bind_mode_keys();
        vtx_select_main();
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        vtx_draw_title(2);
        if (g_items.empty()) {
            // Draws the empty frame before the directory is read, so the operator sees the menu
            // during a slow scan.
            fill();
            scan();
            g_view.top = g_view.column = g_view.row = 0;
        }
        g_view.cursor = picking();
        // The new layout may have another number of rows, so the page and cursor are fitted before
        // anything uses them.
        vtx_fm_fit_view(g_view);
        if (first) {
            set_mode(vtx_file_mode);
        } else if (vtx_file_mode == 1 || vtx_file_mode == 2) {
            // The name typed so far stays in the entry, still being edited.
            edit_name(g_name);
        } else {
            if (const dirlist_entry* e = cursor_item())
                std::snprintf(g_name, sizeof g_name, "%s", item_path(e).c_str());
            fill();
        }
        first = false;
        mb_select_menu(VTX_MENU_FILE);
        mb_run_menu();
        mb_select_menu(VTX_MENU_FILE);
        mb_destroy_menu();
        vtx_menu_pop(VTX_MENU_FILE);
    } while (g_rebuild);
    free_file_list(0);
    // The pointers go together with the records they point to.
    g_items.clear();
    // The program always starts with a Header and ends with End of Program.
    if (!vtx_list_is_empty(VTX_LIST_PROGRAM)) {
        if (vtx_op_lists[VTX_LIST_PROGRAM].next_operation->operation_type != VTX_HEADER) {
            if (vtx_operation* h = vtx_op_alloc(VTX_HEADER)) {
                vtx_op_insert_after(h, &vtx_op_lists[VTX_LIST_PROGRAM]);
                vm_op_init_params(h);
                vtx_editor_rebuild = 1;
            }
        }
        if (vtx_op_lists[VTX_LIST_PROGRAM].previous_operation->operation_type != VTX_END_PROGRAM) {
            if (vtx_operation* e = vtx_op_alloc(VTX_END_PROGRAM)) {
                vtx_op_insert_after(e, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
                vm_op_init_params(e);
                vtx_editor_rebuild = 1;
            }
        }
    }
    if (active >= 0) mb_select_menu(active);
    // The caller's menu has been selected again, so this ends the list menu and lets the editor
    // rebuild it. With no rebuild due a redraw is enough.
    if (vtx_editor_rebuild && active == VTX_MENU_LIST) mb_leave_menu();
    else vtx_redraw_screen(2);
}

// Writes the program list to vtx_program_path and returns 0 or the status of the failed save. In
// oneshot mode just a failure is shown, and the modified flag, backup and job settings are left as
// they are.
int vtx_save_part() {
    char msg[200];
    if (!oneshot_mode) {
        std::snprintf(msg, sizeof msg, tr("Saving %s"), vtx_program_path);
        show_message(msg, 0);
    }
    const int status = vtx_save_program(VTX_LIST_PROGRAM);
    if (!oneshot_mode) show_message("", -1);
    if (status != 0) {
        show_message(vtx_error_text, 1000);
        return status;
    }
    if (!oneshot_mode) {
        std::snprintf(msg, sizeof msg, tr("Current part saved to %s"), vtx_program_path);
        show_message(msg, 750);
        vtx_program_modified = 0;
        vtx_backup_delete();
        vtx_save_job_settings();
    }
    // After a save to a floppy the later saves go to the programs directory.
    const std::string d = lower(std::string(vtx_program_path).substr(0, 2));
    if (d == "a:" || d == "b:") {
        const std::string p = vtx_program_path;
        // "a:\plate.vtx" becomes "plate.vtx" in the programs directory. If the joined path were
        // too long, the floppy path stays.
        const std::string moved = std::string(vantorix_path) + p.substr(p.find_last_of('\\') + 1);
        if (moved.size() < sizeof vtx_program_path)
            std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", moved.c_str());
    }
    return 0;
}

// Reads a program's header through the normal loader, which means borrowing the global path and
// the scratch list. The path is restored, but the scratch list ends empty, so this must not run
// while new_part keeps the old program there. The buffers need room for 21 and 26 characters.
void vtx_file_details(const char* path, char* programmer, char* description) {
    std::strcpy(programmer, "--");
    std::strcpy(description, "--");
    if (!path || std::strlen(path) >= VTX_PATH_SIZE) return;
    const std::string x = lower(ext_of(path));
    if (x != ".vtx" && x != ".qav") return;
    char saved[VTX_PATH_SIZE];
    std::memcpy(saved, vtx_program_path, sizeof saved);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path);
    vtx_list_clear(VTX_LIST_SCRATCH);
    vtx_load_program(VTX_LIST_SCRATCH, 1);
    const vtx_operation* h = vtx_op_lists[VTX_LIST_SCRATCH].next_operation;
    // The sentinel test covers a file without operations, where the list head points to itself.
    if (!vtx_error_text[0] && !vtx_is_sentinel(h) && h->operation_type == VTX_HEADER) {
        char text[header_p::DESCRIPTION_SIZE + 1];
        auto not_blank = [](const char* s) {
            for (; *s; ++s)
                if (*s != ' ') return true;
            return false;
        };
        vp_text(h, header_p::PROGRAMMER, 20, text);
        text[20] = 0;
        // A field of blanks keeps its "--", so the caller does not take the file for unread.
        if (not_blank(text)) std::snprintf(programmer, 21, "%.20s", text);
        vp_text(h, header_p::DESCRIPTION, 25, text);
        text[25] = 0;
        if (not_blank(text)) std::snprintf(description, 26, "%.25s", text);
    }
    vtx_list_clear(VTX_LIST_SCRATCH);
    std::memcpy(vtx_program_path, saved, sizeof saved);
}

bool vtx_file_details_port(const char* path, char* programmer, char* description) {
    vtx_file_details(path, programmer, description);
    // False when both fields are still "--", which is the case for an unreadable file as well as
    // for an empty header.
    return std::strcmp(programmer, "--") != 0 || std::strcmp(description, "--") != 0;
}

// Fits page and cursor to a changed number of rows while keeping the picked item. It expects the
// column to be folded into top already, as details_key does.
void vtx_fm_fit_view(vtx_fm_view& v) {
    const int rows = std::max(1, v.rows);
    if (v.columns > 1) {
        // Grid pages start at a column: the picked item keeps its place.
        const int item = v.top + v.row;
        v.top = v.top / rows * rows;
        if (v.cursor) {
            // With 10 rows, top 23 and row 4 the item is 27; the page then starts at 20 and the
            // cursor stands on row 7.
            v.top = item / rows * rows;
            v.row = item - v.top;
        }
        v.column = 0;
        return;
    }
    v.column = 0;
    if (v.row >= rows) {
        // Scrolls by as much as the cursor lies too low: with 10 rows, row 14 becomes 9 and top
        // grows by 5.
        v.top += v.row - (rows - 1);
        v.row = rows - 1;
    }
}

// Applies one movement key to the view without drawing, so navigate can run many steps before a
// redraw. An empty list is left unchanged.
void vtx_fm_step(vtx_fm_view& v, int key) {
    const int n = v.count;
    const int R = std::max(1, v.rows);
    if (n <= 0) return;
    if (v.columns <= 1) {
        // One column of details: as the operation list, on the page start
        // and the cursor row; without a cursor the keys only scroll.
        const int shown = std::min(R, n);
        const int last_top = std::max(0, n - shown);
        int& row = v.row;
        int& top = v.top;
        switch (key) {
        case VK_HOME:
            // Takes two presses from the middle: first to the top row of the page, then to the
            // start of the list. End works the same way downwards.
            if (v.cursor && row > 0)
                row = 0;
            else
                top = 0;
            break;
        case VK_UP:
        case VK_LEFT:
            if (v.cursor && row > 0)
                --row;
            else
                top = std::max(0, top - 1);
            break;
        case VK_PGUP:
            if (top > 0 || !v.cursor)
                top = std::max(0, top - (shown - 1));
            else
                row = 0;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            if (v.cursor && row + 1 < shown)
                ++row;
            else if (top < last_top)
                ++top;
            break;
        case VK_END:
            if (v.cursor && row < shown - 1)
                row = shown - 1;
            else
                top = last_top;
            break;
        case VK_PGDN:
            if (top >= last_top && v.cursor)
                row = shown - 1;
            else
                top = std::min(top + std::max(1, shown - 1), last_top);
            // Stops at the last full page: 25 items and 10 rows give 0, 9 and 15. One more press
            // takes the cursor to the last row.
            break;
        default: break;
        }
        return;
    }

    // The grid: items run down the columns, pages start at a column.
    const int C = v.columns;
    const int page = R * C;
    const int visible = std::min(page, n);
    // Columns in use on a full view. With 10 rows, 4 columns and 57 items: visible is 40, w is 4,
    // the items fill 6 columns and the last page starts at (6 - 4) * 10 = 20.
    const int w = (visible + R - 1) / R;
    const int last_page = std::max(0, ((n + R - 1) / R - w) * R);
    auto holds = [&](int column, int row) { return v.top + column * R + row < n; };
    // Columns holding items on the shown page, and the row of the last one.
    auto page_end = [&](int* k, int* s) {
        // For 57 items and top 20, 37 items are on the page: 4 columns, the last of them ending in
        // row 6.
        const int p = std::min(n - v.top, page);
        if (p >= page) {
            *k = w;
            *s = R - 1;
        } else {
            *k = (p + R - 1) / R;
            *s = (p - 1) % R;
        }
    };
    // A cursor in the column keeps to the items there.
    auto limit_row = [&](int column) {
        if (!v.cursor || v.column != column) return;
        // On that page column 3 starts at item 50 and the last item is 56, so a cursor on row 9 is
        // drawn back to row 6.
        const int last = n - 1 - (v.top + column * R);
        if (v.row > last) v.row = std::max(0, last);
    };
    auto left = [&] {
        if (!v.cursor || v.column == 0)
            v.top = std::max(0, v.top - R);
        else
            --v.column;
    };
    auto right = [&] {
        if (!v.cursor || v.column == C - 1) {
            // Scrolls by a single column, and only if an item lies beyond the page. The new last
            // column may be short, hence the limit on the row.
            if (v.top + page < n) {
                v.top += R;
                limit_row(C - 1);
            }
        } else if (holds(v.column + 1, v.row)) {
            ++v.column;
        }
    };
    int k = 0, s = 0;
    switch (key) {
    case VK_HOME:
        if (!v.cursor || (v.column == 0 && v.row == 0))
            v.top = 0;
        else
            v.column = v.row = 0;
        break;
    case VK_UP:
        if (!v.cursor) {
            left();
        } else if (v.top == 0 && v.column == 0 && v.row == 0) {
        } else if (v.row > 0) {
            --v.row;
        } else {
            // From the top of a column the cursor goes to the bottom of the one before; left
            // either moves the cursor or scrolls. The empty branch above keeps the first item from
            // jumping down here.
            v.row = R - 1;
            left();
        }
        break;
    case VK_LEFT: left(); break;
    case VK_PGUP:
        if (v.top > 0 || !v.cursor)
            v.top = std::max(0, v.top - visible);
        else
            v.column = v.row = 0;
        break;
    case VK_DOWN:
        if (!v.cursor) {
            right();
            break;
        }
        page_end(&k, &s);
        // On a page that is not full the cursor stops at the last item of the last column.
        if (v.column == k - 1 && std::min(n - v.top, page) < page) {
            if (v.row < s) ++v.row;
        } else if (v.row < R - 1) {
            ++v.row;
        } else {
            // Set before right is called, because right tests the target with the current row: the
            // next column may have an item in row 0 but none in the bottom row.
            v.row = 0;
            right();
        }
        break;
    case VK_RIGHT: right(); break;
    case VK_END:
        page_end(&k, &s);
        // The first press goes to the last item on the page, the next to the last page. With 57
        // items the second one ends on item 56, as limit_row shortens row 9 to 6.
        if (!v.cursor || (v.column == k - 1 && v.row == s)) {
            if (v.top < last_page) {
                v.top = last_page;
                limit_row(w - 1);
            }
        } else {
            v.column = k - 1;
            v.row = s;
        }
        break;
    case VK_PGDN:
        if (v.top != last_page || !v.cursor) {
            // Goes a whole page on unless that would pass the last page: 100 items in 10 rows and
            // 4 columns give 0, 40 and 60. Only the last column can be short there, so just that
            // one is limited.
            v.top = v.top + visible > n - visible ? last_page : v.top + visible;
            limit_row(w - 1);
        } else {
            v.column = w - 1;
            // First item of the last column. A full column puts the cursor on the bottom row, a
            // short one on its last item.
            const int first = v.top + (w - 1) * R;
            v.row = first + R <= n ? R - 1 : n - 1 - first;
        }
        break;
    default: break;
    }
}

std::string vtx_fm_item_text(const dirlist_entry* e, const std::string& shown_directory) {
    const std::string name = e->name;
    if (name == "..") {
        // The parent by its name when it has one.
        std::string d = shown_directory;
        if (!d.empty() && d.back() == '\\') d.pop_back();
        const size_t bs = d.find_last_of('\\');
        if (bs != std::string::npos) {
            const std::string parent = d.substr(0, bs);
            const size_t pbs = parent.find_last_of('\\');
            // In "C:\parts\jobs\" the text is "[^parts]". In "C:\parts\" the parent is the root,
            // which has no name, and the text is "[..]".
            if (pbs != std::string::npos && pbs + 1 < parent.size())
                return "[^" + parent.substr(pbs + 1) + "]";
        }
        return "[..]";
    }
    if (e->attributes & FA_DIRECTORY) return "[" + name + "]";
    // A file's name as far as the list's name cell holds it.
    const size_t dot = name.find_last_of('.');
    const std::string base = name.substr(0, dot == std::string::npos ? name.size() : dot);
    if (base.size() <= ITEM_NAME_MAX) return " " + base;
    // "longpartnumber12" becomes " longpartnum~01", 15 characters with the blank in front, which
    // just fills the cell.
    return " " + base.substr(0, ITEM_NAME_MAX - ITEM_NAME_NUMBER) + "~01";
}

std::vector<std::string> vtx_fm_item_texts(const std::vector<dirlist_entry*>& entries,
                                           const std::string& shown_directory) {
    std::vector<std::string> texts;
    // The texts made so far are passed along with the new one, so names cut to the same beginning
    // can be told apart. The order of the entries is kept.
    for (const dirlist_entry* e : entries)
        fb_add_display_name(texts, vtx_fm_item_text(e, shown_directory));
    return texts;
}

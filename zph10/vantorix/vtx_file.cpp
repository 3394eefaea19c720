/*
 * Runs the file menu, where the operator browses a directory and creates, loads, saves or deletes
 * programs. vtx_file_menu builds the menu, scans the directory into a list and hands control to
 * the menu engine; the key handlers then work on shared state: the directory, the typed name, the
 * list and the mode. fill copies that state into the text buffers bound to the cells, so it has to
 * follow a change of it. Typed names go through vtx_fm_check_name_text, which turns them into a
 * full path before a handler acts. A handler that is finished leaves the menu, and vtx_file_menu
 * then makes sure that a loaded program has its first and last operation.
 */
#include "zph10/vantorix/vtx_file.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zph10/base/os_file.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/vantorix.h"
#include "zph10/vantorix/vm_current.h"
#include "zph10/vantorix/vm_recompute.h"
#include "zph10/vantorix/vtx_fio.h"
#include "zph10/vantorix/vtx_obld.h"
#include "zph10/vantorix/vtx_oled.h"
#include "zph10/vantorix/vtx_parms.h"
#include "zph10/vantorix/vtx_scrn.h"

// 0 browses, 1 is New Part, 2 Save As, 3 Delete and 4 the DXF choice. The value indexes the title
// and prompt tables in fill, so it must stay within 0 to 4.
int vtx_file_mode = 0;
// VK_ESC after the menu tells vantorix_main that the operator gave up; vtx_file_menu sets it back
// to 0 on entry.
int vtx_file_menu_key = 0;

namespace {

constexpr int COLUMNS = 4;
constexpr int GRID_ROWS = 14;
constexpr int NAME_SIZE = 1024;

// The separator at the end matters: names are resolved by plain joining of directory and text.
std::string g_dir; // drive-letter form, trailing backslash
char g_dir_text[304];
char g_name[NAME_SIZE];
char g_title[64];
char g_prompt[64];
char g_grid[GRID_ROWS][COLUMNS][20];
// Names in display order; a directory stands in square brackets, and fill recognises it by the
// first character.
std::vector<std::string> g_items;
// Index of the first item on the screen, not a page number. It moves in steps of a column or more.
int g_page = 0;
bool g_rebuild = false;
// Set by the Hard Drive key so that the next accept changes directory even if the path was not
// recognised as one.
bool g_force_directory = false;
bool g_leave = false;

const char* tr(const char* text) {
    return vtx_tr(text);
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the extension with its dot and in its own case, so callers lower it before comparing. A
// dot in a directory name does not count: C:\A.B\PART gives an empty text.
std::string ext_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

// C:\A.B\PART.VTX gives PART: the directory goes first, then what follows the last dot.
std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = n.find_last_of('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}

bool exists(const std::string& dos) {
    return osi_access(dos.c_str(), 0) == 0;
}

bool is_dir(const std::string& dos) {
    return osi_directory_exists(osi_native_path_str(dos));
}

// Rebuilds the list for the current directory and mode. It leaves g_page alone, so a caller that
// can end up with a shorter list has to correct that itself.
void scan() {
    g_items.clear();
    std::error_code ec;
    const std::string native = osi_native_path_str(g_dir);
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& e : std::filesystem::directory_iterator(native, ec)) {
        const std::string n = e.path().filename().string();
        if (e.is_directory(ec)) {
            g_items.push_back("[" + n + "]");
            continue;
        }
        const std::string x = lower(ext_of(n));
        const bool wanted = vtx_file_mode == 4 ? x == ".dxf" : (x == ".vtx" || x == ".qav");
        if (wanted) g_items.push_back(n);
    }
    // Sorted by character code: '[' lies between the capitals and the small letters, so
    // directories come after names that begin with a capital and before those that begin with a
    // small letter.
    std::sort(g_items.begin(), g_items.end());
}

// Copies directory, list, title and prompt into the bound buffers and repaints the menu. The menu
// that was active is selected again at the end.
void fill() {
    std::snprintf(g_dir_text, sizeof g_dir_text, "%s", g_dir.c_str());
    for (int r = 0; r < GRID_ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            // The list runs down the columns first. With g_page 14, column 2 and row 3 show item
            // 14 + 28 + 3 = 45.
            const size_t i = static_cast<size_t>(g_page + c * GRID_ROWS + r);
            std::string text;
            // Files show without extension, directories keep their brackets. The cut to 15
            // characters agrees with the length given when the cells are bound.
            if (i < g_items.size()) text = g_items[i][0] == '[' ? g_items[i] : name_of(g_items[i]);
            std::snprintf(g_grid[r][c], sizeof g_grid[r][c], "%.15s", text.c_str());
        }
    static const char* const titles[5] = {"Vantorix File Menu", "New Part", "Save Part",
                                          "Delete File", "Load Dxf"};
    static const char* const prompts[5] = {"Go to:", "@VTX_NEW_FILE_PROMPT", "Save part as:",
                                           "File to delete:", "File to load:"};
    std::snprintf(g_title, sizeof g_title, "%s", tr(titles[vtx_file_mode]));
    std::snprintf(g_prompt, sizeof g_prompt, "%s", tr(prompts[vtx_file_mode]));
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_FILE);
    // Browsing takes no name, so the prompt and the input field are hidden; the other modes bring
    // them back.
    if (vtx_file_mode == 0) {
        mb_set_cell_attribs(VTX_CELL_LABEL, -8, MB_ATTR_HIDDEN);
        mb_set_cell_attribs(VTX_CELL_VALUE, -8, MB_ATTR_HIDDEN);
    } else {
        mb_clear_cell_attribs(VTX_CELL_LABEL, -8, MB_ATTR_HIDDEN);
        mb_clear_cell_attribs(VTX_CELL_VALUE, -8, MB_ATTR_HIDDEN);
    }
    // The buffers changed behind the cells' backs, so the cells are reloaded before they are
    // drawn.
    mb_reload_write_through();
    mb_draw_menu(MB_MODE_FULL, 0);
    if (active >= 0) mb_select_menu(active);
}

void bind_mode_keys();

void set_mode(int mode) {
    // The mode comes first because both the key binding and fill read it.
    vtx_file_mode = mode;
    if (mode == 1) g_name[0] = 0;
    // Save As offers the current program's name without directory and extension; accepting it puts
    // it into the directory shown.
    if (mode == 2) std::snprintf(g_name, sizeof g_name, "%s", name_of(vtx_program_path).c_str());
    bind_mode_keys();
    fill();
    if (mode != 0) {
        // The modes that take a name start with the cursor in its field and the edit open.
        mb_set_current_cell(VTX_CELL_VALUE, -8);
        mb_set_edit_request(VK_NOOP);
    }
}

// Scrolls by a column of 14 for the arrows and by a screen of 56 for the page keys; the start
// stays a multiple of 14, so columns keep their content while scrolling.
void navigate(int key) {
    mb_clear_pending_key();
    const int n = static_cast<int>(g_items.size());
    const int page = GRID_ROWS * COLUMNS;
    if (key == VK_HOME || key == VK_PGUP) g_page = std::max(0, g_page - (key == VK_HOME ? g_page : page));
    if (key == VK_LEFT || key == VK_UP) g_page = std::max(0, g_page - GRID_ROWS);
    if ((key == VK_RIGHT || key == VK_DOWN) && g_page + page < n) g_page += GRID_ROWS;
    // The last start is the first multiple of 14 that brings the end of the list into view. With
    // 100 items, (100 - 56 + 13) / 14 = 4 gives 56; Page Down from 14 would reach 70 and is held
    // at 56.
    if ((key == VK_PGDN || key == VK_END) && g_page + page < n)
        g_page = key == VK_END ? ((n - page + GRID_ROWS - 1) / GRID_ROWS) * GRID_ROWS
                               : std::min(g_page + page, ((n - page + GRID_ROWS - 1) / GRID_ROWS) * GRID_ROWS);
    fill();
}

void leave() {
    g_leave = true;
    mb_leave_menu();
}

// New Part: the program list replaced by an empty program of that name.
void new_part(const std::string& path) {
    // Declining keeps the menu open and returns to the name.
    if (exists(path) && dlg_box_yes_no(tr("File already exists. Overwrite?")) != 1) {
        mb_set_edit_request(VK_NOOP);
        return;
    }
    if (vtx_program_modified) {
        char q[200];
        std::snprintf(q, sizeof q, tr("Save changes to %s?"), vtx_program_path);
        const int a = dlg_box_yes_no(q);
        // Without an answer nothing has changed yet, and the menu stays as it is.
        if (a == -1) return;
        if (a == 1) {
            if (vtx_save_part() != 0) {
                leave();
                return;
            }
        } else {
            // The changes are given up, and the backup that holds them goes too.
            vtx_program_modified = 0;
            vtx_backup_delete();
        }
    }
    vm_init_setup_values();
    // The old program waits in the scratch list until the new one has been written, so both
    // failure paths below can bring it back.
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
    // The element before the list head is the last one, so inserting after it appends: first the
    // header, then the end.
    vtx_op_insert_after(header, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
    vm_op_init_params(header);
    vtx_op_insert_after(end, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
    vm_op_init_params(end);
    // The old path is kept for the case that the trial write below fails.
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
    // From here on there is no way back to the old program.
    vtx_list_clear(VTX_LIST_SCRATCH);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_oled_reset_cursor();
    vtx_editor_rebuild = 1;
    vtx_edit_header_first = 1;
    vtx_program_modified = 0;
    vtx_backup_delete();
    // After the path has changed, so that the job file records the new program.
    vtx_save_job_settings();
    leave();
}

void save_as(const std::string& path) {
    if (exists(path) && dlg_box_yes_no(tr("File already exists. Overwrite?")) != 1) {
        mb_set_edit_request(VK_NOOP);
        return;
    }
    char old_path[VTX_PATH_SIZE];
    std::memcpy(old_path, vtx_program_path, sizeof old_path);
    if (path.size() >= sizeof vtx_program_path) {
        show_message(tr("File name is too long"), 2000);
        return;
    }
    // vtx_save_part writes to the global path, so the new name has to be in place before the call
    // and is taken back if the save fails.
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    if (vtx_save_part() != 0) {
        std::memcpy(vtx_program_path, old_path, sizeof old_path);
        mb_set_edit_request(VK_NOOP);
        return;
    }
    // vtx_save_part can redirect the path after its own save of the settings, and in one-shot mode
    // does not save them; this call records the path as it now stands.
    vtx_save_job_settings();
    leave();
}

void delete_file(const std::string& path) {
    if (!exists(path)) {
        show_message(tr("@FILE_NOT_FOUND_MSG"), 1000);
        return;
    }
    if (dlg_box_yes_no(tr("Are you sure?")) != 1) return;
    char msg[300];
    std::snprintf(msg, sizeof msg, tr("Deleting %s"), path.c_str());
    show_message(msg, 0);
    osi_remove(path.c_str());
    show_message("", -1);
    // Success is judged by looking for the file again, not by the result of the removal.
    if (exists(path)) {
        show_message(tr("Could not delete file"), 1000);
        return;
    }
    std::snprintf(msg, sizeof msg, tr("File deleted - %s"), path.c_str());
    show_message(msg, 750);
    scan();
    // Removing the last item of a column can leave the start behind the end of the list, which
    // would show an empty grid.
    if (g_page >= static_cast<int>(g_items.size())) g_page = 0;
    fill();
}

// Enter and F10 in the modes that take a name. A directory is opened and the name asked again; a
// file name goes to the mode's action.
void accept_key(int) {
    mb_clear_pending_key();
    if (vtx_file_mode == 0) return;
    std::string full, message;
    bool directory = false;
    if (vtx_fm_check_name_text(g_dir, g_name, vtx_file_mode, &full, &directory, &message) != 0) {
        show_message(message, 2000);
        mb_set_edit_request(VK_NOOP);
        return;
    }
    if (directory || g_force_directory) {
        g_force_directory = false;
        g_dir = full;
        // Keeps the trailing separator that later joins of directory and name depend on.
        if (g_dir.empty() || g_dir.back() != '\\') g_dir += '\\';
        g_page = 0;
        scan();
        if (vtx_file_mode == 2)
            std::snprintf(g_name, sizeof g_name, "%s", name_of(vtx_program_path).c_str());
        else
            g_name[0] = 0;
        fill();
        mb_set_edit_request(VK_NOOP);
        return;
    }
    switch (vtx_file_mode) {
    case 1: new_part(full); break;
    case 2: save_as(full); break;
    case 3: delete_file(full); break;
    default: break;
    }
}

// Esc ends the menu from browsing and from the DXF choice; in the other modes it steps back to
// browsing.
void escape_key(int) {
    mb_clear_pending_key();
    if (vtx_file_mode == 0 || vtx_file_mode == 4) {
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
    // A failed save keeps the menu open; vtx_save_part has already shown the error.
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

// Enters the standard directory as if it had been typed and posts an Enter, so accept_key does the
// change of directory.
void hard_drive_key(int) {
    mb_clear_pending_key();
    g_force_directory = true;
    std::snprintf(g_name, sizeof g_name, "%s", vtx_file_mode == 4 ? cad_path : vantorix_path);
    mb_set_pending_key(VK_ENTER);
}

void load_key(int) {
    mb_clear_pending_key();
    const std::string path =
        load_job_menu(g_dir, "*.qav;*.vtx;*.QAV;*.VTX", false);
    // No file was chosen: the list is read again and the screen under the chooser repainted.
    if (path.empty()) {
        scan();
        vtx_redraw_screen(2);
        fill();
        return;
    }
    // The extension is tested again, whatever the chooser's filter let through.
    const std::string x = lower(ext_of(path));
    if (x != ".vtx" && x != ".qav") {
        show_message(tr("Invalid file or directory"), 750);
        return;
    }
    // The modified program is dealt with before the load replaces it. No answer cancels the load,
    // and a failed save leaves the menu with the program still in memory.
    if (vtx_program_modified) {
        char q[200];
        std::snprintf(q, sizeof q, tr("Save changes to %s?"), vtx_program_path);
        const int a = dlg_box_yes_no(q);
        if (a == -1) return;
        if (a == 1) {
            if (vtx_save_part() != 0) {
                leave();
                return;
            }
        } else {
            vtx_program_modified = 0;
            vtx_backup_delete();
        }
    }
    // Checked before the path is overwritten, so a name that is too long leaves the current
    // program in place.
    if (path.size() >= sizeof vtx_program_path) {
        show_message(tr("File name is too long"), 1000);
        return;
    }
    char msg[200];
    std::snprintf(msg, sizeof msg, tr("Loading %s"), path.c_str());
    show_message(msg, 0);
    vm_init_setup_values();
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path.c_str());
    vtx_load_program(VTX_LIST_PROGRAM, 1 << 30);
    show_message("", -1);
    if (vtx_error_text[0]) {
        show_message(vtx_error_text, 1000);
        // The loader has already worked on the program list, so the old path no longer fits; an
        // empty one makes vantorix_main ask again.
        vtx_program_path[0] = 0;
        return;
    }
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vtx_oled_reset_cursor();
    vtx_program_modified = 0;
    vtx_backup_delete();
    vtx_editor_rebuild = 1;
    vtx_save_job_settings();
    leave();
}

// Sets up the keys for the current mode from scratch, since the function keys differ between
// modes: F2 is Load while browsing and Hard Drive in modes 2 to 4.
void bind_mode_keys() {
    mb_remove_key(0, nullptr);
    vtx_add_catch_all_key();
    mb_add_standard_keys();
    for (int k : {VK_HOME, VK_UP, VK_PGUP, VK_LEFT, VK_RIGHT, VK_END, VK_DOWN, VK_PGDN})
        mb_add_key(k, nullptr, navigate);
    vtx_add_hot_keys();
    mb_add_key(VK_ESC, nullptr, escape_key);
    if (vtx_file_mode == 0) {
        mb_add_key(VK_F1, tr("New"), new_key);
        mb_add_key(VK_F2, tr("Load"), load_key);
        // Save and Save As are offered only with a program in the list.
        if (!vtx_list_is_empty(VTX_LIST_PROGRAM)) {
            mb_add_key(VK_F3, tr("Save"), save_key);
            mb_add_key(VK_F4, tr("\\Save\\As"), save_as_key);
        }
        mb_add_key(VK_F5, tr("@DELETE_BUTTON"), delete_key);
    } else {
        mb_add_key(VK_ENTER, nullptr, accept_key);
        mb_add_key(VK_F10, tr("@ACCEPT_BUTTON"), accept_key);
        if (vtx_file_mode >= 2) mb_add_key(VK_F2, tr("\\Hard\\Drive"), hard_drive_key);
    }
    mb_draw_fkey_labels(MB_MODE_FULL);
}

// Tests the name as it is edited and shows why it is refused. The resolved path is dropped here;
// accept_key resolves the name again.
void check_name(int32_t cell_id, int32_t row_id) {
    char text[NAME_SIZE];
    mb_get_cell_string(cell_id, row_id, text);
    std::string full, message;
    bool directory = false;
    if (vtx_fm_check_name_text(g_dir, text, vtx_file_mode, &full, &directory, &message) == 0) {
        mb_clear_edit_request();
        return;
    }
    show_message(message, 2000);
}

void file_draw() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}

// Lays out the menu: title, directory, the grid of names, a spacer and the name field. The cells
// are bound to buffers that fill rewrites later, so those buffers must outlive this function,
// hence the statics. The widths of a row add up to 620, for the grid 4 * (135 + 20).
void build() {
    vtx_menu_push(VTX_MENU_FILE, 3);
    mb_create_menu(vtx_main_region(), 5, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_draw_handler(file_draw);
    auto text = [](int id, int width, int just, char* var, int len) {
        mb_add_cell(id, width, just,
                    MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH);
        mb_bind_cell_string(var, len);
    };
    mb_add_row(-1);
    text(0, 620, 2, g_title, 60);
    mb_add_row(-3);
    static char dir_label[20];
    std::snprintf(dir_label, sizeof dir_label, "%s", tr("Directory:"));
    text(0, 80, 1, dir_label, 19);
    text(1, 540, 1, g_dir_text, 299);
    for (int r = 0; r < GRID_ROWS; ++r) {
        mb_add_row(r);
        for (int c = 0; c < COLUMNS; ++c) {
            // Names take the even cell ids and the gaps the odd ones: column 3 uses cells 6 and 7.
            text(2 * c, 135, 1, g_grid[r][c], 15);
            static char blank[2] = "";
            text(2 * c + 1, 20, 1, blank, 1);
        }
    }
    mb_add_row(-7);
    static char empty[2] = "";
    text(0, 10, 1, empty, 1);
    mb_add_row(-8);
    text(VTX_CELL_LABEL, 140, 1, g_prompt, 60);
    mb_add_cell(VTX_CELL_VALUE, 480, 1, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_string(g_name, 53);
    mb_set_cell_check_handler(check_name);
}

} // namespace

// Resolves a typed name against the directory. Returns 0 with the full path and whether it is a
// directory, or -1 with the translated message; full is not set on a refusal. Nothing is created,
// and the file itself need not exist.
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
    // Noted before the text is rewritten: a name that ends in a separator can mean just a
    // directory, so it is refused below if none is found.
    const bool ends_in_separator = !text.empty() && (text.back() == '\\' || text.back() == '/');
    // A bare drive names its root, or the programs directory on its drive.
    if (text.size() == 2 && text[1] == ':') {
        const std::string programs = vantorix_path;
        if (programs.size() >= 2 && std::tolower(static_cast<unsigned char>(programs[0])) ==
                                        std::tolower(static_cast<unsigned char>(text[0])))
            text = programs;
        else
            text += "\\";
    } else if (text.size() < 2 || text[1] != ':') {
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
    if (text.find(' ') != std::string::npos) return refuse("Invalid file or directory");
    // Comes before the extension is looked at, so an existing directory with a name like a file's
    // is opened as a directory.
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
    const size_t bs = text.find_last_of('\\');
    std::string dir = text.substr(0, bs + 1);
    std::string name = text.substr(bs + 1);
    // PART. is read as PART and gets its extension below.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() >= 256) return refuse("File name is too long");
    if (!is_dir(dir)) return refuse("Invalid drive or directory");
    std::string ext = ext_of(name);
    // A typed extension is kept as it is, in its own case, if it is one of the three known ones;
    // the mode is not considered here.
    if (!ext.empty()) {
        const std::string x = lower(ext);
        if (x != ".vtx" && x != ".qav" && x != ".dxf") return refuse("Invalid file or directory");
        *full = dir + name;
        return 0;
    }
    const std::vector<std::string> tried =
        mode == 4 ? std::vector<std::string>{".dxf"} : std::vector<std::string>{".vtx", ".qav"};
    // The first existing file decides: PART finds PART.qav if there is no PART.vtx. If neither
    // exists, the name gets the first extension of the list, .vtx or, in mode 4, .dxf.
    for (const std::string& x : tried)
        if (exists(dir + name + x)) {
            *full = dir + name + x;
            return 0;
        }
    *full = dir + name + tried.front();
    return 0;
}

// Runs the menu until a handler leaves it; mode -1 starts with the DXF choice, other values with
// browsing. The outcome is in vtx_program_path, the program list and vtx_file_menu_key.
void vtx_file_menu(int mode) {
    vtx_file_menu_key = 0;
    g_leave = false;
    g_page = 0;
    g_name[0] = 0;
    g_force_directory = false;
    vtx_file_mode = mode == -1 ? 4 : 0;
    if (vtx_program_path[0]) {
        std::string p = vtx_program_path;
        // Starts in the current program's directory, with its separator kept.
        g_dir = p.substr(0, p.find_last_of("\\/") + 1);
    } else {
        g_dir = mode == -1 ? cad_path : vantorix_path;
    }
    const int active = active_MB_menu_id;
    do {
        g_rebuild = false;
        build();
        scan();
        bind_mode_keys();
        vtx_select_main();
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        vtx_draw_title(2);
        fill();
        mb_select_menu(VTX_MENU_FILE);
        mb_run_menu();
        // Selected again before it is destroyed, in case another menu became active during the
        // run.
        mb_select_menu(VTX_MENU_FILE);
        mb_destroy_menu();
        vtx_menu_pop(VTX_MENU_FILE);
    } while (g_rebuild);
    g_items.clear();
    // The program always starts with a Header and ends with End of Program.
    if (!vtx_list_is_empty(VTX_LIST_PROGRAM)) {
        if (vtx_op_lists[VTX_LIST_PROGRAM].next_operation->operation_type != VTX_HEADER) {
            if (vtx_operation* h = vtx_op_alloc(VTX_HEADER)) {
                // Inserting after the list head puts the header in front. If the allocation fails,
                // the program stays without it.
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
    // Called from the list editor with a changed program, the editor's own menu is left so that it
    // can be rebuilt; otherwise a redraw is enough.
    if (vtx_editor_rebuild && active == VTX_MENU_LIST) mb_leave_menu();
    else vtx_redraw_screen(2);
}

// Writes the program list to vtx_program_path and returns 0 or the failing status, with the error
// already shown. In one-shot mode a successful save shows no messages and leaves the modified
// flag, the backup and the job settings as they are.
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
        // Only after a successful write: until then the backup may hold the sole copy of the
        // changes.
        vtx_program_modified = 0;
        vtx_backup_delete();
        vtx_save_job_settings();
    }
    // After a save to a floppy the later saves go to the programs directory.
    const std::string d = lower(std::string(vtx_program_path).substr(0, 2));
    if (d == "a:" || d == "b:") {
        const std::string p = vtx_program_path;
        // The file name is appended directly, so vantorix_path has to end in a separator:
        // A:\PART.vtx becomes that path followed by PART.vtx. A result that does not fit leaves
        // the path as it was.
        const std::string moved = std::string(vantorix_path) + p.substr(p.find_last_of('\\') + 1);
        if (moved.size() < sizeof vtx_program_path)
            std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", moved.c_str());
    }
    return 0;
}

// Reads programmer and description from a program's header. The caller's buffers need at least 21
// and 26 bytes; a text that is missing or blank stays "--".
void vtx_file_details(const char* path, char* programmer, char* description) {
    std::strcpy(programmer, "--");
    std::strcpy(description, "--");
    if (!path || std::strlen(path) >= VTX_PATH_SIZE) return;
    const std::string x = lower(ext_of(path));
    if (x != ".vtx" && x != ".qav") return;
    // The loader reads from the global path, so it is borrowed for the call and put back at the
    // end. The scratch list is overwritten and left empty, so it must not hold a parked program at
    // this time.
    char saved[VTX_PATH_SIZE];
    std::memcpy(saved, vtx_program_path, sizeof saved);
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path);
    vtx_list_clear(VTX_LIST_SCRATCH);
    vtx_load_program(VTX_LIST_SCRATCH, 1);
    const vtx_operation* h = vtx_op_lists[VTX_LIST_SCRATCH].next_operation;
    // A load error, an empty list or a first operation that is not a header leaves both texts at
    // "--".
    if (!vtx_error_text[0] && !vtx_is_sentinel(h) && h->operation_type == VTX_HEADER) {
        char text[header_p::DESCRIPTION_SIZE + 1];
        auto not_blank = [](const char* s) {
            for (; *s; ++s)
                if (*s != ' ') return true;
            return false;
        };
        vp_text(h, header_p::PROGRAMMER, 20, text);
        text[20] = 0;
        if (not_blank(text)) std::snprintf(programmer, 21, "%.20s", text);
        vp_text(h, header_p::DESCRIPTION, 25, text);
        text[25] = 0;
        if (not_blank(text)) std::snprintf(description, 26, "%.25s", text);
    }
    vtx_list_clear(VTX_LIST_SCRATCH);
    std::memcpy(vtx_program_path, saved, sizeof saved);
}

// True if at least one of the two texts was found.
bool vtx_file_details_port(const char* path, char* programmer, char* description) {
    vtx_file_details(path, programmer, description);
    return std::strcmp(programmer, "--") != 0 || std::strcmp(description, "--") != 0;
}

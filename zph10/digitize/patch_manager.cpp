/*
 * Runs the menu in which the operator lists patch files with a colour and a layer, keeps the list
 * in a .pm file, and exports, views or converts patches. The menu cells are bound to the row
 * arrays, which mirror patch_table: sync_row copies the table to a row, and rows_to_table takes
 * colours and layers back before a save or a merge. The key handlers share pm_path, the cursor,
 * the window position and the modified flag, and they end by redrawing the list through
 * show_window where it changed.
 */
#include "zph10/digitize/patch_manager.h"

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/digitize/dig_files.h"
#include "zph10/digitize/digitize_ui.h"
#include "zph10/digitize/inverse_time.h"
#include "zph10/digitize/patch_merge.h"
#include "zph10/digitize/patch_table.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/fselect.h"
#include "zph10/files/load_flow.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr int PM_MENU_ID = 36;
constexpr int VISIBLE = 10;
// Rows 0 to 4 hold the title, the file line, the headings and the gaps, so table entry i stands on
// menu row 5 + i.
constexpr int FIRST_ROW = 5;

// Screen state.
char pm_path[61] = "";
// loaded tells pm_add to read a chosen .pm file instead of offering the file selection. modified
// makes New and Exit ask about saving.
bool loaded = false, modified = false;
// The layer offered to the next file added. It rises with each accepted entry and is not lowered
// by a delete, so a layer freed that way is not offered again until the list is cleared.
int next_layer = 1;
// Index into patch_table of the entry under the cursor, or -1 when there is none.
int current = -1;
int window_top = 0; // first table entry shown
// Twelve characters and the terminator, enough for an 8.3 file name.
char names[PATCH_MAX][13];
int16_t colours[PATCH_MAX], layers[PATCH_MAX];
char title[40], pm_label[20], empty_text[2], name_label[20], colour_label[10], layer_label[10];

// Refreshes one row's bound values from the table. A name that is just a line feed is shown as
// blank.
void sync_row(int i) {
    std::snprintf(names[i], sizeof names[i], "%.12s",
                  patch_table[i].name == "\n" ? "" : patch_table[i].name.c_str());
    colours[i] = patch_table[i].colour;
    layers[i] = patch_table[i].layer;
}

// Shows the entries of the window, hides the others.
void show_window() {
    // Scrolls no further than needed to bring the cursor into view: with the top at 0, moving to
    // entry 12 sets the top to 12 - 10 + 1 = 3, which shows entries 3 to 12.
    if (current >= 0) {
        if (current < window_top) window_top = current;
        if (current >= window_top + VISIBLE) window_top = current - VISIBLE + 1;
    }
    for (int i = 0; i < PATCH_MAX; ++i) {
        // This overwrites the row's values, so an edit must already be in the table by now;
        // check_colour and check_layer put it there.
        sync_row(i);
        const bool shown = i < patch_count && i >= window_top && i < window_top + VISIBLE;
        for (int c : {0, 1, 2, 3, 4}) {
            if (!mb_cell_exists(c, FIRST_ROW + i)) continue;
            if (shown)
                mb_clear_cell_attribs(c, FIRST_ROW + i, MB_ATTR_HIDDEN);
            else
                mb_set_cell_attribs(c, FIRST_ROW + i, MB_ATTR_HIDDEN);
        }
    }
    if (current >= 0) mb_set_current_cell(2, FIRST_ROW + current);
    mb_draw_menu(2, 0);
}

void table_to_rows() {
    for (int i = 0; i < PATCH_MAX; ++i)
        sync_row(i);
}

// Brings colours and layers back for the entries in use. Names are left out because their cells
// are for display and cannot be edited.
void rows_to_table() {
    for (int i = 0; i < patch_count; ++i) {
        patch_table[i].colour = colours[i];
        patch_table[i].layer = layers[i];
    }
}

// Common to adding by hand and to reading a file. On success the cursor goes to the new entry; on
// failure the operator is told whether the table is full or the name was refused, and false tells
// the caller to stop or skip.
bool add_patch(const std::string& name, int colour, int layer) {
    if (!patch_table_add(name, colour, layer)) {
        show_message(patch_count >= PATCH_MAX ? tr("The patch table is full (50 patches)")
                                              : tr("Invalid patch file name"),
                     2000);
        return false;
    }
    ++next_layer;
    current = patch_count - 1;
    return true;
}

// Empties the list and resets the cursor, layer count and window. pm_path and modified are left
// for the caller to set.
void clear_all() {
    patch_table_clear();
    current = -1;
    next_layer = 1;
    window_top = 0;
    table_to_rows();
}

void pm_save(int) {
    mb_clear_pending_key();
    rows_to_table();
    const int r = pm_write_file(pm_path);
    if (r == 1) {
        const char* lines[] = {tr("Nothing to save"), tr("Press any key to continue")};
        message_window_lines(lines, 2, 1);
        int key = 0;
        wait_for_key(&key);
        message_window_lines(nullptr, 0, 0);
    } else if (r != 0) {
        dig_show_file_error("Unable to write %s", pm_path);
    } else {
        // Cleared only after a successful write, so that a failed save still brings up the
        // question on leaving.
        modified = false;
        show_message(tr("File Saved"), 2000);
    }
}

// An answer other than yes goes on without saving. The callers do not learn the answer and carry
// on either way.
void ask_save() {
    if (!modified) return;
    const int key = show_message_wait_key(tr("@PROMPT_SAVE_CHANGES"));
    message_window_lines(nullptr, 0, 0);
    if (is_yes_key(key)) pm_save(0);
}

void redraw_all() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    oper_statwin_update(2);
    show_window();
}

void pm_new(int) {
    mb_clear_pending_key();
    // The question comes first because the list is thrown away further down. The emptying itself
    // waits until the new name has been accepted, so cancelling keeps the present list.
    ask_save();
    const char* prompt = tr("File name: ");
    char buffer[16] = "";
    const int end = MessageFormShow(message_form(), &prompt, 1, "!!!!!!!!!!!!", buffer);
    message_window_lines(nullptr, 0, 0);
    if (end == KEY_ESC) return;
    std::string name;
    // Just the base name is used: typing "ABC.TXT" gives ABC.pm in the digitizing directory.
    osi_fnsplit(buffer, nullptr, nullptr, &name, nullptr);
    if (name.empty()) return;
    std::string path = dig_directory() + name + ".pm";
    if (osi_access(path.c_str(), 0) == 0 && resolve_existing_file(path, true, nullptr) != 0)
        return;
    // pm_path holds 60 characters and the terminator. A longer path is refused, since a shortened
    // one would name another file.
    if (path.size() >= sizeof pm_path) {
        show_message(tr("Invalid patch file name"), 2000);
        return;
    }
    clear_all();
    std::snprintf(pm_path, sizeof pm_path, "%s", path.c_str());
    dig_set_current_job(path);
    modified = false;
    show_window();
}

void pm_add(int) {
    mb_clear_pending_key();
    if (loaded) {
        pm_read_file(dig_current_job());
    } else {
        fselect_run(dig_directory(), tr("File Selection Menu"), 1, 0);
        file_item_move(1, 0);
        while (!no_file_item()) {
            if (file_item_selected() && file_item_is_file()) {
                // Colour 14 is also what check_colour falls back to. add_patch raises next_layer,
                // so two files added to an empty list get layers 1 and 2.
                if (add_patch(file_item_name(), 14, next_layer)) modified = true;
                file_item_deselect();
            }
            if (file_item_move(0, 1) != 1) break;
        }
        free_file_list(0);
    }
    loaded = false;
    redraw_all();
}

void pm_load(int key) {
    mb_clear_pending_key();
    const std::string chosen = load_job_menu(dig_directory(), "*.pm", true);
    if (!chosen.empty() && chosen.size() < sizeof pm_path) {
        std::snprintf(pm_path, sizeof pm_path, "%s", chosen.c_str());
        loaded = true;
        // pm_read_file appends to the table, so the old entries have to go before pm_add reads the
        // chosen file.
        clear_all();
    }
    pm_add(key);
}

void pm_delete_patch(int) {
    mb_clear_pending_key();
    if (patch_count == 0) return;
    modified = true;
    patch_table_remove(current);
    // Deleting the last entry moves the cursor to the new last one, and deleting the sole entry
    // gives -1.
    if (current >= patch_count) current = patch_count - 1;
    // Keeps the window filled: with the top at 2 and 12 entries cut to 11, 2 + 10 exceeds 11 and
    // the top drops to 1.
    if (window_top > 0 && window_top + VISIBLE > patch_count) --window_top;
    show_window();
}

void pm_move_cursor(int key) {
    mb_clear_pending_key();
    if (patch_count == 0) return;
    int32_t cell = 2, row = 0;
    mb_get_current_cell(&cell, &row);
    if (key == KEY_LEFT || key == KEY_RIGHT) {
        // Colour in cell 2 and layer in cell 4 are the two editable cells, so left and right both
        // switch between them.
        mb_set_current_cell(cell == 2 ? 4 : 2, FIRST_ROW + current);
        mb_draw_menu(2, 0);
        return;
    }
    // The cursor stops at the first and last entries and does not wrap.
    if (key == KEY_DOWN && current + 1 < patch_count) ++current;
    if (key == KEY_UP && current > 0) --current;
    show_window();
    // show_window puts the cursor on the colour cell, so the layer cell is selected again if the
    // operator was there.
    mb_set_current_cell(cell == 4 ? 4 : 2, FIRST_ROW + current);
    mb_draw_menu(2, 0);
}

void pm_export_dxf(int) {
    mb_clear_pending_key();
    if (patch_count == 0 || !pm_path[0]) return;
    rows_to_table();
    // pm_path is shorter than any part's limit: the split always succeeds.
    std::string drive, dir, name, out;
    osi_fnsplit(pm_path, &drive, &dir, &name, nullptr);
    // The export goes beside the .pm file under its base name: PART.pm gives PART.dxf.
    osi_fnmerge(&out, drive.c_str(), dir.c_str(), name.c_str(), ".dxf");
    int status = 0;
    patch_merge(out.c_str(), MERGE_DXF, &status, 1);
    redraw_all();
}

void pm_view(int) {
    mb_clear_pending_key();
    if (patch_count == 0 || !pm_path[0]) return;
    rows_to_table();
    // The merged .out program is the current job only while it is made and graphed. The former job
    // is put back afterwards, also when the merge fails.
    const std::string saved = dig_current_job();
    std::string drive, dir, name, out;
    osi_fnsplit(pm_path, &drive, &dir, &name, nullptr);
    osi_fnmerge(&out, drive.c_str(), dir.c_str(), name.c_str(), ".out");
    dig_set_current_job(out);
    int status = 0;
    patch_merge(out.c_str(), MERGE_VIEW, &status, 0);
    // Only a view program written whole is graphed.
    if (status == 0) graph_screen(1, 0, 0);
    dig_set_current_job(saved);
    redraw_all();
}

void pm_convert_inv_time(int) {
    mb_clear_pending_key();
    char saved[OSI_PATH_MAX] = "";
    // The working directory is noted here and restored at the end, so the file selection cannot
    // leave the program in another one.
    osi_getcwd(saved);
    if (!loaded) {
        fselect_run(dig_directory(), tr("File Selection Menu"), 1, 0);
        file_item_move(1, 0);
        while (!no_file_item()) {
            if (file_item_selected() && file_item_is_file()) {
                int status = 0;
                // Each successful conversion makes its output the current job, so after several
                // files the last one converted stays current.
                convert_to_inverse_time(file_item_path(), 1, &status);
                file_item_deselect();
            }
            if (file_item_move(0, 1) != 1) break;
        }
    }
    free_file_list(0);
    redraw_all();
    osi_chdir(saved);
}

void pm_exit(int) {
    mb_clear_pending_key();
    rows_to_table();
    // Asked before clear_all, which would leave nothing to save, and after rows_to_table, so that
    // the table holds the edited colours and layers.
    ask_save();
    clear_all();
    mb_leave_menu();
}

// Runs after a colour has been edited. A value outside 0 to 15 is replaced by 14 before the
// message, and the result goes into the table at once so that the next show_window keeps it.
void check_colour(int32_t, int32_t row) {
    const int i = row - FIRST_ROW;
    if (i < 0 || i >= PATCH_MAX) return;
    if (colours[i] < 0 || colours[i] > 15) {
        colours[i] = 14;
        show_refusal_until_key(tr("Invalid value, Color must be between 0 and 15"));
    }
    patch_table[i].colour = colours[i];
}

// Works like check_colour for layers: 0 or 256 becomes 1, while 1 to 255 goes into the table
// unchanged.
void check_layer(int32_t, int32_t row) {
    const int i = row - FIRST_ROW;
    if (i < 0 || i >= PATCH_MAX) return;
    if (layers[i] < 1 || layers[i] > 255) {
        layers[i] = 1;
        show_refusal_until_key(tr("Invalid value, Layer must be between 1 and 255"));
    }
    patch_table[i].layer = layers[i];
}

void text_cell(int32_t id, int width, int justification, char* text) {
    mb_add_cell(id, width, justification, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(text, 0);
}

} // namespace

// Adds a file's entries to those already in the table; a caller that wants a fresh list clears it
// first. False means that the file could not be opened.
bool pm_read_file(const std::string& path) {
    FILE* f = osi_fopen(path.c_str(), "r");
    if (!f) return false;
    std::string line;
    while (dig_read_line(f, line)) {
        std::istringstream in(line);
        std::string name;
        int colour = 0, layer = 0;
        // A line counts when it has a name and two whole numbers. The heading "PM information"
        // fails at the colour and is passed over, as are blank lines.
        if (!(in >> name >> colour >> layer)) continue;
        // Reading stops at the first refused entry, so a full table brings up one message and not
        // one for every line left.
        if (!add_patch(name, colour, layer)) break;
    }
    std::fclose(f);
    return true;
}

// Returns 0 when written, 1 for an empty table, or an output status on failure; pm_save tells
// these apart.
int pm_write_file(const std::string& path) {
    // An empty table writes nothing: the file stays as it was.
    if (patch_count == 0) return 1;
    dig_output out;
    if (!dig_output_open(out, path)) return STATUS_OUTPUT_WRITE;
    std::fprintf(out.f, "PM information\n");
    for (int i = 0; i < patch_count; ++i)
        std::fprintf(out.f, "%s %d %d\n", patch_table[i].name.c_str(), patch_table[i].colour,
                     patch_table[i].layer);
    return dig_output_commit(out) ? 0 : 203;
}

void patch_manager() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const std::string job = dig_current_job();
    const size_t dot = job.find_last_of('.');
    // The search starts at the last dot, so a directory with "pm" in its name does not make the
    // job a patch list.
    const bool pm_job = dot != std::string::npos && job.find("pm", dot) != std::string::npos;
    if (pm_job && job.size() < sizeof pm_path)
        std::snprintf(pm_path, sizeof pm_path, "%s", job.c_str());
    else
        loaded = false;
    current = -1;
    modified = false;
    window_top = 0;
    table_to_rows();
    std::snprintf(title, sizeof title, "%s", tr("Patch Manager"));
    std::snprintf(pm_label, sizeof pm_label, "%s", tr("PM File: "));
    std::snprintf(name_label, sizeof name_label, "%s", tr("File name"));
    std::snprintf(colour_label, sizeof colour_label, "%s", tr("Color"));
    std::snprintf(layer_label, sizeof layer_label, "%s", tr("Layer"));
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const int g = mlgt_char_width('G');
    mb_select_menu(PM_MENU_ID);
    mb_create_menu(region_body, 20, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F1, tr("New"), pm_new);
    mb_add_key(KEY_F2, tr("Load"), pm_load);
    mb_add_key(KEY_F3, tr("Add"), pm_add);
    mb_add_key(KEY_F4, tr("Delete"), pm_delete_patch);
    mb_add_key(KEY_F5, "Xport\nDXF", pm_export_dxf);
    mb_add_key(KEY_F7, "Convert\nInv Time", pm_convert_inv_time);
    mb_add_key(KEY_F8, tr("View"), pm_view);
    mb_add_key(KEY_F10, tr("Save"), pm_save);
    for (int k : {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT})
        mb_add_key(k, nullptr, pm_move_cursor);
    mb_add_key(27, nullptr, pm_exit);
    mb_add_row(0);
    text_cell(0, 50 * g, 2, title);
    mb_add_row(1);
    text_cell(0, 5 * g, 2, empty_text);
    mb_add_row(2);
    text_cell(0, 12 * g, 2, pm_label);
    text_cell(1, 30 * g, 1, pm_path);
    mb_add_row(3);
    text_cell(0, 5 * g, 2, empty_text);
    mb_add_row(4);
    text_cell(0, 5 * g, 2, empty_text);
    text_cell(1, 12 * g, 1, name_label);
    text_cell(2, 7 * g, 1, colour_label);
    text_cell(4, 7 * g, 2, layer_label);
    // Rows are made for the whole table in advance, because entries come and go while the menu
    // runs; show_window hides the unused ones.
    for (int i = 0; i < PATCH_MAX; ++i) {
        mb_add_row(FIRST_ROW + i);
        text_cell(0, 5 * g, 1, empty_text);
        text_cell(1, 12 * g, 1, names[i]);
        mb_add_cell(2, 3 * g, 3, MB_ATTR_WRITE_THROUGH);
        mb_bind_cell_short(&colours[i], 2, 0);
        mb_set_cell_after_edit_handler(check_colour);
        text_cell(3, 5 * g, 2, empty_text);
        mb_add_cell(4, 4 * g, 3, MB_ATTR_WRITE_THROUGH);
        mb_bind_cell_short(&layers[i], 3, 0);
        mb_set_cell_after_edit_handler(check_layer);
    }
    if (loaded) {
        pm_read_file(pm_path);
        loaded = false;
    }
    show_window();
    // Handles keys until pm_exit leaves the menu, after which the menu can be destroyed.
    mb_run_menu();
    mb_destroy_menu();
}

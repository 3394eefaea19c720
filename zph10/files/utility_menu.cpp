/*
 * Runs the utility menu as a blocking key loop in which each function key starts one action and
 * ESC returns to the caller. Submenus run key loops of their own on top of it and keep their place
 * in utility_menu_level, a small stack of screen numbers shared by the push, pop, reset and redraw
 * routines. Drawing follows that stack: draw_screen paints whichever number is handed to it, so an
 * action that lets another module draw over the work area must ask for a redraw afterwards. Chosen
 * directories come back as strings, and an empty one means that nothing is done.
 */
#include "zph10/files/utility_menu.h"

#include "zph10/base/commands.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/files/file_services.h"
#include "zph10/files/filelist.h"
#include "zph10/files/fileops_menu.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/lash_comp.h"
#include "zph10/files/load_flow.h"
#include "zph10/files/log_viewer.h"
#include "zph10/files/sw_update.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/logo_box.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"

#include <cassert>
#include <cstring>
#include <string>

// Level -1 means an empty stack. A push increments first, so the first screen lands in slot 0.
utility_menu_level_t utility_menu_level = {{0, 0, 0, 0}, -1};

namespace {

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// Blocks until a key arrives, then replaces the text with an empty message so that it does not
// stay up during the work that follows. The key is returned for callers that offer a choice.
int until_key(const char* text) {
    const int key = show_message_wait_key(text);
    show_message("", -1);
    return key;
}

int get_key() {
    int key = 0;
    wait_for_key(&key);
    return key;
}

// If the path cannot be expanded it is returned unchanged, so callers get a usable string rather
// than an empty one, which would read as a cancelled choice.
std::string full_path(const std::string& path) {
    char out[OSI_PATH_MAX] = "";
    if (!osi_fullpath(out, path.c_str(), sizeof out - 1)) return path;
    return out;
}

// The chooser's title line: what the choice is for, then the prompt.
std::string chooser_title(const char* title, const char* prompt) {
    return std::string(tr(title)) + " - " + tr(prompt);
}

std::string choose_destination(const char* title) {
    return filelist_choose_path(chooser_title(title, "Destination directory: "), "transfer",
                                "destination", ".", true, 1);
}

// Each display is an optional port and may be null when its module is not installed, hence the
// test before every call.
void hide_displays() {
    const files_ports& s = installed_files_ports();
    if (s.dro_update) s.dro_update(0);
    if (s.second_dro_update) s.second_dro_update(0, 20);
    if (s.statwin_update) s.statwin_update(0);
    if (s.op_window) s.op_window(0, "");
}

// Clears the old labels first, since setting keys by name touches just the ones listed. Captions
// must already be translated, and captions[i] belongs to names[i]. The ESC label is translated
// here and added by a second call.
void set_keys(const char* const* captions, const char* const* names, int count, bool esc) {
    softkey_clear_all();
    softkey_set_by_name(captions, names, count);
    if (esc) {
        const char* c = tr("@ESC_EXIT_BUTTON");
        const char* n = "ESC";
        softkey_set_by_name(&c, &n, 1);
    }
}

void clear_work() {
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Leaves the font at size 12, which the text drawn after a title relies on.
void draw_title(const char* key, int y) {
    mlgt_set_font_size(20);
    draw_centered_text(tr(key), y);
    mlgt_set_font_size(12);
}

void draw_main() {
    clear_work();
    static const char* const captions[] = {"@FORMAT_BUTTON", "@UPDATE_BUTTON", "@BACKUP_BUTTON",
                                           "@RESTORE_BUTTON", "@FILEOPS_BUTTON", "@USER_MAINT_BUTTON",
                                           "@ASCII_BUTTON", "@LOGOPS_BUTTON"};
    // Paired by index with the captions above. There is no F8, so the eighth caption belongs to
    // F9.
    static const char* const names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F9"};
    const char* shown[8];
    for (int i = 0; i < 8; ++i)
        shown[i] = tr(captions[i]);
    set_keys(shown, names, 8, false);
    draw_title("@UTILITY_MENU_MENU_TEXT", 110);
    char model[200];
    const int n = std::snprintf(model, sizeof model, tr("@CONTROL_MODEL_FMT"), cfg_model);
    // snprintf returns the length it wanted to write, so a result of 200 or more means the text
    // was cut and a negative one means it failed. Both stop a build with asserts enabled.
    assert(n >= 0 && static_cast<size_t>(n) < sizeof model && "strlen(temp_buff)<sizeof(temp_buff)");
    draw_centered_text(model, 155);
    mlgt_set_font_size(20);
    std::string product = make_version_string(product_name());
    // Only the first line of the version text is drawn.
    const size_t nl = product.find('\n');
    if (nl != std::string::npos) product.resize(nl);
    draw_centered_text(product.c_str(), 250);
    mlgt_set_font_size(12);
    // Parameter 296 is one of the extended numbers: read by number.
    double p296 = 1;
    // Starts as failed, so without machine_info the box stays hidden. It is shown only when the
    // parameter was really read and is 0.
    int status = 1;
    if (machine_info) parm_get(machine_info, 296, &p296, &status);
    if (status == 0 && p296 == 0) {
        const std::string home = osi_native_path_str(load_home_directory());
        show_ad_box(325, home.c_str());
    }
}

// The captions are message keys and are translated here. At most eight fit in shown, and a null
// title draws none.
void draw_sub(const char* title, const char* const* captions, const char* const* names,
              int count) {
    clear_work();
    const char* shown[8];
    for (int i = 0; i < count; ++i)
        shown[i] = tr(captions[i]);
    set_keys(shown, names, count, true);
    if (title) draw_title(title, 155);
}

void draw_screen(int screen) {
    static const char* const archive_keys[] = {"@CNC_BUTTON", "@VTX_BUTTON"};
    static const char* const archive_names[] = {"F2", "F3"};
    switch (screen) {
    case UTIL_SCREEN_MAIN:
        draw_main();
        break;
    case UTIL_SCREEN_BACKUP:
        draw_sub("@BACKUP_FILES_MENU_TEXT", archive_keys, archive_names, 2);
        break;
    case UTIL_SCREEN_RESTORE:
        draw_sub("@RESTORE_FILES_MENU_TEXT", archive_keys, archive_names, 2);
        break;
    case UTIL_SCREEN_LOG_OPTIONS: {
        static const char* const keys[] = {"@LOG_VIEWERR_BUTTON", "@LOG_VIEWSTATS_BUTTON",
                                           "@EXPORT_BUTTON"};
        static const char* const names[] = {"F1", "F2", "F3"};
        draw_sub("@LOG_OPTIONS_MENU_TEXT", keys, names, 3);
        break;
    }
    case UTIL_SCREEN_USER_MAINT: {
        static const char* const keys[] = {"Drag", "Lash"};
        static const char* const names[] = {"F1", "F2"};
        draw_sub(nullptr, keys, names, 2);
        break;
    }
    // The log viewer's screen number ends up here: nothing is painted for it, because
    // view_text_file_paged fills the screen right after the push.
    default:
        break;
    }
    UpdateScreen();
}

// ---- actions ----

void format_floppy() {
    // ESC is the only way to back out; any other key starts the format script.
    const int key = until_key(tr("@INSERT_FLOPPY_DISK_MSG"));
    if (key == KEY_ESC) return;
    show_message(tr("@FORMATING_FLOPPY_MSG"), 0);
    const int status = cmd_run_wait({load_home_native() + "bin/format.sh"});
    show_message("", -1);
    if (status != 0) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s (%d)", tr("@FORMAT_FAILED_MSG"), status);
        until_key(buf);
    }
}

// The loop stays on this screen after a backup, so several can be made in a row. The closing pop
// repaints the main menu, which is why utility_menu does not redraw after this call.
void backup_screen() {
    utility_level_push(UTIL_SCREEN_BACKUP);
    for (;;) {
        const int key = get_key();
        if (key == KEY_ESC) break;
        if (key != KEY_F2 && key != KEY_F3) {
            invalid_key();
            continue;
        }
        const std::string chosen = choose_destination("@EXPORT_TO");
        if (!chosen.empty()) {
            std::string archive, pattern;
            backup_names(key, full_path(chosen), &archive, &pattern);
            archive_files(pattern, archive);
        }
        // Needed even when the choice was cancelled, because the chooser has drawn over this
        // screen and its key labels.
        utility_level_redraw();
    }
    utility_level_pop();
}

void restore_screen() {
    utility_level_push(UTIL_SCREEN_RESTORE);
    for (;;) {
        const int key = get_key();
        if (key == KEY_ESC) break;
        if (key != KEY_F2 && key != KEY_F3) {
            invalid_key();
            continue;
        }
        // The same fixed names that backup_names writes, so a restore looks for what a backup
        // left. The name is appended to the chosen path below, which is therefore treated as a
        // directory.
        const char* name = key == KEY_F2 ? "cnc_arc.zip" : "vtx_arc.zip";
        const std::string chosen =
            filelist_choose_path(chooser_title("@IMPORT_FROM", "Source directory: "),
                                 "transfer", "source", name, false, 0);
        if (!chosen.empty())
            restore_archive(full_path(chosen) + "/" + name,
                            key == KEY_F2 ? JOB_DIRECTORY : vantorix_path);
        utility_level_redraw();
    }
    utility_level_pop();
}

// Loops only to choose again when the operator declines a directory already in use. Once a report
// has been attempted the function returns, whether it succeeded or not.
void make_report() {
    for (;;) {
        const std::string chosen = choose_destination("@REPORT_TO");
        if (chosen.empty()) return;
        if (osi_file_exists(chosen + "\\report.zip") || osi_file_exists(chosen + "\\install.sh")) {
            // Only a lower-case y goes on; any other key, ESC included, leads back to the chooser.
            if (until_key(tr("@REPORT_OR_UPDATE_EXISTS")) != 'y') continue;
        }
        show_message(tr("@COPYING_FILES_MSG"), 0);
        const int status = service_report_to(full_path(chosen));
        show_message("", -1);
        if (status != 0) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s (%d)", tr("@COPYING_ERROR_MESSAGE"), status);
            until_key(buf);
        } else {
            show_message(tr("@REPORT_COMPLETE_MSG"), 2000);
        }
        return;
    }
}

void user_maintenance() {
    utility_level_push(UTIL_SCREEN_USER_MAINT);
    const files_ports& s = installed_files_ports();
    for (;;) {
        // Repeated on every turn, because the redraw after a submenu clears the work area and
        // these displays have to be brought back.
        exec_status_display(2, nullptr);
        if (s.dro_update) s.dro_update(1);
        const int key = get_key();
        if (key == KEY_ESC) break;
        if (key == KEY_F1) {
            if (s.drag_factor_menu)
                s.drag_factor_menu();
            else
                show_message(tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
            utility_level_redraw();
        } else if (key == KEY_F2) {
            lash_comp_menu();
            utility_level_redraw();
        }
    }
    hide_displays();
    current_screen_id = 23;
    // Empties the stack and starts again at the main menu instead of popping one level. The
    // displays are hidden first so that they do not stay over the main screen.
    utility_level_reset();
}

void log_options() {
    utility_level_push(UTIL_SCREEN_LOG_OPTIONS);
    const std::string home = load_home_directory();
    for (;;) {
        const int key = get_key();
        if (key == KEY_ESC) break;
        if (key == KEY_F1 || key == KEY_F2) {
            // The deepest nesting in this menu: main in slot 0, log options in slot 1, viewer in
            // slot 2. The pop after viewing repaints the log options.
            utility_level_push(UTIL_SCREEN_LOG_VIEWER);
            if (key == KEY_F1)
                view_text_file_paged(home + "msg_log.txt", "  Date       Time      Message", true);
            else
                view_text_file_paged(home + "msg_cnt.txt",
                                     "Message                                             "
                                     "Occurrences",
                                     false);
            utility_level_pop();
        } else if (key == KEY_F3) {
            const std::string chosen = choose_destination("@EXPORT_TO");
            // The chooser's keys mean nothing under the export's messages.
            softkey_clear_all();
            if (!chosen.empty()) export_message_logs(full_path(chosen));
            utility_level_redraw();
        } else {
            invalid_key();
        }
    }
    utility_level_pop();
}

} // namespace

// The level is raised before the check, so a fifth screen trips the assert before anything is
// stored in the array.
void utility_level_push(int screen) {
    ++utility_menu_level.menu_level;
    assert(utility_menu_level.menu_level >= 0 && utility_menu_level.menu_level < 4 &&
           "menu_level >= 0 && menu_level <4");
    utility_menu_level.screens[utility_menu_level.menu_level] = screen;
    draw_screen(screen);
}

// The bottom screen cannot be popped: from level 0 the level becomes -1 and the assert fails.
// Leaving the menu therefore does not pop, and reset is the way to start over.
void utility_level_pop() {
    --utility_menu_level.menu_level;
    assert(utility_menu_level.menu_level >= 0 && utility_menu_level.menu_level < 4 &&
           "menu_level >= 0 && menu_level <4");
    draw_screen(utility_menu_level.screens[utility_menu_level.menu_level]);
}

void utility_level_reset() {
    utility_menu_level.menu_level = -1;
    utility_level_push(UTIL_SCREEN_MAIN);
}

// Repaints the top screen without changing the stack.
void utility_level_redraw() {
    const int level = utility_menu_level.menu_level;
    assert(level >= 0 && level < 4 && "menu_level >= 0 && menu_level <4");
    draw_screen(utility_menu_level.screens[level]);
}

void backup_names(int key, const std::string& directory, std::string* archive,
                  std::string* pattern) {
    if (key == KEY_F2) {
        *archive = directory + "/" + "cnc_arc.zip";
        *pattern = std::string(JOB_DIRECTORY) + "*.cnc;*.CNC";
    } else {
        *archive = directory + "/" + "vtx_arc.zip";
        char buf[1200];
        std::snprintf(buf, sizeof buf, "%s*%s;*%s", vantorix_path, ".vtx", ".VTX");
        *pattern = buf;
    }
}

void utility_menu() {
    hide_displays();
    current_screen_id = 23;
    screen_blank(2);
    // Also discards the level left by an earlier visit. ESC leaves it at 0, so a plain push here
    // would put the main screen in slot 1.
    utility_level_reset();
    for (;;) {
        const int key = get_key();
        switch (key) {
        case KEY_F1:
            format_floppy();
            break;
        case KEY_F2:
            update_software();
            // Actions that push no screen of their own need this redraw; those that do have
            // already repainted the main menu when they return.
            utility_level_redraw();
            break;
        case KEY_F3:
            backup_screen();
            break;
        case KEY_F4:
            restore_screen();
            break;
        case KEY_F5:
            file_operations_menu();
            utility_level_redraw();
            break;
        case KEY_F6:
            user_maintenance();
            break;
        case KEY_F7:
            make_report();
            utility_level_redraw();
            break;
        case KEY_F9:
            log_options();
            break;
        case KEY_ALT_F10:
            // If the port returns, the menu simply carries on with the next key.
            if (installed_files_ports().control_exit) installed_files_ports().control_exit(66, true);
            break;
        case KEY_ESC:
            clear_work();
            softkey_clear_all();
            return;
        default:
            invalid_key();
            break;
        }
    }
}

/*
 * Takes a file from the load menus to the current job. The menu loop yields a path;
 * load_file_as_job checks it, copies it to the hard drive or the cache where the drive letter, the
 * menu and machine parameter 4 ask for it, then stores it in the job record, saves that and
 * extends the load history. A refused or abandoned load comes back as an empty string, with any
 * message already shown. Calls through the installed ports are optional, and a port is tested
 * before it is used. The last functions serve the file lists, the working directory and line
 * input.
 */
#include "zph10/files/load_flow.h"

#include "zph10/base/drive_resolver.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/safe_write.h"
#include "zph10/base/str_util.h"
#include "zph10/files/dirlist.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/files/load_menus.h"
#include "zph10/files/location_lists.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/location_chooser.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Kept in DOS form; load_home_native converts it for callers that need a native path.
std::string g_home = "c:\\zph10\\";

void refuse(const char* key) {
    show_message(tr(key), 2000);
}

void say_not_opened(const std::string& path) {
    char text[OSI_PATH_MAX + 100];
    std::snprintf(text, sizeof text, tr("@COULD_NOT_OPEN_FMT"), path.c_str());
    show_message(text, 2000);
}

// The file name's extension from its last '.', empty without one.
std::string extension_of(const std::string& path) {
    // The search is limited to the part after the last backslash, so a dot in a directory name
    // does not count: "c:\v1.2\part" has no extension, while "c:\v1.2\part.nc" gives ".nc" with
    // its dot.
    const size_t bs = path.find_last_of('\\');
    const std::string name = bs == std::string::npos ? path : path.substr(bs + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The letter's case matters here: "d:\part.nc" qualifies and "D:\part.nc" does not, unlike
// is_removable_drive_path, which ignores case.
bool lower_removable_letter(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           std::islower(static_cast<unsigned char>(path[0])) && path[0] != 'c';
}

// Machine parameter 4's integer part; 0 without parameters.
int parm4() {
    if (!machine_info) return 0;
    const double p = machine_info->p[4];
    // The range is checked before the cast, because converting NaN or a double too large for int
    // is undefined. Values outside 0 to 1e6 count as 0.
    return std::isfinite(p) && p >= 0 && p < 1e6 ? static_cast<int>(p) : 0;
}

// True when the file is larger than the free space of drive c (or the free
// space cannot be read).
bool no_room_for(const std::string& path) {
    const int64_t free = osi_disk_free(2);
    return free < 0 || osi_file_size(path.c_str()) > free;
}

void copying_message(bool on) {
    if (on)
        message_window_text(tr("@COPYING_TO_HARD_DRIVE_MSG"), 1);
    else
        message_window_text("", 0);
}

} // namespace

void load_set_home_directory(const char* dir) {
    g_home = dir ? dir : "";
}
const char* load_home_directory() {
    return g_home.c_str();
}
std::string load_home_native() {
    std::string dir = osi_native_path_str(g_home);
    // The result ends in '/' even when the conversion gives an empty string, so a file name can be
    // appended directly.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool is_conversational_file(const std::string& path) {
    const std::string ext = extension_of(path);
    return strcasecmp(ext.c_str(), ".vtx") == 0 || strcasecmp(ext.c_str(), ".qav") == 0;
}

std::string copy_target_path(const std::string& path) {
    const size_t bs = path.find_last_of('\\');
    // Without a backslash the name starts after the drive colon: "d:part.nc" gives "part.nc". With
    // no colon either, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name =
        bs == std::string::npos ? path.substr(path.find(':') + 1) : path.substr(bs + 1);
    const std::string ext = extension_of(path);
    // The extension picks the directory: none, .vtx, .qav and .dxf go to vantorix_path, other
    // files to JOB_DIRECTORY.
    const bool conversational =
        ext.empty() || is_conversational_file(path) || strcasecmp(ext.c_str(), ".dxf") == 0;
    return (conversational ? std::string(vantorix_path) : std::string(JOB_DIRECTORY)) + name;
}

bool has_control_character(const std::string& text) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Takes a bare name, not a path, since a backslash is refused. A null name is treated as empty and
// passes; say only controls the message, not the answer.
bool file_name_loadable(const char* name, bool say) {
    const std::string n = name ? name : "";
    const char* key = nullptr;
    // A line feed in a name would split its entry in the load history.
    if (has_control_character(n)) key = "@FILE_NAME_CONTROL_CHARACTER_MSG";
    // In a drive-letter path a backslash separates directories: the name
    // would point at a file that does not exist.
    else if (n.find('\\') != std::string::npos) key = "@FILE_NAME_BACKSLASH_MSG";
    if (key && say) refuse(key);
    return key == nullptr;
}

bool job_path_usable(const std::string& path, bool say) {
    if (has_control_character(path)) {
        if (say) refuse("@FILE_NAME_CONTROL_CHARACTER_MSG");
        return false;
    }
    // The length must stay below the buffer size to leave room for the terminating zero, hence the
    // size minus 1 in the message.
    if (path.size() >= JOB_PATH_SIZE) {
        if (say) {
            char text[200];
            std::snprintf(text, sizeof text, tr("@JOB_PATH_TOO_LONG_FMT"),
                          static_cast<int>(JOB_PATH_SIZE - 1));
            show_message(text, 2000);
        }
        return false;
    }
    return true;
}

bool set_current_job_path(const std::string& path) {
    // The job record holds 79 characters: a longer path is refused whole,
    // never cut into the name of another file.
    if (path.size() >= JOB_PATH_SIZE) {
        char text[200];
        std::snprintf(text, sizeof text, tr("@JOB_PATH_TOO_LONG_FMT"),
                      static_cast<int>(JOB_PATH_SIZE - 1));
        show_message(text, 2000);
        return false;
    }
    std::snprintf(job_data.current_job_path, JOB_PATH_SIZE, "%s", path.c_str());
    // This marks the record as changed but does not write it; load_file_as_job saves it once the
    // part count is reset too.
    job_data_changed = 1;
    return true;
}

// With "c:\a\part.nc" clashing and "new.txt" typed, the result is "c:\a\new.nc" when the extension
// is kept and "c:\a\new.txt" when not. An empty result means that the path could not be split or
// no name was typed.
std::string renamed_path(const std::string& clashing, const std::string& typed,
                         bool keep_extension) {
    std::string drive, dir, ext, new_name, new_ext;
    if (osi_fnsplit(clashing.c_str(), &drive, &dir, nullptr, &ext) < 0) return "";
    // Only the name and extension are taken from the typed text: the file
    // stays in the directory of the one it clashed with.
    osi_fnsplit(typed.c_str(), nullptr, nullptr, &new_name, &new_ext);
    if (new_name.empty()) return "";
    std::string rebuilt;
    osi_fnmerge(&rebuilt, drive.c_str(), dir.c_str(), new_name.c_str(),
                keep_extension ? ext.c_str() : new_ext.c_str());
    return rebuilt;
}

// Asks until the path is settled and changes it in place. 0 means go ahead, either because no such
// file exists or because the operator agreed to overwrite it; 201 means cancelled at the question,
// 3 cancelled while typing a name.
int resolve_existing_file(std::string& path, bool keep_extension, std::string* typed) {
    for (;;) {
        if (!osi_file_exists(path)) return 0;
        int key = show_message_wait_key(tr("@FILE_ALREADY_EXISTS_ERROR"));
        // Folding stops at 128 so that the codes of special keys are not altered.
        if (key < 128) key = std::toupper(key);
        if (key == KEY_ESC || key == '1' || key == 'A' || key == 'B' || key == 'C') return 201;
        if (key == '5' || key == 'M' || key == 'N' || key == 'O') return 0;
        if (key != '6' && key != 'P' && key != 'Q' && key != 'R') continue;
        // A new name, typed into the message window.
        const int field = keep_extension ? 25 : 29;
        // The mask's length sets how many characters can be typed, 25 or 29, and both fit the
        // buffer below with its terminator.
        const std::string mask(static_cast<size_t>(field), '!');
        char buffer[64] = "";
        const char* prompt = tr("@NEW_FILENAME_PROMPT");
        const int end = MessageFormShow(message_form(), &prompt, 1, mask.c_str(), buffer);
        message_window_lines(nullptr, 0, 0);
        str_trim(buffer, 3);
        // The caller gets the typed text even when the entry is then abandoned.
        if (typed) *typed = buffer;
        if (end != KEY_ENTER && end != KEY_F10) return 3;
        const std::string renamed = renamed_path(path, buffer, keep_extension);
        // The loop then tests the new path as well, so a second clash asks again. An unusable name
        // leaves the path as it was, which also repeats the question.
        if (!renamed.empty()) path = renamed;
    }
}

// Returns 0 on success and 1 otherwise; the path is changed only after a successful copy.
int copy_job_to_hard_drive(std::string& path) {
    std::string target = copy_target_path(path);
    if (resolve_existing_file(target, false, nullptr) != 0) return 1;
    if (no_room_for(path)) {
        refuse("@HARD_DRIVE_FULL_ERROR");
        return 1;
    }
    int r;
    const bool cache_mode = hd2_cache_enabled() && is_removable_drive_path(path.c_str());
    if (cache_mode) {
        r = hd2_cache_file(path.c_str());
    } else {
        copying_message(true);
        r = safe_copy_file(path.c_str(), target.c_str());
    }
    if (r != 0) {
        copying_message(false);
        refuse("@FILE_NOT_FOUND_MSG");
        return 1;
    }
    // In cache mode the job keeps its removable-drive name and the copy lives in the cache file.
    // Otherwise the path must now name the copy on the hard drive.
    if (!cache_mode) path = target;
    copying_message(false);
    return 0;
}

// Returns the path finally loaded, which differs from the chosen one after a copy or a rename, or
// an empty string. The checks on the name come before the cache is cleared, so a name refused by
// them leaves the cached file in place.
std::string load_file_as_job(const std::string& chosen, bool copy, bool do_not_make_current) {
    std::string path = chosen;
    if (has_control_character(path)) {
        refuse("@FILE_NAME_CONTROL_CHARACTER_MSG");
        return "";
    }
    // Only a file beneath a drive becomes the job, whichever list or line
    // the name came from.
    if (osi_leads_out(path.c_str())) {
        say_not_opened(path);
        return "";
    }
    // The cache holds one file, so the former job's copy and its record are dropped before another
    // file is loaded. A name that does not exist leaves them alone.
    if (osi_file_exists(path) && hd2_cache_enabled()) hd2_clear();
    if (!copy) {
        // Either low bit of the parameter sends a lower-case removable path through the copy;
        // whether that fills the cache or the hard drive is decided in copy_job_to_hard_drive.
        if (lower_removable_letter(path) && (parm4() & 3) != 0) {
            if (copy_job_to_hard_drive(path) != 0) return "";
        } else if (!osi_file_exists(path)) {
            say_not_opened(path);
            return "";
        }
    } else {
        if (no_room_for(path)) {
            refuse("@HARD_DRIVE_FULL_ERROR");
            return "";
        }
        if (lower_removable_letter(path)) {
            std::string target = copy_target_path(path);
            // Keeping the extension on a rename matters because copy_target_path chose the
            // directory by it.
            if (resolve_existing_file(target, true, nullptr) != 0) return "";
            copying_message(true);
            const int r = safe_copy_file(path.c_str(), target.c_str());
            copying_message(false);
            if (r != 0) {
                refuse("@COPYING_ERROR_MESSAGE");
                return "";
            }
            path = target;
        }
    }
    if (!do_not_make_current) {
        if (!set_current_job_path(path)) return "";
        if (installed_files_ports().vtx_program_from_job)
            installed_files_ports().vtx_program_from_job();
        if (installed_files_ports().vtx_backup_delete) installed_files_ports().vtx_backup_delete();
        if (strcasecmp(extension_of(path).c_str(), ".vtx") == 0 &&
            installed_files_ports().vantorix_main)
            installed_files_ports().vantorix_main();
        // The count is reset before the save, so the job file gets the new path and a zero count
        // together.
        job_data.part_count = 0;
        job_data_changed = 1;
        save_job_file(g_home.c_str());
        if (installed_files_ports().statwin_is_shown &&
            installed_files_ports().statwin_is_shown() && installed_files_ports().statwin_update)
            installed_files_ports().statwin_update(2);
        add_load_history(path);
    }
    return path;
}

std::string load_job_menu(const std::string& start_directory, const std::string& patterns,
                          bool make_current) {
    // The readouts and status windows give the screen to the load menus.
    const bool statwin_was_shown =
        installed_files_ports().statwin_is_shown && installed_files_ports().statwin_is_shown();
    const bool dro_was_shown =
        installed_files_ports().dro_is_visible && installed_files_ports().dro_is_visible();
    // The visibility was read above, before these calls hide the windows; it could not be told
    // afterwards which of them to bring back.
    if (installed_files_ports().dro_update) installed_files_ports().dro_update(0);
    if (installed_files_ports().second_dro_update) installed_files_ports().second_dro_update(0, 20);
    if (installed_files_ports().statwin_update) installed_files_ports().statwin_update(0);
    if (installed_files_ports().op_window) installed_files_ports().op_window(0, "");
    const int saved_screen = current_screen_id;
    current_screen_id = 22;
    if (scr_graphics_started) {
        scr_set_viewport(region_work);
        scr_clear_viewport();
    }

    // Bits from 2 up choose the first menu, bits 0 and 1 the copy mode. A parameter of 6 gives 6 &
    // ~3 = 4, the advanced menu, and 6 & 3 = 2, cache mode; 8 starts in the hard drive menu.
    int state = (parm4() & ~3) == 4 ? LOAD_ADVANCED : LOAD_HARD_DRIVE;
    bool copy = false;
    std::string chosen;
    // The menu that opened the advanced menu: its Esc goes back there (the
    // load screen is left when it started in the advanced menu).
    int opened_advanced = LOAD_LEAVE;
    while (state != LOAD_CHOSEN && state != LOAD_LEAVE) {
        if (state > LOAD_LEAVE) state = LOAD_ADVANCED;
        // The flag follows the last of these menus visited, and a state named in neither line
        // leaves it unchanged. It is therefore still right when a file is chosen and the loop
        // ends.
        if (state == LOAD_FLOPPY || state == LOAD_USB || state == LOAD_NETWORK) copy = true;
        if (state == LOAD_HARD_DRIVE || state == LOAD_ADVANCED) copy = false;
        int next = run_load_menu(state, chosen, start_directory, patterns);
        // Opened from the USB menu, the advanced menu's Esc leads back to the USB menu; leaving
        // that one then ends the loop. The order matters: next is redirected before it becomes the
        // state.
        if (state == LOAD_ADVANCED && next == LOAD_LEAVE) next = opened_advanced;
        if (next == LOAD_ADVANCED && state != LOAD_ADVANCED) opened_advanced = state;
        state = next;
    }

    current_screen_id = saved_screen;
    if (scr_graphics_started) {
        scr_set_viewport(region_work);
        scr_clear_viewport();
    }
    if (statwin_was_shown) {
        if (installed_files_ports().op_window) installed_files_ports().op_window(1, "");
        if (installed_files_ports().statwin_update) installed_files_ports().statwin_update(2);
    }
    if (dro_was_shown && installed_files_ports().dro_update) installed_files_ports().dro_update(1);
    // The file is loaded after the screen has been restored, so messages and questions about it
    // appear over the normal screen. The flag is inverted because the callee takes the opposite
    // sense.
    if (state == LOAD_CHOSEN) return load_file_as_job(chosen, copy, !make_current);
    return "";
}

void add_load_history(const std::string& path) {
    // Only a path that can be a job enters the history.
    if (!job_path_usable(path, false)) return;
    // The lists are loaded, changed, saved and freed in one go, so none stay loaded between calls.
    location_lists_load(load_home_native().c_str(), "load", "recent");
    location_history_add(path.c_str());
    location_history_save();
    location_lists_free();
}

std::string ask_location(const char* first_name, const char* second_name) {
    std::string result;
    TControl* owner = gr_main_form();
    if (!owner) return result;
    location_lists_load(load_home_native().c_str(), first_name, second_name);
    {
        TLocationChooser chooser(owner);
        TFontSpec font;
        font.name = "Helvetica";
        // At least 1, since a small scale would truncate to 0: 12 * 0.05 is 0.6.
        font.size = std::max(1, static_cast<int>(12 * GetScreenScale()));
        font.color = scr_colors[SC_MSG_TEXT];
        chooser.set_font(font);
        chooser.set_color(scr_colors[SC_MSG_BACK]);
        chooser.set_caption(tr("@VIEW_FROM"));
        const TCncForm* form = gr_main_form();
        const double s = GetScreenScale();
        chooser.set_bounds(form->surface_left + static_cast<int>(120 * s),
                           form->surface_top + static_cast<int>(80 * s), static_cast<int>(400 * s),
                           static_cast<int>(40 * s));
        chooser.SetListHeight(static_cast<int>(220 * s));
        const std::string choice = chooser.WaitForChoice();
        chooser.set_visible(false);
        // An empty choice or "." gives an empty result and is not saved in the lists.
        if (!choice.empty() && choice != ".") {
            chooser.SaveChoice();
            result = choice;
        }
    }
    key_queue_flush();
    location_lists_free();
    return result;
}

bool change_working_directory(const std::string& path) {
    message_window_text(tr("@CHANGING_WORKING_DIRECTORY"), 1);
    char buf[OSI_PATH_MAX];
    std::snprintf(buf, sizeof buf, "%s", path.c_str());
    osi_dos_path(buf);
    // The directory is tested first, and a failure at either step leaves the return value false
    // after the message.
    const bool ok = osi_directory_exists(buf) && osi_chdir(buf) == 0;
    if (!ok) refuse("@INVALID_PATH_ERROR");
    message_window_text("", 0);
    return ok;
}

// Moves the shared browse position to the item as a side effect. Items other than directories
// pass; a directory must also be accepted by osi_is_user_dir, and counts as unusable when the
// current directory cannot be read.
bool file_item_usable(int index) {
    file_item_move(1, index);
    if (!file_item_is_directory()) return true;
    char cwd[OSI_PATH_MAX];
    if (osi_getcwd(cwd) != 0) return false;
    const std::string dir = std::string(cwd) + "\\" + file_item_name();
    return osi_is_user_dir(dir.c_str());
}

// 0 is returned just for a conversational file, which is not opened in the editor here; the other
// outcomes, an unreachable index included, return 1.
int edit_file_item(int index) {
    if (file_item_move(1, index) < index) return 1;
    if ((file_item_is_file() || file_item_is_recent())) {
        if (is_conversational_file(file_item_path())) return 0;
        if (installed_files_ports().start_editor)
            installed_files_ports().start_editor(file_item_path());
        return 1;
    }
    show_message(tr("Invalid file or directory"), 2000);
    return 1;
}

bool read_input_line(int first_key, std::string& result, int x, int y) {
    // The key that started the input is put back so that get_string reads it as the first one
    // typed.
    key_queue_unget(first_key);
    char buffer[51] = "";
    const std::string mask(50, '!');
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const int key = get_string(buffer, mask.c_str(), x, y, nullptr, nullptr);
    str_trim(buffer, 3);
    // The text is handed over even when the entry was abandoned, so the caller must go by the
    // return value.
    result = buffer;
    return key == KEY_F10 || key == KEY_ENTER || key == KEY_CONSOLE_START || key == KEY_ALT_S;
}

/*
 * Runs one session of the conversational program editor and graphs a program file on request.
 * vantorix_main hides the shell's windows, takes the program path from the current job, offers a
 * backup if there is one, loads the program, and opens the file menu until a program is present or
 * Esc is given. The list editor then runs; on the way out the operation lists are cleared, changed
 * job settings are saved and the shell's windows come back. The program path, the program list and
 * the error text are globals shared with the loader, so code that borrows them has to put them
 * back.
 */
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/vantorix.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/os_file.h"
#include "zph10/config/config_common.h"
#include "zph10/files/files_ports.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/paths_file.h"
#include "zph10/vantorix/vantorix_ports.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/post_settings.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/file_menu.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/operation_picture.h"
#include "zph10/vantorix/screen_frame.h"

namespace {

struct job_settings {
    uint8_t details = 0;
    char program[VTX_PATH_SIZE] = "";
    int16_t counter = 0;
    char job[JOB_PATH_SIZE] = "";
};
job_settings g_remembered;
bool g_initialised = false;
bool g_statwin_was_shown = false;
bool g_dro_was_shown = false;

// Details read as 0 while there is no misc job data. The copies take the size of the snapshot's
// own arrays, so the global paths have to be at least that large.
job_settings current_settings() {
    job_settings s;
    s.details = misc_job_data ? misc_job_data->vtx_filelist_details_on_flag : 0;
    std::memcpy(s.program, vtx_program_path, sizeof s.program);
    s.counter = job_data.part_count;
    std::memcpy(s.job, job_data.current_job_path, sizeof s.job);
    return s;
}

// Strings are compared up to their terminator, so leftover bytes behind it do not count as a
// change.
bool differs(const job_settings& a, const job_settings& b) {
    return a.details != b.details || std::strcmp(a.program, b.program) != 0 ||
           a.counter != b.counter || std::strcmp(a.job, b.job) != 0;
}

// The shown state is read before the windows are switched off, because restore_shell_windows goes
// by these two flags. A port that is not installed counts as a window not shown.
void hide_shell_windows() {
    const files_ports& p = installed_files_ports();
    g_statwin_was_shown = p.statwin_is_shown && p.statwin_is_shown();
    g_dro_was_shown = p.dro_is_visible && p.dro_is_visible();
    if (p.dro_update) p.dro_update(0);
    if (p.second_dro_update) p.second_dro_update(0, 20);
    if (p.statwin_update) p.statwin_update(0);
    if (p.op_window) p.op_window(0, "");
}

void restore_shell_windows() {
    const files_ports& p = installed_files_ports();
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    softkey_clear_all();
    if (g_statwin_was_shown) {
        if (p.op_window) p.op_window(1, "");
        if (p.statwin_update) p.statwin_update(2);
    }
    if (g_dro_was_shown && p.dro_update) p.dro_update(1);
}

} // namespace

void vtx_remember_job_settings() {
    g_remembered = current_settings();
}

// Writes the job file only when a setting differs from the snapshot, then moves the snapshot on,
// so a second call without a change writes nothing.
void vtx_save_job_settings() {
    const job_settings now = current_settings();
    if (!differs(now, g_remembered)) return;
    job_data_changed = 1;
    save_job_file(cfg::home());
    g_remembered = now;
}

void vtx_program_from_current_job() {
    vtx_program_from_job(job_data.current_job_path);
}

void vtx_init_on_entry() {
    vtx_post_settings_from_setup();
    vtx_oneshot_posted = 0;
    // The snapshot comes before vantorix_main takes the path from the job, so a path changed by
    // that step is later saved as a difference.
    vtx_remember_job_settings();
    hide_shell_windows();
    softkey_clear_all();
    vtx_select_main();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_set_viewport(region_work);
    scr_clear_viewport();
    vtx_menu_stack_reset();
    // A nonzero parameter 115 or one-shot mode turns the pictures on; otherwise the earlier choice
    // stays.
    vtx_show_pictures = (machine_param(115) != 0.0 || oneshot_mode) ? 1 : vtx_show_pictures;
    vm_init_op_names();
    vtx_init_program_state();
    vm_init_setup_values();
    vm_reset_master_rates();
    vtx_lists_init();
    vtx_oled_reset_cursor();
    vtx_file_menu_key = 0;
    g_initialised = true;
    // The programs directory is made on first use.
    const std::string programs = osi_native_path_str(vantorix_path);
    if (!programs.empty() && !osi_directory_exists(programs)) osi_mkdir(vantorix_path, 0755);
}

void vantorix_main() {
    vtx_init_on_entry();
    vtx_program_from_current_job();
    bool older_loaded = false;
    // The backup is offered as the program it was made of, whatever the job's
    // program is, and recovered under that program's name; the question
    // stands under that program's title.
    const std::string backed_up = vtx_backup_program();
    char job_program[sizeof vtx_program_path];
    std::memcpy(job_program, vtx_program_path, sizeof job_program);
    if (!backed_up.empty() && backed_up.size() < sizeof vtx_program_path)
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", backed_up.c_str());
    vtx_redraw_screen(2);
    // Back to the job's program before the question, so that a No goes on to load it below.
    std::memcpy(vtx_program_path, job_program, sizeof job_program);
    if (!backed_up.empty()) {
        char question[200];
        std::snprintf(question, sizeof question, vtx_tr("Recover  %s  from backup?"),
                      vtx_display_name(backed_up.c_str()).c_str());
        int answer = -1;
        // -1 is not taken as an answer; the question comes again.
        while (answer == -1)
            answer = dlg_box_yes_no(question);
        if (answer == 1) {
            std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", backed_up.c_str());
            char text[200];
            std::snprintf(text, sizeof text, vtx_tr("Recovering %s"),
                          vtx_display_name(vtx_program_path).c_str());
            show_message(text, 0);
            vtx_backup_restore();
            show_message("", -1);
            if (vtx_error_text[0]) {
                show_message(vtx_error_text, 3000);
                // An empty path skips the load below and leads into the file menu.
                vtx_program_path[0] = 0;
            } else {
                show_message(vtx_tr("Backup recovered"), 750);
                vtx_program_modified = 1;
            }
        } else {
            vtx_backup_delete();
            vtx_draw_title(2);
            show_message(vtx_tr("Backup discarded"), 750);
            older_loaded = true;
        }
    }
    // A recovered program has already filled the list and skips this load.
    if (vtx_program_path[0] && vtx_list_is_empty(VTX_LIST_PROGRAM)) {
        vtx_backup_delete();
        if (osi_access(vtx_program_path, 4) != 0) {
            vtx_program_path[0] = 0;
        } else {
            vtx_load_program(VTX_LIST_PROGRAM, 1 << 30);
            if (vtx_error_text[0]) {
                show_message(vtx_error_text, 3000);
                vtx_program_path[0] = 0;
            } else {
                vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
                vtx_redraw_screen(4);
                if (older_loaded) show_message(vtx_tr("Older unmodified program loaded"), 750);
            }
        }
    }
    // Both a path and a nonempty list are needed, since a failed load clears the path. Esc ends
    // the loop without a program.
    while (!vtx_program_path[0] || vtx_list_is_empty(VTX_LIST_PROGRAM)) {
        vtx_file_menu(0);
        softkey_clear_all();
        if (vtx_file_menu_key == VK_ESC) break;
        if (vtx_program_path[0] && !vtx_list_is_empty(VTX_LIST_PROGRAM)) {
            vtx_file_menu_key = 0;
            break;
        }
    }
    // The key is still 0 when the program was loaded without the menu, so the editor runs in that
    // case too.
    if (vtx_file_menu_key != VK_ESC) vtx_oled_run();
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
    vtx_save_job_settings();
    if (vtx_oneshot_posted) oneshot_mode = 0;
    vtx_menu_stack_reset();
    restore_shell_windows();
}

void vtx_graph_file(const char* path) {
    if (!g_initialised) vtx_init_on_entry();
    // The program being edited steps aside for the file and comes back.
    char edited_path[VTX_PATH_SIZE];
    std::memcpy(edited_path, vtx_program_path, sizeof edited_path);
    const int checked_block = vtx_checked_block;
    // The scratch list is the parking place: code that runs before the move back must not touch
    // it, or the edited program is lost. vtx_file_details, for one, clears that list.
    vtx_list_move(VTX_LIST_PROGRAM, VTX_LIST_SCRATCH);
    // Cleared so that the test below sees an error of this call, from the length check or from the
    // loader.
    vtx_error_text[0] = 0;
    if (!path || std::strlen(path) >= sizeof vtx_program_path) {
        std::snprintf(vtx_error_text, sizeof vtx_error_text, "%s", vtx_tr("File name is too long"));
    } else {
        std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s", path);
        vtx_load_program(VTX_LIST_PROGRAM, 1 << 30);
    }
    if (vtx_error_text[0]) {
        show_message(vtx_error_text, 1000);
    } else {
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        const vantorix_ports& ports = installed_vantorix_ports();
        if (ports.graph_program)
            ports.graph_program(0);
        else
            show_message(vtx_tr("@FUNCTION_NOT_AVAILABLE_MSG"), 2000);
    }
    // Reached after success and failure alike: the graphed program goes first, then the parked one
    // returns with its path.
    vtx_list_clear(VTX_LIST_PROGRAM);
    vtx_list_move(VTX_LIST_SCRATCH, VTX_LIST_PROGRAM);
    std::memcpy(vtx_program_path, edited_path, sizeof edited_path);
    // A failed check of the graphed file names none of the edited blocks.
    vtx_checked_block = checked_block;
}

/*
 * Takes a chosen source directory through confirmation, a run of its install.sh and a report of
 * the result. A run that leaves a question ends first; the operator's key then decides between a
 * fresh run and an abort run. Without a question the exit code is final: it is shown, and failures
 * are also logged. A restart code ends the loop from either path and hands over to the installed
 * exit hook.
 */
#include "zph10/files/sw_update.h"

#include "zph10/base/commands.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/base/update_script.h"
#include "zph10/files/filelist.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/message_window.h"

#include <string>

namespace {

int until_key(const std::string& text) {
    const int key = show_message_wait_key(text.c_str());
    show_message("", -1);
    return key;
}

// Runs a fresh private copy of the medium's script with the source and one
// argument; the script's exit code, or -1 when it could not be copied or run.
int run_copy(const std::string& script, const std::string& copy, const std::string& source,
             const char* argument) {
    const int copied = update_copy_script(script, copy);
    // A failed copy returns its own code in place of an exit code, so the caller tells the two
    // apart by value alone.
    if (copied != 0) return copied;
    const int status = cmd_run_wait({copy, source, argument});
    // The copy goes whatever the status was; a repeated run copies the script from the medium
    // again.
    osi_remove(copy.c_str());
    return status;
}

} // namespace

void update_software_from(const std::string& chosen) {
    const std::string source = osi_native_path_str(chosen);
    const std::string script = osi_native_path_str(chosen + "\\install.sh");
    const std::string copy = osi_native_path_str("c:\\install.sh");
    const std::string question_file = osi_native_path_str("c:\\_install.out");
    if (!osi_file_exists(script)) {
        show_message(script + tr(" does not exist."), 3000);
        return;
    }
    // The script comes from a medium: the operator sees where it comes from
    // and agrees before it runs.
    if (dlg_box_yes_no((std::string(tr("@UPDATE_CONFIRM_MSG")) + "\n" + script).c_str()) != 1)
        return;
    int code = -1;
    // The script does not wait for an answer: a key other than Esc starts it again from the top
    // with --mill.
    for (bool done = false; !done;) {
        show_message(tr("@UPDATING_MSG"), 0);
        code = run_copy(script, copy, source, "--mill");
        show_message("", -1);
        std::string question;
        // A pending question comes before the exit code, which is then not reported as success or
        // failure.
        if (update_take_question(question_file, question)) {
            const int key =
                until_key(question + "\n" + tr("@PRESS_ANY_KEY_MSG"));
            if (key == KEY_ESC) {
                // The abort run's code replaces the first one; it is not shown, but the restart
                // test below still sees it.
                code = run_copy(script, copy, source, "--abort-mill");
                done = true;
            }
        } else {
            done = true;
            if (update_code_installed(code)) {
                until_key(std::string(tr("@UPDATE_COMPLETE")) + "\n" + tr("@PRESS_ANY_KEY_MSG"));
            } else if (code == UPDATE_SCRIPT_TOO_LARGE) {
                until_key(std::string(tr("@UPDATE_SCRIPT_TOO_LARGE_MSG")) + "\n" +
                          tr("@PRESS_ANY_KEY_MSG"));
                log_message(("Update script too large: " + script).c_str(), 1,
                            load_home_directory());
            } else {
                // The text is cut to 159 characters if a translation is long.
                char buf[160];
                std::snprintf(buf, sizeof buf, "%s (%d)\n%s", tr("@UPDATE_FAILED"), code,
                              tr("@PRESS_ANY_KEY_MSG"));
                until_key(buf);
                const std::string home = load_home_directory();
                log_message(("Update failed with code " + std::to_string(code)).c_str(), 1,
                            home.c_str());
                log_message(("File: " + script).c_str(), 1, home.c_str());
            }
        }
        // Tested after both branches, so a restart code stops the loop even when a question was
        // just answered with "go on".
        if (code == UPDATE_RESTART_CODE) {
            done = true;
            // The restart notice stands alone on the screen.
            scr_set_viewport(region_work);
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
            // The hook may be unset; the loop then simply ends.
            if (installed_files_ports().exit_menu) installed_files_ports().exit_menu(1);
        }
    }
}

// An empty path from the chooser starts nothing, though the soft keys are cleared either way.
void update_software() {
    const std::string chosen =
        filelist_choose_path(std::string(tr("@UPDATE_FROM")) + " - " + tr("Source directory: "),
                             "update", "source", "install.sh", false, 0);
    // The chooser's keys mean nothing under the update's questions.
    softkey_clear_all();
    if (!chosen.empty()) update_software_from(chosen);
}

/*
 * Runs the softkey menu for parking the axes, opening a command window or ending the control.
 * exit_menu selects and builds the menu, ties a callback to each key, then draws it, runs it and
 * destroys it. Each callback first clears the pending key. The two that end the control go through
 * control_exit_asked, which returns when an editor session keeps the control open.
 */
#include "zph10/shell/exit_menu.h"

#include "zph10/base/commands.h"

#include "zph10/base/messages.h"
#include "zph10/executive/job_messages.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/main_menu.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

#include <unistd.h>

#include <cstdio>

namespace {
// Does nothing until the axes are homed. Other keys repeat the prompt; ESC or cancel leaves
// without parking. aux_key_lock stays set until park_axes has returned.
void park_key(int) {
    mb_clear_pending_key();
    if (!all_axes_homed) return;
    aux_key_lock = 1;
    int key = 0;
    do {
        show_message(start_prompt_text(), 0);
        wait_for_key(&key);
        show_message("", -1);
    } while (key != KEY_CONSOLE_START && key != KEY_ALT_S && key != KEY_ESC &&
             key != KEY_CONSOLE_CANCEL);
    if (key == KEY_CONSOLE_START || key == KEY_ALT_S) park_axes();
    aux_key_lock = 0;
}

// 68 becomes the exit code of the process; once control_exit is entered, nothing after this call
// runs.
void power_off_key(int) {
    mb_clear_pending_key();
    control_exit_asked(68, true);
}

void exit_key(int) {
    mb_clear_pending_key();
    control_exit_asked(66, true);
}

void escape_key(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

void prompt_key(int) {
    mb_clear_pending_key();
    if (!cmd_run_detached(exit_menu_prompt_command(GetScreenScale())))
        show_message(tr("The command window (xterm) cannot be started."), 3000);
}
} // namespace

std::vector<std::string> exit_menu_prompt_command(double scale) {
    char geometry[64];
    // The casts drop fractions: scale 1.5 gives 154x54+0+0, in character cells from the top left
    // corner.
    std::snprintf(geometry, sizeof geometry, "%dx%d+0+0", static_cast<int>(103 * scale),
                  static_cast<int>(36 * scale));
    return {"xterm", "-geometry", geometry};
}

void exit_menu(int mode) {
    mb_select_menu(24);
    // The restart notice's rows start below its ATTENTION title.
    mb_create_menu(region_body, 30, mode == 1 ? 40 : 0, "Helvetica", "Helvetica",
                   scr_colors[SC_BACKGROUND]);
    mb_add_key(KEY_F1, tr("@PARK_BUTTON"), park_key);
    mb_add_key(KEY_F2, tr("@POWEROFF_BTN"), power_off_key);
    if (mode == 1) {
        // The restart notice: only the key that ends the control.
        mb_add_key(KEY_ALT_F9, nullptr, exit_key);
        mb_text_rows_reset();
        mb_add_text_rows(tr("@RESTART_MESSAGE"), 580, 2, 32);
        scr_set_viewport(region_body);
        scr_clear_viewport();
        mlgt_set_font_size(20);
        draw_centered_text(tr("@ATTENTION_MSG"), 5);
        mlgt_set_font_size(12);
    } else {
        // Bound only in this branch, so the restart notice gets no escape_key.
        mb_add_key(27, nullptr, escape_key);
        mb_add_key(KEY_F6, tr("@PROMPT_BTN"), prompt_key);
        mb_add_key(KEY_F9, tr("@EXIT_ZPH10_BTN"), exit_key);
    }
    mb_draw_menu(2, 0);
    mb_dispatch_key();
    mb_run_menu();
    mb_destroy_menu();
}

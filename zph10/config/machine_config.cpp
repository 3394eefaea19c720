/*
 * Runs a key loop that leads to the jog and motor tables, the homing screens, manual compensation
 * and the tilt table. Both table layouts are allocated on entry and reached by the table code
 * through jog_menu and motor_menu. Key handlers raise redraw flags and the drawing follows at the
 * top of the next pass, so a sub-screen may overwrite the display. Esc or a cycle start request
 * ends the loop.
 */
#include "zph10/config/machine_config.h"

#include <memory>
#include <new>

#include "zph10/base/key_codes.h"
#include "zph10/config/config_common.h"
#include "zph10/config/home_screens.h"
#include "zph10/config/idle_keys.h"
#include "zph10/config/jog_table.h"
#include "zph10/config/later_screens.h"
#include "zph10/config/motor_table.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"

cell_table* jog_menu = nullptr;
cell_table* motor_menu = nullptr;

namespace {

using namespace cfg;

void draw_screen() {
    dro_update(1);
    second_dro_refresh(0);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    draw_centered_text(tr("@MACHINE_CONFIG_TITLE"), 0);
}

// Without full access only the Esc key is labelled, and the menu loop refuses F1 to F6 on the same
// condition. Without a tilt table the sixth caption is left off.
void draw_soft_keys(const char* const captions[6], bool tilt) {
    softkey_show_esc_exit();
    if (!config_full_access) return;
    const char* names[6] = {"F1", "F2", "F3", "F4", "F5", "F6"};
    softkey_set_by_name(captions, names, tilt ? 6 : 5);
}

// The jog or motor table: the main screen area cleared, built, then run.
void run_table(void (*table)(int mode)) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    // Mode 2 has to come first: it fills the layout that the second call, in any mode but 2, goes
    // on to edit.
    table(2);
    table(4);
}

} // namespace

// Either parameter is enough: 256 or 257 in one of them has the bit, 255 does not. Without machine
// data the answer is no tilt table.
bool tilt_table_present() {
    if (!machine_info) return false;
    return (parm_int(machine_info->p[94]) & 256) != 0 || (parm_int(machine_info->p[166]) & 256) != 0;
}

void machine_config_menu() {
    const bool tilt = tilt_table_present();
    // Both layouts are needed even if only the motor table is opened, because lowering a rate
    // there rebuilds the jog table too.
    std::unique_ptr<cell_table> jog(new (std::nothrow) cell_table);
    std::unique_ptr<cell_table> motor(new (std::nothrow) cell_table);
    if (!jog || !motor) {
        show_message(tr("@OUT_OF_MEMORY"), 3000);
        return;
    }
    jog_menu = jog.get();
    motor_menu = motor.get();
    const char* captions[6] = {tr("@JOG_BUTTON"),      tr("@MOTOR_BUTTON"),
                               tr("@FIND_HOME_BUTTON"), tr("@SET_HOME_BUTTON"),
                               tr("@MANUAL_COMP_BUTTON"), tr("Tilt\nTable")};
    bool redraw = true, redraw_keys = true;
    for (;;) {
        if (redraw) draw_screen();
        if (redraw_keys) draw_soft_keys(captions, tilt);
        redraw = redraw_keys = false;
        int key = 0, hot_redraw = 0;
        wait_for_key(&key);
        idle_hot_keys(&key, 28, &hot_redraw);
        if (hot_redraw) redraw = true;
        if (key == KEY_ESC) break;
        const bool full = config_full_access != 0;
        switch (key) {
        case 0:
            break;
        case KEY_F1:
        case KEY_F2:
            if (!full) {
                invalid_key();
                break;
            }
            run_table(key == KEY_F1 ? jog_parameters_table : motor_parameters_table);
            redraw = redraw_keys = true;
            break;
        case KEY_F3:
        case KEY_F4:
            if (!full) {
                invalid_key();
                break;
            }
            if (key == KEY_F3)
                find_home_screen();
            else
                set_home_screen();
            redraw = redraw_keys = true;
            break;
        case KEY_F5:
            if (!full) {
                invalid_key();
                break;
            }
            config_manual_comp_screen();
            redraw = redraw_keys = true;
            break;
        case KEY_F6:
            if (!full || !tilt) {
                invalid_key();
                break;
            }
            config_tilt_table_screen();
            redraw = redraw_keys = true;
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default:
            if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) break;
            if (!handle_override_keys(key)) invalid_key();
            break;
        }
        // Tested after the key's work, so a request left set by a sub-screen closes this menu too.
        if (cycle_start_requested) break;
    }
    // Cleared before the unique_ptrs free the layouts at the end of the function, so the globals
    // are not left dangling.
    jog_menu = nullptr;
    motor_menu = nullptr;
}

// Least behaviour of the services of later subsystems; see later_services.h.
#include "zph10/shell/later_services.h"

#include "zph10/base/clock.h"
#include "zph10/probing/part_setup.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/base/messages.h"
#include "zph10/executive/flow_services.h"
#include "zph10/jobrun/jobrun_services.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/operation/hot_keys.h"
#include "zph10/operation/oper_services.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/background.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/shell/op_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/shell/status_display.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cstdio>
#include <string>


// Shows the operator message that a function is not available yet.
static void function_not_available() {
    show_message(get_translated_msg("@FUNCTION_NOT_AVAILABLE_MSG", __FILE__, __LINE__), 2000);
}

// ---- job executive ----
void install_jobrun_services() {
    jobrun_services_t s;
    s.status_display = status_display;
    s.run_clock_start = [] { run_start_ms = static_cast<int32_t>(ms_clock()); };
    s.close_servo_display = [] {
        if (pid_display_on()) pid_display(0);
    };
    jobrun_set_services(s);
    jobrun_install();
}

// ---- manual machine operation ----
void install_operation_services() {
    oper_services_t s;
    s.op_window = op_window;
    s.statwin_update = statwin_update;
    s.idle_hot_keys = idle_hot_keys;
    s.background_pass = do_background_tasks;
    s.plc_io_display_on = plc_io_display_on;
    s.waterjet_active = [] { return waterjet_active != 0; };
    s.backplot_active = [] { return backplot_active != 0; };
    s.backplot_position_readout = backplot_position_readout;
    s.status_display = status_display;
    s.override_keys = handle_override_keys;
    s.aux_keys_poll = aux_keys_poll;
    s.aux_key_press = aux_key_press;
    oper_set_services(s);
    // The spindle output's view of the current state; the tool check's move.
    spindle_link_install();
    tool_check_hooks.move_to_g28_point = move_to_g28_point;
    tool_check_hooks.show_message = [](const char* text, int ms) { show_message(text, ms); };
    // The cell-table editor offers its keys to the idle hot keys.
    cell_table_hooks.hot_keys = [](int* key) {
        int redraw = 0;
        idle_hot_keys(key, 28, &redraw);
    };
    // The home search of the M functions: machine zero, the home log, the flag.
    flow_hooks.zero_machine_position = [](int axis) {
        int status = 0;
        zero_machine_position(axis, &status);
    };
    flow_hooks.check_home_against_log = home_log_accepts;
    flow_hooks.homed_flags_changed = update_all_homed_flag;
}
void digitize_menu() {
    function_not_available();
}

// ---- job files, loading and utilities ----
void utility_menu() {
    function_not_available();
}

// ---- shell screens of later work ----
int running_vantorix_offline = 0;

// ---- configuration screens and spindle ----
// The setup menu's keys that lead to part and tool setup, until the
// configuration screens bring the setup menu itself: F1 part setup, F2 tool
// setup, F6 the tool changer's initialisation.
void setup_menu() {
    const char* keys[10] = {get_translated_msg("@PART_LABEL", __FILE__, __LINE__),
                            get_translated_msg("@TOOL_LABEL", __FILE__, __LINE__),
                            nullptr, nullptr, nullptr, "\\ATC\\Init", nullptr, nullptr, nullptr,
                            nullptr};
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, keys[n - 1], scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                         scr_colors[SC_SOFTKEY_TEXT]);
    int key = 0;
    wait_for_key(&key);
    if (key == 315)
        part_setup_menu();
    else if (key == 316)
        tool_setup_menu();
    else if (key == 320)
        tool_changer_init();
}
void idle_hot_keys(int* key, int, int* redraw) {
    if (!key || !*key) return;
    const int k = *key;
    switch (k) {
    case 9: // Tab: I/O snapshot
        if (plc_io_display_on()) plc_io_snapshot_request();
        break;
    case 16: // Ctrl-P
        pid_display_reset_request();
        break;
    case 279: // Alt-I
        if (!keyboard_jog_mode && (current_screen_id == 16 || current_screen_id == 18))
            plc_io_display(plc_io_display_on() ? 0 : 1);
        break;
    case 281: // Alt-P
        if (!keyboard_jog_mode) pid_display(pid_display_on() ? 0 : 1);
        break;
    case 280: // Alt-O
    case 515:
        tool_check_retract(0);
        break;
    default:
        if (k >= 561 && k <= 572) {
            if (current_screen_id == 16) aux_key_replay(k);
            break;
        }
        operation_hot_key(key, redraw);
        return;
    }
    *key = 0;
}
bool handle_override_keys(int, int*) {
    return false;
}


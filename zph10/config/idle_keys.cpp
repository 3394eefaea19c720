/*
 * Acts on the keys that idle screens share. is_hot_key decides whether a key is claimed;
 * idle_hot_keys then carries it out and zeroes it, leaving unclaimed keys for the calling screen.
 * Keys without a case of their own go on to the work systems, the aux replay or manual operation.
 * The override keys are a separate path through a table and leave the caller's key alone. Displays
 * are reached through installed ports, which are tested before use because they may be absent.
 */
#include "zph10/config/idle_keys.h"

#include <cassert>
#include <cstdio>

#include "zph10/config/config_common.h"
#include "zph10/config/config_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/executive/units_counts.h"
#include "zph10/jobrun/mdi.h"
#include "zph10/operation/hot_keys.h"
#include "zph10/operation/jog.h"
#include "zph10/operation/wcs_line.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/servo_values.h"
#include "zph10/screen/shell_state.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"

int debug_flag = 0;

namespace {

using namespace cfg;

struct override_entry {
    int key;
    void (*handler)();
};

void override_feed_hold() {
    feed_hold();
}

// The override keys in the order the operator's card lists them.
const override_entry OVERRIDE_TABLE[] = {
    {' ', override_feed_hold},          {'-', feed_override_minus_1},
    {'=', feed_override_plus_1},        {'_', feed_override_minus_10},
    {'+', feed_override_plus_10},       {'[', spindle_override_minus_1},
    {']', spindle_override_plus_1},     {'{', spindle_override_minus_10},
    {'}', spindle_override_plus_10},
};

// Guards the work-system changes; only control mode 1 counts as a running job.
bool job_running() {
    return run_state.control_mode == 1;
}

// Alt-1 .. Alt-0 and the work-system steps: the system of the master modal
// state, its offsets and the readout.
void select_work_system(int n) {
    ipmodal* m = master_ipmodal;
    // Without a master modal state nothing is changed, not even the job data.
    if (!m) return;
    ipm_store(m, m->WCS_number, n);
    job_data.wcs_number = static_cast<decltype(job_data.wcs_number)>(n);
    job_data_changed = 1;
    // Offsets are updated only after the new number is stored, and the readout comes last so that
    // it shows the result.
    jpm_update_work_offsets();
    dro_update(21);
}

void toggle_plc_io_display() {
    const config_ports& p = installed_config_ports();
    if (!p.plc_io_display || !p.plc_io_display_on) return;
    const bool on = !p.plc_io_display_on();
    // The servo display is switched off before this one comes on, so the two are not shown
    // together. toggle_servo_display does the same the other way round.
    if (on && p.pid_display_on && p.pid_display_on() && p.pid_display) p.pid_display(0);
    p.plc_io_display(on ? 1 : 0);
}

void toggle_servo_display() {
    const config_ports& p = installed_config_ports();
    if (!p.pid_display || !p.pid_display_on) return;
    const bool on = !p.pid_display_on();
    if (on && p.plc_io_display_on && p.plc_io_display_on() && p.plc_io_display)
        p.plc_io_display(0);
    p.pid_display(on ? 1 : 0);
}

void units_conversion_test() {
    show_message(tr("Writing unit conversion test data"), 0);
    for (int axis = 0; axis < 5; ++axis)
        test_units_counts_conversion(axis);
    show_message("", -1);
}

void run_mdi_screen(int* redraw) {
    // The servo window is closed before MDI takes the screen. Afterwards the second readout is
    // refreshed and the caller, if it passed a flag, is told to draw itself again.
    if (servo_values_window_open()) servo_values_window(0);
    second_dro_update(0, 20);
    mdi_loop();
    second_dro_refresh(1);
    if (redraw) *redraw = 1;
}

} // namespace

bool is_hot_key(int key) {
    switch (key) {
    case 2: case 4: case 8: case 9: case 16: case 26:
    case KEY_ALT_Z: case KEY_ALT_C: case KEY_ALT_V: case KEY_ALT_B: case KEY_ALT_M:
    case KEY_CTRL_F11: case KEY_CTRL_F12: case KEY_CONSOLE_START: case KEY_CONSOLE_THIRD:
        return true;
    default:
        // These tests rely on the key codes of each group being contiguous. A key added here
        // without a case in idle_hot_keys ends up in its default branch.
        return (key >= KEY_ALT_Q && key <= KEY_ALT_P) || (key >= KEY_ALT_A && key <= KEY_ALT_K) ||
               (key >= KEY_CTRL_F1 && key <= KEY_CTRL_F10) ||
               (key >= KEY_ALT_1 && key <= KEY_ALT_EQUALS) ||
               (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12);
    }
}

// The key is passed by value, so the caller learns from the result alone that it was used up.
bool handle_override_keys(int key, int*) {
    for (const override_entry& e : OVERRIDE_TABLE) {
        if (e.key == key) {
            e.handler();
            return true;
        }
    }
    return false;
}

void idle_hot_keys(int* key, int MDI_state, int* redraw) {
    assert(key != nullptr);
    assert(MDI_state == 28 || MDI_state == 29);
    const int k = *key;
    // An unclaimed key returns untouched, so the screen can still act on it.
    if (!is_hot_key(k)) return;
    const config_ports& p = installed_config_ports();
    int work_system = 0;
    switch (k) {
    case 2:
        debug_flag = !debug_flag;
        show_message(tr(debug_flag ? "debug flag is ON" : "debug flag is OFF"), 2000);
        break;
    case 9:
        // A snapshot is requested only while the PLC display is showing.
        if (p.plc_io_display_on && p.plc_io_display_on() && p.plc_io_snapshot_request)
            p.plc_io_snapshot_request();
        break;
    case 16:
        if (p.pid_display_reset_request) p.pid_display_reset_request();
        break;
    case KEY_ALT_T:
        show_motor_temperatures();
        break;
    case KEY_ALT_U:
        units_conversion_test();
        break;
    case KEY_ALT_I:
        // The PLC display can be toggled only on screens 16 and 18 and outside keyboard jog;
        // elsewhere the key is still swallowed.
        if (!keyboard_jog_mode && (current_screen_id == 16 || current_screen_id == 18))
            toggle_plc_io_display();
        break;
    case KEY_ALT_O:
    case KEY_CONSOLE_THIRD:
        tool_check_retract(0);
        break;
    case KEY_ALT_P:
        if (!keyboard_jog_mode) toggle_servo_display();
        break;
    case KEY_ALT_H:
        feed_hold();
        break;
    case KEY_ALT_K:
        show_message(format("ATC BIN %d", "ATC BIN %d",
                            misc_job_data ? int(misc_job_data->atc_bin) : 0),
                     2000);
        break;
    case KEY_ALT_V:
        show_message(make_version_string(product_name()), 3000);
        break;
    case KEY_ALT_B:
        screen_blank(1);
        if (redraw) *redraw = 1;
        break;
    case KEY_ALT_M:
        // In state 29 the key does nothing but is still zeroed at the end.
        if (MDI_state == 28) run_mdi_screen(redraw);
        break;
    case KEY_ALT_MINUS:
    case KEY_ALT_EQUALS:
        // Stepping is also allowed during a running job when keyboard jog is on, whereas choosing
        // a system by number below is refused during any running job.
        if (!job_running() || keyboard_jog_mode) {
            step_active_wcs(k == KEY_ALT_MINUS ? -1 : 1);
            dro_update(21);
        }
        break;
    // Claimed on purpose without an action: they are zeroed and never reach the screen.
    case 8:
    case 26:
    case KEY_ALT_F:
    case KEY_ALT_Z:
        break;
    default:
        if (k >= KEY_ALT_1 && k <= KEY_ALT_0) {
            // Code 376 gives system 1 and code 385 gives system 10.
            work_system = k - 375;
        } else if (k >= KEY_CONSOLE_AUX1 && k <= KEY_CONSOLE_AUX12) {
            // Aux keys are replayed only on screen 16 with a port installed; otherwise they are
            // dropped.
            if (current_screen_id == 16 && p.aux_key_replay) p.aux_key_replay(k);
        } else {
            // Cycle start, jog mode, handwheel axes, readout requests, console
            // and aux hot keys belong to manual operation.
            operation_hot_key(key, redraw);
        }
        break;
    }
    // 0 means that no work-system key was pressed.
    if (work_system && !job_running()) select_work_system(work_system);
    *key = 0;
}

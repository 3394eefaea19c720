// Least behaviour of the services of later subsystems; see later_services.h.
#include "zph10/shell/later_services.h"

#include "zph10/base/clock.h"
#include "zph10/base/messages.h"
#include "zph10/config/config_ports.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/laser/laser_calibration.h"
#include "zph10/tuning/tuning_ports.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/operation/hot_keys.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/background.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/status_display.h"

#include <algorithm>
#include <cstdio>
#include <string>


// ---- job executive ----
jobrun_ports shell_jobrun_ports() {
    jobrun_ports s;
    s.run_clock_start = [] { run_start_ms = static_cast<int32_t>(ms_clock()); };
    s.close_servo_display = [] {
        if (pid_display_on()) pid_display(0);
    };
    return s;
}

// ---- servo tuning ----
namespace {
// Screens that take the work area open one another (the PID screen the data
// plot, the laser calibration its file browser): only the outermost one
// brings the status windows back, and only when they showed before it.
int status_hidden_depth = 0;
bool status_shown_before = false;
} // namespace

void hide_status_windows_nested() {
    if (status_hidden_depth++ == 0) status_shown_before = statwin_is_shown();
    statwin_update(0);
    op_window(0, "");
}

void show_status_windows_again() {
    if (status_hidden_depth > 0 && --status_hidden_depth > 0) return;
    if (!status_shown_before) return;
    status_shown_before = false;
    op_window(2, "");
    statwin_update(1);
    statwin_update(2);
}

tuning_ports shell_tuning_ports() {
    tuning_ports p;
    p.stall_detection = [] { return stall_detection_enabled; };
    p.set_stall_detection = [](int on) { stall_detection_enabled = on; };
    p.laser_screen = laser_config_menu;
    p.hide_status_windows = hide_status_windows_nested;
    p.show_status_windows = show_status_windows_again;
    return p;
}

// ---- manual machine operation ----
operation_ports shell_operation_ports() {
    operation_ports s;
    s.op_window = op_window;
    s.statwin_update = statwin_update;
    s.idle_hot_keys = idle_hot_keys;
    s.background_pass = do_background_tasks;
    s.plc_io_display_on = plc_io_display_on;
    s.waterjet_active = [] { return waterjet_active != 0; };
    s.backplot_active = [] { return backplot_active != 0; };
    s.backplot_position_readout = backplot_position_readout;
    s.override_keys = handle_override_keys;
    s.aux_keys_poll = aux_keys_poll;
    s.aux_key_press = aux_key_press;
    return s;
}

void operation_executive_ports(executive_ports& ports) {
    // The tool check's move.
    ports.move_to_g28_point = move_to_g28_point;
    // The home search of the M functions: machine zero, the home log, the flag.
    ports.zero_machine_position = [](int axis) {
        int status = 0;
        zero_machine_position(axis, &status);
    };
    ports.check_home_against_log = home_log_accepts;
    ports.homed_flags_changed = update_all_homed_flag;
}

// ---- shell screens of later work ----
int running_vantorix_offline = 0;

// ---- configuration screens and spindle ----
config_ports shell_config_ports() {
    config_ports p;
    p.plc_io_display_on = plc_io_display_on;
    p.plc_io_display = plc_io_display;
    p.plc_io_snapshot_request = plc_io_snapshot_request;
    p.pid_display_on = pid_display_on;
    p.pid_display = pid_display;
    p.pid_display_reset_request = pid_display_reset_request;
    p.aux_key_replay = aux_key_replay;
    p.aux_keys_init = aux_keys_init;
    p.status_redraw = [] {
        statwin_update(1);
        status_display(2, nullptr);
    };
    p.hide_status_windows = [] {
        statwin_update(0);
        op_window(0, "");
    };
    p.restore_status_windows = [] { op_window(10, ""); };
    p.waterjet_input_poll = waterjet_input_poll;
    return p;
}

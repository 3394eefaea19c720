#include "zph10/shell/background.h"

#include "platform/ui/ui.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/clock.h"
#include "zph10/executive/job_run.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/menu_engine.h"
#include "zph10/shell/shell_state.h"
#include "zph10/shell/status_display.h"

#include <cmath>
#include <string>

namespace {
std::string home;
int waterjet_last = -1;
int waterjet_on = 0;

double parm(int n) { return machine_info ? machine_info->p[n] : 0.0; }

void update_motor_temperatures(int *status) {
  if (!temperature_module_initialized) motor_temp_init(home.c_str());
  motor_temp_step_inputs in{};
  in.now_seconds = ms_clock() / 1000;
  in.job_running = control_mode != 0;
  const int s = motor_temp_step(in, home.c_str());
  if (status) *status = s;
}
}  // namespace

void background_set_home_dir(const char *dir) { home = dir ? dir : ""; }

void background_pump_events() {
  if (doing_background_tasks) return;
  ui_app()->process_messages();
}

void set_bit_in_array(unsigned char *bytes, int n, int on) {
  if (on)
    bytes[n / 8] |= static_cast<unsigned char>(1u << (n % 8));
  else
    bytes[n / 8] &= static_cast<unsigned char>(~(1u << (n % 8)));
}

// Paired axes are resynchronised only on machines that drive them that way;
// until the executive's move records land here the step is a no-op beyond its
// entry checks.
void resync_slaved_axes() {
  if (std::lround(parm(64)) == 0 || !all_axes_homed) return;
}

void waterjet_input_poll() {
  const double p45 = parm(45);
  if (p45 == 0) return;
  const int reading = plc_get_bit(static_cast<int>(std::fabs(p45)));
  if (reading == waterjet_last) return;
  waterjet_last = reading;
  const bool active = (reading == 0 && p45 > 0) || (reading == 1 && p45 < 0);
  int status = 0;
  if (active) {
    const double d = parm(46) * parm(47);
    double v = d != 0 ? std::fabs(axis_info[2].counts_per_unit / d) : 2047;
    if (v > 2047) v = 2047;
    dual_set_command_argument(static_cast<int>(32 * v));
    send_card_function(43, &status);
    waterjet_on = 1;
  } else {
    send_card_function(44, &status);
    waterjet_on = 0;
  }
  dro_update(2);
}

void do_background_tasks(int mode, int *status) {
  if (status) *status = 0;
  // 1. Remember the environment; pump events unless a pass is running.
  const int saved_env = jp_environment;
  if (!doing_background_tasks) ui_app()->process_messages();
  jp_set_environment(JP_ENV_ACTUAL);
  // 2. Jogging and paired-axis resync.
  jog_background_task();
  resync_slaved_axes();
  // 3.
  doing_background_tasks = 1;
  int s = 0;
  do {
    // 4. Current state from the card.
    ucs_read_card_state();
    ucs_apply_executed_ops();
    // 5. Paired axes.
    s = check_paired_axes(mode);
    if (status && s) break;
    s = 0;
    // 6. Waterjet input.
    if (static_cast<int>(parm(19)) & 4) waterjet_input_poll();
    // 7. Rigid tapping.
    rigid_tap_poll(&s);
    if (s) break;
    // 8. PC-computed spindle output.
    if (PC_calculating_spindle_output()) {
      update_pc_spindle_output(&s);
      if (s) break;
    }
    // 9. Motor temperatures.
    if (mode == 0 || mode == 1) {
      update_motor_temperatures(&s);
      if (s) break;
    }
    // 10. Tool number reported by the card.
    if (parm(160) != 0 && dual_port_ready() && misc_job_data) {
      const int tool = dual_read_tool_number_raw();
      if (tool != misc_job_data->tool_in_spindle) {
        misc_job_data->tool_in_spindle = static_cast<int16_t>(tool);
        save_job_file(home.c_str());
      }
    }
    // 11. Status display, menu hook, logic analyser.
    if (mode == 0) {
      status_display(4, &s);
      if (s) break;
      mb_background_hook();
      zplc_logic_analyzer_dump();
    }
  } while (false);
  if (status) *status = s;
  // 12.
  doing_background_tasks = 0;
  if (saved_env >= 0) jp_set_environment(saved_env);
}

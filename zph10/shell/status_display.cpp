#include "zph10/shell/status_display.h"

#include "zph10/card/dual_port.h"
#include "zph10/card/plc_driver.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/axis_attr.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_env.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/clock.h"
#include "zph10/shell/drawing.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/messages.h"
#include "zph10/shell/op_window.h"
#include "zph10/shell/plc_messages.h"
#include "zph10/shell/shell_state.h"
#include "zph10/shell/text_layer.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

int stall_detection_enabled = 1;
extern int idle_job_prompt;

namespace {
// Texts built for the window are kept below this length (cut, not asserted:
// translations and PLC texts may be longer).
constexpr size_t STATUS_TEXT_MAX = 40;

const char *tr(const char *key) { return get_translated_msg(key, "status_display", 0); }
double parm(int n) { return machine_info ? machine_info->p[n] : 0.0; }

std::string cut(const std::string &s, size_t n) { return s.size() < n ? s : s.substr(0, n - 1); }

// ---- message state ----
bool reset_was_received = false;
uint32_t last_refresh = 0;
int last_online = -1;
int last_code = -1, last_detail = -1, last_activity = -1;
int estop_seen = -1;  // -1 none recorded yet
long last_plc_code = 0;

// ---- status window state ----
bool shown = false;
int value_x = 60;
std::string last_job, last_tool, last_feed, last_spindle;

// ---- measurement state ----
int32_t spindle_last_count = 0;
uint16_t spindle_last_stamp = 0;
bool spindle_primed = false;
long spindle_samples[7] = {};
int spindle_ring = 0;
double feed_last_pos[5] = {};
uint16_t feed_last_stamp = 0;
bool feed_primed = false;
double feed_samples[3] = {};
int feed_ring = 0;

void draw_field(int x, int y, int width, const std::string &text) {
  SetFillColor(scr_colors[SC_BACKGROUND]);
  scr_clear_rect(x, y, x + width, y + 16);
  mlgt_draw_text(text.c_str(), x, y, 1);
}

int card_byte(int offset) { return dual_port_ready() ? dual_read_byte(offset) : 0; }

void post_status(const std::string &text, int action = 11) {
  if (!text.empty()) op_window(action, cut(text, STATUS_TEXT_MAX).c_str());
}

std::string fmt1(const char *key, const char *arg) {
  char buf[200];
  std::snprintf(buf, sizeof buf, tr(key), arg);
  return buf;
}
std::string fmt_int(const char *key, int arg) {
  char buf[200];
  std::snprintf(buf, sizeof buf, tr(key), arg);
  return buf;
}

void online_messages() {
  static const char *const names[7] = {"@PLC_NAME", "@JOG_PANEL_NAME", "@FEEDRATE_NAME",
                                       "@SPINDLE_NAME", "@MPG_NAME", "@KRN4_PIC_NAME",
                                       "@EXT_PLC_NAME"};
  const int now = card_byte(DP_ONLINE_FLAGS) & 0x7F;
  if (last_online < 0) last_online = 0;
  for (int bit = 0; bit < 7; ++bit) {
    const int was = (last_online >> bit) & 1, is = (now >> bit) & 1;
    if (was == is) continue;
    if (is) {
      if (bit == 0 && !(control_info.plc_type == 1 || control_info.plc_type == 3)) continue;
      post_status(std::string(tr(names[bit])) + " " + tr("@ONLINE_MESSAGE"));
    } else {
      post_status(std::string(tr(names[bit])) + " " + tr("@OFFLINE_MESSAGE"));
      if (bit >= 1 && bit <= 3) post_status(tr("@CHECK_JOG_CABLE_MESSAGE"));
      if (bit == 4) post_status(tr("@CHECK_MPG_CABLE_MESSAGE"));
      if (bit == 6) post_status(tr("@CHECK_SERIAL_CABLE_MESSAGE"));
    }
  }
  last_online = now;
}

void stop_code_messages(int code, int detail, bool estop) {
  const bool mdi = control_mode == 2;
  std::string line, state;
  bool state_set = false;
  switch (code) {
  case 0:
    line = tr(mdi ? "@MDI_MESSAGE" : "@PROCESSING_MESSAGE");
    state = tr("@ESC_CANCEL_MESSAGE");
    state_set = true;
    break;
  case 1:
  case 3:
    line = tr(mdi ? "@MDI_MESSAGE" : "@STOPPED_MESSAGE");
    if (mdi) {
      state = tr("@ESC_CANCEL_MESSAGE");
      state_set = true;
    }
    break;
  case 2: {
    const char letter[2] = {axis_letter(detail >= 0 && detail < 5 ? detail : 0), 0};
    line = fmt1("@LIMIT_TRIPPED_FMT", letter);
    break;
  }
  case 4:
    line = tr("@TIMER_EXPIRED_MESSAGE");
    break;
  case 6:
    if (estop) line = tr("@E_STOP_DET_MESSAGE");
    break;
  case 7:
  case 11:
  case 12:
  case 13:
    state_set = code != 7;
    break;
  case 9:
    line = fmt1("@WAIT_START_FMT", start_prompt_text());
    state = start_prompt_text();
    state_set = true;
    break;
  case 10:
    line = tr("@WAIT_DWELL_MESSAGE");
    break;
  case 15: {
    const char letter[2] = {axis_letter(detail >= 0 && detail < 5 ? detail : 0), 0};
    line = fmt1("@SOFT_LIMIT_FMT", letter);
    break;
  }
  case 16:
    line = tr("@JOG_FAULT_MESSAGE");
    break;
  case 254:
    line = tr("@CPU_TIMEOUT_MESSAGE");
    state = tr("@POWER_DOWN_MESSAGE");
    state_set = true;
    break;
  default:
    if (code != 17) line = fmt_int("@CPU_FAULT_FMT", code);
    state = tr("@POWER_DOWN_MESSAGE");
    state_set = true;
    break;
  }
  if (code != last_code || detail != last_detail || control_mode != last_activity) {
    if ((last_code == 6 || last_code == -1) && code != 6 && code != 7 && !estop && estop_seen != 0)
      post_status(tr("@E_STOP_REL_MESSAGE"));
    post_status(line);
    last_code = code;
    last_detail = detail;
    last_activity = control_mode;
  }
  estop_seen = estop ? 1 : 0;
  if (!state_set) state = control_mode ? "" : job_start_prompt(idle_job_prompt);
  op_window(12, cut(state, OP_LINE_SIZE).c_str());
}

void plc_messages() {
  if (!zplc_active) return;
  int32_t code = 0;
  if (plcdev_get_message_code(&code) != 0 || code == last_plc_code) return;
  last_plc_code = code;
  if (plc_msg_kind(code) != 2) return;
  const char *text = plc_msg_lookup(plc_msg_number(code));
  if (text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    post_status(t);
  } else {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s (%ld)", tr("UNDEFINED PLC MESSAGE"), plc_msg_number(code));
    post_status(buf);
  }
}
}  // namespace

bool spindle_speed_sample(int32_t count_change, uint16_t last_stamp, uint16_t stamp,
                          double counts_per_rev, long *rpm) {
  // The card's time stamp is 16 bits: take the change modulo 2^16.
  const uint16_t dt = static_cast<uint16_t>(stamp - last_stamp);
  if (dt == 0 || counts_per_rev == 0 || !std::isfinite(counts_per_rev)) return false;
  *rpm = static_cast<long>(std::ceil(std::fabs(count_change / double(dt) * 240000.0 / counts_per_rev)));
  return true;
}

bool feedrate_sample(const double *unit_changes, int axes, uint16_t last_stamp, uint16_t stamp,
                     double *per_minute) {
  const uint16_t dt = static_cast<uint16_t>(stamp - last_stamp);
  if (dt == 0) return false;
  double sum = 0;
  for (int i = 0; i < axes; ++i) sum += unit_changes[i] * unit_changes[i];
  *per_minute = std::sqrt(sum) / dt * 240000.0;
  return true;
}

long statwin_measure_spindle_speed(int action) {
  const int axis = static_cast<int>(parm(35)) & 7;
  if (action == 2 || axis >= 6) {
    for (long &s : spindle_samples) s = 0;
    spindle_primed = false;
    if (action == 2 || axis >= 6) return 0;
  }
  if (axis < 5 && dual_port_ready()) {
    const int32_t count = dual_read_axis_counts(axis);
    const uint16_t stamp = servo_tick_counter(dual_card_index);
    long rpm = 0;
    if (spindle_primed &&
        spindle_speed_sample(count - spindle_last_count, spindle_last_stamp, stamp, parm(34), &rpm)) {
      spindle_samples[spindle_ring] = rpm;
      spindle_ring = (spindle_ring + 1) % 7;
    }
    if (!spindle_primed || stamp != spindle_last_stamp) {
      spindle_last_count = count;
      spindle_last_stamp = stamp;
    }
    spindle_primed = true;
  }
  long sum = 0;
  for (long s : spindle_samples) sum += s;
  return sum / 7;
}

double statwin_measure_feedrate(int action) {
  assert(action == 2 || action == 4 || action == 5);
  if (action == 2) {
    for (double &s : feed_samples) s = 0;
    feed_primed = false;
    return 0;
  }
  if (action == 4 && dual_port_ready()) {
    double pos[5] = {}, change[5] = {};
    int n = 0;
    for (int axis = 0; axis < 5; ++axis) {
      if (!axis_is_driven(axis) || axis_info[axis].counts_per_unit == 0) continue;
      pos[axis] = dual_read_axis_counts(axis) / axis_info[axis].counts_per_unit;
      change[n++] = pos[axis] - feed_last_pos[axis];
    }
    const uint16_t stamp = servo_tick_counter(dual_card_index);
    double v = 0;
    if (feed_primed && feedrate_sample(change, n, feed_last_stamp, stamp, &v)) {
      feed_samples[feed_ring] = v;
      feed_ring = (feed_ring + 1) % 3;
    }
    if (!feed_primed || stamp != feed_last_stamp) {
      std::memcpy(feed_last_pos, pos, sizeof pos);
      feed_last_stamp = stamp;
    }
    feed_primed = true;
  }
  return (feed_samples[0] + feed_samples[1] + feed_samples[2]) / 3 *
         units_factor(control_info.default_units_of_measure, control_info.display_units_of_measure);
}

bool statwin_is_shown() { return shown; }

void statwin_update(int action) {
  if (action == 0) {
    shown = false;
    return;
  }
  if (action == 1) {
    shown = true;
    return;
  }
  if (!shown || !scr_graphics_started) return;
  scr_region_t saved;
  scr_get_viewport(&saved);
  scr_set_viewport(region_status);
  mlgt_set_font("Helvetica");
  mlgt_set_font_size(12);
  mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
  if (action == 2) {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    int w = 0;
    for (const char *k : {"@TOOL_STATUS_LABEL", "@RUNTIME_FEEDRATE_LABEL", "@SPINDLE_LABEL",
                          "@FEED_HOLD_SYMBOL"})
      w = std::max(w, mlgt_text_width(tr(k)));
    value_x = w + 4;
    mlgt_draw_text(tr("@JOB_NAME_LABEL"), 0, 2, 1);
    mlgt_draw_text(tr("@TOOL_STATUS_LABEL"), 0, 18, 1);
    mlgt_draw_text(tr("@RUNTIME_FEEDRATE_LABEL"), 0, 36, 1);
    mlgt_draw_text(tr("@SPINDLE_LABEL"), 0, 55, 1);
    last_job = last_tool = last_feed = last_spindle = "\x01";
  }
  const int width = region_status.right - region_status.left;
  // Job name: after the last backslash, at most 29 characters.
  std::string job = job_data.current_job_path;
  const size_t bs = job.find_last_of('\\');
  if (bs != std::string::npos) job = job.substr(bs + 1);
  job = job.substr(0, 29);
  if (job != last_job) {
    const int x = mlgt_text_width(tr("@JOB_NAME_LABEL"));
    draw_field(x, 2, width - x, job);
    last_job = job;
  }
  char buf[64];
  const int tool = misc_job_data ? misc_job_data->tool_in_spindle : -1;
  if (tool > 0 && tool <= 200)
    std::snprintf(buf, sizeof buf, "T%-3d", tool);
  else
    std::snprintf(buf, sizeof buf, "T---");
  if (buf != last_tool) {
    draw_field(value_x, 18, 150 - value_x, buf);
    last_tool = buf;
  }
  unsigned feed = dual_port_ready() ? static_cast<unsigned>(dual_read_feed_override()) : 100;
  if (feed == 101) feed = 100;
  std::snprintf(buf, sizeof buf, "%3u%%     ", feed % 1000);
  if (buf != last_feed) {
    draw_field(value_x, 36, 150 - value_x, buf);
    last_feed = buf;
  }
  double speed = PC_calculating_spindle_output() ? pc_spindle_output_value() : 0.0;
  if (!PC_calculating_spindle_output() && dual_port_ready()) {
    const int o = dual_read_spindle_output();
    speed = o * (control_info.spindle_max_high - control_info.spindle_min_high) / 255.0 +
            control_info.spindle_min_high;
    if (o == 0) speed = 0;
  }
  if (parm_bits_set(78, 1)) speed = statwin_measure_spindle_speed(4);
  const char *fmt = control_info.spindle_max_high < 10    ? "%s%-6.2f%s"
                    : control_info.spindle_max_high < 100 ? "%s%-6.1f%s"
                                                          : "%s%-6.0f%s";
  std::snprintf(buf, sizeof buf, fmt, "", speed, cut(tr("@SHORT_MANUAL_LABEL"), 8).c_str());
  if (buf != last_spindle) {
    draw_field(value_x, 55, 150 - value_x, buf);
    last_spindle = buf;
  }
  scr_set_viewport(saved);
}

void status_display(int action, int *stop_code) {
  assert(action == 2 || action == 4);
  assert(action == 2 || reset_was_received);
  const int saved_env = jp_environment;
  jp_set_environment(JP_ENV_ACTUAL);
  if (!doing_background_tasks) {
    ucs_read_card_state();
    ucs_apply_executed_ops();
  }
  scr_region_t saved_vp;
  scr_get_viewport(&saved_vp);
  const int estop_bit = parm(0) != 0 ? static_cast<int>(parm(0)) : 155;
  const bool estop = plc_get_bit(estop_bit) == 1;
  if (action == 2) {
    last_online = -1;
    last_code = last_detail = last_activity = -1;
    op_window(2, "");
    reset_was_received = true;
  }
  if (action == 2 || ms_since(last_refresh) >= 54) {
    last_refresh = ms_clock();
    dro_update(4);
    statwin_update(action);
    op_window(4, nullptr);
    if (!plc_io_display_on()) job_listing_draw();
    if (!stall_detection_enabled) {
      scr_set_viewport(region_body);
      mlgt_set_font_size(10);
      mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_BACKGROUND]);
      const char *t = tr("@MSG_DIS_STALL_DET");
      mlgt_draw_text(t, region_body.right - region_body.left - mlgt_text_width(t) - 2, 2, 0);
      mlgt_set_font_size(12);
    }
  }
  plc_messages();
  online_messages();
  const int code = card_byte(DP_CARD_STATE);
  const int detail = card_byte(DP_STATUS_1014);
  stop_code_messages(code, detail, estop);
  if (stop_code) *stop_code = code;
  scr_set_viewport(saved_vp);
  if (saved_env >= 0) jp_set_environment(saved_env);
}

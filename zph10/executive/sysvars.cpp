#include "zph10/executive/sysvars.h"

#include <cmath>

#include "zph10/executive/axis_attr.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxmath.h"

namespace {

double global_table[1000];

constexpr double RAD_PER_DEG = 3.141592653589793 / 180.0;

// Local variables of the current macro level (#1..#33).
double* local_variable(int n) {
  int level = parse_info->macro_level;
  if (level < 0 || level >= JP_STACK_LEVELS) level = 0;
  return &parse_info->local_vars[level][n - 1];
}

// Work system w (0 = the one in use) of 2400 + w .. 2900 + w; 0 when not such a number.
bool work_system_number(int n, int* group, int* wcs) {
  const int g = n / 100;
  const int w = n % 100;
  if (g < 24 || g > 29 || w > 18) return false;
  *group = g;
  *wcs = w;
  return true;
}

int resolved_wcs(int w) { return w == 0 ? parse_ipmodal->WCS_number : w; }

}  // namespace

void sysvars_clear_globals() {
  for (double& v : global_table) v = 0.0;
}

void check_live_read(int* status) {
  *status = SYSVAR_OK;
  if (job_stream->catch_up_pending || jp_environment == JP_ENV_SIMULATION) return;
  if (master_phase != CURRENT_STATE) {
    job_stream->catch_up_pending = 1;
    *status = SYSVAR_LIVE;
  }
}

double get_system_variable(int n, int* status) {
  *status = SYSVAR_OK;
  switch (n) {
    case 4001: return parse_info->move_mode;
    case 4003: return parse_info->distance_mode;
    case 4006: return parse_info->program_units;
    case 4014: return 53 + master_ipmodal->WCS_number;
    case 4109:
      return master_ipmodal->feedrate * units_factor(machine_default_units(), parse_info->program_units);
    case 4119: return master_ipmodal->spindle_speed;
    case 4120: return master_ipmodal->tool_number;
    case 4121: return master_ipmodal->tool_offset_number[2];
    case 4122: return parse_info->comp_number;
    case 4201: return jp_environment;
    case 4202: return parse_ipmodal->search_mode;
    case 25014: return 1;
    case 25017: return 2;
    default: break;
  }
  if (n >= 1 && n <= 33) return *local_variable(n);
  if (n >= 100 && n <= 149) return parse_info->common_vars[n - 100];
  int group = 0, w = 0;
  if (work_system_number(n, &group, &w)) {
    const int wcs = resolved_wcs(w);
    if (wcs < 1 || wcs > WCS_COUNT) {
      *status = SYSVAR_UNKNOWN;
      return 0.0;
    }
    if (group == 24) {
      double radians = 0.0;
      if (!wcs_rotation_radians(wcs, &radians)) {
        *status = SYSVAR_UNKNOWN;
        return 0.0;
      }
      return radians / RAD_PER_DEG;
    }
    return parse_ipmodal->wcs_origin[wcs - 1][group - 25];
  }
  if (n >= 5021 && n <= 5025) {
    // Five axes: the sixth number of the group names no axis.
    const int axis = n - 5021;
    return master_phase == CURRENT_STATE ? current_state_info->position[axis] : parse_info->reached_position[axis];
  }
  if (n >= 5041 && n <= 5045) {
    const int axis = n - 5041;
    const double machine =
        master_phase == CURRENT_STATE ? current_state_info->position[axis] : parse_info->reached_position[axis];
    return machine - parse_info->parse_offsets[axis];
  }
  if (n >= 9000 && n <= 9199) return machine_param(n - 9000);
  if (n >= 29000 && n <= 29999) return global_table[n - 29000];
  const int g = n / 100;
  const int a = n % 100;
  if (g >= 200 && g <= 231 && a >= 1 && a <= 5) {
    double v = 0.0;
    if (axis_config_value(a - 1, g, &v)) return v;
  }
  if (n >= 25000 && n <= 25008) {
    double v = 0.0;
    if (control_config_value(n, &v)) return v;
  }
  *status = SYSVAR_UNKNOWN;
  return 0.0;
}

void set_system_variable(int n, double value, int store, int* status) {
  *status = SYSVAR_OK;
  if (n >= 1 && n <= 33) {
    if (store) *local_variable(n) = value;
    return;
  }
  if (n >= 100 && n <= 149) {
    if (store) parse_info->common_vars[n - 100] = value;
    return;
  }
  int group = 0, w = 0;
  if (work_system_number(n, &group, &w)) {
    const int wcs = resolved_wcs(w);
    if (wcs < 1 || wcs > WCS_COUNT) {
      *status = SYSVAR_UNKNOWN;
      return;
    }
    if (group == 24) {
      if (!(std::fabs(value) <= 90.0)) {
        *status = SYSVAR_OUT_OF_RANGE;
        return;
      }
      if (!store) return;
      if (!wcs_set_rotation_radians(wcs, value * RAD_PER_DEG)) {
        *status = SYSVAR_UNKNOWN;
        return;
      }
    } else {
      if (!std::isfinite(value)) {
        *status = SYSVAR_OUT_OF_RANGE;
        return;
      }
      if (!store) return;
      ipm_store(master_ipmodal, master_ipmodal->wcs_origin[wcs - 1][group - 25], value);
    }
    jpm_update_work_offsets();
    wcs_mark_changed();
    return;
  }
  if (n >= 29000 && n <= 29999) {
    if (store) global_table[n - 29000] = value;
    return;
  }
  int read_status = SYSVAR_OK;
  get_system_variable(n, &read_status);
  *status = read_status == SYSVAR_UNKNOWN ? SYSVAR_UNKNOWN : SYSVAR_READ_ONLY;
}

void assign_system_variable(int n, double value, int* status) { set_system_variable(n, value, 1, status); }

void check_system_variable_assignable(int n, double value, int* status) {
  set_system_variable(n, value, 0, status);
}

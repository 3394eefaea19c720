#include "zph10/executive/sysvars.h"

#include <cmath>

#include "zph10/base/clock.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"

namespace {

double global_table[1000];

double spindle_speed_average = 0.0;

// Set while a write asks whether a number exists: the read then has no side
// effects (no catch-up request, no refresh, no clearing).
bool existence_probe = false;

// The live-value guard of a read; true when the read must wait.
bool live_read_waits(int* status) {
    if (existence_probe) return false;
    check_live_read(status);
    return *status != SYSVAR_OK;
}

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

int resolved_wcs(int w) {
    return w == 0 ? parse_ipmodal->WCS_number : w;
}

// Tool data 10000..18999: the tool or offset number that t 0 stands for.
int resolved_tool(int group, int t) {
    if (t != 0) return t;
    if (group == 10) return parse_ipmodal->tool_offset_number[2];
    if (group == 11) return parse_info->comp_number;
    return parse_ipmodal->tool_number;
}

// The tool library's changed mark.
void mark_tool_library_changed() {
    tool_library->sett_struct_ptr.tool_library_state = 1;
}

double read_tool_data(int group, int tool, int* status) {
    const tool_record_t& r = tool_library->tools[tool];
    double offset = 0.0;
    switch (group) {
    case 10:
        tool_length_offset_value(tool, &offset);
        return offset;
    case 11:
        tool_diameter_offset_value(tool, &offset);
        return offset;
    case 12:
        return r.h_number;
    case 13:
        return r.d_number;
    case 14:
        return r.coolant == 7 || r.coolant == 8 ? r.coolant : 9;
    case 15:
        return r.spindle == 3 || r.spindle == 4 ? r.spindle : 5;
    case 16:
        return r.speed;
    case 17:
        return r.atc_bin;
    case 18:
        return r.atc_putback_bin;
    default:
        *status = SYSVAR_UNKNOWN;
        return 0.0;
    }
}

// Tool data write: status 11 for a value the field does not take; `store`
// 0 only decides.
void write_tool_data(int group, int t, double value, int store, int* status) {
    const int tool = resolved_tool(group, t);
    if (tool < 0 || tool >= TOOL_COUNT || !std::isfinite(value)) {
        *status = tool < 0 || tool >= TOOL_COUNT ? SYSVAR_UNKNOWN : SYSVAR_OUT_OF_RANGE;
        return;
    }
    const int rounded = std::fabs(value) < 2147483647.0 ? round_to_int(value) : 0;
    if (group >= 12 && std::fabs(value) >= 2147483647.0) {
        *status = SYSVAR_OUT_OF_RANGE;
        return;
    }
    if ((group == 12 || group == 13) && (rounded < 0 || rounded > 200))
        *status = SYSVAR_OUT_OF_RANGE;
    if (group == 14 && rounded != 7 && rounded != 8 && rounded != 9) *status = SYSVAR_OUT_OF_RANGE;
    if (group == 15 && rounded != 3 && rounded != 4 && rounded != 5) *status = SYSVAR_OUT_OF_RANGE;
    if (*status != SYSVAR_OK || !store || tool == 0) return;
    // An offset: a graph preview keeps it for its own run, as G10 does.
    if (group == 10 || group == 11) {
        if (set_program_offset(group == 11, tool, value))
            (group == 11 ? parse_info->reapply_d : parse_info->reapply_h) = 1;
        return;
    }
    // The tool records belong to the machine: a graph preview only checks.
    if (jp_environment == JP_ENV_SIMULATION) return;
    tool_record_t& r = tool_library->tools[tool];
    switch (group) {
    case 12:
        r.h_number = static_cast<int16_t>(rounded);
        break;
    case 13:
        r.d_number = static_cast<int16_t>(rounded);
        break;
    case 14:
        r.coolant = static_cast<int16_t>(rounded);
        break;
    case 15:
        r.spindle = static_cast<int16_t>(rounded);
        break;
    case 16:
        r.speed = rounded;
        break;
    case 17:
        r.atc_bin = static_cast<int16_t>(rounded);
        break;
    default:
        r.atc_putback_bin = static_cast<int16_t>(rounded);
        break;
    }
    mark_tool_library_changed();
}

// Per-axis values 232a..241a (field = n div 100, axis 0..4); live ones are
// guarded by the caller.
double read_axis_state(int field, int axis, int* status) {
    switch (field) {
    case 232:
        return current_state_info->axis_value_a[axis];
    case 233:
        return current_state_info->axis_value_b[axis];
    case 234:
        return dual_port_ready() && !(dual_read_encoder_flags() & (1 << axis)) ? 1.0 : 0.0;
    case 235:
    case 236: {
        double v = 0.0;
        wcs_travel_limit(field - 235, axis, &v);
        return v;
    }
    case 237:
        return axis_homed_flag(axis);
    case 238:
        return servo_axis_position(dual_card_index, axis);
    case 239:
        return servo_axis_pid_out(dual_card_index, axis);
    case 240:
        return axis_reference_set(axis);
    case 241:
        return axis_reference_position(axis);
    default:
        *status = SYSVAR_UNKNOWN;
        return 0.0;
    }
}

// PLC state from the extended PLC or the card's I/O image; 0 while neither
// is there.
bool plc_state_available() {
    return zplc_active || dual_port_ready();
}

bool axis_state_is_live(int field) {
    return field != 235 && field != 236 && field != 237;
}

// Part coordinates of the position the parse has reached.
double parse_part_position(int axis) {
    double part[5];
    machine_to_part(parse_info->reached_position, part, 5, parse_ipmodal);
    return part[axis];
}

} // namespace

void set_measured_spindle_speed(double rpm) {
    spindle_speed_average = rpm;
}

double measured_spindle_speed() {
    return spindle_speed_average;
}

void sysvars_clear_globals() {
    for (double& v : global_table)
        v = 0.0;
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
    case 3901:
        return job_data.part_count;
    case 3902:
        return misc_job_data ? misc_job_data->word_115 : 0.0;
    case 4001:
        return parse_info->move_mode;
    case 4003:
        return parse_info->distance_mode;
    case 4006:
        return parse_info->program_units;
    case 4014:
        return 53 + master_ipmodal->WCS_number;
    case 4109:
        return master_ipmodal->feedrate *
               units_factor(machine_default_units(), parse_info->program_units);
    case 4119:
        return master_ipmodal->spindle_speed;
    case 4120:
        return master_ipmodal->tool_number;
    case 4121:
        return master_ipmodal->tool_offset_number[2];
    case 4122:
        return parse_info->comp_number;
    case 4201:
        return jp_environment;
    case 4202:
        return parse_ipmodal->search_mode;
    default:
        break;
    }
    if (n >= 1 && n <= 33) return *local_variable(n);
    if (n >= 100 && n <= 149) return parse_info->common_vars[n - 100];
    if (n >= 150 && n <= 159) return misc_job_data ? misc_job_data->user_variables[n - 150] : 0.0;
    int group = 0, w = 0;
    if (work_system_number(n, &group, &w)) {
        const int wcs = resolved_wcs(w);
        if (wcs < 1 || wcs > WCS_COUNT) {
            *status = SYSVAR_UNKNOWN;
            return 0.0;
        }
        if (group == 24) {
            double radians = 0.0;
            wcs_rotation_radians(wcs, &radians);
            return radians / RAD_PER_DEG;
        }
        return parse_ipmodal->wcs_origin[wcs - 1][group - 25];
    }
    // Five axes: the sixth number of each position group names no axis.
    // The machine position: what the machine has reached, so a block that
    // reads it while the parse is ahead waits for the motion to catch up
    // (status 10 makes the block loop wait and parse the block again). A
    // graph preview has no machine: it reads the position the parse reached.
    if (n >= 5021 && n <= 5025) {
        const int axis = n - 5021;
        if (existence_probe || jp_environment == JP_ENV_SIMULATION)
            return parse_info->reached_position[axis];
        if (live_read_waits(status)) return 0.0;
        update_positions(22);
        return machine_position[axis];
    }
    if (n >= 5041 && n <= 5045) {
        const int axis = n - 5041;
        const bool spindle_axis =
            jp_environment == JP_ENV_ACTUAL && axis == (machine_param_int(35) & 7);
        if ((master_phase != CURRENT_STATE && !spindle_axis) || existence_probe)
            return parse_part_position(axis);
        update_positions(21);
        return part_position[axis];
    }
    const int t = n % 1000;
    const int kind = n / 1000;
    if (kind >= 6 && kind <= 8 && t >= 1 && t <= 80) {
        if (live_read_waits(status)) return 0.0;
        return plc_state_available() && plc_get_bit((kind - 6) * 80 + t) ? 1.0 : 0.0;
    }
    if (kind >= 6 && kind <= 8 && t >= 900 && t <= 909) {
        if (live_read_waits(status)) return 0.0;
        return plc_state_available() ? plc_get_byte(kind - 6, t - 900) : 0.0;
    }
    if (n >= 9000 && n <= 9199) return machine_param(n - 9000);
    if (kind >= 10 && kind <= 18) {
        // Tools and offsets 0..200; anything beyond lies past the tables.
        const int tool = resolved_tool(kind, t);
        if (t > 200 || tool < 0 || tool >= TOOL_COUNT || !tool_library) {
            *status = SYSVAR_UNKNOWN;
            return 0.0;
        }
        if (kind >= 17) {
            if (live_read_waits(status)) return 0.0;
        }
        return read_tool_data(kind, tool, status);
    }
    const int g = n / 100;
    const int a = n % 100;
    if (g >= 200 && g <= 231 && a >= 1 && a <= 5) {
        double v = 0.0;
        if (axis_config_value(a - 1, g, &v)) return v;
    }
    if (g >= 232 && g <= 241 && a >= 1 && a <= 5) {
        if (axis_state_is_live(g)) {
            if (live_read_waits(status)) return 0.0;
        }
        return read_axis_state(g, a - 1, status);
    }
    if (n >= 25000 && n <= 25008) {
        double v = 0.0;
        if (control_config_value(n, &v)) return v;
    }
    switch (n) {
    case 25009:
    case 25010:
    case 25011:
    case 25012:
    case 25013:
    case 25015:
    case 25016:
        if (live_read_waits(status)) return 0.0;
        break;
    case 25014:
        return 1;
    case 25017:
        return 2;
    default:
        break;
    }
    switch (n) {
    case 25009:
        return spindle_speed_average;
    case 25010:
        return servo_axis_position(dual_card_index, machine_param_int(35) & 7);
    case 25011:
        return static_cast<uint16_t>(current_state_info->tick_counter) * 0.00025;
    case 25012:
        return ms_clock() * 0.001;
    case 25013:
        if (existence_probe) return 0.0;
        for (int axis = 0; axis < 5; ++axis) {
            current_state_info->axis_value_a[axis] = 0;
            current_state_info->axis_value_b[axis] = 0;
        }
        return 0.0;
    case 25015:
        return dual_port_ready() ? dual_read_feed_override() : 100.0;
    case 25016:
        return dual_port_ready() ? dual_read_spindle_override() : 100.0;
    default:
        break;
    }
    if (n >= 29000 && n <= 29999) return global_table[n - 29000];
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
    if (n >= 150 && n <= 159) {
        if (!misc_job_data) {
            *status = SYSVAR_UNKNOWN;
            return;
        }
        // A graph preview writes nothing that is saved with the job.
        if (!store || jp_environment == JP_ENV_SIMULATION) return;
        misc_job_data->user_variables[n - 150] = static_cast<float>(value);
        save_job_file(cncreg_home_directory());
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
            // The rotation lives in the work-coordinate data only; a graph
            // preview leaves it as it is.
            if (jp_environment == JP_ENV_SIMULATION) return;
            wcs_set_rotation_radians(wcs, value * RAD_PER_DEG);
        } else {
            if (!std::isfinite(value)) {
                *status = SYSVAR_OUT_OF_RANGE;
                return;
            }
            if (!store) return;
            ipm_store(master_ipmodal, master_ipmodal->wcs_origin[wcs - 1][group - 25], value);
        }
        jpm_update_work_offsets();
        // The origins above live in the preview's own modal record; only a
        // job on the machine marks the work-coordinate file for saving.
        if (jp_environment == JP_ENV_ACTUAL) wcs_mark_changed();
        return;
    }
    const int kind = n / 1000;
    if (kind >= 10 && kind <= 18) {
        const int t = n % 1000;
        if (t > 200 || !tool_library) {
            *status = SYSVAR_UNKNOWN;
            return;
        }
        if (kind >= 17 && live_read_waits(status)) return;
        write_tool_data(kind, t, value, store, status);
        return;
    }
    if (n >= 29000 && n <= 29999) {
        if (store) global_table[n - 29000] = value;
        return;
    }
    if (n == 3901 || n == 3902) {
        if (n == 3902 && !misc_job_data) {
            *status = SYSVAR_UNKNOWN;
            return;
        }
        if (!(std::fabs(value) < 32768.0)) {
            *status = SYSVAR_OUT_OF_RANGE;
            return;
        }
        // The simulation leaves the job's counters alone.
        if (!store || jp_environment != JP_ENV_ACTUAL) return;
        const auto truncated = static_cast<int16_t>(value);
        if (n == 3901) {
            job_data.part_count = truncated;
        } else {
            misc_job_data->word_115 = truncated;
            job_data_changed = 1;
        }
        return;
    }
    int read_status = SYSVAR_OK;
    existence_probe = true;
    get_system_variable(n, &read_status);
    existence_probe = false;
    *status = read_status == SYSVAR_UNKNOWN ? SYSVAR_UNKNOWN : SYSVAR_READ_ONLY;
}

void assign_system_variable(int n, double value, int* status) {
    set_system_variable(n, value, 1, status);
}

void check_system_variable_assignable(int n, double value, int* status) {
    set_system_variable(n, value, 0, status);
}

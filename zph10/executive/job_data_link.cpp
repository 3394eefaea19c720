// The job, work-coordinate and tool records of the setup files, as the
// executive reads and writes them (declared in machine_access.h and
// ipmodal.h).
#include <cassert>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

int job_tool_in_spindle() {
    return misc_job_data ? misc_job_data->tool_in_spindle : -1;
}

void set_job_tool_in_spindle(int tool) {
    if (misc_job_data) misc_job_data->tool_in_spindle = static_cast<int16_t>(tool);
    if (current_state_ipmodal)
        ipm_store(current_state_ipmodal, current_state_ipmodal->tool_number, tool);
}

int axis_homed_flag(int axis) {
    return axis >= 0 && axis < 5 ? job_data.homed[axis] : 0;
}

int axis_reference_set(int axis) {
    return axis >= 0 && axis < 5 ? job_data.reference_set[axis] : 0;
}

double axis_reference_position(int axis) {
    return axis >= 0 && axis < 5 ? job_data.reference_position[axis] : 0.0;
}

bool wcs_rotation_radians(int wcs, double* radians) {
    if (wcs < 1 || wcs > WCS_SYSTEMS) return false;
    *radians = wcs_data.wcs_rotation[wcs - 1];
    return true;
}

bool wcs_set_rotation_radians(int wcs, double radians) {
    if (wcs < 1 || wcs > WCS_SYSTEMS) return false;
    wcs_data.wcs_rotation[wcs - 1] = radians;
    return true;
}

// The work coordinate file has one mark for "write me again".
void wcs_mark_changed() {
    wcs_data.wcs_file_resave = 1;
}

// G22 X Y Z (axes) set the upper corner of the envelope, I J K the lower.
bool wcs_set_stroke_limit(int index, double value) {
    // The limits are saved with the work-coordinate data: a graph preview
    // takes the G22 block but changes none of them.
    if (index < 0 || index >= 8) return false;
    if (jp_environment == JP_ENV_SIMULATION) return true;
    if (index >= 0 && index < 5) {
        wcs_data.work_envelope[1][index] = value;
    } else if (index >= 5 && index < 8) {
        wcs_data.work_envelope[0][index - 5] = value;
    } else {
        return false;
    }
    wcs_mark_changed();
    return true;
}

bool wcs_travel_limit(int side, int axis, double* value) {
    if (side < 0 || side > 1 || axis < 0 || axis >= 5) return false;
    *value = wcs_data.travel_limits[side][axis];
    return true;
}

namespace {

// An offset of number 0..200: the one the simulated run set, else the
// machine's table.
bool offset_value(bool diameter, int number, double* value) {
    if (!tool_library || number < 0 || number >= TOOL_COUNT) return false;
    const simulated_offsets_rec* own = simulated_offsets;
    if (own && (diameter ? own->diameter_set : own->length_set)[number])
        *value = (diameter ? own->diameter : own->length)[number];
    else
        *value = (diameter ? tool_library->diameter_offsets : tool_library->length_offsets)[number];
    return true;
}

} // namespace

bool tool_length_offset_value(int number, double* value) {
    return offset_value(false, number, value);
}

bool tool_diameter_offset_value(int number, double* value) {
    return offset_value(true, number, value);
}

bool set_program_offset(bool diameter, int number, double value) {
    if (!tool_library || number < 0 || number >= TOOL_COUNT) return false;
    // Held as the table holds it, so that a preview sees the job's radius.
    const float held = static_cast<float>(value);
    if (simulated_offsets_rec* own = simulated_offsets) {
        (diameter ? own->diameter : own->length)[number] = held;
        (diameter ? own->diameter_set : own->length_set)[number] = 1;
        return true;
    }
    (diameter ? tool_library->diameter_offsets : tool_library->length_offsets)[number] = held;
    tool_library->sett_struct_ptr.offset_library_state = 1;
    return true;
}

void jpm_load_wcs_table() {
    assert(jp_environment == JP_ENV_ACTUAL);
    ipmodal* m = current_state_ipmodal;
    for (int w = 0; w < WCS_COUNT; ++w)
        for (int a = 0; a < 5; ++a)
            m->wcs_origin[w][a] = wcs_data.wcs_origins[w][a];
}

void jpm_save_wcs_table() {
    assert(jp_environment == JP_ENV_ACTUAL);
    const ipmodal* m = current_state_ipmodal;
    for (int w = 0; w < WCS_COUNT; ++w)
        for (int a = 0; a < 5; ++a)
            wcs_data.wcs_origins[w][a] = m->wcs_origin[w][a];
}

// The saved job state: the work system and local offsets in the job data,
// the tool, the offset numbers and directions (axis words at 2 and 34) and
// the move directions (axis words at 82) in the job settings.
void jpm_load_current_state() {
    assert(jp_environment == JP_ENV_ACTUAL);
    ipmodal* m = current_state_ipmodal;
    // A damaged job file must not stop the control at the first offset update.
    const int wcs = job_data.wcs_number;
    m->WCS_number = wcs >= 1 && wcs <= WCS_COUNT ? wcs : 1;
    for (int a = 0; a < 5; ++a)
        m->local_offset[a] = job_data.g52_shift[a];
    if (misc_job_data) {
        m->tool_number = misc_job_data->tool_in_spindle;
        for (int a = 0; a < 5; ++a) {
            m->tool_offset_number[a] = misc_job_data->axis_words_2[a];
            m->tool_offset_direction[a] = misc_job_data->axis_words_34[a];
            current_state_info->move_direction[a] = misc_job_data->axis_words_82[a];
        }
    }
    for (int a = 0; a < 5; ++a)
        current_state_info->position[a] = 0.0;
}

void jpm_save_current_state() {
    assert(jp_environment == JP_ENV_ACTUAL);
    const ipmodal* m = current_state_ipmodal;
    job_data.wcs_number = static_cast<int16_t>(m->WCS_number);
    for (int a = 0; a < 5; ++a)
        job_data.g52_shift[a] = m->local_offset[a];
    if (misc_job_data) {
        if (machine_param(160) == 0.0)
            misc_job_data->tool_in_spindle = static_cast<int16_t>(m->tool_number);
        for (int a = 0; a < 5; ++a) {
            misc_job_data->axis_words_2[a] = static_cast<int16_t>(m->tool_offset_number[a]);
            misc_job_data->axis_words_34[a] = static_cast<int16_t>(m->tool_offset_direction[a]);
            misc_job_data->axis_words_82[a] = current_state_info->move_direction[a];
        }
    }
}

namespace {

// The current-state modal record exists once the executive's records are
// allocated and the actual environment is current.
bool have_current_state() {
    return current_state_ipmodal != nullptr && jp_environment == JP_ENV_ACTUAL;
}

} // namespace

void jpm_units_change_ports(setup_ports& hooks) {
    hooks.convert_current_state = [](double g) {
        if (!have_current_state()) return;
        ipmodal* m = current_state_ipmodal;
        for (int a = 0; a < 5; ++a) {
            if (axis_is_rotary(a)) continue;
            m->local_offset[a] *= g;
            m->tool_length_offset[a] *= g;
            for (auto& origin : m->wcs_origin)
                origin[a] *= g;
        }
    };
    hooks.save_current_state = [] {
        if (!have_current_state()) return false;
        jpm_save_current_state();
        return true;
    };
    hooks.save_wcs_table = [] {
        if (!have_current_state()) return false;
        jpm_save_wcs_table();
        return true;
    };
    hooks.convert_lead_screw = leadscrew_convert_units;
    hooks.axis_is_slave = axis_is_slave;
}

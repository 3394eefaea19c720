/*
 * Multiplies stored lengths by one factor in memory, then saves each group through its own writer.
 * convert_setup_units takes the new unit code from control_info, derives the old one from it and
 * passes the factors to the helpers, which change job_data, wcs_data, machine_info and axis_info
 * in place. The new code must therefore be set before the call, and a second call without another
 * change would scale the values twice.
 */
#include "zph10/setup/units_change.h"

#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <cassert>

namespace {

// The eight 22-byte probing records of the job data: two lengths each.
constexpr int PROBING_RECORDS = 8;
constexpr size_t PROBING_RECORD_SIZE = 22;

void convert_job_and_wcs(double g) {
    if (installed_setup_ports().convert_current_state)
        installed_setup_ports().convert_current_state(g);
    for (int a = 0; a < 5; ++a) {
        // Degrees do not depend on the length unit, so rotary axes keep their values. Zero stays
        // zero under scaling, so the flags in wcs_data that test limits for nonzero need no
        // update.
        if (axis_is_rotary(a)) continue;
        job_data.reference_position[a] *= g;
        for (auto& rp : wcs_data.return_points)
            rp[a] *= g;
        for (auto& tl : wcs_data.travel_limits)
            tl[a] *= g;
        for (auto& env : wcs_data.work_envelope)
            env[a] *= g;
    }
    job_data.edge_finder_diameter *= g;
    for (int i = 0; i < PROBING_RECORDS; ++i) {
        // Records lie 22 bytes apart, so the second starts at byte 22 and its doubles are not
        // aligned; the codec reads and writes them by byte offset. The last 6 bytes of a record
        // stay as they are.
        uint8_t* rec = job_data.digitize4 + size_t(i) * PROBING_RECORD_SIZE;
        le::put_f64(rec, 0, le::get_f64(rec, 0) * g);
        le::put_f64(rec, 8, le::get_f64(rec, 8) * g);
    }
}

void convert_parameters(int o, int u, double g, double e) {
    machine_info_t* mi = machine_info;
    for (int n = 0; n < MAX_MACHINE_PARMS; ++n) {
        switch (parm_unit_class(n)) {
        case PARM_UNITS_LENGTH: {
            int axis = parm_axis_index(n);
            assert((axis >= 0 && axis < 5) || axis == -1);
            // Index -1 names no axis, so such a length is scaled without a rotary test.
            if (axis >= 0 && axis_is_rotary(axis)) break;
            mi->p[n] *= g;
            break;
        }
        case PARM_UNITS_TEMPERATURE:
            // Temperature scales differ in their zero point too, so no single factor would do.
            mi->p[n] = convert_temperature(mi->p[n], o, u);
            break;
        case PARM_UNITS_PER_DEGREE:
            mi->p[n] *= e;
            break;
        default:
            break;
        }
    }
}

void convert_axes(double g) {
    for (int a = 0; a < 5; ++a) {
        if (axis_is_rotary(a) && !(axis_flags(a) & 0x100)) continue;
        axis_info_t& x = axis_info[a];
        for (double* v : {&x.slow_jog, &x.fast_jog, &x.max_rate, &x.lash, &x.delta_vmax,
                          &x.deadstart, &x.tilt_a, &x.tilt_b, &x.tilt_c})
            *v *= g;
        // Counts per unit run against the length: with g = 25.4, a rate of 10 becomes 254 while
        // 10000 counts per unit become about 393.7.
        x.counts_per_unit /= g;
        if (!installed_setup_ports().axis_is_slave || !installed_setup_ports().axis_is_slave(a))
            x.pitch /= g;
        if (installed_setup_ports().convert_lead_screw)
            installed_setup_ports().convert_lead_screw(a, g);
    }
}

} // namespace

void convert_setup_units(const char* dir) {
    // Units and factors.
    int u = control_info.default_units_of_measure;
    int o = u == 20 ? 21 : 20;
    double g = units_factor(o, u);
    double e = u == 20 ? 1.8 : 5.0 / 9.0;

    // Job data and work coordinates.
    convert_job_and_wcs(g);

    // Saved job state and the work coordinate file.
    if (installed_setup_ports().jsearch_reset) installed_setup_ports().jsearch_reset();
    if (installed_setup_ports().save_current_state) installed_setup_ports().save_current_state();
    save_job_file(dir);
    if (installed_setup_ports().save_wcs_table) installed_setup_ports().save_wcs_table();
    save_wcs_file(dir);

    // Tool offsets of tools 1..200.
    if (tool_library) {
        for (int t = 1; t < TOOL_COUNT; ++t) {
            tool_library->length_offsets[t] = float(tool_library->length_offsets[t] * g);
            tool_library->diameter_offsets[t] = float(tool_library->diameter_offsets[t] * g);
        }
        save_tool_library(dir);
        save_offset_library(dir);
    }

    // Machine parameters by unit class.
    convert_parameters(o, u, g, e);
    save_parameter_file(dir);

    // Axis configuration.
    convert_axes(g);
    save_config_file(dir);

    // Stored motor temperatures.
    if (temperature_module_initialized) convert_motor_temperatures(o, u);
}

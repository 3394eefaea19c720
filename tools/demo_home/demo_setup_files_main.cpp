// Gives a home directory every setup file the control reads at start-up, as
// the control itself would write them on its first start: each loader finds
// its file missing, falls back to its defaults and writes a fresh file. Run
// in the home directory, after the configuration file exists (the converter
// makes it); files that exist already are left as they are.
// A fresh home is a small demo mill a newcomer can try at once: travel
// limits around the sample programs (machine zero at the top of Z, so that
// parking lifts the tool clear of the work), G54 three inches below machine
// zero (the top of the simulated block), the G30 point over the tool setter,
// a quarter-inch end mill as tool 1 (clockwise at 3000 rpm), in the spindle,
// and tilt-table sides that make a valid triangle, so that a fourth or fifth
// axis made a tilt table (bit value 256 of P94 or P166) stays on.
//   demo_setup_files
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <cstdio>

#include <unistd.h>

namespace {
// The loaders' messages ("Could not open ... creating a default") are what
// this tool is for: they are not shown.
void quiet(int, const char*) {}
// The demo machine's touch probe: input 15, tool 20 with a 0.125 in tip, the
// tool setter on input 17 (the Z reference is touched on it, P43), its G30
// point the tool-change position over the setter (P17), and the probing
// feeds. Given to a fresh parameter file and tool library only.
void demo_probe_parameters() {
    const struct {
        int number;
        double value;
    } probe[] = {{11, 15}, {12, 20}, {13, 0.05}, {14, 30},      {15, 4},
                 {17, 2},  {43, 2},  {44, 17},   {151, 0.0005}};
    for (const auto& p : probe) {
        int status = 0;
        parm_set(machine_info, p.number, p.value, &status);
    }
}

// Sides of 6 in each: the table tilts from -60 to 120 degrees. Sides all
// zero are no triangle; sides an operator entered stay.
bool demo_tilt_sides() {
    bool set = false;
    for (int a = 3; a < SETUP_AXES; ++a) {
        axis_info_t& info = axis_info[a];
        if (info.tilt_a != 0.0 || info.tilt_b != 0.0 || info.tilt_c != 0.0) continue;
        info.tilt_a = info.tilt_b = info.tilt_c = 6.0;
        set = true;
    }
    return set;
}

void demo_probe_tool() {
    tool_library->diameter_offsets[20] = 0.125f;
    std::snprintf(tool_library->tools[20].description, sizeof tool_library->tools[20].description,
                  "Touch probe");
}

} // namespace

int main() {
    {
        setup_ports ports;
        ports.report = quiet;
        install_setup_ports(ports);
    }
    // The current directory is the home: every file name is relative to it.
    const char* dir = "";
    load_paths_file(dir);
    const bool fresh_parameters = access("zph10m.prm", F_OK) != 0;
    if (load_parameter_file(dir) != 0) {
        std::fprintf(stderr, "demo_setup_files: cannot write the parameter file\n");
        return 1;
    }
    validate_machine_parameters(machine_info, 0);
    if (load_config_file(dir) != CFG_LOADED) {
        std::fprintf(stderr, "demo_setup_files: no configuration file zph10m.cfg here\n");
        return 1;
    }
    validate_machine_parameters(machine_info, 1);
    if (demo_tilt_sides() && !save_config_file(dir)) {
        std::fprintf(stderr, "demo_setup_files: cannot write the configuration file\n");
        return 1;
    }
    if (fresh_parameters) {
        demo_probe_parameters();
        parameters_changed = 1;
    }
    if (parameters_changed) save_parameter_file(dir);
    const bool wcs_exists = access("zph10m.wcs", F_OK) == 0;
    load_wcs_file(dir);
    if (!wcs_exists) {
        static const double travel[2][3] = {{-1.0, -1.0, -6.0}, {15.0, 9.0, 0.0}};
        for (int side = 0; side < 2; ++side)
            for (int a = 0; a < 3; ++a) {
                wcs_data.travel_limits[side][a] = travel[side][a];
                wcs_data.travel_limits_set[a] = 1;
            }
        wcs_data.wcs_origins[0][2] = -3.0;
        // The G30 point: the tool-change position over the simulated
        // machine's tool setter (sim_world.txt).
        wcs_data.return_points[1][0] = 13.5;
        wcs_data.return_points[1][1] = 8.0;
        if (!save_wcs_file(dir)) {
            std::fprintf(stderr, "demo_setup_files: cannot write the work coordinate file\n");
            return 1;
        }
    }
    // The job loader writes its file only when a value changed: a missing one
    // is written here from the defaults it fell back to.
    const bool job_exists = access("zph10m.job", F_OK) == 0;
    const bool tools_exist = access("zph10m.tl", F_OK) == 0 || access("zph10m.ol", F_OK) == 0;
    if (load_job_file(dir) != 0) {
        std::fprintf(stderr, "demo_setup_files: cannot read the job file\n");
        return 1;
    }
    const bool fresh_tools = access("zph10m.ol", F_OK) != 0;
    load_tool_libraries(dir);
    if (!tools_exist || fresh_tools) {
        if (!tools_exist) {
            tool_record_t& t = tool_library->tools[1];
            t.d_number = 1;
            t.h_number = 1;
            std::snprintf(t.description, sizeof t.description, "%-19s", "1/4 in end mill");
            tool_library->diameter_offsets[1] = 0.25f;
            // Posted programs take the tool's speed and direction (S, M3).
            t.speed = 3000;
            t.spindle = 3;
        }
        if (fresh_tools) demo_probe_tool();
        if (!save_tool_library(dir) || !save_offset_library(dir)) {
            std::fprintf(stderr, "demo_setup_files: cannot write the tool files\n");
            return 1;
        }
    }
    if (!job_exists) {
        misc_job_data->tool_in_spindle = 1;
        if (!save_job_file(dir)) {
            std::fprintf(stderr, "demo_setup_files: cannot write the job file\n");
            return 1;
        }
    }
    return 0;
}

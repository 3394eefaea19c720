// The simulated mill the graph tests and the graph benchmark run on: inch,
// X, Y and Z at 10000 counts per inch, the default tool tables.
#pragma once

#include <cstring>

#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace graph_test {

inline void configure_machine() {
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    tg_set_default_units(20);
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a) {
        axis_info_t& ax = axis_info[a];
        std::memset(&ax, 0, sizeof ax);
        ax.label = letters[a];
        if (ax.label == 'N') continue;
        ax.counts_per_unit = 10000.0;
        ax.max_rate = 200.0;
        ax.fast_jog = 200.0;
        ax.slow_jog = 20.0;
        ax.accel = 0.2;
    }
    machine_info->p[35] = 7;
    alloc_tool_tables();
    tool_defaults(TOOL_CONTROL_LIBRARY);
    offset_defaults(TOOL_CONTROL_OFFSETS);
    alloc_job_data();
    job_defaults();
    std::memset(&wcs_data, 0, sizeof wcs_data);
}

} // namespace graph_test

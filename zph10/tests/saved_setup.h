// The setup files of a scenario's demo home as the control saved them, read
// as the control reads them, into the setup globals.
#pragma once

#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

#include <gtest/gtest.h>

#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <cstdlib>
#include <filesystem>

namespace scenario {

inline void load_saved_setup(const demo_site& site) {
    const in_home here(site.root, site.home);
    install_setup_ports(quiet_setup_ports());
    set_setup_machine_letter('m');
    load_paths_file("");
    EXPECT_EQ(load_parameter_file(""), 0);
    EXPECT_EQ(load_config_file(""), CFG_LOADED);
    load_wcs_file("");
    load_job_file("");
    alloc_tool_tables();
    load_tool_libraries("");
}

} // namespace scenario

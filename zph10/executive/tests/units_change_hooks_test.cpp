// The executive's part of a units change: current-state offsets are scaled
// and copied back into the job and work-coordinate records that get written.
#include "exec_fixture.h"

#include "zph10/base/tests/temp_root.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/units_change.h"
#include "zph10/setup/wcs_file.h"

#include <cstring>

TEST(UnitsChangeHooks, ModalOffsetsGoBackIntoTheSavedState) {
    TempRoot root;
    exec_fixture_setup();
    load_job_file("c:\\zph10\\");
    load_wcs_file("c:\\zph10\\");
    load_tool_libraries("c:\\zph10\\");
    axis_info[3].label = 'A';
    machine_info->p[94] = 1; // axis 3 rotary
    {
        setup_ports p = installed_setup_ports();
        jpm_units_change_ports(p);
        install_setup_ports(p);
    }
    jp_set_environment(JP_ENV_ACTUAL);
    ipmodal* m = current_state_ipmodal;
    m->local_offset[0] = 1;
    m->local_offset[3] = 1; // rotary axis keeps its value
    m->wcs_origin[17][2] = 2;
    m->WCS_number = 1;
    control_info.default_units_of_measure = 21;
    convert_setup_units("c:\\zph10\\");
    install_setup_ports(setup_ports{});

    EXPECT_DOUBLE_EQ(job_data.g52_shift[0], 25.4);
    EXPECT_DOUBLE_EQ(job_data.g52_shift[3], 1);
    EXPECT_DOUBLE_EQ(wcs_data.wcs_origins[17][2], 50.8);
    const std::string wcs = root.read("c/zph10/zph10m.wcs");
    ASSERT_GE(wcs.size(), size_t(808 + 17 * 128 + 3 * 8));
    double stored = 0;
    std::memcpy(&stored, wcs.data() + 808 + 17 * 128 + 2 * 8, 8);
    EXPECT_DOUBLE_EQ(stored, 50.8);
    m->local_offset[0] = m->local_offset[3] = 0;
    m->wcs_origin[17][2] = 0;
    axis_info[3].label = 'N';
}

// Executive records on a small inch machine (X Y Z, fourth and fifth axis
// absent), in the parse phase of the actual environment.
#pragma once

#include <gtest/gtest.h>

#include "zph10/executive/evaluator.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/sysvars.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

inline void exec_fixture_setup(int units = 20) {
    static bool allocated = false;
    if (!machine_info) machine_info_alloc();
    for (double& p : machine_info->p)
        p = 0.0;
    control_info.default_units_of_measure = static_cast<int16_t>(units);
    control_info.display_units_of_measure = static_cast<int16_t>(units);
    // The geometry library's round-off follows the machine's units, as the
    // control sets it when it starts.
    units_to_geometry();
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    machine_info->p[35] = 7; // no spindle-encoder slot among the five axes
    // Work systems, limits and return points as a control without a file
    // starts: a test that set limits or turned a system leaves nothing for
    // the next one in the same process.
    wcs_data = wcs_data_t{};
    if (!allocated) {
        // Another fixture in the same binary may have allocated them already:
        // a second allocation would drop the first.
        if (!job_stream) {
            ASSERT_EQ(jp_env_alloc(), 0);
        }
        jp_set_environment(JP_ENV_ACTUAL);
        allocated = true;
    }
    if (master_phase == CURRENT_STATE) jp_set_master_phase(EXEC_PHASE);
    if (master_phase == EXEC_PHASE) jp_set_master_phase(PARSE_PHASE);
    parse_ipmodal->WCS_number = 1;
    // The parse starts where the execution stands: a job an earlier test ran
    // left it in a program registered for that job, which a later fixture's
    // registry no longer names (a message would look it up).
    exec_info->program_number = 0;
    exec_info->line_number = 0;
    jpm_reset_parse();
    eval_init_variables();
    tg_set_tolerance(0.0001);
}

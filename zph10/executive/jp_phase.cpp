// Entry of the executive into its phases.
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/setup_files.h"

void jp_init_current_state() {
    jp_set_master_phase(CURRENT_STATE);
    jpm_reset_master_ipmodal();
    jpm_reset_current_state_info(0, 1);
    if (jp_environment == JP_ENV_ACTUAL) ucs_read_card_state();
    for (int a = 0; a < 5; ++a) {
        // An axis without a scale (no axis configured) has no position.
        current_state_info->position[a] = axis_info[a].counts_per_unit != 0
                                              ? counts_to_units(current_state_info->counts[a], a, 1)
                                              : 0.0;
    }
}

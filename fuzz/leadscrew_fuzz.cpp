// Leadscrew compensation tables: the X axis's zph10x.tab loaded as at start
// up (an older version is written again as the current one), then every
// entry looked up as the compensation does.
#include "fuzz/fuzz_support.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    static bool once = [] {
        if (!machine_info) machine_info_alloc();
        machine_info->p[35] = 7; // no spindle encoder among the axes
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        cncreg_set_home_directory(fuzz_home());
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].label = letters[a];
            axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
            wcs_data.travel_limits[0][a] = -10.0;
            wcs_data.travel_limits_set[a] = 1;
        }
        return true;
    }();
    (void)once;
    fuzz_write("c/zph10/zph10x.tab", data, size);
    // Entries lie anywhere in the 32-bit range: their differences in 64 bits.
    int64_t sum = 0;
    if (leadscrew_load_table(0) && leadscrew_table_in_use(0)) {
        const int n = lead_screw_info[0].total_entries;
        for (int i = 0; i <= n; ++i)
            sum += int64_t{leadscrew_entry(0, 1, i)} - leadscrew_entry(0, -1, i);
        // Every position of the table converted as a move does, between
        // the points and beyond both ends.
        const double start = lead_screw_info[0].table_start;
        const double step = lead_screw_info[0].interval;
        for (int i = -1; i <= n + 1; ++i)
            (void)units_fit_counts(start + (i + 0.5) * step, 0);
    }
    (void)sum;
    leadscrew_free_table(0);
    axis_info[0].screw_comp = 0;
    lead_screw_info[0] = lead_screw_info_t{};
    return 0;
}

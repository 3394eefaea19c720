// Tuning files: FUZZ_KIND 1 the data plot's settings dp.cfg (loaded, used on
// a small plot and saved again), 2 a plot file such as the servo collection
// file (.pid) read and its ranges worked out, 3 autotune.out read by both of
// its readers (the PID screen's and the jog parameter table's).
#include <climits>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zph10/config/jog_table.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/data_plot.h"

namespace {

const char SMALL_PLOT[] =
    "Axis X\nKp 10\n\nCount Time Cmd Actual\n0 0 1 2\n1 7 -3 4\n2 13 5 -6\n3 20 7 8\n";

// What the screen does with a plot and its settings short of drawing: the
// ranges, the zooms, a pan and the read-out's sample look-ups.
void use_plot() {
    dataplot_auto_x_range(1);
    dataplot_zoom_in();
    dataplot_zoom_out();
    const std::vector<long>& x = dp_data.x();
    for (size_t i = 0; i < x.size() && i < 64; ++i) {
        dataplot_sample_at(x[i]);
        int sx = 0, sy = 0;
        dataplot_to_screen(x[i], 0, 640, 400, &sx, &sy);
    }
    if (!x.empty()) dataplot_pan(x.front(), 0.0);
    dataplot_auto_x_range(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    static bool once = [] {
        if (!machine_info) machine_info_alloc();
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        const char letters[5] = {'X', 'Y', 'Z', 'A', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].label = letters[a];
            axis_info[a].max_rate = 200.0;
        }
        fuzz_write("c/zph10/small.pid", reinterpret_cast<const uint8_t*>(SMALL_PLOT),
                   sizeof SMALL_PLOT - 1);
        return true;
    }();
    (void)once;
    dp = dp_settings{};
    if (FUZZ_KIND == 1) {
        fuzz_write("c/zph10/dp.cfg", data, size);
        dataplot_load_settings();
        dataplot_read_file("c:\\zph10\\small.pid");
        use_plot();
        dataplot_save_settings();
    } else if (FUZZ_KIND == 2) {
        fuzz_write("c/zph10/fuzz.pid", data, size);
        if (dataplot_read_file("c:\\zph10\\fuzz.pid")) {
            use_plot();
            dp.plot_vs = 1;
            use_plot();
        }
    } else {
        fuzz_write("c/zph10/autotune.out", data, size);
        autotune_suggestion suggestion;
        read_autotune_file(&suggestion);
        double accel[5] = {};
        read_autotune_suggestions(accel);
    }
    dataplot_release();
    return 0;
}

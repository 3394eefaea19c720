// Laser instrument data files: each input is read in all three dialects, as
// the laser screen reads a file it did not measure itself, with the operator
// going on at every question so that the tables are built and written too.
#include "fuzz/fuzz_support.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/laser/laser_tables.h"
#include "zph10/screen/key_queue.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {
int go_on(const char* const*, int) {
    return KEY_F10;
}
void report(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    static bool once = [] {
        // Keys answer the questions a reader may ask.
        if (!zph10keys_initialized) key_queue_init();
        if (!machine_info) machine_info_alloc();
        machine_info->p[35] = 7; // no spindle encoder among the axes
        control_info.default_units_of_measure = 20;
        control_info.display_units_of_measure = 20;
        cncreg_set_home_directory(fuzz_home());
        const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].label = letters[a];
            axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
            axis_info[a].pitch = 0.2;
            wcs_data.travel_limits[1][a] = 10.0;
            wcs_data.travel_limits_set[a] = 1;
        }
        struct laser_ports ports;
        ports.ask = go_on;
        ports.report = report;
        install_laser_ports(ports);
        return true;
    }();
    (void)once;
    fuzz_write("c/zph10/laser.txt", data, size);
    const std::string path = fuzz_native("c/zph10/laser.txt");
    for (int dialect = 0; dialect < 3; ++dialect) {
        laser_info_t info{dialect, 0, 0, 0.0, 10.0, 0.5, 0.0, 10.0, 2, 3.0, 100.0};
        laser_read_data_file(path.c_str(), &info, false);
        // Every reading starts without a loaded table.
        leadscrew_free_table(0);
        axis_info[0].screw_comp = 0;
        fuzz_remove("c/zph10/zph10x.tab");
    }
    key_queue_flush();
    return 0;
}

// A main window of 640 by 480 drawn offscreen and a working directory of
// the test's own (the tuning files live in the control's working
// directory), with the configuration records of a three-axis inch mill.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace tuning_test {

namespace fs = std::filesystem;

// Binary mode keeps every byte, so sizes and offsets such as those of dp.cfg can be checked; a
// file that can't be opened reads as an empty string, just like an empty one.
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// These records are globals that outlive a test, so each axis is cleared before its values are
// set; machine_info is allocated once and kept.
inline void mill_records() {
    if (!machine_info) machine_info_alloc();
    machine_info->p[35] = 5; // no spindle encoder among the axes
    for (int a = 0; a < SETUP_AXES; ++a) {
        axis_info_t& x = axis_info[a];
        x = axis_info_t{};
        x.label = "XYZNN"[a];
        x.slow_jog = 10;
        x.fast_jog = 100;
        x.max_rate = 300;
        x.pitch = 5;
        // Pitch times encoder counts: 5 revs/in x 8000 = 40000 counts per inch.
        x.counts_per_unit = 40000;
        x.accel = 0.5;
        x.encoder_counts = 8000;
        // The collection file's header prints these as Kp 1.000 (256 / 256), Ki 0.00391 (256 /
        // 65536), Kd 15.000 (3840 / 256) and Il 32000.
        PID_info[a] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
        drive_info[a] = drive_info_t{};
    }
    control_info.display_units_of_measure = 20;
    control_info.default_units_of_measure = 20;
    max_accel_time = 0.5;
    collection_settings_t& c = job_data.collection;
    c.axis = 1;
    c.density = 2;
    c.type = 0;
    // Padded to 19 characters, which with the terminating null fills the 20 bytes.
    for (int i = 0; i < 5; ++i)
        std::snprintf(c.move_lines[i], 20, "%-19s", i == 0 ? "G91 G1 X1 F60" : "");
}

struct TuningFixture : ::testing::Test, attached_screen {
    fs::path dir, old_dir;

    void SetUp() override {
        parm7 = 0;
        attach_window(640, 480);
        if (!zph10keys_initialized) {
            key_queue_init();
            screen_blank(2);
        }
        graph_init_color();
        mill_records();
        // Process id and test name keep test processes running side by side apart.
        dir = fs::temp_directory_path() /
              ("tuning_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        old_dir = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // Leave the directory before deleting it; the error_code overload doesn't throw on a
        // failed removal, so detach() still runs.
        fs::current_path(old_dir);
        std::error_code ec;
        fs::remove_all(dir, ec);
        detach();
    }
    TColor px(int x, int y) { return offscreen->canvas()->pixel(x, y); }
};

} // namespace tuning_test

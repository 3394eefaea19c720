// A simulated mill (inch, 10000 counts per inch) with the job records, a main
// window of 640 by 480 and a job directory of its own: enough to graph a
// program in the test process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/standalone_start.h"
#include "zph10/geometry/geometry.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/graph/tests/graph_machine.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace graph_test {

// The machine and the records, once for the test program.
inline const std::string& machine_root() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/graph_test_XXXXXX";
        if (!mkdtemp(tmpl)) return std::string();
        std::filesystem::create_directories(std::string(tmpl) + "/c/jobs");
        static std::string made;
        made = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        setenv("ZPH10_ROOT", (std::string(tmpl) + "/").c_str(), 1);
        configure_machine();
        // Tool offsets that differ per tool.
        for (int t = 0; t < TOOL_COUNT; ++t) {
            tool_library->length_offsets[t] = static_cast<float>(t / 10.0);
            tool_library->diameter_offsets[t] = static_cast<float>(t / 100.0);
        }
        if (executive_standalone_start() != 0) return std::string();
        tg_set_tolerance(tg_standard_tolerance());
        cncreg_set_home_directory("c:\\jobs\\");
        graph_alloc_saved_globals();
        {
            executive_ports p = installed_executive_ports();
            graph_executive_ports(p);
            install_executive_ports(p);
        }
        return std::string(tmpl);
    }();
    return root;
}

// Writes a program and makes it the current job.
inline void set_job(const std::string& name, const std::string& text) {
    const std::string& root = machine_root();
    std::ofstream(root + "/c/jobs/" + name) << text;
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "c:\\jobs\\%s",
                  name.c_str());
}

struct GraphFixture : ::testing::Test, attached_screen {
    void SetUp() override {
        ASSERT_FALSE(machine_root().empty());
        parm7 = 0;
        attach_window(640, 480);
        if (!zph10keys_initialized) {
            key_queue_init();
            screen_blank(2);
        }
        graph_init_color();
        // No card: full speed, no pause, no keys unless a test queues them.
        install_graph_ports({});
        {
            graph_ports p = installed_graph_ports();
            p.override_percent = [] { return 100; };
            p.pause_input = [] { return false; };
            p.get_key = [] { return 0; };
            p.background_pass = [] {};
            install_graph_ports(p);
        }
        graph_state.part_time_enabled = 0;
        graph_state.graph_range_type = 0, graph_state.graph_range_start = -1,
        graph_state.graph_range_end = 2147483647;
    }
    void TearDown() override { detach(); }
    // The extents pass, fit and zoom all, then the drawing pass in a view.
    void draw(int view) {
        graph_prepare_area();
        graph_pass_screen().status_update = nullptr;
        graph_run_job(1, 0);
        graph_state.bp_current_view = view;
        graph_set_view(view);
        graph_fit_box();
        graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
        graph_zoom_all_scale();
    }
    TColor px(int x, int y) { return offscreen->canvas()->pixel(x, y); }
    int count(TColor c) {
        int n = 0;
        for (int y = 0; y < offscreen->height(); ++y)
            for (int x = 0; x < offscreen->width(); ++x)
                n += px(x, y) == c;
        return n;
    }
};

} // namespace graph_test

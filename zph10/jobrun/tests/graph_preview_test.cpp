// The graph preview is the job run in simulation: it registers the job as
// the run does (a job on the removable drive from its cached copy) and marks
// the job in use while it runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zph10/base/lock_file.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/jobrun/jobrun_ports.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"

namespace {

namespace fs = std::filesystem;

// Key polls of the preview, and how many of them found the job locked.
std::string locked_job;
int polls = 0, locked = 0;

class GraphPreview : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        if (HasFatalFailure()) return;
        // The extents pass draws nothing: no window is needed.
        static const bool saved_globals = [] {
            graph_alloc_saved_globals();
            return true;
        }();
        (void)saved_globals;
        graph_init_color();
        root = dir / "root";
        fs::create_directories(root / "c" / "zph10" / "ncfiles");
        fs::create_directories(root / "d" / "jobs");
        setenv("ZPH10_ROOT", (root.string() + "/").c_str(), 1);
        cncreg_init();
        cncreg_set_home_directory("c:\\zph10\\");
        alloc_job_data();
        alloc_tool_tables();
        tool_defaults(TOOL_CONTROL_LIBRARY);
        job_defaults();
        key_queue_init();
        screen_blank(2);
        {
            executive_ports p = installed_executive_ports();
            graph_executive_ports(p);
            install_executive_ports(p);
        }
        // As the shell's top installs it: the job run's registration.
        graph_ports g;
        g.override_percent = [] { return 100; };
        g.pause_input = [] { return false; };
        g.background_pass = [] {};
        g.get_key = [] {
            ++polls;
            if (lock_file_exists(locked_job)) ++locked;
            return 0;
        };
        jobrun_graph_ports(g);
        install_graph_ports(g);
        polls = locked = 0;
    }
    void TearDown() override {
        install_graph_ports({});
        hd2_clear();
        machine_info->p[4] = 0;
        CardTest::TearDown();
    }
    // The extents pass of the current job; the farthest X it reached.
    double preview() {
        graph_reset_extents();
        graph_run_job(1, 0);
        return graph_state.graph_extents.max[0];
    }
    fs::path root;
};

TEST_F(GraphPreview, AJobOnTheRemovableDriveIsPreviewedFromItsCopyUnderItsLock) {
    const fs::path source = root / "d" / "jobs" / "far.cnc";
    std::ofstream(source) << "G20 G90 G0 X0 Y0\nG1 X1.5 F60\nM30\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "d:\\jobs\\far.cnc");
    locked_job = "d:\\jobs\\far.cnc";
    machine_info->p[4] = 2; // the drive's cache on
    hd2_init();
    EXPECT_NEAR(preview(), 1.5, 1e-9);
    // The copy was made and the preview ran while the job was locked.
    EXPECT_TRUE(fs::exists(osi_native_path_str(hd2.cache_path)));
    EXPECT_EQ(std::string(hd2.source), "d:\\jobs\\far.cnc");
    ASSERT_GT(polls, 0);
    EXPECT_EQ(locked, polls);
    EXPECT_FALSE(lock_file_exists(locked_job));
    // The drive taken out: the preview reads the copy, not the drive.
    fs::remove(source);
    EXPECT_NEAR(preview(), 1.5, 1e-9);
}

// A lock the job already holds (the running job, whose backplot previews
// it) is not the preview's to remove.
TEST_F(GraphPreview, ALockAlreadyHeldStays) {
    std::ofstream(root / "c" / "zph10" / "near.cnc") << "G20 G90 G1 X0.5 F60\nM30\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\zph10\\near.cnc");
    locked_job = "c:\\zph10\\near.cnc";
    EXPECT_NEAR(preview(), 0.5, 1e-9);
    EXPECT_EQ(locked, polls);
    EXPECT_FALSE(lock_file_exists(locked_job));
    ASSERT_TRUE(create_lock_file(locked_job));
    EXPECT_NEAR(preview(), 0.5, 1e-9);
    EXPECT_TRUE(lock_file_exists(locked_job));
    remove_lock_file(locked_job);
}

// A program that sets its own tool's diameter is previewed with it, as the
// job cuts with it, and the preview keeps nothing of it: not in the tool
// library, not in a file.
TEST_F(GraphPreview, TheProgramsOwnDiameterIsPreviewedAndNotKept) {
    const std::string pocket_tail = "G1 Z-0.1 F20\nG41 D61 G1 X0.5 Y0\nY0.5\nX-0.5\nY-0.5\nX0.5\nY0\n"
                                    "G40 G1 X0 Y0\nM30\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\zph10\\pocket.cnc");
    const struct {
        float table;
        const char* own;
        bool refused;
    } cases[] = {{0.2f, "G10 D61 R1.2", true},  // the program's tool does not fit the 1 in pocket
                 {0.2f, "", false},             // the next preview has the machine's again
                 {1.2f, "G10 D61 R0.2", false}, // the program's tool fits
                 {1.2f, "#11061 = 0.2", false},
                 {1.2f, "", true}};
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " over " + std::to_string(c.table));
        std::ofstream(root / "c" / "zph10" / "pocket.cnc")
            << "G20 G17 G90 G40\nG0 X0 Y0 Z0.1\n" << c.own << "\n" << pocket_tail;
        tool_library->diameter_offsets[61] = c.table;
        const std::vector<std::string> before = files();
        preview();
        EXPECT_EQ(graph_state.graph_refusal[0] != '\0', c.refused) << graph_state.graph_refusal;
        EXPECT_EQ(tool_library->diameter_offsets[61], c.table);
        EXPECT_EQ(tool_library->sett_struct_ptr.offset_library_state, 0);
        EXPECT_EQ(files(), before);
    }
}

} // namespace

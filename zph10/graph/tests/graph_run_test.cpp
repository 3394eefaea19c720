// Simulated runs: keys that stop them, the part time, the program limits,
// the graph range and what a preview leaves of the machine's data.
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_search.h"
#include "zph10/files/files_ports.h"
#include "zph10/files/load_flow.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_status.h"
#include "zph10/graph/tests/graph_fixture.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/screen_ports.h"

using graph_test::GraphFixture;

namespace {

const char* const SQUARE = "G20 G90 G17\nG0 X0 Y0 Z0.1\nG1 Z-0.1 F20\nG1 X2\nG1 Y1\n"
                           "G3 X1 Y2 I-1 J0\nG1 X0\nG1 Y0\nG0 Z0.5\nM30\n";

std::deque<int> keys;
int next_key() {
    if (keys.empty()) return 0;
    const int k = keys.front();
    keys.pop_front();
    return k;
}

struct GraphRun : GraphFixture {
    void SetUp() override {
        GraphFixture::SetUp();
        keys.clear();
        {
            graph_ports p = installed_graph_ports();
            p.get_key = next_key;
            p.background_pass = [] {};
            install_graph_ports(p);
        }
    }
};

TEST_F(GraphRun, KeysStopTheRun) {
    graph_test::set_job("keys.cnc", SQUARE);
    // Esc in the extents pass ends it before the first move.
    keys = {27};
    draw(0);
    EXPECT_EQ(graph_state.graph_esc_pressed, 1);
    EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[0], 0);
    // A function key in the drawing pass stops it and is kept for the screen;
    // in the extents pass it is ignored.
    keys = {321};
    draw(0);
    EXPECT_EQ(graph_state.graph_esc_pressed, 0);
    EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[0], 2);
    EXPECT_EQ(graph_state.graph_stop_key, 0);
    graph_reset_extents();
    keys = {321};
    graph_run_job(2, 0);
    EXPECT_EQ(graph_state.graph_stop_key, 321);
    EXPECT_LT(graph_state.graph_extents.max[0], 2);
    graph_state.graph_stop_key = 0;
}

// A job whose file cannot be opened is not "done": the pass remembers it
// for the status line, and the next job that opens clears it.
TEST_F(GraphRun, AJobThatCannotBeOpenedIsNotGraphingDone) {
    graph_test::set_job("gone.cnc", SQUARE);
    std::filesystem::remove(graph_test::machine_root() + "/c/jobs/gone.cnc");
    draw(0);
    EXPECT_EQ(graph_state.graph_job_not_opened, 1);
    graph_run_job(2, 0);
    EXPECT_EQ(graph_state.graph_job_not_opened, 1);
    graph_test::set_job("here.cnc", SQUARE);
    draw(0);
    EXPECT_EQ(graph_state.graph_job_not_opened, 0);
    EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[0], 2);
}

// A run the executive refuses is not "done" either: each pass keeps the
// refusal for the status line, the first pass of the graph screen gives it
// to the operator's message list (which logs it) once, and a job that runs
// clears it.
TEST_F(GraphRun, ARefusedRunEndsWithItsRefusalNotGraphingDone) {
    static std::vector<std::string> listed;
    listed.clear();
    executive_ports saved = installed_executive_ports(), p = saved;
    p.job_message_display = [](const char* text) { listed.emplace_back(text); };
    install_executive_ports(p);
    graph_test::set_job("refused.cnc", "G20 G90 G17\nG0 X0 Y0 Z0.1\nG1 X1 F20\nG77\nG1 X2\nM30\n");
    draw(0);
    const std::string refusal = graph_state.graph_refusal;
    EXPECT_NE(refusal.find(" line 4"), std::string::npos) << refusal;
    graph_run_job(2, 0);
    EXPECT_EQ(refusal, graph_state.graph_refusal) << "the drawing pass keeps it";
    ASSERT_EQ(listed.size(), 1u) << "listed and logged once, not at every redraw";
    EXPECT_EQ(listed[0], refusal);
    // The status line says it in the place of "Graphing done".
    char end[160];
    graph_status_end_text(end, sizeof end);
    EXPECT_EQ(refusal, end);
    graph_test::set_job("here.cnc", SQUARE);
    draw(0);
    EXPECT_STREQ(graph_state.graph_refusal, "");
    graph_status_end_text(end, sizeof end);
    EXPECT_STREQ(end, tr("@GRAPHING_DONE_MSG"));
    install_executive_ports(saved);
}

TEST_F(GraphRun, APreviewAfterMdiGraphsTheWholeJobWithItsInlineProgram) {
    // The main program goes to X3; the inline program it calls only moves Y.
    // The program file of the definition, as the job's first run wrote it.
    graph_test::set_job("O9101.cnc", "O9101\nG1 Y2 F20\nM99\n");
    graph_test::set_job("inline.cnc", "O9101\nG1 Y2 F20\nM99\nG20 G90 G17\nG0 X0 Y0 Z0.1\n"
                                      "M98 P9101\nG1 X3 F20\nM30\n");
    for (const int last_mode : {1, 2}) {
        run_state.run_mode = last_mode; // the run before the preview: a job or MDI
        graph_reset_extents();
        draw(0);
        EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[0], 3) << "after run mode " << last_mode;
        EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[1], 2) << "after run mode " << last_mode;
        EXPECT_EQ(run_state.run_mode, last_mode) << "the preview leaves the control's run mode";
    }
}

TEST_F(GraphRun, PartTimeCountsOnlyInTheDrawingPassWhenEnabled) {
    graph_test::set_job("time.cnc", SQUARE + std::string("G4 P2\n"));
    draw(0);
    EXPECT_EQ(graph_state.part_time_estimate, 0) << "the extents pass estimates nothing";
    graph_state.part_time_enabled = 1;
    graph_run_job(2, 0);
    // About 8.6 inches at 20 inches per minute, plus rapids and the dwell.
    EXPECT_GT(graph_state.part_time_estimate, 20);
    EXPECT_LT(graph_state.part_time_estimate, 60);
    const double full = graph_state.part_time_estimate;
    graph_state.part_time_enabled = 0;
    graph_run_job(2, 0);
    EXPECT_EQ(graph_state.part_time_estimate, 0);
    // A range that starts at the last side estimates only the rest.
    graph_state.part_time_enabled = 1;
    graph_state.graph_range_type = 1, graph_state.graph_range_start = 8,
    graph_state.graph_range_end = 2147483647;
    graph_run_job(2, 0);
    EXPECT_GT(graph_state.part_time_estimate, 0);
    EXPECT_LT(graph_state.part_time_estimate, full / 2);
    graph_state.part_time_enabled = 0;
    graph_state.graph_range_type = 0, graph_state.graph_range_start = -1;
}

TEST_F(GraphRun, LimitLinesEndTheExtentsPassAndSetTheBox) {
    graph_test::set_job("limits.cnc", "::::X-=-1,Y-=-1,Z-=-1\n::::X+=5,Y+=4,Z+=1\n"
                                      "G20 G90\nG1 X100 Y100 F10\nM30\n");
    draw(0);
    EXPECT_DOUBLE_EQ(graph_state.graph_box_min[0], -1);
    EXPECT_DOUBLE_EQ(graph_state.graph_box_max[0], 5);
    EXPECT_DOUBLE_EQ(graph_state.graph_box_max[1], 4);
    EXPECT_EQ(graph_state.graph_extents_frozen, 1);
}

TEST_F(GraphRun, RangeWhoseStartNeverComesSaysSo) {
    graph_test::set_job("range.cnc", SQUARE);
    graph_state.graph_range_type = 1, graph_state.graph_range_start = 500,
    graph_state.graph_range_end = 600;
    draw(0);
    EXPECT_NE(std::strstr(graph_message, "BP_RANGE_INVALID_ERR"), nullptr) << graph_message;
    graph_state.graph_range_type = 0, graph_state.graph_range_start = -1,
    graph_state.graph_range_end = 2147483647;
}

// A search whose line never comes says so, as the real run does, for a line
// search and a block search alike; one that finds its line graphs quietly.
TEST_F(GraphRun, SearchWhoseLineNeverComesSaysSo) {
    graph_test::set_job("search.cnc", SQUARE);
    const struct {
        int mode, target;
        bool found;
    } cases[] = {{1, 500, false}, {2, 9999, false}, {1, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100000 + c.target);
        graph_message[0] = 0;
        search_target = c.target;
        graph_prepare_area();
        graph_pass_screen().status_update = nullptr;
        graph_run_job(1, c.mode);
        const bool said = std::strstr(graph_message, "418") != nullptr ||
                          std::strstr(graph_message, "SEARCH_LINE_NOT_FOUND") != nullptr;
        EXPECT_EQ(said, !c.found) << graph_message;
        EXPECT_EQ(run_state.global_search_mode, 0);
    }
    search_target = 0;
}

TEST_F(GraphRun, APreviewKeepsNothingItChanged) {
    graph_test::set_job("keep.cnc", SQUARE);
    graph_save_job_globals();
    const double p50 = machine_info->p[50];
    const float len5 = tool_library->length_offsets[5];
    const int16_t homed0 = job_data.homed[0];
    // What a simulated program could have changed, and the marks of it.
    machine_info->p[50] = p50 + 7;
    tool_library->length_offsets[5] = len5 + 1;
    job_data.homed[0] = static_cast<int16_t>(!homed0);
    parameters_changed = 1;
    job_data_changed = 1;
    wcs_data.wcs_file_resave = 1;
    tool_library->sett_struct_ptr.offset_library_state = 1;
    graph_restore_job_globals();
    EXPECT_EQ(machine_info->p[50], p50);
    EXPECT_EQ(tool_library->length_offsets[5], len5);
    EXPECT_EQ(job_data.homed[0], homed0);
    EXPECT_EQ(parameters_changed, 0);
    EXPECT_EQ(job_data_changed, 0);
    EXPECT_EQ(wcs_data.wcs_file_resave, 0);
    EXPECT_EQ(tool_library->sett_struct_ptr.offset_library_state, 0);
    // A whole run leaves the environment and the marks as they were.
    draw(0);
    EXPECT_EQ(jp_environment, JP_ENV_ACTUAL);
    EXPECT_EQ(graph_state.graph_mode, 0);
    EXPECT_EQ(parameters_changed, 0);
}

} // namespace

namespace {

TEST_F(GraphRun, ViewingAFileGraphsItOnlyForTheView) {
    graph_test::set_job("current.cnc", SQUARE);
    graph_test::set_job("viewed.cnc", "G20 G90\nG1 X5 Y5 F10\nM30\n");
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path,
                  "c:\\jobs\\current.cnc");
    const std::string before = job_data.current_job_path;
    // The load screens view a file through the graph screen. A path the job
    // record cannot hold, and a missing file: no graph.
    view_file_graph("c:\\jobs\\" + std::string(90, 'a') + ".cnc");
    view_file_graph("c:\\jobs\\missing.cnc");
    EXPECT_EQ(job_data.current_job_path, before);
    // The viewed file is drawn; the operator's Esc at the screen's key wait
    // leaves it and the job is the old one again.
    screen_ports sources = installed_screen_ports();
    sources.background_pass = [](int, int*) {
        if (graph_state.graph_mode == 0 && !key_queue_contains(27)) key_queue_unget(27);
    };
    install_screen_ports(sources);
    view_file_graph("c:\\jobs\\viewed.cnc");
    install_screen_ports(screen_ports{});
    EXPECT_EQ(job_data.current_job_path, before);
    EXPECT_DOUBLE_EQ(graph_state.graph_extents.max[0], 5) << "the viewed program was graphed";
}


// A conversational program is graphed by the conversational feature, with
// menu 0 selected meanwhile and the menu in use selected again after.
TEST_F(GraphRun, ViewingAConversationalFileGoesToTheFeature) {
    static std::string graphed;
    static int active_meanwhile = -1;
    const files_ports saved = installed_files_ports();
    files_ports ports = saved;
    ports.vtx_graph_file = [](const char* path) {
        graphed = path;
        active_meanwhile = active_MB_menu_id;
    };
    install_files_ports(ports);
    const int active_before = active_MB_menu_id;
    mb_select_menu(11);
    view_file_graph("c:\\jobs\\part.vtx");
    EXPECT_EQ(graphed, "c:\\jobs\\part.vtx");
    EXPECT_EQ(active_meanwhile, 0);
    EXPECT_EQ(active_MB_menu_id, 11);
    active_MB_menu_id = active_before;
    install_files_ports(saved);
}

} // namespace

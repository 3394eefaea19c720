// Job runs on the simulated card on a virtual clock, with a screen: the ATC
// fault warning at the start, an interrupted job and its resume, the run's
// feed keys by console, and a search with the operator's tool change; and on
// the card at its own pace on the real clock, the retract after an interrupt.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_runner.h"
#include "platform/ui/ui.h"
#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/os_file.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/job_search.h"
#include "zph10/executive/op_queue.h"
#include "zph10/files/hd2_cache.h"
#include "zph10/graph/backplot.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/jobrun/run_menu.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/tool_files.h"

namespace {

namespace fs = std::filesystem;
using oper_test::stepped_card;
using oper_test::virtual_ms;

// Called on every key poll of the run with the card's X count: scripts the
// operator.
std::function<int(int32_t)> operator_key;
int scripted_key() {
    return operator_key ? operator_key(stepped_card ? stepped_card->position(0) : 0) : 0;
}

// The lines the run added to the operator status window.
std::string op_lines;

// The operator's answer to the next key wait, typed once the wait runs (a
// message shown before the wait drops the keys that came earlier).
int pending_answer = 0;
void answer_next_wait(int key) {
    pending_answer = key;
    screen_ports sources = installed_screen_ports();
    sources.background_pass = [](int, int*) {
        oper_test::virtual_round();
        if (pending_answer) key_queue_unget(pending_answer);
        pending_answer = 0;
    };
    install_screen_ports(sources);
}

class RunCardTest : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        if (HasFatalFailure()) return;
        // One main window for the whole program: the readout's panels live
        // on it from their first use on.
        // It stays to the end of the process, as the application does.
        static TCncForm* form = nullptr;
        static TBitmap* offscreen = nullptr;
        static double parm7 = 2, parm9 = 0;
        if (!form) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            ui_app();
            ui_set_screen_size(640, 480);
            form = new TCncForm();
            offscreen = new TBitmap(form->surface_width, form->surface_height);
            gr_attach_screen(form, offscreen);
            scr_set_scheme_parameter(&parm7);
            mlgt_set_language_parameter(&parm9);
            scr_graphics_init(1);
        }
        // Motors well below their warning temperature.
        machine_info->p[29] = 100;
        machine_info->p[30] = 120;

        fs::create_directories(dir / "root" / "c" / "jobs");
        fs::create_directories(dir / "root" / "c" / "zph10");
        setenv("ZPH10_ROOT", ((dir / "root").string() + "/").c_str(), 1);
        cncreg_init();
        cncreg_set_home_directory("c:\\zph10\\");
        if (!temperature_module_initialized) motor_temp_init((dir / "root").string().c_str());
        alloc_job_data();
        alloc_tool_tables();
        tool_library->sett_struct_ptr.tool_type = 1;
        tool_defaults(TOOL_CONTROL_LIBRARY);
        job_defaults();
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\job.cnc");
        job_data.forced_tool_change = 0;
        job_data.progress.level = -1;
        for (int a = 0; a < 3; ++a)
            job_data.homed[a] = 1;
        key_queue_init();
        screen_blank(2);
        {
            executive_ports p = installed_executive_ports();
            p.get_key_nowait = scripted_key;
            install_executive_ports(p);
        }
        // The control's pass: the card's state followed and, as the readout
        // does, the machine position kept up to date.
        {
            executive_ports p = installed_executive_ports();
            p.background_pass = [](int, int* status) {
                card_wait_round();
                ucs_read_card_state();
                ucs_apply_executed_ops();
                update_positions(22);
                if (status) *status = current_state_info->card_state;
            };
            install_executive_ports(p);
        }
        operator_key = nullptr;
        saved_services = installed_operation_ports();
        saved_stop_wait = installed_executive_ports().program_stop_wait;
        op_lines.clear();
        operation_ports s = saved_services;
        s.op_window = [](int action, const char* text) {
            if (action == 11 && text) op_lines += std::string(text) + "\n";
        };
        install_operation_ports(s);
    }
    void TearDown() override {
        install_operation_ports(saved_services);
        {
            executive_ports p = installed_executive_ports();
            p.program_stop_wait = saved_stop_wait;
            install_executive_ports(p);
        }
        operator_key = nullptr;
        job_interrupted = 0;
        reenter_run_menu = 0;
        search_target = 0;
        search_tool_change = 0;
        machine_info->p[160] = 0;
        machine_info->p[6] = 0;
        control_info.console_index = 0;
        control_info.console_option = 0;
        runtime_backplot = 0;
        key_queue_flush();
        install_screen_ports(screen_ports{});
        pending_answer = 0;
        CardTest::TearDown();
    }

    void write_job(const char* text) {
        std::ofstream(dir / "root" / "c" / "jobs" / "job.cnc") << text;
    }
    // The card's count of an axis in inches.
    double at(int axis) const { return card.position(axis) / 10000.0; }

    operation_ports saved_services;
    int (*saved_stop_wait)() = nullptr;
};

TEST_F(RunCardTest, AtcFaultWarningEndsTheRunOnNAndClearsTheFlagOnY) {
    write_job("G90 G1 X0.5 F20\n");
    machine_info->p[160] = 1;
    misc_job_data->atc_bin = 7;
    misc_job_data->tool_in_spindle = 4;
    struct {
        int key;
        bool runs;
    } const cases[] = {{'n', false}, {'Y', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        op_lines.clear();
        job_data.forced_tool_change = 1;
        const int moves = card.records_taken(10);
        answer_next_wait(c.key);
        run_job(1, 0, nullptr);
        EXPECT_EQ(job_data.forced_tool_change, c.runs ? 0 : 1);
        EXPECT_EQ(at(0), c.runs ? 0.5 : 0.0);
        if (!c.runs) {
            EXPECT_EQ(op_lines, "@OPER_CANCEL_MESSAGE\n");
            // Nothing but the begin handshake's axis flags reached the card.
            EXPECT_LE(card.records_taken(10) - moves, 1);
        } else {
            EXPECT_EQ(op_lines, "@JOB_FINISHED_MESSAGE\n");
        }
    }
}

// Every run moves X by 0.1 in: the distance tells how often the job ran. The
// part counter counts up to a positive setting and down from a negative one;
// with job repeat on the job runs until the count is reached, whether the
// program ends at its end of file, an M99 of the main program or M30.
TEST_F(RunCardTest, PartCountAndJobRepeat) {
    const struct {
        const char* end;
        int setting, counter_before, repeat;
        int runs, counter_after;
    } cases[] = {
        {"", 3, 0, 1, 3, 3},       {"", 3, 0, 0, 1, 1},      {"M30\n", 3, 0, 1, 3, 3},
        {"M99\nX5\n", 3, 1, 1, 2, 3}, {"", -2, 2, 1, 2, 0},   {"", -2, 2, 0, 1, 1},
        {"", 0, 4, 1, 1, 5},       {"M30\n", -1, 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.end) + " " + std::to_string(c.setting) + " " +
                     std::to_string(c.counter_before) + " " + std::to_string(c.repeat));
        write_job((std::string("G20 G91 G1 X0.1 F60\n") + c.end).c_str());
        job_data.part_count = static_cast<int16_t>(c.setting);
        part_counter = static_cast<int16_t>(c.counter_before);
        job_repeat_switch = c.repeat;
        const double start = at(0);
        run_job(1, 0, nullptr);
        EXPECT_NEAR(at(0) - start, 0.1 * c.runs, 1e-9);
        EXPECT_EQ(part_counter, c.counter_after);
        EXPECT_EQ(op_lines.substr(op_lines.rfind("@", op_lines.size() - 2)),
                  "@JOB_FINISHED_MESSAGE\n");
    }
    job_repeat_switch = 0;
    job_data.part_count = 0;
    part_counter = 0;
}

// While the job runs its lock file stands beside it (the editor refuses the
// file meanwhile); the end of the run removes it.
TEST_F(RunCardTest, TheRunningJobIsLocked) {
    write_job("G20 G91 G1 X0.2 F60\nM30\n");
    const std::string job = osi_native_path_str("c:\\jobs\\job.cnc");
    int polls = 0, locked = 0;
    operator_key = [&](int32_t) {
        ++polls;
        if (lock_file_exists(job)) ++locked;
        return 0;
    };
    const double start = at(0);
    run_job(1, 0, nullptr);
    EXPECT_NEAR(at(0) - start, 0.2, 1e-9);
    ASSERT_GT(polls, 0);
    EXPECT_EQ(locked, polls);
    EXPECT_FALSE(lock_file_exists(job));
}

// With the removable-drive cache on, a job on drive d runs from its local
// copy: the copy is made (and the run reads it, not the drive), and a source
// edited afterwards is copied again for the next run.
TEST_F(RunCardTest, AJobOnTheRemovableDriveRunsFromTheCachedCopy) {
    fs::create_directories(dir / "root" / "d" / "jobs");
    fs::create_directories(dir / "root" / "c" / "zph10" / "ncfiles");
    std::ofstream(dir / "root" / "d" / "jobs" / "far.cnc") << "G20 G91 G1 X0.1 F60\nM30\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "d:\\jobs\\far.cnc");
    machine_info->p[4] = 2;
    hd2_init();
    const double start = at(0);
    run_job(1, 0, nullptr);
    EXPECT_NEAR(at(0) - start, 0.1, 1e-9);
    const fs::path copy = osi_native_path_str(hd2.cache_path);
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(std::string(hd2.source), "d:\\jobs\\far.cnc");
    // The source gone, the run still has its copy.
    fs::remove(dir / "root" / "d" / "jobs" / "far.cnc");
    run_job(1, 0, nullptr);
    EXPECT_NEAR(at(0) - start, 0.2, 1e-9);
    hd2_clear();
    machine_info->p[4] = 0;
}

// A digitize output written through the cache, then the job again: the run
// moves as the job says, not as the data file does, also after a restart.
TEST_F(RunCardTest, AfterADataFileWentThroughTheCacheTheJobRunsItsOwnProgram) {
    fs::create_directories(dir / "root" / "d" / "jobs");
    fs::create_directories(dir / "root" / "c" / "zph10" / "ncfiles");
    std::ofstream(dir / "root" / "d" / "jobs" / "far.cnc") << "G20 G91 G1 X0.1 F60\nM30\n";
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "d:\\jobs\\far.cnc");
    machine_info->p[4] = 2;
    hd2_init();
    double start = at(0);
    run_job(1, 0, nullptr);
    ASSERT_NEAR(at(0) - start, 0.1, 1e-9);
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "at once");
        FILE* data = hd2_fopen("d:\\jobs\\dig.cnc", "w");
        ASSERT_NE(data, nullptr);
        std::fputs("G20 G91 G1 X0.5 F60\nM30\n", data);
        ASSERT_EQ(hd2_fclose(data), 0);
        if (restart) hd2_init();
        start = at(0);
        run_job(1, 0, nullptr);
        EXPECT_NEAR(at(0) - start, 0.1, 1e-9);
    }
    hd2_clear();
    machine_info->p[4] = 0;
}

TEST_F(RunCardTest, InterruptLeavesAResumePointAndTheResumeFinishesTheJob) {
    // Ends at X0 Y0.5; interrupted in the long move of line 2.
    write_job("G20 G90 G0 X0.1\n"
              "G1 X1 F20\n"
              "Y0.5\n"
              "X0\n");
    bool sent = false;
    operator_key = [&](int32_t x) {
        if (sent || x < 4000) return 0;
        sent = true;
        return 280; // Alt+O
    };
    run_job(1, 0, nullptr);
    ASSERT_TRUE(sent);
    const double stopped = at(0);
    EXPECT_GT(stopped, 0.4);
    EXPECT_LT(stopped, 1.0);
    EXPECT_EQ(at(1), 0.0);
    // The stop is kept for a resume and the main menu reopens the run menu.
    EXPECT_EQ(job_interrupted, 1);
    EXPECT_EQ(reenter_run_menu, 1);
    EXPECT_EQ(job_data.progress.level, 0);
    EXPECT_EQ(job_data.progress.line_numbers[0], 2);
    EXPECT_TRUE(resume_files_unchanged());
    EXPECT_EQ(card.functions_taken(37), 1);
    // Nothing of the interrupted job is left to run.
    for (int i = 0; i < 2000; ++i)
        oper_test::virtual_round();
    EXPECT_EQ(at(0), stopped);

    // The run menu opens in Resume Job: cycle start there resumes.
    operation_ports s = installed_operation_ports();
    s.idle_hot_keys = [](int* key, int, int*) {
        if (*key == 287) {
            cycle_start_requested = 1;
            *key = 0;
        }
    };
    install_operation_ports(s);
    answer_next_wait(287);
    int mode = -1;
    run_menu(&mode);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(job_interrupted, 0);
    operator_key = nullptr;
    run_job(1, mode, nullptr);
    EXPECT_EQ(at(0), 0.0);
    EXPECT_EQ(at(1), 0.5);
    EXPECT_EQ(job_interrupted, 0);
    EXPECT_EQ(op_lines.substr(op_lines.rfind("@", op_lines.size() - 2)), "@JOB_FINISHED_MESSAGE\n");
    // The finished resume leaves nothing to resume.
    EXPECT_FALSE(resume_files_unchanged());
}

TEST_F(RunCardTest, FeedKeysAreOfferedOnlyForAConsoleThatAsksForThem) {
    run_state.control_mode = 1;
    runtime_backplot = 1;
    machine_info->p[39] = 150; // the highest feed override
    for (int row : {0, 21}) {
        SCOPED_TRACE(console_info[row].name);
        control_info.console_index = uint8_t(row);
        const bool asks = console_info[row].flags[3] != 0;
        show_run_soft_keys();
        EXPECT_EQ(std::string(softkey_caption(1)), asks ? "\\Feed\\-1%" : "");
        EXPECT_EQ(std::string(softkey_caption(2)), asks ? "\\Feed\\+1%" : "");
        EXPECT_EQ(std::string(softkey_caption(7)), asks ? "\\Feed\\Hold" : "");
        EXPECT_EQ(std::string(softkey_caption(8)), "Graph");
        // The keys act on the card's feed override in a job run.
        dual_set_feed_override(100);
        int status = 0;
        operator_key = [](int32_t) { return 316; }; // F2
        run_keys_check(0, &status);
        operator_key = [](int32_t) { return 315; }; // F1
        run_keys_check(0, &status);
        run_keys_check(0, &status);
        EXPECT_EQ(dual_read_feed_override(), asks ? 99 : 100);
    }
    runtime_backplot = 0;
    show_run_soft_keys();
    EXPECT_EQ(std::string(softkey_caption(8)), "");
    run_state.control_mode = 0;
}

TEST_F(RunCardTest, SearchWithToolChangeLeavesTheToolInTheSpindleAndItsChannelsEmpty) {
    write_job("G20 G90 G0 X0 Y0 Z0\n"
              "T3 M6\n"
              "G0 X0.5\n"
              "G1 Y0.5 F20\n"
              "M0\n"
              "G0 X0.2\n");
    machine_info->p[6] = 1;   // a tool changer
    machine_info->p[160] = 1; // that reports its changes
    misc_job_data->tool_in_spindle = 1;
    tool_library->tools[3].atc_bin = 3; // T3 sits in pocket 3
    jpm_load_current_state();
    jp_channel_parse_ipmodal(2)->tool_number = 77;
    static struct {
        bool stopped;
        int tool;
        bool channels_empty;
        int channel;
    } seen;
    seen = {};
    // At the M0 after the target the continue is over.
    {
        executive_ports p = installed_executive_ports();
        p.program_stop_wait = [] {
            seen.stopped = true;
            seen.tool = misc_job_data->tool_in_spindle;
            seen.channel = parse_channel;
            seen.channels_empty = true;
            for (int c : {1, 2})
                seen.channels_empty =
                    seen.channels_empty &&
                    op_buffer_is_empty(&jp_channel_saqs(c)->segment_queue_anchor) &&
                    op_buffer_is_empty(&jp_channel_saqs(c)->action_queue_anchor);
            return 0;
        };
        install_executive_ports(p);
    }
    search_target = 4;
    search_tool_change = 1;
    run_job(1, 1, nullptr);
    EXPECT_TRUE(seen.stopped) << op_lines;
    EXPECT_EQ(seen.tool, 3);
    EXPECT_TRUE(seen.channels_empty);
    EXPECT_EQ(seen.channel, 0);
    // The change ran on channel 2, copied from the continue's channel.
    EXPECT_EQ(jp_channel_parse_ipmodal(2)->tool_number, 3);
    EXPECT_EQ(misc_job_data->tool_in_spindle, 3);
    // The changer's pockets follow: T3 is out of its pocket.
    EXPECT_EQ(tool_library->tools[3].atc_bin, 0);
    EXPECT_EQ(at(0), 0.2);
    EXPECT_EQ(at(1), 0.5);
}

// The card on its own thread at its 1 ms tick on the real clock, as in the
// program: it goes on moving while the control works.
class RunRealTimeTest : public RunCardTest {
  protected:
    void SetUp() override {
        RunCardTest::SetUp();
        if (HasFatalFailure()) return;
        set_ms_clock_source(nullptr, 0);
        {
            base_ports p = installed_base_ports();
            p.delay_pump = nullptr;
            install_base_ports(p);
        }
        {
            card_ports p = installed_card_ports();
            p.wait_round = nullptr;
            install_card_ports(p);
        }
        // The retract of the program's start-up.
        {
            executive_ports p = installed_executive_ports();
            p.move_to_g28_point = move_to_g28_point;
            install_executive_ports(p);
        }
        stepped_card = nullptr;
        runner = std::make_unique<sim::TSimRunner>(card);
        runner->start();
    }
    void TearDown() override {
        if (runner) runner->stop();
        RunCardTest::TearDown();
    }

    // The card's position of an axis in inches, read from its status block.
    static double card_at(int axis) {
        servo_refresh(dual_card_index);
        return servo_axis_position(dual_card_index, axis) / 10000.0;
    }

    std::unique_ptr<sim::TSimRunner> runner;
};

// A cut interrupted with Alt+O: the tool leaves the cut straight up from
// where the card stopped it, not along a line to a block's end point. The
// card's positions are sampled on every key poll of the run, the retract's
// wait included.
TEST_F(RunRealTimeTest, AnInterruptedCutLeavesStraightUpFromWhereTheToolStopped) {
    wcs_data.return_points[0][2] = 0.5; // the G28 point of Z, above the part
    struct sample {
        double x, y, z;
    };
    static std::vector<sample> samples;
    static double trigger_x;
    static bool sent;
    const struct {
        const char* name;
        const char* program;
        double stop_x; // Alt+O once X passes it
    } cases[] = {
        {"line", "G20 G90 G0 X1 Y0\nZ-0.1\nG1 X4 F30\n", 2.27},
        // An outside arc round a boss, stopped on its way over the top.
        {"arc", "G20 G90 G0 X3 Y3\nZ-0.1\nG2 X7 Y3 I2 J0 F30\n", 3.59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_job(c.program);
        samples.clear();
        trigger_x = c.stop_x;
        sent = false;
        operator_key = [](int32_t) {
            const sample p{card_at(0), card_at(1), card_at(2)};
            if (sent) samples.push_back(p);
            // In the cut, past the trigger: interrupt.
            if (!sent && p.z < -0.09 && p.x >= trigger_x) {
                sent = true;
                return 280; // Alt+O
            }
            return 0;
        };
        run_job(1, 0, nullptr);
        operator_key = nullptr;
        ASSERT_TRUE(sent);
        EXPECT_EQ(job_interrupted, 1);
        samples.push_back({card_at(0), card_at(1), card_at(2)});
        // Where the card came to rest: the last sample before Z rose.
        size_t rise = 0;
        while (rise < samples.size() && samples[rise].z < -0.0999)
            ++rise;
        ASSERT_GT(rise, 0u);
        ASSERT_LT(rise, samples.size());
        const sample stop = samples[rise - 1];
        EXPECT_GE(stop.x, c.stop_x);
        // Until the tool is above the program's surface X and Y stay.
        double worst = 0, worst_z = 0;
        for (size_t i = rise; i < samples.size() && samples[i].z <= 0.0; ++i) {
            const double off =
                std::max(std::fabs(samples[i].x - stop.x), std::fabs(samples[i].y - stop.y));
            if (off > worst) worst = off, worst_z = samples[i].z;
        }
        EXPECT_LE(worst, 0.001) << "at Z " << worst_z;
        // Z alone is asked for: it ends at its G28 point over the stop.
        const sample end = samples.back();
        EXPECT_NEAR(end.z, 0.5, 1e-4);
        EXPECT_NEAR(end.x, stop.x, 0.001);
        EXPECT_NEAR(end.y, stop.y, 0.001);
        job_interrupted = 0;
        reenter_run_menu = 0;
    }
}

} // namespace

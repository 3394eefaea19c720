// The servo tools on the simulated machine, as the machine builder walks
// them: the PID screen with the live values while X jogs, a collection of X
// into X.pid shown by the data plot, the automatic tuning's prompt, and the
// drag test of X that finds the tight spot and graphs drag_x.out.
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "zph10/base/base_ports.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/data_capture.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/jp_env.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/servo_values.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/tests/english_texts.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/setup/wcs_file.h"
#include "zph10/card/firmware.h"
#include "zph10/executive/current_state.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/drive_config.h"
#include "zph10/tuning/pid_screen.h"
#include "zph10/tuning/tuning_ports.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the operator does when the control next waits for a key: a key, or
// something beside the keyboard (a console jog key, a look at the screen).
struct step {
    step(int k = 0, std::function<void()> a = nullptr) : key(k), act(std::move(a)) {}
    int key;
    std::function<void()> act;
};

std::deque<step> script;
uint64_t idle_since = 0;
int stuck_escapes = 0;

// The background pass of every key wait: a millisecond of the machine, the
// live values refreshed as the status display does, and the next step of
// the script once the screen has waited 200 ms for it.
void background_pass(int, int*) {
    sim_hardware::virtual_round();
    if (sim_hardware::virtual_ms % 54 == 0) {
        servo_refresh(1);
        servo_values_window(4);
        // The menu engine's background hook, as the control's pass runs it.
        update_positions(22);
        doing_background_tasks = 1;
        mb_background_hook();
        doing_background_tasks = 0;
    }
    if (idle_since == 0) idle_since = sim_hardware::virtual_ms;
    if (sim_hardware::virtual_ms - idle_since < 200) return;
    idle_since = 0;
    if (script.empty()) {
        // Nothing more to do: leave whatever is open.
        key_queue_unget(27);
        ++stuck_escapes;
        return;
    }
    step s = script.front();
    script.pop_front();
    if (std::getenv("ZPH_ROAD_TRACE"))
        std::fprintf(stderr, "road: key %d at %llu ms\n", s.key,
                     static_cast<unsigned long long>(sim_hardware::virtual_ms));
    if (s.act) s.act();
    if (s.key) key_queue_unget(s.key);
}

class TuningRoad : public oper_test::CardTest, public attached_screen {
  protected:
    void SetUp() override {
        oper_test::CardTest::SetUp();
        parm7 = 0;
        attach_window(640, 480);
        if (!zph10keys_initialized) {
            key_queue_init();
            screen_blank(2);
        }
        saved_screen = installed_screen_ports();
        screen_ports sources = saved_screen;
        sources.background_pass = background_pass;
        install_screen_ports(sources);
        load_english_texts(root);
        static const bool graph_ready = [] {
            if (cncreg_init() != 0) return false;
            graph_alloc_saved_globals();
            executive_ports p = installed_executive_ports();
            graph_executive_ports(p);
            install_executive_ports(p);
            return true;
        }();
        ASSERT_TRUE(graph_ready);
        graph_init_color();
        old_dir = fs::current_path();
        fs::current_path(dir);
        // Kept for a look only when ZPH_KEEP_SHOTS asks for them.
        shots = std::getenv("ZPH_KEEP_SHOTS") ? fs::temp_directory_path() / "tuning_road_shots"
                                              : dir / "shots";
        fs::create_directories(shots);
        install_tuning_ports(tuning_ports{});
        card_ports capture = installed_card_ports();
        tuning_fill_card_ports(capture);
        install_card_ports(capture);
        set_ms_clock_source(sim_hardware::spinning_clock, 0);
    }
    void TearDown() override {
        fs::current_path(old_dir);
        set_ms_clock_source(sim_hardware::virtual_clock, 0);
        install_screen_ports(saved_screen);
        release_move_data();
        detach();
        oper_test::CardTest::TearDown();
    }
    void shot(const std::string& name) {
        UpdateScreen();
        ASSERT_TRUE(offscreen->save_to_file((shots / (name + ".png")).string()));
    }
    screen_ports saved_screen{};
    TempRoot root;
    fs::path old_dir, shots;
};

TEST_F(TuningRoad, GainsCollectionPlotAutotuneAndDragTest) {
    // X, Y and Z with their gains on the card, Z carrying a weight and X a
    // tight spot 0.5 in along its travel; tuning travel 3 in.
    sim::TSimCard::TServoPlant z;
    z.gravity = 20;
    card.set_servo_plant(2, z);
    card.set_tight_spot(0, 5000, 1000, 40);
    for (int a = 0; a < 5; ++a)
        PID_info[a] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
    for (int a = 0; a < 3; ++a) {
        axis_info[a].pitch = 5;
        axis_info[a].fast_jog = 100;
        machine_info->p[95 + a] = 3.0;
    }
    int status = 0;
    send_machine_setup(&status);
    ASSERT_EQ(status, 0);
    engage_axes(0x07);
    config_full_access = 1;
    collection_settings_t& c = job_data.collection;
    c.axis = 1;
    c.density = 4;
    c.type = 0;
    const char* lines[5] = {"G91 G1 X0.3 F20", "G1 X-0.3", "", "", ""};
    for (int i = 0; i < 5; ++i)
        std::snprintf(c.move_lines[i], 20, "%-19s", lines[i]);
    // The drag test runs between the soft limits of X.
    control_info.home_at_powerup = 2;
    wcs_data.travel_limits[0][0] = -1.0;
    wcs_data.travel_limits[1][0] = 1.0;

    uint8_t* m = card.memory();
    int16_t jog_error = 0, jog_output = 0;
    script = {
        // The live values while X jogs: the error and output of the moving
        // axis, Z holding its weight.
        {0, [&] { m[966] = 76; }},
        {0, [&] {
             servo_refresh(1);
             servo_values_window(4);
             jog_error = servo_axis_error(1, 0);
             jog_output = int16_t(servo_axis_pid_out(1, 0));
             shot("1_pid_screen_x_jogging");
             m[966] = 12;
         }},
        // F3: the file name X, then CYCLE START; the plot opens with X.pid.
        {KEY_F3}, {KEY_LEFT}, {'X'}, {KEY_ENTER}, {KEY_CONSOLE_START},
        {0, [&] { shot("2_data_plot_x_pid"); }},
        {KEY_ESC},
        // F5: the automatic tuning's prompt, declined.
        {KEY_F5},
        {0, [&] { shot("3_autotune_prompt"); }},
        {KEY_ESC},
        // F6: the drag test of X, its graph, then F8 graphs it again.
        {KEY_F6},
        {0, [&] { shot("5_drag_screen"); }},
        {KEY_CONSOLE_START},
        {KEY_ENTER}, // the drag found
        {0, [&] { shot("6_drag_graph"); }},
        {KEY_ESC},
        {KEY_F8},
        {0, [&] { shot("7_drag_graph_f8"); }},
        {KEY_ESC}, {KEY_ESC}, {KEY_ESC},
    };
    // A link planted at the drag test's temporary name is replaced, never
    // written through.
    root.write("outside/secret", "keep me\n");
    fs::remove("drag_x.tmp");
    fs::create_symlink(root.path("outside/secret"), "drag_x.tmp");
    stuck_escapes = 0;
    pid_config_menu();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(root.read("outside/secret"), "keep me\n");

    // The live values moved with the jog.
    EXPECT_NE(jog_error, 0);
    EXPECT_GT(jog_output, 4);

    // The collection file holds the move's profile.
    const std::string pid = read_file("X.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_NE(pid.find("X axis data collection, density =  4, type =   0"), std::string::npos);

    // drag_x.out: the largest sum stands at the tight spot (0.5 in).
    const std::string drag = read_file("drag_x.out");
    ASSERT_FALSE(drag.empty());
    std::istringstream in(drag);
    std::string line;
    double at = 0, most = -1;
    while (std::getline(in, line)) {
        double x = 0, y = 0;
        if (std::sscanf(line.c_str(), "G%*d  X%lf  Y%lf", &x, &y) == 2 && std::fabs(y) > most) {
            most = std::fabs(y);
            at = x;
        }
    }
    EXPECT_NEAR(at, 0.5, 0.1) << drag;
    EXPECT_EQ(stuck_escapes, 0);
}

// The drive card's screen (F8): a motor pole count typed into X's row is
// logged, saved and sent; the move sync of X zeroes it and the card reports
// the axis commutated; the first Esc cancels the sync, the second leaves.
TEST_F(TuningRoad, DriveTableAndMoveSync) {
    const int saved_kind = firmware_drive_type;
    firmware_drive_type = 2;
    config_full_access = 1;
    machine_info->p[63] = 7.0;
    engage_axes(0x07);
    cncreg_set_home_directory("c:\\zph10\\");
    root.write("c/zph10/.keep", "");
    // The message log takes level-1 lines (parameter 140).
    const base_ports saved_base = installed_base_ports();
    {
        base_ports p = saved_base;
        p.log_param = [](int number, double* value) {
            *value = number == 140 ? 1.0 : 0.0;
            return true;
        };
        install_base_ports(p);
    }
    msg_log_reset_state();
    const int setups = card.records_taken(0);
    const std::string log_path = root.path("c/zph10/msg_log.txt");
    double p63_during_sync = 0;
    uint8_t commutation_after = 0;
    script = {
        {KEY_F8},
        {0, [&] { shot("8_drive_screen"); }},
        {KEY_F1},
        {'4'}, {KEY_ENTER},
        {0, [&] { shot("9_drive_table_typed"); }},
        {KEY_F10},
        {KEY_F2},
        {KEY_ENTER},
        // Half a second of the card's sync move.
        {0, [&] {
             p63_during_sync = machine_info->p[63];
             for (int i = 0; i < 600; ++i)
                 sim_hardware::virtual_round();
             commutation_after = card.commutation(0);
         }},
        {0, [&] { shot("10_move_sync_done"); }},
        {KEY_ESC}, {KEY_ESC},
    };
    stuck_escapes = 0;
    pid_config_menu();
    firmware_drive_type = saved_kind;
    install_base_ports(saved_base);
    msg_log_reset_state();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(stuck_escapes, 1); // the PID screen itself, left by the script's end

    EXPECT_EQ(drive_info[0].motor_poles, 4);
    EXPECT_NE(read_file(log_path).find("444 X # poles modified: 0 -> 4"), std::string::npos)
        << read_file(log_path);
    // The configuration file holds the poles and the machine setup reached the card.
    EXPECT_TRUE(fs::exists(root.path("c/zph10/zph10m.cfg")));
    EXPECT_GT(card.records_taken(0), setups);
    EXPECT_EQ(p63_during_sync, 128.0);
    EXPECT_EQ(machine_info->p[63], 7.0);
    EXPECT_EQ(commutation_after, 2);
    EXPECT_EQ(axis_counts[0], 0);
}

// A value typed into an input and ended with Enter, all at once as a quick
// typist's keys wait in the (five-key) queue: keys put in the queue while an
// input runs would not reach its box.
step typed(const std::string& text) {
    return {0, [text] {
                key_queue_unget(KEY_ENTER);
                for (auto k = text.rbegin(); k != text.rend(); ++k)
                    key_queue_unget(*k);
            }};
}

// The gains editor (F1): a Ki of exactly 1 is refused and the cell keeps
// its value; Kp 20 and Ki 0.999 are typed into X's row and F9 stores them
// (16 bits of the scaled value), logs one 555 line for each, keeps the
// acceleration times it shows, and writes the configuration.
TEST_F(TuningRoad, GainsEditorRefusesKiOfOneAndF9StoresAndLogsTheGains) {
    cncreg_set_home_directory("c:\\zph10\\");
    root.write("c/zph10/.keep", "");
    const base_ports saved_base = installed_base_ports();
    {
        base_ports p = saved_base;
        p.log_param = [](int number, double* value) {
            *value = number == 140 ? 1.0 : 0.0;
            return true;
        };
        install_base_ports(p);
    }
    msg_log_reset_state();
    for (int a = 0; a < 5; ++a) {
        PID_info[a] = PID_info_t{};
        PID_info[a].Kp = 256;
        PID_info[a].Ki = 32000;
        PID_info[a].Kd = 3840;
        axis_info[a].accel = a < 3 ? 0.05 : 0.9;
    }
    max_accel_time = 0.5;
    // The gains editor takes edits only under the full access code.
    config_full_access = 1;
    const std::string log_path = root.path("c/zph10/msg_log.txt");
    // The editor starts on X's Kp; Enter after a typed value moves right.
    // The refusal of Ki 1 stays until a key: Esc takes it away and leaves
    // the stored Ki, the cursor still on it.
    script = {{KEY_F1}, typed("20"), typed("1"), {KEY_ESC}, typed(".999"),
              {KEY_F9},  {KEY_ESC},   {KEY_ESC}};
    stuck_escapes = 0;
    pid_config_menu();
    install_base_ports(saved_base);
    msg_log_reset_state();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(stuck_escapes, 0);

    EXPECT_EQ(PID_info[0].Kp, 20 * 256);
    EXPECT_EQ(uint16_t(PID_info[0].Ki), 65470); // 0.999 x 65536, rounded
    EXPECT_EQ(PID_info[0].Kd, 3840);
    EXPECT_EQ(PID_info[1].Ki, 32000);
    EXPECT_DOUBLE_EQ(axis_info[0].accel, 0.05);
    EXPECT_DOUBLE_EQ(axis_info[3].accel, 0.9);
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("555 X Kp. modified: 1.0000 -> 20.0000"), std::string::npos) << log;
    EXPECT_NE(log.find("555 X Ki modified: 0.48828 -> 0.99900"), std::string::npos) << log;
    EXPECT_EQ(log.find("555 Y"), std::string::npos) << log;
    EXPECT_EQ(log.find("Accel modified"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(root.path("c/zph10/zph10m.cfg")));
}

// The acceleration time the screen sets after a save: the longest of the
// driven axes' times, no shorter than 0.1 and no longer than 1; an undriven
// axis does not count.
TEST_F(TuningRoad, TheScreensAccelerationTimeIsTheDrivenAxesLongestWithin01And1) {
    const struct {
        double x, z, n;
        double time;
    } cases[] = {{0.05, 0.02, 0.9, 0.1}, {0.25, 0.4, 0.9, 0.4}, {0.3, 1.5, 0, 1.0}, {0.1, 0.1, 2, 0.1}};
    for (const auto& c : cases) {
        axis_info[0].accel = c.x;
        axis_info[1].accel = 0.05;
        axis_info[2].accel = c.z;
        axis_info[3].accel = c.n; // 'N': not driven
        max_accel_time = 0.5;
        recompute_max_accel_time();
        EXPECT_DOUBLE_EQ(max_accel_time, c.time) << c.x << " " << c.z << " " << c.n;
    }
}

// The collection line's density: 0 and 257 are refused (the field is asked
// again and Esc keeps the old value), 256 is stored as 0.
TEST_F(TuningRoad, CollectionDensityTakesOneTo256And256IsStoredAsZero) {
    const struct {
        const char* typed;
        int stored;
    } cases[] = {{"0", 4}, {"257", 4}, {"256", 0}, {"1", 1}};
    for (const auto& c : cases) {
        job_data.collection.density = 4;
        script = {{KEY_RIGHT}, typed(c.typed), {KEY_ESC}, {KEY_ESC}};
        stuck_escapes = 0;
        EXPECT_EQ(collection_settings_entry(), 0) << c.typed;
        EXPECT_EQ(job_data.collection.density, c.stored) << c.typed;
    }
}

TEST(DriveConfig, CellLimitsAndTheTightenText) {
    const struct {
        int cell;
        double value;
        bool ok;
    } cases[] = {
        {1, 0, true},     {1, 2, false},    {1, 4, true},         {1, 8, true},
        {1, 10, false},   {2, 16, true},    {2, 17, false},       {2, -1, false},
        {3, -45, true},   {3, -46, false},  {3, 45, true},        {4, 15.999, true},
        {4, 16, false},   {6, -0.001, false}, {5, 0.99999, true}, {7, 1.0, false},
        {8, 0.5, true},   {0, 1e9, true},   {9, -1e9, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drive_value_ok(c.cell, c.value), c.ok) << c.cell << " " << c.value;

    EXPECT_TRUE(drive_tighten_encoder(true, 3, 2000));
    EXPECT_FALSE(drive_tighten_encoder(true, 6, 2000));
    EXPECT_TRUE(drive_tighten_encoder(true, 1995, 2000));
    EXPECT_FALSE(drive_tighten_encoder(true, 1994, 2000));
    EXPECT_FALSE(drive_tighten_encoder(false, 3, 2000));
    EXPECT_FALSE(drive_tighten_encoder(true, -1, 2000));
}

} // namespace

namespace {

// The test program's editor (F2): lines typed one after another, each
// ended with Enter, fill one row each, and F10 keeps them.
TEST_F(TuningRoad, TestProgramLinesTypedInARowFillTheirRows) {
    config_full_access = 1;
    collection_settings_t& c = job_data.collection;
    for (auto& line : c.move_lines)
        std::snprintf(line, 20, "%-19s", "");
    job_data_changed = 1;
    script = {{KEY_F2}};
    // Each line arrives at once, as a quick typist's keys wait in the
    // (five-key) queue.
    for (std::string line : {"G91", "X.3", "M30"})
        script.push_back({0, [line] {
                              key_queue_unget(KEY_ENTER);
                              for (auto k = line.rbegin(); k != line.rend(); ++k)
                                  key_queue_unget(*k);
                          }});
    script.push_back({KEY_F10});
    script.push_back({KEY_ESC});
    stuck_escapes = 0;
    pid_config_menu();
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(stuck_escapes, 0);
    EXPECT_STREQ(c.move_lines[0], "G91                ");
    EXPECT_STREQ(c.move_lines[1], "X.3                ");
    EXPECT_STREQ(c.move_lines[2], "M30                ");
    EXPECT_STREQ(c.move_lines[3], "                   ");
    EXPECT_EQ(job_data_changed, 0); // the job file was written
}

// The collection's test program runs through the job's block loop: a
// program that ends itself with M30 or M99 still captures its move, as a
// job ending there would run to its end.
TEST_F(TuningRoad, CollectionTestProgramMayEndItself) {
    for (int a = 0; a < 5; ++a)
        PID_info[a] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
    for (int a = 0; a < 3; ++a)
        axis_info[a].pitch = 5;
    int status = 0;
    send_machine_setup(&status);
    ASSERT_EQ(status, 0);
    engage_axes(0x07);
    const char* const ends[] = {"", "M30", "M99"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        collection_settings_t& c = job_data.collection;
        c.axis = 1;
        c.density = 4;
        c.type = 0;
        const char* lines[5] = {"G91 G1 X0.3 F20", "G1 X-0.3", end, "", ""};
        for (int i = 0; i < 5; ++i)
            std::snprintf(c.move_lines[i], 20, "%-19s", lines[i]);
        release_move_data();
        script = {{KEY_LEFT}, {'X'}, {KEY_ENTER}, {KEY_CONSOLE_START}};
        stuck_escapes = 0;
        EXPECT_EQ(collection_settings_entry(), 1);
        EXPECT_TRUE(script.empty());
        EXPECT_EQ(master_phase, CURRENT_STATE);
    }
}

} // namespace

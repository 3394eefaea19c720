// The aux keys' actions on the simulated card: part zero of one axis through
// its prompt, part zero of X, Y and Z, a macro program run as a job, a
// one-shot conversational program, freeing the axes, and the actions that
// wait for an idle card doing nothing while it moves.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/jobrun/run_job.h"
#include "zph10/operation/tests/card_fixture.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/tests/screen_fixture.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/motor_temp.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/shell/aux_keys.h"
#include "zph10/shell/main_window.h"
#include "zph10/vantorix/current_values.h"

namespace {

namespace fs = std::filesystem;

constexpr int KEYBOARD_CONSOLE = 21; // twelve aux keys
constexpr int ACCEPT_MACHINE = 562;  // aux key 1: function 4
constexpr int ACCEPT_PART = 563;     // aux key 2: function 5

// What the one-shot program's screen saw while it waited for its first key.
struct {
    int waits = 0;
    int oneshot_mode = 0;
    std::string job_path;
} seen;

int idle_rounds = 0;

// The control's pass inside a key wait: time passes on the card; a screen
// left waiting with no key queued is closed by Esc, so that a wrong action
// ends the case instead of hanging it.
void key_wait_pass(int, int*) {
    oper_test::virtual_round();
    if (++seen.waits == 1) {
        seen.oneshot_mode = oneshot_mode;
        seen.job_path = job_data.current_job_path;
    }
    if (kbd_key_waiting() || key_queue_contains(27)) return;
    if (++idle_rounds > 200) {
        idle_rounds = 0;
        key_queue_unget(27);
    }
}

// Puts the keys in the queue in the order they are typed.
void type_keys(std::initializer_list<int> keys) {
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
        key_queue_unget(*k);
}

class AuxKeyActions : public oper_test::CardTest, attached_screen {
  public:
    void SetUp() override {
        save_shell_globals();
        CardTest::SetUp();
        if (HasFatalFailure()) return;
        attach_window(640, 480);
        machine_info->p[29] = 100; // motors well below their warning temperature
        machine_info->p[30] = 120;
        fs::create_directories(dir / "root" / "c" / "zph10");
        fs::create_directories(dir / "root" / "c" / "vantorix");
        setenv("ZPH10_ROOT", ((dir / "root").string() + "/").c_str(), 1);
        ASSERT_EQ(cncreg_init(), 0);
        cncreg_set_home_directory("c:\\zph10\\");
        std::snprintf(home_dir, sizeof home_dir, "%s", "c:\\zph10\\");
        std::snprintf(vantorix_path, sizeof vantorix_path, "%s", "c:\\vantorix\\");
        motor_temp_init((dir / "root").string().c_str());
        alloc_job_data();
        alloc_tool_tables();
        shell_saved.tools = *tool_library;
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
            p.get_key_nowait = [] { return 0; };
            // The control's pass: the card's state followed and the machine
            // position kept up to date, as the readout does.
            p.background_pass = [](int, int* status) {
                card_wait_round();
                ucs_read_card_state();
                ucs_apply_executed_ops();
                update_positions(22);
                if (status) *status = current_state_info->card_state;
            };
            install_executive_ports(p);
        }
        {
            screen_ports p = installed_screen_ports();
            p.background_pass = key_wait_pass;
            // As the shell wires it: the part-zero keys end an input.
            p.aux_key_stays_enabled = aux_key_stays_enabled;
            install_screen_ports(p);
        }
        // The timed messages of the actions wait on the clock alone.
        set_ms_clock_source(sim_hardware::spinning_clock, 0);
        control_info.console_index = KEYBOARD_CONSOLE;
        aux_key_lock = 0;
        redraw_requested = 0;
    }
    void TearDown() override {
        key_queue_flush();
        detach();
        restore_shell_globals();
        CardTest::TearDown();
    }

    // What the shell's units keep between cases, put back as it was.
    struct {
        std::string root;
        bool root_set = false;
        std::string cncreg_home;
        char home[sizeof home_dir] = {};
        char vantorix[sizeof vantorix_path] = {};
        int temperature_initialized = 0;
        std::optional<tool_library_t> tools;
        screen_ports screen{};
        int oneshot = 0, lock = 0, redraw = 0;
    } shell_saved;
    void save_shell_globals() {
        const char* root = std::getenv("ZPH10_ROOT");
        shell_saved.root_set = root != nullptr;
        shell_saved.root = root ? root : "";
        const char* cncreg_home = cncreg_home_directory();
        shell_saved.cncreg_home = cncreg_home ? cncreg_home : "";
        std::memcpy(shell_saved.home, home_dir, sizeof home_dir);
        std::memcpy(shell_saved.vantorix, vantorix_path, sizeof vantorix_path);
        shell_saved.temperature_initialized = temperature_module_initialized;
        shell_saved.screen = installed_screen_ports();
        shell_saved.oneshot = oneshot_mode;
        shell_saved.lock = aux_key_lock;
        shell_saved.redraw = redraw_requested;
    }
    void restore_shell_globals() {
        if (shell_saved.root_set)
            setenv("ZPH10_ROOT", shell_saved.root.c_str(), 1);
        else
            unsetenv("ZPH10_ROOT");
        cncreg_set_home_directory(shell_saved.cncreg_home.c_str());
        std::memcpy(home_dir, shell_saved.home, sizeof home_dir);
        std::memcpy(vantorix_path, shell_saved.vantorix, sizeof vantorix_path);
        temperature_module_initialized = shell_saved.temperature_initialized;
        if (shell_saved.tools) *tool_library = *shell_saved.tools;
        install_screen_ports(shell_saved.screen);
        oneshot_mode = shell_saved.oneshot;
        aux_key_lock = shell_saved.lock;
        redraw_requested = shell_saved.redraw;
    }

    // Aux key 0 carries the parameter value; keys 1 and 2 accept a part zero
    // in machine and in part terms.
    void assign(int value) {
        machine_info->p[188] = value;
        machine_info->p[189] = 4;
        machine_info->p[190] = 5;
        aux_keys_init();
    }
    int release_base = 0;
    bool card_idle_now() const { return card.idle(); }
    int released_since_press() const { return card.records_taken(11) - release_base; }
    // The card's count of an axis.
    int32_t count(int axis) const { return card.position(axis); }
    double origin(int axis) const {
        return current_state_ipmodal->wcs_origin[current_state_ipmodal->WCS_number - 1][axis];
    }
    // The origin the work coordinate file holds.
    double saved_origin(int axis) {
        wcs_data = wcs_data_t{};
        load_wcs_file(home_dir);
        return wcs_data.wcs_origins[current_state_ipmodal->WCS_number - 1][axis];
    }
    void run_to(const char* program) {
        std::ofstream(dir / "root" / "c" / "zph10" / "setup.cnc") << program;
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\zph10\\setup.cnc");
        run_job(1, 0, nullptr);
        std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                      "c:\\jobs\\job.cnc");
    }
    // A long X move sent straight to the card, under way.
    void start_long_move() {
        uint8_t c[32] = {};
        c[0] = 10;
        c[1] = 14;
        le::put_u16(c, 2, 900);
        le::put_u16(c, 4, 100);
        c[11] = 8; // X dominant
        le::put_i16(c, 12, 30000);
        le::put_i16(c, 14, 30000);
        int status = -1;
        send_card_record(c, &status);
        ASSERT_EQ(status, 0);
        for (int i = 0; i < 50; ++i)
            oper_test::virtual_round();
        servo_refresh(1);
        ASSERT_NE(dual_read_run_state(), 0);
    }
};

TEST_F(AuxKeyActions, EachFunctionActsAsAssigned) {
    // The machine away from zero, so that an origin shows its sign, and a
    // local offset that only the part-terms key takes off.
    run_to("G90 G0 X0.75 Y-0.5 Z-0.25\nG52 X0.125 Y0.0625\n");
    update_positions(22);
    ASSERT_NEAR(machine_position[0], 0.75, 1e-4);
    ASSERT_NEAR(machine_position[1], -0.5, 1e-4);
    ASSERT_NEAR(machine_position[2], -0.25, 1e-4);
    ASSERT_EQ(current_state_ipmodal->local_offset[0], 0.125);
    ASSERT_EQ(current_state_ipmodal->local_offset[1], 0.0625);
    std::ofstream(dir / "root" / "c" / "zph10" / "zph10.m12") << "G91 G1 Y0.125 F20\n";

    struct row_t {
        const char* name;
        int value;                      // parameter 188
        std::initializer_list<int> keys; // typed before the press
        bool busy;
        // The check gets the release records (class 11) the card took.
        std::function<void(AuxKeyActions&, int)> check;
    };
    // Origins before each row, to see what a row moved.
    static double before[3];
    const row_t rows[] = {
        {"part zero of Y in machine terms", 2, {'2', '.', '5', ACCEPT_MACHINE}, false,
         [](AuxKeyActions& t, int) {
             EXPECT_NEAR(t.origin(1), machine_position[1] - 2.5, 1e-9);
             EXPECT_NEAR(t.saved_origin(1), machine_position[1] - 2.5, 1e-9);
             EXPECT_EQ(t.origin(0), before[0]);
             EXPECT_FALSE(key_queue_contains(ACCEPT_MACHINE));
         }},
        {"part zero of X through the part-terms key", 1, {'-', '1', ACCEPT_PART}, false,
         [](AuxKeyActions& t, int) {
             EXPECT_NEAR(t.origin(0), machine_position[0] + 1 - 0.125, 1e-9);
             EXPECT_NEAR(t.saved_origin(0), machine_position[0] + 1 - 0.125, 1e-9);
         }},
        {"Esc at the prompt sets nothing", 3, {'7', 27}, false,
         [](AuxKeyActions& t, int) {
             EXPECT_EQ(t.origin(2), before[2]);
             EXPECT_FALSE(key_queue_contains(27));
         }},
        {"XYZ zero at the current position", 16, {}, false,
         [](AuxKeyActions& t, int) {
             for (int a = 0; a < 3; ++a) {
                 EXPECT_NEAR(t.origin(a), machine_position[a], 1e-9) << a;
                 EXPECT_NEAR(t.saved_origin(a), machine_position[a], 1e-9) << a;
             }
         }},
        {"macro program zph10.m12 runs as a job", 1211, {}, false,
         [](AuxKeyActions& t, int) {
             EXPECT_EQ(t.count(1), -5000 + 1250);
             EXPECT_EQ(t.count(0), 7500);
             EXPECT_STREQ(job_data.current_job_path, "c:\\jobs\\job.cnc");
             EXPECT_EQ(redraw_requested, 1);
         }},
        {"one-shot drilling program", 6, {}, false,
         [](AuxKeyActions&, int) {
             EXPECT_GE(seen.waits, 1);
             EXPECT_EQ(seen.oneshot_mode, 6);
             EXPECT_EQ(seen.job_path, "c:\\vantorix\\__osdr__.cnc");
             EXPECT_EQ(oneshot_mode, 0);
             EXPECT_STREQ(job_data.current_job_path, "c:\\jobs\\job.cnc");
             EXPECT_EQ(redraw_requested, 1);
         }},
        {"one-shot facing program", 58, {}, false,
         [](AuxKeyActions&, int) {
             EXPECT_EQ(seen.oneshot_mode, 58);
             EXPECT_EQ(seen.job_path, "c:\\vantorix\\__osfac_.cnc");
             EXPECT_STREQ(job_data.current_job_path, "c:\\jobs\\job.cnc");
         }},
        {"free axes", 14, {}, false,
         [](AuxKeyActions&, int released) { EXPECT_EQ(released, 1); }},
        // On a moving card the actions that need it idle do nothing: no
        // prompt takes the keys, no origin moves, no record goes out.
        {"busy: part zero of X", 1, {'3', ACCEPT_MACHINE}, true,
         [](AuxKeyActions& t, int) {
             EXPECT_EQ(t.origin(0), before[0]);
             EXPECT_TRUE(key_queue_contains(ACCEPT_MACHINE));
         }},
        {"busy: XYZ zero", 16, {}, true,
         [](AuxKeyActions& t, int) {
             for (int a = 0; a < 3; ++a)
                 EXPECT_EQ(t.origin(a), before[a]) << a;
         }},
        {"busy: one-shot program", 7, {27}, true,
         [](AuxKeyActions&, int) {
             EXPECT_EQ(seen.waits, 0);
             EXPECT_TRUE(key_queue_contains(27));
         }},
        {"busy: power-feed menu", 15, {27}, true,
         [](AuxKeyActions&, int) {
             EXPECT_EQ(seen.waits, 0);
             EXPECT_TRUE(key_queue_contains(27));
             EXPECT_EQ(redraw_requested, 0);
         }},
        // Last: a record sent now would wait behind the move, so the move
        // is run out before counting.
        {"busy: free axes", 14, {}, true,
         [](AuxKeyActions& t, int) {
             for (int i = 0; i < 60000 && !t.card_idle_now(); ++i)
                 oper_test::virtual_round();
             ASSERT_TRUE(t.card_idle_now());
             EXPECT_EQ(t.released_since_press(), 0);
         }},
    };
    bool moving = false;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.busy && !moving) {
            start_long_move();
            if (HasFatalFailure()) return;
            moving = true;
        }
        assign(r.value);
        for (int a = 0; a < 3; ++a)
            before[a] = origin(a);
        seen = {};
        idle_rounds = 0;
        redraw_requested = 0;
        key_queue_flush();
        type_keys(r.keys);
        release_base = card.records_taken(11);
        aux_key_press(0);
        r.check(*this, released_since_press());
    }
}

} // namespace

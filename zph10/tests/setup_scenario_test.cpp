// The setup menu on the simulated machine, end to end: F1 shows the setup
// menu with the version and system ID, F3 asks for the access code (a wrong
// code is refused, the factory code opens the configuration menu), the
// parameter table saves a changed P15, the jog table's new slow jog rate of X
// reaches the card and the configuration file, find home homes X alone, and
// the override keys change the feed override in the status display.
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <gtest/gtest.h>

#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::rect_t;
using scenario::surface_t;

class SetupScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("setup"));
        // X homes on a switch at its minus end (find home in switch mode).
        with_records([] {
            control_info.home_at_powerup = 1;
            axis_info[0].minus_home_input = 1;
            axis_info[0].slow_jog = 20.0;
            ASSERT_TRUE(save_config_file(""));
        });
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }

    // Loads the home's parameters and configuration, runs f, and goes back.
    template <class F> void with_records(F f) {
        const scenario::in_home here(root, home);
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_parameter_file(""), 0);
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        f();
    }

    static bool same_area(const TBitmap& a, const TBitmap& b, rect_t r) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
        return true;
    }
};

TEST_F(SetupScenarioTest, ConfigureTheMachineFromTheSetupMenu) {
    const std::string log_path = (home / "msg_log.txt").string();
    const std::string setup_log = (root / "setup_records.txt").string();
    const auto shot_step = [&](const char* name) { return "shot " + shot(name) + "\n"; };
    std::string s = "wait_file " + log_path + " Stopped 60000\nidle 5000\n";
    s += shot_step("main.png");
    // The override keys: three steps up.
    s += "key =\nsleep 300\nkey =\nsleep 300\nkey =\nidle 1500\n" + shot_step("override.png");
    s += "key F1\nidle 1500\n" + shot_step("setup.png");
    // A wrong code is refused and asked again; the factory code opens the menu.
    s += "key F3\nidle 1000\n" + shot_step("access.png");
    s += scenario::typed("123", 150) + "key Enter\nsleep 600\n" + shot_step("wrong_code.png");
    s += "sleep 2000\n" + scenario::typed("806", 150) + "key Enter\nidle 1500\n" +
         shot_step("config.png");
    // The parameter table: P15 is the sixteenth row of the first column.
    s += "key F3\nidle 1500\n" + shot_step("parameters.png");
    for (int i = 0; i < 15; ++i)
        s += "key Down\nsleep 50\n";
    s += "key 2\nsleep 300\n" + shot_step("parameter_edit.png");
    s += "key Enter\nsleep 500\n" + shot_step("parameter_changed.png");
    s += "key F10\nidle 3000\n";
    // The control configuration, looked at and left.
    s += "key F1\nidle 1500\n" + shot_step("control.png") + "key Esc\nidle 1000\n";
    // Machine configuration, the jog table: X's slow jog rate.
    s += "key F2\nidle 1500\n" + shot_step("machine.png");
    s += "key F1\nidle 1500\n" + shot_step("jog.png");
    s += scenario::typed("25", 150) + "key Enter\nsleep 500\n" + shot_step("jog_changed.png");
    s += "key F10\nidle 3000\n";
    // The motor table, looked at and left.
    s += "key F2\nidle 1500\n" + shot_step("motor.png") + "key Esc\nidle 1000\n";
    // Find home: cycle start homes X toward its minus switch.
    s += "key F3\nidle 1500\n" + shot_step("find_home.png");
    s += "key alt+s\nidle 8000\n" + shot_step("found_home.png");
    s += "key Esc\nidle 1000\nkey Esc\nidle 1000\nkey Esc\nidle 1000\nkey Esc\nidle 1500\n";
    s += shot_step("back.png");
    s += "key F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "ZPH10_SIM_SETUP_LOG='" + setup_log + "'", 180),
              66);

    std::vector<TBitmap> shots(6);
    const char* names[6] = {"main.png", "override.png", "setup.png", "config.png", "jog.png",
                            "found_home.png"};
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(shots[i].load_from_file(shot(names[i]))) << names[i];
    const surface_t sf(shots[0]);
    // The status display shows another feed override after the keys.
    EXPECT_FALSE(same_area(shots[0], shots[1], sf.at(346, 0, 290, 90)));
    // The setup menu and the configuration menu draw their own bodies.
    EXPECT_FALSE(same_area(shots[1], shots[2], sf.at(0, 200, 640, 200)));
    EXPECT_FALSE(same_area(shots[2], shots[3], sf.at(0, 200, 640, 200)));
    // The jog table in the reading size: its eight columns span the screen,
    // the last one (+ travel) beyond x 540. The edit of X's slow jog (row 1,
    // y 255 to 270) leaves the rows below it as they were.
    TBitmap jog_changed;
    ASSERT_TRUE(jog_changed.load_from_file(shot("jog_changed.png")));
    const auto ink = [](const TBitmap& img, rect_t r) {
        const surface_t s(img);
        const rect_t b = s.at(2, 430, 1, 1);
        const TColor bg = img.canvas()->pixel(b.x, b.y);
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                n += img.canvas()->pixel(x, y) != bg;
        return n;
    };
    EXPECT_GT(ink(shots[4], sf.at(540, 271, 85, 47)), 100);
    EXPECT_GT(ink(shots[4], sf.at(40, 271, 60, 47)), 20);
    EXPECT_TRUE(same_area(shots[4], jog_changed, sf.at(40, 271, 60, 47)));
    EXPECT_FALSE(same_area(shots[4], jog_changed, sf.at(40, 255, 60, 15)));

    // P15 saved, logged with 999; X's slow jog logged with 111, in the file
    // and on the card.
    const std::string log = read(home / "msg_log.txt");
    EXPECT_NE(log.find("999 Parm #15 modified: "), std::string::npos) << log;
    EXPECT_NE(log.find("-> 2.0000"), std::string::npos);
    EXPECT_NE(log.find("111 X Slow Jog modified:    20 ->    25"), std::string::npos) << log;
    with_records([] {
        EXPECT_DOUBLE_EQ(machine_info->p[15], 2.0);
        EXPECT_DOUBLE_EQ(axis_info[0].slow_jog, 25.0);
    });
    const std::string records = read(setup_log);
    const size_t last = records.rfind("setup");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(records.find("/25/", last), std::string::npos) << records.substr(last);
    // Find home reported X in position at its minus home.
    const std::string out = read(root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
}

} // namespace

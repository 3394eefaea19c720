// Leadscrew compensation by hand on the simulated machine: machine
// configuration F5 opens the manual compensation editor on X, which has no
// table yet, so an empty one is made; a typed forward correction is saved
// with F10 and reaches the table file and the configuration.
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"
#include "zph10/setup/wcs_file.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

void quiet(int, const char*) {}

class LaserScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("laser"));
        // X travels 10 inches from its machine zero.
        with_records([] {
            load_wcs_file("");
            wcs_data.travel_limits[0][0] = 0.0;
            wcs_data.travel_limits[1][0] = 10.0;
            wcs_data.travel_limits_set[0] = 1;
            ASSERT_TRUE(save_wcs_file(""));
        });
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    }
    // Loads the home's configuration, runs f, and goes back.
    template <class F> void with_records(F f) {
        const fs::path old = fs::current_path();
        fs::current_path(home);
        setenv("ZPH10_ROOT", root.c_str(), 1);
        set_setup_report_sink(quiet);
        load_paths_file("");
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        f();
        fs::current_path(old);
    }
    void TearDown() override { remove_site(); }
};

TEST_F(LaserScenarioTest, ManualTableFromMachineConfiguration) {
    const std::string log_path = (home / "msg_log.txt").string();
    const auto shot_step = [&](const char* name) { return "shot " + shot(name) + "\n"; };
    const auto typed = [](const std::string& keys) {
        std::string t;
        for (char c : keys)
            t += std::string("key ") + c + "\nsleep 150\n";
        return t;
    };
    ASSERT_FALSE(fs::exists(home / "zph10x.tab"));
    std::string s = "wait_file " + log_path + " Stopped 60000\nsleep 2000\n";
    s += "key F1\nsleep 1500\nkey F3\nsleep 1000\n" + typed("806") + "key Enter\nsleep 1500\n";
    s += "key F2\nsleep 1500\n" + shot_step("machine.png");
    s += "key F5\nsleep 2000\n" + shot_step("manual_comp.png");
    // Row 3 of the forward column: 12.5 ten-thousandths.
    s += "key Down\nsleep 150\nkey Down\nsleep 150\nkey Down\nsleep 150\n";
    s += typed("12.5") + "key Enter\nsleep 600\n" + shot_step("manual_comp_typed.png");
    s += "key F10\nsleep 1500\nkey PgDn\nsleep 600\n" + shot_step("manual_comp_paged.png");
    s += "key Esc\nsleep 1000\nkey Esc\nsleep 1000\nkey Esc\nsleep 1000\nkey Esc\nsleep 1500\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 180), 66);

    TBitmap before, after;
    ASSERT_TRUE(before.load_from_file(shot("machine.png")));
    ASSERT_TRUE(after.load_from_file(shot("manual_comp.png")));
    const std::string table = read(home / "zph10x.tab");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.rfind("2 ", 0), 0u) << table;
    EXPECT_NE(table.find("\n 12.5000\n"), std::string::npos) << table;
    // X's compensation is switched on in the configuration file.
    with_records([] { EXPECT_EQ(axis_info[0].screw_comp, 1); });
    const std::string out = read(root / "out.txt");
    EXPECT_EQ(out.find("scenario:"), std::string::npos) << out;
}

} // namespace

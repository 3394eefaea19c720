// Homing with the homing program on the simulated machine, twice: the first
// homing takes the home log's reference, a second one after the X home switch
// moved reports that the home differs and, accepted, takes the new reference.
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_report.h"

#include <gtest/gtest.h>

#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The reference counts of homelog.txt, one per axis.
std::vector<long> log_references(const fs::path& p) {
    std::ifstream f(p);
    std::vector<long> refs;
    double tolerance = 0;
    long count = 0;
    while (f >> tolerance >> count)
        refs.push_back(count);
    return refs;
}

class HomeDiffersScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("home_differs"));
        configure_homing();
        // The homing program: X searches its minus switch and index mark,
        // the other axes take home where they stand.
        std::ofstream(home / "zph10m.hom") << "M91/X\nM26/X\nM26/Y\nM26/Z\nM26/B\n";
        ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }

    // Home type 1 (the homing program) and a home switch at X's minus end,
    // searched at 20 in/min, written with the configuration's own writer.
    void configure_homing() {
        const scenario::in_home here(root, home);
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_parameter_file(""), 0);
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        control_info.home_at_powerup = 1;
        axis_info[0].minus_home_input = 1;
        axis_info[0].slow_jog = 20.0;
        ASSERT_TRUE(save_config_file(""));
    }

    int run(const std::vector<std::string>& args, const std::string& script,
            const std::string& home_shift = "") {
        const std::string env =
            home_shift.empty() ? "" : "ZPH10_SIM_HOME_SHIFT='" + home_shift + "'";
        return scenario::run_control(root, args, script, env, 120, true);
    }

    // Start-up, cycle start runs the homing program, 'y' answers the home
    // log's question once it stands (`until`: a script line that waits for
    // it), F10 F9 leave.
    std::string homing_script(const std::string& until) {
        const std::string log_path = (home / "msg_log.txt").string();
        return "wait_file " + log_path + " Stopped 60000\nidle 5000\nkey alt+s\n" + until +
               "key y\nidle 3000\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    }
};

TEST_F(HomeDiffersScenarioTest, ASecondHomingAfterTheSwitchMovedReportsTheHomeDiffers) {
    const fs::path log = home / "homelog.txt";
    // First homing: the log starts from reference 0, more than the tolerance
    // (a quarter of 8000 counts) away from the index search's distance, so
    // the question comes and 'y' takes the distance as the reference.
    // The log is written with its defaults right before the question.
    EXPECT_EQ(run({}, homing_script("wait_file " + log.string() + " 25 60000\nsleep 2000\n")), 66);
    const std::vector<long> first = log_references(log);
    ASSERT_EQ(first.size(), 5u) << "homelog.txt after the first homing";
    EXPECT_GT(first[0], 2000);
    EXPECT_LT(first[0], 8000);
    EXPECT_EQ(first[1], 0);

    // Second homing with the X switch 3000 counts higher: the index search
    // ends a revolution later, the home differs and 'y' accepts it.
    EXPECT_EQ(run({}, homing_script("sleep 12000\n"), "0:3000"), 66);
    const std::vector<long> second = log_references(log);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_NEAR(second[0] - first[0], 5000, 2) << "the new reference of X";
    for (int a = 1; a < 5; ++a)
        EXPECT_EQ(second[a], first[a]) << "axis " << a;
}

} // namespace

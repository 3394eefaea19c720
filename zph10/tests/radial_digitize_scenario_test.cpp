// Radial digitizing on the simulated machine, end to end: the probe in the
// demo home's round cavity by MDI, digitize menu F2, the centre set with F1,
// the settings typed, cycle start; a data file of that name exists already
// and the operator gives a new one, which gets the contours and becomes the
// job; every level's contour closes on the cavity's wall, and F8 graphs it.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RadialScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("radial")); }
    void TearDown() override { remove_site(); }
    int run(const std::string& script) {
        return scenario::run_control(root, {}, script, "ZPH10_SIM_RATE=10", 600);
    }
    static std::string keys(const std::string& text) {
        return scenario::typed(text, 150);
    }
    // Started and homed, then MDI blocks run one by one.
    std::string start(const std::vector<std::string>& blocks) {
        std::string s = "idle 60000 1000\n";
        s += "key alt+s\nidle 12000\nkey F3\nidle 4000\n";
        for (const auto& b : blocks)
            s += keys(b) + "key Enter\nsleep 500\nkey alt+s\nidle 12000\n";
        return s + "key Esc\nidle 4000\n";
    }
};

// The contours of the data file: point lines, each contour ended by the
// line of half the replay feed.
std::vector<std::vector<std::array<double, 3>>> contours_of(const std::string& text) {
    std::vector<std::vector<std::array<double, 3>>> out(1);
    std::istringstream in(text);
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("G1 F", 0) == 0) body = true;
        if (!body) continue;
        if (line == "F1.5000") out.emplace_back();
        if (line.empty() || line[0] != 'X') continue;
        std::array<double, 3> p{};
        std::istringstream w(line);
        for (std::string t; w >> t;)
            p[t[0] == 'X' ? 0 : t[0] == 'Y' ? 1 : 2] = std::stod(t.substr(1));
        out.back().push_back(p);
    }
    out.pop_back();
    return out;
}

TEST_F(RadialScenarioTest, RoundCavityGivesClosedContoursAtEachLevel) {
    const fs::path taken = home / "ncfiles" / "ROUND.dig";
    const fs::path data = home / "ncfiles" / "ROUND2.dig";
    std::ofstream(taken) << "; an older scan\n";
    // The fast probing feed at 10 in/min, where the demo probe's signal
    // does not lag yet: the contour's points come from the slow touches.
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "14", "10"}, ""), 66);
    // Into the cavity (centre X 5.2 Y 0.8, its floor at machine Z -4.75):
    // over it, then down to machine Z -4.4 (G54 Z is -3).
    std::string s = start({"G90 G0 X5.2 Y0.8 Z-1", "G0 Z-1.4"});
    s += "key F9\nidle 3000\nkey F2\nidle 3000\nshot " + shot("radial_start.png") + "\n";
    s += "key F1\nidle 3000\n";
    // Containment radius, Z length (one level down), Z step, contour step;
    // past the pattern (zig-zag) and the feed to the name.
    for (const char* v : {"0.9", "-0.1", "0.1", "0.25"})
        s += keys(v) + "key Enter\nsleep 300\n";
    s += "key Down\nsleep 200\nkey Down\nsleep 200\n" + keys("ROUND") + "key Enter\nsleep 300\n";
    s += "shot " + shot("radial_setup.png") + "\n";
    // Cycle start; the name is taken: a new one.
    s += "key alt+s\nidle 5000\nshot " + shot("radial_exists.png") + "\nkey 6\nidle 3000\n" +
         keys("ROUND2") + "key Enter\nsleep 8000\nshot " + shot("radial_running.png") + "\n";
    s += "wait_file " + data.string() + " Elapsed 300000\nidle 4000\n";
    s += "shot " + shot("radial_done.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F8\nidle 12000\nshot " + shot("radial_graphed.png") + "\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run(s), 66) << read(root / "out.txt");
    for (const char* f : {"radial_start.png", "radial_setup.png", "radial_exists.png",
                          "radial_running.png", "radial_done.png", "radial_graphed.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    EXPECT_EQ(read(taken), "; an older scan\n") << "the other file is left alone";
    // The screen's caption stands centred at the top of its area, off the
    // picture.
    {
        TBitmap setup;
        ASSERT_TRUE(setup.load_from_file(shot("radial_setup.png")));
        EXPECT_GT(scenario::drawn(setup, 270, 198, 370, 216), 20);
    }
    const std::string text = read(data);
    // The job is the file the new name gave.
    EXPECT_NE(read(home / "zph10m.job").find("ROUND2.dig"), std::string::npos);
    const auto cs = contours_of(text);
    ASSERT_EQ(cs.size(), 2u) << text;
    for (size_t k = 0; k < cs.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_GE(cs[k].size(), 12u);
        EXPECT_EQ(cs[k].front(), cs[k].back()) << "closed";
        for (const auto& p : cs[k]) {
            // Part coordinates are the machine's X and Y, Z 3 above it.
            EXPECT_NEAR(std::hypot(p[0] - 5.2, p[1] - 0.8), 0.6 - 0.0625, 0.002);
            EXPECT_NEAR(p[2], -1.4 - 0.1 * double(k), 0.002);
        }
    }
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
}

} // namespace

// Grid digitizing on the simulated machine, end to end: the probe over the
// demo home's surface by MDI, main menu F9, the grid set-up screen filled in
// for 1.0 x 1.0 at 0.25, cycle start; the readout moves row by row, the data
// file holds the surface's heights (the ridge's wall climbed on the way), it
// becomes the current job, and F8 graphs it.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DigitizeScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("digitize")); }
    void TearDown() override { remove_site(); }
    int run(const std::string& script) { return scenario::run_control(root, {}, script, "", 400); }
    static std::string keys(const std::string& text) {
        return scenario::typed(text, 150);
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(DigitizeScenarioTest, GridOverTheDemoSurfaceIsDigitizedAndGraphed) {
    const fs::path data = home / "ncfiles" / "SURF.dig";
    std::string s = "idle 60000 1000\n";
    s += "key alt+s\nidle 12000\n";
    // Above the surface's corner cell: machine X 7.25 Y -0.25 Z -4 (G54 Z is
    // -3), in one block that clears the surface on its way down.
    s += "key F3\nidle 4000\n" + keys("G90 G0 X7.25 Y-0.25 Z-1") +
         "key Enter\nsleep 500\nkey alt+s\nidle 20000\nkey Esc\nidle 4000\n";
    s += "key F9\nidle 3000\nshot " + shot("digitize_menu.png") + "\n";
    s += "key F1\nidle 3000\nshot " + shot("grid_setup_start.png") + "\n";
    // X travel, X step, Y travel, Y step, Z depth; then down to the name.
    for (const char* v : {"1", "0.25", "1", "0.25", "1.5"})
        s += keys(v) + "key Enter\nsleep 300\n";
    s += "key Down\nsleep 200\nkey Down\nsleep 200\n" + keys("SURF") + "key Enter\nsleep 300\n";
    s += "shot " + shot("grid_setup.png") + "\n";
    s += "key alt+s\nsleep 6000\nshot " + shot("grid_running.png") + "\n";
    s += "wait_file " + data.string() + " Elapsed 240000\nidle 4000\n";
    s += "shot " + shot("grid_done.png") + "\n";
    s += "key Esc\nidle 3000\nkey Esc\nidle 3000\n";
    s += "key F8\nidle 12000\nshot " + shot("graphed.png") + "\nkey Esc\nidle 3000\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run(s), 66);
    for (const char* f : {"digitize_menu.png", "grid_setup.png", "grid_running.png", "grid_done.png",
                          "graphed.png"})
        EXPECT_TRUE(fs::exists(root / f)) << f;
    // The screen's caption stands centred at the top of its area, off the
    // picture; F10 saves the settings on the set-up screen and is gone while
    // the run goes.
    scenario::shot_cache shots;
    const TBitmap& setup = shots.load(shot("grid_setup.png"));
    const TBitmap& running = shots.load(shot("grid_running.png"));
    for (const TBitmap* img : {&setup, &running})
        EXPECT_GT(scenario::drawn(*img, 290, 198, 350, 216), 20);
    EXPECT_GT(scenario::drawn(setup, 580, 445, 636, 478), 20);
    EXPECT_EQ(scenario::drawn(running, 580, 445, 636, 478), 0);
    // The points: 5 rows of 5, zig zag, in part coordinates.
    const std::string text = slurp(data);
    std::vector<std::array<double, 3>> pts;
    std::istringstream in(text);
    std::array<double, 3> p{};
    bool body = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("G1 F", 0) == 0) body = true;
        if (!body || line.empty() || line[0] == ';' || line[0] == 'G' || line[0] == 'M') continue;
        std::istringstream w(line);
        for (std::string t; w >> t;)
            p[t[0] == 'X' ? 0 : t[0] == 'Y' ? 1 : 2] = std::stod(t.substr(1));
        pts.push_back(p);
    }
    ASSERT_EQ(pts.size(), 25u) << text;
    EXPECT_NEAR(pts[0][0], 7.25, 1e-4);
    EXPECT_NEAR(pts[0][1], -0.25, 1e-4);
    EXPECT_NEAR(pts[24][1], 0.75, 1e-4);
    // Floor (X 7.25, cell top -4.8) to the ridge (X 8.25, top -4.5): 0.3 up.
    EXPECT_NEAR(pts[4][0], 8.25, 1e-4);
    EXPECT_NEAR(pts[4][2] - pts[0][2], 0.3, 0.003);
    EXPECT_NE(text.find("; Current WCS(1) offsets \n; X:    0.0000 Y:    0.0000 Z:   -3.0000 "),
              std::string::npos);
    EXPECT_NE(text.find("; Elapsed Digitizing Time = "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "M25\n");
}

} // namespace

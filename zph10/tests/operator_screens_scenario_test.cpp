// Screens as the operator sees them, checked on their shots: the motor
// table looks the same after the cursor has passed over it; the tilt table
// menu of the demo home (its fourth axis a tilt table, which stays on) has
// its soft keys, and the demo's tool 1 turns; the PID screen fills its work
// area, gains under the title and the collection line between them and the
// live values, and its program lines stand beside the live values' axis
// rows; the collection line highlights its current field,
// keeps the soft keys, keeps the name typed while it asks for one and is
// left with the first Esc; the libraries' tenth rows are whole; part
// setup's "Part Pos" stands clear of the part's edge; the search's start
// prompt leaves the settings panel alone; Esc in the advanced load menu
// goes back to the browser; automatic tuning leaves no specks in the gains
// table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/tool_files.h"
#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

namespace fs = std::filesystem;

namespace {

using scenario::drawn;
using scenario::rect_t;
using scenario::surface_t;

class OperatorScreensScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("operator_screens")); }
    void TearDown() override { remove_site(); }

    std::string snap(const char* name) const { return "shot " + shot(name) + "\n"; }
    static std::string key(const char* name, int ms = 300) {
        return std::string("key ") + name + "\nsleep " + std::to_string(ms) + "\n";
    }
    static std::string to_configuration() {
        return key("F1", 1500) + key("F3", 1000) + scenario::typed("806", 150) + key("Enter", 1500);
    }
    static std::string shutdown() { return key("F10", 1500) + key("F9", 10000); }

    const TBitmap& load(const char* name) { return shots.load(shot(name)); }
    scenario::shot_cache shots;
};

// Pixels in the screen's text colour (yellow).
int yellow(const TBitmap& img, int x1, int y1, int x2, int y2) {
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const uint32_t rgb = ui_color_to_rgb(img.canvas()->pixel(x, y));
            n += (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) < 120;
        }
    return n;
}

bool same_area(const TBitmap& a, const TBitmap& b, int x1, int y1, int x2, int y2) {
    const rect_t r = surface_t(a).at(x1, y1, x2 - x1, y2 - y1);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
    return true;
}

// The first and last shot rows (surface units) with ink in a column band.
std::pair<int, int> inked_rows(const TBitmap& img, int x1, int x2, int y1, int y2) {
    int first = -1, last = -1;
    for (int y = y1; y < y2; ++y)
        if (drawn(img, x1, y, x2, y + 1) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    return {first, last};
}

// A soft key's caption (F1 is key 1), under its "Fn" label.
bool caption_shown(const TBitmap& img, int n) {
    return drawn(img, (n - 1) * 64 + 4, 452, n * 64 - 4, 476) > 20;
}

TEST_F(OperatorScreensScenarioTest, ConfigurationAndTuningScreens) {
    // The demo's fourth axis made a tilt table.
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "94", "256"}, ""), 66);
    std::string s = "sleep 9000\n" + to_configuration() + key("F2", 1500);
    s += key("F6", 1500) + snap("tilt_menu.png") + key("Esc", 1500);
    // The motor table; the cursor goes round two rows and back.
    s += key("F2", 1500) + snap("motor_before.png");
    for (const char* k : {"Right", "Right", "Down", "Down", "Left", "Left", "Up", "Up"})
        s += key(k);
    s += "sleep 600\n" + snap("motor_after.png") + key("Esc", 1000) + key("Esc", 1000);
    // The PID screen, its collection line: CYCLE START without a name asks
    // for one, and "xrun" is typed at once, while the request shows.
    s += key("F4", 2000) + snap("pid.png") + key("F1", 2000) + snap("gains.png") +
         key("Esc", 2000);
    s += key("F3", 1500) + snap("collect.png");
    s += key("alt+s", 300) + scenario::typed("xrun", 100) + snap("asking.png") + "sleep 2500\n" +
         key("Enter", 800) + snap("named.png");
    // The axis field edited (Enter) and left with one Esc: the line is left.
    s += key("Enter", 500) + key("Esc", 1000) + snap("left.png");
    // F2 of the PID screen answers again: the program editor.
    s += key("F2", 1000) + snap("program.png") + key("Esc", 1000);
    // Left with F10 after a move to the second line, then the collection
    // line: no program line stays highlighted.
    s += key("F2", 1000) + key("Down", 500) + key("F10", 1000) + snap("program_saved.png");
    s += key("F3", 1500) + snap("collect_again.png") + key("Esc", 1000);
    s += key("Esc", 1500) + key("Esc", 1000) + key("Esc", 1000) + shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 150), 66);

    // The tilt sides of the demo are a triangle: the fourth axis keeps its
    // letter.
    {
        const scenario::in_home here(root, home);
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_parameter_file(""), 0);
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        load_tool_libraries("");
    }
    EXPECT_EQ(axis_info[3].label, 'B');
    // Tool 1, in the spindle, turns: a Tool Change to it posts S and M3.
    EXPECT_EQ(tool_library->tools[1].spindle, 3);
    EXPECT_EQ(tool_library->tools[1].speed, 3000);

    const TBitmap& tilt = load("tilt_menu.png");
    EXPECT_TRUE(caption_shown(tilt, 1));
    EXPECT_TRUE(caption_shown(tilt, 2));

    // The table (titles and five rows) is the same after the cursor passed.
    EXPECT_TRUE(same_area(load("motor_before.png"), load("motor_after.png"), 0, 215, 350, 300));

    // The PID screen fills its work area: the gains table's five axis rows
    // under the title, the collection line at 220 below them, the live
    // values under it and above the soft keys.
    const TBitmap& pid = load("pid.png");
    const auto gain_rows = inked_rows(pid, 24, 38, 35, 216);
    ASSERT_GE(gain_rows.first, 35);
    EXPECT_LT(gain_rows.second, 130);
    const auto collection = inked_rows(pid, 10, 60, 125, 310);
    EXPECT_GE(collection.first, 218);
    EXPECT_LE(collection.second, 236);
    // The gains editor's ten rows end above its date line at 215.
    const TBitmap& gains = load("gains.png");
    const auto editor_rows = inked_rows(gains, 24, 38, 35, 214);
    EXPECT_GE(editor_rows.second, 170);
    EXPECT_LT(editor_rows.second, 200);
    EXPECT_GT(drawn(gains, 10, 214, 300, 230), 100);

    // The program's line numbers 1-5 stand on the rows of the live values'
    // axis letters X..N.
    const auto letters = inked_rows(pid, 10, 26, 329, 432);
    const auto numbers = inked_rows(pid, 410, 426, 329, 432);
    ASSERT_GE(letters.first, 0);
    ASSERT_GE(numbers.first, 0);
    EXPECT_LE(std::abs(letters.first - numbers.first), 2);
    EXPECT_LE(std::abs(letters.second - numbers.second), 2);

    // The collection line: the axis field highlighted, the soft keys kept.
    const TBitmap& collect = load("collect.png");
    EXPECT_GT(yellow(collect, 40, 218, 75, 234), 250);
    EXPECT_TRUE(caption_shown(collect, 1));
    EXPECT_TRUE(caption_shown(collect, 3));
    // The name typed during the request is the file name; the cycle-start
    // prompt stands under the collection line, not in the gains table's
    // blank row between its titles and its X row.
    // The request for a name stands on the prompt's line while the name is
    // typed, the density and type fields stay in sight.
    const TBitmap& asking = load("asking.png");
    EXPECT_TRUE(same_area(collect, asking, 200, 214, 465, 238));
    EXPECT_GT(drawn(asking, 100, 248, 400, 266), 50);
    const TBitmap& named = load("named.png");
    EXPECT_GT(drawn(named, 500, 218, 600, 234), 30);
    EXPECT_EQ(drawn(named, 90, 30, 420, 43), 0);
    EXPECT_GT(drawn(named, 100, 248, 400, 266), 50);
    // One Esc left the line: no field is highlighted.
    EXPECT_LT(yellow(load("left.png"), 40, 218, 75, 234), 150);
    EXPECT_GT(yellow(load("program.png"), 444, 330, 530, 343), 300);
    // After F10 and after F3 the program's titles and lines look as before
    // the editor.
    for (const char* name : {"program_saved.png", "collect_again.png"})
        EXPECT_TRUE(same_area(pid, load(name), 406, 312, 640, 432)) << name;
}

// Automatic tuning from the middle of the travel: while it collects, the
// gains table stays as it was (the capture's settings stand in the
// collection line).
TEST_F(OperatorScreensScenarioTest, TuningLeavesTheGainsTableAlone) {
    std::string s = "sleep 9000\n" + key("alt+s", 6000) + key("F3", 1500) +
                    scenario::typed("G90 G0 X5 Y4 Z-2", 80) + key("Enter") + key("alt+s", 12000) +
                    key("Esc", 1500);
    s += to_configuration() + key("F4", 2000) + snap("pid.png");
    s += key("F5", 1500) + key("alt+s", 4000) + snap("tuning.png") + "sleep 600000\n";
    ASSERT_TRUE(scenario::run_control_terminated(root, {}, s, root / "tuning.png"));
    const TBitmap& pid = load("pid.png");
    const TBitmap& tuning = load("tuning.png");
    // The gains table's titles, its blank row and its five axis rows.
    EXPECT_TRUE(same_area(pid, tuning, 0, 15, 640, 130));
}

TEST_F(OperatorScreensScenarioTest, HomedScreens) {
    std::string s = "sleep 9000\n" + key("alt+s", 6000);
    s += key("F1", 1500) + key("F1", 2000) + snap("part_setup.png") + key("Esc", 1500);
    s += key("F2", 1500) + key("F1", 1500) + snap("offsets.png") + key("Esc", 1000);
    s += key("F2", 1500) + snap("tools.png") + key("Esc", 1000) + key("Esc", 1000) +
         key("Esc", 1500);
    // Search and Run: the line, Enter, and the start prompt.
    s += key("F4", 1500) + key("F2", 1000) + snap("search.png") + key("7", 500) +
         key("Enter", 1000) + snap("search_prompt.png");
    s += key("Esc", 1000) + key("Esc", 1000) + key("Esc", 1500);
    // The load browser, the advanced load menu and Esc there.
    s += key("F2", 2000) + snap("load.png") + key("F9", 2000) + key("Esc", 2000) +
         snap("advanced_left.png") + key("Esc", 1500) + shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 150), 66);

    // X from the right: the part's edge runs down at about x 94 past "Part
    // Pos", which stands right of it.
    const TBitmap& part = load("part_setup.png");
    EXPECT_EQ(yellow(part, 88, 338, 97, 370), 0);
    EXPECT_GT(yellow(part, 97, 338, 130, 370), 20);

    // The tenth row of each library is drawn as whole as the ninth (the
    // same texts: 0.0000 heights, coolant Off).
    EXPECT_EQ(drawn(load("offsets.png"), 262, 361, 310, 376),
              drawn(load("offsets.png"), 262, 376, 310, 391));
    EXPECT_EQ(drawn(load("tools.png"), 262, 361, 295, 376),
              drawn(load("tools.png"), 262, 376, 295, 391));

    // The start prompt stands under the examples; the settings panel
    // beside it stays as it was.
    const TBitmap& prompt = load("search_prompt.png");
    EXPECT_TRUE(same_area(load("search.png"), prompt, 328, 200, 640, 320));
    EXPECT_GT(yellow(prompt, 20, 295, 320, 315), 200);

    // Esc in the advanced load menu: the browser again.
    EXPECT_TRUE(same_area(load("load.png"), load("advanced_left.png"), 0, 0, 640, 430));
}

} // namespace

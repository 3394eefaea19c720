// Screens an operator reads on the simulated machine, end to end: set and
// find home show the axis under its label and F1 changes it; the leadscrew
// editor gives the message list back; the PID screen,
// its collection, the drag test (from the PID screen and the utility menu)
// and the data plot with its pages own the whole work area and give the
// readout and the message list back when they end; the PID tables stay on
// the screen and apart; part setup's zero leaves the machine stopped, its
// picture carries its texts and stays whole after F10 Set, its heads read
// "Part" over "Position", Power Feed's captions have the keys' own size;
// the digitize menu shows its pictures and
// captions F7, the load browser's F8 draws no graph of "[..]", and no
// chooser keys stay under the message that the logs were exported; the
// bore cycle shows its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zph10/tests/scenario_harness.h"

namespace fs = std::filesystem;

namespace {

using scenario::drawn;
using scenario::rect_t;
using scenario::surface_t;

class ScreensScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("screens")); }
    void TearDown() override { remove_site(); }

    std::string shot_step(const char* name) const { return "shot " + shot(name) + "\n"; }

    // The keys of the setup menu's access code, up to the configuration menu.
    static std::string to_configuration() {
        return "key F1\nidle 1500\nkey F3\nidle 1000\n" + scenario::typed("806", 150) +
               "key Enter\nidle 1500\n";
    }
    static std::string shutdown() { return "key F10\nidle 1500\nkey F9\nsleep 10000\n"; }

    const TBitmap& load(const char* name) { return shots.load(shot(name)); }
    scenario::shot_cache shots;
};

// Pixels of a surface rectangle whose colour passes a test of its red,
// green and blue.
template <class F> int tinted(const TBitmap& img, int x1, int y1, int x2, int y2, F is) {
    const rect_t r = surface_t(img).at(x1, y1, x2 - x1, y2 - y1);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const uint32_t rgb = ui_color_to_rgb(img.canvas()->pixel(x, y));
            n += is(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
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

// The height in the shot's pixels of the tallest line of a soft key's
// caption (key 0 to 9, 64 units wide, the caption under the key's name).
int caption_height(const TBitmap& img, int key) {
    const rect_t r = surface_t(img).at(64 * key + 4, 447, 56, 32);
    const TColor bg = scenario::screen_background(img);
    int tallest = 0, run = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        bool inked = false;
        for (int x = r.x; x < r.x + r.w && !inked; ++x)
            inked = img.canvas()->pixel(x, y) != bg;
        run = inked ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return tallest;
}

// The colour of the message list's selected row, taken from a screen that
// shows the list (the main screen).
TColor list_colour_of(const TBitmap& img) {
    const rect_t sel = surface_t(img).at(360, 148, 1, 1);
    return img.canvas()->pixel(sel.x, sel.y);
}

bool list_shown(const TBitmap& img, TColor list_colour) {
    return scenario::count_colour(img, list_colour, 346, 96, 620, 160) > 100;
}

TEST_F(ScreensScenarioTest, SetAndFindHomeShowTheAxisUnderItsLabel) {
    std::string s = "idle 18000 1000\n" + shot_step("main.png") + to_configuration() +
                    "key F2\nidle 1500\n";
    s += "key F4\nidle 1500\n" + shot_step("set_home_x.png");
    s += "key F1\nidle 1000\n" + shot_step("set_home_y.png");
    s += "key Esc\nidle 1000\nkey F3\nidle 1500\n" + shot_step("find_home_x.png");
    s += "key F1\nidle 1000\n" + shot_step("find_home_y.png");
    // The leadscrew editor (F5) gives the message list back when it ends.
    s += "key Esc\nidle 1000\nkey F5\nidle 1500\nkey Esc\nidle 1500\n" +
         shot_step("after_leadscrew.png");
    s += "key Esc\nidle 1000\nkey Esc\nidle 1000\nkey Esc\nidle 1500\n";
    s += shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 120), 66);

    // Set home's "Axis" label stands at about y 338 in the middle of the
    // table's column, find home's at about y 292; the letter is the line
    // under it. F1 puts the next axis there.
    const TBitmap& set_x = load("set_home_x.png");
    const TBitmap& set_y = load("set_home_y.png");
    EXPECT_GT(drawn(set_x, 380, 347, 430, 364), 10);
    EXPECT_FALSE(same_area(set_x, set_y, 380, 347, 430, 364));
    const TBitmap& find_x = load("find_home_x.png");
    const TBitmap& find_y = load("find_home_y.png");
    EXPECT_GT(drawn(find_x, 380, 301, 430, 318), 10);
    EXPECT_FALSE(same_area(find_x, find_y, 380, 301, 430, 318));
    // Nothing of the table is drawn over the soft keys or just above them.
    EXPECT_EQ(drawn(set_x, 100, 400, 640, 434), 0);
    EXPECT_EQ(drawn(find_x, 100, 400, 640, 434), 0);

    const TColor list_colour = list_colour_of(load("main.png"));
    ASSERT_NE(list_colour, scenario::screen_background(load("main.png")));
    EXPECT_TRUE(list_shown(load("after_leadscrew.png"), list_colour));
}

TEST_F(ScreensScenarioTest, TuningScreensOwnTheWorkAreaAndGiveItBack) {
    std::string s = "idle 18000 1000\n" + shot_step("main_before.png") + to_configuration();
    s += "key F4\nidle 2000\n" + shot_step("pid.png");
    // The PID test program: out and back along X.
    s += "key F2\nidle 1000\n" + scenario::typed("G91 G1 X0.3 F20", 60) + "key Enter\nsleep 500\n";
    s += scenario::typed("G1 X-0.3", 60) + "key Enter\nsleep 500\nkey F10\nidle 1000\n";
    // Collect: Enter on the density keeps it and moves on, Enter on the type
    // likewise; the file name T1, then CYCLE START collects and opens the plot.
    s += "key F3\nidle 1000\nkey Down\nsleep 400\n";
    s += "key Enter\nsleep 500\nkey Enter\nsleep 500\nkey Enter\nsleep 500\nkey Enter\nsleep 500\n";
    s += scenario::typed("T1", 60) + "key Enter\nsleep 500\nkey alt+s\nidle 6000\n";
    s += shot_step("plot.png");
    s += "key F2\nidle 1500\n" + shot_step("plot_sets.png") + "key Esc\nidle 1500\n";
    s += "key F4\nidle 1500\n" + shot_step("plot_info.png") + "key Esc\nidle 1500\n";
    s += "key Esc\nidle 1500\n" + shot_step("pid_after_plot.png");
    s += "key F6\nidle 1500\n" + shot_step("drag.png") + "key Esc\nidle 1500\n";
    s += "key Esc\nidle 1500\n" + shot_step("config_after.png");
    s += "key Esc\nidle 1000\nkey Esc\nidle 1500\n" + shot_step("main_after.png");
    // The drag test from the utility menu's user maintenance.
    s += "key F7\nidle 1500\nkey F6\nidle 1500\nkey F1\nidle 1500\n" +
         shot_step("drag_utility.png");
    s += "key Esc\nidle 1500\n" + shot_step("maintenance_after.png");
    s += "key Esc\nidle 1000\nkey Esc\nidle 1500\n" + shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 180), 66);

    // Enter kept the collection's density and type: the file was named and
    // the data collected into it.
    EXPECT_TRUE(fs::exists(home / "T1.pid"));

    const TBitmap& main_before = load("main_before.png");
    const TColor list_colour = list_colour_of(main_before);
    ASSERT_NE(list_colour, scenario::screen_background(main_before));
    const auto shown = [&](const TBitmap& img) { return list_shown(img, list_colour); };
    EXPECT_TRUE(shown(main_before));

    // Under the tuning screens neither the readout nor the message list.
    for (const char* name :
         {"pid.png", "plot.png", "plot_sets.png", "plot_info.png", "pid_after_plot.png",
          "drag.png", "drag_utility.png"}) {
        const TBitmap& img = load(name);
        EXPECT_FALSE(shown(img)) << name;
    }
    const TBitmap& pid = load("pid.png");
    // The readout's big axis letters and dashes are gone: under the gains
    // rows, down to the body, nothing is drawn where it stood.
    EXPECT_EQ(drawn(pid, 0, 125, 336, 196), 0);
    EXPECT_EQ(drawn(load("drag_utility.png"), 0, 22, 200, 150), 0);
    // The gains table's last title ends inside the screen; the live values'
    // axis letters start inside it; "Abs Pos" and "Line" keep apart.
    EXPECT_EQ(drawn(pid, 632, 15, 640, 130), 0);
    EXPECT_EQ(drawn(pid, 0, 325, 3, 395), 0);
    EXPECT_GT(drawn(pid, 3, 325, 30, 395), 20);
    EXPECT_EQ(drawn(pid, 403, 314, 408, 330), 0);

    // Back on the configuration, main and maintenance screens the list and
    // the readout show; no stray title glyph stays between them.
    for (const char* name : {"config_after.png", "main_after.png", "maintenance_after.png"}) {
        const TBitmap& img = load(name);
        EXPECT_TRUE(shown(img)) << name;
        EXPECT_EQ(drawn(img, 337, 0, 346, 20), 0) << name;
    }
    EXPECT_TRUE(same_area(main_before, load("main_after.png"), 0, 0, 336, 196));

    // Every legend name of the plot (nine sets, 35 units apart) stands out
    // from the dark background.
    const TBitmap& plot = load("plot.png");
    const auto brightness = [](int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; };
    const uint32_t bg = ui_color_to_rgb(scenario::screen_background(plot));
    const int bg_brightness = brightness(int(bg >> 16 & 0xFF), int(bg >> 8 & 0xFF), int(bg & 0xFF));
    for (int k = 0; k < 9; ++k)
        EXPECT_GT(tinted(plot, 0, 40 + 35 * k, 68, 56 + 35 * k,
                         [&](int r, int g, int b) {
                             return std::abs(brightness(r, g, b) - bg_brightness) >= 96;
                         }),
                  25)
            << "legend name " << k;
    // The info page shows the header's texts without the file's quotes:
    // each line from the tenth on (Kg, Kp, ... in quotes in the file) ends
    // in a letter or digit, whose ink reaches the lower half of the line.
    const TBitmap& info = load("plot_info.png");
    std::vector<std::pair<int, int>> lines;
    for (int y = 0; y < 430; ++y) {
        if (drawn(info, 90, y, 600, y + 1) == 0) continue;
        if (lines.empty() || lines.back().second < y - 1)
            lines.push_back({y, y});
        else
            lines.back().second = y;
    }
    ASSERT_GE(lines.size(), 22u);
    for (size_t i = 9; i < 22; ++i) {
        const int top = lines[i].first, bottom = lines[i].second + 1;
        int right = 600;
        while (right > 90 && drawn(info, right - 1, top, right, bottom) == 0)
            --right;
        EXPECT_GT(drawn(info, right - 3, (top + bottom) / 2 + 1, right, bottom), 0)
            << "line " << i << " ends in a quote";
    }
}

TEST_F(ScreensScenarioTest, HomedScreensShowTheirPicturesStateAndKeys) {
    // Home where the machine stands, then part setup's F10 sets the X zero.
    std::string s = "idle 18000 1000\nkey alt+s\nidle 6000\n";
    s += "key F1\nidle 1500\nkey F1\nidle 2000\n" + shot_step("part_setup.png");
    s += "key F10\nidle 2500\n" + shot_step("part_zero_set.png");
    // The setup menu's F4: Power Feed.
    s += "key Esc\nidle 1500\nkey F4\nidle 2000\n" + shot_step("power_feed.png");
    s += "key Esc\nidle 1500\nkey Esc\nidle 1500\n" + shot_step("main_after_zero.png");
    s += "key F9\nsleep 1500\n" + shot_step("digitize_menu.png") + "key Esc\nidle 1500\n";
    // The load browser opens on "[..]": F8 has no graph to show there.
    s += "key F2\nidle 2000\n" + shot_step("load.png") + "key F8\nidle 2000\n";
    s += shot_step("load_f8.png") + "key Esc\nidle 1500\n";
    // The message logs exported into bmps (the fifth line of the chooser):
    // the chooser's keys are gone under the message that says so.
    s += "key F7\nidle 1500\nkey F9\nsleep 1500\nkey F3\nidle 1500\n";
    s += "key Down\nsleep 300\nkey Down\nsleep 300\nkey Down\nsleep 300\nkey F10\nidle 2500\n";
    s += shot_step("exported.png") + "key Enter\nidle 1500\n";
    s += "key Esc\nidle 1000\nkey Esc\nidle 1000\nkey Esc\nidle 1000\n";
    // Part setup's F5 and F1 there: the bore cycle with its picture.
    s += "key F1\nidle 1500\nkey F1\nidle 2000\nkey F5\nidle 2000\nkey F1\nidle 2000\n";
    s += shot_step("bore.png");
    s += "key Esc\nidle 1500\nkey Esc\nidle 1500\nkey Esc\nidle 1500\nkey Esc\nidle 1500\n";
    s += shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 120), 66);

    // The operator state line under the message list stays the stopped
    // machine's prompt, not the running job's cancel prompt.
    const TBitmap& before = load("part_setup.png");
    EXPECT_TRUE(same_area(before, load("part_zero_set.png"), 346, 160, 636, 196));
    EXPECT_TRUE(same_area(before, load("main_after_zero.png"), 346, 160, 636, 196));
    // Part setup's picture of X from the right, with its texts: light ink
    // lines and the screen's text colour (yellow) in the picture's box.
    EXPECT_GT(drawn(before, 12, 209, 188, 385), 300);
    EXPECT_GT(tinted(before, 12, 209, 188, 385, [](int r, int g, int b) {
                  return r > 200 && g > 200 && b < 120;
              }),
              40);
    EXPECT_GT(tinted(before, 12, 209, 188, 385, [](int r, int g, int b) {
                  return r < 180 && g > 200 && b > 200;
              }),
              100);
    // F10 Set leaves the picture and the work-system line under it whole.
    EXPECT_TRUE(same_area(before, load("part_zero_set.png"), 0, 200, 205, 410));
    // The position's head reads "Part" over "Position" (not the setup
    // menu's two-line caption "Part Setup" on one line): the narrower.
    EXPECT_LT(scenario::text_span(before, 262, 285, 405, 301),
              scenario::text_span(before, 262, 303, 405, 319));
    // Power Feed's captions in the soft keys' own size: the glyphs of
    // "Absolute" and "Incremental" (F1, F2) stand about as tall as those of
    // "Free" (F3).
    const TBitmap& feed = load("power_feed.png");
    const int free_height = caption_height(feed, 2);
    EXPECT_GT(free_height, 5);
    EXPECT_GE(caption_height(feed, 0), free_height - 2);
    EXPECT_GE(caption_height(feed, 1), free_height - 3);
    // The digitize menu's four pictures fill their boxes.
    for (const auto& box : {std::array<int, 2>{12, 193}, std::array<int, 2>{207, 323},
                            std::array<int, 2>{337, 518}, std::array<int, 2>{532, 628}})
        EXPECT_GT(drawn(load("digitize_menu.png"), box[0], 219, box[1], 350), 200) << box[0];
    // F7 of the digitize menu (feedrate detection) has a caption: the
    // seventh of the ten soft keys, 64 units wide, under its "F7" label.
    const TBitmap& digitize = load("digitize_menu.png");
    EXPECT_GT(drawn(digitize, 6 * 64 + 4, 452, 7 * 64 - 4, 476), 20);
    EXPECT_TRUE(same_area(load("load.png"), load("load_f8.png"), 0, 0, 640, 434));
    EXPECT_TRUE(fs::exists(home / "bmps" / "msg_log.txt"));
    EXPECT_EQ(drawn(load("exported.png"), 0, 436, 640, 479), 0);
    // The bore cycle's picture: its ink lines in the picture's box.
    EXPECT_GT(tinted(load("bore.png"), 12, 209, 168, 350,
                     [](int r, int g, int b) { return r == 20 && g == 20 && b == 90; }),
              200);
}

TEST_F(ScreensScenarioTest, ReadoutSymbolsAndTiltTablePictures) {
    // The fourth axis is a tilt table (P94 bit value 256).
    ASSERT_EQ(scenario::run_control(root, {"--setparm", "94", "256"}, ""), 66);
    std::string s = "idle 18000 1000\n" + to_configuration() + "key F2\nidle 1500\n";
    // The tilt table menu, its parameters, the centre finder at points 1 and 2.
    s += "key F6\nidle 1500\n" + shot_step("tilt_menu.png");
    s += "key F1\nidle 1500\n" + shot_step("tilt_sides.png") + "key Esc\nidle 1500\n";
    s += "key F2\nidle 1500\n" + shot_step("tilt_point1.png");
    s += "key F2\nidle 1000\n" + shot_step("tilt_point2.png");
    s += "key Esc\nidle 1500\nkey Esc\nidle 1500\n";
    // The motor table gives the fourth axis the letter of a hand-driven
    // axis, M; the readout shows its symbol. Then '@' (shift+2), an axis
    // without a drive of its own.
    const auto relabel = [](const char* key) {
        return std::string("key F2\nidle 1500\nkey Down\nsleep 200\nkey Down\nsleep 200\n") +
               "key Down\nsleep 200\nkey " + key + "\nsleep 300\nkey Enter\nsleep 500\n" +
               "key F10\nidle 3000\n";
    };
    s += relabel("shift+M") + shot_step("readout_m.png");
    s += relabel("shift+2") + shot_step("readout_at.png");
    s += "key Esc\nidle 1000\nkey Esc\nidle 1000\nkey Esc\nidle 1500\n";
    s += shutdown();
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 150), 66);

    // The pictures on their paper (white) fill the screens' picture boxes;
    // each point of the centre finder has its own.
    const auto paper = [](const TBitmap& img) {
        return tinted(img, 0, 150, 640, 430,
                      [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; });
    };
    EXPECT_GT(paper(load("tilt_menu.png")), 30000);
    EXPECT_GT(paper(load("tilt_sides.png")), 30000);
    EXPECT_GT(paper(load("tilt_point1.png")), 25000);
    EXPECT_FALSE(same_area(load("tilt_point1.png"), load("tilt_point2.png"), 320, 150, 640, 360));
    // The readout's fourth row (y 112 to 142) shows a symbol in the light
    // ink of pictures over the screen, with the screen's background through
    // its paper; the two letters have symbols of their own.
    const auto symbol = [](const TBitmap& img) {
        return tinted(img, 0, 112, 40, 142,
                      [](int r, int g, int b) { return r == 120 && g == 235 && b == 235; });
    };
    EXPECT_GT(symbol(load("readout_m.png")), 40);
    EXPECT_GT(symbol(load("readout_at.png")), 40);
    EXPECT_EQ(tinted(load("readout_m.png"), 0, 112, 40, 142,
                     [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; }),
              0);
    EXPECT_FALSE(same_area(load("readout_m.png"), load("readout_at.png"), 0, 112, 40, 142));
}

} // namespace

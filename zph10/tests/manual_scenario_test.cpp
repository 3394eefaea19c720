// Manual operation on the simulated machine, end to end: the home prompt of
// a machine that is not homed, homing with cycle start, the full main menu
// with the readout, keyboard jogging of X (held and incremental), a second
// jog key pressed while the first is held, and a fresh demo home's soft
// limit stopping a held jog with the limit message.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ManualScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override { ASSERT_TRUE(make_site("manual")); }
    void TearDown() override { remove_site(); }

    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script);
    }
};

using scenario::rect_t;
using scenario::surface_t;

int count_colour(const TBitmap& img, rect_t r, TColor colour) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h && y < img.height(); ++y)
        for (int x = r.x; x < r.x + r.w && x < img.width(); ++x)
            if (img.canvas()->pixel(x, y) == colour) ++n;
    return n;
}

bool same_area(const TBitmap& a, const TBitmap& b, rect_t r) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
    return true;
}

TEST_F(ManualScenarioTest, HomeThenJogX) {
    ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    const std::string log_path = (home / "msg_log.txt").string();
    const std::string script = "wait_file " + log_path + " Stopped 60000\nidle 5000\n" + "shot " +
                               shot("not_homed.png") + "\n" +
                               // Cycle start homes the machine where it stands.
                               "key alt+s\nidle 4000\nshot " + shot("homed.png") + "\n" +
                               // Keyboard jog mode: Right held, then let go.
                               "key alt+j\nsleep 1000\npress Right\nsleep 700\nrelease Right\n" +
                               "sleep 2000\nshot " + shot("jogged.png") + "\nsleep 1000\nshot " +
                               shot("at_rest.png") + "\n" +
                               // Ctrl+Right: one increment.
                               "key ctrl+Right\nidle 2500\nshot " + shot("increment.png") + "\n" +
                               // Left held, then Down as well: Y jogs.
                               "press Left\nsleep 400\npress Down\nsleep 1200\nshot " +
                               shot("rollover.png") + "\nrelease Down\nrelease Left\nsleep 1500\n" +
                               // Left held until the soft limit stops X.
                               "press Left\nsleep 3000\nshot " + shot("limit1.png") +
                               "\nsleep 1000\nshot " + shot("limit2.png") +
                               "\nrelease Left\nsleep 1000\n" +
                               "key Esc\nidle 1000\nkey F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, script), 66);

    TBitmap not_homed, homed, jogged, at_rest, increment, rollover, limit1, limit2;
    for (auto [bmp, name] : std::vector<std::pair<TBitmap*, const char*>>{
             {&not_homed, "not_homed.png"},
             {&homed, "homed.png"},
             {&jogged, "jogged.png"},
             {&at_rest, "at_rest.png"},
             {&increment, "increment.png"},
             {&rollover, "rollover.png"},
             {&limit1, "limit1.png"},
             {&limit2, "limit2.png"}})
        ASSERT_TRUE(bmp->load_from_file(shot(name))) << name;
    const surface_t s(homed);

    // The home prompt: dark text on a light background in the body.
    const rect_t prompt = s.at(180, 197, 300, 60);
    EXPECT_GT(count_colour(not_homed, prompt, CL_WHITE), 200);
    EXPECT_GT(count_colour(not_homed, prompt, CL_BLACK), 50);
    EXPECT_EQ(count_colour(homed, prompt, CL_WHITE), 0); // gone once homed
    // The state line offers to run the job only once the machine is homed.
    const rect_t state_line = s.at(350, 168, 280, 22);
    EXPECT_FALSE(same_area(not_homed, homed, state_line));

    // Homed: all ten soft keys carry a panel.
    const int key_h = static_cast<int>(s.h / 10.6);
    for (int i = 0; i < 10; ++i) {
        const rect_t r{s.left + i * s.w / 10 + 4, s.top + s.h - key_h + 4, s.w / 10 - 8, key_h - 8};
        const TColor first = homed.canvas()->pixel(r.x, r.y + r.h / 2);
        EXPECT_LT(count_colour(homed, r, first), r.w * r.h) << "F" << i + 1;
    }

    // The readout: the X row changes while jogging and then holds still;
    // the Y row does not change; an increment changes X again.
    const rect_t x_row = s.at(40, 20, 296, 40);
    const rect_t y_row = s.at(40, 60, 296, 40);
    EXPECT_FALSE(same_area(not_homed, homed, x_row)); // dashes became numbers
    EXPECT_FALSE(same_area(homed, jogged, x_row));
    EXPECT_TRUE(same_area(homed, jogged, y_row));
    EXPECT_TRUE(same_area(jogged, at_rest, x_row));
    EXPECT_FALSE(same_area(at_rest, increment, x_row));
    // The second held key jogs its own axis.
    EXPECT_FALSE(same_area(increment, rollover, y_row));
    // The soft limit holds X with the key still held, and says so.
    EXPECT_TRUE(same_area(limit1, limit2, x_row));
    EXPECT_FALSE(same_area(rollover, limit1, x_row));
    const std::string log = read(home / "msg_log.txt");
    EXPECT_NE(log.find("X soft limit reached"), std::string::npos) << log;
}

} // namespace

// A tilt table on the simulated machine, end to end: the demo mill's B axis
// driven through arms of 10, 8 and 6 (limits -36.87 to 143.13 degrees). MDI
// moves past the limits, from either side, are refused with "B soft limit
// reached" and leave the table where it stood; moves inside go; a held jog
// stops at the limit; a job that asks for 150 degrees stops there with the
// message, and its graph preview says so too.
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"

#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "zph10/tests/quiet_setup_ports.h"
#include "zph10/tests/scenario_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using scenario::rect_t;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool same_area(const TBitmap& a, const TBitmap& b, rect_t r) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
    return true;
}

class TiltScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("tilt"));
        ASSERT_NO_FATAL_FAILURE(write_arms());
        ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
        ASSERT_EQ(run({"--setparm", "94", "256"}, ""), 66);
    }
    void TearDown() override { remove_site(); }

    // The arms of axis 3 (B), written with the configuration's own writer.
    void write_arms() {
        const scenario::in_home here(root, home);
        install_setup_ports(quiet_setup_ports());
        load_paths_file("");
        ASSERT_EQ(load_parameter_file(""), 0);
        ASSERT_EQ(load_config_file(""), CFG_LOADED);
        ASSERT_EQ(axis_info[3].label, 'B');
        axis_info[3].tilt_a = 10.0;
        axis_info[3].tilt_b = 8.0;
        axis_info[3].tilt_c = 6.0;
        // Quick enough to jog to the limit in a few seconds.
        axis_info[3].fast_jog = 2000.0;
        axis_info[3].max_rate = 2000.0;
        ASSERT_TRUE(save_config_file(""));
    }

    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script, "", 240, true);
    }
    // An MDI block and cycle start; the shot after the move (or after the
    // refusal's message, whose display drops keys).
    std::string mdi(const std::string& block, const std::string& name) {
        return scenario::typed(block) + "key Enter\nsleep 300\nkey alt+s\nidle 7000\nshot " +
               shot(name) + "\n";
    }
};

TEST_F(TiltScenarioTest, MovesPastTheTablesLimitsAreRefusedInMdiJobAndPreview) {
    std::ofstream(home / "ncfiles" / "test.cnc") << "G20 G90\nG0 B40\nG0 B150\nG0 B0\nM30\n";
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\nkey alt+s\nidle 4000\n";
    // MDI: to 10, past both limits (refused), then to 140 inside.
    s += "key F3\nidle 1500\n";
    s += mdi("G90 G0 B10", "b10.png");
    s += mdi("G0 B150", "b150.png");
    s += mdi("G0 B-50", "b-50.png");
    s += mdi("G0 B140", "b140.png");
    s += "key Esc\nidle 1500\n";
    // A held jog up stops at the upper limit with the message.
    s += "key alt+j\nsleep 1000\npress Home\nsleep 6000\nshot " + shot("jog.png") +
         "\nrelease Home\nsleep 1000\nkey Esc\nidle 1500\n";
    // The job: B40, then 150 stops it.
    s += "key F4\nidle 1500\nkey alt+s\nidle 6000\nshot " + shot("job.png") +
         "\nkey Esc\nidle 1500\n";
    // The graph preview of the same job.
    s += "key F8\nidle 1200\nshot " + shot("graph.png") + "\nsleep 3000\nkey Esc\nidle 1500\n";
    s += "key F10\nidle 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);

    const std::string msgs = read(home / "msg_log.txt");
    // Two MDI blocks, the jog (the card may say it again while it stands at
    // the limit) and the job's third line; nothing ran to its end.
    EXPECT_GE(count_of(msgs, "B soft limit reached"), 4u) << msgs;
    EXPECT_EQ(count_of(msgs, "B soft limit reached line 3"), 1u) << msgs;
    EXPECT_EQ(count_of(msgs, "Job finished"), 0u) << msgs;

    TBitmap b10, b150, bm50, b140, graph;
    for (auto [bmp, name] : std::vector<std::pair<TBitmap*, const char*>>{{&b10, "b10.png"},
                                                                          {&b150, "b150.png"},
                                                                          {&bm50, "b-50.png"},
                                                                          {&b140, "b140.png"},
                                                                          {&graph, "graph.png"}})
        ASSERT_TRUE(bmp->load_from_file(shot(name))) << name;
    // The B row of the readout (the fourth, in the shot's pixels): refused
    // moves leave it at 10.
    const int w = b10.width();
    const rect_t b_row{0, w * 240 / 800, w * 420 / 800, w * 40 / 800};
    EXPECT_TRUE(same_area(b10, b150, b_row));
    EXPECT_TRUE(same_area(b10, bm50, b_row));
    EXPECT_FALSE(same_area(b10, b140, b_row));
    // The preview moves B alone, which the top view draws as no line: the
    // text in the path's yellow is the limit's message over the graph.
    int message_ink = 0;
    for (int y = 0; y < graph.height(); ++y)
        for (int x = 0; x < graph.width(); ++x)
            message_ink += graph.canvas()->pixel(x, y) == 0x00F7FF;
    EXPECT_GT(message_ink, 150) << "the preview says so";
}

} // namespace

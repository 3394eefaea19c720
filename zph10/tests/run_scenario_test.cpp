// Running jobs on the simulated machine, end to end: home, the run menu,
// cycle start; a program stop that waits for cycle start, feed hold and its
// release, the end message and the part count, the readout at the end point;
// MDI blocks that move the machine and stay in the history; Esc cancelling
// a run with the machine at rest; a line search that ends where the full run
// ended; Alt+O stopping a run that the run menu then resumes to the end.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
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

bool same_area(const TBitmap& a, const TBitmap& b, rect_t r) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
    return true;
}

std::string slurp(const fs::path& p) {
    return scenario::read_file(p);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RunScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("run"));
        // The sample programs of the demo home are there for a new user.
        for (const char* f : {"pocket.cnc", "drill_grid.cnc", "sub_stop.cnc", "O1001.cnc"})
            EXPECT_TRUE(fs::exists(home / "ncfiles" / f)) << f;
        ASSERT_EQ(run({"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }

    int run(const std::vector<std::string>& args, const std::string& script) {
        return scenario::run_control(root, args, script, "", 240);
    }
    std::string log_path() const { return (home / "msg_log.txt").string(); }
    // Types a line of text, one key a character.
    static std::string type(const std::string& text) {
        return scenario::typed(text);
    }
};

// X, Y, Z rows of the readout.
const int ROW_Y[3] = {20, 60, 100};

TEST_F(RunScenarioTest, JobRunsWithStopHoldAndEndThenMdiMovesAndEscCancels) {
    // Ends at X1.5 Y1; waits at M0 on X1; a slow move for the feed hold.
    std::ofstream(home / "ncfiles" / "test.cnc") << "G20 G90 G54 S1000 M3\n"
                                                    "G0 X1 Y0.5 Z0\n"
                                                    "M0\n"
                                                    "G1 X2 F200\n"
                                                    "G2 X2.5 Y1 I0 J0.5\n"
                                                    "G1 X0.5 F15\n"
                                                    "G0 X1.5 Y1\n"
                                                    "M30\n";
    const std::string log = log_path();
    std::string s = "wait_file " + log + " Stopped 60000\nidle 5000\n";
    // Home where it stands, then F4 and cycle start. The waits for the
    // control's rest end at once when it rests; the timed ones say how long
    // a state holds or where a move stands.
    s += "key alt+s\nidle 8000\nkey F4\nidle 3000\nkey alt+s\n";
    // At the program stop: still there after a while, then cycle start.
    s += "sleep 4000\nshot " + shot("stop1.png") + "\nsleep 1500\nshot " + shot("stop2.png") +
         "\nkey alt+s\n";
    // Into the slow move: hold, still held a second later, release.
    s += "sleep 4000\nkey Space\nsleep 1500\nshot " + shot("hold1.png") + "\nsleep 1500\nshot " +
         shot("hold2.png") + "\nkey alt+s\nsleep 1500\nshot " + shot("released.png") + "\n";
    s += "wait_file " + log + " finished 60000\nidle 3000\nshot " + shot("end.png") + "\n";
    // MDI: to the end point (nothing moves), away, and back by one inch.
    s += "key F3\nidle 3000\n" + type("G90 G0 X1.5 Y1 Z0") + "key Enter\nsleep 300\nkey alt+s\n" +
         "idle 6000\nshot " + shot("mdi_same.png") + "\n";
    s += type("G0 X2.5") + "key Enter\nsleep 300\nkey alt+s\nidle 6000\nshot " +
         shot("mdi_far.png") + "\n";
    s += type("G91 G1 X-1 F10") + "key Enter\nsleep 300\nkey alt+s\nidle 18000\nshot " +
         shot("mdi_back.png") + "\n";
    s += "key Esc\nidle 3000\n";
    // A second run cancelled with Esc in the slow move (past the stop).
    s += "key F4\nidle 3000\nkey alt+s\nidle 6000\nkey alt+s\nsleep 4000\nkey Esc\n";
    s += "wait_file " + log + " operator 30000\nsleep 1500\nshot " + shot("cancel1.png") +
         "\nsleep 1500\nshot " + shot("cancel2.png") + "\n";
    // A line search: from line 7 on, after the search has passed the stop.
    // Enter ends the input; cycle start runs the search.
    s += "key F4\nidle 3000\nkey F2\nidle 2000\nkey 7\nsleep 500\nkey Enter\nsleep 500\n"
         "key alt+s\nsleep 1000\n";
    s += "wait_file " + log + " line 7 10000\nidle 16000\nshot " + shot("search_end.png") + "\n";
    // A run interrupted with Alt+O in the slow move: the run menu comes back
    // at once to resume it, and the resumed run ends at the end point.
    // The spindle turns in the run and stops with the interrupted job.
    s += "key F4\nidle 3000\nkey alt+s\nidle 6000\nkey alt+s\nsleep 4000\nshot " +
         shot("running.png") + "\nkey alt+o\nidle 12000\nshot " + shot("interrupted.png") +
         "\nkey alt+s\n";
    s += "wait_file " + log + " point to resume 10000\nsleep 4000\nshot " + shot("resumed.png") +
         "\nidle 36000\nshot " + shot("resume_end.png") + "\n";
    s += "key F10\nidle 3000\nkey F9\nsleep 10000\n";
    EXPECT_EQ(run({}, s), 66);

    const std::string msgs = slurp(home / "msg_log.txt");
    EXPECT_EQ(count_of(msgs, "Job finished"), 3u) << msgs;
    EXPECT_EQ(count_of(msgs, "Searching for line 7"), 1u) << msgs;
    // Esc cancels the second run (leaving MDI with it ends no job); Alt+O
    // stops the fourth, for a resume.
    EXPECT_EQ(count_of(msgs, "Job cancelled by the operator"), 1u) << msgs;
    EXPECT_EQ(count_of(msgs, "Job interrupted, it can be resumed"), 1u) << msgs;
    EXPECT_EQ(count_of(msgs, "point to resume"), 1u) << msgs;
    const std::string history = slurp(home / ".mdihistory");
    EXPECT_NE(history.find("G91 G1 X-1 F10\n"), std::string::npos) << history;
    EXPECT_NE(history.find("G90 G0 X1.5 Y1 Z0\n"), std::string::npos) << history;

    TBitmap stop1, stop2, hold1, hold2, released, end, same, far, back, cancel1, cancel2,
        search_end, running, interrupted, resumed, resume_end;
    for (auto [bmp, name] :
         std::vector<std::pair<TBitmap*, const char*>>{{&stop1, "stop1.png"},
                                                       {&stop2, "stop2.png"},
                                                       {&hold1, "hold1.png"},
                                                       {&hold2, "hold2.png"},
                                                       {&released, "released.png"},
                                                       {&end, "end.png"},
                                                       {&same, "mdi_same.png"},
                                                       {&far, "mdi_far.png"},
                                                       {&back, "mdi_back.png"},
                                                       {&cancel1, "cancel1.png"},
                                                       {&cancel2, "cancel2.png"},
                                                       {&search_end, "search_end.png"},
                                                       {&running, "running.png"},
                                                       {&resumed, "resumed.png"},
                                                       {&interrupted, "interrupted.png"},
                                                       {&resume_end, "resume_end.png"}})
        ASSERT_TRUE(bmp->load_from_file(shot(name))) << name;
    const surface_t sf(end);
    auto row = [&](int axis) { return sf.at(40, ROW_Y[axis], 296, 40); };
    // The program stop waits; the hold holds; cycle start releases it.
    EXPECT_TRUE(same_area(stop1, stop2, row(0)));
    EXPECT_FALSE(same_area(stop2, hold1, row(0)));
    EXPECT_TRUE(same_area(hold1, hold2, row(0)));
    EXPECT_FALSE(same_area(hold2, released, row(0)));
    // The job ended at its end point: an MDI move there changes nothing.
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(same_area(end, same, row(a))) << a;
    // X went to 2.5 and came back by one inch to 1.5; Y stayed.
    EXPECT_FALSE(same_area(same, far, row(0)));
    EXPECT_TRUE(same_area(same, back, row(0)));
    EXPECT_TRUE(same_area(same, far, row(1)));
    // The search run ends where the full run ended.
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(same_area(end, search_end, row(a))) << a;
    // Interrupted away from the end point; the resumed run ends there.
    EXPECT_FALSE(same_area(end, interrupted, row(0)));
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(same_area(end, resume_end, row(a))) << a;
    // The status's spindle row: turning in the run, stopped once the job
    // stands interrupted, turning again in the resumed run.
    const rect_t spindle_row = sf.at(340, 132, 200, 18);
    EXPECT_FALSE(same_area(running, interrupted, spindle_row));
    EXPECT_FALSE(same_area(interrupted, resumed, spindle_row));
    // After the cancel the machine is at rest.
    EXPECT_TRUE(same_area(cancel1, cancel2, row(0)));
    EXPECT_TRUE(same_area(cancel1, cancel2, row(1)));
}

} // namespace

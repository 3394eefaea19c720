// The ways from one screen to the next, end to end on the simulated machine:
// an MDI block that fails and the cycle start that follows it, the graph
// from the run menu and the run after it, a run started by a line search
// interrupted with Alt+O and resumed, and a part count typed fast.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Types a line of text, one key a character.
std::string type(const std::string& text) {
    return scenario::typed(text);
}

class RoadsScenarioTest : public ::testing::Test, protected scenario::demo_site {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_site("roads"));
        ASSERT_EQ(scenario::run_control(root, {"--setparm", "140", "5"}, ""), 66);
    }
    void TearDown() override { remove_site(); }
};

TEST_F(RoadsScenarioTest, MdiErrorGraphFromTheRunMenuAndResumeAfterASearch) {
    // A slow move on line 4 (six seconds) to look at, interrupt and resume.
    std::ofstream(home / "ncfiles" / "test.cnc") << "G20 G90 G54\n"
                                                    "G0 X1 Y0.5 Z0\n"
                                                    "G1 X2 F200\n"
                                                    "G1 X0.5 F15\n"
                                                    "G0 X1.5 Y1\n"
                                                    "M30\n";
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nsleep 2000\n";
    s += "key alt+s\nsleep 4000\nshot " + shot("homed.png") + "\n";
    // MDI: a block that fails, then cycle start again as for a retry.
    s += "key F3\nsleep 1500\n" + type("G77") + "key Enter\nsleep 300\nkey alt+s\nsleep 2500\n" +
         "shot " + shot("mdi_error.png") + "\nkey alt+s\nsleep 4000\nshot " +
         shot("mdi_retry.png") + "\nkey Esc\nsleep 2000\n";
    // The run menu's graph, Esc, cycle start: the readout follows the run.
    s += "key F4\nsleep 1500\nkey F8\nsleep 4000\nshot " + shot("run_menu_graph.png") +
         "\nkey Esc\nsleep 1500\nkey alt+s\nsleep 4000\nshot " + shot("after_graph1.png") +
         "\nsleep 1000\nshot " + shot("after_graph2.png") + "\n";
    s += "wait_file " + log + " finished 30000\nsleep 1500\nshot " + shot("end.png") + "\n";
    // A search for line 4 runs; Alt+O in the slow move; cycle start resumes.
    // Enter ends the input and asks for cycle start; the machine stays.
    s += "key F4\nsleep 1500\nkey F2\nsleep 1000\nkey 4\nsleep 500\nshot " + shot("search.png") +
         "\nkey Enter\nsleep 2500\nshot " + shot("search_enter.png") + "\nkey alt+s\n";
    s += "wait_file " + log + " line 4 10000\nsleep 4500\nkey alt+o\nsleep 5000\nshot " +
         shot("search_interrupted.png") + "\nkey alt+s\nsleep 14000\nshot " +
         shot("resume_end.png") + "\n";
    // The part count typed slowly, then as fast as the keys come.
    s += "key F4\nsleep 1500\nshot " + shot("run_menu.png") +
         "\nkey 3\nsleep 400\nkey 7\nsleep 300\nkey Enter\nsleep 800\nshot " +
         shot("count_slow.png") + "\nkey 3\nkey 7\nsleep 500\nshot " + shot("count_typing.png") +
         "\nkey Enter\nsleep 800\nshot " + shot("count_fast.png") + "\nkey Esc\nsleep 1000\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 240), 66);

    const std::string msgs = read(home / "msg_log.txt");
    std::map<std::string, TBitmap> shots;
    for (const char* name : {"homed.png", "mdi_error.png", "mdi_retry.png", "after_graph1.png",
                             "after_graph2.png", "end.png", "search_interrupted.png",
                             "resume_end.png", "run_menu.png", "count_slow.png",
                             "count_typing.png", "count_fast.png", "search_enter.png"})
        ASSERT_TRUE(shots[name].load_from_file(shot(name))) << name;
    const TBitmap &homed = shots["homed.png"], &mdi_error = shots["mdi_error.png"],
                  &mdi_retry = shots["mdi_retry.png"], &graph1 = shots["after_graph1.png"],
                  &graph2 = shots["after_graph2.png"], &end = shots["end.png"],
                  &resume_end = shots["resume_end.png"],
                  &interrupted = shots["search_interrupted.png"];
    const surface_t sf(homed);
    const rect_t x_row = sf.at(40, 20, 296, 40);

    // The failed MDI block left the machine where it was, and the cycle
    // start after it did not run the loaded job.
    EXPECT_TRUE(same_area(homed, mdi_error, x_row));
    EXPECT_TRUE(same_area(homed, mdi_retry, x_row));
    EXPECT_EQ(count_of(msgs, "Job finished"), 2u) << msgs;

    // After the run menu's graph the readout shows the move as it goes,
    // and the status window its job and feed.
    EXPECT_FALSE(same_area(graph1, graph2, x_row));
    EXPECT_FALSE(same_area(homed, graph1, x_row));
    const rect_t corner = sf.at(639, 1, 1, 1);
    const TColor background = graph1.canvas()->pixel(corner.x, corner.y);
    const int blank = scenario::count_colour(graph1, background, 344, 0, 640, 70);
    const rect_t status_window = sf.at(344, 0, 296, 70);
    EXPECT_LT(blank, status_window.w * status_window.h - 500);

    // Enter in Search and Run did not move the machine: it stood at the end
    // of the last run until cycle start.
    EXPECT_TRUE(same_area(end, shots["search_enter.png"], x_row));

    // The searched run stopped in the slow move resumes to the end point.
    EXPECT_EQ(msgs.find("The point to resume the job was not found"), std::string::npos) << msgs;
    EXPECT_FALSE(same_area(end, interrupted, x_row));
    EXPECT_TRUE(same_area(end, resume_end, x_row));

    // Fast keys in the run menu's field are all taken; the box stands beside
    // its label, off the soft keys, and the settings panel stays whole.
    const TBitmap &menu = shots["run_menu.png"], &slow = shots["count_slow.png"],
                  &typing = shots["count_typing.png"], &fast = shots["count_fast.png"];
    EXPECT_TRUE(same_area(slow, fast, sf.at(0, 230, 320, 30)));
    EXPECT_TRUE(same_area(menu, typing, sf.at(0, 430, 640, 50)));
    EXPECT_TRUE(same_area(menu, fast, sf.at(325, 205, 315, 110)));
}

TEST_F(RoadsScenarioTest, SpindleRowFollowsTheProgramAndTheFeedHoldPromptGoesAtTheRelease) {
    // The spindle on for a slow move of eight seconds, run once on the run
    // screen and once beside the run-time graphics.
    std::ofstream(home / "ncfiles" / "test.cnc") << "G20 G90 G54\n"
                                                    "S1000 M3\n"
                                                    "G0 X1 Y0.5 Z0\n"
                                                    "G1 X0 F7.5\n"
                                                    "M5\n"
                                                    "M30\n";
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nsleep 2000\n";
    s += "key alt+s\nsleep 4000\nshot " + shot("homed.png") + "\n";
    s += "key F4\nsleep 1500\nkey alt+s\nsleep 4000\nshot " + shot("spindle_on.png") + "\n";
    s += "wait_file " + log + " finished 30000\nsleep 1500\nshot " + shot("spindle_off.png") + "\n";
    // Run-time graphics on (F10); feed hold (Space) in the slow move, then
    // the release with cycle start.
    s += "key F4\nsleep 1500\nkey F10\nsleep 500\nkey alt+s\nsleep 4000\nkey Space\nsleep 2000\n"
         "shot " + shot("held.png") + "\nkey alt+s\nsleep 2000\nshot " + shot("released.png") +
         "\n";
    // The log holds the first run's end already: the rest of the move.
    s += "sleep 12000\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 180), 66);
    EXPECT_EQ(count_of(read(home / "msg_log.txt"), "Job finished"), 2u);

    std::map<std::string, TBitmap> shots;
    for (const char* name :
         {"homed.png", "spindle_on.png", "spindle_off.png", "held.png", "released.png"})
        ASSERT_TRUE(shots[name].load_from_file(shot(name))) << name;
    const surface_t sf(shots["homed.png"]);
    // The status window's spindle row: running it shows another speed and
    // the program's control; after M5 it shows the stop again.
    const rect_t spindle_row = sf.at(344, 55, 296, 16);
    EXPECT_FALSE(same_area(shots["homed.png"], shots["spindle_on.png"], spindle_row));
    EXPECT_FALSE(same_area(shots["spindle_on.png"], shots["spindle_off.png"], spindle_row));

    // Below the run-time graphics: the held run's state line asks for the
    // release, and goes once the feed is released.
    const TBitmap &held = shots["held.png"], &released = shots["released.png"];
    const rect_t corner = sf.at(1, 470, 1, 1), line2 = sf.at(5, 437, 295, 15);
    const TColor back = held.canvas()->pixel(corner.x, corner.y);
    EXPECT_LT(scenario::count_colour(held, back, 5, 437, 300, 452), line2.w * line2.h - 50)
        << "the release prompt is shown";
    EXPECT_EQ(scenario::count_colour(released, back, 5, 437, 300, 452), line2.w * line2.h)
        << "the release prompt is gone";
}

// Rows of a rectangle that hold a pixel of another colour than `back`.
int ink_rows(const TBitmap& img, rect_t r, TColor back) {
    int rows = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (img.canvas()->pixel(x, y) != back) {
                ++rows;
                break;
            }
    return rows;
}

TEST_F(RoadsScenarioTest, GraphRangeDialogAndLoadMenuCaptions) {
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nsleep 2000\nkey alt+s\nsleep 4000\n";
    // The graph's Set Range (F3): the start typed, Enter to the end field,
    // Esc leaves the picture as it was.
    s += "key F8\nsleep 4000\nshot " + shot("graph.png") + "\nkey F3\nsleep 1500\nkey 2\n" +
         "key Enter\nsleep 800\nshot " + shot("range.png") + "\nkey Esc\nsleep 1500\nshot " +
         shot("graph_after.png") + "\nkey Esc\nsleep 2000\n";
    // The hard-disk load menu's soft keys.
    s += "key F2\nsleep 2500\nshot " + shot("load.png") + "\nkey Esc\nsleep 1500\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 120), 66);

    std::map<std::string, TBitmap> shots;
    for (const char* name : {"graph.png", "range.png", "graph_after.png", "load.png"})
        ASSERT_TRUE(shots[name].load_from_file(shot(name))) << name;
    const TBitmap &graph = shots["graph.png"], &range = shots["range.png"];
    const surface_t sf(graph);
    const rect_t picture = sf.at(72, 22, 550, 380);
    EXPECT_TRUE(same_area(graph, shots["graph_after.png"], picture))
        << "Esc leaves nothing of the dialog behind";

    // The end field's white box stands in the dialog (inside its white
    // frame), beside its prompt, with the start field's value and prompt
    // above it.
    auto white_bounds = [&](rect_t r, int* left, int* right, int* top, int* bottom) {
        *left = r.x + r.w, *right = -1, *top = r.y + r.h, *bottom = -1;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (range.canvas()->pixel(x, y) == TColor(0xFFFFFF)) {
                    *left = std::min(*left, x), *right = std::max(*right, x);
                    *top = std::min(*top, y), *bottom = std::max(*bottom, y);
                }
    };
    int left, right, top, bottom;
    white_bounds(picture, &left, &right, &top, &bottom);
    ASSERT_GT(right - left, 20) << "the dialog is shown";
    white_bounds({left + 2, top + 2, right - left - 3, bottom - top - 3}, &left, &right, &top,
                 &bottom);
    ASSERT_GT(right - left, 20) << "the input box is shown";
    const int mid = (top + bottom) / 2;
    const TColor dialog = range.canvas()->pixel(left - 6, mid);
    const rect_t graph_corner = sf.at(600, 30, 1, 1);
    EXPECT_NE(dialog, graph.canvas()->pixel(graph_corner.x, graph_corner.y))
        << "the box is inside the dialog";
    EXPECT_EQ(dialog, range.canvas()->pixel(right + 6, mid));
    const int h = bottom - top + 1;
    EXPECT_GT(ink_rows(range, {left - 4 * h, top, 4 * h - 3, h}, dialog), h / 3)
        << "its prompt stands on its left";
    EXPECT_GT(ink_rows(range, {left - 4 * h, top - 2 * h, 6 * h, 2 * h - 2}, dialog), h / 3)
        << "the start line above it";

    // F2 (floppy, USB, network) is as legible as F6 (Edit): its caption on
    // two lines instead of shrunk onto one.
    const TBitmap& load = shots["load.png"];
    const rect_t f2 = sf.at(67, 448, 58, 28), f6 = sf.at(323, 448, 58, 28);
    const TColor key_back = load.canvas()->pixel(f2.x + 2, f2.y + 2);
    EXPECT_GT(ink_rows(load, f2, key_back), ink_rows(load, f6, key_back));
}

// F6 Edit on a machine without a text editor: the editor script says so on
// its standard error, and the control shows its words after the start
// message instead of returning in silence.
TEST_F(RoadsScenarioTest, EditWithoutAnEditorShowsTheScriptsWords) {
    // The demo's own script, on a machine where it finds no editor.
    const std::string demo_script = read(fs::path(ZPH_SOURCE_DIR) / "tools/demo_home/edit.sh");
    ASSERT_EQ(demo_script.rfind("#!/bin/sh\n", 0), 0u);
    std::ofstream(home / "bin" / "edit.sh")
        << "#!/bin/sh\nPATH=/nonexistent VISUAL= EDITOR=\n" << demo_script.substr(10);
    const std::string log = (home / "msg_log.txt").string();
    std::string s = "wait_file " + log + " Stopped 60000\nsleep 2000\nkey alt+s\nsleep 4000\nshot " +
                    shot("before.png") +
                    "\nkey F6\nsleep 800\nshot " + shot("starting.png") + "\nsleep 2500\nshot " +
                    shot("words.png") + "\nsleep 5000\nshot " + shot("after.png") + "\n";
    s += "key F10\nsleep 1500\nkey F9\nsleep 10000\n";
    EXPECT_EQ(scenario::run_control(root, {}, s, "", 120), 66);
    std::map<std::string, TBitmap> shots;
    for (const char* name : {"before.png", "starting.png", "words.png", "after.png"})
        ASSERT_TRUE(shots[name].load_from_file(shot(name))) << name;
    // The message window's rows: the start message is one line, the script's
    // words (the control's line and the script's two) three.
    auto message_rows = [&](const TBitmap& img) {
        const TBitmap& base = shots["before.png"];
        int rows = 0;
        for (int y = 0; y < img.height(); ++y) {
            bool differs = false;
            for (int x = 0; x < img.width() && !differs; ++x)
                differs = img.canvas()->pixel(x, y) != base.canvas()->pixel(x, y);
            rows += differs;
        }
        return rows;
    };
    const int starting = message_rows(shots["starting.png"]), words = message_rows(shots["words.png"]);
    EXPECT_GT(starting, 0) << "the start message is shown";
    EXPECT_GT(words, starting + starting / 2) << "the words take more lines than the start message";
    EXPECT_EQ(message_rows(shots["after.png"]), 0) << "and go after their time";
}

} // namespace

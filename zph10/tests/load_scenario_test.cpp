// Loading a job end to end: the built control runs offscreen in a demo home,
// F2 opens the load screen, a program picked in the browser becomes the
// current job (status window, job file, load history); a program on a
// simulated USB stick is copied in after the name-clash question.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"
#include "zph10/tests/sentinel_watch.h"

#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LoadScenarioTest : public ::testing::Test {
  protected:
    static fs::path base;
    fs::path root, home, ncfiles;

    static void SetUpTestSuite() {
        base = scenario::fresh_base("load");
        ASSERT_TRUE(scenario::make_demo_home(base / "pristine"));
    }
    static void TearDownTestSuite() { fs::remove_all(base); }

    void SetUp() override {
        root = base / "run";
        fs::remove_all(root);
        fs::copy(base / "pristine", root, fs::copy_options::recursive);
        home = root / "c" / "zph10";
        ncfiles = home / "ncfiles";
        fs::create_directories(ncfiles);
        std::ofstream(ncfiles / "alpha.cnc") << "G0 X1\nM2\n";
        std::ofstream(ncfiles / "beta.cnc") << "G0 X2\nM2\n";
        // Homed at start (parameter 5 bit 0), so that the main menu offers F2;
        // log level 5, so that the start-up lines reach the message log.
        ASSERT_EQ(run({"--setparm", "5", "1"}), 66);
        ASSERT_EQ(run({"--setparm", "140", "5"}), 66);
    }

    // Runs the control with a key script; its exit code.
    int run(const std::vector<std::string>& args, const std::string& script = "",
            int timeout_s = 120) {
        return scenario::run_control(root, args, script,
                                     "ZPH10_MOUNTS='" + (root / "mounts").string() +
                                         "' ZPH10_PROC_SCSI='" + (root / "scsi").string() + "'",
                                     timeout_s);
    }

    // The script's start: the main menu is up.
    std::string started() {
        return "wait_file " + (home / "msg_log.txt").string() + " Stopped 60000\nidle 6000\n";
    }
    // Leaves through the exit menu.
    static std::string leave() { return "key F10\nidle 3000\nkey F9\nsleep 10000\n"; }

    std::string job_file() { return scenario::read_file(home / "zph10m.job"); }
};

fs::path LoadScenarioTest::base;

// The status window's Job row of a screen shot (the 640 by 480 surface keeps
// its aspect, centred).
std::vector<TColor> job_row(const std::string& png) {
    TBitmap img;
    EXPECT_TRUE(img.load_from_file(png)) << png;
    const scenario::rect_t r = scenario::surface_t(img).at(346, 2, 289, 15);
    std::vector<TColor> px;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            px.push_back(img.canvas()->pixel(x, y));
    return px;
}

// The middle of a screen shot.
std::vector<TColor> centre(const std::string& png) {
    TBitmap img;
    EXPECT_TRUE(img.load_from_file(png)) << png;
    std::vector<TColor> px;
    for (int y = img.height() / 3; y < img.height() * 2 / 3; y += 2)
        for (int x = img.width() / 3; x < img.width() * 2 / 3; x += 2)
            px.push_back(img.canvas()->pixel(x, y));
    return px;
}

TEST_F(LoadScenarioTest, F2LoadsAProgramPickedInTheBrowserOrTyped) {
    const std::string before = (root / "before.png").string(), menu = (root / "menu.png").string(),
                      beta = (root / "beta.png").string(), alpha = (root / "alpha.png").string(),
                      again = (root / "again.png").string(), graph = (root / "graph.png").string();
    // The hard-drive menu lists "..", alpha.cnc, beta.cnc: one row down F8
    // graphs alpha without loading it, one more row is beta. Then a second
    // load by typing a name: the first key opens the input line.
    std::string typed = "key a\nsleep 500\n";
    for (char c : std::string("lpha.cnc"))
        typed += std::string("key ") + c + "\nsleep 100\n";
    const std::string script = started() + "shot " + before + "\nkey F2\nidle 4000\nshot " + menu +
                               "\nkey Down\nsleep 300\nkey F8\nidle 8000\nshot " + graph +
                               "\nkey Esc\nidle 4000\nkey Down\nsleep 300\nkey Enter\n" +
                               "sleep 3000\nshot " + beta + "\nkey F2\nidle 4000\n" + typed +
                               "key Enter\nidle 6000\nshot " + alpha + "\n" + leave();
    ASSERT_EQ(run({}, script), 66) << scenario::read_file(root / "out.txt");
    EXPECT_NE(job_file().find("c:\\zph10\\ncfiles\\alpha.cnc"), std::string::npos);
    EXPECT_EQ(scenario::read_file(home / "locations.load.recent.history"),
              "c:\\zph10\\ncfiles\\alpha.cnc\nc:\\zph10\\ncfiles\\beta.cnc\n");
    EXPECT_NE(job_row(before), job_row(menu)); // the load screen hides the status window
    EXPECT_NE(job_row(before), job_row(beta));
    EXPECT_NE(job_row(beta), job_row(alpha));
    EXPECT_NE(centre(menu), centre(graph)); // the graph screen took the screen

    // The next start shows the same job in its Job row: it came from the job file.
    ASSERT_EQ(run({}, started() + "shot " + again + "\n" + leave()), 66);
    EXPECT_EQ(job_row(alpha), job_row(again));
}

TEST_F(LoadScenarioTest, UsbProgramIsCopiedInAfterTheNameClashQuestion) {
    fs::create_directories(root / "e");
    std::ofstream(root / "e" / "beta.cnc") << "G0 X99\nM2\n";
    std::ofstream(root / "links") << "/media/zph10usb0 " << (root / "e").string()
                                  << " usb-storage /dev/sdb1\n";
    std::ofstream(root / "mounts") << "/dev/sdb1 /media/zph10usb0 vfat rw 0 0\n";
    // F2 load, F2 devices, F2 USB; the stick lists "..", beta.cnc. At the
    // name-clash question 'x' asks again, 5 writes over the hard drive's copy.
    const std::string script = started() +
                               "key F2\nidle 4000\nkey F2\nidle 3000\nkey F2\nidle 4000\n"
                               "key Down\nsleep 300\nkey Enter\nidle 3000\n"
                               "key x\nidle 3000\nkey 5\nidle 6000\n" +
                               leave();
    ASSERT_EQ(run({}, script), 66) << scenario::read_file(root / "out.txt");
    EXPECT_EQ(scenario::read_file(ncfiles / "beta.cnc"), "G0 X99\nM2\n");
    EXPECT_EQ(scenario::read_file(root / "e" / "beta.cnc"), "G0 X99\nM2\n");
    EXPECT_NE(job_file().find("c:\\zph10\\ncfiles\\beta.cnc"), std::string::npos);
    EXPECT_EQ(job_file().find("e:\\"), std::string::npos);
}

// Colours in a band of a screen shot (fractions of its size).
size_t colours_in(const std::string& png, double x1, double y1, double x2, double y2) {
    TBitmap img;
    EXPECT_TRUE(img.load_from_file(png)) << png;
    std::vector<TColor> seen;
    for (int y = static_cast<int>(img.height() * y1); y < img.height() * y2; ++y)
        for (int x = static_cast<int>(img.width() * x1); x < img.width() * x2; ++x) {
            const TColor c = img.canvas()->pixel(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    return seen.size();
}

TEST_F(LoadScenarioTest, AdvancedMenuFiltersThroughTheLocationChooser) {
    std::ofstream(ncfiles / "aaa.txt") << "notes\n";
    std::ofstream(home / "locations.load.filter.static") << "*.cnc\n";
    const std::string advanced = (root / "advanced.png").string();
    // F9 the advanced menu; F1 the chooser: Down picks its first line (the
    // static "*.cnc") into the field, Enter there confirms it. The list is then
    // Recent selections, "..", alpha.cnc, beta.cnc: three rows down is beta
    // (without the filter aaa.txt would come before alpha).
    const std::string script = started() + "key F2\nidle 4000\nkey F9\nidle 4000\nshot " +
                               advanced +
                               "\nkey F1\nidle 3000\nkey Down\nsleep 300\nkey Enter\nsleep 300\n"
                               "key Enter\nidle 3000\nkey Down\nsleep 300\nkey Down\nsleep 300\n"
                               "key Down\nsleep 300\nkey Enter\nidle 6000\n" +
                               leave();
    ASSERT_EQ(run({}, script), 66) << scenario::read_file(root / "out.txt");
    EXPECT_NE(job_file().find("c:\\zph10\\ncfiles\\beta.cnc"), std::string::npos);
    EXPECT_EQ(scenario::read_file(home / "locations.load.filter.history"), "*.cnc\n");
    EXPECT_EQ(scenario::read_file(home / "locations.load.filter.default"), "*.cnc\n");
    // The browser shows its rows (text and the highlight) under the two lines.
    EXPECT_GT(colours_in(advanced, 0.05, 0.22, 0.5, 0.36), 1u);
}

// Names typed into the load screen's line that lead out of every drive (a
// "drive" that is not a letter, a climb out of drive c), for a file and for
// a folder in a sentinel folder beside the root: nothing there is listed or
// loaded (the typed folder is not listed, so Down and Enter take the hard
// drive's first program), and F6 hands the editor only the job on the drive.
TEST_F(LoadScenarioTest, TypedNamesOutsideTheDrivesAreNeitherListedLoadedNorEdited) {
    const fs::path sentinel = base / "out";
    fs::remove_all(sentinel);
    fs::create_directories(sentinel / "dir");
    std::ofstream(sentinel / "s.cnc") << "G0 X5\nM2\n";
    std::ofstream(sentinel / "dir" / "t.cnc") << "G0 X6\nM2\n";
    const fs::path edited = root / "edited.txt";
    std::ofstream(home / "bin" / "edit.sh")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << edited.string()
        << "'; done\n";
    fs::permissions(home / "bin" / "edit.sh", fs::perms::owner_all);
    std::string host = sentinel.string();
    for (char& c : host)
        if (c == '/') c = '\\';
    // Relative climbs from the home (the working folder) and from the folder
    // shown, and a name of 1,100 characters of which the line keeps the
    // start: a climb to the sentinel.
    const std::vector<std::string> names = {
        "1:" + host + "\\s.cnc", "c:\\..\\..\\out\\s.cnc", "\\:" + host + "\\s.cnc",
        "_:" + host + "\\dir\\", "c:\\..\\..\\out\\dir\\", "..\\..\\..\\out\\s.cnc",
        "..\\..\\..\\..\\out\\s.cnc", "..\\..\\..\\..\\out\\dir\\",
        "..\\..\\..\\out\\" + std::string(1100 - 13, 'x')};
    std::string s = started() + "key F2\nidle 4000\n";
    for (const std::string& name : names)
        s += scenario::typed(name, name.size() > 100 ? 20 : 60) + "key Enter\nidle 9000\n";
    s += "key Down\nsleep 300\nkey Enter\nidle 6000\nkey F6\nidle 8000\n" + leave();
    scenario::sentinel_watch watch(sentinel);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(run({}, s, 240), 66) << scenario::read_file(root / "out.txt");
    EXPECT_EQ(watch.touched(), std::vector<std::string>{}) << "the sentinel was neither listed nor read";
    EXPECT_NE(job_file().find("c:\\zph10\\ncfiles\\alpha.cnc"), std::string::npos);
    EXPECT_EQ(job_file().find("out\\"), std::string::npos);
    // The editor gets a private copy of the job, outside every drive.
    const std::string handed = scenario::read_file(edited);
    EXPECT_EQ(std::count(handed.begin(), handed.end(), '\n'), 1) << handed;
    EXPECT_EQ(fs::path(handed.substr(0, handed.find('\n'))).filename(), "alpha.cnc") << handed;
    EXPECT_EQ(handed.rfind(root.string(), 0), std::string::npos) << handed;
    std::vector<std::string> there;
    for (const auto& e : fs::recursive_directory_iterator(sentinel))
        there.push_back(e.path().lexically_relative(sentinel).string());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, (std::vector<std::string>{"dir", "dir/t.cnc", "s.cnc"}));
}

// A job whose file went away: cycle start names it in "Could not open".
TEST_F(LoadScenarioTest, AJobThatCannotBeOpenedIsNamed) {
    std::string typed = "key F2\nidle 4000\n" + scenario::typed("beta.cnc", 100);
    ASSERT_EQ(run({}, started() + typed + "key Enter\nidle 6000\n" + leave()), 66)
        << scenario::read_file(root / "out.txt");
    fs::remove(ncfiles / "beta.cnc");
    const std::string s = started() + "key F4\nidle 3000\nkey alt+s\nidle 16000\n" +
                          "key Esc\nidle 3000\n" + leave();
    ASSERT_EQ(run({}, s), 66) << scenario::read_file(root / "out.txt");
    const std::string log = scenario::read_file(home / "msg_log.txt");
    EXPECT_NE(log.find("Could not open c:\\zph10\\ncfiles\\beta.cnc"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not open %s"), std::string::npos) << log;
}

// The browser's texts stand whole: F7's long help breaks between words
// onto a second line, F3's date column holds a file's date (a fixed file
// time), and the advanced menu's filter chooser (F1) leaves no names cut
// beside it.
TEST_F(LoadScenarioTest, BrowserTextsStandWhole) {
    // The control shows the time in its zone: both sides read it in UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    const time_t file_time = 1797282840; // 14 Dec 2026, 21:14 UTC
    utimbuf times{file_time, file_time};
    ASSERT_EQ(utime((ncfiles / "alpha.cnc").c_str(), &times), 0);
    const std::string help = (root / "help.png").string(), details = (root / "details.png").string(),
                      filter = (root / "filter.png").string();
    const std::string script = started() + "key F2\nidle 4000\nkey F7\nidle 3000\nshot " + help +
                               "\nkey F7\nidle 3000\nkey F3\nidle 3000\nshot " + details +
                               "\nkey F3\nidle 3000\nkey F9\nidle 4000\nkey F1\nidle 3000\nshot " +
                               filter +
                               "\nkey Esc\nidle 3000\nkey Esc\nidle 3000\nkey Esc\nidle 3000\n" +
                               leave();
    ASSERT_EQ(run({}, script), 66) << scenario::read_file(root / "out.txt");
    scenario::shot_cache shots;

    // The help text's two lines together are as wide as the text on one
    // line, less the blank where it broke.
    const std::string language = scenario::read_file(home / "language.msg");
    const std::string key = "@LOAD_FROM_HD_HELP = \"";
    const size_t at = language.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + key.size();
    const std::string text = language.substr(from, language.find('"', from) - from);
    const TBitmap& helped = shots.load(help);
    const int line1 = scenario::text_span(helped, 0, 38, 640, 53),
              line2 = scenario::text_span(helped, 0, 55, 640, 69);
    EXPECT_GT(line2, 0);
    EXPECT_GE(line1 + line2, scenario::text_width_in_shot(helped, text) -
                                 scenario::text_width_in_shot(helped, " ") - 8);

    // alpha.cnc's row (the second) shows its date whole.
    const std::string date = "14-Dec-2026, 21:14";
    const TBitmap& listed = shots.load(details);
    EXPECT_GE(scenario::text_span(listed, 450, 107, 640, 121),
              scenario::text_width_in_shot(listed, date) - 4)
        << date;

    // While the filter is chosen no name stands beside the chooser.
    EXPECT_EQ(scenario::text_ink(shots.load(filter), 5, 55, 118, 330), 0);
}

} // namespace

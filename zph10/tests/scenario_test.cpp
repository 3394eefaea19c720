// End-to-end scenarios: the built control runs offscreen on the simulated
// machine in a demo home of its own, driven by a key script; its exit code,
// standard output, message log and screen shots are checked.
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include "zph10/tests/scenario_harness.h"

#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using scenario::read_file;

struct run_result {
    int code = -1;
    std::string output;
};

class ScenarioTest : public ::testing::Test {
  protected:
    static fs::path root;
    static fs::path home;

    // One demo home for the suite; each test starts from a copy of it.
    static void SetUpTestSuite() {
        const fs::path base =
            fs::temp_directory_path() / ("zph10m_scenario_" + std::to_string(getpid()));
        fs::remove_all(base);
        ASSERT_TRUE(scenario::make_demo_home(base / "pristine"));
        root = base / "run";
        home = root / "c" / "zph10";
    }
    static void TearDownTestSuite() { fs::remove_all(root.parent_path()); }

    void SetUp() override {
        fs::remove_all(root);
        fs::copy(root.parent_path() / "pristine", root, fs::copy_options::recursive);
        // Log level 5 so that the start-up lines reach the message log.
        ASSERT_EQ(run({"--setparm", "140", "5"}).code, 66);
    }

    // Runs the control in the home with a script (may be empty).
    run_result run(const std::vector<std::string>& args, const std::string& script = "",
                   const std::string& physmem = "") {
        const fs::path script_path = root / "script.txt";
        {
            std::ofstream f(script_path);
            f << script;
        }
        const fs::path out_path = root / "out.txt";
        const fs::path dir = start_dir.empty() ? home : start_dir;
        std::string cmd = limits + "cd '" + dir.string() + "' && env ZPH10_ROOT='" + root.string() +
                          "' QT_QPA_PLATFORM=offscreen ";
        if (!script.empty()) cmd += "ZPH10_SCENARIO='" + script_path.string() + "' ";
        if (!physmem.empty()) cmd += "ZPH10_PHYSMEM='" + physmem + "' ";
        cmd += "timeout 120 " + std::string(ZPH10M_PATH);
        for (const auto& a : args)
            cmd += " '" + a + "'";
        cmd += " >'" + out_path.string() + "' 2>&1";
        const int st = std::system(cmd.c_str());
        run_result r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.output = read_file(out_path);
        return r;
    }

    std::string log() { return read_file(home / "msg_log.txt"); }

    // Shell words run before the control (a file-size limit stands for a full disk).
    std::string limits;
    // Where the control starts, when not in the home.
    fs::path start_dir;
};

fs::path ScenarioTest::root;
fs::path ScenarioTest::home;

TEST_F(ScenarioTest, CommandLineExitCodes) {
    run_result r = run({"--version"});
    EXPECT_EQ(r.code, 66);
    EXPECT_NE(r.output.find("ZPH10 Dazi v2.38\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Return code"), std::string::npos);

    r = run({"--frobnicate"});
    EXPECT_EQ(r.code, 63);
    EXPECT_NE(r.output.find("Usage: zph10m  [OPTIONS]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Return code 63"), std::string::npos);

    // --setparm with only one argument after it is an unknown argument.
    r = run({"--setparm", "9"});
    EXPECT_EQ(r.code, 63);
    EXPECT_NE(r.output.find("Usage:"), std::string::npos);
}

TEST_F(ScenarioTest, SetparmSavesOnlyValidNumbers) {
    const std::string before = read_file(home / "zph10m.prm");
    for (const auto& args : std::vector<std::vector<std::string>>{{"--setparm", "300", "1"},
                                                                  {"--setparm", "9x", "1"},
                                                                  {"--setparm", "9", "one"},
                                                                  {"--setparm", "", "1"}}) {
        EXPECT_EQ(run(args).code, 63) << args[1] << " " << args[2];
        EXPECT_EQ(read_file(home / "zph10m.prm"), before) << args[1] << " " << args[2];
    }
    const run_result r = run({"--setparm", "9", "0"});
    EXPECT_EQ(r.code, 66);
    EXPECT_NE(r.output.find("Parameter 9 set to 0.000000"), std::string::npos) << r.output;
}

// On a full disk --setparm names the file it could not write, keeps the old
// one and ends with an error, not with the value reported set.
TEST_F(ScenarioTest, SetparmOnAFullDiskFails) {
    const std::string before = read_file(home / "zph10m.prm");
    ASSERT_GT(before.size(), 1024u);
    limits = "trap '' XFSZ; ulimit -f 1; ";
    const run_result r = run({"--setparm", "9", "0"});
    limits.clear();
    EXPECT_EQ(r.code, 63) << r.output;
    EXPECT_NE(r.output.find("Could not write to zph10m.prm"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("set to"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(home / "zph10m.prm"), before);
}

TEST_F(ScenarioTest, MissingLanguageFileEndsBeforeAnyWindow) {
    fs::remove(home / "language.msg");
    const run_result r = run({}, "shot " + (root / "never.png").string() + "\n");
    EXPECT_EQ(r.code, 63);
    EXPECT_NE(r.output.find("Unable to load language file language.msg"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(root / "never.png"));
}

// A home that lies beneath no drive of the root (outside the root, the
// root's top, a folder of the root named by no letter) ends the start with
// 63 and says where the home must lie, not that the language file failed.
TEST_F(ScenarioTest, HomeBeneathNoDriveIsSaidAndEndsTheStart) {
    for (const fs::path& place : {root.parent_path() / "outside", root / "zz", root / "1"}) {
        const fs::path dir = place / "zph10";
        fs::create_directories(dir);
        fs::copy(home, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        start_dir = dir;
        const run_result r = run({}, "shot " + (root / "never.png").string() + "\n");
        start_dir.clear();
        EXPECT_EQ(r.code, 63) << dir << "\n" << r.output;
        EXPECT_NE(r.output.find("The home " + dir.string() + " must lie beneath a drive of " +
                                root.string() + "/"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Unable to load language file"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(root / "never.png"));
        // The version needs no home: it is answered from there too.
        start_dir = dir;
        const run_result v = run({"--version"});
        start_dir.clear();
        EXPECT_EQ(v.code, 66) << dir << "\n" << v.output;
        fs::remove_all(place);
    }
}

// A rectangle of a shot: left, top, width, height.
struct rect_t {
    int x, y, w, h;
};

// Counts the pixels of a colour in a rectangle of the shot.
int count_colour(const TBitmap& img, rect_t r, TColor colour) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h && y < img.height(); ++y)
        for (int x = r.x; x < r.x + r.w && x < img.width(); ++x)
            if (img.canvas()->pixel(x, y) == colour) ++n;
    return n;
}

bool same_picture(const TBitmap& a, const TBitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.canvas()->pixel(x, y) != b.canvas()->pixel(x, y)) return false;
    return true;
}

TEST_F(ScenarioTest, StartupReachesMainMenuAndF10ExitEnds66) {
    const fs::path menu_png = root / "menu.png", exit_png = root / "exit.png";
    const std::string log_path = (home / "msg_log.txt").string();
    // "Stopped" is the card's stop code posted as the main menu comes up.
    const std::string script = "wait_file " + log_path + " Stopped 60000\n" + "sleep 3000\nshot " +
                               menu_png.string() + "\nkey F10\nidle 1500\n" + "shot " +
                               exit_png.string() + "\nkey F9\nsleep 10000\n";
    const run_result r = run({}, script);
    EXPECT_EQ(r.code, 66) << r.output;
    // No debug noise on the terminal: the card's address is in the log.
    EXPECT_EQ(r.output.find("Dual port base address"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Return code"), std::string::npos) << r.output;
    const std::string l = log();
    EXPECT_NE(l.find("ZPH10 Started"), std::string::npos) << l;
    EXPECT_NE(l.find("Dual port base address = d0000"), std::string::npos) << l;
    EXPECT_NE(l.find("Exiting ZPH10...Normal Exit (66)"), std::string::npos) << l;

    // Not homed: the home prompt is in the body and only F1, F3, F7 and F10
    // carry captions; the exit menu then shows its own keys.
    TBitmap menu, exitm;
    ASSERT_TRUE(menu.load_from_file(menu_png.string()));
    ASSERT_TRUE(exitm.load_from_file(exit_png.string()));
    EXPECT_FALSE(same_picture(menu, exitm));
    // The 640 by 480 surface keeps its aspect, centred in the window; the
    // soft-key row is its bottom tenth. A key's panel differs from the plain
    // background.
    const scenario::surface_t sf(menu);
    const int left = sf.left, top = sf.top, w = sf.w, h = sf.h;
    const int key_h = static_cast<int>(h / 10.6);
    auto key_panel_drawn = [&](const TBitmap& img, int index) {
        const rect_t r{left + index * w / 10 + 4, top + h - key_h + 4, w / 10 - 8, key_h - 8};
        const TColor first = img.canvas()->pixel(r.x, r.y + r.h / 2);
        return count_colour(img, r, first) < r.w * r.h;
    };
    for (int i : {0, 2, 6, 9})
        EXPECT_TRUE(key_panel_drawn(menu, i)) << "F" << i + 1;
    for (int i : {1, 3, 4, 7, 8})
        EXPECT_FALSE(key_panel_drawn(menu, i)) << "F" << i + 1;
    EXPECT_TRUE(key_panel_drawn(exitm, 8)) << "exit menu F9";
}

TEST_F(ScenarioTest, LanguageFileWithBrokenFormatsStillReachesTheMainMenu) {
    // Every format text of the language file takes eight strings: each is
    // refused and the program's own format is used instead.
    std::string text = read_file(home / "language.msg");
    const std::regex format_entry(R"re((eng: @[A-Z0-9_]*_FMT = )"[^"]*")re");
    text = std::regex_replace(text, format_entry, "$1\"%s%s%s%s%s%s%s%s\"");
    std::ofstream(home / "language.msg", std::ios::binary) << text;
    const std::string log_path = (home / "msg_log.txt").string();
    const run_result r = run({}, "wait_file " + log_path +
                                     " Stopped 60000\nidle 5000\nkey F10\nidle 1500\nkey F9\n"
                                     "sleep 10000\n");
    EXPECT_EQ(r.code, 66) << r.output;
}

TEST_F(ScenarioTest, ClosingTheWindowExits66) {
    const std::string log_path = (home / "msg_log.txt").string();
    const run_result r =
        run({}, "wait_file " + log_path + " Stopped 60000\nidle 5000\nclose\nsleep 10000\n");
    EXPECT_EQ(r.code, 66) << r.output;
    EXPECT_NE(log().find("Exiting ZPH10...Normal Exit (66)"), std::string::npos);
}

TEST_F(ScenarioTest, EndedByTheSystemItLogsItsExitAndSavesLikeTheExitMenu) {
    fs::remove(home / "msg_cnt.txt");
    const std::string cmd = "cd '" + home.string() + "' && ZPH10_ROOT='" + root.string() +
                            "' QT_QPA_PLATFORM=offscreen exec " + ZPH10M_PATH + " >'" +
                            (root / "out.txt").string() + "' 2>&1";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // At the main menu, the system ends it.
    for (int i = 0; i < 600 && log().find("Stopped") == std::string::npos; ++i)
        usleep(100000);
    usleep(1000000);
    kill(pid, SIGTERM);
    int st = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && (done = waitpid(pid, &st, WNOHANG)) == 0; ++i)
        usleep(100000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        FAIL() << "the control did not end on SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 66);
    EXPECT_NE(log().find("Exiting ZPH10...Normal Exit (66)"), std::string::npos) << log();
    EXPECT_TRUE(fs::exists(home / "msg_cnt.txt"));
}

TEST_F(ScenarioTest, NoCardBehindThePhysicalAddressExits63) {
    const fs::path empty = root / "no_card";
    { std::ofstream f(empty); }
    const run_result r = run({}, "", empty.string());
    EXPECT_EQ(r.code, 63) << r.output;
    EXPECT_NE(r.output.find("Return code 63"), std::string::npos) << r.output;
    EXPECT_NE(log().find("(63)"), std::string::npos);
}

} // namespace
